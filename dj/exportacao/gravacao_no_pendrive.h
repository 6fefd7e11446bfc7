#pragma once
// Writing an assembled stick so that no interruption leaves it broken. Every file of the map is
// first written under a temporary name beside its target and flushed to the device; only when
// all of them are there are they renamed into place, in the map's order, the database last.
// A failure, a kill or a pulled cable before that leaves the previous export exactly as it was,
// and the next export clears the leftovers first. Before the renames, the previous export.pdb
// and the analysis files it references are kept in one tar archive under PIONEER/ (extracting it
// there puts that export back), and the database's own copy beside it.
//
// An export is a sync: an audio file the stick already holds at its path (same size and
// modification time, as rsync's quick check; or, when asked, the same content) is left as it is
// and not written again, so a re-export costs the database, the analysis files and the new
// tracks. Every audio file written carries its source's modification time for the next export.
// Nothing beyond the stick's layout is written to remember what was exported.
//
// The function is synchronous and touches no shared state: the export sequence (exportar.h) runs
// it, on a worker thread in the window, and hands the progress it reports to its caller.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "base/duravel.h"
#include "dj/exportacao/montagem_do_pendrive.h"
#include "native/pendrive.h"

namespace k7 {

struct ProgressoDaGravacao {
  enum class Fase {
    Conferindo,   // `feitos` of `total` audio files already on the stick have had their content read
    Gravando,     // `feitos` of `total` files are written under their temporary names
    Guardando,    // the previous export is being kept in the backup archive
    Confirmando,  // the renames are about to start
  };
  Fase fase = Fase::Gravando;
  std::size_t feitos = 0, total = 0;
  std::string caminho;  // the file just written
  std::uint64_t bytesFeitos = 0, bytesTotal = 0;
  // Measured over the last seconds of this phase; none until there is enough to measure.
  std::optional<double> bytesPorSegundo;
  std::optional<double> segundosRestantes;
};

// "12,0 de 40,0 MB · 4,0 MB/s · faltam 0:07" (only the first part while nothing is measured yet).
std::string textoDaVelocidade(const ProgressoDaGravacao& p);

// Bytes per second over a sliding window of recent samples, so a stick that slows down as its
// cache fills shows its present speed rather than the average since the start.
class MedidorDeVelocidade {
 public:
  explicit MedidorDeVelocidade(double janela = 5.0) : janela_(janela) {}
  // `bytes` done in all at `segundos` on any steady clock.
  void medir(double segundos, std::uint64_t bytes);
  std::optional<double> bytesPorSegundo() const;
  std::optional<double> segundosRestantes(std::uint64_t total) const;

 private:
  struct Amostra {
    double segundos;
    std::uint64_t bytes;
  };
  double janela_;
  std::vector<Amostra> amostras_;
};

// How an audio file already at its path on the stick is recognised as the one to export.
enum class Comparacao {
  TamanhoEHora,  // same size and modification time within 2 s
  Conteudo,      // same SHA-256 as the source (`OrigemDoAudio::sha256`, or the source file's)
};

using FuncaoDeEspacoLivre = std::function<std::optional<EspacoLivre>(const std::filesystem::path&)>;

struct OpcoesDaGravacao {
  std::function<void(const ProgressoDaGravacao&)> progresso;
  FuncaoDeEspacoLivre espacoLivre = [](const std::filesystem::path& p) { return k7::espacoLivre(p); };
  std::function<std::chrono::system_clock::time_point()> agora = [] { return std::chrono::system_clock::now(); };
  // A stop asked for before the renames leaves the stick as it was.
  std::stop_token parar;
  std::size_t copiasGuardadas = 3;  // backup archives kept, the newest ones
  Comparacao comparar = Comparacao::TamanhoEHora;
  // The clock of the speed shown: read when a phase starts and after each file.
  std::function<std::chrono::steady_clock::time_point()> relogio = [] { return std::chrono::steady_clock::now(); };
};

struct ResultadoDaGravacao {
  std::string erro;       // a finished message; empty on success
  std::string copia;      // the backup archive, relative to the root; empty when there was no export
  double msRenomeando = 0;  // from the first rename to the last: the only time the stick is mixed
  std::size_t arquivosGravados = 0;
  std::uint64_t bytesGravados = 0;
  std::size_t musicasQueJaEstavam = 0;  // audio files left as they were
  std::size_t musicasDiferentes = 0;    // compared by content: stick files found different, written again
  // Audio files the previous export.pdb listed and this export does not, as paths from the root
  // ("/Contents/..."); still on the stick.
  std::vector<std::string> antigas;
  bool ok() const { return erro.empty(); }
};

// "Gravados X arquivos (Y MB); Z músicas já estavam no pendrive.", each count agreeing with its
// words ("Gravado 1 arquivo", "1 música já estava").
std::string relatorioDaGravacao(const ResultadoDaGravacao& r);
// "N músicas do export anterior não estão neste."
std::string avisoDeAntigas(std::size_t n);

ResultadoDaGravacao gravarPendrive(const std::filesystem::path& raiz, const MapaDoPendrive& mapa,
                                   const OpcoesDaGravacao& opcoes = {});

// "Não cabe no pendrive: faltam N MB." when files of these sizes do not fit in the free space
// of the stick at `raiz` (each rounded up to the file system's block); empty when they fit or
// the system cannot tell.
std::string faltaDeEspaco(const std::filesystem::path& raiz, std::span<const std::uint64_t> tamanhos,
                          const FuncaoDeEspacoLivre& espaco);

// Removes, of `antigas` (what a ResultadoDaGravacao listed), the files the stick's present
// export.pdb does not list: only paths under /Contents/ that stay inside the root, only regular
// files, and the folders the removal leaves empty. Nothing is removed when the present database
// cannot be read, since what it needs could not be known.
struct ResultadoDaRemocao {
  std::size_t removidas = 0;
  std::string erro;  // the first failure, a finished message; empty when all went
};
ResultadoDaRemocao removerAntigas(const std::filesystem::path& raiz, const std::vector<std::string>& antigas);

// The name prefix of the backup archives (and of the folders earlier versions made), under PIONEER/.
inline constexpr std::string_view PREFIXO_DA_COPIA = ".antes-v7er-";

}  // namespace k7
