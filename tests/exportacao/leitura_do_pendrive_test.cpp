// A stick read whole, from real rekordbox exports and from sticks this program writes, intact
// and damaged.
#include "dj/exportacao/leitura_do_pendrive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "dj/exportacao/montagem_do_pendrive.h"
#include "support/arquivos_de_teste.h"
#include "support/pasta_temporaria.h"

namespace k7 {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using teste::PastaTemporaria;

// The tree in one line: folders with what they hold in brackets, playlists with their tracks'
// titles in parentheses.
std::string desenho(const std::vector<NoDoPendriveLido>& nos, const LeituraDoPendrive& l) {
  // Walks the read tree in file order. Folders recurse into their children. Each playlist entry is
  // a track id looked up by a linear scan of l.faixas, so an entry repeated in a playlist prints
  // its title each time, as in Pico(Faixa 2,Faixa 0,Faixa 2).
  std::string s;
  for (const auto& n : nos) {
    if (!s.empty()) s += " ";
    s += n.nome;
    if (n.pasta) {
      s += "[" + desenho(n.filhos, l) + "]";
      continue;
    }
    s += "(";
    for (std::size_t i = 0; i < n.faixas.size(); ++i) {
      for (const auto& f : l.faixas)
        if (f.id == n.faixas[i]) s += (i ? "," : "") + f.titulo;
    }
    s += ")";
  }
  return s;
}

// Joins the problems one per line, both for failure messages and so a case can search for one
// substring across all of them.
std::string juntos(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += x + "\n";
  return s;
}

TEST(LerPendrive, ExportsDoRekordbox) {
  struct Caso {
    const char* pasta;
    std::size_t faixas;
    std::string arvore;
    std::size_t problemas;  // every one a track whose analysis files are not in the fixture
  };
  // An empty tree draws as the empty string, which both rekordcrate fixtures expect; only the
  // pyrekordbox export has playlists.
  for (const Caso& c : {Caso{"rekordcrate-demo_tracks", 2, "", 0}, Caso{"rekordcrate-empty", 0, "", 0},
                        Caso{"pyrekordbox-export", 6,
                             "Playlist 1(Demo Track 1,Demo Track 2) Folder[Sub Playlist(Demo Track 1,Demo Track 2)]", 6}}) {
    SCOPED_TRACE(c.pasta);
    const fs::path raiz = fs::path(K7_FIXTURES) / "rekordbox" / c.pasta;
    const LeituraDoPendrive l = lerPendrive(raiz);
    EXPECT_EQ(l.faixas.size(), c.faixas);
    EXPECT_EQ(desenho(l.arvore, l), c.arvore);
    EXPECT_EQ(l.problemas.size(), c.problemas) << juntos(l.problemas);
    // Each problem must be the unreadable-analysis kind, so any other complaint from these real
    // exports fails the test.
    for (const auto& p : l.problemas) EXPECT_NE(p.find("não pôde ser lida"), std::string::npos) << p;
  }

  // Every grid and tag the demo export holds; its audio is not in the fixture.
  const fs::path demo = fs::path(K7_FIXTURES) / "rekordbox/rekordcrate-demo_tracks";
  const LeituraDoPendrive l = lerPendrive(demo);
  ASSERT_EQ(l.faixas.size(), 2u);
  struct Esperada {
    const char* titulo;
    double bpm;
  };
  for (std::size_t i = 0; i < 2; ++i) {
    // Tracks are checked by position, so the read must keep the two rows in this order.
    const Esperada e = std::array{Esperada{"Demo Track 1", 128}, Esperada{"Demo Track 2", 120}}[i];
    const FaixaDoPendriveLida& f = l.faixas[i];
    SCOPED_TRACE(e.titulo);
    EXPECT_EQ(f.titulo, e.titulo);
    EXPECT_EQ(f.artista, "Loopmasters");
    EXPECT_EQ(f.nomeDoArquivo, std::string(e.titulo) + ".mp3");
    // The audio path is the stick root joined with the row's path under Contents. audioPresente
    // stays false because the fixture has no audio files.
    EXPECT_EQ(f.audio, demo / "Contents/Loopmasters/UnknownAlbum" / f.nomeDoArquivo);
    EXPECT_FALSE(f.audioPresente);
    ASSERT_TRUE(f.grade);
    EXPECT_DOUBLE_EQ(f.grade->bpm, e.bpm);
    EXPECT_DOUBLE_EQ(f.grade->primeiroMs, 25);
    EXPECT_FALSE(f.grade->variavel);
    EXPECT_TRUE(f.cues.empty());
  }

  // A large personal library: every track and every playlist with its entries.
  const LeituraDoPendrive grande = lerPendrive(fs::path(K7_FIXTURES) / "rekordbox/rekordcrate-num_rows");
  EXPECT_EQ(grande.faixas.size(), 3886u);
  std::size_t playlists = 0, entradas = 0;
  // A generic lambda cannot name itself, so it receives itself as eu to recurse. Every node is
  // counted, folders included, so 104 is folders plus playlists, and entries are summed over the
  // whole tree.
  auto contar = [&](auto&& eu, const std::vector<NoDoPendriveLido>& nos) -> void {
    for (const auto& n : nos) {
      ++playlists;
      entradas += n.faixas.size();
      eu(eu, n.filhos);
    }
  };
  contar(contar, grande.arvore);
  EXPECT_EQ(playlists, 104u);
  EXPECT_EQ(entradas, 7440u);
}

// ---- sticks this program writes -------------------------------------------------------------

// The files of a stick laid out under `raiz`, as the export writes them.
void gravar(const fs::path& raiz, const MapaDoPendrive& m) {
  // Each caminho starts with '/'. substr(1) drops it because joining an absolute path with / would
  // replace raiz instead of going under it.
  for (const auto& a : m) {
    const fs::path p = raiz / a.caminho.substr(1);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(a.bytes.data()),
                                             static_cast<std::streamsize>(a.bytes.size()));
  }
}

// Returns the first file whose path ends with fim, so "ANLZ0000.DAT" finds the first track's DAT.
// It throws when none matches, so a wrong suffix stops the test instead of returning nothing.
const ArquivoDoPendrive& arquivo(const MapaDoPendrive& m, std::string_view fim) {
  for (const auto& a : m)
    if (a.caminho.ends_with(fim)) return a;
  throw std::runtime_error("sem " + std::string(fim));
}

// Tracks that differ by i in every field the reader checks: BPM 120.5+i, first downbeat at 130+10i
// ms, and audio of 1000+i bytes all equal to i. Each has three hot cues plus two memory cues, five
// cues in all.
std::vector<FaixaDoPendrive> faixas(int n) {
  std::vector<FaixaDoPendrive> v;
  for (int i = 0; i < n; ++i) {
    FaixaDoPendrive f;
    f.arquivo = "Artista " + std::to_string(i) + " - Faixa " + std::to_string(i) + ".mp3";
    f.titulo = "Faixa " + std::to_string(i);
    f.artista = "Artista " + std::to_string(i);
    f.album = "Álbum";
    f.genero = "House";
    f.ano = 2000 + i;
    f.estado = EstadoFaixa::pronta;
    f.bpm = 120.5 + i;
    f.primeiroMs = 130 + 10 * i;
    f.duracao = 200;
    f.hotCues = {{1, 130.0 + i, "Intro"}, {3, 60000.0 + i, "Drop ♪"}, {8, 90000, ""}};
    f.memoria = {{130.0 + 10 * i}, {45000.0 + i}};
    Ondas o;
    o.prev400.h.assign(400, 3);
    o.detalhe.h.assign(100, 5);
    o.cor.assign(100, {1, 1, 1, 5});
    f.ondas = o;
    f.bytes = Bytes(1000 + static_cast<std::size_t>(i), static_cast<std::uint8_t>(i));
    v.push_back(std::move(f));
  }
  return v;
}

// Each node gives a name, a folder flag, children and positions into the track vector. Sexta holds
// Abertura (0,1) and Pico (2,0,2, the repeat kept). Vazia is a playlist with no entries, and
// Domingo holds track 1.
OpcoesDoPendrive comArvore() {
  OpcoesDoPendrive o;
  o.arvore = std::vector<NoDoPendrive>{
      {"Sexta", true, {{"Abertura", false, {}, {0, 1}}, {"Pico", false, {}, {2, 0, 2}}}, {}},
      {"Vazia", false, {}, {}},
      {"Domingo", false, {}, {1}}};
  return o;
}

TEST(LerPendrive, IdaEVoltaPeloExportDoPrograma) {
  PastaTemporaria p;
  // A second, untouched set of the same tracks to compare against, since the other set is handed
  // to montarPendrive.
  const auto originais = faixas(3);
  gravar(p.caminho(), montarPendrive(faixas(3), comArvore()));
  const LeituraDoPendrive l = lerPendrive(p.caminho());
  EXPECT_TRUE(l.problemas.empty()) << juntos(l.problemas);
  ASSERT_EQ(l.faixas.size(), 3u);
  EXPECT_EQ(desenho(l.arvore, l),
            "Sexta[Abertura(Faixa 0,Faixa 1) Pico(Faixa 2,Faixa 0,Faixa 2)] Vazia() Domingo(Faixa 1)");
  for (std::size_t i = 0; i < 3; ++i) {
    const Faixa& o = originais[i];
    const FaixaDoPendriveLida& f = l.faixas[i];
    SCOPED_TRACE(o.titulo);
    EXPECT_EQ(f.titulo, o.titulo);
    EXPECT_EQ(f.artista, o.artista);
    EXPECT_EQ(f.album, o.album);
    EXPECT_EQ(f.genero, o.genero);
    EXPECT_EQ(f.ano, o.ano);
    EXPECT_TRUE(f.audioPresente);
    EXPECT_EQ(f.tamanho, 1000 + i);
    ASSERT_TRUE(f.grade);
    EXPECT_DOUBLE_EQ(f.grade->bpm, o.bpm);
    // The same grid: its downbeat a whole number of bars from the one set (the file keeps ms).
    const double compasso = 4 * 60000 / o.bpm;
    // Worked: at 120.5 BPM a bar is 240000/120.5 ≈ 1991.7 ms. resto is the gap modulo one bar, and
    // taking the smaller of resto and compasso - resto accepts a downbeat just under or just over
    // a whole number of bars away.
    const double resto = std::fmod(std::abs(f.grade->primeiroMs - o.primeiroMs), compasso);
    EXPECT_LE(std::min(resto, compasso - resto), 0.5) << f.grade->primeiroMs;
    // The reader returns the hot cues first, then the memory cues, each in the order written.
    // Times come back as whole ms, so the rounded originals must match exactly.
    ASSERT_EQ(f.cues.size(), o.hotCues.size() + o.memoria.size());
    for (std::size_t k = 0; k < o.hotCues.size(); ++k) {
      EXPECT_EQ(f.cues[k].hot, o.hotCues[k].hot);
      EXPECT_EQ(f.cues[k].ms, std::round(o.hotCues[k].ms));
      EXPECT_EQ(f.cues[k].nome, o.hotCues[k].nome);
      EXPECT_FALSE(f.cues[k].fimMs);
    }
    for (std::size_t k = 0; k < o.memoria.size(); ++k) {
      // hot 0 marks a memory cue.
      EXPECT_EQ(f.cues[o.hotCues.size() + k].hot, 0);
      EXPECT_EQ(f.cues[o.hotCues.size() + k].ms, std::round(o.memoria[k].ms));
    }
  }
}

// A loop and a coloured hot cue as rekordbox writes them in the extended list.
TEST(LerPendrive, LoopECorDoCueEstendido) {
  PastaTemporaria p;
  auto v = faixas(1);
  // One hot cue and one memory cue, so the EXT carries a single extended hot-cue entry to patch
  // and the read gives two cues.
  v[0].hotCues = {{2, 1000, "Loop"}};
  v[0].memoria = {{5000}};
  const MapaDoPendrive m = montarPendrive(std::move(v));
  gravar(p.caminho(), m);
  // The EXT's first PCO2 entry: make it a loop 1000..3000 ms in rekordbox's green.
  const fs::path ext = p / arquivo(m, ".EXT").caminho.substr(1);
  Bytes b = teste::lerBytes(ext);
  const std::string tag = "PCP2";
  // std::search finds the first occurrence of the tag; the offsets below count from the tag's
  // first byte.
  const auto it = std::search(b.begin(), b.end(), tag.begin(), tag.end());
  ASSERT_NE(it, b.end());
  const std::size_t e = static_cast<std::size_t>(it - b.begin());
  // The patched bytes are the ones the assertions below read back: the entry made a loop ending at
  // 3000 ms (0x0BB8) and given the colour 10 B1 76.
  b[e + 16] = 2;
  b[e + 24] = 0, b[e + 25] = 0, b[e + 26] = 0x0B, b[e + 27] = 0xB8;
  // A two-byte big-endian value at e+42 shifts the colour bytes past the cue's label, so they are
  // found whatever the label's length.
  const std::size_t rotulo = (std::size_t{b[e + 42]} << 8) | b[e + 43];
  b[e + 44 + rotulo] = 0x19;
  b[e + 45 + rotulo] = 0x10, b[e + 46 + rotulo] = 0xB1, b[e + 47 + rotulo] = 0x76;
  // The whole file is rewritten with the same size; only bytes inside the entry changed.
  std::ofstream(ext, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));

  const LeituraDoPendrive l = lerPendrive(p.caminho());
  ASSERT_EQ(l.faixas.size(), 1u);
  const auto& c = l.faixas[0].cues;
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].hot, 2);
  EXPECT_EQ(c[0].nome, "Loop");
  ASSERT_TRUE(c[0].fimMs);
  EXPECT_EQ(*c[0].fimMs, 3000);
  ASSERT_TRUE(c[0].cor);
  EXPECT_EQ(*c[0].cor, (std::array<std::uint8_t, 3>{0x10, 0xB1, 0x76}));
  EXPECT_EQ(c[1].hot, 0);
  EXPECT_EQ(c[1].ms, 5000);
  // The memory cue, untouched by the patch, has no colour.
  EXPECT_FALSE(c[1].cor);
}

// Damaged sticks import what can be read and tell the rest; only a stick without a database
// header is refused.
TEST(LerPendrive, PendriveDanificado) {
  // Each case damages a freshly written stick through estragar. It states how many tracks come
  // back, how many still carry a grid, the tree drawn, and a fragment of one problem.
  struct Caso {
    const char* nome;
    std::function<void(const fs::path& raiz, const MapaDoPendrive& m)> estragar;
    std::size_t faixas;
    std::size_t comGrade;
    std::string arvore;
    std::string problema;  // part of one of the problems told
  };
  const auto pdb = [](const fs::path& raiz) { return raiz / "PIONEER/rekordbox/export.pdb"; };
  // Truncates before writing, so a shorter buffer leaves a shorter file.
  const auto escrever = [](const fs::path& p, const Bytes& b) {
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  };
  const std::string inteira = "Sexta[Abertura(Faixa 0,Faixa 1) Pico(Faixa 2,Faixa 0,Faixa 2)] Vazia() Domingo(Faixa 1)";
  const std::vector<Caso> casos = {
      {"cortado depois das faixas",
       [&](const fs::path& r, const MapaDoPendrive&) {
         // The cut keeps the track rows readable, so all three tracks and grids survive, while
         // every playlist is lost and the reader reports data past the end.
         Bytes b = teste::lerBytes(pdb(r));
         b.resize(8 * PAGINA);  // header, then tables 0 to 2; playlists are far past the cut
         escrever(pdb(r), b);
       },
       3, 3, "", "fora do arquivo"},
      {"ANLZ corrompido",
       [&](const fs::path& r, const MapaDoPendrive& m) {
         // Only the first track's analysis is ruined: its DAT becomes 300 repeated bytes and its
         // EXT just a four-byte tag. Two of three tracks keep a grid and the tree is untouched.
         const fs::path dat = r / arquivo(m, "ANLZ0000.DAT").caminho.substr(1);
         escrever(dat, Bytes(300, 0xAB));
         escrever(r / arquivo(m, "ANLZ0000.EXT").caminho.substr(1), Bytes{'P', 'M', 'A', 'I'});
       },
       3, 2, inteira, "não é um arquivo ANLZ"},
      {"ANLZ que falta, com o .EXT",
       [&](const fs::path& r, const MapaDoPendrive& m) { fs::remove(r / arquivo(m, "ANLZ0000.DAT").caminho.substr(1)); },
       3, 2, inteira, "os cues vieram do .EXT"},
      {"laço de pastas",
       [&](const fs::path& r, const MapaDoPendrive&) {
         // The folder "Sexta" (id 1) made a child of its own playlist "Pico" (id 3).
         Bytes b = teste::lerBytes(pdb(r));
         // The byte 20 before the name's string is set to 3, the edit the comment above describes.
         // The reader then drops the looped folder with its two playlists, leaving Vazia and
         // Domingo.
         const Bytes nome = strDS("Sexta");
         const auto it = std::search(b.begin(), b.end(), nome.begin(), nome.end());
         ASSERT_NE(it, b.end());
         it[-20] = 3;
         escrever(pdb(r), b);
       },
       3, 3, "Vazia() Domingo(Faixa 1)", "3 playlists ficaram de fora"},
  };
  // Every case builds its stick anew in its own temporary folder, so damage never carries over
  // from one case to the next.
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    PastaTemporaria p;
    const MapaDoPendrive m = montarPendrive(faixas(3), comArvore());
    gravar(p.caminho(), m);
    c.estragar(p.caminho(), m);
    const LeituraDoPendrive l = lerPendrive(p.caminho());
    EXPECT_EQ(l.faixas.size(), c.faixas);
    std::size_t comGrade = 0;
    // has_value() adds 1 for each track whose grid was read.
    for (const auto& f : l.faixas) comGrade += f.grade.has_value();
    EXPECT_EQ(comGrade, c.comGrade);
    EXPECT_EQ(desenho(l.arvore, l), c.arvore);
    EXPECT_NE(juntos(l.problemas).find(c.problema), std::string::npos) << juntos(l.problemas);
  }
  // The DAT gone: the EXT still gives the cues.
  {
    PastaTemporaria p;
    const MapaDoPendrive m = montarPendrive(faixas(1));
    gravar(p.caminho(), m);
    fs::remove(p / arquivo(m, "ANLZ0000.DAT").caminho.substr(1));
    // faixas(1) has three hot cues and two memory cues; all five still come back with only the EXT
    // left.
    EXPECT_EQ(lerPendrive(p.caminho()).faixas.at(0).cues.size(), 5u);
  }

  // Refused whole: no database, or one without a usable header.
  for (const std::size_t corte : {std::size_t{0}, std::size_t{10}}) {
    PastaTemporaria p;
    gravar(p.caminho(), montarPendrive(faixas(1)));
    if (corte == 0)
      fs::remove(pdb(p.caminho()));
    else
      fs::resize_file(pdb(p.caminho()), corte);
    try {
      lerPendrive(p.caminho());
      ADD_FAILURE() << "lido sem erro";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("export.pdb"), std::string::npos) << e.what();
    }
  }
}

// A track naming audio outside the stick enters without it; nothing outside is touched.
TEST(LerPendrive, CaminhoForaDoPendriveNaoEhSeguido) {
  PastaTemporaria p;
  fs::create_directories(p / "stick");
  teste::escrever(p / "segredo.mp3", "x");
  DescricaoPdb d;
  // The first path climbs out of the stick root: the reader must leave its audio empty and report
  // it, while the second path resolves under the stick.
  for (const char* caminho : {"/../segredo.mp3", "/Contents/ok.mp3"}) {
    FaixaPdb f;
    // The ids are 1 and 2, one per path, and each title is its path.
    f.id = static_cast<std::uint32_t>(d.tracks.size() + 1);
    f.title = caminho;
    f.filePath = caminho;
    d.tracks.push_back(f);
  }
  fs::create_directories(p / "stick/PIONEER/rekordbox");
  // montarPdb builds the database straight from the description, so the paths go in as written,
  // without montarPendrive's file layout.
  const Bytes b = montarPdb(d);
  std::ofstream(p / "stick/PIONEER/rekordbox/export.pdb", std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  const LeituraDoPendrive l = lerPendrive(p / "stick");
  ASSERT_EQ(l.faixas.size(), 2u);
  // Only the outside path is refused; the track itself is still read, without audio.
  EXPECT_TRUE(l.faixas[0].audio.empty());
  EXPECT_FALSE(l.faixas[0].audioPresente);
  EXPECT_EQ(l.faixas[1].audio, p / "stick/Contents/ok.mp3");
  EXPECT_NE(juntos(l.problemas).find("fora do pendrive (/../segredo.mp3)"), std::string::npos) << juntos(l.problemas);
}

}  // namespace
}  // namespace k7
