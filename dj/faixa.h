#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/registros.h"

// The track record the collection, the decks, the export and the playlist matching share.
namespace k7 {

struct HotCue {
  int hot = 1;  // slot 1..8
  double ms = 0;
  std::string nome;
  std::optional<std::uint32_t> cor{};  // 0xRRGGBB; none: the slot's own colour
  std::optional<double> fimMs{};       // a saved loop's end; none for a cue
};

struct CueDeMemoria {
  double ms = 0;
  std::string nome{};
  std::optional<double> fimMs{};  // a saved loop's end; none for a cue
};

// A track file as the collection keeps it: what the key and the browser need, and its bytes read
// only when a track is decoded or exported, so a large collection never holds all its audio.
struct ArquivoDeAudio {
  std::string nome;
  std::uint64_t tamanho = 0;
  std::int64_t ultimaModificacao = 0;  // ms since the epoch
  std::string tipo;                    // media type
  std::function<std::vector<std::uint8_t>()> ler;
  std::filesystem::path caminho;  // the file on the DJ's disk; empty for bytes from elsewhere
};

// Where a track is in the analysis. Stored and shown as text ("na fila", "analisando",
// "pronta", "erro: " + the message).
enum class EstadoFaixa { naFila, analisando, pronta, erro };

// The collection's track record.
struct Faixa {
  int id = 0;
  double ordem = 0;
  std::string chave;  // name|size|last modification (ms)
  ArquivoDeAudio audio;  // the bytes and where they come from
  std::string arquivo;  // the file's name as imported
  std::string titulo;
  std::string artista;
  EstadoFaixa estado = EstadoFaixa::naFila;
  std::string erro;  // why the analysis failed, while estado is erro
  // The file is not where the record says (found at start or by a new look); the record keeps
  // its analysis and corrections for the day the file is found again. Never stored: the disk
  // is the truth.
  bool sumida = false;
  // A warning about the file that is not a failure (its header promises more than it holds).
  std::string aviso;
  double bpm = 0;
  double primeiroMs = 0;
  std::optional<Tom> tom;
  double duracao = 0;
  std::vector<HotCue> hotCues;
  std::vector<CueDeMemoria> memoria;
  std::optional<bool> cuesAuto;
  std::optional<Ondas> ondas;
  std::optional<int> energia;
  std::optional<std::string> origem;
  // Of the file's tags; empty (0) where it has none.
  std::string album;
  std::string genero;
  int ano = 0;
  std::string capa;  // the cover's hash in the store's covers; empty without one
  // What the DJ set by hand, which no new analysis overwrites.
  struct Manuais {
    bool bpm = false;
    bool grade = false;  // the first beat
    bool tom = false;
    // Title, artist, album, genre and year as another DJ program had them: the file's tags
    // replace them only when the DJ asks ("Reler tags").
    bool etiquetas = false;
    bool operator==(const Manuais&) const = default;
  } manuais;
};

// The state as the store keeps it and the list shows it.
inline std::string textoDoEstado(const Faixa& f) {
  switch (f.estado) {
    case EstadoFaixa::naFila: return "na fila";
    case EstadoFaixa::analisando: return "analisando";
    case EstadoFaixa::pronta: return "pronta";
    case EstadoFaixa::erro: return "erro: " + f.erro;
  }
  return "na fila";
}

// Reads a stored state back; an unknown text counts as waiting, so the track is analysed again.
inline void lerEstado(std::string_view texto, Faixa& f) {
  f.erro.clear();
  if (texto == "analisando")
    f.estado = EstadoFaixa::analisando;
  else if (texto == "pronta")
    f.estado = EstadoFaixa::pronta;
  else if (texto.starts_with("erro: ")) {
    f.estado = EstadoFaixa::erro;
    f.erro = std::string(texto.substr(6));
  } else
    f.estado = EstadoFaixa::naFila;
}

}  // namespace k7
