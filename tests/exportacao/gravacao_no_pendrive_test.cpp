// The staged export against a folder standing for the stick, read back with the database and
// analysis readers: whatever stops an export, the stick reads as it did before it started.
#include "dj/exportacao/gravacao_no_pendrive.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dj/exportacao/anlz.h"
#include "dj/exportacao/pdb.h"
#include "support/arquivos_de_teste.h"
#include "support/pasta_temporaria.h"

namespace k7 {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using teste::lerBytes;
using teste::PastaTemporaria;

struct Export {
  std::vector<std::string> arquivos;  // "Artist - Title.mp3"
  double bpm = 120;
  std::size_t tamanhoDoAudio = 3000;
};

MapaDoPendrive montar(const Export& e) {
  std::vector<FaixaDoPendrive> faixas;
  for (std::size_t i = 0; i < e.arquivos.size(); ++i) {
    FaixaDoPendrive f;
    f.arquivo = e.arquivos[i];
    const std::size_t traco = f.arquivo.find(" - ");
    f.artista = traco == std::string::npos ? "" : f.arquivo.substr(0, traco);
    f.titulo = f.arquivo;
    f.estado = EstadoFaixa::pronta;
    f.bpm = e.bpm;
    f.primeiroMs = 50;
    f.duracao = 200;
    f.hotCues = {{1, 50, "Intro"}};
    f.memoria = {{50}};
    Ondas o;
    o.prev400.h.assign(400, 3);
    o.detalhe.h.assign(100, 5);
    o.cor.assign(100, {1, 1, 1, 5});
    f.ondas = o;
    f.bytes = Bytes(e.tamanhoDoAudio);
    for (std::size_t k = 0; k < f.bytes->size(); ++k)
      (*f.bytes)[k] = static_cast<std::uint8_t>(k * 7 + i + static_cast<std::size_t>(e.bpm));
    faixas.push_back(std::move(f));
  }
  OpcoesDoPendrive o;
  o.playlist = "BPM " + std::to_string(static_cast<int>(e.bpm));
  return montarPendrive(std::move(faixas), o);
}

const Export A{{"Artist - One.mp3", "Artist - Two.wav", "Other - Three.flac"}, 120, 3000};
const Export B{{"Zed - Wait....mp3", "Wait... - Title with ... dots.mp3", "Artist - One.mp3", "Artist - Four.mp3",
                "Other - Five.wav"},
               128,
               300000};

// Every file a reader of the stick could see, with its bytes: the backups and the leftovers of an
// interrupted run are outside what the players read.
std::map<std::string, Bytes> foto(const fs::path& stick) {
  std::map<std::string, Bytes> r;
  for (fs::recursive_directory_iterator it(stick), fim; it != fim; ++it) {
    const std::string rel = it->path().lexically_relative(stick).generic_string();
    if (it->is_directory() && it->path().filename().string().starts_with(".antes-v7er-")) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file() || rel.ends_with(".k7-parcial") || rel.find(".antes-v7er-") != std::string::npos)
      continue;
    r[rel] = lerBytes(it->path());
  }
  return r;
}

std::vector<fs::path> restos(const fs::path& stick) {
  std::vector<fs::path> r;
  for (fs::recursive_directory_iterator it(stick), fim; it != fim; ++it)
    if (it->path().filename().string().ends_with(".k7-parcial")) r.push_back(it->path());
  return r;
}

// The stick read back with the independent readers: every track of the database with its audio
// file and both analysis files, whose grid is the export's tempo and whose path is the track's.
void conferir(const fs::path& stick, const Export& e) {
  const MapaDoPendrive m = montar(e);
  const LeituraPdb pdb = lerPdb(lerBytes(stick / "PIONEER/rekordbox/export.pdb"));
  ASSERT_EQ(pdb.faixas.size(), e.arquivos.size());
  ASSERT_EQ(pdb.playlists.size(), 1u);
  EXPECT_EQ(pdb.playlists[0].name, "BPM " + std::to_string(static_cast<int>(e.bpm)));
  for (const auto& f : pdb.faixas) {
    SCOPED_TRACE(f.filePath);
    const auto audio = std::find_if(m.begin(), m.end(), [&](const auto& a) { return a.caminho == f.filePath; });
    ASSERT_NE(audio, m.end());
    EXPECT_EQ(lerBytes(stick / f.filePath.substr(1)), audio->bytes);
    const std::string base = f.analyzePath.substr(1, f.analyzePath.size() - 4);
    for (const char* ext : {"DAT", "EXT"}) {
      const LeituraAnlz a = lerAnlz(lerBytes(stick / (base + ext)));
      EXPECT_EQ(a.caminho, f.filePath);
      if (std::string(ext) == "DAT") {
        ASSERT_FALSE(a.batidas.empty());
        EXPECT_EQ(a.batidas.front().tempo, static_cast<std::uint32_t>(e.bpm * 100));
      }
    }
  }
}

class GravarPendrive : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(stick()); }
  fs::path stick() const { return pasta / "stick"; }
  ResultadoDaGravacao gravar(const Export& e, const OpcoesDaGravacao& o = {}) {
    return gravarPendrive(stick(), montar(e), o);
  }
  PastaTemporaria pasta;
};

TEST_F(GravarPendrive, UmExportInteiroEOAnteriorGuardado) {
  const auto a = gravar(A);
  ASSERT_TRUE(a.ok()) << a.erro;
  EXPECT_EQ(a.copia, "");  // nothing to keep on an empty stick
  conferir(stick(), A);

  std::vector<std::string> vistos;
  OpcoesDaGravacao o;
  o.progresso = [&](const ProgressoDaGravacao& p) {
    if (p.fase == ProgressoDaGravacao::Fase::Gravando) {
      vistos.push_back(p.caminho);
      EXPECT_EQ(p.feitos, vistos.size());
      // Nothing is in place while the files are written: the old database is still the one read.
      EXPECT_EQ(lerPdb(lerBytes(stick() / "PIONEER/rekordbox/export.pdb")).faixas.size(), A.arquivos.size());
    }
  };
  const auto b = gravar(B, o);
  ASSERT_TRUE(b.ok()) << b.erro;
  conferir(stick(), B);
  const MapaDoPendrive m = montar(B);
  ASSERT_EQ(vistos.size(), m.size());
  for (std::size_t i = 0; i < m.size(); ++i) EXPECT_EQ(vistos[i], m[i].caminho);  // the map's order
  EXPECT_TRUE(restos(stick()).empty());
  EXPECT_GE(b.msRenomeando, 0.0);

  // The backup holds the previous database and the analysis it references in one archive,
  // restorable by extracting it into PIONEER.
  ASSERT_TRUE(b.copia.starts_with("PIONEER/.antes-v7er-") && b.copia.ends_with(".tar")) << b.copia;
  ASSERT_TRUE(fs::is_regular_file(stick() / b.copia));
  const fs::path restaurado = pasta / "restaurado";
  ASSERT_TRUE(teste::extrairTar(stick() / b.copia, restaurado / "PIONEER"));
  fs::copy(stick() / "Contents", restaurado / "Contents", fs::copy_options::recursive);
  for (const auto& a : montar(A))  // audio is not part of the backup; A's names are on the stick
    if (a.caminho.starts_with("/Contents/")) teste::escrever(restaurado / a.caminho.substr(1), std::string(a.bytes.begin(), a.bytes.end()));
  conferir(restaurado, A);
  // The single copy beside the database stays, as before.
  bool ao_lado = false;
  for (const auto& x : fs::directory_iterator(stick() / "PIONEER/rekordbox"))
    ao_lado |= x.path().filename().string().starts_with("export.pdb.antes-v7er-");
  EXPECT_TRUE(ao_lado);
}

TEST_F(GravarPendrive, TresExportsNoMesmoSegundoGuardamTresCopias) {
  OpcoesDaGravacao o;
  o.agora = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1765713600)); };
  std::vector<Export> exports;
  for (int i = 0; i < 6; ++i)
    exports.push_back({{"Artist - Song " + std::to_string(i) + ".mp3"}, 100.0 + i, 1000});
  std::vector<std::string> copias;
  for (const auto& e : exports) {
    const auto r = gravar(e, o);
    ASSERT_TRUE(r.ok()) << r.erro;
    if (!r.copia.empty()) copias.push_back(r.copia);
    // The backup an export reports is there after it, even after the oldest were removed.
    if (!r.copia.empty()) EXPECT_TRUE(fs::exists(stick() / r.copia)) << r.copia;
  }
  ASSERT_EQ(copias.size(), 5u);
  EXPECT_EQ(copias[0], "PIONEER/.antes-v7er-2025-12-14T120000Z-1.tar");
  EXPECT_EQ(copias[4], "PIONEER/.antes-v7er-2025-12-14T120000Z-5.tar");
  // The last three are kept, each with the export it replaced; the oldest were removed.
  EXPECT_FALSE(fs::exists(stick() / copias[0]));
  EXPECT_FALSE(fs::exists(stick() / copias[1]));
  for (int i = 2; i < 5; ++i) {
    SCOPED_TRACE(copias[i]);
    const fs::path c = pasta / ("aberta" + std::to_string(i));
    ASSERT_TRUE(teste::extrairTar(stick() / copias[i], c));
    const LeituraPdb pdb = lerPdb(lerBytes(c / "rekordbox/export.pdb"));
    ASSERT_EQ(pdb.faixas.size(), 1u);
    EXPECT_EQ(pdb.faixas[0].title, exports[i].arquivos[0]);
    const LeituraAnlz dat = lerAnlz(lerBytes(c / (pdb.faixas[0].analyzePath.substr(9))));
    EXPECT_EQ(dat.batidas.front().tempo, static_cast<std::uint32_t>(exports[i].bpm * 100));
  }
}

// The archives hold every earlier database: beside the database only the newest copy stays,
// holding the database the last export replaced.
TEST_F(GravarPendrive, SoACopiaMaisNovaDoBancoFicaAoLadoDele) {
  OpcoesDaGravacao o;
  std::int64_t segundo = 1765713600;
  o.agora = [&] { return std::chrono::system_clock::time_point(std::chrono::seconds(segundo)); };
  const Export exports[] = {A, B, A, B};
  for (const auto& e : exports) {
    ++segundo;
    ASSERT_TRUE(gravar(e, o).ok());
  }
  std::vector<std::string> aoLado;
  for (const auto& x : fs::directory_iterator(stick() / "PIONEER/rekordbox"))
    if (x.path().filename().string().starts_with("export.pdb.antes-v7er-")) aoLado.push_back(x.path().filename().string());
  ASSERT_EQ(aoLado, std::vector<std::string>{"export.pdb.antes-v7er-" + std::to_string(segundo)});
  const LeituraPdb anterior = lerPdb(lerBytes(stick() / "PIONEER/rekordbox" / aoLado[0]));
  EXPECT_EQ(anterior.faixas.size(), A.arquivos.size()) << "the database the last export replaced";
}

TEST_F(GravarPendrive, CopiaEmPastaDeAntesContaEntreAsTres) {
  // A stick backed up before backups were archives holds a folder of the same name.
  ASSERT_TRUE(gravar(A).ok());
  const fs::path pastaAntiga = stick() / "PIONEER/.antes-v7er-2020-01-01T000000Z-1";
  teste::escrever(pastaAntiga / "rekordbox/export.pdb", "antigo");
  std::vector<std::string> copias;
  for (const Export* e : {&B, &A}) {
    const auto r = gravar(*e);
    ASSERT_TRUE(r.ok()) << r.erro;
    copias.push_back(r.copia);
  }
  EXPECT_TRUE(fs::exists(pastaAntiga));  // three backups so far, the folder among them
  const auto r = gravar(B);
  ASSERT_TRUE(r.ok()) << r.erro;
  copias.push_back(r.copia);
  EXPECT_FALSE(fs::exists(pastaAntiga));  // the oldest of four
  for (const auto& c : copias) EXPECT_TRUE(fs::is_regular_file(stick() / c)) << c;
}

TEST(LimparNomes, NomesQueOFatAceita) {
  // What the stick's file system refuses gets a "_"; the extension survives the cut.
  const std::string longo(120, 'L');
  struct Caso {
    std::string entrada, esperado;
    bool arquivo;
  };
  for (const auto& c : std::vector<Caso>{
           {"Zed - Wait....mp3", "Zed - Wait....mp3", true},
           {"Zed - Title with ... dots.mp3", "Zed - Title with ... dots.mp3", true},
           {longo + ".mp3", std::string(76, 'L') + ".mp3", true},
           {longo + " - x.flac", std::string(75, 'L') + ".flac", true},
           {"CON.mp3", "CON_.mp3", true},
           {"com1.wav", "com1_.wav", true},
           {"Mr. Oizo - Flat Beat", "Mr. Oizo - Flat Beat", true},
           {"Wait...", "Wait..._", true},
           {"Artist.", "Artist._", false},
           {"AUX", "AUX_", false},
           {"Nul", "Nul_", false},
           {"LPT9 .x", "LPT9_ .x", true},
           {"CONCERT", "CONCERT", false},
           {std::string(79, 'x') + ".", std::string(79, 'x'), false},  // the "_" would pass 80: the dot goes
       }) {
    EXPECT_EQ(c.arquivo ? limparNomeDeArquivo(c.entrada) : limpar(c.entrada), c.esperado) << c.entrada;
  }
}

// ---- failures: the stick reads as before ------------------------------------------------------

struct Falha {
  const char* nome;
  // Makes the export fail; returns the expected start of the message.
  std::function<std::string(const fs::path& stick, OpcoesDaGravacao& o)> preparar;
  bool emOutroProcesso = false;  // needs limits of its own (RLIMIT_FSIZE)
};

TEST_F(GravarPendrive, FalhasDeixamOPendriveComoEstava) {
  std::stop_source parada;
  const Falha falhas[] = {
      {"pasta no lugar de um arquivo",
       [](const fs::path& s, OpcoesDaGravacao&) {
         fs::create_directories(s / "PIONEER/USBANLZ/P000/00000004/ANLZ0000.DAT");
         return std::string("Não gravei /PIONEER/USBANLZ/P000/00000004/ANLZ0000.DAT: Is a directory");
       }},
      {"pendrive cheio (espaço de mentira)",
       [](const fs::path&, OpcoesDaGravacao& o) {
         o.espacoLivre = [](const fs::path&) { return EspacoLivre{500000, 32768}; };
         return std::string("Não cabe no pendrive: faltam ");
       }},
      {"interrompido a meio",
       [&](const fs::path&, OpcoesDaGravacao& o) {
         o.progresso = [&](const ProgressoDaGravacao& p) {
           if (p.feitos == 7) parada.request_stop();
         };
         o.parar = parada.get_token();
         return std::string("Gravação interrompida");
       }},
      {"arquivo grande demais para o sistema (RLIMIT_FSIZE)",
       [](const fs::path&, OpcoesDaGravacao&) {
         rlimit l{200000, 200000};
         setrlimit(RLIMIT_FSIZE, &l);
         signal(SIGXFSZ, SIG_IGN);
         return std::string("Não gravei /Contents/Zed/Zed - Wait....mp3: File too large");
       },
       true},
  };
  for (const Falha& f : falhas) {
    SCOPED_TRACE(f.nome);
    fs::remove_all(stick());
    fs::create_directories(stick());
    ASSERT_TRUE(gravar(A).ok());
    OpcoesDaGravacao o;
    if (!f.emOutroProcesso) {
      const std::string esperado = f.preparar(stick(), o);
      const auto antes = foto(stick());
      const auto r = gravar(B, o);
      EXPECT_TRUE(r.erro.starts_with(esperado)) << r.erro;
      EXPECT_TRUE(foto(stick()) == antes);
    } else {
      const auto antes = foto(stick());
      int canal[2];
      ASSERT_EQ(pipe(canal), 0);
      const pid_t filho = fork();
      if (filho == 0) {
        const std::string esperado = f.preparar(stick(), o);
        const auto r = gravar(B, o);
        const std::string msg = r.erro + "\n" + esperado;
        (void)!write(canal[1], msg.data(), msg.size());
        _exit(r.erro.starts_with(esperado) ? 0 : 1);
      }
      close(canal[1]);
      std::string msg(4096, '\0');
      msg.resize(static_cast<std::size_t>(std::max<ssize_t>(0, read(canal[0], msg.data(), msg.size()))));
      close(canal[0]);
      int st = 0;
      waitpid(filho, &st, 0);
      EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << msg;
      EXPECT_TRUE(foto(stick()) == antes);
    }
    EXPECT_TRUE(restos(stick()).empty());
    conferir(stick(), A);
  }
}

// A rename that fails once the backup is made puts the previous export's analysis files back
// from the archive and removes the new ones; the database was never replaced.
TEST_F(GravarPendrive, RenomeacaoQueFalhaDevolveAAnaliseGuardada) {
  ASSERT_TRUE(gravar(A).ok());
  const auto doPioneer = [](const std::map<std::string, Bytes>& f) {
    std::map<std::string, Bytes> r;
    for (const auto& [k, v] : f)
      if (k.starts_with("PIONEER/")) r[k] = v;
    return r;
  };
  const auto antes = doPioneer(foto(stick()));
  // A folder that appears where the last audio file goes, after every check was made.
  const fs::path noCaminho = stick() / "Contents/Other/Other - Five.wav";
  OpcoesDaGravacao o;
  o.progresso = [&](const ProgressoDaGravacao& p) {
    if (p.fase == ProgressoDaGravacao::Fase::Confirmando) teste::escrever(noCaminho / "x", "x");
  };
  const auto r = gravar(B, o);
  EXPECT_TRUE(r.erro.starts_with("Não gravei /Contents/Other/Other - Five.wav: ")) << r.erro;
  fs::remove_all(noCaminho);
  EXPECT_TRUE(doPioneer(foto(stick())) == antes);
  EXPECT_TRUE(restos(stick()).empty());
}

// kill -9 at random moments of the write phase: the previous export reads back unchanged every
// time, and the next export clears what was left and writes a whole stick.
TEST_F(GravarPendrive, KillNoMeioDaGravacaoDeixaOExportAnterior) {
  ASSERT_TRUE(gravar(A).ok());
  const auto antes = foto(stick());
  const std::size_t total = montar(B).size();
  std::mt19937 sorteio(std::random_device{}());
  for (int rodada = 0; rodada < 20; ++rodada) {
    SCOPED_TRACE(rodada);
    int canal[2];
    ASSERT_EQ(pipe(canal), 0);
    const pid_t filho = fork();
    if (filho == 0) {
      close(canal[0]);
      OpcoesDaGravacao o;
      o.progresso = [&](const ProgressoDaGravacao& p) {
        (void)!write(canal[1], "k", 1);
        // Held before the renames: the kill always lands in the write phase.
        if (p.fase != ProgressoDaGravacao::Fase::Gravando)
          for (;;) pause();
      };
      gravar(B, o);
      _exit(0);
    }
    close(canal[1]);
    const std::size_t ate = std::uniform_int_distribution<std::size_t>(0, total - 1)(sorteio);
    char c;
    for (std::size_t i = 0; i < ate && read(canal[0], &c, 1) == 1; ++i) {
    }
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(sorteio)));
    kill(filho, SIGKILL);
    int st = 0;
    waitpid(filho, &st, 0);
    close(canal[0]);
    ASSERT_TRUE(WIFSIGNALED(st));
    EXPECT_TRUE(foto(stick()) == antes);
    conferir(stick(), A);
  }
  const auto r = gravar(B);
  ASSERT_TRUE(r.ok()) << r.erro;
  EXPECT_TRUE(restos(stick()).empty());
  conferir(stick(), B);
}

// A real small file system: the space check refuses before writing, and a disk that fills up
// anyway (the check fooled) still leaves the previous export whole.
TEST_F(GravarPendrive, TmpfsPequenoDeVerdade) {
  const fs::path ponto = pasta / "tmpfs";
  fs::create_directories(ponto);
  if (mount("tmpfs", ponto.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "sem permissão para montar um tmpfs; o espaço de mentira cobre o caso";
  struct Desmonta {
    fs::path p;
    ~Desmonta() { umount2(p.c_str(), MNT_DETACH); }
  } desmonta{ponto};

  const Export pequeno{{"Artist - One.mp3"}, 120, 20000};
  ASSERT_TRUE(gravarPendrive(ponto, montar(pequeno)).ok());
  const auto antes = foto(ponto);
  const Export grande{{"Artist - Big.mp3", "Artist - Bigger.mp3"}, 128, 700000};
  const auto r = gravarPendrive(ponto, montar(grande));
  EXPECT_TRUE(r.erro.starts_with("Não cabe no pendrive: faltam ")) << r.erro;
  EXPECT_TRUE(foto(ponto) == antes);

  OpcoesDaGravacao enganado;
  enganado.espacoLivre = [](const fs::path&) { return EspacoLivre{std::uint64_t{1} << 40, 4096}; };
  const auto cheio = gravarPendrive(ponto, montar(grande), enganado);
  EXPECT_NE(cheio.erro.find("No space left on device"), std::string::npos) << cheio.erro;
  EXPECT_TRUE(foto(ponto) == antes);
  EXPECT_TRUE(restos(ponto).empty());
  conferir(ponto, pequeno);
}

TEST_F(GravarPendrive, AudioCopiadoDoArquivoNaVezDele) {
  // The map may name the audio's source file instead of holding its bytes.
  const fs::path origem = pasta / "fonte.mp3";
  std::string conteudo(1 << 20, '\0');
  for (std::size_t i = 0; i < conteudo.size(); ++i) conteudo[i] = static_cast<char>(i * 13);
  teste::escrever(origem, conteudo);
  FaixaDoPendrive f;
  f.arquivo = "Artist - Streamed.mp3";
  f.artista = "Artist";
  f.bpm = 125;
  f.origem = OrigemDoAudio{origem, conteudo.size(), {}};
  const MapaDoPendrive m = montarPendrive({f});
  ASSERT_EQ(m[2].caminho, "/Contents/Artist/Artist - Streamed.mp3");
  EXPECT_TRUE(m[2].bytes.empty());
  EXPECT_EQ(lerAnlz(m[0].bytes).vbr.at(1), conteudo.size() / 400);  // the seek index from the size
  ASSERT_TRUE(gravarPendrive(stick(), m).ok());
  EXPECT_EQ(teste::lerTexto(stick() / "Contents/Artist/Artist - Streamed.mp3"), conteudo);
  EXPECT_EQ(lerPdb(lerBytes(stick() / "PIONEER/rekordbox/export.pdb")).faixas.at(0).filePath,
            "/Contents/Artist/Artist - Streamed.mp3");

  // A source that changed size since it was measured is not the file the database describes.
  teste::escrever(origem, conteudo + "mais");
  const auto r = gravarPendrive(stick(), m);
  EXPECT_TRUE(r.erro.starts_with("Não gravei /Contents/Artist/Artist - Streamed.mp3: ")) << r.erro;
  EXPECT_EQ(teste::lerTexto(stick() / "Contents/Artist/Artist - Streamed.mp3"), conteudo);
}

}  // namespace
}  // namespace k7
