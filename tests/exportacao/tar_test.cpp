// The backup archive as the system's tar reads it: names of every length, sizes on and off the
// block, an empty file.
#include "dj/exportacao/tar.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/arquivos_de_teste.h"
#include "support/pasta_temporaria.h"

namespace k7 {
namespace {

namespace fs = std::filesystem;

TEST(Tar, OTarDoSistemaExtraiCadaArquivo) {
  teste::PastaTemporaria pasta;
  struct Entrada {
    std::string nome;
    std::string conteudo;
  };
  const std::string cem(100, 'n');
  const std::vector<Entrada> entradas = {
      {"rekordbox/export.pdb", std::string(4096, 'p')},  // a whole number of blocks
      {"USBANLZ/P000/00000001/ANLZ0000.DAT", std::string(1000, 'd')},
      {"vazio.DAT", ""},
      {cem, "exatamente cem"},                                          // the name field full
      {std::string(120, 'a') + "/" + std::string(90, 'b'), "prefixo"},  // split at the slash
      {std::string(130, 'c') + "/" + std::string(110, 'e'), "pax"},     // fits neither: pax header
      {"Faixa – ação/ANLZ0000.EXT", "utf-8"},
  };
  const fs::path tar = pasta.caminho() / "copia.tar";
  {
    std::ofstream out(tar, std::ios::binary);
    for (const auto& e : entradas) {
      const auto c = cabecalhoTar(e.nome, e.conteudo.size(), 1765713600);
      ASSERT_EQ(c.size() % BLOCO_TAR, 0u);
      out.write(reinterpret_cast<const char*>(c.data()), static_cast<std::streamsize>(c.size()));
      out << e.conteudo << std::string(enchimentoTar(e.conteudo.size()), '\0');
    }
    out << std::string(FIM_DO_TAR, '\0');
  }
  const fs::path destino = pasta.caminho() / "aberta";
  ASSERT_TRUE(teste::extrairTar(tar, destino));
  std::size_t arquivos = 0;
  for (const auto& e : fs::recursive_directory_iterator(destino)) arquivos += e.is_regular_file();
  EXPECT_EQ(arquivos, entradas.size());
  for (const auto& e : entradas) {
    SCOPED_TRACE(e.nome.substr(0, 40));
    EXPECT_EQ(teste::lerTexto(destino / fs::path(e.nome)), e.conteudo);
  }
  const auto hora = fs::last_write_time(destino / "vazio.DAT");
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(hora).time_since_epoch()).count(),
            1765713600);
}

TEST(Tar, TamanhoEmOctalEAlemDeleEmBase256) {
  // ustar's size field holds 11 octal digits; beyond 8 GiB the base-256 form takes over.
  const auto pequeno = cabecalhoTar("a", 01234567, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&pequeno[124]), 11), "00001234567");
  const std::uint64_t grande = std::uint64_t{9} << 30;
  const auto c = cabecalhoTar("a", grande, 0);
  EXPECT_EQ(c[124], 0x80);
  std::uint64_t lido = 0;
  for (int i = 125; i < 136; ++i) lido = lido << 8 | c[static_cast<std::size_t>(i)];
  EXPECT_EQ(lido, grande);
}

}  // namespace
}  // namespace k7
