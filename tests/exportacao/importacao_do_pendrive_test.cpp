// A collection out to a stick by this program's export and back into another collection: every
// grid, cue and playlist the same, before and after the new collection's analysis.
#include "dj/exportacao/importacao_do_pendrive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>

#include "base/arquivos.h"
#include "base/laco_manual.h"
#include "dj/exportacao/da_colecao.h"
#include "dj/exportacao/exportar.h"
#include "support/colecao_teste.h"
#include "support/pasta_temporaria.h"
#include "support/wav.h"

namespace k7 {
namespace {

namespace fs = std::filesystem;

void escreverTom(const fs::path& p, float freq, int segundos) {
  std::vector<float> x(44100 * static_cast<std::size_t>(segundos));
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.3f * std::sin(6.2831853f * freq * static_cast<float>(i) / 44100);
  fs::create_directories(p.parent_path());
  teste::escreverWav16(p, {x});
}

// The tree in one line, from `pai` down: folders with what they hold in brackets, playlists with
// their tracks' titles in parentheses.
std::string desenho(const Biblioteca& b, std::int64_t pai) {
  std::string s;
  for (const auto& n : b.arvoreDePlaylists()) {
    if (n.pai != pai) continue;
    if (!s.empty()) s += " ";
    s += n.nome;
    if (n.pasta) {
      s += "[" + desenho(b, n.id) + "]";
      continue;
    }
    s += "(";
    bool primeira = true;
    for (const auto& f : b.faixasDaPlaylist(n.id)) s += (primeira ? "" : ",") + f->titulo, primeira = false;
    s += ")";
  }
  return s;
}

// What a record holds that the stick carries: the grid, the hot cues and the memory cues.
struct Marcas {
  double bpm, primeiroMs;
  std::vector<HotCue> hot;
  std::vector<CueDeMemoria> memoria;
};

// Three analysed tracks with grids and cues set by hand, in a tree, exported to `stick`.
std::map<std::string, Marcas> exportarColecao(const fs::path& musicas, const fs::path& dados, const fs::path& stick) {
  LacoManual laco;
  Biblioteca b(laco, dados, 1);
  b.restaurar();
  std::vector<fs::path> arquivos;
  for (int i = 0; i < 3; ++i) {
    arquivos.push_back(musicas / ("Artista - Faixa " + std::to_string(i) + ".wav"));
    escreverTom(arquivos.back(), 220.0f * static_cast<float>(i + 1), 4);
  }
  b.importar({musicas});
  b.esperarBuscas();
  teste::esperar(laco, b);
  std::map<std::string, Marcas> marcas;
  int i = 0;
  for (const auto& f : b.faixas()) {
    f->bpm = 120.5 + i;
    f->primeiroMs = 130 + 100 * i;
    f->manuais.bpm = f->manuais.grade = true;
    f->hotCues = {{1, 130.0 + i, "Intro"}, {4, 2000, "Drop ♪"}};
    f->cuesAuto = false;
    f->memoria = {{500}, {3000.0 + i}};
    b.guardar(*f);
    marcas[f->titulo] = {f->bpm, f->primeiroMs, f->hotCues, f->memoria};
    ++i;
  }
  const auto& v = b.faixas();
  const auto sexta = *b.criarPasta(0, "Sexta");
  const auto pico = *b.criarPlaylist(sexta, "Pico");
  const auto domingo = *b.criarPlaylist(0, "Domingo");
  b.adicionarAPlaylist(pico, {v[2]->chave, v[0]->chave});
  b.adicionarAPlaylist(domingo, {v[1]->chave});
  ExportacaoDaColecao r = reunirArvore(b, {sexta, domingo});
  EXPECT_TRUE(r.deixadas.empty());
  fs::create_directories(stick);
  PedidoDeExportacao pedido;
  pedido.raiz = stick;
  pedido.faixas = std::move(r.faixas);
  pedido.opcoes.arvore = std::move(r.arvore);
  const ResultadoDaExportacao e = exportar(std::move(pedido));
  EXPECT_TRUE(e.ok()) << e.erro;
  b.esperarGravacoes();
  return marcas;
}

// `soEstas`: the memory cues are the stick's and no other (a merged record also keeps its own).
void mesmasMarcas(const Faixa& f, const Marcas& m, bool soEstas) {
  SCOPED_TRACE(f.titulo);
  EXPECT_DOUBLE_EQ(f.bpm, m.bpm);
  // The same grid: the stick keeps the first downbeat, a whole number of bars from the one set.
  const double compasso = 4 * 60000 / m.bpm;
  const double resto = std::fmod(std::abs(f.primeiroMs - m.primeiroMs), compasso);
  EXPECT_LT(std::min(resto, compasso - resto), 1e-6) << f.primeiroMs;
  EXPECT_TRUE(f.manuais.bpm && f.manuais.grade);
  ASSERT_EQ(f.hotCues.size(), m.hot.size());
  for (std::size_t k = 0; k < m.hot.size(); ++k) {
    EXPECT_EQ(f.hotCues[k].hot, m.hot[k].hot);
    EXPECT_DOUBLE_EQ(f.hotCues[k].ms, m.hot[k].ms);
    EXPECT_EQ(f.hotCues[k].nome, m.hot[k].nome);
  }
  EXPECT_FALSE(f.cuesAuto.value_or(true));
  if (soEstas) EXPECT_EQ(f.memoria.size(), m.memoria.size());
  for (const CueDeMemoria& c : m.memoria)
    EXPECT_TRUE(std::any_of(f.memoria.begin(), f.memoria.end(), [&](const CueDeMemoria& x) { return x.ms == c.ms; }))
        << c.ms;
}

TEST(ImportacaoDoPendrive, IdaEVoltaPelaColecao) {
  teste::PastaTemporaria p;
  const auto marcas = exportarColecao(p / "musicas", p / "dados-a", p / "stick");
  ASSERT_EQ(marcas.size(), 3u);

  // Into an empty collection (the stick's audio referenced there), and into one that holds the
  // same files in its music folder with the DJ's yes to linking them: then the records are the
  // DJ's own files, given the stick's grid and cues, and no track comes twice.
  struct Caso {
    const char* nome;
    bool temAsMusicas, ligar;
    int ligadas;
    fs::path ondeEstaoAsMusicas;
  };
  for (const Caso& c : {Caso{"coleção vazia", false, false, 0, p / "stick/Contents"},
                        Caso{"ligadas ao computador", true, true, 3, p / "musicas"}}) {
    SCOPED_TRACE(c.nome);
    const fs::path dados = p / (std::string("dados-") + c.nome);
    LacoManual laco;
    Biblioteca b(laco, dados, 1);
    b.restaurar();
    if (c.temAsMusicas) {
      b.importar({p / "musicas"});
      b.esperarBuscas();
      teste::esperar(laco, b);
    }
    const ImportacaoDoPendrive r = importarPendrive(b, {p / "stick", c.ligar, "2026-12-14"});
    ASSERT_TRUE(r.ok()) << r.erro;
    EXPECT_EQ(r.ligadas, c.ligadas);
    EXPECT_TRUE(r.relatorio.naoTomados.empty()) << r.relatorio.naoTomados.at(0).motivo;
    EXPECT_TRUE(r.relatorio.sumidas.empty());
    EXPECT_EQ(r.relatorio.hotCues, 6);
    EXPECT_EQ(r.relatorio.cuesDeMemoria, 6);
    EXPECT_EQ(r.relatorio.playlists, 2);
    EXPECT_EQ(desenho(b, 0), "Pendrive (2026-12-14)[Sexta[Pico(Faixa 2,Faixa 0)] Domingo(Faixa 1)]");
    ASSERT_EQ(b.faixas().size(), 3u);
    for (const auto& f : b.faixas()) {
      EXPECT_TRUE(caminhoParaUtf8(f->audio.caminho).starts_with(caminhoParaUtf8(c.ondeEstaoAsMusicas)))
          << f->audio.caminho;
      mesmasMarcas(*f, marcas.at(f->titulo), !c.temAsMusicas);
    }
    // The analysis gives waveforms, key and energy, and keeps the stick's grid and cues.
    teste::esperar(laco, b);
    for (const auto& f : b.faixas()) {
      EXPECT_EQ(f->estado, EstadoFaixa::pronta) << f->erro;
      EXPECT_TRUE(f->ondas);
      mesmasMarcas(*f, marcas.at(f->titulo), !c.temAsMusicas);
    }
  }
}

// A stick cut short comes in as far as it reads, and the report says what was lost; a folder
// without an export imports nothing and says why.
TEST(ImportacaoDoPendrive, PendriveDanificadoEPastaSemExport) {
  teste::PastaTemporaria p;
  exportarColecao(p / "musicas", p / "dados-a", p / "stick");
  const fs::path pdb = p / "stick/PIONEER/rekordbox/export.pdb";
  fs::resize_file(pdb, 8 * 4096);
  LacoManual laco;
  Biblioteca b(laco, p / "dados-b", 1);
  b.restaurar();
  const ImportacaoDoPendrive r = importarPendrive(b, {p / "stick", false, "2026-12-14"});
  ASSERT_TRUE(r.ok()) << r.erro;
  EXPECT_EQ(r.relatorio.faixas, 3);
  EXPECT_EQ(r.relatorio.playlists, 0);
  ASSERT_FALSE(r.relatorio.naoTomados.empty());
  EXPECT_NE(r.relatorio.naoTomados[0].motivo.find("export.pdb danificado"), std::string::npos);

  const ImportacaoDoPendrive nada = importarPendrive(b, {p / "musicas", false, {}});
  EXPECT_FALSE(nada.ok());
  EXPECT_NE(nada.erro.find("falta PIONEER/rekordbox/export.pdb"), std::string::npos) << nada.erro;
  EXPECT_EQ(b.faixas().size(), 3u);
}

// Linking goes by name and size, in any subfolder of the music folders and only there.
TEST(ImportacaoDoPendrive, LigarAsMusicasDoComputador) {
  teste::PastaTemporaria p;
  const auto criar = [](const fs::path& f, std::size_t n) {
    fs::create_directories(f.parent_path());
    std::ofstream(f, std::ios::binary) << std::string(n, 'a');
  };
  PacoteDeImportacao pacote;
  for (const char* nome : {"Faixa 0.mp3", "Faixa 1.mp3", "Faixa 2.mp3"})
    pacote.faixas.push_back({p / "stick/Contents/A" / nome, 1000});
  criar(p / "musicas/casa/velhas/Faixa 0.mp3", 1000);
  criar(p / "musicas/Faixa 1.mp3", 5);         // another size
  criar(p / "outras/Faixa 2.mp3", 1000);       // not a music folder
  EXPECT_EQ(ligarAsMusicasDoComputador(pacote, {p / "musicas", p / "nao-existe"}), 1);
  EXPECT_EQ(pacote.faixas[0].caminho, p / "musicas/casa/velhas/Faixa 0.mp3");
  EXPECT_EQ(pacote.faixas[1].caminho, p / "stick/Contents/A/Faixa 1.mp3");
  EXPECT_EQ(pacote.faixas[2].caminho, p / "stick/Contents/A/Faixa 2.mp3");
}

}  // namespace
}  // namespace k7
