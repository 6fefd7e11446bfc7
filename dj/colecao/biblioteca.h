#pragma once
// The collection: the imported tracks in order, their analysis on a pool of workers, and their
// records in the user's store, so a restart loses nothing and needs no new analysis. The music
// stays where the DJ keeps it: a record names its file (path, size and time) and reads it there;
// the store holds a copy of the bytes only when asked to (`copiarMusicas`) or for records of
// earlier versions, which kept one.
//
// The store (dj/colecao/armazenamento.h) keeps rows small, so thousands of tracks open fast; the
// audio and the detail waveforms are read only when one track needs them.
//
// The waveforms of a record: with a store, `Faixa::ondas` is an empty `Ondas` that only says the
// track has waveforms, from the moment the record is handed to `guardar` (the analysis does so at
// once) and after `restaurar`: a large collection keeps none of them in memory. They wait in the
// write queue until committed and are then read back from the store by `ondasCompletas`, when a
// deck or an export needs them. Without a store, the record keeps all of its waveforms.

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/emissor.h"
#include "base/laco.h"
#include "base/vida.h"
#include "dj/colecao/arquivos_de_audio.h"
#include "dj/colecao/playlists.h"
#include "dj/colecao/relatorio_importacao.h"
#include "dj/faixa.h"

namespace k7 {

class TrabalhadorDeAnalise;
class PastaDeCapas;
struct Etiquetas;
struct CapaReduzida;
struct RespostaDeAnalise;
template <class T>
class FilaDeTrabalho;
namespace colecao {
struct Copia;
struct GravacaoDePlaylists;
struct Tarefa;
class Armazenamento;
}  // namespace colecao

// notaDeMix of two records of the collection; either missing or the same record scores 0.
int notaDeMix(const Faixa* ref, const Faixa* f);

// Events: "mudou" (no payload: the list or a record's state changed), "analisada"
// (std::shared_ptr<Faixa>, after each analysis attempt), "aviso" (std::string, a finished
// Portuguese message: once per run when the store could not keep the collection, and for each
// folder of an import that held no music).
class Biblioteca {
 public:
  using Ref = std::shared_ptr<Faixa>;

  // pasta: the user's data folder (pastaDeDados()); without one, or when the store cannot be
  // opened there, the collection lives in memory only. analises: how many tracks are analysed
  // at once (0: one per core). UI thread.
  Biblioteca(Laco& laco, std::optional<std::filesystem::path> pasta, int analises = 0);
  // Finishes the store writes asked for; an analysis under way is abandoned.
  ~Biblioteca();
  Biblioteca(const Biblioteca&) = delete;
  Biblioteca& operator=(const Biblioteca&) = delete;

  // Typed listeners for the events above.
  Inscricao aoMudar(std::function<void()> fn) { return mudou_.on(std::move(fn)); }
  Inscricao aoAnalisar(std::function<void(const Ref&)> fn) { return analisada_.on(std::move(fn)); }
  Inscricao aoAvisar(std::function<void(const std::string&)> fn) { return avisou_.on(std::move(fn)); }

  const std::vector<Ref>& faixas() const { return faixas_; }
  std::vector<Ref> prontas() const;

  // Imports files: audio extensions only, each key and each path once; the new records are
  // stored and queued for analysis in the given order.
  std::vector<Ref> adicionar(std::vector<ArquivoDeAudio> arquivos);
  // The same, with tags already read (one per file, in order) where the caller read them.
  std::vector<Ref> adicionar(std::vector<ArquivoDeAudio> arquivos, std::vector<std::optional<Etiquetas>> etiquetas);
  // Files and folders of the disk: folders are walked in the background (links not followed),
  // remembered as collection folders, and their files taken as `adicionar` takes them, in name
  // order; files already in the collection are skipped. A folder without music is told with
  // "aviso" ("Nenhuma música em PASTA"). UI thread.
  void importar(std::vector<std::filesystem::path> caminhos);
  // Looks at every record's file (size and time only) and walks the collection folders for
  // files that appeared, in the background: a file gone marks its record `sumida`; one found
  // again clears it; one changed (size or time) is read again (tags and analysis, keeping what
  // was set by hand); new files are imported. UI thread.
  void procurar();
  // Relinks every missing record whose file name and size are found under `pasta` (one walk).
  // Emits "relinks" (int: how many) when done. UI thread.
  void localizar(std::filesystem::path pasta);
  Inscricao aoLocalizar(std::function<void(const int&)> fn) { return localizou_.on(std::move(fn)); }
  // The background walks and imports under way: files found so far, records added. All zero
  // (and `ativa` false) while idle.
  struct Importacao {
    bool ativa = false;
    int encontrados = 0;
    int adicionados = 0;
  };
  Importacao importacao() const;
  // Blocks until the background walks asked for so far are done, and handles their results.
  // For tests and start-up.
  void esperarBuscas();
  const std::vector<std::filesystem::path>& pastas() const { return pastas_; }
  // Whether new imports also keep a copy of their audio in the store (off: the DJ's file only).
  void copiarMusicas(bool sim) { copiar_ = sim; }
  bool copiaMusicas() const { return copiar_; }
  // What the top bar counts.
  struct Contagem {
    int musicas = 0;
    int analisadas = 0;
    int comErro = 0;
    int sumidas = 0;
  };
  Contagem contagem() const;
  // Reads the store back into the collection once at start; returns the rows read.
  int restaurar();
  // The same on a thread of its own, so the window paints and answers meanwhile: the records
  // join the collection at once when all are read, then `pronto` gets the rows read. Files
  // handed to `adicionar` meanwhile are imported after them. UI thread.
  void restaurarAoFundo(std::function<void(int lidas)> pronto = nullptr);
  // While the store is being read in the background: rows read so far of how many.
  struct Abertura {
    bool abrindo = false;
    int lidas = 0;
    int total = 0;
  };
  const Abertura& abertura() const { return abertura_; }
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
  // The file that holds the record's audio, for a copy in blocks (the export): the store's copy
  // when there is one, else the DJ's own file while it is there; none otherwise. UI thread.
  std::optional<std::filesystem::path> caminhoDoAudio(const Faixa& f) const;
  // The record's cover as a JPEG, 80 × 80 (`pequena`) or 240 × 240; none without one.
  std::optional<std::vector<std::uint8_t>> capa(const Faixa& f, bool pequena) const;
  // Reads the file's tags again ("Reler tags"): title, artist, album, genre, year and cover.
  // False when the record is not in the collection or its bytes cannot be had.
  bool relerEtiquetas(const Ref& f);

  // Corrections by hand. Each marks the field as set by hand, so no later analysis replaces
  // it; moves the automatic hot cues with the grid while `cuesAuto` holds (cues the DJ set stay);
  // stores the record and emits "corrigida" (the record) then "mudou". False, with nothing
  // changed, for a record not in the collection, not analysed, or a value out of range.
  // The tempo, rounded to two decimals, 40 to 300 BPM.
  bool definirBpm(const Ref& f, double bpm);
  bool dobrarBpm(const Ref& f) { return f && definirBpm(f, f->bpm * 2); }
  bool metadeDoBpm(const Ref& f) { return f && definirBpm(f, f->bpm / 2); }
  // Moves the whole grid by `ms` (the "Mover grade" steps are ±10 ms).
  bool moverGrade(const Ref& f, double ms);
  // Puts a beat of the grid at `ms` (a deck's position), keeping the tempo.
  bool primeiraBatidaEm(const Ref& f, double ms);
  // The key by its Camelot code ("8A", "12B").
  bool definirTom(const Ref& f, std::string_view camelot);
  // Queues the record for a new analysis; values set by hand stay. False when it is already
  // waiting or being analysed.
  bool reanalisar(const Ref& f);
  Inscricao aoCorrigir(std::function<void(const Ref&)> fn) { return corrigida_.on(std::move(fn)); }

  // An import from another DJ program (dj/colecao/relatorio_importacao.h). Files not in the
  // collection become records (referenced in place; a file not there becomes a missing record,
  // never analysed until it is found); a file already here (same path or same identity) is
  // merged: it takes the source's grid when none was set by hand, its hot cues when the DJ set
  // none (else only into free slots), its memory cues not already there, and its key (when
  // given) unless one was set by hand. The tree goes under `pacote.pasta`. Every record and the
  // tree reach the store in one transaction; the new records on the disk are queued for
  // analysis. None while the store is being read at start. UI thread.
  std::optional<RelatorioDeImportacao> importarPacote(const PacoteDeImportacao& pacote);

  // Takes the record out of the collection, out of the analysis queue and out of the store; the
  // DJ's own file is never touched.
  void remover(const Ref& f);

  // ---- playlists and folders (dj/colecao/playlists.h). UI thread. ------------------------------
  // Every change is written to the store as one transaction in the background, in order with the
  // records' writes, and announced: "arvore" when the tree changed (names, places, nodes gone or
  // made), "playlist" (the id) when a playlist's entries changed. While the store is being read
  // at start (`abertura`) the playlists are not there yet and every change is refused.
  const Playlists& playlists() const { return playlists_; }
  // The tree in the order a tree view fills in (see Playlists::arvore).
  const std::vector<NoDePlaylist>& arvoreDePlaylists() const { return playlists_.arvore(); }
  // Under a folder (0: the root), at a position among its children (-1: last). The new id.
  std::optional<std::int64_t> criarPlaylist(std::int64_t pai, std::string nome, int posicao = -1) {
    return criarNo(pai, std::move(nome), false, posicao);
  }
  std::optional<std::int64_t> criarPasta(std::int64_t pai, std::string nome, int posicao = -1) {
    return criarNo(pai, std::move(nome), true, posicao);
  }
  bool renomearPlaylist(std::int64_t id, std::string nome);
  // A folder goes with everything it holds; the music never goes.
  bool apagarPlaylist(std::int64_t id);
  // To a folder (0: the root), at a position among its children without the one moved. Refused
  // into a playlist, or a folder into itself or anything under it.
  bool moverPlaylist(std::int64_t id, std::int64_t pai, int posicao);
  // The playlist's records in its order (the same record as often as it is there).
  std::vector<Ref> faixasDaPlaylist(std::int64_t id) const;
  // Tracks by key, before `posicao` (-1: at the end); keys not in the collection are skipped.
  // How many went in.
  int adicionarAPlaylist(std::int64_t id, const std::vector<std::string>& chaves, int posicao = -1);
  bool tirarDaPlaylist(std::int64_t id, std::vector<int> posicoes);
  // The entries at `posicoes` land, in their order, before the entry now at `destino`.
  bool reordenarPlaylist(std::int64_t id, std::vector<int> posicoes, int destino);
  // Appends the track, with when it was played (ms since the epoch), to the playlist named
  // `playlist` in the root folder "Histórico"; the folder (first at the root) and the playlist
  // (last in it) are made when missing. The playlist's id; none for a key not in the collection.
  std::optional<std::int64_t> anotarTocada(const std::string& chave, const std::string& playlist, std::int64_t quando);
  Inscricao aoMudarArvore(std::function<void()> fn) { return arvoreMudou_.on(std::move(fn)); }
  Inscricao aoMudarPlaylist(std::function<void(const std::int64_t&)> fn) { return playlistMudou_.on(std::move(fn)); }

  bool armazenamentoDisponivel() const;
  // The message of the store's first failure in this run (empty while all is well).
  const std::string& aviso() const { return aviso_; }
  // Blocks until every store write asked for so far has reached the disk or failed.
  void esperarGravacoes();
  // True when nothing waits for analysis or is being analysed, and no walk of the disk is under way.
  bool ocioso() const { return emCurso_.empty() && fila_.empty() && buscasEmCurso_ == 0; }
  // The analysis run in progress: tracks queued since the queue was last idle (`total`), how
  // many of them have finished (`feitas`) and how many are being analysed now (`emCurso`).
  // All zero while idle.
  struct Progresso {
    int total = 0;
    int feitas = 0;
    int emCurso = 0;
  };
  Progresso progresso() const;
  // Whether the record is being analysed right now (not only waiting).
  bool analisando(const Faixa& f) const;

 private:
  using Copia = colecao::Copia;
  Evento<Biblioteca> mudou_;
  Evento<Biblioteca, Ref> analisada_;
  Evento<Biblioteca, Ref> corrigida_;
  Evento<Biblioteca, std::string> avisou_;
  Evento<Biblioteca, int> localizou_;
  Evento<Biblioteca> arvoreMudou_;
  Evento<Biblioteca, std::int64_t> playlistMudou_;
  using Tarefa = colecao::Tarefa;
  struct EmCurso;
  struct Lida;

  // The rows of the store made into records; `linhas` counts every row read, damaged ones too.
  static std::vector<Lida> lerDoCofre(colecao::Armazenamento& cofre, const std::atomic<bool>& parando, int& linhas,
                                      const std::function<void(int)>& andamento);
  void instalar(std::vector<Lida> lidas, std::vector<NoDePlaylist> nos,
                std::vector<std::pair<std::int64_t, std::vector<EntradaDePlaylist>>> entradas);
  // Writes the tree (when `arvore`) and the entries of `ids` as they stand, and announces them.
  void playlistsMudaram(bool arvore, const std::vector<std::int64_t>& ids);
  std::shared_ptr<const colecao::GravacaoDePlaylists> gravacaoDe(bool arvore, const std::vector<std::int64_t>& ids) const;
  bool podeMudarPlaylists() const { return !abertura_.abrindo; }
  std::optional<std::int64_t> criarNo(std::int64_t pai, std::string nome, bool pasta, int posicao);

  void proxima();
  void aoResponder(RespostaDeAnalise r);
  void concluir(std::vector<std::unique_ptr<EmCurso>>::iterator job, const std::string* erro);
  void encerrarJob(std::vector<std::unique_ptr<EmCurso>>::iterator job);
  void avisar(const std::string& mensagem);
  struct Achados;
  struct Verificacao;
  void emSegundoPlano(std::function<std::function<void()>()> tarefa);
  void buscarEmPastas(std::vector<std::filesystem::path> caminhos, bool lembrar, bool avisarVazia);
  void receberAchados(const Achados& a);
  void aplicarVerificacao(const std::vector<Verificacao>& v);
  void lembrarPasta(const std::filesystem::path& p);
  void moverCues(Faixa& f, double bpmAntes, double primeiroAntes);
  void corrigido(const Ref& f);
  bool naColecao(const Faixa& f) const;
  // A new record of the file, in the collection and its maps; not stored, not queued.
  Ref novoRegistro(ArquivoDeAudio a, std::string chave, double ordem);
  Ref registroDe(const Faixa* f) const;
  static std::function<std::vector<std::uint8_t>()> leitor(std::shared_ptr<Copia> c);

  Laco& laco_;
  Vida vida_;
  std::shared_ptr<std::atomic<bool>> parando_ = std::make_shared<std::atomic<bool>>(false);
  std::vector<Ref> faixas_;
  std::unordered_map<std::string, std::shared_ptr<Copia>> copias_;  // by chave: the records held
  std::deque<Ref> fila_;                                            // waiting for analysis, in order
  std::vector<std::unique_ptr<EmCurso>> emCurso_;  // started in queue order, finishing in any
  int analises_ = 1;
  int loteTotal_ = 0;
  int loteFeitas_ = 0;
  int seq_ = 0;
  double ultimaOrdem_ = 0;
  std::string aviso_;
  bool avisado_ = false;
  std::unique_ptr<colecao::Armazenamento> cofre_;
  std::unique_ptr<FilaDeTrabalho<Tarefa>> gravacoes_;
  std::unique_ptr<PastaDeCapas> capas_;  // with a store
  std::unordered_map<std::string, std::shared_ptr<const CapaReduzida>> capasNaMemoria_;  // without one
  std::unordered_map<std::string, Faixa*> porCaminho_;  // the DJ's files in the collection, UTF-8
  std::vector<std::filesystem::path> pastas_;
  bool copiar_ = false;
  Importacao importacao_;
  int buscasEmCurso_ = 0;
  std::unique_ptr<FilaDeTrabalho<std::function<void()>>> buscas_;  // walks and stats of the disk
  std::unique_ptr<TrabalhadorDeAnalise> trabalhador_;
  Abertura abertura_;
  std::vector<ArquivoDeAudio> adiadas_;  // imported while the store was being read
  std::thread restauro_;
  Playlists playlists_;
  // While an import runs: the store writes it makes, sent together at its end.
  std::vector<colecao::Tarefa>* lote_ = nullptr;
};

}  // namespace k7
