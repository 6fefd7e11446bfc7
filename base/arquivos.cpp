#include "base/arquivos.h"

#include <cerrno>
#include <fstream>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace k7 {
namespace fs = std::filesystem;

std::string caminhoParaUtf8(const fs::path& p) {
  const auto u = p.u8string();
  return std::string(u.begin(), u.end());
}

fs::path caminhoDeUtf8(std::string_view utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

ErroDeLeitura::ErroDeLeitura(bool encontrado, fs::path caminho)
    : std::runtime_error(encontrado ? "Não consegui ler o arquivo." : "Arquivo não encontrado."),
      encontrado_(encontrado),
      caminho_(std::move(caminho)) {}

std::vector<std::uint8_t> lerArquivoInteiro(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) throw ErroDeLeitura(false, p);
  std::ifstream in(p, std::ios::binary | std::ios::ate);
  const std::streamoff tamanho = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  if (tamanho < 0) throw ErroDeLeitura(true, p);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(tamanho));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), tamanho)) throw ErroDeLeitura(true, p);
  return bytes;
}

namespace {

[[noreturn]] void falhaDoSistema(const char* oque) {
  throw std::system_error(errno, std::generic_category(), oque);
}

}  // namespace

void escreverDuravel(const fs::path& destino, std::span<const std::uint8_t> bytes, std::string_view sufixoTemporario) {
  fs::path tmp = destino;
  tmp += caminhoDeUtf8(sufixoTemporario);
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
  if (::close(fd) != 0) {
    const int e = errno;
    std::error_code ec;
    fs::remove(tmp, ec);
    errno = e;
    falhaDoSistema("fechar a cópia");
  }
#endif
  std::error_code ec;
  fs::rename(tmp, destino, ec);
  if (ec) {
    std::error_code ec2;
    fs::remove(tmp, ec2);
    throw std::system_error(ec, "renomear a cópia");
  }
}

void sincronizarPasta([[maybe_unused]] const fs::path& pasta) {
#ifndef _WIN32
  const int fd = ::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) falhaDoSistema("abrir a pasta");
  const int r = ::fsync(fd);
  const int e = errno;
  ::close(fd);
  errno = e;
  if (r != 0) falhaDoSistema("descarregar a pasta");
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

}  // namespace k7
