#include "dj/biblioteca.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "audio/decodificador.h"
#include "base/armazem.h"
#include "base/ascii.h"
#include "base/sqlite.h"
#include "dj/registros_json.h"
#include "dj/trabalhador_analise.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace k7 {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::array<std::string_view, 8> EXTENSOES = {"mp3", "wav", "aif", "aiff", "m4a", "aac", "flac", "ogg"};
constexpr const char* PASTA_DO_AUDIO = "v7er";
constexpr const char* SUFIXO_TEMPORARIO = ".parte";

std::string extensao(std::string_view nome) {
  const auto ponto = nome.rfind('.');
  return ponto == std::string_view::npos ? std::string() : minusculasAscii(std::string(nome.substr(ponto + 1)));
}

bool extensaoDeAudio(std::string_view nome) {
  const auto e = extensao(nome);
  return std::find(EXTENSOES.begin(), EXTENSOES.end(), e) != EXTENSOES.end();
}

std::string tipoDaExtensao(std::string_view nome) {
  const auto e = extensao(nome);
  if (e == "mp3") return "audio/mpeg";
  if (e == "wav") return "audio/wav";
  if (e == "aif" || e == "aiff") return "audio/aiff";
  if (e == "m4a") return "audio/mp4";
  if (e == "aac") return "audio/aac";
  if (e == "flac") return "audio/flac";
  if (e == "ogg") return "audio/ogg";
  return "";
}

std::string utf8(const fs::path& p) {
  const auto u = p.u8string();
  return std::string(u.begin(), u.end());
}

std::string aparado(std::string_view s) {
  const auto branco = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && branco(s.front())) s.remove_prefix(1);
  while (!s.empty() && branco(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// Opened for reading only: the DJ's files and the stored copies are never written through here.
std::vector<std::uint8_t> lerInteiro(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("Não consegui abrir " + utf8(p.filename()) + ".");
  in.seekg(0, std::ios::end);
  const auto n = in.tellg();
  if (n < 0) throw std::runtime_error("Não consegui ler " + utf8(p.filename()) + ".");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), n))
    throw std::runtime_error("Não consegui ler " + utf8(p.filename()) + ".");
  return bytes;
}

std::string sha256(std::span<const std::uint8_t> bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> h{};
  unsigned int n = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), h.data(), &n, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 indisponível");
  static const char* HEX = "0123456789abcdef";
  std::string r;
  for (unsigned int i = 0; i < n; ++i) {
    r += HEX[h[i] >> 4];
    r += HEX[h[i] & 15];
  }
  return r;
}

bool nomeDeConteudo(std::string_view s) {
  return s.size() == 64 &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

[[noreturn]] void falhaDoSistema(const char* oque) {
  throw std::system_error(errno, std::generic_category(), oque);
}

// Writes the bytes under a temporary name beside `destino`, flushes them to the disk and only
// then renames: a crash leaves either no file or the whole file under its final name.
void escreverDuravel(const fs::path& destino, std::span<const std::uint8_t> bytes) {
  fs::path tmp = destino;
  tmp += SUFIXO_TEMPORARIO;
#ifdef _WIN32
  const int fd = _wopen(tmp.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0644);
#else
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
#endif
  if (fd < 0) falhaDoSistema("criar a cópia");
  const auto desistir = [&](const char* oque) {
    const int e = errno;
#ifdef _WIN32
    _close(fd);
#else
    ::close(fd);
#endif
    std::error_code ec;
    fs::remove(tmp, ec);
    errno = e;
    falhaDoSistema(oque);
  };
  std::size_t feito = 0;
  while (feito < bytes.size()) {
    const std::size_t bloco = std::min<std::size_t>(bytes.size() - feito, std::size_t{1} << 24);
#ifdef _WIN32
    const auto n = _write(fd, bytes.data() + feito, static_cast<unsigned>(bloco));
#else
    const auto n = ::write(fd, bytes.data() + feito, bloco);
#endif
    if (n < 0) {
      if (errno == EINTR) continue;
      desistir("gravar a cópia");
    }
    feito += static_cast<std::size_t>(n);
  }
#ifdef _WIN32
  if (_commit(fd) != 0) desistir("descarregar a cópia");
  _close(fd);
#else
  if (::fsync(fd) != 0) desistir("descarregar a cópia");
  if (::close(fd) != 0) falhaDoSistema("fechar a cópia");
#endif
  std::error_code ec;
  fs::rename(tmp, destino, ec);
  if (ec) {
    fs::remove(tmp, ec);
    throw std::system_error(ec, "renomear a cópia");
  }
}

// The rename is durable only once the folder itself reaches the disk.
void sincronizarPasta([[maybe_unused]] const fs::path& pasta) {
#ifndef _WIN32
  const int fd = ::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) falhaDoSistema("abrir a pasta das cópias");
  const int r = ::fsync(fd);
  const int e = errno;
  ::close(fd);
  errno = e;
  if (r != 0) falhaDoSistema("descarregar a pasta das cópias");
#endif
}

bool faltaDeEspaco(const std::exception& e) {
  if (const auto* s = dynamic_cast<const std::system_error*>(&e)) {
    const int c = s->code().value();
    if (c == ENOSPC
#ifdef EDQUOT
        || c == EDQUOT
#endif
        || c == EFBIG)
      return true;
  }
  const std::string m = e.what();
  return m.find("disk is full") != std::string::npos || m.find("No space") != std::string::npos;
}

std::string mensagemDeFalha(const std::exception& e) {
  if (faltaDeEspaco(e))
    return "Sem espaço no disco para guardar a coleção: as mudanças ficam só até fechar o programa.";
  return std::string("Não consegui guardar a coleção (") + e.what() + "): as mudanças ficam só até fechar o programa.";
}

// ---- the stored record ----------------------------------------------------------------------

// The waveforms travel in a compact binary form of their own (one byte a value, as the CDJ
// keeps them): tens of thousands of points per track would make the JSON of every row slow. The
// overviews ride in the row; the detail, thirty times their size, has a table of its own that
// opening the collection never reads.
constexpr std::array<char, 4> MAGICA_VISAO = {'K', '7', 'V', '1'};
constexpr std::array<char, 4> MAGICA_DETALHE = {'K', '7', 'D', '1'};
constexpr std::uint32_t AUSENTE = 0xFFFFFFFFu;

void poremU32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}

std::uint32_t u32(std::size_t x) {
  return static_cast<std::uint32_t>(x);
}

bool temDetalhe(const Ondas& o) {
  return !o.detalhe.h.empty() || !o.detalhe.w.empty() || !o.cor.empty();
}

std::vector<std::uint8_t> empacotarVisao(const Ondas& o) {
  std::vector<std::uint8_t> v(MAGICA_VISAO.begin(), MAGICA_VISAO.end());
  poremU32(v, u32(o.prev400.h.size()));
  poremU32(v, u32(o.prev400.w.size()));
  poremU32(v, u32(o.prev100.h.size()));
  poremU32(v, o.prev1200 ? u32(o.prev1200->size()) : AUSENTE);
  v.insert(v.end(), o.prev400.h.begin(), o.prev400.h.end());
  v.insert(v.end(), o.prev400.w.begin(), o.prev400.w.end());
  v.insert(v.end(), o.prev100.h.begin(), o.prev100.h.end());
  if (o.prev1200)
    for (const auto& c : *o.prev1200) v.insert(v.end(), c.begin(), c.end());
  return v;
}

std::vector<std::uint8_t> empacotarDetalhe(const Ondas& o) {
  std::vector<std::uint8_t> v(MAGICA_DETALHE.begin(), MAGICA_DETALHE.end());
  poremU32(v, u32(o.detalhe.h.size()));
  poremU32(v, u32(o.detalhe.w.size()));
  poremU32(v, u32(o.cor.size()));
  v.reserve(v.size() + o.detalhe.h.size() + o.detalhe.w.size() + o.cor.size() * 4);
  v.insert(v.end(), o.detalhe.h.begin(), o.detalhe.h.end());
  v.insert(v.end(), o.detalhe.w.begin(), o.detalhe.w.end());
  for (const auto& c : o.cor) v.insert(v.end(), c.begin(), c.end());
  return v;
}

class Leitor {
 public:
  Leitor(std::span<const std::uint8_t> b, const std::array<char, 4>& magica) : b_(b) {
    if (b_.size() < magica.size() || !std::equal(magica.begin(), magica.end(), b_.begin()))
      throw std::runtime_error("onda desconhecida");
    p_ = magica.size();
  }
  std::uint32_t u32() {
    exigir(4);
    std::uint32_t x = 0;
    for (int i = 0; i < 4; ++i) x |= std::uint32_t{b_[p_++]} << (8 * i);
    return x;
  }
  std::vector<std::uint8_t> bytes(std::size_t n, std::uint8_t maximo) {
    exigir(n);
    std::vector<std::uint8_t> r(b_.begin() + static_cast<std::ptrdiff_t>(p_),
                                b_.begin() + static_cast<std::ptrdiff_t>(p_ + n));
    p_ += n;
    bool fora = false;
    for (const std::uint8_t x : r) fora |= x > maximo;
    if (fora) throw std::runtime_error("onda fora da faixa");
    return r;
  }
  template <std::size_t N>
  std::vector<std::array<std::uint8_t, N>> tuplas(std::size_t n, const std::array<std::uint8_t, N>& maximos) {
    if (n > b_.size()) throw std::runtime_error("onda truncada");
    exigir(n * N);
    static_assert(sizeof(std::array<std::uint8_t, N>) == N);
    std::vector<std::array<std::uint8_t, N>> r(n);
    if (n) std::memcpy(r.data(), b_.data() + p_, n * N);
    p_ += n * N;
    bool fora = false;
    for (const auto& t : r)
      for (std::size_t i = 0; i < N; ++i) fora |= t[i] > maximos[i];
    if (fora) throw std::runtime_error("onda fora da faixa");
    return r;
  }
  void fim() const {
    if (p_ != b_.size()) throw std::runtime_error("onda com sobra");
  }

 private:
  void exigir(std::size_t n) const {
    if (n > b_.size() - p_) throw std::runtime_error("onda truncada");
  }
  std::span<const std::uint8_t> b_;
  std::size_t p_ = 0;
};

// The overviews, with empty detail.
Ondas lerVisao(std::span<const std::uint8_t> b) {
  Leitor l(b, MAGICA_VISAO);
  std::array<std::uint32_t, 4> n{};
  for (auto& x : n) x = l.u32();
  Ondas o;
  o.prev400.h = l.bytes(n[0], 31);
  o.prev400.w = l.bytes(n[1], 7);
  o.prev100.h = l.bytes(n[2], 15);
  if (n[3] != AUSENTE) o.prev1200 = l.tuplas<6>(n[3], {7, 31, 31, 31, 31, 31});
  l.fim();
  return o;
}

// Fills the detail of `o` (which keeps its overviews); throws, leaving `o` as it was, when the
// bytes are not a whole detail.
void lerDetalhe(std::span<const std::uint8_t> b, Ondas& o) {
  Leitor l(b, MAGICA_DETALHE);
  std::array<std::uint32_t, 3> n{};
  for (auto& x : n) x = l.u32();
  auto h = l.bytes(n[0], 31);
  auto w = l.bytes(n[1], 7);
  auto cor = l.tuplas<4>(n[2], {7, 7, 7, 31});
  l.fim();
  o.detalhe.h = std::move(h);
  o.detalhe.w = std::move(w);
  o.cor = std::move(cor);
}

// Every field of the record but the file, its id and the waveforms.
std::string dadosDe(const Faixa& f) {
  json j{{"ordem", f.ordem},
         {"chave", f.chave},
         {"arquivo", f.arquivo},
         {"titulo", f.titulo},
         {"artista", f.artista},
         {"estado", f.estado},
         {"bpm", f.bpm},
         {"primeiroMs", f.primeiroMs},
         {"duracao", f.duracao},
         {"hotCues", json::array()},
         {"memoria", json::array()}};
  j["tom"] = f.tom ? json(*f.tom) : json(nullptr);
  for (const auto& h : f.hotCues) j["hotCues"].push_back({{"hot", h.hot}, {"ms", h.ms}, {"nome", h.nome}});
  for (const auto& m : f.memoria) j["memoria"].push_back({{"ms", m.ms}});
  if (f.cuesAuto) j["cuesAuto"] = *f.cuesAuto;
  if (f.energia) j["energia"] = *f.energia;
  if (f.origem) j["origem"] = *f.origem;
  return j.dump();
}

void lerDados(const std::string& texto, Faixa& f) {
  const json j = json::parse(texto);
  if (!j.is_object()) throw std::runtime_error("dados sem campos");
  f.ordem = j.value("ordem", 0.0);
  f.arquivo = j.value("arquivo", std::string());
  f.titulo = j.value("titulo", std::string());
  f.artista = j.value("artista", std::string());
  f.estado = j.value("estado", std::string("na fila"));
  f.bpm = j.value("bpm", 0.0);
  f.primeiroMs = j.value("primeiroMs", 0.0);
  f.duracao = j.value("duracao", 0.0);
  if (j.contains("tom") && !j["tom"].is_null()) f.tom = j["tom"].get<Tom>();
  if (j.contains("hotCues"))
    for (const auto& h : j.at("hotCues")) {
      const int hot = h.at("hot").get<int>();
      if (hot < 1 || hot > 8) throw std::runtime_error("hot cue fora de 1..8");
      f.hotCues.push_back({hot, h.at("ms").get<double>(), h.value("nome", std::string())});
    }
  if (j.contains("memoria"))
    for (const auto& m : j.at("memoria")) f.memoria.push_back({m.at("ms").get<double>()});
  if (j.contains("cuesAuto")) f.cuesAuto = j["cuesAuto"].get<bool>();
  if (j.contains("energia")) f.energia = j["energia"].get<int>();
  if (j.contains("origem")) f.origem = j["origem"].get<std::string>();
}

}  // namespace

// ---- background queues ----------------------------------------------------------------------

// One thread that takes whatever has piled up as one batch, in order.
template <class T>
class Biblioteca::Fila {
 public:
  explicit Fila(std::function<void(std::vector<T>&)> tratar)
      : tratar_(std::move(tratar)), thread_([this] { rodar(); }) {}
  // Works off what is left, then stops.
  ~Fila() {
    {
      std::lock_guard l(m_);
      parar_ = true;
    }
    sinal_.notify_all();
    thread_.join();
  }
  void enviar(T t) {
    {
      std::lock_guard l(m_);
      pendentes_.push_back(std::move(t));
    }
    sinal_.notify_all();
  }
  void esperar() {
    std::unique_lock l(m_);
    ociosa_.wait(l, [&] { return pendentes_.empty() && !ocupada_; });
  }

 private:
  void rodar() {
    std::unique_lock l(m_);
    for (;;) {
      sinal_.wait(l, [&] { return parar_ || !pendentes_.empty(); });
      if (pendentes_.empty()) return;
      std::vector<T> lote;
      lote.swap(pendentes_);
      ocupada_ = true;
      l.unlock();
      try {
        tratar_(lote);
      } catch (...) {
        // Each task reports its own failures; nothing may end the thread that others wait on.
      }
      lote.clear();
      l.lock();
      ocupada_ = false;
      ociosa_.notify_all();
    }
  }

  std::function<void(std::vector<T>&)> tratar_;
  std::mutex m_;
  std::condition_variable sinal_, ociosa_;
  std::vector<T> pendentes_;
  bool ocupada_ = false;
  bool parar_ = false;
  std::thread thread_;  // last: starts after everything above exists
};

// Where a record's bytes are: the stored copy once it exists, the DJ's file until then. Also
// where its detail waveforms wait, packed, between leaving the record and reaching the store.
struct Biblioteca::Copia {
  using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

  std::mutex m;
  std::string hash;  // empty until the bytes are in the store
  Bytes detalhe;     // the detail not yet committed; kept while its writes fail
  fs::path pasta;    // the store's audio folder; empty without a store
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

struct Biblioteca::EmCurso {
  Ref f;
  int geracao = 0;
  int id = 0;  // the worker request, once sent
  bool removida = false;
};

struct Biblioteca::Decodificado {
  std::optional<std::string> erro;
  double duracao = 0;
  std::vector<float> mono;
};

struct Biblioteca::Tarefa {
  bool apagar = false;
  std::string chave;
  std::string arquivo;
  std::int64_t lastModified = 0;
  std::uint64_t tamanho = 0;
  std::string tipo;
  double ordem = 0;
  std::string dados;
  std::optional<std::vector<std::uint8_t>> visao;  // the overviews; none when there are no waveforms
  std::shared_ptr<Copia> copia;
  std::string hash;  // filled while storing
};

std::function<std::vector<std::uint8_t>()> Biblioteca::leitor(std::shared_ptr<Copia> c) {
  return [c] {
    const std::string h = c->hashAtual();
    if (!h.empty()) {
      std::error_code ec;
      if (fs::exists(c->pasta / h, ec)) return lerInteiro(c->pasta / h);
    }
    if (c->original) return c->original();
    throw std::runtime_error("A cópia guardada de " + c->nome + " não está mais no disco.");
  };
}

// ---- the store ------------------------------------------------------------------------------

class Biblioteca::Cofre {
 public:
  struct Linha {
    std::string chave, arquivo, hash, tipo, dados;
    std::int64_t lastModified = 0;
    std::uint64_t tamanho = 0;
    double ordem = 0;
    std::optional<std::vector<std::uint8_t>> visao;
    bool temDetalhe = false;
  };

  explicit Cofre(const fs::path& pasta) : audio_(pasta / PASTA_DO_AUDIO), arquivo_(pasta / Armazem::ARQUIVO) {
    fs::create_directories(audio_);
    banco_ = std::make_unique<Banco>(arquivo_);
    // A committed removal must stay committed before its file goes, so every commit of this
    // connection reaches the disk (WAL with NORMAL could roll the last ones back at a power cut).
    banco_->executarFixo("PRAGMA synchronous=FULL");
    // Version 2 of "faixas": its column "ondas" holds the overviews only, the detail is in the
    // table "ondas". A row of version 1 holds waveforms this program no longer reads, so its
    // track is analysed again and rewritten in the new form.
    banco_->executarFixo(
        "BEGIN IMMEDIATE;"
        "CREATE TABLE IF NOT EXISTS v7er (tabela TEXT PRIMARY KEY NOT NULL, versao INTEGER NOT NULL);"
        "INSERT INTO v7er (tabela, versao) VALUES ('faixas', 2), ('ondas', 1) ON CONFLICT (tabela)"
        " DO UPDATE SET versao = excluded.versao WHERE versao <> excluded.versao;"
        "CREATE TABLE IF NOT EXISTS faixas (chave TEXT PRIMARY KEY NOT NULL, arquivo TEXT NOT NULL,"
        " lastModified INTEGER NOT NULL, blob TEXT NOT NULL, tamanho INTEGER NOT NULL, tipo TEXT NOT NULL,"
        " ordem REAL NOT NULL, dados TEXT NOT NULL, ondas BLOB);"
        "CREATE INDEX IF NOT EXISTS faixas_blob ON faixas (blob);"
        "CREATE TABLE IF NOT EXISTS ondas (chave TEXT PRIMARY KEY NOT NULL, detalhe BLOB NOT NULL);"
        "COMMIT;");
    varrer();
  }

  const fs::path& pastaDoAudio() const { return audio_; }

  // Every row with its overviews and whether its detail is there, without reading the detail.
  std::vector<Linha> lerTudo() {
    std::vector<Linha> r;
    auto q = banco_->preparar(
        "SELECT chave, arquivo, lastModified, blob, tamanho, tipo, ordem, dados, ondas,"
        " EXISTS (SELECT 1 FROM ondas WHERE ondas.chave = faixas.chave) FROM faixas ORDER BY ordem, rowid");
    while (q.passo()) {
      Linha l;
      l.chave = q.texto(0);
      l.arquivo = q.texto(1);
      l.lastModified = q.inteiro(2);
      l.hash = q.texto(3);
      l.tamanho = static_cast<std::uint64_t>(q.inteiro(4));
      l.tipo = q.texto(5);
      l.ordem = q.real(6);
      l.dados = q.texto(7);
      if (!q.nulo(8)) l.visao = q.blob(8);
      l.temDetalhe = q.inteiro(9) != 0;
      r.push_back(std::move(l));
    }
    return r;
  }

  // UI thread, on a connection of its own: the store thread may be in the middle of a
  // transaction, and this sees only what was committed.
  std::optional<std::vector<std::uint8_t>> detalheDe(const std::string& chave) {
    if (!leitura_) leitura_ = std::make_unique<Banco>(arquivo_);
    auto q = leitura_->preparar("SELECT detalhe FROM ondas WHERE chave = ?1");
    q.bind(1, chave);
    if (!q.passo()) return std::nullopt;
    return q.blob(0);
  }

  // Store thread. Bytes first (durable, renamed), then one transaction for the batch, then the
  // files no row names any more.
  void processar(std::vector<Tarefa>& lote, const std::function<void(const std::exception&)>& falhou) {
    std::vector<bool> pronta(lote.size(), true);
    std::vector<std::string> novos;
    for (std::size_t i = 0; i < lote.size(); ++i) {
      Tarefa& t = lote[i];
      if (t.apagar) continue;
      try {
        t.hash = t.copia->hashAtual();
        std::error_code ec;
        if (t.hash.empty() || !fs::exists(audio_ / t.hash, ec)) {
          if (!t.copia->original) throw std::runtime_error("A cópia guardada de " + t.arquivo + " sumiu.");
          const auto bytes = t.copia->original();
          t.hash = sha256(bytes);
          if (!fs::exists(audio_ / t.hash, ec)) {
            escreverDuravel(audio_ / t.hash, bytes);
            novos.push_back(t.hash);
          }
        }
      } catch (const std::exception& e) {
        pronta[i] = false;
        falhou(e);
      }
    }
    std::vector<std::string> soltos;  // files whose row went or changed
    // The details written in this transaction, each once however many tasks of the batch carry it.
    std::unordered_map<const void*, std::pair<std::shared_ptr<Copia>, Copia::Bytes>> gravados;
    try {
      if (!novos.empty()) sincronizarPasta(audio_);
      banco_->executarFixo("BEGIN IMMEDIATE");
      auto antes = banco_->preparar("SELECT blob FROM faixas WHERE chave = ?1");
      auto por = banco_->preparar(
          "INSERT OR REPLACE INTO faixas (chave, arquivo, lastModified, blob, tamanho, tipo, ordem, dados, ondas)"
          " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
      auto tirar = banco_->preparar("DELETE FROM faixas WHERE chave = ?1");
      auto porDetalhe = banco_->preparar("INSERT OR REPLACE INTO ondas (chave, detalhe) VALUES (?1, ?2)");
      auto tirarDetalhe = banco_->preparar("DELETE FROM ondas WHERE chave = ?1");
      for (std::size_t i = 0; i < lote.size(); ++i) {
        if (!pronta[i]) continue;
        const Tarefa& t = lote[i];
        antes.reiniciar();
        antes.bind(1, t.chave);
        if (antes.passo() && antes.texto(0) != t.hash) soltos.push_back(antes.texto(0));
        antes.reiniciar();
        // The detail follows its row: written with it, and gone with it or with its waveforms.
        if (t.apagar || !t.visao) {
          tirarDetalhe.reiniciar();
          tirarDetalhe.bind(1, t.chave).executar();
        } else if (auto d = t.copia->detalheEmEspera(); d && !gravados.contains(d.get())) {
          porDetalhe.reiniciar();
          porDetalhe.bind(1, t.chave).bind(2, std::span<const std::uint8_t>(*d)).executar();
          gravados.emplace(d.get(), std::pair{t.copia, std::move(d)});
        }
        if (t.apagar) {
          tirar.reiniciar();
          tirar.bind(1, t.chave).executar();
          continue;
        }
        por.reiniciar();
        por.bind(1, t.chave)
            .bind(2, t.arquivo)
            .bind(3, t.lastModified)
            .bind(4, t.hash)
            .bind(5, static_cast<std::int64_t>(t.tamanho))
            .bind(6, t.tipo)
            .bind(7, t.ordem)
            .bind(8, t.dados);
        if (t.visao)
          por.bind(9, std::span<const std::uint8_t>(*t.visao));
        else
          por.bindNulo(9);
        por.executar();
      }
      banco_->executarFixo("COMMIT");
    } catch (const std::exception& e) {
      try {
        banco_->executarFixo("ROLLBACK");
      } catch (const std::exception&) {
      }
      falhou(e);
      for (const auto& h : novos) apagarSeSolto(h);
      return;
    }
    for (std::size_t i = 0; i < lote.size(); ++i)
      if (pronta[i] && !lote[i].apagar) lote[i].copia->guardado(lote[i].hash);
    for (const auto& [_, g] : gravados) g.first->detalheGuardado(g.second);
    for (const auto& h : soltos) apagarSeSolto(h);
  }

 private:
  void apagarSeSolto(const std::string& hash) {
    if (!nomeDeConteudo(hash)) return;  // a name from the table never leads out of the folder
    try {
      auto q = banco_->preparar("SELECT 1 FROM faixas WHERE blob = ?1 LIMIT 1");
      q.bind(1, hash);
      if (q.passo()) return;
    } catch (const std::exception&) {
      return;  // when in doubt keep the bytes: the next opening sweeps them
    }
    std::error_code ec;
    fs::remove(audio_ / hash, ec);
  }

  // Leftovers of a crash: temporaries, and copies whose row was never committed or was removed.
  // Only names this store makes are touched.
  void varrer() {
    std::unordered_set<std::string> nomeados;
    auto q = banco_->preparar("SELECT DISTINCT blob FROM faixas");
    while (q.passo()) nomeados.insert(q.texto(0));
    std::error_code ec;
    std::vector<fs::path> lixo;
    for (const auto& e : fs::directory_iterator(audio_, ec)) {
      const std::string nome = utf8(e.path().filename());
      const bool temporario =
          nome.size() > 6 && nome.ends_with(SUFIXO_TEMPORARIO) && nomeDeConteudo(nome.substr(0, nome.size() - 6));
      if (temporario || (nomeDeConteudo(nome) && !nomeados.contains(nome))) lixo.push_back(e.path());
    }
    for (const auto& p : lixo) fs::remove(p, ec);
  }

  fs::path audio_;
  fs::path arquivo_;
  std::unique_ptr<Banco> banco_;    // the store thread's, and the UI thread's while that one is idle
  std::unique_ptr<Banco> leitura_;  // UI thread only
};

// ---- the collection -------------------------------------------------------------------------

Biblioteca::Biblioteca(Laco& laco, std::optional<fs::path> pasta) : laco_(laco), vivo_(std::make_shared<bool>(true)) {
  if (pasta) {
    try {
      cofre_ = std::make_unique<Cofre>(*pasta);
    } catch (const std::exception& e) {
      aviso_ = std::string("Não consegui abrir a coleção guardada (") + e.what() +
               "): as músicas ficam só até fechar o programa.";
    }
  } else {
    aviso_ = "Sem pasta de dados: as músicas ficam só até fechar o programa.";
  }
  if (cofre_) {
    gravacoes_ = std::make_unique<Fila<Tarefa>>([this, vivo = vivo_](std::vector<Tarefa>& lote) {
      cofre_->processar(lote, [&](const std::exception& e) {
        laco_.post([this, vivo, m = mensagemDeFalha(e)] {
          if (*vivo) avisar(m);
        });
      });
    });
  }
  decodificacao_ = std::make_unique<Fila<std::function<void()>>>([](std::vector<std::function<void()>>& lote) {
    for (auto& fn : lote) fn();
  });
  trabalhador_ =
      std::make_unique<TrabalhadorDeAnalise>(laco_, [this](RespostaDeAnalise r) { aoResponder(std::move(r)); });
}

Biblioteca::~Biblioteca() {
  *vivo_ = false;
  *parando_ = true;
  decodificacao_.reset();
  trabalhador_.reset();
  gravacoes_.reset();  // writes everything asked for
  cofre_.reset();
}

bool Biblioteca::armazenamentoDisponivel() const {
  return cofre_ != nullptr;
}

void Biblioteca::esperarGravacoes() {
  if (gravacoes_) gravacoes_->esperar();
}

std::vector<Biblioteca::Ref> Biblioteca::prontas() const {
  std::vector<Ref> r;
  for (const auto& f : faixas_)
    if (f->estado == "pronta") r.push_back(f);
  return r;
}

bool Biblioteca::naColecao(const Faixa& f) const {
  const auto it = copias_.find(f.chave);
  return it != copias_.end() && it->second->dono == &f;
}

std::vector<Biblioteca::Ref> Biblioteca::adicionar(std::vector<ArquivoDeAudio> arquivos) {
  std::vector<Ref> novas;
  const double agora = static_cast<double>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  // Never below an earlier import, so two quick imports still restore in the order they came.
  const double base = std::max(agora, ultimaOrdem_ + 1);
  for (auto& a : arquivos) {
    if (!extensaoDeAudio(a.nome)) continue;
    std::string k = chave(a);
    if (copias_.contains(k)) continue;
    auto f = std::make_shared<Faixa>();
    const auto ta = tituloEArtista(a.nome);
    f->id = static_cast<int>(faixas_.size()) + 1;
    f->ordem = base + static_cast<double>(novas.size());
    f->chave = k;
    f->arquivo = a.nome;
    f->titulo = ta.titulo;
    f->artista = ta.artista;
    if (a.tipo.empty()) a.tipo = tipoDaExtensao(a.nome);
    auto copia = std::make_shared<Copia>();
    copia->original = std::move(a.ler);
    copia->nome = a.nome;
    copia->dono = f.get();
    if (cofre_) copia->pasta = cofre_->pastaDoAudio();
    a.ler = leitor(copia);
    f->file = std::move(a);
    ultimaOrdem_ = f->ordem;
    faixas_.push_back(f);
    copias_.emplace(std::move(k), std::move(copia));
    novas.push_back(f);
    guardar(*f);
  }
  emit("mudou");
  fila_.insert(fila_.end(), novas.begin(), novas.end());
  proxima();
  return novas;
}

void Biblioteca::guardar(const Faixa& f) {
  if (!gravacoes_ || !naColecao(f)) return;
  Tarefa t;
  t.chave = f.chave;
  t.arquivo = f.file.nome.empty() ? f.arquivo : f.file.nome;
  t.lastModified = f.file.ultimaModificacao;
  t.tamanho = f.file.tamanho;
  t.tipo = f.file.tipo;
  t.ordem = f.ordem != 0 ? f.ordem : f.id;
  t.dados = dadosDe(f);
  t.copia = copias_.at(f.chave);
  if (f.ondas) {
    t.visao = empacotarVisao(*f.ondas);
    if (temDetalhe(*f.ondas)) {
      // The detail leaves the record for the write queue, and memory once it is committed.
      t.copia->esperarDetalhe(std::make_shared<const std::vector<std::uint8_t>>(empacotarDetalhe(*f.ondas)));
      Ondas& o = *t.copia->dono->ondas;  // f itself, which the collection owns
      o.detalhe = {};
      o.cor = {};
    }
  } else {
    t.copia->esperarDetalhe(nullptr);
  }
  gravacoes_->enviar(std::move(t));
}

std::optional<Ondas> Biblioteca::ondasCompletas(const Faixa& f) {
  if (!f.ondas) return std::nullopt;
  if (temDetalhe(*f.ondas)) return f.ondas;
  if (!cofre_ || !naColecao(f)) return std::nullopt;
  Ondas o = *f.ondas;
  if (const auto d = copias_.at(f.chave)->detalheEmEspera()) {
    lerDetalhe(*d, o);
    return o;
  }
  std::optional<std::vector<std::uint8_t>> guardado;
  try {
    guardado = cofre_->detalheDe(f.chave);
  } catch (const std::exception&) {
    return std::nullopt;  // the store did not answer this time; what it holds may still be sound
  }
  if (guardado) {
    try {
      lerDetalhe(*guardado, o);
      return o;
    } catch (const std::exception&) {
    }
  }
  // Lost or damaged: the analysis makes them again, as a restore does for a row without them.
  const auto it = std::find_if(faixas_.begin(), faixas_.end(), [&](const Ref& r) { return r.get() == &f; });
  const bool naFila = std::find(fila_.begin(), fila_.end(), *it) != fila_.end();
  if (!naFila && !(emCurso_ && emCurso_->f == *it)) {
    fila_.push_back(*it);
    proxima();
  }
  return std::nullopt;
}

void Biblioteca::remover(const Ref& qual) {
  // A copy: the caller may hand us an element of faixas_ itself, which the erase below moves.
  const Ref f = qual;
  if (!f) return;
  const auto it = std::find(faixas_.begin(), faixas_.end(), f);
  if (it == faixas_.end()) return;
  faixas_.erase(it);
  for (std::size_t i = 0; i < faixas_.size(); ++i) faixas_[i]->id = static_cast<int>(i) + 1;
  std::erase(fila_, f);
  if (emCurso_ && emCurso_->f == f) emCurso_->removida = true;
  copias_.erase(f->chave);
  if (gravacoes_) {
    Tarefa t;
    t.apagar = true;
    t.chave = f->chave;
    gravacoes_->enviar(std::move(t));
  }
  emit("mudou");
}

int Biblioteca::restaurar() {
  if (!cofre_) return 0;
  esperarGravacoes();  // the store thread is idle now and the UI thread is the only one asking
  std::vector<Cofre::Linha> linhas;
  try {
    linhas = cofre_->lerTudo();
  } catch (const std::exception& e) {
    avisar(std::string("Não consegui ler a coleção guardada (") + e.what() + ").");
    return 0;
  }
  faixas_.reserve(faixas_.size() + linhas.size());
  for (auto& l : linhas) {
    if (copias_.contains(l.chave)) continue;
    auto f = std::make_shared<Faixa>();
    try {
      lerDados(l.dados, *f);
    } catch (const std::exception&) {
      continue;  // a damaged row stays in the store as it is; nothing of it is shown
    }
    if (l.visao) {
      try {
        f->ondas = lerVisao(*l.visao);
      } catch (const std::exception&) {
        f->ondas.reset();
      }
    }
    f->chave = l.chave;
    f->ordem = l.ordem;
    f->id = static_cast<int>(faixas_.size()) + 1;
    auto copia = std::make_shared<Copia>();
    if (nomeDeConteudo(l.hash)) copia->hash = l.hash;  // else the bytes count as lost
    copia->pasta = cofre_->pastaDoAudio();
    copia->nome = l.arquivo;
    copia->dono = f.get();
    f->file = ArquivoDeAudio{l.arquivo, l.tamanho, l.lastModified, l.tipo, leitor(copia)};
    ultimaOrdem_ = std::max(ultimaOrdem_, f->ordem);
    faixas_.push_back(f);
    copias_.emplace(l.chave, std::move(copia));
    // Unfinished, failed, analysed before the energy rating, or with its waveforms lost.
    if (f->estado != "pronta" || !f->energia || !f->ondas || !l.temDetalhe) fila_.push_back(f);
  }
  emit("mudou");
  proxima();
  return static_cast<int>(linhas.size());
}

void Biblioteca::avisar(const std::string& mensagem) {
  if (avisado_) return;  // once per run: the DJ needs to know, not to be told at every track
  avisado_ = true;
  aviso_ = mensagem;
  emit("aviso", aviso_);
}

// ---- the analysis queue ---------------------------------------------------------------------

void Biblioteca::proxima() {
  if (emCurso_ || fila_.empty()) return;
  Ref f = fila_.front();
  fila_.pop_front();
  emCurso_ = std::make_unique<EmCurso>(EmCurso{f, ++geracao_, 0, false});
  f->estado = "analisando";
  // Decoding a whole track takes long: it runs on its own thread and comes back through the
  // loop, in order, to the UI thread that owns the record.
  decodificacao_->enviar([this, vivo = vivo_, parando = parando_, ler = f->file.ler, g = geracao_] {
    if (*parando) return;
    Decodificado d;
    try {
      if (!ler) throw std::runtime_error("O arquivo não tem conteúdo.");
      const AudioDecodificado audio = decodificarAudio(ler());
      d.duracao = audio.duracao();
      d.mono = mixarMono(audio);
    } catch (const std::exception& e) {
      d.erro = *e.what() ? e.what() : "falha ao decodificar";
    } catch (...) {
      d.erro = "falha ao decodificar";
    }
    laco_.post([this, vivo, g, d = std::move(d)]() mutable {
      if (*vivo) aoDecodificar(g, std::move(d));
    });
  });
  emit("mudou");
}

void Biblioteca::aoDecodificar(int geracao, Decodificado d) {
  if (!emCurso_ || emCurso_->geracao != geracao || emCurso_->id != 0) return;
  if (emCurso_->removida) {
    emCurso_.reset();
    proxima();
    return;
  }
  if (d.erro) {
    concluir(&*d.erro);
    return;
  }
  emCurso_->f->duracao = d.duracao;
  emCurso_->id = ++seq_;
  trabalhador_->enviar(PedidoDeAnalise{emCurso_->id, std::move(d.mono), AudioDecodificado::TAXA});
}

void Biblioteca::aoResponder(RespostaDeAnalise r) {
  if (!emCurso_ || emCurso_->id == 0 || emCurso_->id != r.id) return;
  if (emCurso_->removida) {
    // Removed while it was analysed: the result is dropped, so the record does not come back.
    emCurso_.reset();
    proxima();
    return;
  }
  if (r.erro) {
    concluir(&*r.erro);
    return;
  }
  Faixa& f = *emCurso_->f;
  Analise& a = r.analise;
  if (f.origem == "k7-daw" && f.bpm > 0) {
    // A music project set this grid and key exactly; the detector would only blur them.
    if (!f.tom) f.tom = a.tom;
  } else {
    f.bpm = a.bpm;
    f.primeiroMs = a.primeiroMs;
    f.tom = a.tom;
  }
  f.ondas = std::move(a.ondas);
  f.estado = "pronta";
  f.energia = a.energia;
  if (f.hotCues.empty() || f.cuesAuto.value_or(false)) {
    f.hotCues.clear();
    if (a.secoes.empty()) a.secoes.push_back({f.primeiroMs, "Intro"});
    for (std::size_t i = 0; i < a.secoes.size() && i < 8; ++i)
      f.hotCues.push_back({static_cast<int>(i) + 1, a.secoes[i].ms, a.secoes[i].nome});
    f.cuesAuto = true;
  }
  if (f.memoria.empty()) f.memoria.push_back({f.primeiroMs});
  guardar(f);
  concluir(nullptr);
}

void Biblioteca::concluir(const std::string* erro) {
  Ref f = std::move(emCurso_->f);
  emCurso_.reset();
  if (erro) f->estado = "erro: " + *erro;
  emit("analisada", f);
  emit("mudou");
  proxima();
}

// ---- free functions -------------------------------------------------------------------------

std::string chave(const ArquivoDeAudio& a) {
  return a.nome + "|" + std::to_string(a.tamanho) + "|" + std::to_string(a.ultimaModificacao);
}

ArquivoDeAudio arquivoDoDisco(const fs::path& caminho) {
  std::error_code ec;
  const auto tamanho = fs::file_size(caminho, ec);
  if (ec) throw std::runtime_error("Não consegui abrir " + utf8(caminho.filename()) + ": " + ec.message());
  const auto quando = fs::last_write_time(caminho, ec);
  if (ec) throw std::runtime_error("Não consegui abrir " + utf8(caminho.filename()) + ": " + ec.message());
  const auto sistema = std::chrono::file_clock::to_sys(quando);
  ArquivoDeAudio a;
  a.nome = utf8(caminho.filename());
  a.tamanho = tamanho;
  a.ultimaModificacao = std::chrono::duration_cast<std::chrono::milliseconds>(sistema.time_since_epoch()).count();
  a.tipo = tipoDaExtensao(a.nome);
  a.ler = [caminho] { return lerInteiro(caminho); };
  return a;
}

TituloEArtista tituloEArtista(std::string_view nome) {
  const auto ponto = nome.rfind('.');
  const std::string_view base = ponto == std::string_view::npos ? nome : nome.substr(0, ponto);
  constexpr std::string_view SEP = " - ";
  const auto p1 = base.find(SEP);
  if (p1 == std::string_view::npos) return {aparado(base), ""};
  const auto resto = base.substr(p1 + SEP.size());
  const auto p2 = resto.find(SEP);
  return {aparado(p2 == std::string_view::npos ? resto : resto.substr(0, p2)), aparado(base.substr(0, p1))};
}

namespace {
struct Camelot {
  int numero = 0;
  char letra = 0;
};

std::optional<Camelot> camelot(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int n = 0;
  std::size_t i = 0;
  while (i < s.size() && i < 3 && s[i] >= '0' && s[i] <= '9') n = n * 10 + (s[i++] - '0');
  if (i == 0) return std::nullopt;
  return Camelot{n, s.back()};
}

const std::string* codigo(const Faixa& f) {
  return f.tom && !f.tom->camelot.empty() ? &f.tom->camelot : nullptr;
}
}  // namespace

bool compativel(std::string_view a, std::string_view b) {
  const auto x = camelot(a), y = camelot(b);
  if (!x || !y) return false;
  if (x->letra == y->letra) {
    const int d = std::abs(x->numero - y->numero);
    return d == 0 || d == 1 || d == 11;
  }
  return x->numero == y->numero;
}

int notaDeMix(const Faixa* ref, const Faixa* f) {
  if (!ref || !f || ref == f || ref->bpm == 0 || f->bpm == 0) return 0;
  double tom = 0;
  const std::string* a = codigo(*ref);
  const std::string* b = codigo(*f);
  if (a && b) {
    const auto x = camelot(*a), y = camelot(*b);
    if (*a == *b) {
      tom = 40;
    } else if (x && y) {
      const int d = (((y->numero - x->numero) % 12) + 12) % 12;
      const bool mesmaLetra = x->letra == y->letra;
      if ((mesmaLetra && (d == 1 || d == 11)) || (!mesmaLetra && x->numero == y->numero))
        tom = 34;
      else if (mesmaLetra && d == 2)
        tom = 22;
    }
  }
  const double r = f->bpm / ref->bpm;
  const double desvio = std::min({std::abs(r - 1), std::abs(2 * r - 1), std::abs(r / 2 - 1)});
  double tempo = 0;
  if (desvio <= 0.03)
    tempo = 35;
  else if (desvio <= 0.06)
    tempo = 35 * (1 - (desvio - 0.03) / 0.03);
  const auto energia = [](const Faixa& x) { return x.energia && *x.energia != 0 ? *x.energia : 5; };
  const int de = energia(*f) - energia(*ref);
  const double ener = (de == 0 || de == 1) ? 25 : (std::abs(de) <= 2 ? 15 : 5);
  return static_cast<int>(std::floor(tom + tempo + ener + 0.5));
}

}  // namespace k7
