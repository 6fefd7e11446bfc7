#pragma once
// A C stream on a path, closed with its owner, and the last system error as an error code: what
// the durable writes and the stick's hashing read files through.

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace k7 {

struct FechaArquivo {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using Arquivo = std::unique_ptr<std::FILE, FechaArquivo>;

// fopen of a path on every system (Windows takes the path's own UTF-16 name); `modo` is fopen's.
inline Arquivo abrirArquivo(const std::filesystem::path& p, const char* modo) {
#ifdef _WIN32
  const std::wstring m(modo, modo + std::char_traits<char>::length(modo));
  return Arquivo(_wfopen(p.c_str(), m.c_str()));
#else
  return Arquivo(std::fopen(p.c_str(), modo));
#endif
}

inline std::error_code erroAtual() {
  return {errno, std::generic_category()};
}

}  // namespace k7
