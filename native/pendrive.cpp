#include "native/pendrive.h"

#include <fcntl.h>
#include <openssl/evp.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#ifdef _WIN32
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/statvfs.h>
#include <unistd.h>
#endif

#include "base/arquivos.h"
#include "base/utf8.h"

namespace k7 {
namespace fs = std::filesystem;

namespace {

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A header counts only when every byte is visible ASCII or a tab.
const std::string* cabecalhoVisivel(const Chamada& c, std::string_view nome) {
  const std::string* v = c.cabecalho(nome);
  if (!v) return nullptr;
  for (unsigned char ch : *v)
    if (ch != '\t' && (ch < 32 || ch > 126)) return nullptr;
  return v;
}

const std::string INVALIDO = "caminho inválido";

bool dentro(const fs::path& raiz, const fs::path& p) {
  auto r = raiz.begin(), re = raiz.end();
  auto q = p.begin(), qe = p.end();
  // A trailing separator leaves an empty last element; it does not count.
  if (r != re && std::prev(re)->empty()) --re;
  for (; r != re; ++r, ++q)
    if (q == qe || *r != *q) return false;
  return true;
}

std::error_code erroAtual() {
  return {errno, std::generic_category()};
}

struct FechaArquivo {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using Arquivo = std::unique_ptr<std::FILE, FechaArquivo>;

std::FILE* abrir(const fs::path& p, const char* modo) {
#ifdef _WIN32
  std::wstring m(modo, modo + std::char_traits<char>::length(modo));
  return _wfopen(p.c_str(), m.c_str());
#else
  return std::fopen(p.c_str(), modo);
#endif
}

// Any segment made only of dots: ".." climbs, and Windows drops trailing dots, so "..." would
// name the folder itself. "." is harmless and "Wait..." is a name.
bool segmentoDeSubida(std::string_view caminho) {
  std::size_t i = 0;
  while (i <= caminho.size()) {
    std::size_t fim = caminho.find_first_of("/\\", i);
    if (fim == std::string_view::npos) fim = caminho.size();
    const std::string_view seg = caminho.substr(i, fim - i);
    if (seg.size() >= 2 && seg.find_first_not_of('.') == std::string_view::npos) return true;
    i = fim + 1;
  }
  return false;
}

// A file descriptor that is closed however the write ends.
class Descritor {
 public:
  explicit Descritor(const fs::path& p) {
#ifdef _WIN32
    fd_ = _wopen(p.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0644);
#else
    fd_ = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
#endif
  }
  ~Descritor() {
    if (fd_ >= 0) fechar();
  }
  Descritor(const Descritor&) = delete;
  Descritor& operator=(const Descritor&) = delete;
  bool aberto() const { return fd_ >= 0; }

  // Sends the bytes from `inicio` to `fim` to the device and waits for the bytes before
  // `inicio` already sent. Writes then go at the device's pace instead of piling up in the
  // system's cache for the final flush, so the speed measured while copying is the stick's.
  // Durability still comes from the flush; this only paces.
  void empurrar([[maybe_unused]] std::uint64_t anterior, [[maybe_unused]] std::uint64_t inicio,
                [[maybe_unused]] std::uint64_t fim) {
#ifdef __linux__
    if (inicio > anterior)
      ::sync_file_range(fd_, static_cast<off64_t>(anterior), static_cast<off64_t>(inicio - anterior),
                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    ::sync_file_range(fd_, static_cast<off64_t>(inicio), static_cast<off64_t>(fim - inicio), SYNC_FILE_RANGE_WRITE);
#endif
  }

  std::error_code escrever(const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
      const std::size_t bloco = std::min<std::size_t>(n, std::size_t{1} << 24);
#ifdef _WIN32
      const auto r = _write(fd_, p, static_cast<unsigned>(bloco));
#else
      const auto r = ::write(fd_, p, bloco);
#endif
      if (r < 0) {
        if (errno == EINTR) continue;
        return erroAtual();
      }
      p += r;
      n -= static_cast<std::size_t>(r);
    }
    return {};
  }
  std::error_code fechar() {
#ifdef _WIN32
    const int r = _close(fd_);
#else
    const int r = ::close(fd_);
#endif
    fd_ = -1;
    return r != 0 ? erroAtual() : std::error_code{};
  }
  // Flushed to the device and closed; the errors a USB stick reports late show up here.
  std::error_code terminar() {
#ifdef _WIN32
    if (_commit(fd_) != 0) return erroAtual();
#else
    if (::fsync(fd_) != 0) return erroAtual();
#endif
    return fechar();
  }

 private:
  int fd_ = -1;
};

template <typename Preencher>
std::error_code gravarParcialCom(const fs::path& alvo, bool descarregar, Preencher&& preencher) {
  const fs::path parcial = caminhoParcial(alvo);
  std::error_code ec;
  {
    errno = 0;
    Descritor d(parcial);
    if (!d.aberto()) return erroAtual();
    ec = preencher(d);
    if (!ec) ec = descarregar ? d.terminar() : d.fechar();
  }
  if (ec) {
    std::error_code ignorado;
    fs::remove(parcial, ignorado);
  }
  return ec;
}

}  // namespace

fs::path caminhoParcial(const fs::path& alvo) {
  fs::path p = alvo;
  p += std::string(SUFIXO_PARCIAL);
  return p;
}

std::error_code gravarParcial(const fs::path& alvo, std::span<const std::uint8_t> bytes, bool descarregar) {
  return gravarParcialCom(alvo, descarregar, [&](Descritor& d) { return d.escrever(bytes.data(), bytes.size()); });
}

std::error_code gravarParcialEmPartes(const fs::path& alvo,
                                      const std::function<std::error_code(const EscreverParte&)>& preencher,
                                      bool descarregar) {
  return gravarParcialCom(alvo, descarregar, [&](Descritor& d) {
    return preencher([&](std::span<const std::uint8_t> b) { return d.escrever(b.data(), b.size()); });
  });
}

std::error_code copiarParcial(const fs::path& alvo, const fs::path& origem, std::uint64_t tamanho,
                              bool descarregar) {
  return gravarParcialCom(alvo, descarregar, [&](Descritor& d) -> std::error_code {
    // Taken before the copy: a source touched while it is copied leaves an older time on the
    // stick, so the next export copies it again rather than trusting a mixed file.
    std::error_code ec;
    const auto hora = fs::last_write_time(origem, ec);
    if (ec) return ec;
    errno = 0;
    Arquivo in(abrir(origem, "rb"));
    if (!in) return erroAtual();
    // Big enough that the stick sees long writes, small enough to stay in the cache.
    std::vector<std::uint8_t> bloco(std::size_t{1} << 20);
    constexpr std::uint64_t PASSO = std::uint64_t{8} << 20;
    std::uint64_t copiados = 0, anterior = 0, enviado = 0;
    for (;;) {
      const std::size_t n = std::fread(bloco.data(), 1, bloco.size(), in.get());
      if (n > 0) {
        copiados += n;
        if (copiados > tamanho) break;
        if (auto ec = d.escrever(bloco.data(), n)) return ec;
        // Only when the flush is left for later: otherwise it comes right after the copy.
        if (!descarregar && copiados - enviado >= PASSO) {
          d.empurrar(anterior, enviado, copiados);
          anterior = enviado;
          enviado = copiados;
        }
      }
      if (n < bloco.size()) {
        if (std::ferror(in.get())) return erroAtual();
        break;
      }
    }
    // The database already states this size; a file that grew or shrank since is not the one
    // that was analysed.
    if (copiados != tamanho) return std::make_error_code(std::errc::file_too_large);
    // Set before the flush, so the time reaches the device with the content.
    fs::last_write_time(caminhoParcial(alvo), hora, ec);
    return ec;
  });
}

bool mesmoTamanhoEHora(const fs::path& alvo, const fs::path& origem, std::uint64_t tamanho) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(alvo, ec))) return false;
  if (fs::file_size(alvo, ec) != tamanho || ec) return false;
  // A source whose size moved since it was measured is not the file the stick was given.
  if (fs::file_size(origem, ec) != tamanho || ec) return false;
  const auto a = fs::last_write_time(alvo, ec);
  if (ec) return false;
  const auto o = fs::last_write_time(origem, ec);
  if (ec) return false;
  const auto diferenca = a > o ? a - o : o - a;
  return diferenca <= std::chrono::seconds(2);
}

std::string sha256DoArquivo(const fs::path& p, std::error_code& ec, const std::function<void(std::uint64_t)>& lidos) {
  ec.clear();
  errno = 0;
  Arquivo in(abrir(p, "rb"));
  if (!in) {
    ec = erroAtual();
    return {};
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    ec = std::make_error_code(std::errc::not_supported);
    return {};
  }
  std::vector<std::uint8_t> bloco(std::size_t{1} << 20);
  std::uint64_t total = 0;
  for (;;) {
    const std::size_t n = std::fread(bloco.data(), 1, bloco.size(), in.get());
    if (n > 0) {
      EVP_DigestUpdate(ctx.get(), bloco.data(), n);
      total += n;
      if (lidos) lidos(total);
    }
    if (n < bloco.size()) {
      if (std::ferror(in.get())) {
        ec = erroAtual();
        return {};
      }
      break;
    }
  }
  unsigned char h[EVP_MAX_MD_SIZE];
  unsigned int tamanho = 0;
  if (EVP_DigestFinal_ex(ctx.get(), h, &tamanho) != 1) {
    ec = std::make_error_code(std::errc::not_supported);
    return {};
  }
  static constexpr char HEX[] = "0123456789abcdef";
  std::string r;
  for (unsigned int i = 0; i < tamanho; ++i) {
    r += HEX[h[i] >> 4];
    r += HEX[h[i] & 15];
  }
  return r;
}

std::error_code confirmarParcial(const fs::path& alvo) {
  std::error_code ec;
  fs::rename(caminhoParcial(alvo), alvo, ec);
  return ec;
}

std::error_code descarregarPasta([[maybe_unused]] const fs::path& pasta) {
#ifndef _WIN32
  const int fd = ::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return erroAtual();
  const int r = ::fsync(fd);
  const std::error_code ec = r != 0 ? erroAtual() : std::error_code{};
  ::close(fd);
  // Some file systems cannot sync a folder at all; the files themselves were already flushed.
  if (ec == std::errc::invalid_argument) return {};
  return ec;
#else
  return {};
#endif
}

bool descarregarTudoDeUmaVez() {
#ifdef __linux__
  return true;
#else
  return false;
#endif
}

std::error_code descarregarSistemaDeArquivos([[maybe_unused]] const fs::path& pasta) {
#ifdef __linux__
  const int fd = ::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return erroAtual();
  // Since Linux 5.8 this also reports a write-back error of any file of the file system.
  const int r = ::syncfs(fd);
  const std::error_code ec = r != 0 ? erroAtual() : std::error_code{};
  ::close(fd);
  return ec;
#else
  return {};
#endif
}

std::error_code gravarAtomico(const fs::path& alvo, std::span<const std::uint8_t> bytes) {
  if (auto ec = gravarParcial(alvo, bytes)) return ec;
  if (auto ec = confirmarParcial(alvo)) {
    std::error_code ignorado;
    fs::remove(caminhoParcial(alvo), ignorado);
    return ec;
  }
  return descarregarPasta(alvo.has_parent_path() ? alvo.parent_path() : fs::path("."));
}

std::optional<EspacoLivre> espacoLivre(const fs::path& pasta) {
#ifdef _WIN32
  ULARGE_INTEGER livres{};
  if (!GetDiskFreeSpaceExW(pasta.c_str(), &livres, nullptr, nullptr)) return std::nullopt;
  return EspacoLivre{livres.QuadPart, 32768};  // FAT32 sticks use clusters of up to 32 KiB
#else
  struct statvfs s {};
  if (::statvfs(pasta.c_str(), &s) != 0) return std::nullopt;
  const std::uint64_t bloco = s.f_frsize ? s.f_frsize : s.f_bsize;
  return EspacoLivre{static_cast<std::uint64_t>(s.f_bavail) * bloco, bloco ? bloco : 4096};
#endif
}

std::string decodificarPercentual(std::string_view v) {
  std::string bytes;
  bytes.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '%' && i + 2 < v.size()) {
      const int a = hex(v[i + 1]), b = hex(v[i + 2]);
      if (a >= 0 && b >= 0) {
        bytes.push_back(static_cast<char>(a * 16 + b));
        i += 2;
        continue;
      }
    }
    bytes.push_back(v[i]);
  }
  return utf8Reparado(bytes);
}

std::string mensagemDoSistema(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

AlvoOuErro caminhoAlvo(std::string_view raiz, std::string_view caminho) {
  if (segmentoDeSubida(caminho)) return {{}, INVALIDO};
  while (!caminho.empty() && caminho.front() == '/') caminho.remove_prefix(1);
  // What the join would take as a new root: a leading backslash or a drive letter.
  if (!caminho.empty() && caminho.front() == '\\') return {{}, INVALIDO};
  if (caminho.size() >= 2 && caminho[1] == ':' &&
      ((caminho[0] >= 'A' && caminho[0] <= 'Z') || (caminho[0] >= 'a' && caminho[0] <= 'z')))
    return {{}, INVALIDO};
  const fs::path r = caminhoDeUtf8(raiz);
  const fs::path rel = caminhoDeUtf8(caminho);
  // A root that is not absolute would make the target depend on the working folder.
  if (!r.is_absolute() || rel.has_root_name() || rel.has_root_directory()) return {{}, INVALIDO};
  const fs::path alvo = r / rel;
  if (!dentro(r.lexically_normal(), alvo.lexically_normal())) return {{}, INVALIDO};
  // Links already on the disk must not lead the write elsewhere.
  std::error_code e1, e2;
  const fs::path rc = fs::weakly_canonical(r, e1);
  const fs::path ac = fs::weakly_canonical(alvo, e2);
  if (!e1 && !e2 && !dentro(rc, ac)) return {{}, INVALIDO};
  return {alvo, {}};
}

std::int64_t Pendrive::segundosDesde1970() {
  const auto s =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return s < 0 ? 0 : static_cast<std::int64_t>(s);
}

Resultado Pendrive::gravar(const Chamada& c) const {
  const std::string* raiz = cabecalhoVisivel(c, "raiz");
  if (!raiz) return Resultado::falha("falta a raiz");
  const std::string* caminho = cabecalhoVisivel(c, "caminho");
  if (!caminho) return Resultado::falha("falta o caminho");
  const auto [alvo, erro] = caminhoAlvo(decodificarPercentual(*raiz), decodificarPercentual(*caminho));
  if (!erro.empty()) return Resultado::falha(erro);
  if (!c.corpo) return Resultado::falha("corpo precisa ser bytes");

  std::error_code ec;
  if (alvo.has_parent_path()) {
    fs::create_directories(alvo.parent_path(), ec);
    if (ec) return Resultado::falha(mensagemDoSistema(ec));
  }
  if (alvo.filename() == "export.pdb" && fs::exists(fs::symlink_status(alvo, ec))) {
    fs::path copia = alvo;
    copia.replace_filename("export.pdb.antes-v7er-" + std::to_string(std::max<std::int64_t>(0, segundosAgora())));
    const auto tamanho = fs::file_size(alvo, ec);
    if (!ec) ec = copiarParcial(copia, alvo, tamanho);
    if (!ec) ec = confirmarParcial(copia);
    if (ec) {
      std::error_code ignorado;
      fs::remove(caminhoParcial(copia), ignorado);
      return Resultado::falha(mensagemDoSistema(ec));
    }
  }
  if (fs::is_directory(fs::symlink_status(alvo, ec)))
    return Resultado::falha(mensagemDoSistema(std::make_error_code(std::errc::is_a_directory)));
  if (auto e = gravarAtomico(alvo, *c.corpo)) return Resultado::falha(mensagemDoSistema(e));
  return Resultado::json();
}

Resultado Pendrive::ler(const Chamada& c) const {
  const std::string* raiz = c.textoArg("raiz");
  if (!raiz) return Resultado::falha("argumento `raiz` ausente ou inválido no comando pendrive_ler");
  const std::string* caminho = c.textoArg("caminho");
  if (!caminho) return Resultado::falha("argumento `caminho` ausente ou inválido no comando pendrive_ler");
  const auto [alvo, erro] = caminhoAlvo(*raiz, *caminho);
  if (!erro.empty()) return Resultado::falha(erro);

  errno = 0;
  Arquivo f(abrir(alvo, "rb"));
  if (!f) return Resultado::falha(mensagemDoSistema(erroAtual()));
  Bytes b;
  char buf[1 << 16];
  for (;;) {
    const std::size_t n = std::fread(buf, 1, sizeof buf, f.get());
    b.insert(b.end(), buf, buf + n);
    if (n < sizeof buf) {
      if (std::ferror(f.get())) return Resultado::falha(mensagemDoSistema(erroAtual()));
      break;
    }
  }
  return Resultado::bytes(std::move(b));
}

void Pendrive::registrar(Ponte& ponte) const {
  ponte.registrar("pendrive_gravar", [this](const Chamada& c) { return gravar(c); });
  ponte.registrar("pendrive_ler", [this](const Chamada& c) { return ler(c); });
}

}  // namespace k7
