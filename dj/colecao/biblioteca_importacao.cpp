// The collection's side of an import from another DJ program: records made or merged, the
// tree, and one transaction for all of it.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

#include "base/arquivos.h"
#include "base/fila.h"
#include "base/threads.h"
#include "dj/colecao/armazenamento.h"
#include "dj/colecao/arquivos_de_audio.h"
#include "dj/colecao/biblioteca.h"

namespace k7 {
namespace fs = std::filesystem;

namespace {

// Slot 1 gives "A" and slot 8 gives "H"; it is only called for cues whose slot was already checked
// to be in 1..8.
std::string letraDoHot(int hot) {
  return std::string(1, static_cast<char>('A' + hot - 1));
}

// A cue with an end time counts as a loop in the report, one without an end as a plain hot cue.
void contar(RelatorioDeImportacao& r, const HotCue& c) {
  ++(c.fimMs ? r.loops : r.hotCues);
}

void contar(RelatorioDeImportacao& r, const CueDeMemoria& c) {
  ++(c.fimMs ? r.loops : r.cuesDeMemoria);
}

bool mesmoLugar(const CueDeMemoria& a, const CueDeMemoria& b) {
  // Within a millisecond: the precision both sources keep.
  const auto perto = [](double x, double y) { return std::abs(x - y) < 1.0; };
  // A loop never matches a plain cue. Two loops match only when both ends are close as well, so
  // 1000.4 and 1000.9 match but 1000 and 1001 do not.
  return perto(a.ms, b.ms) && a.fimMs.has_value() == b.fimMs.has_value() && (!a.fimMs || perto(*a.fimMs, *b.fimMs));
}

// What the source set by hand, into a record: all of it into a new one, into one already in the
// collection only where the DJ set nothing by hand here.
void tomar(Faixa& f, const FaixaAImportar& x, bool nova, bool& mudou, RelatorioDeImportacao& r) {
  const std::string nome = caminhoParaUtf8(x.caminho);
  // The source's tempo is taken only when neither tempo nor grid was set by hand here. Its first
  // beat comes with it when given, and both are then marked as set by hand so a later analysis
  // keeps them.
  if (x.bpm > 0) {
    if (!f.manuais.bpm && !f.manuais.grade) {
      f.bpm = x.bpm;
      f.manuais.bpm = true;
      if (x.primeiroMs) {
        f.primeiroMs = *x.primeiroMs;
        f.manuais.grade = true;
      }
      mudou = true;
    } else {
      r.naoTomados.push_back({nome, "a grade feita à mão na coleção ficou"});
    }
  }
  if (!x.hotCues.empty()) {
    // Analysis cues give way; cues the DJ set here stay, and the source's fill the free slots.
    if (f.hotCues.empty() || f.cuesAuto.value_or(false)) {
      f.hotCues.clear();
      f.cuesAuto = false;
    }
    for (const HotCue& c : x.hotCues) {
      // Slots outside 1..8 are dropped without a line in the report.
      if (c.hot < 1 || c.hot > 8) continue;
      if (std::any_of(f.hotCues.begin(), f.hotCues.end(), [&](const HotCue& h) { return h.hot == c.hot; })) {
        r.naoTomados.push_back({nome, "hot cue " + letraDoHot(c.hot) + ": a coleção já tem um nesse lugar"});
        continue;
      }
      f.hotCues.push_back(c);
      contar(r, c);
      mudou = true;
    }
    std::sort(f.hotCues.begin(), f.hotCues.end(), [](const HotCue& a, const HotCue& b) { return a.hot < b.hot; });
  }
  // Memory cues are merged whatever was set by hand; one already at the same place (mesmoLugar) is
  // skipped without a report line.
  for (const CueDeMemoria& c : x.memoria) {
    if (std::any_of(f.memoria.begin(), f.memoria.end(), [&](const CueDeMemoria& m) { return mesmoLugar(m, c); }))
      continue;
    f.memoria.push_back(c);
    contar(r, c);
    mudou = true;
  }
  std::sort(f.memoria.begin(), f.memoria.end(), [](const CueDeMemoria& a, const CueDeMemoria& b) { return a.ms < b.ms; });
  if (x.tom && !f.manuais.tom) {
    f.tom = x.tom;
    f.manuais.tom = true;
    mudou = true;
  }
  // An empty source title leaves the file's tags in place, and a merged record never takes the
  // source's texts.
  if (nova && !x.titulo.empty()) {
    // The source's texts are the DJ's: they stay over the file's tags until "Reler tags".
    f.titulo = x.titulo;
    f.artista = x.artista;
    f.album = x.album;
    f.genero = x.genero;
    f.ano = x.ano;
    f.manuais.etiquetas = true;
  }
}

}  // namespace

std::optional<RelatorioDeImportacao> Biblioteca::importarPacote(const PacoteDeImportacao& pacote) {
  K7_SO_UI();
  // While the store is still being read at start, nothing is changed and no report is made.
  if (abertura_.abrindo) return std::nullopt;
  RelatorioDeImportacao r;
  std::vector<colecao::Tarefa> lote;
  // The store writes that guardar makes during the import collect here. The pointer must be reset
  // (at 512) before this local goes away.
  lote_ = &lote;
  std::vector<Ref> novas;
  std::vector<std::string> chaves(pacote.faixas.size());
  const double agora = static_cast<double>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  // The first new record's order is now in ms, or one past the last order when that is later. Each
  // new record adds the count made so far, so with ultimaOrdem_ 5000 and agora 4000 the records
  // get 5001, 5002 and so on, in the package's order.
  const double base = std::max(agora, ultimaOrdem_ + 1);
  for (std::size_t i = 0; i < pacote.faixas.size(); ++i) {
    const FaixaAImportar& x = pacote.faixas[i];
    const std::string onde = caminhoParaUtf8(x.caminho);
    ArquivoDeAudio a;
    bool existe = true;
    // Only a path not yet in the collection is read from the disk. If it cannot be read, the
    // record is still built from the package's path and size and is marked missing below.
    if (const auto it = porCaminho_.find(onde); it == porCaminho_.end()) {
      try {
        a = arquivoDoDisco(x.caminho);
      } catch (const std::exception&) {
        existe = false;
        a.nome = caminhoParaUtf8(x.caminho.filename());
        a.tamanho = x.tamanho;
        a.caminho = x.caminho;
      }
      if (!extensaoDeAudio(a.nome)) {
        r.naoTomados.push_back({onde, "não é um arquivo de áudio que a coleção lê"});
        continue;
      }
    }
    Faixa* ja = nullptr;
    // A record is matched by path first, else by the file's identity key among the held records.
    if (const auto it = porCaminho_.find(onde); it != porCaminho_.end())
      ja = it->second;
    else if (const auto c = copias_.find(chave(a)); c != copias_.end())
      ja = c->second->dono;
    bool mudou = false;
    if (Ref f = registroDe(ja)) {
      tomar(*f, x, false, mudou, r);
      // The key is noted at i so that playlist entries naming package track i reach this record. A
      // merged record is written only when something was taken.
      chaves[i] = f->chave;
      if (mudou) {
        r.mescladas.push_back(onde);
        guardar(*f);
      }
      continue;
    }
    std::string k = chave(a);
    Ref f = novoRegistro(std::move(a), k, base + static_cast<double>(r.faixas));
    tomar(*f, x, true, mudou, r);
    chaves[i] = std::move(k);
    ++r.faixas;
    // A missing file's record stays out of the analysis queue; the rest wait in novas until the
    // tree is built.
    if (!existe) {
      f->sumida = true;
      r.sumidas.push_back(onde);
    } else {
      novas.push_back(f);
    }
    guardar(*f);
  }

  // The tree, under its own folder, in the source's order.
  std::vector<std::int64_t> feitas;
  std::vector<std::int64_t> comEntradas;
  bool arvore = false;
  if (podeMudarPlaylists() && !pacote.nos.empty()) {
    std::int64_t raiz = 0;
    if (!pacote.pasta.empty()) {
      raiz = playlists_.criar(0, pacote.pasta, true).value_or(0);
      ++r.pastas;
    }
    feitas.assign(pacote.nos.size(), 0);
    for (std::size_t i = 0; i < pacote.nos.size(); ++i) {
      const NoAImportar& n = pacote.nos[i];
      std::int64_t pai = raiz;
      // A parent is used only when it comes earlier in the list, is a folder and was made.
      // Otherwise the node goes under raiz; for example, node 3 with pai 5 lands there.
      if (n.pai >= 0 && static_cast<std::size_t>(n.pai) < i && pacote.nos[n.pai].pasta && feitas[n.pai] != 0)
        pai = feitas[n.pai];
      const auto id = playlists_.criar(pai, n.nome.empty() ? std::string("Sem nome") : n.nome, n.pasta);
      if (!id) continue;
      arvore = true;
      feitas[i] = *id;
      ++(n.pasta ? r.pastas : r.playlists);
      if (n.pasta) continue;
      std::vector<EntradaDePlaylist> entradas;
      // Track indices out of range, or of tracks skipped above (empty key), are dropped.
      for (int j : n.faixas)
        if (j >= 0 && static_cast<std::size_t>(j) < chaves.size() && !chaves[j].empty())
          entradas.push_back({chaves[j], std::nullopt});
      if (!entradas.empty() && playlists_.adicionar(*id, std::move(entradas)) > 0) comEntradas.push_back(*id);
    }
  }
  lote_ = nullptr;
  // Without a store the collected writes are dropped. The tree write goes last, after the records'
  // writes in the same batch.
  if (gravacoes_) {
    if (arvore) {
      colecao::Tarefa t;
      t.playlists = gravacaoDe(true, comEntradas);
      lote.push_back(std::move(t));
    }
    gravacoes_->enviarTodos(std::move(lote));
  }
  mudou_.emit();
  if (arvore) arvoreMudou_.emit();
  for (auto id : comEntradas) playlistMudou_.emit(id);
  // New records join the end of the analysis queue in package order and count toward the current
  // run's total; proxima starts them.
  fila_.insert(fila_.end(), novas.begin(), novas.end());
  loteTotal_ += static_cast<int>(novas.size());
  proxima();
  return r;
}

}  // namespace k7
