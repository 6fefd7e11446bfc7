/*
 * Checks what montarPendrive lays out for a stick: a list of files, each a path and its bytes, in
 * write order, with per track the analysis DAT, the analysis EXT and, when the track has bytes,
 * its audio, plus any artwork, and export.pdb always last. The tests read that list back with
 * lerPdb and lerAnlz and compare rows, ids, the playlist tree, file names and seek indexes with
 * the tracks given. faixa builds one fully analysed track, and arquivo and pdbDe pick a file out
 * of the list. Two real rekordbox exports are held to the same tree rules as the program's own
 * database, and the naming helpers are checked alone with worked values.
 */
#include "dj/exportacao/montagem_do_pendrive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <cstdint>
#include <string>
#include <vector>

#include "dj/exportacao/anlz.h"
#include "dj/exportacao/pdb.h"
#include "support/arquivos_de_teste.h"

namespace k7 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A track with every field the database and analysis files use: 128 BPM over 300 s, key 8A and
// energy 7 (hence the comment 8A - Energia 7), and one hot cue and one memory cue at 100 ms. The
// audio bytes are i*7 truncated to a byte, so a swapped or shifted audio file shows up in a byte
// comparison.
FaixaDoPendrive faixa(std::string arquivo, std::string artista, std::size_t tamanho = 1000) {
  FaixaDoPendrive f;
  f.arquivo = std::move(arquivo);
  f.titulo = "Title";
  f.artista = std::move(artista);
  f.estado = EstadoFaixa::pronta;
  f.bpm = 128;
  f.primeiroMs = 100;
  f.duracao = 300;
  f.tom = Tom{"Am", 9, true, "8A", 0.5};
  f.energia = 7;
  f.hotCues = {{1, 100, "Intro"}};
  f.memoria = {{100}};
  Ondas o;
  o.prev400.h.assign(400, 3);
  o.detalhe.h.assign(10, 5);
  o.cor.assign(10, {1, 1, 1, 5});
  f.ondas = o;
  f.bytes = Bytes(tamanho);
  for (std::size_t i = 0; i < tamanho; ++i) (*f.bytes)[i] = static_cast<std::uint8_t>(i * 7);
  return f;
}

std::vector<std::string> caminhos(const MapaDoPendrive& m) {
  std::vector<std::string> r;
  for (const auto& a : m) r.push_back(a.caminho);
  return r;
}

// Matches the path exactly, unlike a suffix search. It throws when the path is absent, so the test
// fails naming the missing path.
const ArquivoDoPendrive& arquivo(const MapaDoPendrive& m, std::string_view caminho) {
  auto it = std::find_if(m.begin(), m.end(), [&](const auto& a) { return a.caminho == caminho; });
  if (it == m.end()) throw std::runtime_error("sem " + std::string(caminho));
  return *it;
}

LeituraPdb pdbDe(const MapaDoPendrive& m) {
  return lerPdb(arquivo(m, CAMINHO_DO_PDB).bytes);
}

TEST(MontarPendrive, UmaFaixaNaOrdemDeGravacao) {
  const FaixaDoPendrive f = faixa("Artist - Title.mp3", "Artist");
  const Bytes audio = *f.bytes;
  OpcoesDoPendrive o;
  o.data = "2026-05-04";
  const MapaDoPendrive m = montarPendrive({f}, o);
  EXPECT_EQ(caminhos(m),
            (std::vector<std::string>{"/PIONEER/USBANLZ/P000/00000001/ANLZ0000.DAT",
                                      "/PIONEER/USBANLZ/P000/00000001/ANLZ0000.EXT",
                                      "/Contents/Artist/Artist - Title.mp3", "/PIONEER/rekordbox/export.pdb"}));
  // m[2] is the audio, passed through byte for byte.
  EXPECT_EQ(m[2].bytes, audio);

  const LeituraPdb l = pdbDe(m);
  ASSERT_EQ(l.faixas.size(), 1u);
  const FaixaLida& t = l.faixas[0];
  // Track ids start at 1, in the order the tracks were given.
  EXPECT_EQ(t.id, 1u);
  EXPECT_EQ(t.title, "Title");
  EXPECT_EQ(t.comment, "8A - Energia 7");
  EXPECT_EQ(t.filename, "Artist - Title.mp3");
  EXPECT_EQ(t.filePath, "/Contents/Artist/Artist - Title.mp3");
  EXPECT_EQ(t.analyzePath, "/PIONEER/USBANLZ/P000/00000001/ANLZ0000.DAT");
  EXPECT_DOUBLE_EQ(t.bpm, 128);
  EXPECT_EQ(t.duration, 300);
  // sampleRate was never set on this track, and the row holds 44100; a value that is set, such as
  // 48000 below, is kept.
  EXPECT_EQ(t.sampleRate, 44100u);
  EXPECT_EQ(l.artistas, (std::map<std::uint32_t, std::string>{{1, "Artist"}}));
  EXPECT_EQ(t.artistId, 1u);
  EXPECT_EQ(l.tons, (std::map<std::uint32_t, std::string>{{1, "8A"}}));
  EXPECT_EQ(t.keyId, 1u);
  ASSERT_EQ(l.playlists.size(), 1u);
  // With no tree and no playlist name, a single playlist called K7 DJ holds every track.
  EXPECT_EQ(l.playlists[0].name, "K7 DJ");
  EXPECT_EQ(l.itens, (std::vector<ItemPdb>{{1, 1, 1}}));
  EXPECT_EQ(l.tabelas.at(1), 0u);  // no genre
  EXPECT_EQ(l.tabelas.at(3), 0u);  // no album

  // The export date and device name in the properties row.
  const Bytes& pdb = arquivo(m, CAMINHO_DO_PDB).bytes;
  const std::string pdbTexto(pdb.begin(), pdb.end());
  // The text is split into adjacent literals because a hex escape takes every hex digit after it:
  // "\x0B1000" would be one escape, not \x0B followed by 1000.
  EXPECT_NE(pdbTexto.find("\x17"
                          "2026-05-04\x19\x1E\x0B"
                          "1000\x0DK7 DJ"),
            std::string::npos);

  // Both analysis files point at the audio file and carry the track's grid and cues.
  const LeituraAnlz dat = lerAnlz(m[0].bytes), ext = lerAnlz(m[1].bytes);
  EXPECT_EQ(dat.caminho, "/Contents/Artist/Artist - Title.mp3");
  EXPECT_EQ(ext.caminho, dat.caminho);
  // 640 beats: 300 s at 128 BPM is 300 × 128 / 60 = 640.
  EXPECT_EQ(dat.batidas.size(), 640u);
  ASSERT_EQ(dat.hotCues.size(), 1u);
  EXPECT_EQ(ext.hotCues2.at(0).nome, "Intro");
  EXPECT_EQ(dat.memoria.size(), 1u);
  // 10 is the length given to the detail and colour waveforms; pwav[0] is the preview height 3.
  EXPECT_EQ(ext.pwv3.size(), 10u);
  EXPECT_EQ(dat.pwav[0], 3);
  EXPECT_EQ(dat.vbr[1], 2u);  // 1000 bytes over 400 entries
}

TEST(MontarPendrive, IdsNaOrdemDaPrimeiraAparicao) {
  // Artists B, A, B, none, A get ids 1, 2, 1, 3, 2 by first appearance, the empty one as Sem
  // artista. Keys 8A, 8B, Dm, none, none get 1, 2, 3, 0, 0, where 0 means no key row.
  std::vector<FaixaDoPendrive> fs = {faixa("a.mp3", "B"), faixa("b.flac", "A"), faixa("c.wav", "B"), faixa("d.mp3", ""),
                                     faixa("e.mp3", "A")};
  fs[1].tom = Tom{"C", 0, false, "8B", 0.3};
  fs[1].energia.reset();
  fs[2].tom = Tom{"Dm", 2, true, "", 0.1};  // no Camelot code: the key row takes the note name
  fs[3].tom.reset();
  fs[3].energia = 5;
  fs[4].tom.reset();
  fs[4].energia.reset();
  fs[0].genero = "House";
  fs[2].genero = "House";
  fs[4].genero = "Disco";
  fs[1].album = "Disco Um";
  fs[1].bitrate = 320;
  fs[1].sampleRate = 48000;
  OpcoesDoPendrive o;
  o.playlist = "Noite";
  const MapaDoPendrive m = montarPendrive(fs, o);
  // Five tracks with three files each, plus export.pdb; there is no artwork.
  EXPECT_EQ(m.size(), 5u * 3 + 1);
  const LeituraPdb l = pdbDe(m);
  EXPECT_EQ(l.artistas, (std::map<std::uint32_t, std::string>{{1, "B"}, {2, "A"}, {3, "Sem artista"}}));
  EXPECT_EQ(l.tons, (std::map<std::uint32_t, std::string>{{1, "8A"}, {2, "8B"}, {3, "Dm"}}));
  std::vector<std::uint32_t> artistas, tons;
  std::vector<std::string> comentarios;
  for (const auto& f : l.faixas) {
    artistas.push_back(f.artistId);
    tons.push_back(f.keyId);
    comentarios.push_back(f.comment);
  }
  EXPECT_EQ(artistas, (std::vector<std::uint32_t>{1, 2, 1, 3, 2}));
  EXPECT_EQ(tons, (std::vector<std::uint32_t>{1, 2, 3, 0, 0}));
  // The comment joins the Camelot code and the energy with " - " and drops whichever is missing.
  // Track 2's key has no Camelot code, so only Energia 7 remains, though its key row reads Dm.
  EXPECT_EQ(comentarios, (std::vector<std::string>{"8A - Energia 7", "8B", "Energia 7", "Energia 5", ""}));
  EXPECT_EQ(l.tabelas.at(1), 2u);  // House, Disco
  EXPECT_EQ(l.tabelas.at(3), 1u);  // the one album
  EXPECT_EQ(l.faixas[1].sampleRate, 48000u);
  // The empty artist names the folder too.
  EXPECT_EQ(l.faixas[3].filePath, "/Contents/Sem artista/d.mp3");
  EXPECT_EQ(l.playlists.at(0).name, "Noite");
  EXPECT_EQ(l.itens.size(), 5u);
  EXPECT_EQ(l.itens[4], (ItemPdb{5, 5, 1}));

  // An empty playlist name falls back to K7 DJ.
  o.playlist = "";
  EXPECT_EQ(pdbDe(montarPendrive({faixa("a.mp3", "B")}, o)).playlists.at(0).name, "K7 DJ");
}

// The rules the real rekordbox exports keep for the playlist tree: every parent is a folder row;
// the sort orders under one parent are 0, 1, 2...; entries belong to playlist rows (never to a
// folder), name tracks of the file, and are numbered 1, 2, 3... within their playlist.
void conferirArvore(const LeituraPdb& l) {
  // emplace returns false on a repeated id, which flags duplicate playlist rows.
  std::map<std::uint32_t, const PlaylistLida*> porId;
  for (const auto& p : l.playlists) EXPECT_TRUE(porId.emplace(p.id, &p).second) << "id repetido " << p.id;
  std::map<std::uint32_t, std::vector<std::uint32_t>> ordens;
  for (const auto& p : l.playlists) {
    if (p.parentId != 0) {
      // An ASSERT inside a void helper leaves only the helper, so the calling test keeps running
      // after it fails.
      ASSERT_TRUE(porId.contains(p.parentId)) << p.name;
      EXPECT_TRUE(porId.at(p.parentId)->folder) << p.name;
    }
    // Root rows collect under parent 0, like the children of any folder.
    ordens[p.parentId].push_back(p.sort);
  }
  for (auto& [pai, v] : ordens) {
    std::sort(v.begin(), v.end());
    // After sorting, v[i] == i holds only when the orders are exactly 0..n-1, with no gaps or
    // repeats; for example, sorts 0, 2 fail at i = 1.
    for (std::size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i], i) << "pai " << pai;
  }
  std::set<std::uint32_t> faixas;
  for (const auto& f : l.faixas) faixas.insert(f.id);
  std::map<std::uint32_t, std::vector<std::uint32_t>> indices;
  for (const auto& e : l.itens) {
    ASSERT_TRUE(porId.contains(e.playlistId));
    EXPECT_FALSE(porId.at(e.playlistId)->folder);
    EXPECT_TRUE(faixas.contains(e.trackId)) << e.trackId;
    indices[e.playlistId].push_back(e.index);
  }
  for (auto& [id, v] : indices) {
    std::sort(v.begin(), v.end());
    // Entry indexes must likewise run 1..n within each playlist.
    for (std::size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i], i + 1) << "playlist " << id;
  }
}

TEST(MontarPendrive, ArvoreComoOsExportsReaisDoRekordbox) {
  // Both real exports contain folders, so the rules are checked against a nested tree, not just a
  // flat list.
  for (const char* real : {"rekordbox/pyrekordbox-export/PIONEER/rekordbox/export.pdb",
                           "rekordbox/rekordcrate-num_rows/PIONEER/rekordbox/export.pdb"}) {
    SCOPED_TRACE(real);
    const LeituraPdb l = lerPdb(teste::lerFixture(real));
    EXPECT_TRUE(std::any_of(l.playlists.begin(), l.playlists.end(), [](const auto& p) { return p.folder; }));
    conferirArvore(l);
  }
  // pyrekordbox's: "Folder" holds "Sub Playlist" and stands after "Playlist 1" at the root.
  const LeituraPdb py = lerPdb(teste::lerFixture("rekordbox/pyrekordbox-export/PIONEER/rekordbox/export.pdb"));
  const auto nomeado = [&](std::string_view n) {
    return *std::find_if(py.playlists.begin(), py.playlists.end(), [&](const auto& p) { return p.name == n; });
  };
  EXPECT_EQ(nomeado("Sub Playlist").parentId, nomeado("Folder").id);
  EXPECT_EQ(nomeado("Folder").sort, 1u);
  EXPECT_EQ(nomeado("Playlist 1").sort, 0u);

  // Ours: "Sexta" [ "Abertura" (a b a), "Vazia" [] , "Pico" (c b) ], "Domingo" (d), every track once.
  std::vector<FaixaDoPendrive> fs = {faixa("a.mp3", "A"), faixa("b.mp3", "B"), faixa("c.mp3", "C"), faixa("d.mp3", "D")};
  OpcoesDoPendrive o;
  // Abertura lists track 0 twice, and Pico names position 9, beyond the four tracks; Vazia is an
  // empty folder.
  o.arvore = std::vector<NoDoPendrive>{
      {"Sexta", true, {{"Abertura", false, {}, {0, 1, 0}}, {"Vazia", true, {}, {}}, {"Pico", false, {}, {2, 1, 9}}}, {}},
      {"Domingo", false, {}, {3}}};
  const LeituraPdb l = pdbDe(montarPendrive(fs, o));
  conferirArvore(l);
  EXPECT_EQ(l.faixas.size(), 4u);
  std::map<std::string, PlaylistLida> porNome;
  for (const auto& p : l.playlists) porNome[p.name] = p;
  ASSERT_EQ(porNome.size(), 5u);
  EXPECT_TRUE(porNome["Sexta"].folder);
  EXPECT_TRUE(porNome["Vazia"].folder);
  EXPECT_EQ(porNome["Sexta"].parentId, 0u);
  EXPECT_EQ(porNome["Domingo"].parentId, 0u);
  // Sort orders count within each parent: Domingo is second at the root, and Pico is third inside
  // Sexta.
  EXPECT_EQ(porNome["Domingo"].sort, 1u);
  for (const char* dentro : {"Abertura", "Vazia", "Pico"}) EXPECT_EQ(porNome[dentro].parentId, porNome["Sexta"].id);
  EXPECT_EQ(porNome["Pico"].sort, 2u);
  // Entries in each playlist's order, the unknown position 9 left out.
  const auto daPlaylist = [&](const std::string& n) {
    std::vector<std::pair<std::uint32_t, std::string>> r;
    for (const auto& e : l.itens)
      if (e.playlistId == porNome[n].id) r.push_back({e.index, l.faixas.at(e.trackId - 1).filename});
    std::sort(r.begin(), r.end());
    std::vector<std::string> nomes;
    for (auto& [_, f] : r) nomes.push_back(f);
    return nomes;
  };
  EXPECT_EQ(daPlaylist("Abertura"), (std::vector<std::string>{"a.mp3", "b.mp3", "a.mp3"}));
  EXPECT_EQ(daPlaylist("Pico"), (std::vector<std::string>{"c.mp3", "b.mp3"}));
  EXPECT_EQ(daPlaylist("Domingo"), (std::vector<std::string>{"d.mp3"}));
}

TEST(MontarPendrive, AlbunsGenerosECapasDosRegistros) {
  std::vector<FaixaDoPendrive> fs = {faixa("a.mp3", "B"), faixa("b.mp3", "A"), faixa("c.mp3", "A"), faixa("d.mp3", "C")};
  // Each cover is a small and a large picture; azul and verde differ in their bytes.
  const FaixaDoPendrive::Capa azul{{0xFF, 0xD8, 1}, {0xFF, 0xD8, 1, 1}}, verde{{0xFF, 0xD8, 2}, {0xFF, 0xD8, 2, 2}};
  fs[0].capaJpeg = azul;
  fs[1].capaJpeg = verde;
  fs[2].capaJpeg = azul;  // the same picture: one row, one pair of files
  fs[0].album = fs[2].album = "Lado A";
  fs[1].album = "Lado B";
  fs[0].genero = "Fado";
  fs[3].genero = "House";
  fs[0].ano = 1993;
  const MapaDoPendrive m = montarPendrive(fs);
  // Four tracks with three files each, two covers with two pictures each, and export.pdb: 17
  // files.
  EXPECT_EQ(m.size(), 4u * 3 + 4 + 1);
  EXPECT_EQ(arquivo(m, "/PIONEER/Artwork/00001/a1.jpg").bytes, azul.pequena);
  EXPECT_EQ(arquivo(m, "/PIONEER/Artwork/00001/a1_m.jpg").bytes, azul.grande);
  EXPECT_EQ(arquivo(m, "/PIONEER/Artwork/00001/a2.jpg").bytes, verde.pequena);
  EXPECT_EQ(arquivo(m, "/PIONEER/Artwork/00001/a2_m.jpg").bytes, verde.grande);
  EXPECT_EQ(m.back().caminho, CAMINHO_DO_PDB);  // still written last
  // The _m name is the large picture. Ids 1 to 19 share folder 00001, and id 20 opens 00002.
  EXPECT_EQ(caminhoDaCapa(19, true), "/PIONEER/Artwork/00001/a19_m.jpg");
  EXPECT_EQ(caminhoDaCapa(20), "/PIONEER/Artwork/00002/a20.jpg");

  const LeituraPdb l = pdbDe(m);
  EXPECT_EQ(l.capas, (std::map<std::uint32_t, std::string>{{1, "/PIONEER/Artwork/00001/a1.jpg"},
                                                            {2, "/PIONEER/Artwork/00001/a2.jpg"}}));
  EXPECT_EQ(l.albuns, (std::map<std::uint32_t, std::string>{{1, "Lado A"}, {2, "Lado B"}}));
  EXPECT_EQ(l.generos, (std::map<std::uint32_t, std::string>{{1, "Fado"}, {2, "House"}}));
  std::vector<std::uint32_t> capas, albuns, generos;
  for (const auto& f : l.faixas) {
    capas.push_back(f.artworkId);
    albuns.push_back(f.albumId);
    generos.push_back(f.genreId);
  }
  // Track 2 shares azul with track 0 and so gets artwork id 1. Track 3 has no cover and no album,
  // so it gets 0 for both.
  EXPECT_EQ(capas, (std::vector<std::uint32_t>{1, 2, 1, 0}));
  EXPECT_EQ(albuns, (std::vector<std::uint32_t>{1, 2, 1, 0}));
  // Genre ids follow first appearance among the tracks that have one: Fado is 1 from track 0 and
  // House is 2 from track 3. Tracks 1 and 2 have none and get 0.
  EXPECT_EQ(generos, (std::vector<std::uint32_t>{1, 0, 0, 2}));
}

TEST(Limpar, NomesSegurosParaOPendrive) {
  const std::string oitenta(80, 'x');
  std::string emoji;
  // Each 4-byte UTF-8 emoji is a surrogate pair in UTF-16, so 40 of them are 80 code units.
  for (int i = 0; i < 40; ++i) emoji += "\xF0\x9F\x8E\xB5";  // 2 code units each
  struct Caso {
    std::string entrada, esperado;
  };
  for (const auto& c : std::vector<Caso>{
           {"AC/DC", "AC_DC"},
           {"Quem: eu? sim", "Quem_ eu_ sim"},
           {"a\\b*c\"d<e>f|g", "a_b_c_d_e_f_g"},
           {"   ", "Sem nome"},
           {"", "Sem nome"},
           {"\t Dois \n\n  espaços  ", "Dois espaços"},
           {"Não\xC2\xA0quebra", "Não quebra"},
           {oitenta + "yz", oitenta},
           {"a" + emoji, "a" + emoji.substr(0, 39 * 4)},  // the pair cut in half is dropped
           {std::string("nul\0zero", 8), "nul_zero"},
           {"José González", "José González"},
       }) {
    EXPECT_EQ(limpar(c.entrada), c.esperado) << c.entrada;
  }
}

// m[2] and m[5] are the two tracks' audio files. Both the artist folder and the file name are
// cleaned, and the blank file name, cleaned to Sem nome, keeps no extension.
TEST(MontarPendrive, PastasDeArtistaENomesLimpos) {
  const MapaDoPendrive m = montarPendrive({faixa("Back: in black?.mp3", "AC/DC"), faixa("   ", "   ")});
  EXPECT_EQ(m[2].caminho, "/Contents/AC_DC/Back_ in black_.mp3");
  EXPECT_EQ(m[5].caminho, "/Contents/Sem nome/Sem nome");
  const LeituraPdb l = pdbDe(m);
  EXPECT_EQ(l.artistas.at(1), "AC/DC");  // the row keeps the name as it is
  EXPECT_EQ(l.faixas[0].filename, "Back_ in black_.mp3");
}

TEST(MontarPendrive, MesmoCaminhoGanhaNumero) {
  // Collisions are found on the whole path without regard to case, against the names already
  // taken. The second copy gets (2), and the case-only variant gets (3) while keeping its ARTIST
  // folder. The track already named Title (2) finds that name taken and becomes Title (2) (2).
  std::vector<FaixaDoPendrive> fs = {
      faixa("Artist - Title.mp3", "Artist"),     faixa("Artist - Title.mp3", "Artist"),
      faixa("artist - title.MP3", "ARTIST"),     faixa("Artist - Title (2).mp3", "Artist"),
      faixa(std::string(76, 'n') + ".mp3", "A"), faixa(std::string(76, 'n') + ".mp3", "A")};
  // Distinct audio per track shows that each renamed file keeps its own bytes.
  for (std::size_t i = 0; i < fs.size(); ++i) fs[i].bytes = Bytes(10, static_cast<std::uint8_t>(i));
  const MapaDoPendrive m = montarPendrive(fs);
  const std::vector<std::string> esperados = {
      "/Contents/Artist/Artist - Title.mp3",          "/Contents/Artist/Artist - Title (2).mp3",
      "/Contents/ARTIST/artist - title (3).MP3",      "/Contents/Artist/Artist - Title (2) (2).mp3",
      "/Contents/A/" + std::string(76, 'n') + ".mp3", "/Contents/A/" + std::string(72, 'n') + " (2).mp3"};
  const LeituraPdb l = pdbDe(m);
  ASSERT_EQ(l.faixas.size(), fs.size());
  for (std::size_t i = 0; i < fs.size(); ++i) {
    SCOPED_TRACE(i);
    // 3*i+2 picks each track's audio, after its DAT and EXT.
    EXPECT_EQ(m[3 * i + 2].caminho, esperados[i]);
    EXPECT_EQ(m[3 * i + 2].bytes, Bytes(10, static_cast<std::uint8_t>(i)));  // every track keeps its own audio
    EXPECT_EQ(l.faixas[i].filePath, esperados[i]);
    // substr(10) skips "/Contents/", so this rebuilds the path from the artist folder and the
    // row's filename.
    EXPECT_EQ(esperados[i],
              "/Contents/" + esperados[i].substr(10, esperados[i].find('/', 10) - 10) + "/" + l.faixas[i].filename);
    EXPECT_EQ(lerAnlz(m[3 * i].bytes).caminho, esperados[i]);
    EXPECT_EQ(lerAnlz(m[3 * i + 1].bytes).caminho, esperados[i]);
  }
  EXPECT_LE(l.faixas[5].filename.size(), 80u);
}

TEST(MontarPendrive, IndiceDeBuscaSoParaMp3) {
  // 8,000,000 bytes over 400 entries gives steps of 20,000 bytes, so entry k is k × 20,000.
  const auto mp3 = indiceDeBusca("x.mp3", 8000000);
  ASSERT_TRUE(mp3.has_value());
  ASSERT_EQ(mp3->size(), 400u);
  for (std::uint32_t k = 0; k < 400; ++k) EXPECT_EQ((*mp3)[k], k * 20000);
  // The extension is matched without regard to case and must be the final .mp3: .mp3.wav, a bare
  // mp3 and .mp4 all give nothing.
  EXPECT_TRUE(indiceDeBusca("X.MP3", 10).has_value());
  EXPECT_EQ((*indiceDeBusca("x.mp3", 7))[399], 6u);  // floor(399 x 7 / 400)
  for (const char* nome : {"x.wav", "x.flac", "x.mp3.wav", "mp3", "x.mp4"})
    EXPECT_FALSE(indiceDeBusca(nome, 8000000)) << nome;
  // With the third argument false there is no index, even for an .mp3.
  EXPECT_FALSE(indiceDeBusca("x.mp3", 0, false));

  // In the files: the MP3's entries, zeros for WAV and FLAC and for an MP3 without bytes.
  FaixaDoPendrive semBytes = faixa("z.mp3", "A");
  semBytes.bytes.reset();
  const MapaDoPendrive m =
      montarPendrive({faixa("a.mp3", "A", 8000000), faixa("b.wav", "A"), faixa("c.flac", "A"), semBytes});
  EXPECT_EQ(lerAnlz(m[0].bytes).vbr, *mp3);
  // WAV and FLAC still get a 400-entry table, all zeros.
  EXPECT_EQ(lerAnlz(m[3].bytes).vbr, std::vector<std::uint32_t>(400, 0));
  EXPECT_EQ(lerAnlz(m[6].bytes).vbr, std::vector<std::uint32_t>(400, 0));
  // The track without bytes has its analysis files and its row, but no audio file.
  EXPECT_EQ(m[9].caminho, "/PIONEER/USBANLZ/P000/00000004/ANLZ0000.DAT");
  EXPECT_EQ(m[10].caminho, "/PIONEER/USBANLZ/P000/00000004/ANLZ0000.EXT");
  EXPECT_EQ(m[11].caminho, "/PIONEER/rekordbox/export.pdb");
  EXPECT_EQ(lerAnlz(m[9].bytes).vbr, std::vector<std::uint32_t>(400, 0));
}

TEST(MontarPendrive, PastaDeAnalisePeloId) {
  // The expectations show the id in eight hex digits and the P folder as the id divided by 4096,
  // kept to its low three hex digits. 4095 stays in P000, 4096 opens P001, and 0x1234567 / 4096 =
  // 0x1234 shows as 234.
  EXPECT_EQ(pastaDeAnalise(1), "/PIONEER/USBANLZ/P000/00000001");
  EXPECT_EQ(pastaDeAnalise(4095), "/PIONEER/USBANLZ/P000/00000FFF");
  EXPECT_EQ(pastaDeAnalise(4096), "/PIONEER/USBANLZ/P001/00001000");
  EXPECT_EQ(pastaDeAnalise(0xABCDEF), "/PIONEER/USBANLZ/PABC/00ABCDEF");
  EXPECT_EQ(pastaDeAnalise(0x1234567), "/PIONEER/USBANLZ/P234/01234567");  // masked to 3 digits
}

}  // namespace
}  // namespace k7
