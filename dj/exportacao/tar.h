#pragma once
// The backup of a previous export is one tar archive: on a stick every small file costs a
// folder entry and a piece of the file table besides its bytes, so one file of hundreds is far
// cheaper to write and to remove; any system's tar or archive tool opens it.

#include <cstdint>
#include <string_view>
#include <vector>

namespace k7 {

inline constexpr std::size_t BLOCO_TAR = 512;

// What goes before one regular file's content: its ustar header, preceded by a pax header with
// the name when the name fits neither the name field nor a split into prefix and name.
// `segundos` is the modification time, in seconds since 1970.
std::vector<std::uint8_t> cabecalhoTar(std::string_view nome, std::uint64_t tamanho, std::int64_t segundos);

// The zero bytes that follow a file's content up to the next block.
inline std::size_t enchimentoTar(std::uint64_t tamanho) {
  return static_cast<std::size_t>((BLOCO_TAR - tamanho % BLOCO_TAR) % BLOCO_TAR);
}

// The two zero blocks that end an archive.
inline constexpr std::size_t FIM_DO_TAR = 2 * BLOCO_TAR;

}  // namespace k7
