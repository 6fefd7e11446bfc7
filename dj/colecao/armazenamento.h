#pragma once
// The collection's store: the table "faixas" in k7dj.sqlite (version 2 in the table "v7er"; one
// row per track keyed by `chave`, with the overview waveforms and the path of the DJ's file),
// the table "ondas" (version 1: the detail and colour waveforms of each analysed track, under the
// same `chave`, written and removed in the same transaction as its row), the table "pastas" (the
// collection's folders) and, beside it in v7er/, the audio bytes of the tracks kept as copies
// (stores of earlier versions, or with copies asked for) in files named by their SHA-256. A file is written to a temporary name, flushed to the disk
// and renamed before the row that names it is committed, and a file is removed only after the
// row that named it is gone, so a crash at any moment leaves at worst a file no row names, which
// the next opening sweeps away.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dj/colecao/playlists.h"
#include "dj/faixa.h"

namespace k7 {
class Banco;
}

namespace k7::colecao {

inline constexpr const char* PASTA_DO_AUDIO = "v7er";
inline constexpr const char* SUFIXO_TEMPORARIO = ".parte";

std::string sha256(std::span<const std::uint8_t> bytes);
// Whether a name is one this store gives its copies (64 lower-case hex digits), so a name read
// from the table never leads out of the folder.
bool nomeDeConteudo(std::string_view s);

// Where a record's bytes are: the stored copy once it exists, the DJ's file until then. Also
// where its detail waveforms wait, packed, between leaving the record and reaching the store.
struct Copia {
  using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

  std::mutex m;
  std::string hash;  // empty until the bytes are in the store
  Bytes visao;       // the overviews not yet committed; kept while their writes fail
  Bytes detalhe;     // the detail not yet committed; kept while its writes fail
  std::filesystem::path pasta;    // the store's audio folder; empty without a store
  std::function<std::vector<std::uint8_t>()> original;
  std::string nome;
  Faixa* dono = nullptr;  // UI thread only
  // The DJ's file, read where it is; empty for bytes from elsewhere. Relinking moves it.
  std::filesystem::path caminho;
  // Whether the bytes go into the store as well (the DJ asked for copies, or there is no file
  // to come back to).
  bool copiar = false;

  std::filesystem::path caminhoAtual() {
    std::lock_guard l(m);
    return caminho;
  }
  void mudarCaminho(std::filesystem::path p) {
    std::lock_guard l(m);
    caminho = std::move(p);
  }

  std::string hashAtual() {
    std::lock_guard l(m);
    return hash;
  }
  void guardado(std::string h) {
    std::lock_guard l(m);
    hash = std::move(h);
  }
  // The two waiting slots, the detail and the overviews, each read, replaced, and emptied after
  // the commit unless a newer one took its place meanwhile (then the store has the old one only).
  Bytes detalheEmEspera() { return emEspera(detalhe); }
  void esperarDetalhe(Bytes d) { esperar(detalhe, std::move(d)); }
  void detalheGuardado(const Bytes& d) { guardada(detalhe, d); }
  Bytes visaoEmEspera() { return emEspera(visao); }
  void esperarVisao(Bytes v) { esperar(visao, std::move(v)); }
  void visaoGuardada(const Bytes& v) { guardada(visao, v); }

 private:
  Bytes emEspera(const Bytes& vaga) {
    std::lock_guard l(m);
    return vaga;
  }
  void esperar(Bytes& vaga, Bytes b) {
    std::lock_guard l(m);
    vaga = std::move(b);
  }
  void guardada(Bytes& vaga, const Bytes& b) {
    std::lock_guard l(m);
    if (vaga == b) vaga.reset();
  }
};


// The playlists as they stand after a change: the whole tree when it changed, and the whole
// entries of each playlist whose entries changed. The store replaces its rows with these, so a
// write that failed earlier is made good by the next one.
struct GravacaoDePlaylists {
  std::optional<std::vector<NoDePlaylist>> arvore;
  std::vector<std::pair<std::int64_t, std::vector<EntradaDePlaylist>>> entradas;
};

// One write for the store thread: a record to store, a key to remove, a folder to remember, or
// a change of playlists (alone, or with the removal of a key whose entries went with it).
struct Tarefa {
  bool apagar = false;
  std::string pasta;  // when set, the task only remembers this collection folder
  std::string caminho;  // the DJ's file, UTF-8
  bool copiar = false;
  std::string chave;
  std::string arquivo;
  std::int64_t ultimaModificacao = 0;  // ms since the epoch; the column keeps its stored name, lastModified
  std::uint64_t tamanho = 0;
  std::string tipo;
  double ordem = 0;
  std::string dados;
  Copia::Bytes visao;  // the overviews; none when there are no waveforms
  // The record's waveforms are in the store already and not in memory: the row keeps them.
  bool manterVisao = false;
  std::shared_ptr<Copia> copia;
  std::string hash;  // filled while storing
  std::shared_ptr<const GravacaoDePlaylists> playlists;
  // Only the playlists change: no record is written.
  bool soPlaylists() const { return playlists && !apagar && chave.empty(); }
};

class Armazenamento {
 public:
  struct Linha {
    std::string chave, arquivo, hash, tipo, dados, caminho;
    std::int64_t ultimaModificacao = 0;  // ms since the epoch; the column keeps its stored name, lastModified
    std::uint64_t tamanho = 0;
    double ordem = 0;
    bool temVisao = false;
    bool temDetalhe = false;
  };

  // Opens or creates the store in the data folder and sweeps what a crash left. Throws when the
  // store cannot be opened.
  explicit Armazenamento(const std::filesystem::path& pasta);
  ~Armazenamento();
  Armazenamento(const Armazenamento&) = delete;
  Armazenamento& operator=(const Armazenamento&) = delete;

  const std::filesystem::path& pastaDoAudio() const { return audio_; }

  // How many rows there are, and every row in the collection's order with whether its waveforms
  // are there, without reading them. Any thread: each call reads on a connection of its own.
  std::int64_t contar();
  std::vector<Linha> lerTudo();
  // The collection's folders, UTF-8, in the order they were added.
  std::vector<std::string> lerPastas();
  // The playlists' tree and every playlist's entries in order. Any thread, as lerTudo.
  struct PlaylistsGuardadas {
    std::vector<NoDePlaylist> nos;
    std::vector<std::pair<std::int64_t, std::vector<EntradaDePlaylist>>> entradas;
  };
  PlaylistsGuardadas lerPlaylists();

  // UI thread, on a connection of its own: the store thread may be in the middle of a
  // transaction, and these see only what was committed.
  std::optional<std::vector<std::uint8_t>> visaoDe(const std::string& chave);
  std::optional<std::vector<std::uint8_t>> detalheDe(const std::string& chave);

  // Store thread. Bytes first (durable, renamed), then one transaction for the batch, then the
  // files no row names any more.
  void processar(std::vector<Tarefa>& lote, const std::function<void(const std::exception&)>& falhou);

 private:
  void apagarSeSolto(const std::string& hash);
  // Inside the store thread's open transaction.
  void gravarPlaylists(const GravacaoDePlaylists& g);

  // Leftovers of a crash: temporaries, and copies whose row was never committed or was removed.
  // Only names this store makes are touched.
  void varrer();

  std::filesystem::path audio_;
  std::filesystem::path arquivo_;
  std::unique_ptr<Banco> banco_;    // the store thread's, and the UI thread's while that one is idle
  std::unique_ptr<Banco> leitura_;  // UI thread only
  bool visoesLargas_ = false;
};

}  // namespace k7::colecao
