/*
 * Tests caminhoAlvo and lerDoPendrive. Both take a path relative to the stick's root and refuse
 * any path that would reach outside it, whether by climbing with "..", by a drive or backslash
 * spelling, or through a symlink. Names that only contain dots or a colon stay accepted. Reading
 * uses the same check, then returns the whole file, or throws ErroDeLeitura when the file inside
 * the root is missing.
 */
#include "native/pendrive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/arquivos.h"
#include "support/arquivos_de_teste.h"
#include "support/pasta_temporaria.h"

namespace fs = std::filesystem;
using k7::teste::PastaTemporaria;

TEST(CaminhoAlvo, RefusesEveryPathThatLeavesTheRoot) {
  PastaTemporaria p;
  const std::string r = p.caminho().string();
  fs::create_directories(p / "dentro");
  // "fuga" links out of the root, so a path through it must be refused even though its text never
  // climbs.
  fs::create_symlink(fs::temp_directory_path(), p / "fuga");
  const char* recusados[] = {"../x",         "/PIONEER/../../etc", "..",     "\\Windows\\x", "C:\\x",
                             "c:x",          "fuga/arquivo",       "dentro/../../x", "a/.../b", "x/..\\y",
                             "Contents/..."};
  for (auto c : recusados) EXPECT_EQ(k7::caminhoAlvo(r, c).erro, "caminho inválido") << c;
  // The root must be absolute and non-empty, whatever the path.
  EXPECT_EQ(k7::caminhoAlvo("relativo/pasta", "x").erro, "caminho inválido");
  EXPECT_EQ(k7::caminhoAlvo("", "x").erro, "caminho inválido");

  // Repeated leading slashes are taken as relative to the root.
  auto ok = k7::caminhoAlvo(r, "///PIONEER/rekordbox/export.pdb");
  EXPECT_EQ(ok.erro, "");
  EXPECT_EQ(ok.alvo, p / "PIONEER/rekordbox/export.pdb");
  EXPECT_EQ(k7::caminhoAlvo(r, "Contents/A:B/x.mp3").erro, "") << "a colon inside a name is no drive letter";
  // Dots inside a name are a name, not a climb.
  for (auto c : {"Contents/Zed/Zed - Wait....mp3", "Contents/Wait.../x.mp3", "Contents/Zed - Title with ... dots.mp3",
                 "a..b.mp3", "./PIONEER/x"})
    EXPECT_EQ(k7::caminhoAlvo(r, c).erro, "") << c;
}

// Reading the stick back goes through the same checks as writing it: nothing outside the stick is
// read, whatever the path or the links on it say.
TEST(LerDoPendrive, ReadsTheWholeFileOnlyInsideTheStick) {
  PastaTemporaria p;
  std::string grande(300000, '\0');
  // Each i * 7 is cut down to a char, so the 300000 bytes vary and a wrong read would not compare
  // equal.
  for (std::size_t i = 0; i < grande.size(); ++i) grande[i] = static_cast<char>(i * 7);
  k7::teste::escrever(p / "PIONEER/rekordbox/export.pdb", grande);
  const auto b = k7::lerDoPendrive(p.caminho(), "/PIONEER/rekordbox/export.pdb");
  EXPECT_EQ(std::string(b.begin(), b.end()), grande);

  PastaTemporaria fora;
  k7::teste::escrever(fora / "segredo", "x");
  fs::create_symlink(fora.caminho(), p / "fuga");
  for (const char* c : {"/fuga/segredo", "/PIONEER/../../segredo"}) {
    try {
      k7::lerDoPendrive(p.caminho(), c);
      FAIL() << c;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "caminho inválido") << c;
    }
  }
  // A missing file inside the root gives ErroDeLeitura, unlike the "caminho inválido" failures
  // above.
  EXPECT_THROW(k7::lerDoPendrive(p.caminho(), "/PIONEER/nada.pdb"), k7::ErroDeLeitura);
}
