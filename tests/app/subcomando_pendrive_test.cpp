// `k7dj pendrive` through the real program, on audio files made by sox.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/laco_manual.h"
#include "dj/colecao/arquivos_de_audio.h"
#include "dj/colecao/biblioteca.h"
#include "dj/exportacao/anlz.h"
#include "dj/exportacao/pdb.h"
#include "support/arquivos_de_teste.h"
#include "support/pasta_temporaria.h"
#include "support/programa.h"

namespace fs = std::filesystem;
using k7::teste::lerBytes;
using k7::teste::lerTexto;
using k7::teste::PastaTemporaria;

namespace {

using k7::teste::aspas;
using k7::teste::Execucao;

class Pendrive : public ::testing::Test {
 protected:
  // Creates the empty stick folder before any run, because several tests check
  // fs::is_empty(stick()) and need it to exist. It then makes two real audio files and one file
  // that is not audio: 5000 copies of a single byte under an .mp3 name, which the tests expect to
  // be skipped.
  void SetUp() override {
    fs::create_directories(stick());
    // The " - " in the name is what the test below expects to be split into artist "Artist" and
    // title "Title".
    sox("-r 44100 -c 2 " + aspas((pasta / "Artist - Title.wav").string()) + " synth 12 sine 440");
    // The name has no " - " and uses non-ASCII letters. It is expected on the stick with title "Só
    // Título" under "Sem artista", and its 48000 Hz rate is expected to be stored as 44100.
    sox("-r 48000 -c 1 " + aspas((pasta / "Só Título.flac").string()) + " synth 9 square 220");
    k7::teste::escrever(pasta / "quebrado.mp3", std::string(5000, '\x5A'));
  }
  // `sox -n` generates audio from nothing, and its chatter is discarded. A non-zero shell status
  // fails with the arguments in the message.
  void sox(const std::string& args) { ASSERT_EQ(std::system(("sox -n " + args + " 2>/dev/null").c_str()), 0) << args; }
  fs::path stick() const { return pasta / "stick"; }
  // Quotes the path because every run goes through a single command-line string.
  std::string arquivo(const char* nome) const { return aspas((pasta / nome).string()); }

  // `erro` holds the program's progress and messages, `saida` holds the JSON summary, and `status`
  // is its exit code.
  Execucao rodar(const std::string& args) { return k7::teste::rodarPrograma("pendrive " + args, pasta / "stderr.txt"); }

  PastaTemporaria pasta;
};

TEST_F(Pendrive, AnalisaGravaELeDeVolta) {
  const Execucao e = rodar(aspas(stick().string()) + " --playlist 'Sexta à noite' " + arquivo("Artist - Title.wav") +
                           " " + arquivo("quebrado.mp3") + " " + arquivo("Só Título.flac"));
  // The damaged file is left out and named; the others are written.
  EXPECT_EQ(e.status, 1) << e.erro;
  EXPECT_NE(e.erro.find("quebrado.mp3"), std::string::npos) << e.erro;
  // The expected lines must appear in this order. Each search starts where the previous one
  // matched, so "7 de 7" must come after "1 de 7" and the read-back line after "Pendrive pronto.".
  const std::vector<std::string> linhas = {"Gravando 1 de 7 arquivos...", "Gravando 7 de 7 arquivos...",
                                           "Pendrive pronto.\n",
                                           "Lido de volta: 2 faixas, playlist \"Sexta à noite\". Ejete o pendrive "
                                           "antes de tirar.\n"};
  std::size_t pos = 0;
  for (const auto& l : linhas) {
    const std::size_t achado = e.erro.find(l, pos);
    EXPECT_NE(achado, std::string::npos) << l << "\n" << e.erro;
    // On a miss, `pos` is left as it was, so the remaining lines are still searched from the last
    // good match instead of all failing.
    if (achado != std::string::npos) pos = achado;
  }
  // Standard output must be exactly one JSON document. Any stray text makes parse throw and fails
  // the test.
  const auto j = nlohmann::json::parse(e.saida);
  EXPECT_EQ(j["faixas"], 2);
  EXPECT_EQ(j["arquivos"], 7);
  EXPECT_EQ(j["playlist"], "Sexta à noite");
  ASSERT_EQ(j["ignorados"].size(), 1u);
  EXPECT_EQ(j["ignorados"][0]["arquivo"], (pasta / "quebrado.mp3").string());

  // The audio files byte for byte, where the database says they are.
  const auto pdb = k7::lerPdb(lerBytes(stick() / "PIONEER/rekordbox/export.pdb"));
  ASSERT_EQ(pdb.faixas.size(), 2u);
  // Tracks keep the order of the arguments, with the skipped file taking no slot.
  const auto& a = pdb.faixas[0];
  const auto& b = pdb.faixas[1];
  EXPECT_EQ(a.title, "Title");
  EXPECT_EQ(pdb.artistas.at(a.artistId), "Artist");
  // The stick path is /Contents/<artist>/<source file name>.
  EXPECT_EQ(a.filePath, "/Contents/Artist/Artist - Title.wav");
  EXPECT_EQ(a.duration, 12);
  EXPECT_EQ(b.title, "Só Título");
  EXPECT_EQ(pdb.artistas.at(b.artistId), "Sem artista");
  EXPECT_EQ(b.filePath, "/Contents/Sem artista/Só Título.flac");
  EXPECT_EQ(b.duration, 9);
  // The source was made at 48000 Hz, yet the database must state 44100.
  EXPECT_EQ(b.sampleRate, 44100u);
  EXPECT_NE(pdb.tons.count(a.keyId), 0u);
  EXPECT_EQ(lerBytes(stick() / "Contents/Artist/Artist - Title.wav"), lerBytes(pasta / "Artist - Title.wav"));
  EXPECT_EQ(lerBytes(stick() / "Contents/Sem artista/Só Título.flac"), lerBytes(pasta / "Só Título.flac"));
  ASSERT_EQ(pdb.playlists.size(), 1u);
  // Two entries of the one playlist, compared as whole ItemPdb values.
  EXPECT_EQ(pdb.itens, (std::vector<k7::ItemPdb>{{1, 1, 1}, {2, 2, 1}}));

  // Each track's analysis files point at its audio file and carry its cues.
  for (const auto& f : pdb.faixas) {
    SCOPED_TRACE(f.title);
    // analyzePath starts with '/'. A path that starts with '/' would replace stick() under
    // std::filesystem's operator/, so the slash is dropped.
    const auto dat = k7::lerAnlz(lerBytes(stick() / f.analyzePath.substr(1)));
    // Drops the leading '/' and the three-letter extension, then appends EXT. For example,
    // "/x/ANLZ.DAT" (size 11) gives substr(1, 7) = "x/ANLZ.", which becomes "x/ANLZ.EXT".
    const std::string extPath = f.analyzePath.substr(1, f.analyzePath.size() - 4) + "EXT";
    const auto ext = k7::lerAnlz(lerBytes(stick() / extPath));
    EXPECT_EQ(dat.caminho, f.filePath);
    EXPECT_EQ(ext.caminho, f.filePath);
    EXPECT_EQ(dat.memoria.size(), 1u);
    EXPECT_FALSE(dat.hotCues.empty());
    EXPECT_EQ(ext.pwv3.size(), ext.pwv5.size());
    // 150 waveform entries per second of audio. The 12 s track must give 1800 ± 150.
    EXPECT_NEAR(static_cast<double>(ext.pwv3.size()), f.duration * 150.0, 150.0);
  }

  // A second export keeps the first database beside the new one.
  const auto antes = lerBytes(stick() / "PIONEER/rekordbox/export.pdb");
  // "--" ends the options, and with no --playlist the playlist is named "K7 DJ". The single file
  // analyses, so the status is 0.
  const Execucao de_novo = rodar(aspas(stick().string()) + " -- " + arquivo("Só Título.flac"));
  EXPECT_EQ(de_novo.status, 0) << de_novo.erro;
  EXPECT_NE(de_novo.erro.find("Lido de volta: 1 faixa, playlist \"K7 DJ\"."), std::string::npos) << de_novo.erro;
  EXPECT_NE(de_novo.erro.find("O export anterior ficou guardado em PIONEER/.antes-v7er-"), std::string::npos)
      << de_novo.erro;
  std::vector<fs::path> copias;
  // Exactly one file next to the new database carries the backup prefix; its suffix is not
  // checked.
  for (const auto& x : fs::directory_iterator(stick() / "PIONEER/rekordbox"))
    if (x.path().filename().string().starts_with("export.pdb.antes-v7er-")) copias.push_back(x.path());
  ASSERT_EQ(copias.size(), 1u);
  EXPECT_EQ(lerBytes(copias[0]), antes);
  EXPECT_EQ(k7::lerPdb(lerBytes(stick() / "PIONEER/rekordbox/export.pdb")).faixas.size(), 1u);
}

// Exports as syncs: what the stick holds is not written again, --verificar reads the content,
// and the tracks that left are listed and removed only with --remover-antigas.
TEST_F(Pendrive, ReexportarVerificarERemoverAntigas) {
  const std::string pasta_ = aspas(stick().string());
  const std::string dois = arquivo("Artist - Title.wav") + " " + arquivo("Só Título.flac");
  ASSERT_EQ(rodar(pasta_ + " " + dois).status, 0);
  const fs::path wav = stick() / "Contents/Artist/Artist - Title.wav";
  // The copy on the stick carries the source's modification time.
  EXPECT_EQ(fs::last_write_time(wav), fs::last_write_time(pasta / "Artist - Title.wav"));

  const Execucao de_novo = rodar(pasta_ + " " + dois);
  ASSERT_EQ(de_novo.status, 0) << de_novo.erro;
  auto j = nlohmann::json::parse(de_novo.saida);
  // Only the database: the audio and the analysis files hold the same bytes already.
  EXPECT_EQ(j["gravados"], 1);
  EXPECT_EQ(j["jaEstavam"], 2);
  // The first 20 characters fix the count and a size that starts with 0, meaning under 1 MB; the
  // exact figure is left free.
  EXPECT_EQ(j["relatorio"].get<std::string>().substr(0, 20), "Gravado 1 arquivo (0");
  EXPECT_TRUE(j["relatorio"].get<std::string>().ends_with(" MB); 2 músicas já estavam no pendrive.")) << j["relatorio"];
  EXPECT_NE(de_novo.erro.find(j["relatorio"].get<std::string>()), std::string::npos) << de_novo.erro;

  // Altered on the stick with its time kept: only --verificar sees it, and puts it right.
  const auto hora = fs::last_write_time(wav);
  // Flips one bit of a middle byte and then restores the old time, so size and time both match. A
  // plain run still counts the file as present; only --verificar reads the content.
  std::string c = lerTexto(wav);
  c[c.size() / 2] ^= 0x40;
  k7::teste::escrever(wav, c);
  fs::last_write_time(wav, hora);
  j = nlohmann::json::parse(rodar(pasta_ + " " + dois).saida);
  EXPECT_EQ(j["jaEstavam"], 2);
  const Execucao verificada = rodar(pasta_ + " --verificar " + dois);
  ASSERT_EQ(verificada.status, 0) << verificada.erro;
  j = nlohmann::json::parse(verificada.saida);
  EXPECT_EQ(j["jaEstavam"], 1);
  EXPECT_EQ(j["diferentes"], 1);
  EXPECT_EQ(lerBytes(wav), lerBytes(pasta / "Artist - Title.wav"));

  // One track leaves: listed, kept; then removed on request, and only it.
  const std::string um = arquivo("Só Título.flac");
  // With only the FLAC named, the WAV from the previous export is reported by its stick path but
  // left in place.
  const Execucao sem = rodar(pasta_ + " " + um);
  j = nlohmann::json::parse(sem.saida);
  EXPECT_EQ(j["antigas"], nlohmann::json::array({"/Contents/Artist/Artist - Title.wav"}));
  EXPECT_EQ(j["removidas"], 0);
  EXPECT_NE(sem.erro.find("1 música do export anterior não está neste."), std::string::npos) << sem.erro;
  EXPECT_TRUE(fs::exists(wav));
  // Both tracks are exported again, so the removal run that follows has an old track to remove.
  ASSERT_EQ(rodar(pasta_ + " " + dois).status, 0);
  const Execucao removendo = rodar(pasta_ + " --remover-antigas " + um);
  ASSERT_EQ(removendo.status, 0) << removendo.erro;
  j = nlohmann::json::parse(removendo.saida);
  EXPECT_EQ(j["removidas"], 1);
  EXPECT_FALSE(fs::exists(wav));
  EXPECT_TRUE(fs::exists(stick() / "Contents/Sem artista/Só Título.flac"));
}

// When no file can be analysed, both the broken and the missing file are named. Nothing reaches
// the stick, not even the PIONEER folder, and stdout stays empty.
TEST_F(Pendrive, NadaEhGravadoSemArquivoAnalisavel) {
  const Execucao e = rodar(aspas(stick().string()) + " " + arquivo("quebrado.mp3") + " " + arquivo("nao-existe.wav"));
  EXPECT_EQ(e.status, 1);
  EXPECT_NE(e.erro.find("nada foi gravado"), std::string::npos) << e.erro;
  EXPECT_NE(e.erro.find("nao-existe.wav"), std::string::npos) << e.erro;
  EXPECT_TRUE(fs::is_empty(stick()));
  EXPECT_EQ(e.saida, "");
}

// Argument mistakes exit with 2: no arguments, no files, --playlist without a value, and an
// unknown option. A destination folder that does not exist exits with 1 and is not created. Every
// case explains on stderr and prints nothing on stdout.
TEST_F(Pendrive, ErrosDeUso) {
  struct Caso {
    std::string args;
    int status;
  };
  const std::string wav = arquivo("Artist - Title.wav");
  for (const auto& c : std::vector<Caso>{{"", 2},
                                         {aspas(stick().string()), 2},
                                         {aspas(stick().string()) + " " + wav + " --playlist", 2},
                                         {aspas(stick().string()) + " --tudo " + wav, 2},
                                         {aspas((pasta / "sem-pasta").string()) + " " + wav, 1}}) {
    SCOPED_TRACE(c.args);
    const Execucao e = rodar(c.args);
    EXPECT_EQ(e.status, c.status) << e.erro;
    EXPECT_FALSE(e.erro.empty());
    EXPECT_EQ(e.saida, "");
  }
  EXPECT_FALSE(fs::exists(pasta / "sem-pasta"));
  EXPECT_TRUE(fs::is_empty(stick()));
}

// The stored collection: "Sexta" [ "Abertura" (Title, Só Título, Title), "Pico" (Terceira) ],
// "Pico" (Só Título) and "Domingo" (Só Título, quebrado) at the root, none of it analysed yet.
class PendriveDaColecao : public Pendrive {
 protected:
  // Builds and stores a collection in pasta/dados through Biblioteca, before any test runs the
  // program against it. f keeps the order of `arquivos`: Title, Só Título, Terceira, quebrado.
  void SetUp() override {
    Pendrive::SetUp();
    sox("-r 44100 -c 2 " + aspas((pasta / "Outro - Terceira.wav").string()) + " synth 10 sine 330");
    k7::LacoManual laco;
    k7::Biblioteca b(laco, pasta / "dados", 1);
    b.restaurar();
    std::vector<k7::ArquivoDeAudio> arquivos;
    for (const char* n : {"Artist - Title.wav", "Só Título.flac", "Outro - Terceira.wav", "quebrado.mp3"})
      arquivos.push_back(k7::arquivoDoDisco(pasta / n));
    const auto f = b.adicionar(std::move(arquivos));
    ASSERT_EQ(f.size(), 4u);
    const auto sexta = *b.criarPasta(0, "Sexta");
    // "Abertura" lists Title twice. The export must keep three entries but only one copy of the
    // track.
    b.adicionarAPlaylist(*b.criarPlaylist(sexta, "Abertura"), {f[0]->chave, f[1]->chave, f[0]->chave});
    b.adicionarAPlaylist(*b.criarPlaylist(sexta, "Pico"), {f[2]->chave});
    // Parent 0 puts this second "Pico" at the root, which makes the name "Pico" ambiguous.
    b.adicionarAPlaylist(*b.criarPlaylist(0, "Pico"), {f[1]->chave});
    b.adicionarAPlaylist(*b.criarPlaylist(0, "Domingo"), {f[1]->chave, f[3]->chave});
  }
  Execucao daColecao(const std::string& args) {
    return rodar(aspas(stick().string()) + " --colecao " + args);
  }
  // The tests set K7DJ_DADOS in this process. Unsetting it keeps it from reaching later tests.
  void TearDown() override { unsetenv("K7DJ_DADOS"); }
};

// The playlists on the stick by name: parent's name ("" at the root), sort, and the file names
// of their entries in order.
struct PlaylistNoPendrive {
  std::string pai;
  std::uint32_t sort;
  bool pasta;
  std::vector<std::string> faixas;
  bool operator==(const PlaylistNoPendrive&) const = default;
};
// Keyed by name, so two playlists with the same name on the stick would collapse into the last one
// read.
std::map<std::string, PlaylistNoPendrive> arvoreDoPendrive(const k7::LeituraPdb& l) {
  std::map<std::uint32_t, std::string> nomes;
  for (const auto& p : l.playlists) nomes[p.id] = p.name;
  std::map<std::string, PlaylistNoPendrive> r;
  for (const auto& p : l.playlists) {
    auto& x = r[p.name];
    // A parentId of 0 means the root. An id with no playlist would read as "" through operator[].
    x = {p.parentId ? nomes[p.parentId] : "", p.sort, p.folder, {}};
    std::vector<std::pair<std::uint32_t, std::string>> itens;
    for (const auto& e : l.itens)
      if (e.playlistId == p.id)
        for (const auto& f : l.faixas)
          if (f.id == e.trackId) itens.push_back({e.index, f.filename});
    // Sorting the (index, filename) pairs puts the entries in playlist order.
    std::sort(itens.begin(), itens.end());
    for (auto& [_, n] : itens) x.faixas.push_back(n);
  }
  return r;
}

TEST_F(PendriveDaColecao, PastasEPlaylistsPeloNomeOuCaminhoComCadaFaixaUmaVez) {
  // The child program inherits the environment, which points it at this collection.
  setenv("K7DJ_DADOS", (pasta / "dados").c_str(), 1);
  const Execucao e = daColecao("--pasta Sexta --playlist Domingo");
  // The broken file could not be analysed: left out, named, and the status says so.
  EXPECT_EQ(e.status, 1) << e.erro;
  // Three tracks: quebrado fails analysis, and the duplicates across Abertura and Domingo count
  // once. The three playlists are Abertura, Pico and Domingo.
  EXPECT_NE(e.erro.find("Lido de volta: 3 faixas em 3 playlists."), std::string::npos) << e.erro;
  EXPECT_NE(e.erro.find("1 faixa ficou de fora (1 com erro na análise)."), std::string::npos) << e.erro;
  const auto j = nlohmann::json::parse(e.saida);
  EXPECT_EQ(j["faixas"], 3);
  EXPECT_EQ(j["playlists"], 3);
  ASSERT_EQ(j["ignorados"].size(), 1u);
  EXPECT_EQ(j["ignorados"][0]["erro"], "com erro na análise");
  const auto pdb = k7::lerPdb(lerBytes(stick() / "PIONEER/rekordbox/export.pdb"));
  using P = PlaylistNoPendrive;
  const std::map<std::string, P> esperada = {
      {"Sexta", P{"", 0, true, {}}},
      {"Abertura", P{"Sexta", 0, false, {"Artist - Title.wav", "Só Título.flac", "Artist - Title.wav"}}},
      {"Pico", P{"Sexta", 1, false, {"Outro - Terceira.wav"}}},
      {"Domingo", P{"", 1, false, {"Só Título.flac"}}}};
  EXPECT_EQ(arvoreDoPendrive(pdb), esperada);
  // Each track once, its audio byte for byte and its analysis files pointing at it.
  ASSERT_EQ(pdb.faixas.size(), 3u);
  for (const auto& f : pdb.faixas) {
    SCOPED_TRACE(f.filePath);
    EXPECT_EQ(lerBytes(stick() / f.filePath.substr(1)), lerBytes(pasta / f.filename));
    EXPECT_EQ(k7::lerAnlz(lerBytes(stick() / f.analyzePath.substr(1))).caminho, f.filePath);
  }

  // The analyses were stored: a path name exports at once, and the same tracks are not written again.
  const Execucao caminho = daColecao("--playlist Sexta/Pico");
  EXPECT_EQ(caminho.status, 0) << caminho.erro;
  EXPECT_NE(caminho.erro.find("Lido de volta: 1 faixa, playlist \"Pico\"."), std::string::npos) << caminho.erro;
  EXPECT_EQ(nlohmann::json::parse(caminho.saida)["jaEstavam"], 1);

  // No names: the whole collection as one playlist, the broken file left out.
  const Execucao toda = daColecao("");
  EXPECT_EQ(toda.status, 1) << toda.erro;
  const auto tudo = k7::lerPdb(lerBytes(stick() / "PIONEER/rekordbox/export.pdb"));
  EXPECT_EQ(arvoreDoPendrive(tudo),
            (std::map<std::string, P>{
                {"K7 DJ", P{"", 0, false, {"Artist - Title.wav", "Só Título.flac", "Outro - Terceira.wav"}}}}));
}

// Each case exits with 2 and lists candidates one per line, indented by two spaces. The ambiguous
// "Pico" lists both paths, and --pasta Domingo, a playlist, lists the folder Sexta.
TEST_F(PendriveDaColecao, NomeDesconhecidoOuAmbiguoParaComStatus2EListaAsCandidatas) {
  setenv("K7DJ_DADOS", (pasta / "dados").c_str(), 1);
  struct Caso {
    std::string args;
    std::vector<std::string> candidatas;
  };
  for (const auto& c : std::vector<Caso>{{"--playlist Pico", {"\n  Sexta/Pico", "\n  Pico"}},
                                         {"--playlist Sexta/Nada", {"\n  Sexta/Abertura", "\n  Domingo"}},
                                         {"--pasta Domingo", {"\n  Sexta"}},
                                         {"--pasta Sexta --playlist Nenhuma", {"Nenhuma", "\n  Sexta/Pico"}}}) {
    SCOPED_TRACE(c.args);
    const Execucao e = daColecao(c.args);
    EXPECT_EQ(e.status, 2) << e.erro;
    for (const auto& x : c.candidatas) EXPECT_NE(e.erro.find(x), std::string::npos) << x << "\n" << e.erro;
    EXPECT_EQ(e.saida, "");
  }
  EXPECT_TRUE(fs::is_empty(stick())) << "nothing written";
  // Files do not go with the collection's form.
  EXPECT_EQ(daColecao(arquivo("Artist - Title.wav")).status, 2);
}

// 200 files of 4 MB (800 MB of audio): the audio is copied at its turn, never held, so the
// whole export stays far below what the files weigh.
TEST_F(Pendrive, DuzentosArquivosComMemoriaLimitada) {
  // 23.8 s × 44100 Hz × 2 channels × 2 bytes is about 4.2 MB. The 200 hard links share that one
  // copy on disk.
  sox("-r 44100 -c 2 -b 16 " + aspas((pasta / "fonte.wav").string()) + " synth 23.8 pinknoise");
  std::vector<std::string> args = {K7DJ_BIN, "pendrive", stick().string()};
  for (int i = 0; i < 200; ++i) {
    const fs::path p = pasta / ("Artist - Song " + std::to_string(i) + ".wav");
    fs::create_hard_link(pasta / "fonte.wav", p);
    args.push_back(p.string());
  }
  // A direct fork and exec lets wait4 report the child's own peak resident memory. If execv fails,
  // _exit(127) makes the status check fail.
  const pid_t filho = fork();
  if (filho == 0) {
    const int nulo = open("/dev/null", O_WRONLY);
    dup2(nulo, 1);
    dup2(nulo, 2);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(K7DJ_BIN, argv.data());
    _exit(127);
  }
  int st = 0;
  rusage uso{};
  ASSERT_EQ(wait4(filho, &st, 0, &uso), filho);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  // ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives MB. The limit of 300 is far
  // below the roughly 840 MB the 200 files weigh.
  const double mb = static_cast<double>(uso.ru_maxrss) / 1024.0;
  EXPECT_LT(mb, 300.0) << "pico de memória";
  std::printf("200 arquivos de %.1f MB: pico de %.0f MB\n", static_cast<double>(fs::file_size(pasta / "fonte.wav")) / 1e6, mb);
  const auto pdb = k7::lerPdb(lerBytes(stick() / "PIONEER/rekordbox/export.pdb"));
  ASSERT_EQ(pdb.faixas.size(), 200u);
  EXPECT_EQ(lerBytes(stick() / pdb.faixas[199].filePath.substr(1)), lerBytes(pasta / "fonte.wav"));
}

// A stick too small is told before any analysis, and nothing is written on it.
TEST_F(Pendrive, PendriveCheioAvisaAntesDeAnalisar) {
  const fs::path ponto = pasta / "pequeno";
  fs::create_directories(ponto);
  // Mounting needs privileges; without them the test is skipped, not failed.
  if (mount("tmpfs", ponto.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "sem permissão para montar um tmpfs";
  struct Desmonta {
    fs::path p;
    // Lazily unmounts when the scope ends, whatever the assertions did.
    ~Desmonta() { umount2(p.c_str(), MNT_DETACH); }
  } desmonta{ponto};
  const Execucao e = rodar(aspas(ponto.string()) + " " + arquivo("Artist - Title.wav"));
  EXPECT_EQ(e.status, 1);
  // The audio alone, in blocks of the tmpfs's 4 KiB, against its 1 MiB.
  const auto audio = (fs::file_size(pasta / "Artist - Title.wav") + 4095) / 4096 * 4096;
  // Rounds the shortfall up to whole decimal MB. In the example, 2,117,632 − 1,048,576 =
  // 1,069,056, which becomes "faltam 2 MB".
  const auto faltam = (audio - (1u << 20) + 999999) / 1000000;
  EXPECT_EQ(e.erro, "Não cabe no pendrive: faltam " + std::to_string(faltam) + " MB.\n");
  EXPECT_EQ(e.saida, "");
  EXPECT_TRUE(fs::is_empty(ponto));
}


TEST_F(Pendrive, EtiquetasECapaVaoParaOPendrive) {
  const fs::path capa = pasta / "capa.png";
  const fs::path mp3 = pasta / "01 Strobe.mp3";
  const std::string ffmpeg = "ffmpeg -hide_banner -loglevel error -nostdin -y ";
  // A 320×320 blue PNG is made to serve as the MP3's attached cover.
  ASSERT_EQ(std::system((ffmpeg + "-f lavfi -i color=c=blue:s=320x320 -frames:v 1 " + aspas(capa.string())).c_str()), 0);
  ASSERT_EQ(std::system((ffmpeg + "-f lavfi -i sine=frequency=440:duration=9 -i " + aspas(capa.string()) +
                         " -map 0 -map 1 -c:v copy -disposition:v attached_pic -c:a libmp3lame -metadata title=Strobe"
                         " -metadata artist=deadmau5 -metadata album='For Lack of a Better Name' -metadata genre=House " +
                         aspas(mp3.string()))
                            .c_str()),
            0);
  const Execucao e = rodar(aspas(stick().string()) + " " + aspas(mp3.string()) + " " + arquivo("Artist - Title.wav"));
  ASSERT_EQ(e.status, 0) << e.erro;
  const k7::LeituraPdb l = k7::lerPdb(lerBytes(stick() / "PIONEER/rekordbox/export.pdb"));
  ASSERT_EQ(l.faixas.size(), 2u);
  EXPECT_EQ(l.faixas[0].title, "Strobe");
  EXPECT_EQ(l.artistas.at(l.faixas[0].artistId), "deadmau5");
  EXPECT_EQ(l.albuns.at(l.faixas[0].albumId), "For Lack of a Better Name");
  EXPECT_EQ(l.generos.at(l.faixas[0].genreId), "House");
  // The folder comes from the artist tag, not from the "01 Strobe" file name.
  EXPECT_EQ(l.faixas[0].filePath, "/Contents/deadmau5/01 Strobe.mp3");
  EXPECT_EQ(l.capas.at(l.faixas[0].artworkId), "/PIONEER/Artwork/00001/a1.jpg");
  EXPECT_EQ(l.faixas[1].title, "Title");
  // The WAV has no cover, so its artwork id is 0.
  EXPECT_EQ(l.faixas[1].artworkId, 0u);
  for (const char* nome : {"a1.jpg", "a1_m.jpg"}) {
    const auto jpeg = lerBytes(stick() / "PIONEER/Artwork/00001" / nome);
    ASSERT_GE(jpeg.size(), 2u) << nome;
    // 0xFF 0xD8 is the JPEG start-of-image marker, so both sizes must be real JPEG files.
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
  }
}

}  // namespace
