#pragma once
// The collection's store: the table "faixas" in k7dj.sqlite (version 2 in the table "v7er"; one
// row per track keyed by `chave`, with the overview waveforms), the table "ondas" (version 1: the
// detail and colour waveforms of each analysed track, under the same `chave`, written and
// removed in the same transaction as its row) and, beside it in v7er/, each track's audio bytes
// in a file named by their SHA-256. A file is written to a temporary name, flushed to the disk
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
  Bytes detalhe;     // the detail not yet committed; kept while its writes fail
  std::filesystem::path pasta;    // the store's audio folder; empty without a store
  std::function<std::vector<std::uint8_t>()> original;
  std::string nome;
  Faixa* dono = nullptr;  // UI thread only

  std::string hashAtual() {
    std::lock_guard l(m);
    return hash;
  }
  void guardado(std::string h) {
    std::lock_guard l(m);
    hash = std::move(h);
  }
  Bytes detalheEmEspera() {
    std::lock_guard l(m);
    return detalhe;
  }
  void esperarDetalhe(Bytes d) {
    std::lock_guard l(m);
    detalhe = std::move(d);
  }
  // After the commit: unless a newer detail took its place meanwhile, the store has it now.
  void detalheGuardado(const Bytes& d) {
    std::lock_guard l(m);
    if (detalhe == d) detalhe.reset();
  }
};


// One write for the store thread: a record to store, or a key to remove.
struct Tarefa {
  bool apagar = false;
  std::string chave;
  std::string arquivo;
  std::int64_t ultimaModificacao = 0;  // ms since the epoch; the column keeps its stored name, lastModified
  std::uint64_t tamanho = 0;
  std::string tipo;
  double ordem = 0;
  std::string dados;
  std::optional<std::vector<std::uint8_t>> visao;  // the overviews; none when there are no waveforms
  std::shared_ptr<Copia> copia;
  std::string hash;  // filled while storing
};

class Armazenamento {
 public:
  struct Linha {
    std::string chave, arquivo, hash, tipo, dados;
    std::int64_t ultimaModificacao = 0;  // ms since the epoch; the column keeps its stored name, lastModified
    std::uint64_t tamanho = 0;
    double ordem = 0;
    std::optional<std::vector<std::uint8_t>> visao;
    bool temDetalhe = false;
  };

  // Opens or creates the store in the data folder and sweeps what a crash left. Throws when the
  // store cannot be opened.
  explicit Armazenamento(const std::filesystem::path& pasta);
  ~Armazenamento();
  Armazenamento(const Armazenamento&) = delete;
  Armazenamento& operator=(const Armazenamento&) = delete;

  const std::filesystem::path& pastaDoAudio() const { return audio_; }

  // Every row with its overviews and whether its detail is there, without reading the detail.
  std::vector<Linha> lerTudo();

  // UI thread, on a connection of its own: the store thread may be in the middle of a
  // transaction, and this sees only what was committed.
  std::optional<std::vector<std::uint8_t>> detalheDe(const std::string& chave);

  // Store thread. Bytes first (durable, renamed), then one transaction for the batch, then the
  // files no row names any more.
  void processar(std::vector<Tarefa>& lote, const std::function<void(const std::exception&)>& falhou);

 private:
  void apagarSeSolto(const std::string& hash);

  // Leftovers of a crash: temporaries, and copies whose row was never committed or was removed.
  // Only names this store makes are touched.
  void varrer();

  std::filesystem::path audio_;
  std::filesystem::path arquivo_;
  std::unique_ptr<Banco> banco_;    // the store thread's, and the UI thread's while that one is idle
  std::unique_ptr<Banco> leitura_;  // UI thread only
};

}  // namespace k7::colecao
