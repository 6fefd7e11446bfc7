#pragma once
// The folder the user chose as the USB stick: paths that must stay inside it, the quick check
// that finds a file already there, a file's SHA-256, the free space. The export writes its files
// with the durable writes of base/duravel.h.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace k7 {

struct AlvoOuErro {
  std::filesystem::path alvo;
  std::string erro;  // empty when alvo is good
};
// The file a relative path names under the root. Refuses with "caminho inválido" a path with
// ".." as a whole segment, one that names its own root (absolute, drive letter, leading
// backslash), a root that is not absolute, and anything that lands outside the root, lexically
// or once the links already on the disk are followed. ".." inside a name ("Wait...") is fine.
AlvoOuErro caminhoAlvo(std::string_view raiz, std::string_view caminho);
// The whole file at a path from the stick's root ("/PIONEER/rekordbox/export.pdb"), through
// caminhoAlvo's checks. Throws std::runtime_error("caminho inválido") for a path that leaves the
// stick, ErroDeLeitura when the file is missing or cannot be read.
std::vector<std::uint8_t> lerDoPendrive(const std::filesystem::path& raiz, std::string_view caminho);

// rsync's quick check: `alvo` and `origem` both hold `tamanho` bytes, `alvo` is a regular file (not
// a link), and their modification times are within 2 s (FAT keeps times in 2-second steps).
bool mesmoTamanhoEHora(const std::filesystem::path& alvo, const std::filesystem::path& origem,
                       std::uint64_t tamanho);
// The SHA-256 of a file's content, in lower-case hex, read in blocks; `lidos` hears the bytes read
// so far after each block. Empty, with `ec` set, when the file cannot be read.
std::string sha256DoArquivo(const std::filesystem::path& p, std::error_code& ec,
                            const std::function<void(std::uint64_t)>& lidos = {});
// Bytes free for an unprivileged writer on the file system holding `pasta`, and its block size;
// none when the system cannot tell.
struct EspacoLivre {
  std::uint64_t livres = 0;
  std::uint64_t bloco = 4096;
};
std::optional<EspacoLivre> espacoLivre(const std::filesystem::path& pasta);

}  // namespace k7
