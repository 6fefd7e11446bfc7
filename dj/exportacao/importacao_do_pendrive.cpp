/*
 * Turns a stick read by `lerPendrive` into an import package and hands it to the collection.
 * `pacoteDoPendrive` copies each track that has audio on the stick, with its grid and cues, then
 * flattens the playlist tree into a list of nodes that point at their parent by index.
 * `lerPendriveParaImportar` adds the reading's problems as not-taken entries. `importarPendrive`
 * reads, can repoint tracks at the computer's files with `ligarAsMusicasDoComputador`, imports,
 * and puts the reading's problems first in the collection's report.
 */
#include "dj/exportacao/importacao_do_pendrive.h"

#include <ctime>
#include <map>
#include <set>
#include <unordered_map>
#include <stdexcept>

#include "base/arquivos.h"
#include "base/tempo_curto.h"

namespace k7 {

std::string pastaDoPendrive(const std::string& data) {
  return "Pendrive (" + data + ")";
}

PacoteDeImportacao pacoteDoPendrive(const LeituraDoPendrive& l, std::string pasta) {
  PacoteDeImportacao p;
  p.pasta = std::move(pasta);
  // Tracks skipped for leaving the stick get no entry here, so their playlist entries are dropped
  // when the nodes are built.
  std::map<std::uint32_t, int> indice;  // track id on the stick -> position in the package
  for (const FaixaDoPendriveLida& f : l.faixas) {
    // A track whose path leaves the stick has nothing to point at; the reading told it.
    if (f.audio.empty()) continue;
    FaixaAImportar x;
    x.caminho = f.audio;
    x.tamanho = f.tamanho;
    x.titulo = f.titulo;
    x.artista = f.artista;
    x.album = f.album;
    x.genero = f.genero;
    x.ano = f.ano;
    if (f.grade) {
      x.bpm = f.grade->bpm;
      x.primeiroMs = f.grade->primeiroMs;
    }
    for (const CueDoPendrive& c : f.cues) {
      // A slot above 0 is a hot cue; 0 marks a memory cue.
      if (c.hot > 0) {
        HotCue h{c.hot, c.ms, c.nome};
        // Packs the colour as 0xRRGGBB: {0x12, 0x34, 0x56} gives 0x123456.
        if (c.cor) h.cor = std::uint32_t{(*c.cor)[0]} << 16 | std::uint32_t{(*c.cor)[1]} << 8 | (*c.cor)[2];
        h.fimMs = c.fimMs;
        x.hotCues.push_back(std::move(h));
      } else {
        x.memoria.push_back({c.ms, c.nome, c.fimMs});
      }
    }
    indice[f.id] = static_cast<int>(p.faixas.size());
    p.faixas.push_back(std::move(x));
  }
  // Depth first, a folder before what it holds, so every parent comes before its children.
  const auto descer = [&](const auto& eu, const std::vector<NoDoPendriveLido>& nos, int pai) -> void {
    for (const NoDoPendriveLido& n : nos) {
      NoAImportar a{n.nome, n.pasta, pai, {}};
      for (std::uint32_t id : n.faixas)
        if (const auto it = indice.find(id); it != indice.end()) a.faixas.push_back(it->second);
      p.nos.push_back(std::move(a));
      // The node just pushed is its children's parent, and the children are pushed after it, so a
      // parent's index is always smaller than its children's.
      if (n.pasta) eu(eu, n.filhos, static_cast<int>(p.nos.size()) - 1);
    }
  };
  // -1 marks the top-level nodes.
  descer(descer, l.arvore, -1);
  return p;
}

namespace {

// Today's local date, as the collection XML's folder is named.
std::string hoje() {
  const std::tm t = horaLocal(std::time(nullptr));
  char b[16];
  std::strftime(b, sizeof b, "%Y-%m-%d", &t);
  return b;
}

}  // namespace

OrigemLida lerPendriveParaImportar(const std::filesystem::path& raiz, const std::string& data) {
  LeituraDoPendrive l = lerPendrive(raiz);
  OrigemLida o{pacoteDoPendrive(l, pastaDoPendrive(data.empty() ? hoje() : data)), {}};
  const std::string onde = caminhoParaUtf8(raiz);
  for (std::string& p : l.problemas) o.naoTomados.push_back({onde, std::move(p)});
  return o;
}

int ligarAsMusicasDoComputador(PacoteDeImportacao& p, const std::vector<std::filesystem::path>& pastas) {
  namespace fs = std::filesystem;
  std::unordered_map<std::string, std::vector<FaixaAImportar*>> porNome;
  // Several tracks can share a file name, so each name keeps a list; the size then tells them
  // apart.
  for (auto& f : p.faixas) porNome[caminhoParaUtf8(f.caminho.filename())].push_back(&f);
  // With no tracks there is nothing to match, so no folder is walked.
  if (porNome.empty()) return 0;
  int ligadas = 0;
  std::set<const FaixaAImportar*> feitas;
  for (const fs::path& pasta : pastas) {
    std::error_code ec;
    fs::recursive_directory_iterator it(pasta, fs::directory_options::skip_permission_denied, ec), fim;
    // An error opening or advancing stops the walk of this folder only; the next folder is still
    // walked.
    for (; !ec && it != fim; it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      const auto achou = porNome.find(caminhoParaUtf8(it->path().filename()));
      if (achou == porNome.end()) continue;
      const std::uint64_t tamanho = it->file_size(ec);
      // A file whose size can't be read is skipped; clearing the error keeps the loop condition
      // from ending the walk.
      if (ec) {
        ec.clear();
        continue;
      }
      for (FaixaAImportar* f : achou->second) {
        // `feitas` links each track once: the first file found with its name and size keeps it,
        // across all the folders.
        if (f->tamanho != tamanho || !feitas.insert(f).second) continue;
        f->caminho = it->path();
        ++ligadas;
      }
    }
  }
  return ligadas;
}

ImportacaoDoPendrive importarPendrive(Biblioteca& bib, const PedidoDoPendrive& pedido) {
  ImportacaoDoPendrive r;
  OrigemLida o;
  try {
    o = lerPendriveParaImportar(pedido.raiz, pedido.data);
  } catch (const std::exception& e) {
    r.erro = e.what();
    return r;
  }
  // Linking runs before the import, so the collection receives the computer's paths.
  if (pedido.ligarAoComputador) r.ligadas = ligarAsMusicasDoComputador(o.pacote, bib.pastas());
  const auto relatorio = bib.importarPacote(o.pacote);
  // An empty result means the collection is still being opened; nothing was imported.
  if (!relatorio) {
    r.erro = "A coleção ainda está sendo aberta; tente de novo em seguida.";
    return r;
  }
  r.relatorio = *relatorio;
  r.relatorio.naoTomados.insert(r.relatorio.naoTomados.begin(), o.naoTomados.begin(), o.naoTomados.end());
  return r;
}

}  // namespace k7
