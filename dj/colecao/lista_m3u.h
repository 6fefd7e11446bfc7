#pragma once
// M3U and M3U8 play lists read into an import package: one playlist named after the file, its
// files referenced where they are. Paths are absolute, relative to the list's folder (with "/"
// or "\"), or file URIs; #EXTINF gives the title and artist of a file that is not there.
// An .m3u8 is UTF-8; an .m3u is UTF-8 when it reads as such, else Latin-1.

#include <filesystem>
#include <string_view>

#include "dj/colecao/relatorio_importacao.h"

namespace k7 {

PacoteDeImportacao lerM3u(std::string_view conteudo, const std::filesystem::path& arquivo);
// The file, refused (std::runtime_error) when it cannot be read or is larger than any list is.
PacoteDeImportacao lerArquivoM3u(const std::filesystem::path& arquivo);

}  // namespace k7
