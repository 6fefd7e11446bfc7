/*
 * Tests the command-line dispatcher in two ways: in this process with subcommands registered by
 * hand, and through the real program run by popen. Covered are how a subcommand gets its
 * arguments, --help, a handler that throws (status 1) and an unknown name (usage error), then
 * --version, --help and config output, and start-up failures ending in status 101. The last test
 * decides which argument lists belong to the window rather than a subcommand, and parses the
 * window's own options, with "--" ending them.
 */
#include "app/linha_de_comando/linha_de_comando.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "app/linha_de_comando/subcomandos.h"
#include "support/arquivos_de_teste.h"
#include "support/pasta_temporaria.h"

using k7::LinhaDeComando;
using k7::teste::PastaTemporaria;

namespace {

// The exit status (-1 when the program did not exit normally) and everything it printed.
struct Saida {
  int status;
  std::string texto;
};

// Runs the real program with a shell prefix of environment settings.
Saida rodar(const std::string& ambiente, const std::string& args, bool juntarErro = true) {
  // env applies the settings, where -u unsets a variable, before the quoted program path. args is
  // pasted in unquoted, so callers quote paths themselves. juntarErro merges standard error into
  // the captured text; otherwise it is thrown away, so only standard output is checked.
  std::string cmd = "env " + ambiente + " '" K7DJ_BIN "' " + args + (juntarErro ? " 2>&1" : " 2>/dev/null");
  FILE* p = popen(cmd.c_str(), "r");
  std::string texto;
  std::array<char, 4096> buf;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) texto.append(buf.data(), n);
  // pclose returns the wait status, decoded here as with waitpid.
  const int st = pclose(p);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, texto};
}

}  // namespace

TEST(LinhaDeComando, DispatchesSubcommandsAndReportsUsageErrors) {
  LinhaDeComando l;
  std::vector<std::string> recebidos;
  // The handler gets only the arguments after the subcommand's name, and writes to out; the third
  // stream is not used here. The usage text is what --help prints.
  l.adicionar({"pendrive", "exporta", "Uso: k7dj pendrive PASTA\n", [&](const auto& a, auto& out, auto&) {
                 recebidos = a;
                 out << "{}\n";
                 return 0;
               }});
  l.adicionar(
      {"falha", "sempre falha", "", [](const auto&, auto&, auto&) -> int { throw std::runtime_error("não deu"); }});
  std::ostringstream out, err;
  // nullopt, rather than a status, means the window should open.
  EXPECT_FALSE(l.executar({}, out, err).has_value()) << "no arguments opens the window";
  // Everything after the name is handed over in order, flags included.
  EXPECT_EQ(l.executar({"pendrive", "/media/x", "--tudo"}, out, err), 0);
  EXPECT_EQ(recebidos, (std::vector<std::string>{"/media/x", "--tudo"}));
  EXPECT_EQ(l.executar({"pendrive", "--help"}, out, err), 0);
  EXPECT_NE(out.str().find("Uso: k7dj pendrive PASTA"), std::string::npos);
  // An exception from a handler becomes status 1, with "k7dj <name>: <message>" written to err.
  EXPECT_EQ(l.executar({"falha"}, out, err), 1);
  EXPECT_NE(err.str().find("k7dj falha: não deu"), std::string::npos);
  EXPECT_EQ(l.executar({"nada"}, out, err), LinhaDeComando::ERRO_DE_USO);
  // An unknown word and an unknown flag both give the usage error status.
  EXPECT_EQ(l.executar({"--nada"}, out, err), LinhaDeComando::ERRO_DE_USO);
  EXPECT_NE(err.str().find("subcomando desconhecido: nada"), std::string::npos);
  // Only the part from "Subcomandos:" on is compared. falha was registered after pendrive, so it
  // coming first shows the list is sorted.
  const std::string ajuda = l.ajuda().substr(l.ajuda().find("Subcomandos:"));
  EXPECT_LT(ajuda.find("falha"), ajuda.find("pendrive")) << "listed in name order";
}

TEST(Programa, VersionHelpAndErrorsFromTheRealBinary) {
  // --version succeeds with every display variable unset, so it needs no window system.
  auto v = rodar("-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM", "--version");
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.texto, "K7 DJ 0.1.1\n");
  auto h = rodar("-u DISPLAY", "--help");
  EXPECT_EQ(h.status, 0);
  for (const char* s : {"Subcomandos:", "config", "atualizacao", "--version"})
    EXPECT_NE(h.texto.find(s), std::string::npos) << s;
  // An unknown subcommand exits with 2 and, with standard error thrown away, prints nothing to
  // standard output.
  auto e = rodar("", "nao-existe", false);
  EXPECT_EQ(e.status, 2);
  EXPECT_EQ(e.texto, "") << "messages go to standard error only";
}

TEST(Programa, ConfigPrintsJsonWithTheDataFolderOverride) {
  PastaTemporaria p;
  auto c = rodar("K7DJ_DADOS='" + p.caminho().string() + "' K7DJ_CONFIG_DIR='" + (p / "cfg").string() + "'", "config",
                 false);
  ASSERT_EQ(c.status, 0);
  auto j = nlohmann::json::parse(c.texto);
  EXPECT_EQ(j.at("versao"), "0.1.1");
  // dados is the store file inside the folder given by K7DJ_DADOS.
  EXPECT_EQ(j.at("dados"), (p / "k7dj.sqlite").string());
  // Only the key's length is checked.
  EXPECT_EQ(j.at("atualizacao").at("chave").get<std::string>().size(), 152u);
}

TEST(Programa, StartUpFailuresStopWithTheirMessageAndStatus101) {
  PastaTemporaria p;
  // No display at all: the window cannot open.
  auto semTela = rodar("-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM K7DJ_DADOS='" + p.caminho().string() +
                           "' K7DJ_CONFIG_DIR='" + (p / "cfg").string() + "'",
                       "");
  EXPECT_EQ(semTela.status, 101);
  EXPECT_NE(semTela.texto.find("não consegui abrir o K7 DJ"), std::string::npos) << semTela.texto;
  // A broken settings file: building the context fails.
  k7::teste::escrever(p / "cfg" / "config.json", "{quebrado");
  auto ruim = rodar("K7DJ_DADOS='" + p.caminho().string() + "' K7DJ_CONFIG_DIR='" + (p / "cfg").string() +
                        "' QT_QPA_PLATFORM=offscreen",
                    "");
  EXPECT_EQ(ruim.status, 101);
  EXPECT_NE(ruim.texto.find("JSON inválido"), std::string::npos) << ruim.texto;
}

TEST(LinhaDeComando, TheWindowsOwnArguments) {
  PastaTemporaria p;
  k7::teste::escrever(p / "semponto", "x");
  struct Caso {
    std::vector<std::string> args;
    bool daJanela;
  };
  // Options, plain file names and paths belong to the window, including a path with a space and no
  // extension and an existing file without a dot. A subcommand name, an unknown bare word and
  // --help go to the dispatcher.
  const std::vector<Caso> casos{
      {{}, true},
      {{"--mudo"}, true},
      {{"--gravar", "set.wav"}, true},
      {{"--gravar=set.wav", "a.mp3"}, true},
      {{"faixa.mp3", "outra.flac"}, true},
      {{"/musicas/sem extensao"}, true},
      {{(p / "semponto").string()}, true},
      {{"analisar", "a.mp3"}, false},
      {{"nao-existe"}, false},
      {{"--help"}, false},
  };
  for (const auto& c : casos) EXPECT_EQ(k7::argumentosDaJanela(c.args), c.daJanela) << (c.args.empty() ? "" : c.args[0]);

  std::ostringstream err;
  // --gravar takes the next word as its value, and after "--" everything is a file, so "--b.mp3"
  // is a file, not an option.
  auto o = k7::opcoesDaJanela({"--mudo", "a.mp3", "--gravar", "set.wav", "--", "--b.mp3"}, err);
  ASSERT_TRUE(o);
  EXPECT_TRUE(o->mudo);
  EXPECT_EQ(o->gravar, std::optional<std::string>("set.wav"));
  EXPECT_EQ(o->arquivos, (std::vector<std::string>{"a.mp3", "--b.mp3"}));
  // --gravar with no value and an unknown option both return nothing, and the unknown one is named
  // on err.
  EXPECT_FALSE(k7::opcoesDaJanela({"--gravar"}, err));
  EXPECT_FALSE(k7::opcoesDaJanela({"--mudo", "--volume"}, err));
  EXPECT_NE(err.str().find("opção desconhecida: --volume"), std::string::npos);
  // The dispatcher leaves these to the window, and refuses a bad window option as a usage error.
  k7::LinhaDeComando l;
  std::ostringstream out, e2;
  // Window arguments give nullopt even through the dispatcher, while a bad window option becomes
  // ERRO_DE_USO there.
  EXPECT_EQ(l.executar({"--mudo", "a.mp3"}, out, e2), std::nullopt);
  EXPECT_EQ(l.executar({"--mudo", "--gravar"}, out, e2), std::optional<int>(k7::LinhaDeComando::ERRO_DE_USO));
}
