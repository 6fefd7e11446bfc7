#pragma once
// The collection: the imported tracks in order, their analysis one at a time, and their copies
// in the user's store, so a restart loses nothing and needs no new analysis.
//
// The store lives in the data folder: the table "faixas" in k7dj.sqlite (version 2 in the table
// "v7er"; one row per track keyed by `chave`, with the overview waveforms), the table "ondas"
// (version 1: the detail and colour waveforms of each analysed track, under the same `chave`,
// written and removed in the same transaction as its row) and, beside it in v7er/, each track's
// audio bytes in a file named by their SHA-256. A file is written to a temporary name, flushed to
// the disk and renamed before the row that names it is committed, and a file is removed only
// after the row that named it is gone, so a crash at any moment leaves at worst a file no row
// names, which the next opening sweeps away. Rows stay small, so thousands of tracks open fast;
// the audio and the detail waveforms are read only when one track needs them.
//
// The waveforms of a record: with a store, `Faixa::ondas` holds the overviews only (prev400,
// prev100, prev1200) and leaves `detalhe` and `cor` empty from the moment the record is handed to
// `guardar` (the analysis does so at once) and after `restaurar`; the detail waits in the write
// queue until committed and is then read back from the store by `ondasCompletas`. Without a
// store, the record keeps all of its waveforms.

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/emissor.h"
#include "base/laco.h"
#include "dj/registros.h"

namespace k7 {

class TrabalhadorDeAnalise;
struct RespostaDeAnalise;

// The identity of a file: name, size and last-modified time joined by "|".
std::string chave(const ArquivoDeAudio& arquivo);

// A file of the DJ's disk: name, size, time and media type now, the bytes read on demand. The
// file is only ever opened for reading. Throws std::runtime_error when it cannot be examined.
ArquivoDeAudio arquivoDoDisco(const std::filesystem::path& caminho);

// Title and artist from a file name: "Artista - Título.mp3"; without " - " the whole base name
// is the title.
struct TituloEArtista {
  std::string titulo;
  std::string artista;
};
TituloEArtista tituloEArtista(std::string_view nomeDoArquivo);

// Whether two Camelot codes mix in key: same letter and numbers 0, 1 or 11 apart, or the
// relative major or minor (other letter, same number). An empty code never mixes.
bool compativel(std::string_view a, std::string_view b);
// How well f follows ref, 0..100: key (40), tempo (35, half and double count) and energy (25).
// Either missing, the same record or a tempo of 0 scores 0.
int notaDeMix(const Faixa* ref, const Faixa* f);

// Events: "mudou" (no payload: the list or a record's state changed), "analisada"
// (std::shared_ptr<Faixa>, after each analysis attempt), "aviso" (std::string, a finished
// Portuguese message, sent once per run when the store could not keep the collection).
class Biblioteca : public Emissor {
 public:
  using Ref = std::shared_ptr<Faixa>;

  // pasta: the user's data folder (pastaDeDados()); without one, or when the store cannot be
  // opened there, the collection lives in memory only. UI thread.
  Biblioteca(Laco& laco, std::optional<std::filesystem::path> pasta);
  // Finishes the store writes asked for; an analysis under way is abandoned.
  ~Biblioteca();
  Biblioteca(const Biblioteca&) = delete;
  Biblioteca& operator=(const Biblioteca&) = delete;

  const std::vector<Ref>& faixas() const { return faixas_; }
  std::vector<Ref> prontas() const;

  // Imports files: audio extensions only, each key once; the new records are stored and queued
  // for analysis in the given order.
  std::vector<Ref> adicionar(std::vector<ArquivoDeAudio> arquivos);
  // Reads the store back into the collection once at start; returns the rows read.
  int restaurar();
  // Writes the record to the store in the background (the decks call it after a cue change).
  // A record no longer in the collection is not written: a removal stays a removal. The detail
  // waveforms it holds move to the write queue (see above).
  void guardar(const Faixa& f);
  // The whole waveforms of a record of the collection, detail included: the record's own when
  // it holds them, else those waiting to be written, else read from the store (about half a
  // millisecond: one track at a time, as a deck loads it or an export writes it). Empty when the
  // record has no waveforms, is no longer in the collection without holding them, or the store
  // could not give them; when the store lost them or holds them damaged, the record goes back to
  // the analysis queue, which makes them again. UI thread.
  std::optional<Ondas> ondasCompletas(const Faixa& f);
  // Takes the record out of the collection, out of the analysis queue and out of the store; the
  // DJ's own file is never touched.
  void remover(const Ref& f);

  bool armazenamentoDisponivel() const;
  // The message of the store's first failure in this run (empty while all is well).
  const std::string& aviso() const { return aviso_; }
  // Blocks until every store write asked for so far has reached the disk or failed.
  void esperarGravacoes();
  // True when nothing waits for analysis or is being analysed.
  bool ocioso() const { return !emCurso_ && fila_.empty(); }

 private:
  struct Copia;
  struct EmCurso;
  struct Decodificado;
  class Cofre;
  template <class T>
  class Fila;
  struct Tarefa;

  void proxima();
  void aoDecodificar(int geracao, Decodificado d);
  void aoResponder(RespostaDeAnalise r);
  void concluir(const std::string* erro);
  void avisar(const std::string& mensagem);
  bool naColecao(const Faixa& f) const;
  static std::function<std::vector<std::uint8_t>()> leitor(std::shared_ptr<Copia> c);

  Laco& laco_;
  std::shared_ptr<bool> vivo_;  // read and cleared on the UI thread only
  std::shared_ptr<std::atomic<bool>> parando_ = std::make_shared<std::atomic<bool>>(false);
  std::vector<Ref> faixas_;
  std::unordered_map<std::string, std::shared_ptr<Copia>> copias_;  // by chave: the records held
  std::deque<Ref> fila_;                                            // waiting for analysis, in order
  std::unique_ptr<EmCurso> emCurso_;
  int seq_ = 0;
  int geracao_ = 0;
  double ultimaOrdem_ = 0;
  std::string aviso_;
  bool avisado_ = false;
  std::unique_ptr<Cofre> cofre_;
  std::unique_ptr<Fila<Tarefa>> gravacoes_;
  std::unique_ptr<Fila<std::function<void()>>> decodificacao_;
  std::unique_ptr<TrabalhadorDeAnalise> trabalhador_;
};

}  // namespace k7
