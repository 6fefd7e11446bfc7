/*
 * Tests for the key-value store Armazem. Values written through one instance are read back by a
 * later one opened on the same folder, and the database runs in WAL journal mode. A file that
 * cannot be opened as a database leaves the store working in memory and leaves the file untouched.
 * The data folder comes from K7DJ_DADOS, or else from XDG_DATA_HOME.
 */
#include "base/armazem.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/pastas.h"
#include "support/arquivos_de_teste.h"
#include "support/pasta_temporaria.h"

using k7::Armazem;
using k7::teste::PastaTemporaria;

TEST(Armazem, KeepsValuesAcrossOpeningsInWalMode) {
  PastaTemporaria p;
  {
    Armazem a(p / "dados" / "fundo");
    ASSERT_TRUE(a.disponivel()) << a.motivo();
    EXPECT_TRUE(a.gravar("v7er.mapa-aprendido", R"j({"nome":"Aprendido (DDJ)"})j"));
    EXPECT_TRUE(a.gravar("v7er.spotify", "1"));
    EXPECT_TRUE(a.gravar("v7er.spotify", "2"));
    // A key holding a quote and SQL text must be stored as plain data and read back unchanged.
    EXPECT_TRUE(a.gravar("aspas'; DROP TABLE kv; --", "ok"));
    // Deleting a key that was never written still reports success.
    EXPECT_TRUE(a.apagar("nada"));
  }
  Armazem b(p / "dados" / "fundo");
  ASSERT_TRUE(b.disponivel());
  EXPECT_EQ(b.ler("v7er.mapa-aprendido"), R"j({"nome":"Aprendido (DDJ)"})j");
  EXPECT_EQ(b.ler("v7er.spotify"), "2");
  EXPECT_EQ(b.ler("aspas'; DROP TABLE kv; --"), "ok");
  EXPECT_FALSE(b.ler("ausente").has_value());
  auto q = b.banco()->preparar("PRAGMA journal_mode");
  ASSERT_TRUE(q.passo());
  EXPECT_EQ(q.texto(0), "wal");
  b.apagar("v7er.spotify");
  EXPECT_FALSE(b.ler("v7er.spotify").has_value());
}

TEST(Armazem, AnUnopenableFileLeavesTheStoreWorkingInMemory) {
  PastaTemporaria p;
  // Not a database: the store must say so and still hold values for this run.
  k7::teste::escrever(p / Armazem::ARQUIVO, std::string(4096, 'x'));
  Armazem a(p.caminho());
  EXPECT_FALSE(a.disponivel());
  EXPECT_FALSE(a.motivo().empty());
  // gravar returns false because nothing reaches the file, yet the value is kept for reads during
  // this run.
  EXPECT_FALSE(a.gravar("v7er.spotify", "estado"));
  EXPECT_EQ(a.ler("v7er.spotify"), "estado");
  a.apagar("v7er.spotify");
  EXPECT_FALSE(a.ler("v7er.spotify").has_value());
  EXPECT_EQ(k7::teste::lerTexto(p / Armazem::ARQUIVO), std::string(4096, 'x')) << "the foreign file must be left alone";
}

TEST(Pastas, DataFolderFollowsTheEnvironmentOverride) {
  const char* antes = std::getenv("K7DJ_DADOS");
  std::string guardado = antes ? antes : "";
  setenv("K7DJ_DADOS", "/tmp/k7-outro-lugar", 1);
  EXPECT_EQ(k7::pastaDeDados(), std::filesystem::path("/tmp/k7-outro-lugar"));
  unsetenv("K7DJ_DADOS");
  setenv("XDG_DATA_HOME", "/tmp/xdg", 1);
  // With K7DJ_DADOS unset, the folder is k7dj under XDG_DATA_HOME.
  EXPECT_EQ(k7::pastaDeDados(), std::filesystem::path("/tmp/xdg/k7dj"));
  if (antes) setenv("K7DJ_DADOS", guardado.c_str(), 1);
}
