// `k7dj importar PASTA_DO_PENDRIVE` through the real program: a stick written by `k7dj pendrive`
// into the stored collection, with and without --ligar.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "base/arquivos.h"
#include "base/laco_manual.h"
#include "dj/colecao/biblioteca.h"
#include "support/arquivos_de_teste.h"
#include "support/colecao_teste.h"
#include "support/audio_sintetico.h"
#include "support/pasta_temporaria.h"
#include "support/programa.h"
#include "support/wav.h"

namespace k7 {
namespace {

namespace fs = std::filesystem;

using teste::aspas;

// Each test gets a fresh folder. It holds a stick written by the program's own pendrive
// subcommand, from one synthetic WAV, into playlist Sexta.
class ImportarPendrive : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(pasta / "stick");
    fs::create_directories(pasta / "musicas");
    // Kicks at 124 BPM, so the stick carries a grid.
    teste::escreverWav16(pasta / "musicas/Artist - Title.wav", {teste::bumbos(124, 20, 0.25)});
    ASSERT_EQ(rodar("pendrive " + aspas((pasta / "stick").string()) + " --playlist Sexta " +
                    aspas((pasta / "musicas/Artist - Title.wav").string()))
                  .status,
              0);
    // Later runs and in-process Biblioteca objects keep their data in pasta/dados; TearDown unsets
    // the variable so it does not leak into other tests in the same process.
    setenv("K7DJ_DADOS", (pasta / "dados").c_str(), 1);
  }
  void TearDown() override { unsetenv("K7DJ_DADOS"); }

  teste::Execucao rodar(const std::string& args) { return teste::rodarPrograma(args, pasta / "stderr.txt"); }

  teste::PastaTemporaria pasta;
};

TEST_F(ImportarPendrive, TrazOPendriveParaAColecao) {
  // faixasNovas and ligadas are the counts expected in the JSON summary; pastaDoAudio is the
  // folder the stored record's audio path must start with.
  struct Caso {
    const char* nome;
    bool colecaoComAsMusicas;
    const char* opcoes;
    int faixasNovas, ligadas;
    const char* pastaDoAudio;
  };
  // With an empty collection the track is new and its audio stays on the stick. With --ligar, and
  // the same song already collected from musicas, the stick entry is linked instead: no new track,
  // one linked.
  for (const Caso& c : {Caso{"no pendrive", false, "", 1, 0, "stick/Contents"},
                        Caso{"ligada ao computador", true, "--ligar", 0, 1, "musicas"}}) {
    SCOPED_TRACE(c.nome);
    // Each case starts from an empty data folder.
    fs::remove_all(pasta / "dados");
    if (c.colecaoComAsMusicas) {
      // The collection is filled in-process, and the manual loop is driven until the import and
      // its searches finish, so the binary finds a complete collection on disk.
      LacoManual laco;
      Biblioteca b(laco, pasta / "dados", 1);
      b.restaurar();
      b.importar({pasta / "musicas"});
      b.esperarBuscas();
      teste::esperar(laco, b);
    }
    const teste::Execucao e = rodar(std::string("importar ") + aspas((pasta / "stick").string()) + " " + c.opcoes);
    ASSERT_EQ(e.status, 0) << e.erro;
    const auto j = nlohmann::json::parse(e.saida);
    EXPECT_EQ(j["faixas"], c.faixasNovas);
    EXPECT_EQ(j["ligadas"], c.ligadas);
    EXPECT_EQ(j["playlists"], 1);
    EXPECT_GE(j["hotCues"].get<int>(), 1) << "the analysis's cues, set on the stick";
    EXPECT_TRUE(j["naoTomados"].empty()) << e.saida;

    // The stored collection: one record, analysed, its grid and cues taken as set by hand.
    LacoManual laco;
    // Reopened from disk, so the checks see what the binary stored.
    Biblioteca b(laco, pasta / "dados", 1);
    b.restaurar();
    ASSERT_EQ(b.faixas().size(), 1u);
    const auto& f = b.faixas()[0];
    EXPECT_EQ(f->estado, EstadoFaixa::pronta) << f->erro;
    EXPECT_TRUE(f->manuais.grade);
    // value_or(true) makes a missing cuesAuto fail as well; only an explicit false passes.
    EXPECT_FALSE(f->cuesAuto.value_or(true));
    EXPECT_TRUE(caminhoParaUtf8(f->audio.caminho).starts_with(caminhoParaUtf8(pasta / c.pastaDoAudio)))
        << f->audio.caminho;
    ASSERT_EQ(b.arvoreDePlaylists().size(), 2u);
    EXPECT_TRUE(b.arvoreDePlaylists()[0].nome.starts_with("Pendrive ("));
    EXPECT_EQ(b.arvoreDePlaylists()[1].nome, "Sexta");
    EXPECT_EQ(b.faixasDaPlaylist(b.arvoreDePlaylists()[1].id).size(), 1u);
  }
}

TEST_F(ImportarPendrive, ErrosDeUsoEPastaSemExport) {
  struct Caso {
    std::string args;
    int status;
    const char* mensagem;
  };
  // A folder without the export database fails with 1; a missing file or an unknown option is a
  // usage error with 2; none of them writes to stdout.
  for (const Caso& c : {Caso{"importar " + aspas((pasta / "musicas").string()), 1, "falta PIONEER/rekordbox/export.pdb"},
                        Caso{"importar --ligar", 2, "faltou o arquivo"},
                        Caso{"importar --nada " + aspas((pasta / "stick").string()), 2, "opção desconhecida: --nada"}}) {
    SCOPED_TRACE(c.args);
    const teste::Execucao e = rodar(c.args);
    EXPECT_EQ(e.status, c.status);
    EXPECT_NE(e.erro.find(c.mensagem), std::string::npos) << e.erro;
    EXPECT_TRUE(e.saida.empty()) << e.saida;
  }
}

}  // namespace
}  // namespace k7
