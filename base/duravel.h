#pragma once
// Durable writes, for every file the program keeps: the collection's copies and covers, saved
// maps, the stick's export. A file is written under a temporary sibling name, flushed to the
// device and only then renamed over its target, so a crash, a full disk or a pulled cable leaves
// either the old file or the whole new one, never a mix. A rename reaches the device only with
// its folder, so after a batch of renames the folder is flushed too.
//
// Every function answers with a std::error_code (empty on success) and leaves no temporary file
// behind when it fails; a caller that stops on a failure throws std::system_error with it.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace k7 {

// The temporary sibling of an export's files. Leftovers of an interrupted run carry it, so the
// next export recognises and removes them.
inline constexpr std::string_view SUFIXO_PARCIAL = ".k7-parcial";

// `alvo` with SUFIXO_PARCIAL appended to its file name.
std::filesystem::path caminhoParcial(const std::filesystem::path& alvo);

// ---- the steps, for writers that batch them -----------------------------------------------------

// Writes the bytes to caminhoParcial(alvo) and, unless `descarregar` is false, flushes them to
// the device. The target is never touched.
[[nodiscard]] std::error_code gravarParcial(const std::filesystem::path& alvo, std::span<const std::uint8_t> bytes,
                                            bool descarregar = true);
// The same with the content copied in blocks from `origem`, which must hold exactly `tamanho`
// bytes (a source that changed size meanwhile is an error, not a silently different file). The
// copy carries the source's modification time, which is what the next export compares.
[[nodiscard]] std::error_code copiarParcial(const std::filesystem::path& alvo, const std::filesystem::path& origem,
                                            std::uint64_t tamanho, bool descarregar = true);
// The same with the content handed over in pieces: `preencher` calls `escrever` as often as it
// needs; the first error of either ends the write.
using EscreverParte = std::function<std::error_code(std::span<const std::uint8_t>)>;
[[nodiscard]] std::error_code gravarParcialEmPartes(
    const std::filesystem::path& alvo, const std::function<std::error_code(const EscreverParte&)>& preencher,
    bool descarregar = true);
// Renames caminhoParcial(alvo) over alvo.
[[nodiscard]] std::error_code confirmarParcial(const std::filesystem::path& alvo);

// Many files written with descarregar = false reach the device with one call: the whole file
// system holding `pasta` is flushed (syncfs), far cheaper on a stick than a flush per file. Where
// the system has no such call it answers false, and each file must be flushed on its own.
bool descarregarTudoDeUmaVez();
[[nodiscard]] std::error_code descarregarSistemaDeArquivos(const std::filesystem::path& pasta);
// Makes the folder's entries (renames, new files) durable; nothing to do on Windows, nor on a
// file system that cannot flush a folder at all (its files were flushed already).
[[nodiscard]] std::error_code descarregarPasta(const std::filesystem::path& pasta);

// ---- one file at a time -------------------------------------------------------------------------

// One file written under `alvo` + `sufixo`, flushed and renamed over `alvo`. The folder is left to
// the caller: descarregarPasta once after a batch.
[[nodiscard]] std::error_code gravarDuravel(const std::filesystem::path& alvo, std::span<const std::uint8_t> bytes,
                                            std::string_view sufixo = SUFIXO_PARCIAL);
// gravarDuravel, then the folder flushed: the file is there for good when this returns.
[[nodiscard]] std::error_code gravarAtomico(const std::filesystem::path& alvo, std::span<const std::uint8_t> bytes);
// A copy of the file at `de` to `para` in the same way (without the folder flush); `descarregar`
// false leaves the flush to one descarregarSistemaDeArquivos for many files.
[[nodiscard]] std::error_code copiarDuravel(const std::filesystem::path& de, const std::filesystem::path& para,
                                            bool descarregar = true);

// The system's message for an error followed by " (os error N)".
std::string mensagemDoSistema(const std::error_code& ec);

// Whether a failure was the disk (or the quota, or the file size limit) running out: a
// std::system_error with that code, or SQLite's words for it.
bool esgotouOEspaco(const std::exception& e);

}  // namespace k7
