#include "dj/exportacao/pdb.h"

#include <algorithm>
#include <stdexcept>

#include "base/ascii.h"
#include "base/utf8.h"
#include "dj/exportacao/binario.h"

namespace k7 {
namespace {

using bin::Campo;
using bin::le;

// ---- Layouts (all little-endian) ------------------------------------------------------------

// Page 0: the file header, then one pointer per table.
namespace cabecalho {
constexpr Campo TAMANHO_DA_PAGINA = le(0x04, 4);
constexpr Campo TABELAS = le(0x08, 4);
constexpr Campo PROXIMA_LIVRE = le(0x0C, 4);
constexpr Campo UM = le(0x10, 4);
constexpr Campo SEQUENCIA = le(0x14, 4);
constexpr std::size_t PONTEIROS = 0x1C;
constexpr std::size_t PONTEIRO = 16;
// One table pointer, relative to its start.
constexpr Campo TIPO = le(0x0, 4);
constexpr Campo CANDIDATA = le(0x4, 4);
constexpr Campo PRIMEIRA = le(0x8, 4);
constexpr Campo ULTIMA = le(0xC, 4);
}  // namespace cabecalho

// The header every page starts with.
namespace pagina {
constexpr Campo NUMERO = le(0x04, 4);
constexpr Campo TIPO = le(0x08, 4);
constexpr Campo PROXIMA = le(0x0C, 4);
constexpr Campo SEQUENCIA = le(0x10, 4);
constexpr Campo CONTAGENS = le(0x18, 3);  // bits 0-12 row offsets, bits 13-23 rows
constexpr Campo FLAGS = le(0x1B, 1);
constexpr std::uint32_t FLAG_INDICE = 0x40;  // clear on data pages
constexpr std::size_t HEAP = 0x28;
}  // namespace pagina

namespace indice {
constexpr std::uint32_t FLAGS = 0x64;
constexpr Campo NUMERO_DE_NOVO = le(0x28, 4);
constexpr Campo PRIMEIRA_DE_DADOS = le(0x2C, 4);
constexpr std::uint32_t SEM_DADOS = 0x03FFFFFF;
constexpr std::size_t ENTRADAS = 0x3C;
constexpr std::size_t N_ENTRADAS = 1004;
constexpr std::uint32_t ENTRADA_VAZIA = 0x1FFFFFF8;
void fixos(std::span<std::uint8_t> p) {
  bin::gravar(p, {{pagina::FLAGS, FLAGS},
                  {le(0x20, 2), 0x1FFF},
                  {le(0x22, 2), 0x1FFF},
                  {le(0x24, 2), N_ENTRADAS},
                  {le(0x30, 4), SEM_DADOS},
                  {le(0x3A, 2), 0x1FFF}});
}
}  // namespace indice

namespace dados {
constexpr std::uint32_t FLAGS = 0x24;
constexpr Campo LIVRE = le(0x1C, 2);
constexpr Campo USADO = le(0x1E, 2);
constexpr Campo LINHAS = le(0x20, 2);
// The row index grows from the page's end: group g of 16 rows ends 36·g bytes before it.
constexpr std::size_t GRUPO = 36;
constexpr std::size_t POR_GRUPO = 16;
constexpr std::size_t fimDoGrupo(std::size_t tamanhoDaPagina, std::size_t g) {
  return tamanhoDaPagina - GRUPO * g;
}
constexpr Campo presenca(std::size_t fim) {
  return le(fim - 4, 2);
}
constexpr Campo presencaDeNovo(std::size_t fim) {
  return le(fim - 2, 2);
}
constexpr Campo deslocamento(std::size_t fim, std::size_t r) {
  return le(fim - 6 - 2 * r, 2);
}
}  // namespace dados

// Rows; offsets from the row's start.

// Track, artist and album rows share their first field after the subtype: 0x20 times the
// row's place on its page, which only the page builder knows.
constexpr Campo DESLOCAMENTO_NO_INDICE = le(0x02, 2);

namespace faixa {
constexpr Campo SUBTIPO = le(0x00, 2);
constexpr Campo MASCARA = le(0x04, 4);
constexpr Campo SAMPLE_RATE = le(0x08, 4);
constexpr Campo TAMANHO = le(0x10, 4);
constexpr Campo U18 = le(0x18, 2);
constexpr Campo U1A = le(0x1A, 2);
constexpr Campo CAPA = le(0x1C, 4);
constexpr Campo TOM = le(0x20, 4);
constexpr Campo SELO = le(0x28, 4);
constexpr Campo BITRATE = le(0x30, 4);
constexpr Campo NUMERO = le(0x34, 4);
constexpr Campo TEMPO = le(0x38, 4);  // BPM x 100
constexpr Campo GENERO = le(0x3C, 4);
constexpr Campo ALBUM = le(0x40, 4);
constexpr Campo ARTISTA = le(0x44, 4);
constexpr Campo ID = le(0x48, 4);
constexpr Campo ANO = le(0x50, 2);
constexpr Campo PROFUNDIDADE = le(0x52, 2);
constexpr Campo DURACAO = le(0x54, 2);
constexpr Campo U56 = le(0x56, 2);
constexpr Campo COR = le(0x58, 1);
constexpr Campo NOTA = le(0x59, 1);
constexpr Campo U5C = le(0x5C, 2);
constexpr Campo texto(std::size_t i) {
  return le(0x5E + 2 * i, 2);
}
constexpr std::size_t FIXO = 0x88;
constexpr std::size_t N_TEXTOS = 21;
// The slots lerPdb decodes.
constexpr std::size_t ANALYZE_PATH = 14, COMMENT = 16, TITLE = 17, FILENAME = 19, FILE_PATH = 20;
}  // namespace faixa

namespace artista {
constexpr Campo SUBTIPO = le(0x00, 2);
constexpr Campo ID = le(0x04, 4);
constexpr Campo U8 = le(0x08, 1);
constexpr Campo NOME_PERTO = le(0x09, 1);  // offset of the name, one byte
constexpr Campo NOME_LONGE = le(0x0A, 2);  // in rows of subtype 0x64, a two-byte offset
constexpr std::size_t NOME = 0x0A;
constexpr std::size_t MINIMO = 28;
constexpr std::uint32_t SUBTIPO_LONGE = 0x64;
}  // namespace artista

namespace album {
constexpr Campo SUBTIPO = le(0x00, 2);
constexpr Campo ARTISTA = le(0x08, 4);
constexpr Campo ID = le(0x0C, 4);
constexpr Campo U14 = le(0x14, 1);
constexpr Campo NOME_PERTO = le(0x15, 1);
constexpr std::size_t NOME = 0x16;
}  // namespace album

namespace nomeado {  // genres and labels
constexpr Campo ID = le(0, 4);
constexpr std::size_t NOME = 4;
}  // namespace nomeado

namespace tom {
constexpr Campo ID = le(0, 4);
constexpr Campo ID_DE_NOVO = le(4, 4);
constexpr std::size_t NOME = 8;
}  // namespace tom

namespace capa {
constexpr Campo ID = le(0, 4);
constexpr std::size_t CAMINHO = 4;
}  // namespace capa

namespace cor {
constexpr Campo ID = le(4, 1);
constexpr Campo ID_DE_NOVO = le(5, 2);
constexpr std::size_t NOME = 8;
}  // namespace cor

namespace playlist {
constexpr Campo PAI = le(0, 4);
constexpr Campo ORDEM = le(8, 4);
constexpr Campo ID = le(12, 4);
constexpr Campo PASTA = le(16, 4);
constexpr std::size_t NOME = 20;
}  // namespace playlist

namespace item {
constexpr Campo INDICE = le(0, 4);
constexpr Campo FAIXA = le(4, 4);
constexpr Campo PLAYLIST = le(8, 4);
constexpr std::size_t TAMANHO = 12;
}  // namespace item

namespace coluna {
constexpr Campo ID = le(0, 2);
constexpr Campo CODIGO = le(2, 2);
constexpr std::size_t NOME = 4;
}  // namespace coluna

namespace propriedades {
constexpr Campo U0 = le(0, 4);
constexpr Campo FAIXAS = le(4, 4);
constexpr std::size_t DATA = 12;
}  // namespace propriedades

namespace str {
constexpr std::uint8_t LONGA_ASCII = 0x40;
constexpr std::uint8_t UTF16LE = 0x90;
constexpr Campo TOTAL = le(1, 2);
constexpr std::size_t CABECALHO = 4;
constexpr std::size_t CURTA_MAXIMA = 126;
constexpr char16_t ABRE_COLUNA = 0xFFFA, FECHA_COLUNA = 0xFFFB;
}  // namespace str

// ---- Fixed rows --------------------------------------------------------------------------

struct Coluna {
  std::uint16_t id, codigo;
  std::string_view nome;
};
constexpr std::array<Coluna, 27> COLUNAS = {{{1, 128, "GENRE"},
                                             {2, 129, "ARTIST"},
                                             {3, 130, "ALBUM"},
                                             {4, 131, "TRACK"},
                                             {5, 133, "BPM"},
                                             {6, 134, "RATING"},
                                             {7, 135, "YEAR"},
                                             {8, 136, "REMIXER"},
                                             {9, 137, "LABEL"},
                                             {10, 138, "ORIGINAL ARTIST"},
                                             {11, 139, "KEY"},
                                             {12, 141, "CUE"},
                                             {13, 142, "COLOR"},
                                             {14, 146, "TIME"},
                                             {15, 147, "BITRATE"},
                                             {16, 148, "FILE NAME"},
                                             {17, 132, "PLAYLIST"},
                                             {18, 152, "HOT CUE BANK"},
                                             {19, 149, "HISTORY"},
                                             {20, 145, "SEARCH"},
                                             {21, 150, "COMMENTS"},
                                             {22, 140, "DATE ADDED"},
                                             {23, 151, "DJ PLAY COUNT"},
                                             {24, 144, "FOLDER"},
                                             {25, 161, "DEFAULT"},
                                             {26, 162, "ALPHABET"},
                                             {27, 170, "MATCHING"}}};

using Oito = std::array<std::uint8_t, 8>;
constexpr std::array<Oito, 22> T17 = {
    {{0x01, 0, 0x01, 0, 0x63, 0x01, 0, 0},    {0x05, 0, 0x06, 0, 0x05, 0x01, 0, 0},
     {0x06, 0, 0x07, 0, 0x63, 0x01, 0, 0},    {0x07, 0, 0x08, 0, 0x63, 0x01, 0, 0},
     {0x08, 0, 0x09, 0, 0x63, 0x01, 0, 0},    {0x09, 0, 0x0A, 0, 0x63, 0x01, 0, 0},
     {0x0A, 0, 0x0B, 0, 0x63, 0x01, 0, 0},    {0x0D, 0, 0x0F, 0, 0x63, 0x01, 0, 0},
     {0x0E, 0, 0x13, 0, 0x04, 0x01, 0, 0},    {0x0F, 0, 0x14, 0, 0x06, 0x01, 0, 0},
     {0x10, 0, 0x15, 0, 0x63, 0x01, 0, 0},    {0x12, 0, 0x17, 0, 0x63, 0x01, 0, 0},
     {0x02, 0, 0x02, 0, 0x02, 0x00, 0x01, 0}, {0x03, 0, 0x03, 0, 0x03, 0x00, 0x02, 0},
     {0x04, 0, 0x04, 0, 0x01, 0x00, 0x03, 0}, {0x0B, 0, 0x0C, 0, 0x63, 0x00, 0x04, 0},
     {0x11, 0, 0x05, 0, 0x63, 0x00, 0x05, 0}, {0x13, 0, 0x16, 0, 0x63, 0x00, 0x06, 0},
     {0x14, 0, 0x12, 0, 0x63, 0x00, 0x07, 0}, {0x1B, 0, 0x1A, 0, 0x63, 0x02, 0x08, 0},
     {0x18, 0, 0x11, 0, 0x63, 0x00, 0x09, 0}, {0x16, 0, 0x1B, 0, 0x63, 0x00, 0x0A, 0}}};
constexpr std::array<Oito, 17> T18 = {{{0x01, 0, 0x06, 0, 0x01, 0, 0, 0},
                                       {0x15, 0, 0x07, 0, 0x01, 0, 0, 0},
                                       {0x0E, 0, 0x08, 0, 0x01, 0, 0, 0},
                                       {0x08, 0, 0x09, 0, 0x01, 0, 0, 0},
                                       {0x09, 0, 0x0A, 0, 0x01, 0, 0, 0},
                                       {0x0A, 0, 0x0B, 0, 0x01, 0, 0, 0},
                                       {0x0F, 0, 0x0D, 0, 0x01, 0, 0, 0},
                                       {0x0D, 0, 0x0F, 0, 0x01, 0, 0, 0},
                                       {0x17, 0, 0x10, 0, 0x01, 0, 0, 0},
                                       {0x16, 0, 0x11, 0, 0x01, 0, 0, 0},
                                       {0x19, 0, 0x00, 0, 0x00, 0x01, 0, 0},
                                       {0x1A, 0, 0x01, 0, 0x00, 0x02, 0, 0},
                                       {0x02, 0, 0x02, 0, 0x00, 0x03, 0, 0},
                                       {0x03, 0, 0x03, 0, 0x00, 0x04, 0, 0},
                                       {0x05, 0, 0x04, 0, 0x00, 0x05, 0, 0},
                                       {0x06, 0, 0x05, 0, 0x00, 0x06, 0, 0},
                                       {0x0B, 0, 0x0C, 0, 0x00, 0x07, 0, 0}}};

constexpr std::size_t N_TABELAS = TABELA.size();
enum Tipo : std::uint32_t {
  FAIXAS = 0,
  GENEROS = 1,
  ARTISTAS = 2,
  ALBUNS = 3,
  SELOS = 4,
  TONS = 5,
  CORES_ = 6,
  PLAYLISTS = 7,
  ITENS = 8,
  CAPAS = 13,
  COLUNAS_ = 16,
  T17_ = 17,
  T18_ = 18,
  PROPRIEDADES = 19
};

// ---- Strings -------------------------------------------------------------------------------

// Longer texts are cut, so that every row, even with all its strings long, fits on a page
// (a track row with seven such strings in UTF-16 stays under 3 800 bytes); no player shows
// more than this of a name anyway.
constexpr std::size_t MAXIMO_DE_CARACTERES = 255;

void anexarStrDS(std::vector<std::uint8_t>& v, std::string_view s) {
  if (soAscii(s)) {
    // The long form's two-byte length bounds what one string can hold.
    s = s.substr(0, std::min<std::size_t>(s.size(), 0xFFFF - str::CABECALHO));
    if (s.size() <= str::CURTA_MAXIMA) {
      v.push_back(static_cast<std::uint8_t>((s.size() + 1) * 2 + 1));
    } else {
      auto c = bin::anexar(v, str::CABECALHO);
      c[0] = str::LONGA_ASCII;
      bin::gravar(c, str::TOTAL, static_cast<std::uint32_t>(str::CABECALHO + s.size()));
    }
    bin::anexarTexto(v, s);
    return;
  }
  std::u16string u = bin::utf16(s);
  u.resize(std::min<std::size_t>(u.size(), (0xFFFF - str::CABECALHO) / 2));
  auto c = bin::anexar(v, str::CABECALHO);
  c[0] = str::UTF16LE;
  bin::gravar(c, str::TOTAL, static_cast<std::uint32_t>(str::CABECALHO + 2 * u.size()));
  bin::anexarUtf16(v, u, bin::Ordem::LE);
}

// Column names: UTF-16LE with the whole name between the code units 0xFFFA and 0xFFFB.
void anexarStrColuna(std::vector<std::uint8_t>& v, std::string_view nome) {
  std::u16string u;
  u.push_back(str::ABRE_COLUNA);
  u += bin::utf16(nome);
  u.push_back(str::FECHA_COLUNA);
  auto c = bin::anexar(v, str::CABECALHO);
  c[0] = str::UTF16LE;
  bin::gravar(c, str::TOTAL, static_cast<std::uint32_t>(str::CABECALHO + 2 * u.size()));
  bin::anexarUtf16(v, u, bin::Ordem::LE);
}

// The longest head of a text that takes at most MAXIMO_DE_CARACTERES UTF-16 code units (a
// character outside the basic plane takes two), cut between characters. Broken UTF-8 is
// repaired first: each of its bytes may become a U+FFFD of its own and must be counted so.
std::string cortado(std::string_view entrada) {
  std::string s = utf8Valido(entrada) ? std::string(entrada) : utf8Reparado(entrada);
  std::size_t unidades = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    unidades += c >= 0xF0 ? 2 : 1;
    if (unidades > MAXIMO_DE_CARACTERES) return s.substr(0, i);
  }
  return s;
}

// ---- Building rows -------------------------------------------------------------------------

// The rows of one table, back to back; rows of tracks, artists and albums carry an index
// shift that the page builder rewrites.
struct Linhas {
  std::vector<std::uint8_t> bytes;
  std::vector<std::size_t> inicio;
  bool comDeslocamento = false;

  std::size_t size() const { return inicio.size(); }
  std::span<const std::uint8_t> linha(std::size_t i) const {
    const std::size_t fim = i + 1 < inicio.size() ? inicio[i + 1] : bytes.size();
    return std::span(bytes).subspan(inicio[i], fim - inicio[i]);
  }
  // Starts a row with `fixo` zeroed bytes; fields are written through atual().
  void nova(std::size_t fixo) {
    inicio.push_back(bytes.size());
    bytes.resize(bytes.size() + fixo);
  }
  std::span<std::uint8_t> atual() { return std::span(bytes).subspan(inicio.back()); }
  std::size_t tamanhoAtual() const { return bytes.size() - inicio.back(); }
  // Pads the current row with zeros up to `tamanho` bytes.
  void completar(std::size_t tamanho) {
    if (tamanhoAtual() < tamanho) bytes.resize(inicio.back() + tamanho);
  }
};

void linhaFaixa(Linhas& t, const FaixaPdb& f) {
  t.nova(faixa::FIXO);
  auto r = t.atual();
  bin::gravar(r, {{faixa::SUBTIPO, 0x0024},
                  {faixa::MASCARA, 0x000C0700},
                  {faixa::U18, 0x4A68},
                  {faixa::U1A, 0x78F7},
                  {faixa::U56, 0x0029},
                  {faixa::U5C, 3}});
  bin::gravar(r, {{faixa::SAMPLE_RATE, f.sampleRate},
                  {faixa::TAMANHO, static_cast<std::uint32_t>(std::min<std::uint64_t>(f.fileSize, 0xFFFFFFFF))},
                  {faixa::CAPA, f.artworkId},
                  {faixa::TOM, f.keyId},
                  {faixa::SELO, f.labelId},
                  {faixa::BITRATE, f.bitrate},
                  {faixa::NUMERO, f.trackNumber},
                  {faixa::TEMPO, bin::arredondado(f.bpm * 100)},
                  {faixa::GENERO, f.genreId},
                  {faixa::ALBUM, f.albumId},
                  {faixa::ARTISTA, f.artistId},
                  {faixa::ID, f.id},
                  {faixa::ANO, f.year},
                  {faixa::PROFUNDIDADE, f.sampleDepth},
                  {faixa::DURACAO, bin::arredondado(f.duration, 0xFFFF)},
                  {faixa::COR, f.colorId},
                  {faixa::NOTA, f.rating}});
  const std::array<std::string, faixa::N_TEXTOS> textos = {"",
                                                           "",
                                                           "1",
                                                           "1",
                                                           "1",
                                                           "",
                                                           "",
                                                           "ON",
                                                           "",
                                                           "",
                                                           cortado(f.dateAdded),
                                                           "",
                                                           "",
                                                           "",
                                                           cortado(f.analyzePath),
                                                           cortado(f.analyzeDate),
                                                           cortado(f.comment),
                                                           cortado(f.title),
                                                           "",
                                                           cortado(f.filename),
                                                           cortado(f.filePath)};
  for (std::size_t i = 0; i < textos.size(); ++i) {
    const auto pos = static_cast<std::uint32_t>(t.tamanhoAtual());
    bin::gravar(t.atual(), faixa::texto(i), pos);
    anexarStrDS(t.bytes, textos[i]);
  }
}

void linhaArtista(Linhas& t, const NomePdb& a) {
  t.nova(artista::NOME);
  bin::gravar(t.atual(), {{artista::SUBTIPO, 0x0060},
                          {artista::ID, a.id},
                          {artista::U8, 0x03},
                          {artista::NOME_PERTO, static_cast<std::uint32_t>(artista::NOME)}});
  anexarStrDS(t.bytes, cortado(a.name));
  t.completar(artista::MINIMO);
}

void linhaAlbum(Linhas& t, const AlbumPdb& a) {
  t.nova(album::NOME);
  bin::gravar(t.atual(), {{album::SUBTIPO, 0x0080},
                          {album::ARTISTA, a.artistId},
                          {album::ID, a.id},
                          {album::U14, 0x03},
                          {album::NOME_PERTO, static_cast<std::uint32_t>(album::NOME)}});
  anexarStrDS(t.bytes, cortado(a.name));
}

void linhaNomeada(Linhas& t, const NomePdb& n) {
  t.nova(nomeado::NOME);
  bin::gravar(t.atual(), nomeado::ID, n.id);
  anexarStrDS(t.bytes, cortado(n.name));
}

void linhaTom(Linhas& t, const NomePdb& n) {
  t.nova(tom::NOME);
  bin::gravar(t.atual(), {{tom::ID, n.id}, {tom::ID_DE_NOVO, n.id}});
  anexarStrDS(t.bytes, cortado(n.name));
}

void linhaCapa(Linhas& t, const CapaPdb& c) {
  t.nova(capa::CAMINHO);
  bin::gravar(t.atual(), capa::ID, c.id);
  anexarStrDS(t.bytes, cortado(c.path));
}

void linhaCor(Linhas& t, std::uint32_t id, std::string_view nome) {
  t.nova(cor::NOME);
  bin::gravar(t.atual(), {{cor::ID, id}, {cor::ID_DE_NOVO, id}});
  anexarStrDS(t.bytes, nome);
}

void linhaPlaylist(Linhas& t, const PlaylistPdb& p) {
  t.nova(playlist::NOME);
  bin::gravar(t.atual(), {{playlist::PAI, p.parentId},
                          {playlist::ORDEM, p.sort},
                          {playlist::ID, p.id},
                          {playlist::PASTA, p.folder ? 1u : 0u}});
  anexarStrDS(t.bytes, cortado(p.name));
}

void linhaItem(Linhas& t, const ItemPdb& e) {
  t.nova(item::TAMANHO);
  bin::gravar(t.atual(), {{item::INDICE, e.index}, {item::FAIXA, e.trackId}, {item::PLAYLIST, e.playlistId}});
}

void linhaColuna(Linhas& t, const Coluna& c) {
  t.nova(coluna::NOME);
  bin::gravar(t.atual(), {{coluna::ID, c.id}, {coluna::CODIGO, c.codigo}});
  anexarStrColuna(t.bytes, c.nome);
}

void linhaFixa(Linhas& t, const Oito& o) {
  t.nova(0);
  t.bytes.insert(t.bytes.end(), o.begin(), o.end());
}

void linhaPropriedades(Linhas& t, const DescricaoPdb& d) {
  t.nova(propriedades::DATA);
  bin::gravar(t.atual(), {{propriedades::U0, 0x00000280},
                          {propriedades::FAIXAS, d.tracks.empty() ? 1u : static_cast<std::uint32_t>(d.tracks.size())}});
  anexarStrDS(t.bytes, cortado(d.data));
  t.bytes.push_back(0x19);
  t.bytes.push_back(0x1E);
  anexarStrDS(t.bytes, "1000");
  anexarStrDS(t.bytes, cortado(d.aparelho));
}

std::array<Linhas, N_TABELAS> linhasDe(const DescricaoPdb& d) {
  std::array<Linhas, N_TABELAS> t;
  t[FAIXAS].comDeslocamento = t[ARTISTAS].comDeslocamento = t[ALBUNS].comDeslocamento = true;
  // Room for typical rows up front, so that large collections are not copied as they grow.
  auto reservar = [&](Tipo tipo, std::size_t linhas, std::size_t bytesPorLinha) {
    t[tipo].inicio.reserve(linhas);
    t[tipo].bytes.reserve(linhas * bytesPorLinha);
  };
  reservar(FAIXAS, d.tracks.size(), faixa::FIXO + 256);
  reservar(ARTISTAS, d.artists.size(), 40);
  reservar(ITENS, d.entries.size(), item::TAMANHO);
  for (const auto& f : d.tracks) linhaFaixa(t[FAIXAS], f);
  for (const auto& g : d.genres) linhaNomeada(t[GENEROS], g);
  for (const auto& a : d.artists) linhaArtista(t[ARTISTAS], a);
  for (const auto& a : d.albums) linhaAlbum(t[ALBUNS], a);
  for (const auto& s : d.labels) linhaNomeada(t[SELOS], s);
  for (const auto& k : d.keys) linhaTom(t[TONS], k);
  for (const auto& c : d.artwork) linhaCapa(t[CAPAS], c);
  for (std::size_t i = 0; i < CORES.size(); ++i) linhaCor(t[CORES_], static_cast<std::uint32_t>(i + 1), CORES[i]);
  for (const auto& p : d.playlists) linhaPlaylist(t[PLAYLISTS], p);
  for (const auto& e : d.entries) linhaItem(t[ITENS], e);
  for (const auto& c : COLUNAS) linhaColuna(t[COLUNAS_], c);
  for (const auto& o : T17) linhaFixa(t[T17_], o);
  for (const auto& o : T18) linhaFixa(t[T18_], o);
  linhaPropriedades(t[PROPRIEDADES], d);
  return t;
}

// ---- Pages ---------------------------------------------------------------------------------

constexpr std::size_t alinhado(std::size_t n) {
  return (n + 3) & ~std::size_t{3};
}

struct PaginaDeDados {
  std::size_t primeira = 0;  // first row
  std::size_t n = 0;
  std::size_t usado = 0;  // heap bytes, rows rounded up to 4
};

// Fills pages in row order; every started group of the row index counts with its full size.
std::vector<PaginaDeDados> distribuir(const Linhas& t) {
  std::vector<PaginaDeDados> paginas;
  PaginaDeDados p;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const std::size_t l = alinhado(t.linha(i).size());
    const std::size_t grupos = p.n / dados::POR_GRUPO + 1;
    if (p.n > 0 && pagina::HEAP + p.usado + l + dados::GRUPO * grupos > PAGINA) {
      paginas.push_back(p);
      p = {i, 0, 0};
    }
    ++p.n;
    p.usado += l;
  }
  if (p.n > 0) paginas.push_back(p);
  return paginas;
}

struct Numeracao {
  std::uint32_t indice = 0;
  std::vector<std::uint32_t> dados;
  std::uint32_t vazia = 0;      // the blank page of a table without rows
  std::uint32_t candidata = 0;  // the empty-candidate page
  std::uint32_t ultima() const { return dados.empty() ? indice : dados.back(); }
};

void escreverIndice(std::span<std::uint8_t> p, std::uint32_t tipo, const Numeracao& n) {
  const bool temDados = !n.dados.empty();
  bin::gravar(p, {{pagina::NUMERO, n.indice},
                  {pagina::TIPO, tipo},
                  {pagina::PROXIMA, temDados ? n.dados.front() : n.vazia},
                  {pagina::SEQUENCIA, tipo + 1},
                  {indice::NUMERO_DE_NOVO, n.indice},
                  {indice::PRIMEIRA_DE_DADOS, temDados ? n.dados.front() : indice::SEM_DADOS}});
  indice::fixos(p);
  for (std::size_t e = 0; e < indice::N_ENTRADAS; ++e)
    bin::gravar(p, le(indice::ENTRADAS + 4 * e, 4), indice::ENTRADA_VAZIA);
}

void escreverDados(std::span<std::uint8_t> p, std::uint32_t tipo, std::uint32_t numero, std::uint32_t proxima,
                   const Linhas& t, const PaginaDeDados& pd) {
  const std::size_t n = pd.n;
  const std::size_t grupos = (n + dados::POR_GRUPO - 1) / dados::POR_GRUPO;
  bin::gravar(p, {{pagina::NUMERO, numero},
                  {pagina::TIPO, tipo},
                  {pagina::PROXIMA, proxima},
                  {pagina::SEQUENCIA, tipo + 1},
                  {pagina::CONTAGENS, static_cast<std::uint32_t>(n | (n << 13))},
                  {pagina::FLAGS, dados::FLAGS},
                  {dados::LIVRE, static_cast<std::uint32_t>(PAGINA - pagina::HEAP - pd.usado - (2 * n + 4 * grupos))},
                  {dados::USADO, static_cast<std::uint32_t>(pd.usado)},
                  {dados::LINHAS, static_cast<std::uint32_t>(n)}});
  std::size_t off = 0;
  for (std::size_t j = 0; j < n; ++j) {
    const auto linha = t.linha(pd.primeira + j);
    auto destino = p.subspan(pagina::HEAP + off, linha.size());
    std::copy(linha.begin(), linha.end(), destino.begin());
    if (t.comDeslocamento) bin::gravar(destino, DESLOCAMENTO_NO_INDICE, static_cast<std::uint32_t>(0x20 * j));
    const std::size_t fim = dados::fimDoGrupo(PAGINA, j / dados::POR_GRUPO);
    bin::gravar(p, dados::deslocamento(fim, j % dados::POR_GRUPO), static_cast<std::uint32_t>(off));
    off += alinhado(linha.size());
  }
  for (std::size_t g = 0; g < grupos; ++g) {
    const std::size_t nesta = std::min(dados::POR_GRUPO, n - g * dados::POR_GRUPO);
    const std::uint32_t bits = nesta == dados::POR_GRUPO ? 0xFFFF : (1u << nesta) - 1;
    const std::size_t fim = dados::fimDoGrupo(PAGINA, g);
    bin::gravar(p, {{dados::presenca(fim), bits}, {dados::presencaDeNovo(fim), bits}});
  }
}

}  // namespace

std::vector<std::uint8_t> strDS(std::string_view texto) {
  std::vector<std::uint8_t> v;
  anexarStrDS(v, texto);
  return v;
}

std::vector<std::uint8_t> montarPdb(const DescricaoPdb& d) {
  const auto linhas = linhasDe(d);
  std::array<std::vector<PaginaDeDados>, N_TABELAS> distribuicao;
  for (std::size_t t = 0; t < N_TABELAS; ++t) distribuicao[t] = distribuir(linhas[t]);

  std::array<Numeracao, N_TABELAS> num;
  std::uint32_t proxima = 1;
  for (std::size_t t = 0; t < N_TABELAS; ++t) {
    num[t].indice = proxima++;
    for (std::size_t i = 0; i < distribuicao[t].size(); ++i) num[t].dados.push_back(proxima++);
    if (distribuicao[t].empty()) num[t].vazia = proxima++;
  }
  const std::uint32_t paginas = proxima;
  for (std::size_t t = 0; t < N_TABELAS; ++t) num[t].candidata = num[t].dados.empty() ? num[t].vazia : proxima++;

  std::vector<std::uint8_t> arq(static_cast<std::size_t>(paginas) * PAGINA);
  const std::span<std::uint8_t> tudo(arq);
  auto pag = [&](std::uint32_t n) { return tudo.subspan(n * PAGINA, PAGINA); };

  bin::gravar(pag(0), {{cabecalho::TAMANHO_DA_PAGINA, PAGINA},
                       {cabecalho::TABELAS, N_TABELAS},
                       {cabecalho::PROXIMA_LIVRE, proxima},
                       {cabecalho::UM, 1},
                       {cabecalho::SEQUENCIA, N_TABELAS + 1}});
  for (std::uint32_t t = 0; t < N_TABELAS; ++t) {
    auto ptr = pag(0).subspan(cabecalho::PONTEIROS + cabecalho::PONTEIRO * t, cabecalho::PONTEIRO);
    bin::gravar(ptr, {{cabecalho::TIPO, t},
                      {cabecalho::CANDIDATA, num[t].candidata},
                      {cabecalho::PRIMEIRA, num[t].indice},
                      {cabecalho::ULTIMA, num[t].ultima()}});
    escreverIndice(pag(num[t].indice), t, num[t]);
    const auto& ds = num[t].dados;
    for (std::size_t i = 0; i < ds.size(); ++i) {
      const std::uint32_t seguinte = i + 1 < ds.size() ? ds[i + 1] : num[t].candidata;
      escreverDados(pag(ds[i]), t, ds[i], seguinte, linhas[t], distribuicao[t][i]);
    }
  }
  return arq;
}

// ---- Reading -------------------------------------------------------------------------------

std::string lerStrDS(std::span<const std::uint8_t> b, std::size_t pos) {
  if (pos >= b.size()) return {};
  const std::uint8_t tipo = b[pos];
  if (tipo & 1) {
    const std::size_t n = std::min<std::size_t>(tipo / 2 > 0 ? tipo / 2 - 1 : 0, b.size() - pos - 1);
    const auto* c = reinterpret_cast<const char*>(b.data() + pos + 1);
    return utf8Reparado(std::string_view(c, n));
  }
  const auto s = b.subspan(pos);
  const std::size_t total = std::min<std::size_t>(bin::ler(s, str::TOTAL), s.size());
  if (total < str::CABECALHO) return {};
  if (tipo == str::LONGA_ASCII) {
    const auto* c = reinterpret_cast<const char*>(s.data() + str::CABECALHO);
    return utf8Reparado(std::string_view(c, total - str::CABECALHO));
  }
  if (tipo == str::UTF16LE) {
    std::u16string u;
    for (std::size_t i = str::CABECALHO; i + 2 <= total; i += 2) {
      const auto cu = static_cast<char16_t>(bin::ler(s, le(i, 2)));
      if (cu != str::ABRE_COLUNA && cu != str::FECHA_COLUNA) u.push_back(cu);
    }
    return bin::utf8(u);
  }
  return {};
}

namespace {

void lerLinha(LeituraPdb& r, std::uint32_t tipo, std::span<const std::uint8_t> l) {
  using bin::ler;
  switch (tipo) {
    case FAIXAS: {
      FaixaLida f;
      f.id = ler(l, faixa::ID);
      f.bpm = ler(l, faixa::TEMPO) / 100.0;
      f.keyId = ler(l, faixa::TOM);
      f.artistId = ler(l, faixa::ARTISTA);
      f.albumId = ler(l, faixa::ALBUM);
      f.genreId = ler(l, faixa::GENERO);
      f.artworkId = ler(l, faixa::CAPA);
      f.duracao = static_cast<int>(ler(l, faixa::DURACAO));
      f.sampleRate = ler(l, faixa::SAMPLE_RATE);
      auto texto = [&](std::size_t i) {
        return bin::cabe(l, faixa::texto(i)) ? lerStrDS(l, ler(l, faixa::texto(i))) : std::string();
      };
      f.title = texto(faixa::TITLE);
      f.filename = texto(faixa::FILENAME);
      f.filePath = texto(faixa::FILE_PATH);
      f.analyzePath = texto(faixa::ANALYZE_PATH);
      f.comment = texto(faixa::COMMENT);
      r.faixas.push_back(std::move(f));
      break;
    }
    case ARTISTAS: {
      // rekordbox also writes rows of subtype 0x64, whose name offset takes two bytes.
      const bool longe = (ler(l, artista::SUBTIPO) & 0xFF) == artista::SUBTIPO_LONGE;
      const std::size_t pos = longe ? ler(l, artista::NOME_LONGE) : ler(l, artista::NOME_PERTO);
      r.artistas[ler(l, artista::ID)] = lerStrDS(l, pos);
      break;
    }
    case TONS:
      r.tons[ler(l, tom::ID)] = lerStrDS(l, tom::NOME);
      break;
    case GENEROS:
      r.generos[ler(l, nomeado::ID)] = lerStrDS(l, nomeado::NOME);
      break;
    case ALBUNS:
      if (bin::cabe(l, album::NOME_PERTO)) r.albuns[ler(l, album::ID)] = lerStrDS(l, ler(l, album::NOME_PERTO));
      break;
    case CAPAS:
      if (bin::cabe(l, capa::ID)) r.capas[ler(l, capa::ID)] = lerStrDS(l, capa::CAMINHO);
      break;
    case PLAYLISTS:
      r.playlists.push_back({ler(l, playlist::ID), lerStrDS(l, playlist::NOME)});
      break;
    case ITENS:
      if (bin::cabe(l, item::PLAYLIST))
        r.itens.push_back({ler(l, item::INDICE), ler(l, item::FAIXA), ler(l, item::PLAYLIST)});
      break;
    default:
      break;
  }
}

}  // namespace

LeituraPdb lerPdb(std::span<const std::uint8_t> arq) {
  if (arq.size() < cabecalho::PONTEIROS) throw std::runtime_error("export.pdb incompleto: falta o cabeçalho");
  const std::size_t tamanho = bin::ler(arq, cabecalho::TAMANHO_DA_PAGINA);
  // A page must at least hold its header and one group of the row index.
  if (tamanho < pagina::HEAP + dados::GRUPO || tamanho > (1u << 16))
    throw std::runtime_error("export.pdb inválido: tamanho de página " + std::to_string(tamanho));
  const std::size_t tabelas = bin::ler(arq, cabecalho::TABELAS);

  LeituraPdb r;
  // A table's pages chain from its first to its last. A valid chain is as long as the file lets
  // it be; one that leaves the file or comes back to a page it has passed is a damaged file, and
  // reading on would either stop short or never stop.
  const std::size_t paginas = arq.size() / tamanho;
  std::vector<bool> vistas(paginas);
  for (std::size_t t = 0; t < tabelas; ++t) {
    const std::size_t inicio = cabecalho::PONTEIROS + cabecalho::PONTEIRO * t;
    if (inicio + cabecalho::PONTEIRO > arq.size()) throw std::runtime_error("export.pdb incompleto: falta o cabeçalho");
    const auto ptr = arq.subspan(inicio, cabecalho::PONTEIRO);
    const std::uint32_t tipo = bin::ler(ptr, cabecalho::TIPO);
    const std::uint32_t ultima = bin::ler(ptr, cabecalho::ULTIMA);
    std::uint64_t n = bin::ler(ptr, cabecalho::PRIMEIRA);
    std::size_t linhas = 0;
    const auto danificada = [&](const std::string& porque) {
      return std::runtime_error("export.pdb danificado: a tabela " + std::to_string(tipo) + " " + porque);
    };
    while (true) {
      if (n >= paginas)
        throw danificada("passa pela página " + std::to_string(n) + ", fora do arquivo de " + std::to_string(paginas) +
                         " páginas");
      if (vistas[n]) throw danificada("volta à página " + std::to_string(n) + " sem chegar à última");
      vistas[n] = true;
      const auto p = arq.subspan(static_cast<std::size_t>(n * tamanho), tamanho);
      if (!(bin::ler(p, pagina::FLAGS) & pagina::FLAG_INDICE)) {
        const std::size_t deslocamentos = bin::ler(p, pagina::CONTAGENS) & 0x1FFF;
        for (std::size_t k = 0; k < deslocamentos; ++k) {
          const std::size_t g = k / dados::POR_GRUPO, j = k % dados::POR_GRUPO;
          if (dados::GRUPO * (g + 1) > tamanho - pagina::HEAP) break;
          const std::size_t fim = dados::fimDoGrupo(tamanho, g);
          if (!(bin::ler(p, dados::presenca(fim)) >> j & 1)) continue;
          const std::size_t pos = pagina::HEAP + bin::ler(p, dados::deslocamento(fim, j));
          if (pos >= tamanho) continue;
          ++linhas;
          lerLinha(r, tipo, p.subspan(pos));
        }
      }
      if (n == ultima) break;
      n = bin::ler(p, pagina::PROXIMA);
    }
    r.tabelas[tipo] += linhas;
  }
  return r;
}

}  // namespace k7
