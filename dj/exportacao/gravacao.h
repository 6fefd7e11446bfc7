#pragma once
// Writing an assembled stick so that no interruption leaves it broken. Every file of the map is
// first written under a temporary name beside its target and flushed to the device; only when
// all of them are there are they renamed into place, in the map's order, the database last.
// A failure, a kill or a pulled cable before that leaves the previous export exactly as it was,
// and the next export clears the leftovers first. Before the renames, the previous export.pdb
// and the analysis files it references are kept in a backup folder that can be copied back.
//
// The function is synchronous and touches no shared state: a window runs it on a worker thread
// and shows the progress it reports. An incremental sync would drop from the map the files the
// stick already holds before calling it; nothing here assumes every file is new.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "dj/exportacao/pendrive.h"
#include "native/pendrive.h"

namespace k7 {

struct ProgressoDaGravacao {
  enum class Fase {
    Gravando,     // `feitos` of `total` files are written under their temporary names
    Guardando,    // the previous export is being copied to the backup folder
    Confirmando,  // the renames are about to start
  };
  Fase fase = Fase::Gravando;
  std::size_t feitos = 0, total = 0;
  std::string caminho;  // the file just written
  std::uint64_t bytesFeitos = 0, bytesTotal = 0;
};

using FuncaoDeEspacoLivre = std::function<std::optional<EspacoLivre>(const std::filesystem::path&)>;

struct OpcoesDaGravacao {
  std::function<void(const ProgressoDaGravacao&)> progresso;
  FuncaoDeEspacoLivre espacoLivre = [](const std::filesystem::path& p) { return k7::espacoLivre(p); };
  std::function<std::chrono::system_clock::time_point()> agora = [] { return std::chrono::system_clock::now(); };
  // A stop asked for before the renames leaves the stick as it was.
  std::stop_token parar;
  std::size_t copiasGuardadas = 3;  // backup folders kept, the newest ones
};

struct ResultadoDaGravacao {
  std::string erro;       // a finished message; empty on success
  std::string copia;      // the backup folder, relative to the root; empty when there was no export
  double msRenomeando = 0;  // from the first rename to the last: the only time the stick is mixed
  bool ok() const { return erro.empty(); }
};

ResultadoDaGravacao gravarPendrive(const std::filesystem::path& raiz, const MapaDoPendrive& mapa,
                                   const OpcoesDaGravacao& opcoes = {});

// "Não cabe no pendrive: faltam N MB." when files of these sizes do not fit in the free space
// of the stick at `raiz` (each rounded up to the file system's block); empty when they fit or
// the system cannot tell.
std::string faltaDeEspaco(const std::filesystem::path& raiz, std::span<const std::uint64_t> tamanhos,
                          const FuncaoDeEspacoLivre& espaco);

// The folder name prefix of the backups, under PIONEER/.
inline constexpr std::string_view PREFIXO_DA_COPIA = ".antes-v7er-";

}  // namespace k7
