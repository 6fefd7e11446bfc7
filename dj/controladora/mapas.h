#pragma once
// Controller maps: the record the engine runs, its file form "v7er-mapa/1", the two factory
// maps, the catalogue of learnable actions and the importer of map files (ours and Mixxx's).

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace k7 {

inline constexpr const char* FORMATO_MAPA = "v7er-mapa/1";

// Status kinds of a MIDI channel message: the high half of its first byte, the low half being
// the channel.
namespace midi {
inline constexpr int NOTE_OFF = 0x80;
inline constexpr int NOTE_ON = 0x90;
inline constexpr int CONTROL_CHANGE = 0xB0;
inline constexpr int SYSTEM = 0xF0;  // system messages (SysEx, clock, ...): no channel
inline constexpr int STATUS_MASK = 0xF0;
inline constexpr int CHANNEL_MASK = 0x0F;
}  // namespace midi

// One binding. A number the file gave in a form the engine cannot use (not an integer, out of
// range) leaves the field at -1 and the entry binds nothing; the file's own value is kept in
// `outros`, as is any field this program does not know, so writing the map back loses nothing.
struct Controle {
  int st = -1;             // midi::NOTE_ON or midi::CONTROL_CHANGE (any status an imported map carries)
  int ch = -1;             // 0..15
  int d1 = -1;             // note or controller number
  std::optional<int> lsb;  // 14 bits: the controller number of the low half
  std::string acao;
  std::string tipo;       // "botao", "abs7", "abs14", "rel64", "rel2c"
  nlohmann::json outros;  // null when there is nothing to keep
  bool bruto = false;     // the file's entry was not even an object: `outros` holds it whole

  bool valido() const { return st >= 0 && ch >= 0 && d1 >= 0; }
  bool operator==(const Controle&) const = default;
};

// One binding, as the factory maps and the tests write them.
Controle controleDe(int st, int ch, int d1, std::string acao, std::string tipo, std::optional<int> lsb = std::nullopt);

struct Mapa {
  std::optional<std::string> formato;
  std::optional<std::string> nome;
  std::optional<std::vector<std::string>> portas;  // fragments of port names, any case
  std::vector<Controle> controles;
  std::optional<std::string> fonte;
  std::optional<std::string> conferido;
  nlohmann::json outros;  // unknown fields, null when none

  bool operator==(const Mapa&) const = default;
};

// The file form, fields in a fixed order (known ones first, then the kept unknown ones).
nlohmann::ordered_json mapaParaJson(const Mapa& m);
// The map in a JSON value: an object whose `controles` is a list; empty otherwise. Fields are
// taken as they are, without checking `formato`.
std::optional<Mapa> mapaDeJson(const nlohmann::json& j);

// Both factory maps, DDJ-FLX4 first (the one active at start), with the same 93 bindings.
extern const std::vector<Mapa> MAPAS_DE_FABRICA;

// The actions the learn table offers; `tipo` "botao" forces a button binding.
struct AcaoDoCatalogo {
  std::string id;
  std::string nome;
  std::string tipo;
};
extern const std::vector<AcaoDoCatalogo> ACOES;

// A map read from a file, with the bindings that could not come along (as texts for the user).
struct MapaImportado {
  Mapa mapa;
  std::vector<std::string> fora;
};

// A file this program cannot take as a map; what() is the finished message for the user.
class ErroDeMapa : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a map file of this program or a Mixxx .midi.xml, deciding by content first, then by
// the file's name. Throws ErroDeMapa.
MapaImportado importarMapa(std::string_view nomeArquivo, std::string_view texto);
// Reads a Mixxx controller mapping. Throws ErroDeMapa("XML inválido").
MapaImportado importarMixxx(std::string_view texto);

}  // namespace k7
