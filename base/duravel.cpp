#include "base/duravel.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "base/arquivos.h"
#include "base/fluxo_de_arquivo.h"

namespace k7 {
namespace fs = std::filesystem;

namespace {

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

// The one place a temporary file is written: a failure of any step removes it.
template <typename Preencher>
std::error_code gravarTemporario(const fs::path& temporario, bool descarregar, Preencher&& preencher) {
  std::error_code ec;
  {
    errno = 0;
    Descritor d(temporario);
    if (!d.aberto()) return erroAtual();
    ec = preencher(d);
    if (!ec) ec = descarregar ? d.terminar() : d.fechar();
  }
  if (ec) {
    std::error_code ignorado;
    fs::remove(temporario, ignorado);
  }
  return ec;
}

std::error_code renomear(const fs::path& temporario, const fs::path& alvo) {
  std::error_code ec;
  fs::rename(temporario, alvo, ec);
  if (ec) {
    std::error_code ignorado;
    fs::remove(temporario, ignorado);
  }
  return ec;
}

fs::path comSufixo(const fs::path& alvo, std::string_view sufixo) {
  fs::path p = alvo;
  p += caminhoDeUtf8(sufixo);
  return p;
}

}  // namespace

fs::path caminhoParcial(const fs::path& alvo) {
  return comSufixo(alvo, SUFIXO_PARCIAL);
}

std::error_code gravarParcial(const fs::path& alvo, std::span<const std::uint8_t> bytes, bool descarregar) {
  return gravarTemporario(caminhoParcial(alvo), descarregar,
                          [&](Descritor& d) { return d.escrever(bytes.data(), bytes.size()); });
}

std::error_code gravarParcialEmPartes(const fs::path& alvo,
                                      const std::function<std::error_code(const EscreverParte&)>& preencher,
                                      bool descarregar) {
  return gravarTemporario(caminhoParcial(alvo), descarregar, [&](Descritor& d) {
    return preencher([&](std::span<const std::uint8_t> b) { return d.escrever(b.data(), b.size()); });
  });
}

std::error_code copiarParcial(const fs::path& alvo, const fs::path& origem, std::uint64_t tamanho,
                              bool descarregar) {
  return gravarTemporario(caminhoParcial(alvo), descarregar, [&](Descritor& d) -> std::error_code {
    // Taken before the copy: a source touched while it is copied leaves an older time on the
    // stick, so the next export copies it again rather than trusting a mixed file.
    std::error_code ec;
    const auto hora = fs::last_write_time(origem, ec);
    if (ec) return ec;
    errno = 0;
    Arquivo in = abrirArquivo(origem, "rb");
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

std::error_code confirmarParcial(const fs::path& alvo) {
  std::error_code ec;
  fs::rename(caminhoParcial(alvo), alvo, ec);
  return ec;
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

std::error_code gravarDuravel(const fs::path& alvo, std::span<const std::uint8_t> bytes, std::string_view sufixo) {
  const fs::path temporario = comSufixo(alvo, sufixo);
  if (auto ec = gravarTemporario(temporario, true, [&](Descritor& d) { return d.escrever(bytes.data(), bytes.size()); }))
    return ec;
  return renomear(temporario, alvo);
}

std::error_code gravarAtomico(const fs::path& alvo, std::span<const std::uint8_t> bytes) {
  if (auto ec = gravarDuravel(alvo, bytes)) return ec;
  return descarregarPasta(alvo.has_parent_path() ? alvo.parent_path() : fs::path("."));
}

std::error_code copiarDuravel(const fs::path& de, const fs::path& para, bool descarregar) {
  std::error_code ec;
  const auto tamanho = fs::file_size(de, ec);
  if (ec) return ec;
  if ((ec = copiarParcial(para, de, tamanho, descarregar))) return ec;
  return renomear(caminhoParcial(para), para);
}

std::string mensagemDoSistema(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

bool esgotouOEspaco(const std::exception& e) {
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

}  // namespace k7
