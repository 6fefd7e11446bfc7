#pragma once
// Reading and writing single files on the folder the user chose as the USB stick.
// The export writes every file of the stick with "pendrive_gravar" (one call per file)
// and reads export.pdb back with "pendrive_ler".

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "native/ponte.h"

namespace k7 {

// "%XX" (either case) becomes the byte it names; a "%" without two hex digits after it
// stays as it is; the bytes are then read as UTF-8 with U+FFFD for invalid sequences.
std::string decodificarPercentual(std::string_view valor);

// The OS message for an error followed by " (os error N)".
std::string mensagemDoSistema(const std::error_code& ec);

struct AlvoOuErro {
  std::filesystem::path alvo;
  std::string erro;  // empty when alvo is good
};
// The file a relative path names under the root. Refuses with "caminho inválido" a path with
// ".." as a whole segment, one that names its own root (absolute, drive letter, leading
// backslash), a root that is not absolute, and anything that lands outside the root, lexically
// or once the links already on the disk are followed. ".." inside a name ("Wait...") is fine.
AlvoOuErro caminhoAlvo(std::string_view raiz, std::string_view caminho);

// ---- durable writes on the stick ---------------------------------------------------------------
// A file is written under a temporary sibling name, flushed to the device and only then renamed
// over its target, so a crash, a full stick or a pulled cable leaves either the old file or the
// new one, never a mix. Leftovers of an interrupted run carry this suffix.
inline constexpr std::string_view SUFIXO_PARCIAL = ".k7-parcial";

// `alvo` with SUFIXO_PARCIAL appended to its file name.
std::filesystem::path caminhoParcial(const std::filesystem::path& alvo);

// Writes the bytes to caminhoParcial(alvo) and flushes them to the device. On failure the
// partial file is removed and the error is returned; the target is never touched.
std::error_code gravarParcial(const std::filesystem::path& alvo, std::span<const std::uint8_t> bytes,
                              bool descarregar = true);
// The same with the content copied in blocks from `origem`, which must hold exactly `tamanho`
// bytes (a source that changed size meanwhile is an error, not a silently different file). The
// copy carries the source's modification time, which is what the next export compares.
std::error_code copiarParcial(const std::filesystem::path& alvo, const std::filesystem::path& origem,
                              std::uint64_t tamanho, bool descarregar = true);
// The same with the content handed over in pieces: `preencher` calls `escrever` as often as it
// needs; the first error of either ends the write, as above.
using EscreverParte = std::function<std::error_code(std::span<const std::uint8_t>)>;
std::error_code gravarParcialEmPartes(const std::filesystem::path& alvo,
                                      const std::function<std::error_code(const EscreverParte&)>& preencher,
                                      bool descarregar = true);
// rsync's quick check: `alvo` and `origem` both hold `tamanho` bytes, `alvo` is a regular file (not
// a link), and their modification times are within 2 s (FAT keeps times in 2-second steps).
bool mesmoTamanhoEHora(const std::filesystem::path& alvo, const std::filesystem::path& origem,
                       std::uint64_t tamanho);
// The SHA-256 of a file's content, in lower-case hex, read in blocks; `lidos` hears the bytes read
// so far after each block. Empty, with `ec` set, when the file cannot be read.
std::string sha256DoArquivo(const std::filesystem::path& p, std::error_code& ec,
                            const std::function<void(std::uint64_t)>& lidos = {});
// Many files written with descarregar = false reach the device with one call: the whole file
// system holding `pasta` is flushed (syncfs), far cheaper on a stick than a flush per file. Where
// the system has no such call it answers false, and each file must be flushed on its own.
bool descarregarTudoDeUmaVez();
std::error_code descarregarSistemaDeArquivos(const std::filesystem::path& pasta);
// Renames caminhoParcial(alvo) over alvo.
std::error_code confirmarParcial(const std::filesystem::path& alvo);
// Makes the folder's entries (renames, new files) durable; nothing to do on Windows.
std::error_code descarregarPasta(const std::filesystem::path& pasta);
// The three steps above for one file, then the folder synced.
std::error_code gravarAtomico(const std::filesystem::path& alvo, std::span<const std::uint8_t> bytes);

// Bytes free for an unprivileged writer on the file system holding `pasta`, and its block size;
// none when the system cannot tell.
struct EspacoLivre {
  std::uint64_t livres = 0;
  std::uint64_t bloco = 4096;
};
std::optional<EspacoLivre> espacoLivre(const std::filesystem::path& pasta);

class Pendrive {
 public:
  // Seconds since 1970 for the backup name; tests pin it.
  std::function<std::int64_t()> segundosAgora = segundosDesde1970;

  // One file, written durably (caminhoParcial, flush, rename) after the backup of an existing
  // export.pdb; a failure leaves the target as it was.
  Resultado gravar(const Chamada& c) const;
  Resultado ler(const Chamada& c) const;
  // Binds "pendrive_gravar" and "pendrive_ler" on the bridge.
  void registrar(Ponte& ponte) const;

  static std::int64_t segundosDesde1970();
};

}  // namespace k7
