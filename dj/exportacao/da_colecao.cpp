#include "dj/exportacao/da_colecao.h"

#include <filesystem>
#include <unordered_map>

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

ExportacaoDaColecao reunirArvore(Biblioteca& bib, const std::vector<std::int64_t>& nos) {
  Reuniao reuniao(bib);
  const Playlists& pl = bib.playlists();
  const auto descer = [&](const auto& self, std::int64_t id) -> std::optional<NoDoPendrive> {
    const NoDePlaylist* n = pl.no(id);
    if (!n) return std::nullopt;
    NoDoPendrive no{n->nome, n->pasta, {}, {}};
    if (n->pasta) {
      for (auto filho : pl.filhos(id))
        if (auto x = self(self, filho)) no.filhos.push_back(std::move(*x));
      return no;
    }
    for (const auto& f : bib.faixasDaPlaylist(id))
      if (const auto lugar = reuniao.levar(f)) no.faixas.push_back(*lugar);
    return no;
  };
  std::vector<NoDoPendrive> arvore;
  for (auto id : nos)
    if (auto x = descer(descer, id)) arvore.push_back(std::move(*x));
  reuniao.r.arvore = std::move(arvore);
  return std::move(reuniao.r);
}

}  // namespace k7
