/*
 * Tests the `analisar` subcommand by running the real K7DJ_BIN through a shell. Standard output is
 * read as one JSON object per line, and standard error is read back from erro.txt in the working
 * folder. SetUpTestSuite creates one temporary folder for the whole suite, holding two tones made
 * by sox and a text file named as an mp3. Tests that need other inputs make their own folder. Each
 * test checks the exit status (0 when all went well, 1 when a file failed, 2 on usage errors), the
 * fields of each line, and what reaches standard error with and without a terminal.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "support/arquivos_de_teste.h"
#include "support/pasta_temporaria.h"

using k7::teste::PastaTemporaria;
using nlohmann::json;

namespace {

// Result of one run: the exit code, or -1 when the process did not exit normally; every stdout
// line parsed as JSON, in order; and the whole of erro.txt.
struct Saida {
  int status;
  std::vector<json> linhas;
  std::string erro;
};

// Runs `k7dj analisar ARGS` in the folder, standard output parsed line by line.
Saida analisar(const PastaTemporaria& p, const std::string& args) {
  // ARGS are pasted in unquoted, so callers must single-quote names with spaces themselves;
  // erro.txt lives in the folder and is overwritten by the next run there.
  const std::string cmd = "cd '" + p.caminho().string() + "' && '" K7DJ_BIN "' analisar " + args + " 2>erro.txt";
  FILE* f = popen(cmd.c_str(), "r");
  std::string texto;
  std::array<char, 4096> buf;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), f)) texto.append(buf.data(), n);
  // pclose returns a wait status, decoded with WIFEXITED/WEXITSTATUS, so a run ended by a signal
  // gives -1.
  const int st = pclose(f);
  Saida s{WIFEXITED(st) ? WEXITSTATUS(st) : -1, {}, k7::teste::lerTexto(p / "erro.txt")};
  std::istringstream in(texto);
  // json::parse throws on a line that is not JSON, so any stray text on stdout fails the test with
  // an exception instead of being skipped.
  for (std::string linha; std::getline(in, linha);) s.linhas.push_back(json::parse(linha));
  return s;
}

// sox -n reads no input, so ARGS name the output file and the synth effect; ASSERT_EQ in a void
// helper returns only from the helper, and the calling test keeps running.
void sox(const PastaTemporaria& p, const std::string& args) {
  ASSERT_EQ(std::system(("cd '" + p.caminho().string() + "' && sox -n " + args).c_str()), 0) << args;
}

class Analisar : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Shared by every test in the suite until TearDownTestSuite deletes it, so tests must only
    // read these files.
    pasta_ = new PastaTemporaria;
    // 12 s of 60 Hz thumps every half second (120 BPM), in stereo; and an A minor triad for 3 s.
    sox(*pasta_, "-r 44100 -b 16 -c 2 bumbo.wav synth 0.05 sine 60 pad 0 0.45 repeat 23");
    // `remix -` folds the three synth channels into one mono channel, and the -6 dB gain leaves
    // room for their sum.
    sox(*pasta_, "-r 44100 -b 16 -c 1 acorde.flac synth 3 sine 220 sine 261.63 sine 329.63 remix - gain -6");
    // Text under an .mp3 name, so the file exists and it is decoding that fails.
    k7::teste::escrever(*pasta_ / "quebrado.mp3", "isto não é áudio");
  }
  static void TearDownTestSuite() { delete pasta_; }
  static PastaTemporaria* pasta_;
};
PastaTemporaria* Analisar::pasta_ = nullptr;

// bumbo.wav is 24 pulses (1 plus 23 repeats) of 0.05 s tone plus 0.45 s silence, so 24 × 0.5 s =
// 12 s exactly, and the 0.5 s spacing is 120 BPM.
TEST_F(Analisar, PrintsOneJsonLinePerFileWithTheWholeAnalysis) {
  const auto s = analisar(*pasta_, "bumbo.wav acorde.flac");
  ASSERT_EQ(s.status, 0) << s.erro;
  ASSERT_EQ(s.linhas.size(), 2u);
  const json& b = s.linhas[0];
  EXPECT_EQ(b.at("arquivo"), "bumbo.wav");
  EXPECT_DOUBLE_EQ(b.at("duracao").get<double>(), 12.0);
  EXPECT_NEAR(b.at("bpm").get<double>(), 120, 0.1);
  EXPECT_NEAR(b.at("primeiroMs").get<double>(), 0, 12);
  EXPECT_EQ(b.at("confianca"), 1.0);
  for (const char* campo : {"nome", "tonica", "menor", "camelot", "confianca"})
    EXPECT_TRUE(b.at("tom").contains(campo));
  EXPECT_GE(b.at("energia").get<int>(), 1);
  EXPECT_LE(b.at("energia").get<int>(), 10);
  ASSERT_GE(b.at("secoes").size(), 1u);
  EXPECT_EQ(b.at("secoes")[0].at("nome"), "Intro");
  EXPECT_GE(b.at("tempos").at("analisarMs").get<double>(), 0);
  // Waveforms are left out unless --ondas is given.
  EXPECT_FALSE(b.contains("ondas"));

  const json& a = s.linhas[1];
  EXPECT_EQ(a.at("tom").at("nome"), "Am");
  EXPECT_EQ(a.at("tom").at("camelot"), "8A");
  EXPECT_EQ(a.at("bpm"), 0) << "three seconds are too short for a tempo";
  EXPECT_EQ(a.at("energia"), 0);
  EXPECT_TRUE(a.at("secoes").empty());
}

// The ffmpeg file carries title, artist and album tags. The WAV has none, so its artist and title
// come from splitting "Banda - Nome" at " - ", and album is empty.
TEST_F(Analisar, TitleArtistAndAlbumFromTheTagsElseTheName) {
  PastaTemporaria p;
  ASSERT_EQ(std::system(("cd '" + p.caminho().string() +
                         "' && ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i sine=frequency=440:duration=2"
                         " -metadata title=Strobe -metadata artist=deadmau5 -metadata album=Random '01 Strobe.mp3'")
                            .c_str()),
            0);
  sox(p, "-r 44100 -b 16 -c 1 'Banda - Nome.wav' synth 2 sine 440");
  const auto s = analisar(p, "'01 Strobe.mp3' 'Banda - Nome.wav'");
  ASSERT_EQ(s.status, 0) << s.erro;
  ASSERT_EQ(s.linhas.size(), 2u);
  EXPECT_EQ(s.linhas[0].at("titulo"), "Strobe");
  EXPECT_EQ(s.linhas[0].at("artista"), "deadmau5");
  EXPECT_EQ(s.linhas[0].at("album"), "Random");
  EXPECT_EQ(s.linhas[1].at("titulo"), "Nome");
  EXPECT_EQ(s.linhas[1].at("artista"), "Banda");
  EXPECT_EQ(s.linhas[1].at("album"), "");
}

TEST_F(Analisar, WaveformsOnRequest) {
  const auto s = analisar(*pasta_, "--ondas acorde.flac");
  ASSERT_EQ(s.status, 0) << s.erro;
  const json& o = s.linhas.at(0).at("ondas");
  EXPECT_EQ(o.at("detalhe").at("h").size(), 450u);  // 3 s at 150 points per second
  EXPECT_EQ(o.at("prev400").at("w").size(), 400u);
  EXPECT_EQ(o.at("prev1200").size(), 1200u);
}

// An undecodable file, an absent one and a valid one each still get a line, in input order; any
// failure makes the status 1 even though the last file succeeds.
TEST_F(Analisar, AFailingFileIsReportedAndTheRunGoesOn) {
  const auto s = analisar(*pasta_, "quebrado.mp3 nao-existe.wav acorde.flac");
  EXPECT_EQ(s.status, 1);
  ASSERT_EQ(s.linhas.size(), 3u);
  EXPECT_EQ(s.linhas[0].at("arquivo"), "quebrado.mp3");
  EXPECT_FALSE(s.linhas[0].at("erro").get<std::string>().empty());
  // A failed file's line carries erro and none of the analysis fields.
  EXPECT_FALSE(s.linhas[0].contains("bpm"));
  EXPECT_EQ(s.linhas[1].at("erro"), "Arquivo não encontrado.");
  EXPECT_EQ(s.linhas[2].at("tom").at("camelot"), "8A");
}

// A copy cut short still analyses what is there and says so; a file no song could be is refused
// before it is read; without a terminal nothing but the JSON is written.
TEST_F(Analisar, ArquivoCortadoGanhaAvisoEGrandeDemaisEhRecusado) {
  PastaTemporaria p;
  sox(p, "-r 44100 -b 16 -c 2 inteiro.wav synth 10 sine 440");
  const auto bytes = k7::teste::lerBytes(p / "inteiro.wav");
  // Keeps the first 40% of the bytes. Of 10 s of 16-bit stereo at 44100 Hz that is about 4 s of
  // audio, while the header still claims 10 s, hence "lidos 4 de 10 segundos".
  k7::teste::escrever(p / "cortado.wav", std::string(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() * 4 / 10)));
  std::ofstream(p / "enorme.wav").close();
  std::filesystem::resize_file(p / "enorme.wav", std::uintmax_t{3} << 30);  // sparse: no disk used
  const auto s = analisar(p, "inteiro.wav cortado.wav enorme.wav");
  EXPECT_EQ(s.status, 1);
  EXPECT_EQ(s.erro, "");
  ASSERT_EQ(s.linhas.size(), 3u);
  EXPECT_FALSE(s.linhas[0].contains("aviso"));
  EXPECT_EQ(s.linhas[1].at("aviso"), "arquivo cortado: lidos 4 de 10 segundos");
  EXPECT_NEAR(s.linhas[1].at("duracao").get<double>(), 4.0, 0.01);
  // 3 << 30 bytes is 3 221 225 472, shown as 3,2 GB with a decimal comma.
  EXPECT_EQ(s.linhas[2].at("erro"), "Arquivo grande demais para uma música (3,2 GB).");
}

// On a terminal (a pseudo-terminal made by script(1)) the progress line shows the file.
TEST_F(Analisar, LinhaDeProgressoSoNoTerminal) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "sem script(1)";
  // script -qec runs the command on a pseudo-terminal and logs to /dev/null. Inside it, `2>&1
  // >/dev/null` points stderr at the terminal before discarding stdout, so popen sees only the
  // progress output.
  const std::string cmd = "cd '" + pasta_->caminho().string() + "' && script -qec \"'" K7DJ_BIN
                          "' analisar bumbo.wav 2>&1 >/dev/null\" /dev/null";
  FILE* f = popen(cmd.c_str(), "r");
  std::string texto;
  std::array<char, 4096> buf;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), f)) texto.append(buf.data(), n);
  pclose(f);
  EXPECT_NE(texto.find("Analisando 1 de 1: bumbo.wav"), std::string::npos) << texto;
  EXPECT_NE(texto.find(" passados"), std::string::npos) << texto;
}

// Both no arguments and an unknown option are usage errors: status 2, empty stdout, and a message
// naming the subcommand.
TEST_F(Analisar, UsageErrors) {
  for (const char* args : {"", "--nada acorde.flac"}) {
    const auto s = analisar(*pasta_, args);
    EXPECT_EQ(s.status, 2) << args;
    EXPECT_TRUE(s.linhas.empty());
    EXPECT_NE(s.erro.find("k7dj analisar:"), std::string::npos) << s.erro;
  }
}

}  // namespace
