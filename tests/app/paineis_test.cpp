/*
 * Tests the window's panels by driving a real window from the cabin fixture. The checks cover the
 * browser's pill counts, the tab that names the shown playlist, deck control from the keyboard,
 * the export panel and the playlist tree's splitter width. Tracks are generated in memory as WAV
 * tones and handed to the library, which analyses them asynchronously, so each test waits for the
 * library to go idle before checking anything. Exports run in the background: every `exportar()`
 * is followed by polling `exportando()`, and the written database is then read back with `lerPdb`
 * to check what landed in the folder.
 */
#include "app/janela/paineis.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QSplitter>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <map>
#include <filesystem>
#include <numbers>

#include "cabine_teste.h"
#include "app/laco_qt.h"
#include "base/armazem.h"
#include "dj/exportacao/pdb.h"
#include "support/arquivos_de_teste.h"
#include "support/pasta_temporaria.h"
#include "support/wav.h"

using namespace k7;
namespace fs = std::filesystem;

namespace {

// Sample rate in Hz, used both for the number of samples and in the sine's phase.
constexpr double SR = 44100;

// Builds a stereo 16-bit WAV of a sine at amplitude 0.4, with the same samples on both channels.
// The size depends only on the duration: 3 s gives 132300 samples per channel whatever the
// frequency, so all three test tones have equal byte sizes.
std::vector<std::uint8_t> tom(double freq, double segundos) {
  std::vector<float> x(static_cast<std::size_t>(SR * segundos));
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = 0.4f * static_cast<float>(std::sin(2 * std::numbers::pi * freq * static_cast<double>(i) / SR));
  return teste::wav16({x, x});
}

// Makes an audio file the library can read without touching disk; each call of `ler` returns a
// copy of the captured bytes.
ArquivoDeAudio naMemoria(std::string nome, std::vector<std::uint8_t> bytes) {
  ArquivoDeAudio a;
  a.nome = std::move(nome);
  // The size must be taken here, before the bytes are moved into the reader lambda below; after
  // the move, `bytes` is no longer meant to be read.
  a.tamanho = bytes.size();
  a.ultimaModificacao = 1700000000000;
  a.tipo = "audio/wav";
  a.ler = [b = std::move(bytes)] { return b; };
  return a;
}

// Builds the panels on the fixture's window and shows it, waiting until it is exposed so that
// geometry and keyboard focus behave as they would on screen.
class PaineisTest : public teste::CabineNaJanela {
 protected:
  void SetUp() override {
    teste::CabineNaJanela::SetUp();
    p = new Paineis(*s, *j, armazem);
    j->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(j.get()));
  }
  // Adds three 3-second tones and waits up to 30 s for analysis to finish, then for the library's
  // writes. It returns the references in the order the files were given.
  std::vector<Biblioteca::Ref> tresFaixas() {
    auto n = s->bib().adicionar({naMemoria("A - Um.wav", tom(220, 3)), naMemoria("B - Dois.wav", tom(330, 3)),
                                 naMemoria("C - Tres.wav", tom(440, 3))});
    EXPECT_TRUE(QTest::qWaitFor([&] { return s->bib().ocioso(); }, 30000));
    s->bib().esperarGravacoes();
    return n;
  }
  // Sends a key event straight to the window and handles it before returning; `repeticao` marks it
  // as an autorepeat, the way a held key arrives.
  void tecla(QEvent::Type t, int k, bool repeticao = false, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QKeyEvent e(t, k, m, QString(), repeticao);
    QApplication::sendEvent(j.get(), &e);
  }

  Paineis* p = nullptr;
};

}  // namespace

// The library pill counts both the tracks and the analysed ones, so it only reads 3 and 3 once
// `tresFaixas` has waited for analysis.
TEST_F(PaineisTest, ONavegadorEstaNaCaixaEAPilulaContaAColecao) {
  ASSERT_TRUE(j->navegador()->findChild<Navegador*>());
  EXPECT_EQ(j->pill("pBib")->text(), QString::fromUtf8("0 músicas · 0 analisadas"));
  tresFaixas();
  EXPECT_EQ(j->pill("pBib")->text(), QString::fromUtf8("3 músicas · 3 analisadas"));
  EXPECT_EQ(p->navegador().modelo().rowCount(), 3);
  EXPECT_TRUE(j->pill("pControladora")->text().startsWith("mapa: "));
}

// The tab follows the chosen playlist, including a rename made while it is shown; a folder, or a
// deleted playlist, brings back the collection's name.
TEST_F(PaineisTest, TheTabOverTheListNamesThePlaylistShown) {
  const auto faixas = tresFaixas();
  const auto pasta = *s->bib().criarPasta(0, "Sexta");
  const auto pico = *s->bib().criarPlaylist(pasta, "Pico");
  s->bib().adicionarAPlaylist(pico, {faixas[0]->chave});
  QLabel* aba = j->abaDaLista();
  EXPECT_EQ(aba->text(), QString::fromUtf8("Coleção"));
  p->arvore().aoEscolher(pico);
  EXPECT_EQ(p->navegador().modelo().rowCount(), 1);
  EXPECT_EQ(aba->text(), "Pico");
  s->bib().renomearPlaylist(pico, "Pico das 2h");
  EXPECT_EQ(aba->text(), "Pico das 2h");
  p->arvore().aoEscolher(pasta);
  EXPECT_EQ(aba->text(), QString::fromUtf8("Coleção")) << "a folder shows the collection";
  p->arvore().aoEscolher(pico);
  s->bib().apagarPlaylist(pico);
  EXPECT_EQ(aba->text(), QString::fromUtf8("Coleção"));
}

// D acts once per physical press and ignores autorepeats, so a press, a repeat and a release
// toggle play a single time. F holds cue for as long as the key is down.
TEST_F(PaineisTest, TeclaDTocaOCdj1EFSeguraEUmAperto) {
  const auto n = tresFaixas();
  int carregou = 0;
  auto i = s->carregou.on([&](const int&) { ++carregou; });
  p->navegador().duploClique(0, false);
  // Double-clicking row 0 loads it into a deck asynchronously, so the keys are only sent after the
  // load signal has fired.
  ASSERT_TRUE(QTest::qWaitFor([&] { return carregou > 0; }, 15000));
  Deck& a = s->deckA();
  EXPECT_FALSE(a.playing);
  tecla(QEvent::KeyPress, Qt::Key_D);
  tecla(QEvent::KeyPress, Qt::Key_D, true);
  tecla(QEvent::KeyRelease, Qt::Key_D);
  EXPECT_TRUE(a.playing) << "one press, whatever the repeats";
  tecla(QEvent::KeyPress, Qt::Key_D);
  tecla(QEvent::KeyRelease, Qt::Key_D);
  EXPECT_FALSE(a.playing);
  tecla(QEvent::KeyPress, Qt::Key_F);
  EXPECT_TRUE(a.cueHeld);
  for (int k = 0; k < 10; ++k) tecla(QEvent::KeyPress, Qt::Key_F, true);
  EXPECT_TRUE(a.cueHeld);
  tecla(QEvent::KeyRelease, Qt::Key_F);
  EXPECT_FALSE(a.cueHeld);
  // Typing in the search field never drives a deck.
  p->navegador().busca().setFocus();
  // Lets the focus change take effect before the keys are sent; otherwise the window could still
  // route them to the decks.
  QApplication::processEvents();
  tecla(QEvent::KeyPress, Qt::Key_D);
  tecla(QEvent::KeyRelease, Qt::Key_D);
  EXPECT_FALSE(a.playing);
  (void)n;
}

// Covers a full export, a refused second press, incremental re-export, content verification, a
// playlist hand-off, removal of old tracks and a blocked folder.
TEST_F(PaineisTest, ExportaTresFaixasLeDeVoltaERecusaUmSegundoAperto) {
  const auto n = tresFaixas();
  PainelExportar& e = p->exportar();
  const fs::path pendrive = pasta / "pendrive";
  fs::create_directories(pendrive);
  // Replacing the folder chooser and the date keeps the export free of dialogs and its messages
  // predictable.
  e.escolherPasta = [&] { return pendrive.string(); };
  e.hoje = [] { return std::string("2026-12-14"); };
  ASSERT_TRUE(e.exportar());
  // While the first export runs, `exportar` returns false instead of starting another.
  EXPECT_FALSE(e.exportar()) << "a second press while the first runs";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !e.exportando(); }, 30000));
  const auto& m = e.mensagens();
  ASSERT_FALSE(m.empty());
  EXPECT_NE(std::find(m.begin(), m.end(), "Gravando 10 de 10 arquivos..."), m.end());
  EXPECT_TRUE(m.back().starts_with("Pendrive pronto. Gravados 10 arquivos (")) << m.back();
  EXPECT_NE(m.back().find(" MB); 0 músicas já estavam no pendrive. Lido de volta"), std::string::npos) << m.back();
  EXPECT_TRUE(m.back().ends_with(" Lido de volta: 3 faixas, playlist \"K7 DJ\". Ejete o pendrive antes de tirar.")) << m.back();
  EXPECT_TRUE(e.log().startsWith("<b>Pendrive pronto.</b>"));
  const LeituraPdb pdb = lerPdb(teste::lerBytes(pendrive / "PIONEER/rekordbox/export.pdb"));
  ASSERT_EQ(pdb.faixas.size(), 3u);
  for (const auto& f : pdb.faixas) {
    EXPECT_TRUE(fs::exists(pendrive / f.filePath.substr(1))) << f.filePath;
    // Every tone is 3 s long, so each copied file must be exactly the size of any one of them.
    EXPECT_EQ(fs::file_size(pendrive / f.filePath.substr(1)), tom(220, 3).size()) << "the whole file, copied";
  }

  // Again: the stored copies and the analysis files are on the stick already, only the
  // database is written.
  ASSERT_TRUE(e.exportar());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !e.exportando(); }, 30000));
  EXPECT_TRUE(e.mensagens().back().starts_with("Pendrive pronto. Gravado 1 arquivo (0,")) << e.mensagens().back();
  EXPECT_NE(e.mensagens().back().find(" MB); 3 músicas já estavam no pendrive."), std::string::npos);
  // Content checked against the store's hashes: one copy altered on the stick is written again.
  const fs::path umAudio = pendrive / pdb.faixas[1].filePath.substr(1);
  const auto hora = fs::last_write_time(umAudio);
  std::string alterado = teste::lerTexto(umAudio);
  // Flips one bit near the end of the file without changing its size.
  alterado[alterado.size() - 10] ^= 1;
  teste::escrever(umAudio, alterado);
  // Restoring the modification time means only the content check enabled by `pdVerificar` can
  // notice the change.
  fs::last_write_time(umAudio, hora);
  e.findChild<QCheckBox*>("pdVerificar")->setChecked(true);
  ASSERT_TRUE(e.exportar());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !e.exportando(); }, 30000));
  EXPECT_NE(e.mensagens().back().find("2 músicas já estavam no pendrive."), std::string::npos) << e.mensagens().back();
  EXPECT_NE(e.mensagens().back().find("1 música do pendrive estava diferente e foi gravada de novo."), std::string::npos);
  EXPECT_NE(teste::lerTexto(umAudio), alterado);
  e.findChild<QCheckBox*>("pdVerificar")->setChecked(false);
  EXPECT_FALSE(e.removerAntigas()) << "nothing left out yet";

  // The Spotify hand-off: only its analysed tracks, in the playlist's order.
  auto pendente = std::make_shared<Faixa>();
  // A track that is still queued has no analysis yet, so `paraExportar` drops it and keeps the
  // other two in the given order.
  pendente->estado = EstadoFaixa::naFila;
  e.levar({"Set da Noite", {n[2], pendente, n[0]}, "Set da Noite"});
  EXPECT_EQ(e.paraExportar(), (std::vector<Biblioteca::Ref>{n[2], n[0]}));
  ASSERT_TRUE(e.exportar());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !e.exportando(); }, 30000));
  const LeituraPdb segundo = lerPdb(teste::lerBytes(pendrive / "PIONEER/rekordbox/export.pdb"));
  ASSERT_EQ(segundo.faixas.size(), 2u);
  ASSERT_FALSE(segundo.playlists.empty());
  EXPECT_EQ(segundo.playlists.front().name, "Set da Noite");
  // When the new export differs, the previous database is moved aside under PIONEER rather than
  // overwritten.
  EXPECT_NE(e.mensagens().back().find("O export anterior ficou guardado em PIONEER/.antes-v7er-"), std::string::npos)
      << e.mensagens().back();
  // The track left out is reported under the report and stays until the button.
  const fs::path saiu = pendrive / pdb.faixas[1].filePath.substr(1);
  // The track from the first export that the hand-off left out is listed here by its path on the
  // stick. It stays on disk until removal is asked for.
  ASSERT_EQ(e.antigas(), (std::vector<std::string>{pdb.faixas[1].filePath}));
  EXPECT_FALSE(e.findChild<QLabel*>("pdAntigas")->isHidden());
  EXPECT_FALSE(e.findChild<QPushButton*>("pdRemoverAntigas")->isHidden());
  EXPECT_EQ(e.findChild<QLabel*>("pdAntigas")->text(), QString::fromUtf8("1 música do export anterior não está neste."));
  EXPECT_TRUE(fs::exists(saiu));
  QDir().mkpath(K7_ARTEFATOS);
  // Saves a screenshot of the panel showing the old-tracks notice into the artefacts folder.
  e.grab().save(QStringLiteral(K7_ARTEFATOS "/painel_exportar_antigas.png"));
  ASSERT_TRUE(e.removerAntigas());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !e.exportando(); }, 30000));
  EXPECT_EQ(e.mensagens().back(), "Removida 1 música antiga do pendrive.");
  EXPECT_FALSE(fs::exists(saiu));
  for (const auto& f : segundo.faixas) EXPECT_TRUE(fs::exists(pendrive / f.filePath.substr(1))) << f.filePath;

  // A stick where a file stands in the way of the folders: the export stops, nothing is "pronto".
  const fs::path ruim = pasta / "ruim";
  // A file named PIONEER blocks creation of the folder tree. Checking with `rfind` at position 0
  // is a prefix test that the final message reports a failure.
  teste::escrever(ruim / "PIONEER", "não é uma pasta");
  e.escolherPasta = [&] { return ruim.string(); };
  ASSERT_TRUE(e.exportar());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !e.exportando(); }, 30000));
  EXPECT_EQ(e.mensagens().back().rfind("Não gravei ", 0), 0u) << e.mensagens().back();
}

// The DJ ticks a folder of playlists in the export panel: the stick holds that folder and its
// playlists in their order, each track once, and nothing of what was not ticked.
TEST_F(PaineisTest, TheTickedFolderIsWhatTheStickHolds) {
  // With a folder ticked, its playlists keep their order, and a repeated track appears twice in
  // its playlist but once in the tracks table.
  const auto n = tresFaixas();
  Biblioteca& bib = s->bib();
  const auto sexta = *bib.criarPasta(0, "Sexta");
  const auto abertura = *bib.criarPlaylist(sexta, "Abertura");
  const auto pico = *bib.criarPlaylist(sexta, "Pico");
  const auto outra = *bib.criarPlaylist(0, "Outra");
  // A file that does not decode: its analysis fails and the export leaves it out.
  const auto ruim = bib.adicionar({naMemoria("D - Ruim.wav", {1, 2, 3})}).at(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return bib.ocioso(); }, 30000));
  bib.adicionarAPlaylist(abertura, {n[0]->chave, ruim->chave, n[1]->chave});
  bib.adicionarAPlaylist(pico, {n[1]->chave, n[2]->chave, n[1]->chave});
  bib.adicionarAPlaylist(outra, {n[2]->chave});
  PainelExportar& e = p->exportar();
  auto* resumo = e.findChild<QLabel*>("pdResumo");
  EXPECT_FALSE(e.porPlaylists());
  EXPECT_TRUE(resumo->text().startsWith("3 de 4 músicas analisadas")) << resumo->text().toStdString();

  e.marcar(sexta, true);
  EXPECT_TRUE(e.porPlaylists()) << "ticking a node chooses the tree";
  EXPECT_EQ(e.escolhidas(), std::vector<std::int64_t>{sexta}) << "the folder, not each of its playlists";
  const QString fora = QString::fromUtf8(" 1 fica de fora (sem análise, com erro na análise ou sem o arquivo).");
  // Ticking Sexta covers Abertura and Pico, which together hold n0, n1 and n2, so 3 songs; the
  // broken file is the 1 left out.
  EXPECT_EQ(resumo->text(), QString::fromUtf8("3 músicas em 2 playlists vão para o pendrive.") + fora);
  e.marcar(pico, false);
  EXPECT_EQ(e.escolhidas(), std::vector<std::int64_t>{abertura});
  // With Pico unticked only Abertura remains, holding n0 and n1, so 2 songs in 1 playlist.
  EXPECT_EQ(resumo->text(), QString::fromUtf8("2 músicas em 1 playlist vão para o pendrive.") + fora);
  e.marcar(pico, true);

  const fs::path pendrive = pasta / "pendrive";
  fs::create_directories(pendrive);
  e.escolherPasta = [&] { return pendrive.string(); };
  e.hoje = [] { return std::string("2026-12-14"); };
  ASSERT_TRUE(e.exportar());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !e.exportando(); }, 30000));
  ASSERT_TRUE(e.mensagens().back().starts_with("Pendrive pronto.")) << e.mensagens().back();
  const LeituraPdb pdb = lerPdb(teste::lerBytes(pendrive / "PIONEER/rekordbox/export.pdb"));
  ASSERT_EQ(pdb.faixas.size(), 3u);
  // Maps track ids to titles so playlist entries can be compared by title.
  std::map<std::uint32_t, std::string> titulo;
  for (const auto& f : pdb.faixas) titulo[f.id] = f.title;
  ASSERT_EQ(pdb.playlists.size(), 3u);
  std::map<std::string, PlaylistLida> porNome;
  for (const auto& pl : pdb.playlists) porNome[pl.name] = pl;
  ASSERT_TRUE(porNome.contains("Sexta") && porNome.contains("Abertura") && porNome.contains("Pico"));
  EXPECT_FALSE(porNome.contains("Outra"));
  EXPECT_TRUE(porNome["Sexta"].folder);
  // A parent id of 0 marks an entry at the root of the tree.
  EXPECT_EQ(porNome["Sexta"].parentId, 0u);
  EXPECT_EQ(porNome["Abertura"].parentId, porNome["Sexta"].id);
  EXPECT_EQ(porNome["Pico"].parentId, porNome["Sexta"].id);
  EXPECT_LT(porNome["Abertura"].sort, porNome["Pico"].sort);
  // Collects one playlist's entries and sorts them by index to recover their order, for example
  // Pico's n1, n2, n1.
  const auto entradas = [&](std::uint32_t pl) {
    std::vector<std::pair<std::uint32_t, std::string>> r;
    for (const auto& i : pdb.itens)
      if (i.playlistId == pl) r.push_back({i.index, titulo[i.trackId]});
    std::sort(r.begin(), r.end());
    std::vector<std::string> t;
    for (auto& x : r) t.push_back(x.second);
    return t;
  };
  EXPECT_EQ(entradas(porNome["Abertura"].id), (std::vector<std::string>{n[0]->titulo, n[1]->titulo}));
  EXPECT_EQ(entradas(porNome["Pico"].id), (std::vector<std::string>{n[1]->titulo, n[2]->titulo, n[1]->titulo}));

  // Nothing ticked: nothing is written, and the panel says what to do.
  e.marcar(sexta, false);
  // With nothing ticked, `exportar` still returns true but only posts a message asking for a
  // choice.
  ASSERT_TRUE(e.exportar());
  EXPECT_EQ(e.mensagens().back(), "Marque pelo menos uma playlist ou pasta.");
  // "Coleção inteira" is today's single playlist again.
  e.usarPlaylists(false);
  EXPECT_FALSE(e.porPlaylists());
  EXPECT_EQ(e.paraExportar().size(), 3u);
}

// The playlists' tree beside the list keeps the width the DJ left it, shut included, and starts
// narrow enough on a laptop's window that the list keeps its columns.
class ArvoreAoLadoTest : public teste::CabineNaJanela {
 protected:
  // Opens at 1366×768 and finds the tree's splitter by name. A failed ASSERT here only leaves this
  // helper, so the test goes on with a null `divisor`.
  void abrirPaineis() {
    p = new Paineis(*s, *j, armazem);
    j->resize(1366, 768);
    j->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(j.get()));
    divisor = j->findChild<QSplitter*>("divisorDaArvore");
    ASSERT_TRUE(divisor);
  }
  Paineis* p = nullptr;
  QSplitter* divisor = nullptr;
};

TEST_F(ArvoreAoLadoTest, ANewWindowStartsNarrowAndTheDraggedWidthIsKept) {
  abrirPaineis();
  EXPECT_GE(divisor->sizes()[0], 120);
  EXPECT_LE(divisor->sizes()[0], 190);
  EXPECT_GE(p->navegador().width(), 1000) << "the list keeps its room at 1366 px";
  // `setSizes` does not emit `splitterMoved`, so the signal is sent by hand to make the panel
  // store the new width.
  divisor->setSizes({0, divisor->width()});
  Q_EMIT divisor->splitterMoved(0, 1);
  EXPECT_EQ(armazem.ler("k7.janela.arvore"), "0") << "shut by the DJ";
}

TEST_F(ArvoreAoLadoTest, AStoredWidthComesBack) {
  // The width is stored before the panels are built, because it is read when they are created; a 2
  // px tolerance allows for the splitter's rounding.
  armazem.gravar("k7.janela.arvore", "240");
  abrirPaineis();
  EXPECT_NEAR(divisor->sizes()[0], 240, 2);
}
