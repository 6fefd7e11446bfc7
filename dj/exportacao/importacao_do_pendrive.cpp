#include "dj/exportacao/importacao_do_pendrive.h"

#include <map>
#include <stdexcept>

#include "base/arquivos.h"
#include "dj/exportacao/montagem_do_pendrive.h"

namespace k7 {

std::string pastaDoPendrive(const std::string& data) {
  return "Pendrive (" + data + ")";
}

PacoteDeImportacao pacoteDoPendrive(const LeituraDoPendrive& l, std::string pasta) {
  PacoteDeImportacao p;
  p.pasta = std::move(pasta);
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
      if (c.hot > 0) {
        HotCue h{c.hot, c.ms, c.nome};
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
      if (n.pasta) eu(eu, n.filhos, static_cast<int>(p.nos.size()) - 1);
    }
  };
  descer(descer, l.arvore, -1);
  return p;
}

ImportacaoDoPendrive importarPendrive(Biblioteca& bib, const PedidoDoPendrive& pedido) {
  ImportacaoDoPendrive r;
  LeituraDoPendrive l;
  try {
    l = lerPendrive(pedido.raiz);
  } catch (const std::exception& e) {
    r.erro = e.what();
    return r;
  }
  if (pedido.ligarAoComputador) r.ligadas = ligarAsMusicasDoComputador(l, bib.pastas());
  const std::string data = pedido.data.empty() ? dataDeHojeEmUtc() : pedido.data;
  const auto relatorio = bib.importarPacote(pacoteDoPendrive(l, pastaDoPendrive(data)));
  if (!relatorio) {
    r.erro = "A coleção ainda está sendo aberta; tente de novo em seguida.";
    return r;
  }
  r.relatorio = *relatorio;
  const std::string onde = caminhoParaUtf8(pedido.raiz);
  for (const std::string& p : l.problemas) r.relatorio.naoTomados.push_back({onde, p});
  return r;
}

}  // namespace k7
