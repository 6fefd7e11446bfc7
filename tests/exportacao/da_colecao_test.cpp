#include "dj/exportacao/da_colecao.h"

#include <gtest/gtest.h>

#include "base/laco_manual.h"
#include "dj/colecao/arquivos_de_audio.h"
#include "support/arquivos_de_teste.h"
#include "support/pasta_temporaria.h"

namespace k7 {
namespace {

namespace fs = std::filesystem;

// Four records of files on the disk, without a store: "Pronta" analysed, "Sumida" analysed with
// its file gone since, "Esperando" never analysed, "Falhou" whose analysis failed.
class DaColecao : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* n : {"A - Pronta.wav", "A - Sumida.wav", "A - Esperando.wav", "A - Falhou.wav"})
      teste::escrever(pasta / n, std::string(2000, 'x'));
    std::vector<ArquivoDeAudio> v;
    for (const char* n : {"A - Pronta.wav", "A - Sumida.wav", "A - Esperando.wav", "A - Falhou.wav"})
      v.push_back(arquivoDoDisco(pasta / n));
    f = bib.adicionar(std::move(v));
    ASSERT_EQ(f.size(), 4u);
    // The queue is left alone: these states are set as the analysis would leave them.
    for (auto& x : f) x->estado = EstadoFaixa::naFila;
    f[0]->estado = f[1]->estado = EstadoFaixa::pronta;
    f[3]->estado = EstadoFaixa::erro;
    fs::remove(pasta / "A - Sumida.wav");
  }
  teste::PastaTemporaria pasta;
  LacoManual laco;
  Biblioteca bib{laco, std::nullopt, 1};
  std::vector<Biblioteca::Ref> f;
};

TEST_F(DaColecao, CadaFaixaUmaVezEAsDeixadasComOMotivo) {
  const auto sexta = *bib.criarPasta(0, "Sexta");
  const auto abertura = *bib.criarPlaylist(sexta, "Abertura");
  const auto pico = *bib.criarPlaylist(sexta, "Pico");
  const auto domingo = *bib.criarPlaylist(0, "Domingo");
  bib.adicionarAPlaylist(abertura, {f[0]->chave, f[1]->chave, f[0]->chave, f[2]->chave});
  bib.adicionarAPlaylist(pico, {f[3]->chave, f[0]->chave, f[1]->chave});
  // Domingo first on the stick, though it comes after Sexta in the collection.
  const ExportacaoDaColecao r = reunirArvore(bib, {domingo, sexta, 999});
  ASSERT_EQ(r.faixas.size(), 1u);
  EXPECT_EQ(r.faixas[0].titulo, "Pronta");
  ASSERT_TRUE(r.faixas[0].origem);
  EXPECT_EQ(r.faixas[0].origem->caminho, pasta / "A - Pronta.wav");
  EXPECT_EQ(r.faixas[0].origem->tamanho, 2000u);
  EXPECT_EQ(r.leitores.size(), 1u);
  ASSERT_TRUE(r.arvore);
  ASSERT_EQ(r.arvore->size(), 2u);
  const NoDoPendrive& d = (*r.arvore)[0];
  EXPECT_EQ(d.nome, "Domingo");
  EXPECT_TRUE(d.faixas.empty());
  const NoDoPendrive& s = (*r.arvore)[1];
  EXPECT_TRUE(s.pasta);
  ASSERT_EQ(s.filhos.size(), 2u);
  EXPECT_EQ(s.filhos[0].nome, "Abertura");
  EXPECT_EQ(s.filhos[0].faixas, (std::vector<std::size_t>{0, 0}));
  EXPECT_EQ(s.filhos[1].faixas, (std::vector<std::size_t>{0}));
  // Each left out once, however many entries name it.
  std::vector<std::pair<std::string, std::string>> deixadas;
  for (const auto& x : r.deixadas) deixadas.push_back({x.nome, x.motivo});
  EXPECT_EQ(deixadas, (std::vector<std::pair<std::string, std::string>>{{"A - Sumida", "sem o arquivo"},
                                                                        {"A - Esperando", "sem análise"},
                                                                        {"A - Falhou", "com erro na análise"}}));

  // The whole collection: the same rule, no tree.
  const ExportacaoDaColecao toda = reunirFaixas(bib, bib.faixas());
  EXPECT_FALSE(toda.arvore);
  EXPECT_EQ(toda.faixas.size(), 1u);
  EXPECT_EQ(toda.deixadas.size(), 3u);
}

// What the export panel ticks: the folders above a ticked playlist come along, holding only what
// was ticked; a ticked folder brings everything in it; the tree's order, not the ticking's.
TEST_F(DaColecao, OQueFoiMarcadoVaiComAsPastasAcima) {
  const auto sexta = *bib.criarPasta(0, "Sexta");
  const auto abertura = *bib.criarPlaylist(sexta, "Abertura");
  bib.criarPlaylist(sexta, "Pico");
  const auto fim = *bib.criarPasta(sexta, "Fim");
  const auto fechamento = *bib.criarPlaylist(fim, "Fechamento");
  bib.criarPlaylist(fim, "Depois");
  const auto sabado = *bib.criarPasta(0, "Sábado");
  bib.criarPlaylist(sabado, "Tudo");
  bib.criarPlaylist(0, "Solta");
  bib.adicionarAPlaylist(fechamento, {f[0]->chave});
  const auto desenho = [](const auto& self, const std::vector<NoDoPendrive>& nos) -> std::string {
    std::string s;
    for (const auto& n : nos) {
      if (!s.empty()) s += ',';
      s += n.nome;
      if (n.pasta) s += "[" + self(self, n.filhos) + "]";
    }
    return s;
  };
  const ExportacaoDaColecao r = reunirMarcadas(bib, {sabado, fechamento, abertura});
  ASSERT_TRUE(r.arvore);
  EXPECT_EQ(desenho(desenho, *r.arvore), "Sexta[Abertura,Fim[Fechamento]],Sábado[Tudo]");
  EXPECT_EQ(r.faixas.size(), 1u);
  EXPECT_TRUE(reunirMarcadas(bib, {}).arvore->empty());
}

}  // namespace
}  // namespace k7
