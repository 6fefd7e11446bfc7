#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace k7 {

// Lower-case hex digits from the system's random source: names of temporary files that no
// other process, nor a second copy of this one, will pick at the same time.
std::string sufixoAleatorio(int digitos = 12);

// A hidden file beside `destino` (".<name>.<marca>-<random>"): a download lands there first,
// and the final rename stays within one file system.
std::filesystem::path vizinhoTemporario(const std::filesystem::path& destino, std::string_view marca);

}  // namespace k7
