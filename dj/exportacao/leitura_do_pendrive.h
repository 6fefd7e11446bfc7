#pragma once
// A CDJ stick read whole, as the collection takes it in: every track of export.pdb with its
// tags, its grid and cues from the track's ANLZ files, the audio it names on the stick, and the
// playlist tree. Written by rekordbox or by this program's own export. What a damaged file
// loses is told in `problemas`; only a stick without a readable database is refused.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace k7 {

struct CueDoPendrive {
  int hot = 0;  // 0 a memory cue, 1..8 the hot cues A..H
  double ms = 0;
  std::optional<double> fimMs;  // a loop's end
  std::string nome;
  std::optional<std::array<std::uint8_t, 3>> cor;  // red, green, blue
};

struct GradeDoPendrive {
  double bpm = 0;
  double primeiroMs = 0;  // the first downbeat
  bool variavel = false;  // the tempo changes after the first beat; only the first one is kept
};

struct FaixaDoPendriveLida {
  std::uint32_t id = 0;
  std::string titulo, artista, album, genero;
  int ano = 0;
  double bpm = 0;
  double duracao = 0;  // seconds
  std::string caminhoNoPendrive;  // "/Contents/Artista/Álbum/faixa.mp3"
  std::string nomeDoArquivo;
  // The audio on the stick; empty when the database names a place outside the stick, and the
  // track is then not imported.
  std::filesystem::path audio;
  bool audioPresente = false;
  std::uint64_t tamanho = 0;  // of the file on the stick, else as the database gives it
  std::optional<GradeDoPendrive> grade;
  std::vector<CueDoPendrive> cues;  // hot cues by slot, then memory cues and loops by time
};

struct NoDoPendriveLido {
  std::uint32_t id = 0;
  std::string nome;
  bool pasta = false;
  std::vector<NoDoPendriveLido> filhos;  // folders only, in the stick's order
  std::vector<std::uint32_t> faixas;     // playlists only: track ids in order
};

struct LeituraDoPendrive {
  std::vector<FaixaDoPendriveLida> faixas;
  std::vector<NoDoPendriveLido> arvore;
  std::vector<std::string> problemas;  // one finished sentence each
};

// `raiz` holds PIONEER/rekordbox/export.pdb. Throws std::runtime_error with a message for the
// DJ when there is no such file or it has no usable header.
LeituraDoPendrive lerPendrive(const std::filesystem::path& raiz);

}  // namespace k7
