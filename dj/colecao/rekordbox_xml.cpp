/*
 * Reads a rekordbox collection XML into an import package and writes the program's collection back
 * out in the same format. Reading refuses oversized, DOCTYPE-bearing and over-deep documents,
 * turns each COLLECTION TRACK with a local Location into a FaixaAImportar, then walks the
 * PLAYLISTS tree into nodes that point at those tracks by index; anything left behind goes into
 * naoTomados. Writing numbers the chosen tracks from 1 as TrackIDs and emits COLLECTION and
 * PLAYLISTS so playlist entries refer to those numbers. caminhoDaLocation and locationDoCaminho
 * convert between file URIs and paths.
 */
#include "dj/colecao/rekordbox_xml.h"

#include <pugixml.hpp>

#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>

#include "analysis/tom.h"
#include "base/arquivos.h"
#include "base/ascii.h"
#include "base/duravel.h"
#include "base/utf8.h"
#include "dj/colecao/biblioteca.h"

namespace k7 {
namespace fs = std::filesystem;

namespace {

// Deeper than any collection's folders go; a file nested further is built to hurt its reader.
constexpr int MAIS_FUNDO = 256;

// Leading spaces and a "+" are skipped because from_chars accepts neither; parsing does not depend
// on the locale, and NaN or infinity count as absent.
std::optional<double> numero(const pugi::xml_attribute& a) {
  if (!a) return std::nullopt;
  std::string_view s = a.value();
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<long long> inteiro(const pugi::xml_attribute& a) {
  const auto v = numero(a);
  // Whole values within 9e15 only: below 2^53 every whole double is exact, so the cast loses
  // nothing; 3.5 or a missing attribute gives nullopt.
  if (!v || *v != std::floor(*v) || std::abs(*v) > 9e15) return std::nullopt;
  return static_cast<long long>(*v);
}

int digitoHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // -1 marks a character that is not a hex digit.
  return -1;
}

std::string texto(const pugi::xml_node& n, const char* atributo) {
  // A missing attribute reads as empty text.
  return utf8Reparado(n.attribute(atributo).value());
}

// The first downbeat at or after the start from a TEMPO: Inizio (s) is beat `battito` of a bar
// of `batidas` beats.
double primeiroTempoForte(double inizio, double bpm, int battito, int batidas) {
  // Example: Inizio 0.5 s at 120 BPM (500 ms beats), battito 3 of 4: two beats to the next
  // downbeat give 1500 ms; the bar is 2000 ms, so 1500 stays.
  const double periodo = 60000.0 / bpm;
  // Beats from battito to the next bar's beat 1; battito 1 gives 0.
  const int ate = ((batidas - battito + 1) % batidas + batidas) % batidas;
  double p = inizio * 1000.0 + ate * periodo;
  const double compasso = batidas * periodo;
  // Folds back by whole bars to the first downbeat at or after 0: Inizio 5 s, battito 1 at 120 BPM
  // gives 5000 ms, less two bars, 1000 ms.
  p -= std::floor(p / compasso) * compasso;
  return p;
}

// Refuses nesting deeper than MAIS_FUNDO, walking without recursion.
void conferirProfundidade(const pugi::xml_node& raiz) {
  // nivel counts the depth of `n` below `raiz`; the walk goes down through first children, then on
  // to the next sibling, climbing while there is none.
  int nivel = 0;
  pugi::xml_node n = raiz.first_child();
  if (!n) return;
  nivel = 1;
  while (n) {
    if (nivel > MAIS_FUNDO) throw ErroDeXml("XML com níveis demais para uma coleção");
    if (n.first_child()) {
      n = n.first_child();
      ++nivel;
      continue;
    }
    while (n && !n.next_sibling()) {
      n = n.parent();
      --nivel;
      // Back at the root means every node has been seen.
      if (n == raiz) return;
    }
    if (n) n = n.next_sibling();
  }
}

std::string nomeDaFaixa(const pugi::xml_node& t) {
  // Used only in report lines: the title, else the Location, else the TrackID.
  std::string s = texto(t, "Name");
  if (s.empty()) s = texto(t, "Location");
  if (s.empty()) s = "TrackID " + texto(t, "TrackID");
  return s;
}

}  // namespace

fs::path caminhoDaLocation(std::string_view l) {
  constexpr std::string_view LOCALHOST = "file://localhost", VAZIO = "file://";
  if (l.starts_with(LOCALHOST))
    l.remove_prefix(LOCALHOST.size());
  else if (l.starts_with(VAZIO))
    l.remove_prefix(VAZIO.size());
  else
    return {};
  std::string s;
  s.reserve(l.size());
  for (std::size_t i = 0; i < l.size(); ++i) {
    // A "%" followed by two hex digits is decoded and any other "%" is kept as it is: "a%20b"
    // becomes "a b".
    if (l[i] == '%' && i + 2 < l.size() && digitoHex(l[i + 1]) >= 0 && digitoHex(l[i + 2]) >= 0) {
      s += static_cast<char>(digitoHex(l[i + 1]) * 16 + digitoHex(l[i + 2]));
      i += 2;
    } else {
      s += l[i];
    }
  }
  // A decoded NUL, an empty path or one not starting with "/" gives an empty path.
  if (s.find('\0') != std::string::npos || s.empty() || s.front() != '/') return {};
  // A Windows drive: "/C:/Music/x.mp3".
  if (s.size() >= 3 && std::isalpha(static_cast<unsigned char>(s[1])) && s[2] == ':') s.erase(0, 1);
  return caminhoDeUtf8(utf8Reparado(s));
}

std::string locationDoCaminho(const fs::path& caminho) {
  std::string s = caminhoParaUtf8(caminho);
  std::replace(s.begin(), s.end(), '\\', '/');
  std::string r = "file://localhost";
  if (s.empty() || s.front() != '/') r += '/';
  return r + porcentoCodificado(s, "/-_.~:");
}

std::optional<Tom> tomDoNome(std::string_view nome) {
  while (!nome.empty() && nome.back() == ' ') nome.remove_suffix(1);
  while (!nome.empty() && nome.front() == ' ') nome.remove_prefix(1);
  // Camelot notation first ("8A"), then letter names such as "C#m", "Bb" or "F major".
  if (auto t = tomDoCamelot(nome)) return t;
  if (nome.empty()) return std::nullopt;
  static constexpr int NATURAIS[] = {9, 11, 0, 2, 4, 5, 7};  // A..G
  const char letra = static_cast<char>(std::toupper(static_cast<unsigned char>(nome[0])));
  if (letra < 'A' || letra > 'G') return std::nullopt;
  int pc = NATURAIS[letra - 'A'];
  nome.remove_prefix(1);
  if (!nome.empty() && (nome[0] == '#' || nome[0] == 'b')) {
    // "#" adds one semitone and "b" takes one away; the % 12 below wraps Cb to B (pc 11).
    pc += nome[0] == '#' ? 1 : -1;
    nome.remove_prefix(1);
  }
  pc = (pc + 12) % 12;
  bool menor;
  // Anything after the note other than these suffixes makes the name unknown.
  if (nome.empty() || nome == "maj" || nome == "major" || nome == "M")
    menor = false;
  else if (nome == "m" || nome == "min" || nome == "minor")
    menor = true;
  else
    return std::nullopt;
  // The Camelot wheel: a major key's number from its pitch class, a minor key's from its relative major.
  const int maior = menor ? (pc + 3) % 12 : pc;
  // Examples: C major (pc 0) gives (0*7+7)%12+1 = 8, "8B"; A minor maps to pc 0 too and gives
  // "8A"; G major (pc 7) gives 9, "9B".
  const int n = (maior * 7 + 7) % 12 + 1;
  return tomDoCamelot(std::to_string(n) + (menor ? "A" : "B"));
}

XmlLido lerXmlDoRekordbox(std::string_view conteudo, const OpcoesDoXml& opcoes) {
  // Checked before parsing, so an oversized text is never built into a DOM.
  if (conteudo.size() > MAIOR_XML) throw ErroDeXml("XML grande demais para uma coleção");
  pugi::xml_document doc;
  // The DOCTYPE is parsed only to be refused: entities are never expanded.
  const auto r = doc.load_buffer(conteudo.data(), conteudo.size(), pugi::parse_default | pugi::parse_doctype);
  // The message carries the parser's description and the byte offset of the error.
  if (!r) throw ErroDeXml(std::string("XML inválido: ") + r.description() + " (byte " + std::to_string(r.offset) + ")");
  // Only top-level children are checked, where a DOCTYPE stands.
  for (const auto& n : doc.children())
    if (n.type() == pugi::node_doctype) throw ErroDeXml("XML com DOCTYPE recusado (entidades não são aceitas)");
  // Depth is checked once for the whole document before anything is read from it.
  conferirProfundidade(doc);
  const pugi::xml_node raiz = doc.child("DJ_PLAYLISTS");
  if (!raiz) throw ErroDeXml("Não é uma coleção do rekordbox (falta DJ_PLAYLISTS)");

  XmlLido x;
  x.pacote.pasta = opcoes.pasta;
  // Track indices in x.pacote.faixas keyed by TrackID and by raw Location text, the two ways a
  // playlist entry can name a track.
  std::unordered_map<std::string, int> porId, porLocation;
  std::set<std::string> semOnde;  // attributes the collection has no place for
  for (const auto& t : raiz.child("COLLECTION").children("TRACK")) {
    FaixaAImportar f;
    const std::string location = t.attribute("Location").value();
    f.caminho = caminhoDaLocation(location);
    // A non-local track is skipped and enters neither map, so playlist entries naming it count as
    // unknown below.
    if (f.caminho.empty()) {
      x.naoTomados.push_back({nomeDaFaixa(t), "Location não é um arquivo local"});
      continue;
    }
    // Size is kept only when it is a whole positive number.
    if (const auto v = inteiro(t.attribute("Size")); v && *v > 0) f.tamanho = static_cast<std::uint64_t>(*v);
    f.titulo = texto(t, "Name");
    f.artista = texto(t, "Artist");
    f.album = texto(t, "Album");
    f.genero = texto(t, "Genre");
    if (const auto v = inteiro(t.attribute("Year")); v && *v > 0 && *v < 10000) f.ano = static_cast<int>(*v);
    for (const char* a : {"Comments", "Rating", "Colour"}) {
      const std::string_view v = t.attribute(a).value();
      // An attribute holding "0" counts as unset; each one found is reported once, after the loop.
      if (!v.empty() && v != "0") semOnde.insert(a);
    }
    // The grid: the first TEMPO; a grid of several tempos is told.
    const auto bpmValido = [](std::optional<double> b) { return b && *b >= 20 && *b <= 999; };
    int tempos = 0;
    std::set<long long> bpms;
    for (const auto& tp : t.children("TEMPO")) {
      const auto bpm = numero(tp.attribute("Bpm"));
      const auto inizio = numero(tp.attribute("Inizio"));
      if (!bpmValido(bpm) || !inizio || *inizio < 0) continue;
      // Tempos are compared in hundredths of a BPM: 128.00 and 128.004 count as one.
      bpms.insert(std::llround(*bpm * 100));
      // Only the first valid TEMPO sets the grid; later ones only add to the count of distinct
      // tempos.
      if (tempos++ > 0) continue;
      constexpr int batidas = 4;
      if (const std::string_view metro = tp.attribute("Metro").value(); !metro.empty() && metro != "4/4")
        x.naoTomados.push_back({nomeDaFaixa(t), "compasso " + std::string(metro) + ": a grade conta 4 tempos"});
      // A Battito that is missing, fractional or outside 1..4 is taken as 1.
      int battito = static_cast<int>(inteiro(tp.attribute("Battito")).value_or(1));
      if (battito < 1 || battito > batidas) battito = 1;
      f.bpm = *bpm;
      f.primeiroMs = primeiroTempoForte(*inizio, *bpm, battito, batidas);
    }
    if (bpms.size() > 1) {
      char b[32];
      std::snprintf(b, sizeof b, "%.2f", f.bpm);
      x.naoTomados.push_back({nomeDaFaixa(t), "grade com " + std::to_string(bpms.size()) +
                                                  " tempos diferentes: ficou o primeiro (" + b + " BPM)"});
    }
    if (f.bpm <= 0)
      if (const auto media = numero(t.attribute("AverageBpm")); bpmValido(media)) f.bpm = *media;
    for (const auto& m : t.children("POSITION_MARK")) {
      const auto inicio = numero(m.attribute("Start"));
      const auto num = inteiro(m.attribute("Num"));
      // A missing Type counts as 0, a cue.
      const auto tipo = inteiro(m.attribute("Type")).value_or(0);
      if (!inicio || *inicio < 0 || !num) {
        x.naoTomados.push_back({nomeDaFaixa(t), "POSITION_MARK sem Start ou Num"});
        continue;
      }
      std::optional<double> fim;
      // An End at or before Start is dropped; seconds become milliseconds.
      if (const auto e = numero(m.attribute("End")); e && *e > *inicio) fim = *e * 1000.0;
      // Type 4 is a loop and needs a valid End.
      if (tipo == 4 && !fim) {
        x.naoTomados.push_back({nomeDaFaixa(t), "loop sem End"});
        continue;
      }
      if (tipo != 0 && tipo != 4) {
        // Fade-in, fade-out and load marks have no place in the record.
        semOnde.insert("POSITION_MARK Type " + std::to_string(tipo));
        continue;
      }
      const double ms = *inicio * 1000.0;
      const std::string nome = texto(m, "Name");
      // Num -1 is a memory cue, possibly a loop; 0 to 7 are hot cues stored as 1 to 8.
      if (*num == -1) {
        f.memoria.push_back({ms, nome, fim});
      } else if (*num >= 0 && *num <= 7) {
        HotCue h{static_cast<int>(*num) + 1, ms, nome};
        h.fimMs = fim;
        const auto r = inteiro(m.attribute("Red")), g = inteiro(m.attribute("Green")), b = inteiro(m.attribute("Blue"));
        if (r && g && b && *r >= 0 && *r < 256 && *g >= 0 && *g < 256 && *b >= 0 && *b < 256)
          h.cor = static_cast<std::uint32_t>(*r << 16 | *g << 8 | *b);
        if (std::any_of(f.hotCues.begin(), f.hotCues.end(), [&](const HotCue& o) { return o.hot == h.hot; })) {
          x.naoTomados.push_back({nomeDaFaixa(t), "dois hot cues no mesmo Num: ficou o primeiro"});
          continue;
        }
        f.hotCues.push_back(std::move(h));
      } else {
        x.naoTomados.push_back({nomeDaFaixa(t), "hot cue com Num " + std::to_string(*num) + " (só 0 a 7)"});
      }
    }
    if (opcoes.usarTons)
      if (const std::string_view k = t.attribute("Tonality").value(); !k.empty()) {
        // A name tomDoNome cannot read leaves the track without a key and is reported.
        f.tom = tomDoNome(k);
        if (!f.tom) x.naoTomados.push_back({nomeDaFaixa(t), "tom desconhecido: " + utf8Reparado(k)});
      }
    // The index this track will have once pushed.
    const int i = static_cast<int>(x.pacote.faixas.size());
    // emplace keeps the first track for a repeated TrackID or Location.
    if (const std::string id = t.attribute("TrackID").value(); !id.empty()) porId.emplace(id, i);
    porLocation.emplace(location, i);
    x.pacote.faixas.push_back(std::move(f));
  }
  for (const auto& a : semOnde)
    x.naoTomados.push_back({a, "a coleção não tem onde guardar"});

  // The tree: ROOT's children under the import's folder, depth first in the file's order.
  const pugi::xml_node root = raiz.child("PLAYLISTS").child("NODE");
  if (root) {
    std::vector<std::pair<pugi::xml_node, int>> pilha;  // node, its parent's index
    std::vector<pugi::xml_node> filhos;
    for (const auto& c : root.children("NODE")) filhos.push_back(c);
    // Children are pushed in reverse so they pop in file order; -1 as the parent index marks a
    // child of ROOT.
    for (auto it = filhos.rbegin(); it != filhos.rend(); ++it) pilha.push_back({*it, -1});
    while (!pilha.empty()) {
      auto [n, pai] = pilha.back();
      pilha.pop_back();
      NoAImportar no;
      no.nome = texto(n, "Name");
      no.pai = pai;
      // Type 0 is a folder and 1 a playlist; a missing Type counts as unknown.
      const auto tipo = inteiro(n.attribute("Type")).value_or(-1);
      if (tipo == 0) {
        no.pasta = true;
        // The folder's index is taken before the push so its children can name it as their parent.
        const int eu = static_cast<int>(x.pacote.nos.size());
        x.pacote.nos.push_back(std::move(no));
        std::vector<pugi::xml_node> fs_;
        for (const auto& c : n.children("NODE")) fs_.push_back(c);
        for (auto it = fs_.rbegin(); it != fs_.rend(); ++it) pilha.push_back({*it, eu});
        continue;
      }
      // An unknown node is reported and skipped together with everything under it.
      if (tipo != 1) {
        x.naoTomados.push_back({no.nome, "NODE de Type desconhecido"});
        continue;
      }
      // KeyType 1 keys entries by Location, anything else by TrackID.
      const auto chave = inteiro(n.attribute("KeyType")).value_or(0);
      int desconhecidas = 0;
      for (const auto& e : n.children("TRACK")) {
        const std::string k = e.attribute("Key").value();
        const auto& mapa = chave == 1 ? porLocation : porId;
        if (const auto it = mapa.find(k); it != mapa.end())
          no.faixas.push_back(it->second);
        else
          ++desconhecidas;
      }
      // Unmatched entries are counted and reported once per playlist.
      if (desconhecidas > 0)
        x.naoTomados.push_back({no.nome, std::to_string(desconhecidas) + " entradas de faixas fora da COLLECTION"});
      x.pacote.nos.push_back(std::move(no));
    }
  }
  return x;
}

XmlLido lerArquivoXmlDoRekordbox(const fs::path& arquivo, const OpcoesDoXml& opcoes) {
  std::error_code ec;
  const auto tamanho = fs::file_size(arquivo, ec);
  // A file whose size cannot be read counts as one that cannot be opened.
  if (ec) throw ErroDeXml("Não consegui abrir " + caminhoParaUtf8(arquivo.filename()) + ": " + mensagemDoSistema(ec));
  // The size is checked before reading, so an oversized file never enters memory.
  if (tamanho > MAIOR_XML) throw ErroDeXml(caminhoParaUtf8(arquivo.filename()) + " é grande demais para uma coleção");
  std::vector<std::uint8_t> bytes;
  try {
    bytes = lerArquivoInteiro(arquivo);
  } catch (const std::exception& e) {
    // Read failures are rethrown as ErroDeXml with the same message.
    throw ErroDeXml(e.what());
  }
  return lerXmlDoRekordbox(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), opcoes);
}

// ---- out ------------------------------------------------------------------------------------------

namespace {

// The shortest text that reads back as the same double, whatever the locale.
std::string num(double v) {
  char b[32];
  const auto r = std::to_chars(b, b + sizeof b, v);
  return std::string(b, r.ptr);
}

// Text as an XML 1.0 attribute can hold it: valid UTF-8, without the control characters the
// format forbids (a tag may carry them; a strict reader would refuse the whole file).
std::string textoXml(std::string_view s) {
  std::string r = utf8Reparado(s);
  // Tab, LF and CR are kept; every other byte below 0x20 is removed.
  std::erase_if(r, [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r'; });
  return r;
}

// The file kinds rekordbox names.
std::string tipoDoArquivo(const Faixa& f) {
  // The audio's stored name wins over the track's file name; the extension is upper-cased and
  // loses its dot: ".mp3" gives "MP3 File", ".aif" gives "AIFF File", no extension gives empty
  // text.
  std::string e = caminhoParaUtf8(fs::path(f.audio.nome.empty() ? f.arquivo : f.audio.nome).extension());
  for (auto& c : e) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (e.size() > 1) e.erase(0, 1);
  if (e == "AIF") e = "AIFF";
  return e.empty() ? std::string() : e + " File";
}

void marca(pugi::xml_node t, const std::string& nome, int numero, double ms, std::optional<double> fim,
           std::optional<std::uint32_t> cor) {
  auto m = t.append_child("POSITION_MARK");
  m.append_attribute("Name") = textoXml(nome).c_str();
  // Type 4, a loop, when an end exists, else 0; positions go out in seconds.
  m.append_attribute("Type") = fim ? "4" : "0";
  m.append_attribute("Start") = num(ms / 1000.0).c_str();
  if (fim) m.append_attribute("End") = num(*fim / 1000.0).c_str();
  // Num -1 for memory cues, 0..7 for hot cues.
  m.append_attribute("Num") = std::to_string(numero).c_str();
  if (cor) {
    // Unpacks 0xRRGGBB into the three channels.
    m.append_attribute("Red") = std::to_string(*cor >> 16 & 255).c_str();
    m.append_attribute("Green") = std::to_string(*cor >> 8 & 255).c_str();
    m.append_attribute("Blue") = std::to_string(*cor & 255).c_str();
  }
}

}  // namespace

std::string xmlDaColecao(const Biblioteca& b, const std::vector<std::int64_t>& nos) {
  const Playlists& pl = b.playlists();
  // The tracks: all of them, or those under the chosen nodes, each once.
  std::vector<Biblioteca::Ref> faixas;
  // TrackIDs are 1-based in the order tracks were first included, and each chave appears once.
  std::unordered_map<std::string, int> ids;  // chave -> TrackID
  const auto incluir = [&](const Biblioteca::Ref& f) {
    // Only the first inclusion of a chave adds the track; its id is the vector's size plus one,
    // taken before the push.
    if (ids.emplace(f->chave, static_cast<int>(faixas.size()) + 1).second) faixas.push_back(f);
  };
  std::vector<std::int64_t> raizes = nos;
  // No chosen nodes means every track and every top-level node.
  if (nos.empty()) {
    for (const auto& f : b.faixas()) incluir(f);
    raizes = pl.filhos(0);
  } else {
    // Recurses through folders, collecting each playlist's tracks under each chosen node.
    const auto descer = [&](const auto& self, std::int64_t id) -> void {
      for (const auto& f : b.faixasDaPlaylist(id)) incluir(f);
      for (auto c : pl.filhos(id)) self(self, c);
    };
    for (auto id : nos) descer(descer, id);
  }

  pugi::xml_document doc;
  auto decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  auto raiz = doc.append_child("DJ_PLAYLISTS");
  raiz.append_attribute("Version") = "1.0.0";
  auto produto = raiz.append_child("PRODUCT");
  produto.append_attribute("Name") = "K7 DJ";
  produto.append_attribute("Version") = "1";
  produto.append_attribute("Company") = "K7 DJ";
  auto colecao = raiz.append_child("COLLECTION");
  // Entries counts the distinct tracks included.
  colecao.append_attribute("Entries") = std::to_string(faixas.size()).c_str();
  for (std::size_t i = 0; i < faixas.size(); ++i) {
    const Faixa& f = *faixas[i];
    auto t = colecao.append_child("TRACK");
    // This TrackID matches the value stored in `ids` for the track.
    t.append_attribute("TrackID") = std::to_string(i + 1).c_str();
    t.append_attribute("Name") = textoXml(f.titulo).c_str();
    t.append_attribute("Artist") = textoXml(f.artista).c_str();
    t.append_attribute("Album") = textoXml(f.album).c_str();
    t.append_attribute("Genre") = textoXml(f.genero).c_str();
    t.append_attribute("Kind") = tipoDoArquivo(f).c_str();
    t.append_attribute("Size") = std::to_string(f.audio.tamanho).c_str();
    // TotalTime is written in whole seconds, rounded.
    t.append_attribute("TotalTime") = std::to_string(static_cast<long long>(std::lround(f.duracao))).c_str();
    t.append_attribute("Year") = std::to_string(f.ano).c_str();
    t.append_attribute("AverageBpm") = num(f.bpm).c_str();
    t.append_attribute("Tonality") = f.tom ? f.tom->nome.c_str() : "";
    // audio.caminho first, else arquivo.
    const fs::path onde = f.audio.caminho.empty() ? fs::path(f.arquivo) : f.audio.caminho;
    t.append_attribute("Location") = locationDoCaminho(onde).c_str();
    // A tempo without a placed grid (taken from a source's average, not analysed yet) has no
    // first beat to write.
    if (f.bpm > 0 && (f.manuais.grade || f.estado == EstadoFaixa::pronta)) {
      auto tp = t.append_child("TEMPO");
      tp.append_attribute("Inizio") = num(f.primeiroMs / 1000.0).c_str();
      tp.append_attribute("Bpm") = num(f.bpm).c_str();
      // Always 4/4 with the stored first beat as beat 1, so the reader counts Inizio as a
      // downbeat.
      tp.append_attribute("Metro") = "4/4";
      tp.append_attribute("Battito") = "1";
    }
    for (const auto& m : f.memoria) marca(t, m.nome, -1, m.ms, m.fimMs, std::nullopt);
    // hot runs 1..8 here and Num 0..7 in the file.
    for (const auto& h : f.hotCues) marca(t, h.nome, h.hot - 1, h.ms, h.fimMs, h.cor);
  }

  auto playlists = raiz.append_child("PLAYLISTS");
  auto root = playlists.append_child("NODE");
  root.append_attribute("Type") = "0";
  root.append_attribute("Name") = "ROOT";
  root.append_attribute("Count") = std::to_string(raizes.size()).c_str();
  // Depth first without recursion: a deep tree never runs the stack out.
  std::vector<std::pair<std::int64_t, pugi::xml_node>> pilha;
  // Pushed in reverse so nodes come off the stack in order; each item carries the XML element to
  // append under.
  for (auto it = raizes.rbegin(); it != raizes.rend(); ++it) pilha.push_back({*it, root});
  std::vector<std::pair<std::int64_t, pugi::xml_node>> ordem;
  while (!pilha.empty()) {
    auto [id, pai] = pilha.back();
    pilha.pop_back();
    const NoDePlaylist* n = pl.no(id);
    // An id with no node is skipped.
    if (!n) continue;
    auto x = pai.append_child("NODE");
    x.append_attribute("Name") = textoXml(n->nome).c_str();
    if (n->pasta) {
      const auto filhos = pl.filhos(id);
      x.append_attribute("Type") = "0";
      x.append_attribute("Count") = std::to_string(filhos.size()).c_str();
      for (auto it = filhos.rbegin(); it != filhos.rend(); ++it) pilha.push_back({*it, x});
    } else {
      const auto entradas = b.faixasDaPlaylist(id);
      x.append_attribute("Type") = "1";
      // KeyType 0: entries name tracks by the TrackIDs assigned above.
      x.append_attribute("KeyType") = "0";
      x.append_attribute("Entries") = std::to_string(entradas.size()).c_str();
      for (const auto& f : entradas) x.append_child("TRACK").append_attribute("Key") = std::to_string(ids.at(f->chave)).c_str();
    }
  }
  std::ostringstream out;
  // Two-space indent and UTF-8, with the declaration added above at the top.
  doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
  return out.str();
}

void gravarXmlDaColecao(const fs::path& saida, const Biblioteca& b, const std::vector<std::int64_t>& nos) {
  const std::string s = xmlDaColecao(b, nos);
  // gravarAtomico gets the whole text; an error code becomes a runtime_error naming the path.
  if (const auto ec = gravarAtomico(saida, std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size())))
    throw std::runtime_error("Não consegui gravar " + caminhoParaUtf8(saida) + ": " + mensagemDoSistema(ec));
}

}  // namespace k7
