#include "native/pendrive.h"

#include <fcntl.h>
#include <openssl/evp.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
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
#include "base/fluxo_de_arquivo.h"
#include "base/utf8.h"

namespace k7 {
namespace fs = std::filesystem;

namespace {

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

}  // namespace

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
  Arquivo in = abrirArquivo(p, "rb");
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

std::vector<std::uint8_t> lerDoPendrive(const fs::path& raiz, std::string_view caminho) {
  const AlvoOuErro a = caminhoAlvo(caminhoParaUtf8(raiz), caminho);
  if (!a.erro.empty()) throw std::runtime_error(a.erro);
  return lerArquivoInteiro(a.alvo);
}

}  // namespace k7
