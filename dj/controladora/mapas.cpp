/*
 * Converts maps between their JSON form and Mapa while keeping every field it does not understand,
 * so a map written back keeps those fields. The factory maps and the action catalogue are built
 * during static initialisation from a single shared control list. Importing detects the file kind
 * from its content. A JSON map must carry the format tag. An XML preset is walked node by node
 * with pugixml, and each control's group and key are translated through a fixed table. Entries
 * that cannot be translated are listed in `fora` instead of failing the whole import.
 */
#include "dj/controladora/mapas.h"

#include <cmath>
#include <map>
#include <pugixml.hpp>

#include "base/ascii.h"
#include "base/utf8.h"

namespace k7 {

// ---------------------------------------------------------------------------------------------
// File form

namespace {

// A JSON number usable as an integer in [min, max]; a float with no fraction counts.
std::optional<int> inteiro(const nlohmann::json& v, int min, int max) {
  double d;
  if (v.is_number_integer()) {
    if (v.is_number_unsigned()) {
      const auto u = v.get<std::uint64_t>();
      // Unsigned values are range-checked before the conversion to double, so a huge value cannot
      // round into range.
      if (u > static_cast<std::uint64_t>(max)) return std::nullopt;
      d = static_cast<double>(u);
    } else {
      d = static_cast<double>(v.get<std::int64_t>());
    }
  } else if (v.is_number_float()) {
    d = v.get<double>();
    // 3.0 is accepted as 3. 3.5, infinities and NaN are refused.
    if (!std::isfinite(d) || d != std::floor(d)) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (d < min || d > max) return std::nullopt;
  return static_cast<int>(d);
}

Controle controleDeJson(const nlohmann::json& j) {
  Controle c;
  if (!j.is_object()) {
    // Kept whole so the entry is written back as it came; it binds nothing.
    c.outros = j;
    c.bruto = true;
    return c;
  }
  for (const auto& [k, v] : j.items()) {
    std::optional<int> n;
    // A known key with a bad value, such as "ch": 16 or "st": "x", falls through to outros and is
    // written back unchanged.
    if (k == "st" && (n = inteiro(v, 0, 255)))
      c.st = *n;
    else if (k == "ch" && (n = inteiro(v, 0, 15)))
      c.ch = *n;
    else if (k == "d1" && (n = inteiro(v, 0, 255)))
      c.d1 = *n;
    else if (k == "lsb" && (n = inteiro(v, 0, 255)))
      c.lsb = *n;
    else if (k == "acao" && v.is_string())
      c.acao = v.get<std::string>();
    else if (k == "tipo" && v.is_string())
      c.tipo = v.get<std::string>();
    else
      c.outros[k] = v;
  }
  return c;
}

nlohmann::ordered_json controleParaJson(const Controle& c) {
  // An entry that was not an object is written back exactly as it was read.
  if (c.bruto) return c.outros;
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  if (c.st >= 0) j["st"] = c.st;
  if (c.ch >= 0) j["ch"] = c.ch;
  if (c.d1 >= 0) j["d1"] = c.d1;
  if (c.lsb) j["lsb"] = *c.lsb;
  j["acao"] = c.acao;
  j["tipo"] = c.tipo;
  // Extra keys come after the fixed ones. The dump/parse round trip converts each stored json
  // value to ordered_json.
  if (c.outros.is_object())
    for (const auto& [k, v] : c.outros.items()) j[k] = nlohmann::ordered_json::parse(v.dump());
  return j;
}

}  // namespace

std::optional<Mapa> mapaDeJson(const nlohmann::json& j) {
  if (!j.is_object()) return std::nullopt;
  auto lista = j.find("controles");
  // Without a "controles" array the text is not a map at all.
  if (lista == j.end() || !lista->is_array()) return std::nullopt;
  Mapa m;
  for (const auto& [k, v] : j.items()) {
    if (k == "controles") {
      m.controles.reserve(v.size());
      for (const auto& e : v) m.controles.push_back(controleDeJson(e));
    } else if (k == "formato" && v.is_string()) {
      m.formato = v.get<std::string>();
    } else if (k == "nome" && v.is_string()) {
      m.nome = v.get<std::string>();
    } else if (k == "fonte" && v.is_string()) {
      m.fonte = v.get<std::string>();
    } else if (k == "conferido" && v.is_string()) {
      m.conferido = v.get<std::string>();
    } else if (k == "portas" && v.is_array() &&
               std::all_of(v.begin(), v.end(), [](const auto& p) { return p.is_string(); })) {
      m.portas = v.get<std::vector<std::string>>();
    } else {
      // Unknown keys, and known keys with the wrong type, are kept for writing back.
      m.outros[k] = v;
    }
  }
  return m;
}

nlohmann::ordered_json mapaParaJson(const Mapa& m) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  // Output order: formato, nome, portas, controles, fonte, conferido, then the kept extra keys.
  if (m.formato) j["formato"] = *m.formato;
  if (m.nome) j["nome"] = *m.nome;
  if (m.portas) j["portas"] = *m.portas;
  j["controles"] = nlohmann::ordered_json::array();
  for (const auto& c : m.controles) j["controles"].push_back(controleParaJson(c));
  if (m.fonte) j["fonte"] = *m.fonte;
  if (m.conferido) j["conferido"] = *m.conferido;
  if (m.outros.is_object())
    for (const auto& [k, v] : m.outros.items()) j[k] = nlohmann::ordered_json::parse(v.dump());
  return j;
}

// ---------------------------------------------------------------------------------------------
// Factory maps: the channel plan of the DDJ-FLX4 and DDJ-400 (same message list for both).

namespace {

constexpr int NOTA = midi::NOTE_ON;
constexpr int CC = midi::CONTROL_CHANGE;

void controlesDoDeck(int n, std::vector<Controle>& v) {
  const std::string deck = "deck" + std::to_string(n);
  const std::string s = std::to_string(n);
  // Deck n uses zero-based channel n-1, so deck 1 is channel 0.
  const int ch = n - 1;
  v.push_back(controleDe(NOTA, ch, 0x0B, deck + ".play", "botao"));
  v.push_back(controleDe(NOTA, ch, 0x0C, deck + ".cue", "botao"));
  v.push_back(controleDe(NOTA, ch, 0x58, deck + ".sync", "botao"));
  v.push_back(controleDe(NOTA, ch, 0x3F, deck + ".shift", "botao"));
  v.push_back(controleDe(NOTA, ch, 0x10, deck + ".loopin", "botao"));
  v.push_back(controleDe(NOTA, ch, 0x11, deck + ".loopout", "botao"));
  v.push_back(controleDe(NOTA, ch, 0x4D, deck + ".reloop", "botao"));
  v.push_back(controleDe(NOTA, ch, 0x36, deck + ".jogtoque", "botao"));
  v.push_back(controleDe(NOTA, ch, 0x54, "mix.cue" + s, "botao"));
  v.push_back(controleDe(CC, ch, 0x00, deck + ".pitch", "abs14", 0x20));
  v.push_back(controleDe(CC, ch, 0x21, deck + ".jog", "rel64"));
  v.push_back(controleDe(CC, ch, 0x22, deck + ".jogborda", "rel64"));
  v.push_back(controleDe(CC, ch, 0x23, deck + ".jogbusca", "rel64"));
  v.push_back(controleDe(CC, ch, 0x04, "mix.trim" + s, "abs14", 0x24));
  v.push_back(controleDe(CC, ch, 0x07, "mix.hi" + s, "abs14", 0x27));
  v.push_back(controleDe(CC, ch, 0x0B, "mix.mid" + s, "abs14", 0x2B));
  v.push_back(controleDe(CC, ch, 0x0F, "mix.low" + s, "abs14", 0x2F));
  v.push_back(controleDe(CC, ch, 0x13, "mix.fader" + s, "abs14", 0x33));
  // The mixer section sits on channel 7 for both decks, one control number apart.
  v.push_back(controleDe(CC, 6, 0x17 + ch, "mix.cfx" + s, "abs14", 0x37 + ch));
  v.push_back(controleDe(NOTA, 6, 0x46 + ch, "lib.carregar" + s, "botao"));
  // Pads: channel 8 (deck 1) or 10 (deck 2); with SHIFT one channel up.
  const int pads = n == 1 ? 7 : 9;
  // Each of the 8 pads adds three entries, so a deck has 20 + 24 = 44 controls and the full
  // factory list has 93.
  for (int k = 1; k <= 8; ++k) {
    const std::string kk = std::to_string(k);
    v.push_back(controleDe(NOTA, pads, k - 1, deck + ".hotcue" + kk, "botao"));
    v.push_back(controleDe(NOTA, pads + 1, 0x07 + k, deck + ".apagarcue" + kk, "botao"));
    v.push_back(controleDe(NOTA, pads, 0x5F + k, deck + ".beatloop" + kk, "botao"));
  }
}

std::vector<Controle> controlesDeFabrica() {
  std::vector<Controle> v;
  controlesDoDeck(1, v);
  controlesDoDeck(2, v);
  v.push_back(controleDe(CC, 6, 0x1F, "mix.crossfader", "abs14", 0x3F));
  v.push_back(controleDe(CC, 6, 0x40, "lib.navegar", "rel2c"));
  v.push_back(controleDe(NOTA, 6, 0x41, "lib.entrar", "botao"));
  v.push_back(controleDe(NOTA, 4, 0x47, "mix.fxon", "botao"));
  v.push_back(controleDe(CC, 4, 0x02, "mix.fxnivel", "abs14", 0x22));
  return v;
}

// Both factory maps share the same control list and differ only in name, port fragment and source.
Mapa mapaDeFabrica(std::string nome, std::string porta, std::string fonte) {
  Mapa m;
  // Written out with its format tag, an exported factory map imports back as it is.
  m.formato = FORMATO_MAPA;
  m.nome = std::move(nome);
  m.portas = std::vector<std::string>{std::move(porta)};
  m.controles = controlesDeFabrica();
  m.fonte = std::move(fonte);
  m.conferido = "a conferir com a controladora na mão";
  return m;
}

// Each deck adds 21 entries and two shared ones follow, 44 in all. Types here are abs7 even where
// the factory map uses abs14.
std::vector<AcaoDoCatalogo> catalogo() {
  std::vector<AcaoDoCatalogo> v;
  for (int n = 1; n <= 2; ++n) {
    const std::string d = "deck" + std::to_string(n) + ".";
    const std::string s = std::to_string(n);
    const std::string deck = "Deck " + s + " ";
    const std::string canal = "Canal " + s + " ";
    v.push_back({d + "play", deck + "PLAY", "botao"});
    v.push_back({d + "cue", deck + "CUE", "botao"});
    v.push_back({d + "sync", deck + "SYNC", "botao"});
    v.push_back({d + "pitch", deck + "pitch", "abs7"});
    v.push_back({d + "jog", deck + "prato", "rel64"});
    v.push_back({d + "jogborda", deck + "borda do prato", "rel64"});
    v.push_back({d + "loopin", deck + "LOOP IN", "botao"});
    v.push_back({d + "loopout", deck + "LOOP OUT", "botao"});
    v.push_back({d + "reloop", deck + "RELOOP/EXIT", "botao"});
    for (int k = 1; k <= 4; ++k)
      v.push_back({d + "hotcue" + std::to_string(k), deck + "HOT CUE " + std::string(1, char('A' + k - 1)), "botao"});
    v.push_back({"mix.trim" + s, canal + "TRIM", "abs7"});
    v.push_back({"mix.hi" + s, canal + "HI", "abs7"});
    v.push_back({"mix.mid" + s, canal + "MID", "abs7"});
    v.push_back({"mix.low" + s, canal + "LOW", "abs7"});
    v.push_back({"mix.cfx" + s, canal + "filtro", "abs7"});
    v.push_back({"mix.fader" + s, canal + "fader", "abs7"});
    v.push_back({"mix.cue" + s, canal + "CUE fone", "botao"});
    v.push_back({"lib.carregar" + s, "Carregar no deck " + s, "botao"});
  }
  v.push_back({"mix.crossfader", "Crossfader", "abs7"});
  v.push_back({"lib.navegar", "Navegar na lista", "rel2c"});
  return v;
}

}  // namespace

// Built during static initialisation, before ACOES, which is defined below it in the same file.
const std::vector<Mapa> MAPAS_DE_FABRICA = {
    mapaDeFabrica("Pioneer DDJ-FLX4", "DDJ-FLX4", "Lista oficial de mensagens MIDI da Pioneer DJ"),
    mapaDeFabrica("Pioneer DDJ-400", "DDJ-400", "Lista oficial de mensagens MIDI da Pioneer DJ (mesma tabela da FLX4)"),
};

const std::vector<AcaoDoCatalogo> ACOES = catalogo();

// ---------------------------------------------------------------------------------------------
// Import

namespace {

bool espaco(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view aparado(std::string_view s) {
  while (!s.empty() && espaco(s.front())) s.remove_prefix(1);
  while (!s.empty() && espaco(s.back())) s.remove_suffix(1);
  return s;
}

bool terminaEmSemCaixa(std::string_view s, std::string_view fim) {
  // A name shorter than the ending never matches.
  return s.size() >= fim.size() && iguaisSemCaixa(s.substr(s.size() - fim.size()), fim);
}

// Files nested deeper than any map is are refused before they can exhaust the stack of
// whatever walks them later (copying, writing back).
constexpr int PROFUNDIDADE_JSON = 128;

nlohmann::json lerJson(std::string_view texto) {
  try {
    // The callback refuses any value nested deeper than 128 levels. Returning true keeps every
    // value it accepts.
    return nlohmann::json::parse(texto, [](int profundidade, nlohmann::json::parse_event_t, nlohmann::json&) {
      if (profundidade > PROFUNDIDADE_JSON) throw ErroDeMapa("JSON com níveis demais para um mapa");
      return true;
    });
  } catch (const nlohmann::json::exception& e) {
    // Syntax errors and numbers too large for a double alike: the parser's own words.
    throw ErroDeMapa(e.what());
  }
}

// --- Mixxx ---

// The next node after n in document order, staying inside raiz.
pugi::xml_node seguinte(pugi::xml_node n, pugi::xml_node raiz) {
  // This is a pre-order walk. After the last descendant it climbs until a sibling exists, and it
  // stops at raiz, so raiz's own siblings are never visited.
  if (n.first_child()) return n.first_child();
  while (n && n != raiz) {
    if (n.next_sibling()) return n.next_sibling();
    n = n.parent();
  }
  return {};
}

pugi::xml_node primeiroDescendente(pugi::xml_node raiz, const char* nome) {
  // The walk starts after raiz, so raiz itself is never returned; the match can sit at any depth.
  for (pugi::xml_node n = seguinte(raiz, raiz); n; n = seguinte(n, raiz))
    if (n.type() == pugi::node_element && std::string_view(n.name()) == nome) return n;
  return {};
}

// All the text inside an element, as a browser's textContent has it.
std::string textoDe(pugi::xml_node e) {
  std::string t;
  // Text and CDATA are concatenated in document order: <a>1<b>2</b></a> gives "12".
  for (pugi::xml_node n = seguinte(e, e); n; n = seguinte(n, e))
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) t += n.value();
  return t;
}

std::string textoAparado(pugi::xml_node e) {
  return e ? std::string(aparado(textoDe(e))) : std::string();
}

int digitoHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hexadecimal with an optional "0x"/"0X", after white space, up to the first non-digit. A value
// that cannot be a MIDI byte is as unusable as no digits at all: -1.
int lerHex(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && espaco(s[i])) ++i;
  // A lone "0x" is skipped too and then yields no digits, which gives -1.
  if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) i += 2;
  int v = 0;
  bool algum = false;
  for (; i < s.size(); ++i) {
    const int d = digitoHex(s[i]);
    if (d < 0) break;
    algum = true;
    // Capping at 0x1000 keeps a long run of digits from overflowing while still failing the 0xFF
    // check.
    v = std::min(v * 16 + d, 0x1000);
  }
  // Examples: "0x90" gives 144, " 7f " gives 127, "100" gives 256 and so -1, "zz" gives -1.
  return (!algum || v > 0xFF) ? -1 : v;
}

bool soDigitos(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> traduzirCanal(std::string_view k, const std::string& deck, const std::string& n) {
  // Several keys share an action; both cue variants map to cue. "jog" maps to jogborda.
  static const std::map<std::string_view, std::string_view> DECK = {
      {"play", "play"},          {"cue_default", "cue"},  {"cue_gotoandplay", "cue"},
      {"sync_enabled", "sync"},  {"beatsync", "sync"},    {"rate", "pitch"},
      {"loop_in", "loopin"},     {"loop_out", "loopout"}, {"reloop_toggle", "reloop"},
      {"reloop_exit", "reloop"}, {"jog", "jogborda"},
  };
  if (auto it = DECK.find(k); it != DECK.end()) return deck + "." + std::string(it->second);
  if (k == "volume") return "mix.fader" + n;
  if (k == "pregain") return "mix.trim" + n;
  if (k == "pfl") return "mix.cue" + n;
  if (k == "LoadSelectedTrack") return "lib.carregar" + n;
  constexpr std::string_view HOTCUE = "hotcue_";
  // The length check pins the index to one character: "hotcue_3_activate" gives hotcue3, while
  // "hotcue_12_activate" is refused.
  if (k.size() == HOTCUE.size() + 1 + 9 && k.starts_with(HOTCUE) && k.ends_with("_activate") &&
      soDigitos(k.substr(HOTCUE.size(), 1)))
    return deck + ".hotcue" + std::string(k.substr(HOTCUE.size(), 1));
  if (k.size() == HOTCUE.size() + 1 + 6 && k.starts_with(HOTCUE) && k.ends_with("_clear") &&
      soDigitos(k.substr(HOTCUE.size(), 1)))
    return deck + ".apagarcue" + std::string(k.substr(HOTCUE.size(), 1));
  constexpr std::string_view LOOP = "beatloop_", TOGGLE = "_toggle";
  if (k.size() > LOOP.size() + TOGGLE.size() && k.starts_with(LOOP) && k.ends_with(TOGGLE)) {
    const std::string_view x = k.substr(LOOP.size(), k.size() - LOOP.size() - TOGGLE.size());
    const auto ponto = x.find('.');
    // The size is either digits or digits, one dot, digits. "4" and "0.5" pass. "1.2.3" fails
    // because the part after the first dot contains a dot, and "0." fails because it has no digits
    // after the dot.
    const bool numero = ponto == std::string_view::npos
                            ? soDigitos(x)
                            : soDigitos(x.substr(0, ponto)) && soDigitos(x.substr(ponto + 1));
    // "beatloop_0.5_toggle" gives beatloopN0.5.
    if (numero) return deck + ".beatloopN" + std::string(x);
  }
  return std::nullopt;
}

std::optional<std::string> traduzir(std::string_view g, std::string_view k) {
  if (g == "[Master]" && k == "crossfader") return "mix.crossfader";
  if ((g == "[Library]" && k == "MoveVertical") || (g == "[Playlist]" && k == "SelectTrackKnob")) return "lib.navegar";
  // Only channels 1 and 2 are translated; groups of any other channel give nullopt.
  for (int i = 1; i <= 2; ++i) {
    const std::string n = std::to_string(i);
    const std::string canal = "[Channel" + n + "]";
    if (g == canal) return traduzirCanal(k, "deck" + n, n);
    if (g == "[EqualizerRack1_" + canal + "_Effect1]") {
      // Only parameters 1 to 3 of the equaliser are translated; any other parameter returns
      // nullopt at once.
      if (k == "parameter3") return "mix.hi" + n;
      if (k == "parameter2") return "mix.mid" + n;
      if (k == "parameter1") return "mix.low" + n;
      return std::nullopt;
    }
    if (g == "[QuickEffectRack1_" + canal + "]") return k == "super1" ? std::optional("mix.cfx" + n) : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

MapaImportado importarMixxx(std::string_view texto) {
  pugi::xml_document doc;
  if (!doc.load_buffer(texto.data(), texto.size())) throw ErroDeMapa("XML inválido");

  std::string nome;
  bool achouNome = false;
  std::vector<std::string> portas;
  std::vector<pugi::xml_node> controles;
  // A single pass collects the data. The name is the first <name> whose parent is <info>, every
  // non-empty controller id is kept (duplicates included) as a port fragment, and only <control>
  // elements directly under <controls> count.
  for (pugi::xml_node n = seguinte(doc, doc); n; n = seguinte(n, doc)) {
    if (n.type() != pugi::node_element) continue;
    const std::string_view tag = n.name();
    if (tag == "name" && !achouNome && std::string_view(n.parent().name()) == "info") {
      achouNome = true;
      nome = textoAparado(n);
    } else if (tag == "controller") {
      const std::string id = n.attribute("id").value();
      if (!id.empty()) portas.push_back(utf8Reparado(id));
    } else if (tag == "control" && std::string_view(n.parent().name()) == "controls") {
      controles.push_back(n);
    }
  }
  // A file with no name, or a blank one, gets a fixed default.
  if (nome.empty()) nome = "Importado do Mixxx";

  MapaImportado r;
  // A later LSB for the same action overwrites an earlier one.
  std::map<std::string, int> lsbs;  // action id -> controller number of its low half
  for (pugi::xml_node c : controles) {
    const std::string grupo = textoAparado(primeiroDescendente(c, "group"));
    const std::string chave = textoAparado(primeiroDescendente(c, "key"));
    const pugi::xml_node st = primeiroDescendente(c, "status");
    const pugi::xml_node nr = primeiroDescendente(c, "midino");
    // A missing element and an unreadable value both become -1 and are handled alike below.
    const int status = st ? lerHex(textoDe(st)) : -1;
    const int midino = nr ? lerHex(textoDe(nr)) : -1;
    std::vector<std::string> opcoes;
    if (pugi::xml_node o = primeiroDescendente(c, "options"))
      for (pugi::xml_node f : o.children())
        if (f.type() == pugi::node_element) opcoes.push_back(minusculasAscii(f.name()));
    const auto tem = [&](std::string_view op) { return std::find(opcoes.begin(), opcoes.end(), op) != opcoes.end(); };
    const std::string descricao = utf8Reparado(grupo + " " + chave);

    if (tem("script-binding")) {
      r.fora.push_back(descricao + " (script)");
      continue;
    }
    // A key the table knows is taken even with a "." in it (the beat loop sizes); other
    // dotted keys are functions of the controller's script.
    const auto acao = traduzir(grupo, chave);
    if (!acao) {
      // Untranslated keys that contain a dot are tagged as script functions.
      r.fora.push_back(chave.find('.') != std::string::npos ? descricao + " (script)" : descricao);
      continue;
    }
    if (status < 0 || midino < 0) {
      r.fora.push_back(descricao);
      continue;
    }
    const int tipoMsg = status & midi::STATUS_MASK;
    const int canal = status & 0x0F;
    // LSB entries make no control of their own. They are attached after the loop, so their
    // position in the file does not matter.
    if (tem("fourteen-bit-lsb")) {
      lsbs[*acao] = midino;
      continue;
    }
    // Each later rule overrides the earlier ones: a "jog" key is always rel64, even when it has a
    // relative option.
    std::string tipo = (tipoMsg == midi::NOTE_ON || tipoMsg == midi::NOTE_OFF) ? "botao" : "abs7";
    if (tem("fourteen-bit-msb")) tipo = "abs14";
    if (tem("selectknob") || tem("diff") || tem("relative")) tipo = "rel2c";
    if (chave == "jog") tipo = "rel64";
    // As with LEARN, a note-off is stored as a note-on to match the lookup in receber().
    r.mapa.controles.push_back(controleDe(tipoMsg == midi::NOTE_OFF ? midi::NOTE_ON : tipoMsg, canal, midino, *acao, tipo));
  }
  // An LSB whose action has no abs14 control is dropped without an entry in `fora`.
  for (auto& c : r.mapa.controles)
    if (c.tipo == "abs14")
      if (auto it = lsbs.find(c.acao); it != lsbs.end()) c.lsb = it->second;

  r.mapa.formato = FORMATO_MAPA;
  r.mapa.nome = utf8Reparado(nome) + " (Mixxx)";
  r.mapa.portas = std::move(portas);
  r.mapa.fonte = "importado de arquivo do Mixxx do usuário";
  return r;
}

MapaImportado importarMapa(std::string_view nomeArquivo, std::string_view texto) {
  // A byte-order mark is not part of the text, as a browser reading the file drops it too.
  if (texto.starts_with("\xEF\xBB\xBF")) texto.remove_prefix(3);
  // Detection looks at the first non-blank character, so leading whitespace does not hide a JSON
  // map.
  texto = aparado(texto);
  // Any text starting with '{' is treated only as JSON. Parse errors surface as ErroDeMapa.
  if (texto.starts_with('{')) {
    const nlohmann::json j = lerJson(texto);
    const auto formato = j.find("formato");
    // The format tag is checked before the structure, so any JSON without the right tag gets the
    // same message.
    if (formato == j.end() || *formato != FORMATO_MAPA) throw ErroDeMapa("JSON não é um mapa do K7 DJ");
    auto m = mapaDeJson(j);
    if (!m) throw ErroDeMapa("JSON não é um mapa do K7 DJ");
    return {std::move(*m), {}};
  }
  // An XML preset is recognised by its root tag found anywhere in the text, whatever the file
  // name.
  if (texto.find("<MixxxMIDIPreset") != std::string_view::npos ||
      texto.find("<MixxxControllerPreset") != std::string_view::npos)
    return importarMixxx(texto);
  // The extension only chooses which error message the user sees.
  if (terminaEmSemCaixa(nomeArquivo, ".tsi"))
    throw ErroDeMapa("Mapa .tsi do Traktor: leitura ainda não feita nesta versão (veja o documento de viabilidade).");
  if (terminaEmSemCaixa(nomeArquivo, ".csv"))
    throw ErroDeMapa("Mapa .csv do rekordbox: leitura ainda não feita nesta versão.");
  throw ErroDeMapa("Formato não reconhecido. Aceita: mapa do Mixxx (.xml) e mapa do K7 DJ (.json).");
}

// All other fields keep their defaults, so the control is not bruto and has no extra keys.
Controle controleDe(int st, int ch, int d1, std::string acao, std::string tipo, std::optional<int> lsb) {
  Controle c;
  c.st = st;
  c.ch = ch;
  c.d1 = d1;
  c.lsb = lsb;
  c.acao = std::move(acao);
  c.tipo = std::move(tipo);
  return c;
}

}  // namespace k7
