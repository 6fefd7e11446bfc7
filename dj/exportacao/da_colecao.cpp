#include "dj/exportacao/da_colecao.h"

#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "base/arquivos.h"

namespace k7 {

namespace {

// Where each record went: its position among the export's tracks, or none when it was left out.
class Reuniao {
 public:
  explicit Reuniao(Biblioteca& bib) : bib_(bib) {}

  std::optional<std::size_t> levar(const Biblioteca::Ref& f) {
    if (!f) return std::nullopt;
    if (const auto it = vistas_.find(f.get()); it != vistas_.end()) return it->second;
    auto& lugar = vistas_[f.get()];
    const std::string nome = f->artista.empty() ? f->titulo : f->artista + " - " + f->titulo;
    // A file gone is the reason, whatever the analysis had reached.
    if (f->sumida) {
      r.deixadas.push_back({nome, "sem o arquivo"});
      return lugar;
    }
    if (f->estado != EstadoFaixa::pronta) {
      r.deixadas.push_back({nome, f->estado == EstadoFaixa::erro ? "com erro na análise" : "sem análise"});
      return lugar;
    }
    FaixaDoPendrive p;
    static_cast<Faixa&>(p) = *f;
    std::function<std::vector<std::uint8_t>()> leitor;
    if (auto c = bib_.caminhoDoAudio(*f)) {
      std::error_code ec;
      // The DJ's file, or for records of earlier versions the store's copy. Only a copy of the
      // store is named by its content's hash; the DJ's file is hashed when needed.
      const bool copia = *c != f->audio.caminho;
      p.origem = OrigemDoAudio{*c, std::filesystem::file_size(*c, ec), copia ? caminhoParaUtf8(c->filename()) : ""};
    } else if (f->audio.caminho.empty() && f->audio.ler) {
      leitor = f->audio.ler;  // only in memory: read on the writer's thread
    } else {
      r.deixadas.push_back({nome, "sem o arquivo"});
      return lugar;
    }
    if (auto o = bib_.ondasCompletas(*f)) p.ondas = std::move(*o);
    p.sampleRate = 44100;
    auto pequena = bib_.capa(*f, true), grande = bib_.capa(*f, false);
    if (pequena && grande) p.capaJpeg = FaixaDoPendrive::Capa{std::move(*pequena), std::move(*grande)};
    lugar = r.faixas.size();
    r.faixas.push_back(std::move(p));
    r.leitores.push_back(std::move(leitor));
    return lugar;
  }

  ExportacaoDaColecao r;

 private:
  Biblioteca& bib_;
  std::unordered_map<const Faixa*, std::optional<std::size_t>> vistas_;
};

}  // namespace

ExportacaoDaColecao reunirFaixas(Biblioteca& bib, const std::vector<Biblioteca::Ref>& faixas) {
  Reuniao reuniao(bib);
  for (const auto& f : faixas) reuniao.levar(f);
  return std::move(reuniao.r);
}

namespace {

// The node `id` with everything under it; none for an unknown id.
std::optional<NoDoPendrive> inteiro(Reuniao& reuniao, Biblioteca& bib, std::int64_t id) {
  const Playlists& pl = bib.playlists();
  const NoDePlaylist* n = pl.no(id);
  if (!n) return std::nullopt;
  NoDoPendrive no{n->nome, n->pasta, {}, {}};
  if (n->pasta) {
    for (auto filho : pl.filhos(id))
      if (auto x = inteiro(reuniao, bib, filho)) no.filhos.push_back(std::move(*x));
    return no;
  }
  for (const auto& f : bib.faixasDaPlaylist(id))
    if (const auto lugar = reuniao.levar(f)) no.faixas.push_back(*lugar);
  return no;
}

}  // namespace

ExportacaoDaColecao reunirArvore(Biblioteca& bib, const std::vector<std::int64_t>& nos) {
  Reuniao reuniao(bib);
  std::vector<NoDoPendrive> arvore;
  for (auto id : nos)
    if (auto x = inteiro(reuniao, bib, id)) arvore.push_back(std::move(*x));
  reuniao.r.arvore = std::move(arvore);
  return std::move(reuniao.r);
}

ExportacaoDaColecao reunirMarcadas(Biblioteca& bib, const std::vector<std::int64_t>& marcadas) {
  Reuniao reuniao(bib);
  const Playlists& pl = bib.playlists();
  const std::unordered_set<std::int64_t> sim(marcadas.begin(), marcadas.end());
  const auto cortar = [&](const auto& self, std::int64_t pai) -> std::vector<NoDoPendrive> {
    std::vector<NoDoPendrive> r;
    for (auto id : pl.filhos(pai)) {
      if (sim.contains(id)) {
        if (auto x = inteiro(reuniao, bib, id)) r.push_back(std::move(*x));
        continue;
      }
      const NoDePlaylist* n = pl.no(id);
      if (!n || !n->pasta) continue;
      if (auto dentro = self(self, id); !dentro.empty()) r.push_back({n->nome, true, std::move(dentro), {}});
    }
    return r;
  };
  reuniao.r.arvore = cortar(cortar, 0);
  return std::move(reuniao.r);
}

}  // namespace k7
