/*
 * Tests the track list (Navegador with its ModeloDaLista), the playlist tree, the file drop
 * overlay, the collection pill and the analysis bar against a real Biblioteca fed by a LacoManual.
 * Colecao adds in-memory records, overwrites their fields by hand and answers the list's deck
 * questions from its own arrays, so a test sets decks directly, then calls pintarLista to repaint.
 * ComPlaylists joins the tree to the list so choosing a node shows that playlist. Several tests
 * render the widget into PNG files under K7_ARTEFATOS.
 */
#include "app/janela/lista.h"
#include "app/janela/arvore_de_playlists.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QTest>
#include <QUrl>
#include <cmath>
#include <filesystem>

#include "base/laco_manual.h"
#include "support/arquivos_de_teste.h"
#include "support/pasta_temporaria.h"

namespace k7 {
namespace {

namespace fs = std::filesystem;

// An in-memory audio file whose reader returns four bytes that are not audio, so any analysis of
// it ends in an error, as the analysis bar test shows; tamanho matches those four bytes.
ArquivoDeAudio naMemoria(std::string nome) {
  ArquivoDeAudio a;
  a.nome = std::move(nome);
  a.tamanho = 4;
  a.ultimaModificacao = 1700000000000;
  a.ler = [] { return std::vector<std::uint8_t>{'n', 'a', 'd', 'a'}; };
  return a;
}

// A key with only its wheel code and display name filled in.
Tom tom(const std::string& camelot, const std::string& nome) {
  Tom t;
  t.camelot = camelot;
  t.nome = nome;
  return t;
}

// A collection whose records are set by hand; the analysis replies are never let in (the loop
// is not run), so nothing changes under the test.
struct Colecao {
  // Posted replies wait in this loop until executarPendentes runs them.
  LacoManual laco;
  Biblioteca bib{laco, std::nullopt, 1};
  // Index 0 holds deck 1 and index 1 deck 2, matching the d - 1 in ligacao.
  Biblioteca::Ref deck[2];
  bool tocando[2] = {false, false};
  int ultimo = 0;
  // Every load the list asks for, as (deck, title), in order.
  std::vector<std::pair<int, std::string>> cargas;

  LigacaoDaLista ligacao() {
    LigacaoDaLista l;
    l.faixaNoDeck = [this](int d) { return deck[d - 1]; };
    l.tocando = [this](int d) { return tocando[d - 1]; };
    l.ultimoCarregado = [this] { return ultimo; };
    l.carregar = [this](int d, Biblioteca::Ref f) { cargas.push_back({d, f->titulo}); };
    return l;
  }

  // Adds one in-memory file, then overwrites its analysis fields: a bpm above 0 marks it pronta, 0
  // leaves it naFila. So a 0-bpm record looks unanalysed, and its other fields may be nullopt.
  Biblioteca::Ref faixa(const std::string& nome, double bpm, std::optional<Tom> t, std::optional<int> energia) {
    auto f = bib.adicionar({naMemoria(nome + ".mp3")}).at(0);
    f->estado = bpm > 0 ? EstadoFaixa::pronta : EstadoFaixa::naFila;
    f->bpm = bpm;
    f->tom = std::move(t);
    f->energia = energia;
    return f;
  }
};

// The display-role text of one cell.
QString celula(const ModeloDaLista& m, int linha, int coluna) {
  return m.data(m.index(linha, coluna)).toString();
}

TEST(Lista, ColunasETextosDeCadaRegistroComMarcacaoLiteral) {
  Colecao c;
  // The name is split at " - " into artist "DJ Um" and the title, which keeps its tags as plain
  // text.
  auto a = c.faixa("DJ Um - <b>Negrito</b>", 128, tom("8A", "Am"), 7);
  a->duracao = 125.9;
  a->hotCues = {{1, 0, "Intro"}, {2, 1000, "Drop"}};
  auto b = c.faixa("Sem tom", 0, std::nullopt, std::nullopt);
  b->estado = EstadoFaixa::erro;
  b->erro = "arquivo estragado";
  c.deck[0] = a;
  Navegador nav(c.bib, c.ligacao());
  const auto& m = nav.modelo();
  ASSERT_EQ(m.rowCount(), 2);
  EXPECT_EQ(m.columnCount(), 11);
  const QStringList cab = {"#", "Título", "Artista", "BPM", "Tom", "Energia", "Mix", "Tempo", "Análise", "Cues", "Carregar"};
  for (int col = 0; col < 11; ++col) EXPECT_EQ(m.headerData(col, Qt::Horizontal).toString(), cab[col]);
  EXPECT_EQ(celula(m, 0, ModeloDaLista::NUMERO), "1");
  EXPECT_EQ(celula(m, 0, ModeloDaLista::TITULO), "<b>Negrito</b>") << "record texts are never markup";
  EXPECT_EQ(celula(m, 0, ModeloDaLista::ARTISTA), "DJ Um");
  // BPM shows two decimals, and a record with bpm 0 shows "..." instead.
  EXPECT_EQ(celula(m, 0, ModeloDaLista::BPM), "128.00");
  EXPECT_EQ(celula(m, 0, ModeloDaLista::TOM), "8A");
  EXPECT_EQ(celula(m, 0, ModeloDaLista::ENERGIA), "7");
  // 125.9 s is 2 min 5.9 s, and the seconds are cut rather than rounded, so the cell shows 2:05;
  // mmss(59.99) below gives 0:59 the same way.
  EXPECT_EQ(celula(m, 0, ModeloDaLista::TEMPO), "2:05");
  EXPECT_EQ(celula(m, 0, ModeloDaLista::ANALISE), "analisada");
  EXPECT_EQ(celula(m, 0, ModeloDaLista::CUES), "2");
  // The BADGES role on the first column carries the deck marks; 1 here, since deck A holds this
  // record.
  EXPECT_EQ(m.data(m.index(0, 0), ModeloDaLista::BADGES).toInt(), 1) << "in deck A";
  EXPECT_EQ(celula(m, 0, ModeloDaLista::MIX), "") << "the reference scores nothing against itself";
  EXPECT_EQ(celula(m, 1, ModeloDaLista::BPM), "...");
  EXPECT_EQ(celula(m, 1, ModeloDaLista::TOM), "");
  EXPECT_EQ(celula(m, 1, ModeloDaLista::ENERGIA), "");
  EXPECT_EQ(celula(m, 1, ModeloDaLista::TEMPO), "");
  EXPECT_EQ(celula(m, 1, ModeloDaLista::MIX), "") << "no tempo, no score";
  EXPECT_EQ(celula(m, 1, ModeloDaLista::ANALISE), "erro: arquivo estragado");
  b->estado = EstadoFaixa::naFila;
  // Fields changed straight on the record are seen only after pintarLista repaints.
  nav.pintarLista();
  EXPECT_EQ(celula(m, 1, ModeloDaLista::ANALISE), "na fila");
  b->estado = EstadoFaixa::analisando;
  nav.pintarLista();
  EXPECT_EQ(celula(m, 1, ModeloDaLista::ANALISE), "analisando...");
  // The load column's tooltip describes removal from the collection.
  EXPECT_EQ(m.data(m.index(0, ModeloDaLista::CARREGAR), Qt::ToolTipRole).toString(),
            QString::fromUtf8("Tirar da coleção (o arquivo no Mac fica)"));
}

TEST(Lista, BuscaSemCaixaNemAcentoNosDoisSentidosENadaEncontradoComoLimpar) {
  Colecao c;
  c.faixa("Anyma - Eternity", 124, std::nullopt, 5);
  c.faixa("MC Coração - Ação Rápida", 120, std::nullopt, 5);
  c.faixa("Solomun - Home", 122, std::nullopt, 5);
  auto semAcento = c.faixa("Joao - Acao Rapida", 121, std::nullopt, 5);
  semAcento->album = "Verão";
  semAcento->genero = "Música Eletrônica";
  Navegador nav(c.bib, c.ligacao());
  const auto& m = nav.modelo();
  struct Caso {
    const char* busca;
    std::vector<QString> titulos;
  };
  // The query is matched as one piece against a text where the title comes before the artist. So
  // "home solomun" matches, while "solomun home" at the end of the test finds nothing. Case and
  // accents are ignored on both sides, and album and genre are searched too.
  for (const Caso& k : std::vector<Caso>{
           {"ETER", {"Eternity"}},
           {"home solomun", {"Home"}},  // title, a space, artist
           {"acao", {QString::fromUtf8("Ação Rápida"), "Acao Rapida"}},
           {"ACAO", {QString::fromUtf8("Ação Rápida"), "Acao Rapida"}},
           {"rapida", {QString::fromUtf8("Ação Rápida"), "Acao Rapida"}},
           {"ação", {QString::fromUtf8("Ação Rápida"), "Acao Rapida"}},  // accents typed, none stored
           {"CORAÇÃO", {QString::fromUtf8("Ação Rápida")}},           // artist
           {"verao", {"Acao Rapida"}},                                 // album
           {"musica eletronica", {"Acao Rapida"}},                     // genre
       }) {
    SCOPED_TRACE(k.busca);
    nav.busca().setText(QString::fromUtf8(k.busca));
    // vazia is false only when real rows are shown, not the message row.
    ASSERT_FALSE(m.vazia());
    std::vector<QString> achados;
    for (int i = 0; i < m.rowCount(); ++i) achados.push_back(celula(m, i, ModeloDaLista::TITULO));
    EXPECT_EQ(achados, k.titulos);
  }

  // Nothing found: the search's own message across the row, and a way to clear it.
  nav.busca().setText("solomun home");
  ASSERT_TRUE(m.vazia());
  ASSERT_EQ(m.rowCount(), 1);
  // With nothing found, one message row spans all 11 columns.
  EXPECT_EQ(celula(m, 0, 0), QString::fromUtf8("Nada encontrado para \"solomun home\""));
  EXPECT_EQ(nav.tabela().columnSpan(0, 0), 11);
  auto* limpar = nav.findChild<QPushButton*>("limparBusca");
  ASSERT_TRUE(limpar);
  EXPECT_FALSE(limpar->isHidden());
  // Clearing empties the search box, brings back the 4 rows, removes the span and hides the
  // button.
  limpar->click();
  EXPECT_TRUE(nav.busca().text().isEmpty());
  EXPECT_EQ(m.rowCount(), 4);
  EXPECT_EQ(nav.tabela().columnSpan(0, 0), 1);
  EXPECT_TRUE(limpar->isHidden());

  // A record whose tags change is found by its new text.
  semAcento->titulo = "Outro Nome";
  // Without this repaint the search would still use the old title.
  nav.pintarLista();
  nav.busca().setText("outro");
  EXPECT_EQ(m.rowCount(), 1);
  EXPECT_FALSE(m.vazia());
}

TEST(Lista, ColecaoVaziaMostraADicaDeComoTrazerMusicas) {
  Colecao c;
  Navegador nav(c.bib, c.ligacao());
  // An empty collection shows the hint even while a search is typed, not the nothing-found
  // message.
  nav.busca().setText("x");
  EXPECT_EQ(celula(nav.modelo(), 0, 0), QString::fromUtf8("Arraste músicas para cá ou clique em + Músicas"));
}

TEST(Lista, OrdemDeMixTiraAReferenciaOrdenaPelaNotaEEmpatesFicamNaOrdem) {
  Colecao c;
  auto x = c.faixa("X", 128, tom("8A", "Am"), 7);
  auto a = c.faixa("A", 125, tom("9A", "Em"), 8);   // 94
  auto b = c.faixa("B", 128, tom("6A", "Gm"), 7);   // 60
  auto d = c.faixa("D", 128, tom("8A", "Am"), 7);   // 100
  auto e = c.faixa("E", 128, tom("6A", "Gm"), 7);   // 60, after B
  auto z = c.faixa("Z", 0, std::nullopt, std::nullopt);  // 0
  Navegador nav(c.bib, c.ligacao());
  auto& m = nav.modelo();
  // With no record in any deck there is no reference: the button shows "...", the order stays the
  // collection's and nothing is left out.
  nav.botaoMix().click();
  EXPECT_EQ(nav.botaoMix().text(), "Combina com: ...");
  EXPECT_EQ(m.rowCount(), 6) << "no reference: collection order";
  EXPECT_EQ(celula(m, 0, ModeloDaLista::TITULO), "X");

  c.deck[0] = x;
  c.tocando[0] = true;
  nav.pintarLista();
  EXPECT_EQ(nav.botaoMix().text(), "Combina com: X");
  std::vector<std::string> ordem;
  for (int r = 0; r < m.rowCount(); ++r) ordem.push_back(celula(m, r, ModeloDaLista::TITULO).toStdString());
  // The reference X is left out, leaving 5 rows by falling score. B and E tie at 60 and keep their
  // collection order, and Z, with no tempo, scores 0 and comes last.
  EXPECT_EQ(ordem, (std::vector<std::string>{"D", "A", "B", "E", "Z"}));
  EXPECT_EQ(celula(m, 0, ModeloDaLista::MIX), "100");
  EXPECT_EQ(celula(m, 1, ModeloDaLista::MIX), "94");
  EXPECT_TRUE(m.data(m.index(1, ModeloDaLista::TOM), ModeloDaLista::COMPATIVEL).toBool()) << "9A next to 8A";
  EXPECT_FALSE(m.data(m.index(2, ModeloDaLista::TOM), ModeloDaLista::COMPATIVEL).toBool()) << "6A two away";
  // Deck B playing counts only when A does not; the last loaded deck when none plays.
  c.tocando[0] = false;
  c.deck[1] = b;
  c.ultimo = 2;
  nav.pintarLista();
  EXPECT_EQ(nav.botaoMix().text(), "Combina com: B");
  // A second click turns the mix order off, and all 6 rows come back.
  nav.botaoMix().click();
  EXPECT_EQ(nav.botaoMix().text(), "Combina com o que toca");
  EXPECT_EQ(m.rowCount(), 6);
  (void)a, (void)d, (void)e, (void)z;
}

TEST(Lista, CoresDosChips) {
  // Energy hue falls from green at 1 (120) to red at 10 (3), with 5 at 68.
  EXPECT_EQ(corDaEnergia(1).hslHue(), 120);
  EXPECT_EQ(corDaEnergia(5).hslHue(), 68);
  EXPECT_EQ(corDaEnergia(10).hslHue(), 3);
  // The key's colour depends only on its number. 8 gives hue 240, and 12 gives the same hue as 0.
  EXPECT_EQ(corDoTom("8A"), corDoTom("8B"));
  EXPECT_EQ(corDoTom("8A").hslHue(), 240);
  EXPECT_EQ(corDoTom("12A").hslHue(), corDoTom("0A").hslHue()) << "360 degrees is red again";
  EXPECT_NEAR(corDoTom("8A").hslSaturationF(), 0.70, 0.01);
  EXPECT_NEAR(corDoTom("8A").lightnessF(), 0.62, 0.01);
  EXPECT_EQ(mmss(59.99), "0:59");
  EXPECT_EQ(mmss(600), "10:00");
}

TEST(Lista, CliquesCarregamTiramESelecionam) {
  Colecao c;
  auto a = c.faixa("Um", 120, std::nullopt, 3);
  auto b = c.faixa("Dois", 122, std::nullopt, 3);
  auto d = c.faixa("Tres", 124, std::nullopt, 3);
  c.deck[0] = b;  // a deck holds the one that goes
  Navegador nav(c.bib, c.ligacao());
  nav.resize(1200, 400);
  nav.show();
  QApplication::processEvents();
  // Clicking any cell selects its row.
  nav.clicar(2, ModeloDaLista::ARTISTA);
  EXPECT_EQ(nav.modelo().estado().selecionada, 2);
  // A double click with false loaded into deck 1 and with true into deck 2, as cargas shows below.
  nav.duploClique(0, false);
  nav.duploClique(2, true);
  const QRect cel = nav.tabela().visualRect(nav.modelo().index(0, ModeloDaLista::CARREGAR));
  nav.clicar(0, ModeloDaLista::CARREGAR, cel.left() + 6 + 26 + 5);  // "2"
  EXPECT_EQ(c.cargas, (std::vector<std::pair<int, std::string>>{{1, "Um"}, {2, "Tres"}, {2, "Um"}}));
  const QRect cel1 = nav.tabela().visualRect(nav.modelo().index(1, ModeloDaLista::CARREGAR));
  // "×" removes Dois from the collection. The selection moves to row 0, the list repaints by
  // itself, and Tres is renumbered to 2.
  nav.clicar(1, ModeloDaLista::CARREGAR, cel1.left() + 6 + 52 + 5);  // "×"
  EXPECT_EQ(c.bib.faixas().size(), 2u);
  EXPECT_EQ(nav.modelo().estado().selecionada, 0);
  EXPECT_EQ(nav.modelo().rowCount(), 2) << "repainted on the collection's change";
  EXPECT_EQ(c.deck[0], b) << "the deck keeps what it plays";
  EXPECT_EQ(celula(nav.modelo(), 1, ModeloDaLista::NUMERO), "2");
  // A picture for people to look at.
  QImage img(nav.size(), QImage::Format_ARGB32);
  nav.render(&img);
  fs::create_directories(K7_ARTEFATOS);
  img.save(QString::fromStdString(std::string(K7_ARTEFATOS) + "/lista.png"));
  (void)a, (void)d;
}

TEST(Lista, CorrecoesPeloTecladoEPeloMenuEBuscaPeloAlbum) {
  Colecao c;
  auto a = c.faixa("Um", 85, tom("8A", "Am"), 5);
  auto b = c.faixa("Dois", 120, std::nullopt, 5);
  b->album = "Discovery";
  a->primeiroMs = 200;
  // The cue sits 8 beats after the first beat: 8 × 60000/85 ≈ 5647 ms after 200 ms.
  a->hotCues = {{1, 200 + 8 * 60000.0 / 85, "Drop"}};
  a->cuesAuto = true;
  c.deck[1] = a;
  LigacaoDaLista l = c.ligacao();
  l.posicaoMs = [](int d) { return d == 2 ? 12345.0 : 0.0; };
  Navegador nav(c.bib, l);
  nav.pedirBpm = [](double) { return std::optional(128.5); };
  nav.pedirTom = [](const std::string&) { return std::optional<std::string>("5A"); };
  nav.resize(1200, 400);
  nav.show();
  QApplication::processEvents();
  nav.tabela().setFocus();
  nav.clicar(0, ModeloDaLista::ARTISTA);

  // The keys act on the selected record.
  QTest::keyClick(&nav.tabela(), Qt::Key_Equal);
  EXPECT_DOUBLE_EQ(a->bpm, 170);
  EXPECT_NEAR(a->hotCues[0].ms, 200 + 16 * 60000.0 / 170, 1e-6) << "the automatic cue stays on its beat";
  // "]" moves the first beat 10 ms later, from 200 to 210.
  QTest::keyClick(&nav.tabela(), Qt::Key_BracketRight);
  EXPECT_DOUBLE_EQ(a->primeiroMs, 210);
  // "-" halves the BPM back to 85, and marks both the BPM and the grid as set by hand.
  QTest::keyClick(&nav.tabela(), Qt::Key_Minus);
  EXPECT_DOUBLE_EQ(a->bpm, 85);
  EXPECT_TRUE(a->manuais.bpm);
  EXPECT_TRUE(a->manuais.grade);

  // "Primeira batida aqui": a beat where deck 2, which holds the record, stands.
  EXPECT_TRUE(nav.corrigir(0, Correcao::primeiraBatida));
  // Deck 2 stands at 12345 ms. A beat lasts 60000/85 ≈ 705.9 ms, so the distance from 12345 to the
  // nearest beat of the moved grid must be about 0.
  const double batida = 60000.0 / 85, fase = std::fmod(12345 - a->primeiroMs, batida);
  EXPECT_NEAR(std::min(fase, batida - fase), 0, 1e-6);
  EXPECT_FALSE(nav.corrigir(1, Correcao::primeiraBatida)) << "in no deck";

  // pedirBpm and pedirTom stand in for the dialogs and give 128.5 and "5A".
  EXPECT_TRUE(nav.corrigir(1, Correcao::definirBpm));
  EXPECT_DOUBLE_EQ(b->bpm, 128.5);
  EXPECT_TRUE(nav.corrigir(1, Correcao::tom));
  EXPECT_EQ(b->tom->camelot, "5A");
  EXPECT_TRUE(b->manuais.tom);
  nav.pedirBpm = [](double) { return std::optional<double>(); };  // the dialog cancelled
  // A cancelled dialog returns false and leaves the BPM as it was.
  EXPECT_FALSE(nav.corrigir(1, Correcao::definirBpm));
  EXPECT_DOUBLE_EQ(b->bpm, 128.5);
  // Row 7 does not exist, so nothing is corrected.
  EXPECT_FALSE(nav.corrigir(7, Correcao::dobro));

  QImage img(nav.size(), QImage::Format_ARGB32);
  nav.render(&img);
  fs::create_directories(K7_ARTEFATOS);
  img.save(QString::fromStdString(std::string(K7_ARTEFATOS) + "/lista-correcoes.png"));

  // The album "Discovery" is found from part of its word.
  nav.busca().setText("discov");
  ASSERT_EQ(nav.modelo().rowCount(), 1);
  EXPECT_EQ(celula(nav.modelo(), 0, ModeloDaLista::TITULO), "Dois");
}

TEST(Lista, SoltarArquivosEPastasImportaSoOAudio) {
  teste::PastaTemporaria pasta;
  teste::escrever(pasta / "a.mp3", "x");
  // The upper-case extension is still taken as audio; leia.txt and capa.jpg are not.
  teste::escrever(pasta / "b.FLAC", "y");
  teste::escrever(pasta / "leia.txt", "z");
  teste::escrever(pasta / "album" / "02 Dois.wav", "2");
  teste::escrever(pasta / "album" / "01 Um.wav", "1");
  teste::escrever(pasta / "album" / "capa.jpg", "c");
  teste::escrever(pasta / "album" / "cd2" / "03 Tres.aiff", "3");
  Colecao c;
  QWidget janela;
  janela.resize(800, 600);
  ReceptorDeArquivos receptor(janela, c.bib);
  QMimeData dados;
  dados.setUrls({QUrl::fromLocalFile(QString::fromStdString((pasta / "a.mp3").string())),
                 QUrl::fromLocalFile(QString::fromStdString((pasta / "b.FLAC").string())),
                 QUrl::fromLocalFile(QString::fromStdString((pasta / "leia.txt").string())),
                 QUrl::fromLocalFile(QString::fromStdString((pasta / "album").string()))});
  // A drag entering the window is accepted and shows the overlay.
  QDragEnterEvent entra(QPoint(10, 10), Qt::CopyAction, &dados, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&janela, &entra);
  EXPECT_TRUE(entra.isAccepted());
  EXPECT_TRUE(receptor.isVisibleTo(&janela)) << "the overlay shows while files hover";
  QImage img(janela.size(), QImage::Format_ARGB32);
  janela.render(&img);
  // The centre pixel of the rendered window is more red than blue while the overlay shows.
  EXPECT_GT(qRed(img.pixel(400, 300)), qBlue(img.pixel(400, 300))) << "tinted orange";
  QDropEvent solta(QPointF(10, 10), Qt::CopyAction, &dados, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&janela, &solta);
  EXPECT_FALSE(receptor.isVisibleTo(&janela));
  // The folder's result arrives through the loop, so the walk is awaited first, then the loop is
  // run.
  c.bib.esperarBuscas();  // the folder is walked off the UI thread
  c.laco.executarPendentes();
  std::vector<std::string> nomes;
  for (const auto& f : c.bib.faixas()) nomes.push_back(f->arquivo);
  // Dropped files come first in drop order, then the folder's audio sorted by name, so 01 comes
  // before 02 although 02 was written first, and files in the cd2 subfolder come after.
  EXPECT_EQ(nomes, (std::vector<std::string>{"a.mp3", "b.FLAC", "01 Um.wav", "02 Dois.wav", "03 Tres.aiff"}));
}

TEST(Lista, PilulaDaColecaoDuranteEDepoisDaAnalise) {
  LacoManual laco;
  Biblioteca bib(laco, std::nullopt, 1);
  EXPECT_EQ(textoDaColecao(bib), "0 músicas · 0 analisadas");
  bib.adicionar({naMemoria("a.mp3"), naMemoria("b.mp3"), naMemoria("c.mp3")});
  // Right after adding, the first of 3 is being analysed and none is done.
  EXPECT_EQ(textoDaColecao(bib), "3 músicas · 0 analisadas · analisando 1 de 3");
  BarraDeAnalise barra(bib);
  EXPECT_FALSE(barra.isHidden());
  // The bar's maximum is the number of records being analysed.
  EXPECT_EQ(barra.maximum(), 3);
  const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The loop is run until the collection is idle or 30 s pass. The text and bar are checked at the
  // moment the first record is done.
  while (!bib.ocioso() && std::chrono::steady_clock::now() < fim) {
    laco.executarPendentes();
    if (bib.progresso().feitas == 1) {
      EXPECT_EQ(textoDaColecao(bib), "3 músicas · 0 analisadas · 1 com erro · analisando 2 de 3");
      EXPECT_EQ(barra.value(), 1);
    }
  }
  ASSERT_TRUE(bib.ocioso());
  // The bytes are not audio: the three end in errors, counted, and the run is over.
  EXPECT_EQ(textoDaColecao(bib), "3 músicas · 0 analisadas · 3 com erro");
  EXPECT_TRUE(barra.isHidden());
}

TEST(Lista, CadaColunaOrdenaEInverteEOMixDevolveAOrdem) {
  Colecao c;
  // Titles with accents and case, keys around the wheel, values missing on the unanalysed one.
  const auto a = c.faixa("Ébano", 128, tom("12A", "Ré♭ menor"), 7);
  const auto b = c.faixa("abacate", 90.5, tom("2B", "Ré maior"), 3);
  const auto d = c.faixa("Zebra", 0, std::nullopt, std::nullopt);
  const auto e = c.faixa("baile", 174, tom("2A", "Mi♭ menor"), 9);
  a->artista = "Carla";
  b->artista = "álvaro";
  d->artista = "Bruno";
  e->artista = "Zé";
  a->duracao = 300;
  b->duracao = 200;
  e->duracao = 100;
  d->estado = EstadoFaixa::erro;
  d->erro = "ruim";
  b->sumida = true;
  Navegador nav(c.bib, c.ligacao());
  nav.resize(1400, 500);
  nav.show();
  const auto ordem = [&] {
    std::string r;
    for (int i = 0; i < nav.modelo().rowCount(); ++i)
      r += c.bib.faixas()[static_cast<std::size_t>(nav.modelo().indiceDaLinha(i))]->titulo.substr(0, 1);
    return r;
  };
  EXPECT_EQ(ordem(), "\xC3" "aZb") << "the collection's order before any click";  // "É" is two bytes
  struct Caso {
    int coluna;
    const char* crescente;
    const char* decrescente;
  };
  // "É" shows as its first byte; missing values stay last both ways.
  for (const Caso& k : {Caso{ModeloDaLista::TITULO, "ab\xC3Z", "Z\xC3" "ba"},
                        Caso{ModeloDaLista::ARTISTA, "aZ\xC3" "b", "b\xC3Za"},
                        Caso{ModeloDaLista::BPM, "a\xC3" "bZ", "b\xC3" "aZ"},
                        Caso{ModeloDaLista::TOM, "ba\xC3Z", "\xC3" "abZ"},
                        Caso{ModeloDaLista::ENERGIA, "a\xC3" "bZ", "b\xC3" "aZ"},
                        Caso{ModeloDaLista::TEMPO, "ba\xC3Z", "\xC3" "abZ"},
                        Caso{ModeloDaLista::NUMERO, "\xC3" "aZb", "bZa\xC3"},
                        Caso{ModeloDaLista::ANALISE, "\xC3" "bZa", "aZ\xC3" "b"}}) {
    SCOPED_TRACE(k.coluna);
    // The click lands 5 pixels inside the column's header section.
    QTest::mouseClick(nav.tabela().horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(nav.tabela().horizontalHeader()->sectionViewportPosition(k.coluna) + 5, 5));
    EXPECT_EQ(ordem(), k.crescente);
    nav.modelo().ordenar(k.coluna);
    nav.pintarLista();
    EXPECT_EQ(ordem(), k.decrescente);
  }
  // The mix order takes over while on, and the column's order comes back when it is off.
  c.deck[0] = a;
  c.ultimo = 1;
  nav.botaoMix().click();
  EXPECT_NE(ordem(), "aZ\xC3" "b");
  nav.botaoMix().click();
  // Turning the mix order off brings back the analysis column's descending order, the last one
  // set.
  EXPECT_EQ(ordem(), "aZ\xC3" "b");
  // A click on a column that does not sort changes nothing.
  nav.modelo().ordenar(ModeloDaLista::CARREGAR);
  nav.pintarLista();
  EXPECT_EQ(ordem(), "aZ\xC3" "b");
}

TEST(Lista, ErrosAvisosESumidasDizemTudoEContam) {
  Colecao c;
  const auto ok = c.faixa("Boa", 120, tom("8A", "Lá menor"), 5);
  const auto ruim = c.faixa("Ruim", 0, std::nullopt, std::nullopt);
  const std::string erro = "Não reconheço este arquivo como áudio: o cabeçalho diz MPEG mas os quadros não batem";
  ruim->estado = EstadoFaixa::erro;
  ruim->erro = erro;
  const auto cortada = c.faixa("Cortada", 100, std::nullopt, 4);
  cortada->aviso = "arquivo cortado: lidos 2 de 6 segundos";
  const auto sumiu = c.faixa("Sumiu", 110, std::nullopt, 4);
  sumiu->sumida = true;
  sumiu->audio.caminho = "/musicas/Sumiu.mp3";
  Navegador nav(c.bib, c.ligacao());
  nav.resize(1400, 500);
  auto& m = nav.modelo();
  EXPECT_EQ(celula(m, 1, ModeloDaLista::ANALISE), QString::fromStdString("erro: " + erro));
  // An error's full message is the tooltip of any cell of its row, while a row with nothing to
  // report has no tooltip.
  EXPECT_EQ(m.data(m.index(1, ModeloDaLista::TITULO), Qt::ToolTipRole).toString(),
            QString::fromStdString("erro: " + erro))
      << "the whole message, on any cell of the row";
  // A warning is added after "analisada · ".
  EXPECT_EQ(celula(m, 2, ModeloDaLista::ANALISE), QString::fromUtf8("analisada · arquivo cortado: lidos 2 de 6 segundos"));
  EXPECT_EQ(celula(m, 3, ModeloDaLista::ANALISE), "arquivo sumiu");
  // A missing record shows "arquivo sumiu", and its tooltip holds the path it was last seen at.
  EXPECT_TRUE(m.data(m.index(3, ModeloDaLista::BPM), Qt::ToolTipRole).toString().contains("/musicas/Sumiu.mp3"));
  EXPECT_FALSE(m.data(m.index(0, ModeloDaLista::TITULO), Qt::ToolTipRole).isValid());

  // The line under the list follows the selection.
  nav.clicar(1, ModeloDaLista::TITULO);
  // The detail line under the list shows the selected row's error, and hides for a row with none.
  EXPECT_FALSE(nav.linhaDeDetalhe().isHidden());
  EXPECT_EQ(nav.linhaDeDetalhe().text(), QString::fromStdString("erro: " + erro));
  nav.clicar(0, ModeloDaLista::TITULO);
  EXPECT_TRUE(nav.linhaDeDetalhe().isHidden());

  // A missing file is never loaded.
  nav.duploClique(3, false);
  nav.clicar(3, ModeloDaLista::CARREGAR, nav.tabela().visualRect(m.index(3, ModeloDaLista::CARREGAR)).left() + 10);
  // Neither the double click nor the load button loads the missing record, while row 0 then loads
  // once.
  EXPECT_TRUE(c.cargas.empty());
  nav.duploClique(0, false);
  EXPECT_EQ(c.cargas.size(), 1u);

  // The missing record, with bpm above 0, is still counted among the 3 analysed.
  EXPECT_EQ(textoDaColecao(c.bib), "4 músicas · 3 analisadas · 1 com erro · 1 sumida · analisando 1 de 4");

  // The menu offers the collection's entries, the relink only while something is missing.
  const auto acao = [](QMenu& menu, const QString& texto) -> QAction* {
    for (QAction* a : menu.actions())
      if (a->text() == texto) return a;
    return nullptr;
  };
  // The menu for the missing row offers Localizar..., enabled while any record is missing.
  auto menu = nav.montarMenu(3);
  ASSERT_TRUE(acao(*menu, QString::fromUtf8("Localizar...")));
  EXPECT_TRUE(acao(*menu, QString::fromUtf8("Localizar..."))->isEnabled());
  ASSERT_TRUE(acao(*menu, QString::fromUtf8("Procurar músicas novas e sumidas")));
  // Other DJ programs' files, in and out.
  const auto submenu = [](QMenu& menu, const char* nome) {
    QMenu* m = menu.findChild<QMenu*>(nome);
    QStringList textos;
    if (m)
      for (QAction* a : m->actions()) textos << a->text();
    return textos;
  };
  EXPECT_EQ(submenu(*menu, "menuImportarDeOutros"),
            (QStringList{QString::fromUtf8("Coleção do rekordbox (XML)..."), QString::fromUtf8("Lista M3U..."),
                         QString::fromUtf8("Pendrive de CDJ...")}));
  EXPECT_EQ(submenu(*menu, "menuExportarParaOutros"), QStringList{QString::fromUtf8("Coleção para rekordbox (XML)...")});
  // The copy setting starts off. Toggling it changes the collection's setting and reports the new
  // value through aoMudarCopia.
  QAction* copia = acao(*menu, QString::fromUtf8("Guardar cópia das músicas"));
  ASSERT_TRUE(copia);
  EXPECT_FALSE(copia->isChecked()) << "off by default";
  std::optional<bool> guardado;
  nav.aoMudarCopia = [&](bool v) { guardado = v; };
  copia->toggle();
  EXPECT_TRUE(c.bib.copiaMusicas());
  EXPECT_EQ(guardado, true);
  sumiu->sumida = false;
  // With no record missing, Localizar... is disabled, even in the menu built for no row (-1).
  EXPECT_FALSE(acao(*nav.montarMenu(-1), QString::fromUtf8("Localizar..."))->isEnabled());

  QImage img(nav.size(), QImage::Format_ARGB32);
  nav.render(&img);
  fs::create_directories(K7_ARTEFATOS);
  img.save(QString::fromStdString(std::string(K7_ARTEFATOS) + "/lista-estados.png"));
}

// A controller's browse knob and the arrow keys walk the rows as shown, not the collection's order.
TEST(Lista, NavegarSegueAsLinhasComoAparecem) {
  Colecao c;
  c.faixa("Lenta", 100, std::nullopt, 5);
  c.faixa("Rapida", 130, std::nullopt, 5);
  c.faixa("Media", 115, std::nullopt, 5);
  Navegador nav(c.bib, c.ligacao());
  nav.resize(1400, 500);
  nav.modelo().ordenar(ModeloDaLista::BPM);  // 100, 115, 130: collection indices 0, 2, 1
  nav.pintarLista();
  const auto titulo = [&] { return c.bib.faixas()[static_cast<std::size_t>(nav.modelo().estado().selecionada)]->titulo; };
  // Each step moves one row down the BPM-sorted display, so the steps follow the shown order
  // rather than the collection's.
  nav.passo(1);
  EXPECT_EQ(titulo(), "Media");
  nav.passo(1);
  EXPECT_EQ(titulo(), "Rapida");
  nav.passo(1);
  EXPECT_EQ(titulo(), "Rapida") << "the last row stays";
  // The search hides every row but Lenta. Stepping from the hidden Rapida lands on Lenta, and
  // stepping back from the only row stays there.
  nav.busca().setText("Lenta");
  nav.passo(1);
  EXPECT_EQ(titulo(), "Lenta") << "from a row the search hides, the first shown";
  nav.passo(-1);
  EXPECT_EQ(titulo(), "Lenta");
}

TEST(Lista, OrdemELargurasVoltamDoTextoGuardado) {
  Colecao c;
  c.faixa("b", 120, std::nullopt, 5);
  c.faixa("a", 100, std::nullopt, 4);
  QString guardado;
  {
    Navegador nav(c.bib, c.ligacao());
    nav.resize(1400, 500);
    nav.modelo().ordenar(ModeloDaLista::BPM);
    // Asking for BPM twice leaves it descending.
    nav.modelo().ordenar(ModeloDaLista::BPM);
    nav.pintarLista();
    nav.tabela().setColumnWidth(ModeloDaLista::ARTISTA, 333);
    guardado = nav.estadoSalvo();
  }
  Navegador nav(c.bib, c.ligacao());
  nav.resize(1400, 500);
  // Malformed or out-of-range saved texts change nothing: there is still no sort column (-1).
  for (const char* lixo : {"", "x;y;z", "6;0;1,2", "99;0;1"}) nav.restaurarEstado(lixo);  // ignored
  EXPECT_EQ(nav.modelo().estado().ordenarPor, -1);
  nav.restaurarEstado(guardado);
  EXPECT_EQ(nav.modelo().estado().ordenarPor, ModeloDaLista::BPM);
  EXPECT_TRUE(nav.modelo().estado().decrescente);
  EXPECT_EQ(nav.tabela().columnWidth(ModeloDaLista::ARTISTA), 333);
  // Restored BPM descending puts "b" (120) before "a" (100).
  EXPECT_EQ(celula(nav.modelo(), 0, ModeloDaLista::TITULO), "b");
}

// ---- playlists: the tree beside the list, and the list inside a playlist ----------------------

QAction* acaoDoMenu(QMenu& menu, const QString& texto) {
  // Returns the first action with exactly this text, or nullptr; submenus are not searched.
  for (QAction* a : menu.actions())
    if (a->text() == texto) return a;
  return nullptr;
}

std::vector<QString> coluna(const ModeloDaLista& m, int c) {
  std::vector<QString> r;
  // When only the message row shows, no cells are returned, so the message is never taken for a
  // title.
  if (m.vazia()) return r;
  for (int l = 0; l < m.rowCount(); ++l) r.push_back(celula(m, l, c));
  return r;
}

void tecla(QWidget* w, int k) {
  // Sends only a key press straight to the widget, without a release.
  QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// Four tracks, the tree and the list joined as the window joins them.
struct ComPlaylists : Colecao {
  // The members are built in order after the Colecao base, so the four tracks exist before nav and
  // arvore are built.
  Biblioteca::Ref a = faixa("Alfa", 120, tom("8A", "Am"), 5), b = faixa("Bravo", 124, tom("9A", "Em"), 6),
                  c = faixa("Charlie", 126, tom("8B", "C"), 7), d = faixa("Delta", 128, tom("8A", "Am"), 8);
  Navegador nav{bib, ligacao()};
  ArvoreDePlaylists arvore{bib};
  ComPlaylists() {
    // Choosing a node in the tree shows its playlist in the list; id 0 is the collection.
    arvore.aoEscolher = [this](std::int64_t id) { nav.modelo().mostrarPlaylist(id); };
  }
  // The rows of the list shown now, as a drag out of it carries them.
  std::unique_ptr<QMimeData> arrastar(std::vector<int> linhas) {
    QModelIndexList is;
    // One index per row in the title column, the same form a drag out of the list carries. The
    // unique_ptr takes ownership of the mime data.
    for (int l : linhas) is << nav.modelo().index(l, ModeloDaLista::TITULO);
    return std::unique_ptr<QMimeData>(nav.modelo().mimeData(is));
  }
};

TEST(Playlists, CreatedInTheTreeFilledByDragAndShownInTheirOrder) {
  ComPlaylists c;
  // Before any playlist exists the tree holds only Coleção and Histórico.
  ASSERT_EQ(c.arvore.topLevelItemCount(), 2);
  EXPECT_EQ(c.arvore.topLevelItem(0)->text(0), QString::fromUtf8("Coleção"));
  EXPECT_EQ(c.arvore.topLevelItem(1)->text(0), QString::fromUtf8("Histórico")) << "its place before the first play";
  const auto sexta = c.arvore.novaPasta();
  ASSERT_TRUE(sexta);
  const auto abertura = c.arvore.novaPlaylist(*sexta);
  ASSERT_TRUE(abertura);
  // Renamed in place: the item's text edited.
  c.arvore.item(*abertura)->setText(0, QString::fromUtf8("Sexta — abertura"));
  EXPECT_EQ(c.bib.playlists().no(*abertura)->nome, "Sexta — abertura");
  c.arvore.item(*abertura)->setText(0, "   ");
  EXPECT_EQ(c.bib.playlists().no(*abertura)->nome, "Sexta — abertura") << "an empty name is refused";
  EXPECT_EQ(c.arvore.item(*abertura)->text(0), QString::fromUtf8("Sexta — abertura"));
  EXPECT_EQ(c.arvore.item(*abertura)->parent(), c.arvore.item(*sexta)) << "folders nest";
  EXPECT_EQ(c.nav.modelo().playlist(), *abertura) << "a new playlist is shown";
  EXPECT_TRUE(c.nav.modelo().vazia());
  // Going back to the collection makes rows 0, 1 and 3 Alfa, Bravo and Delta for the drags below.
  c.arvore.escolher(0);

  // Rows dragged from the collection onto the playlist: Delta, then Bravo twice.
  EXPECT_EQ(c.arvore.soltarFaixas(c.arrastar({3}).get(), *abertura), 1);
  EXPECT_EQ(c.arvore.soltarFaixas(c.arrastar({1}).get(), *abertura), 1);
  // Each drop returns how many entries it added, in the dragged order, repeats allowed; a folder
  // takes none.
  EXPECT_EQ(c.arvore.soltarFaixas(c.arrastar({1, 0}).get(), *abertura), 2);
  EXPECT_EQ(c.arvore.soltarFaixas(c.arrastar({0}).get(), *sexta), 0) << "a folder holds no tracks";

  c.arvore.escolher(*abertura);
  ASSERT_EQ(c.nav.modelo().playlist(), *abertura);
  const auto& m = c.nav.modelo();
  EXPECT_EQ(coluna(m, ModeloDaLista::TITULO), (std::vector<QString>{"Delta", "Bravo", "Alfa", "Bravo"}));
  // "#" is each entry's place in the playlist, not in the collection.
  EXPECT_EQ(coluna(m, ModeloDaLista::NUMERO), (std::vector<QString>{"1", "2", "3", "4"}));

  // Search and sorting inside the playlist: "#" stays each entry's place.
  c.nav.busca().setText("bravo");
  EXPECT_EQ(coluna(m, ModeloDaLista::NUMERO), (std::vector<QString>{"2", "4"}));
  c.nav.busca().clear();
  c.nav.modelo().ordenar(ModeloDaLista::TITULO);
  c.nav.pintarLista();
  EXPECT_EQ(coluna(m, ModeloDaLista::TITULO), (std::vector<QString>{"Alfa", "Bravo", "Bravo", "Delta"}));
  // Sorting by title moves the rows, but each keeps its "#": Alfa was 3rd, and the two Bravos,
  // tied, keep their playlist order 2 and 4.
  EXPECT_EQ(coluna(m, ModeloDaLista::NUMERO), (std::vector<QString>{"3", "2", "4", "1"}));
  // Sorting by "#" ascending brings back the playlist's own order.
  c.nav.modelo().ordenar(ModeloDaLista::NUMERO);
  c.nav.pintarLista();
  EXPECT_EQ(coluna(m, ModeloDaLista::TITULO), (std::vector<QString>{"Delta", "Bravo", "Alfa", "Bravo"}));
  // The mix order inside the playlist: what matches Delta (8A, 128) first, Delta itself out.
  c.deck[0] = c.d;
  c.tocando[0] = true;
  c.ultimo = 1;
  c.nav.botaoMix().click();
  // Inside a playlist the mix order also leaves out its reference, so 4 entries become 3.
  EXPECT_EQ(coluna(m, ModeloDaLista::TITULO).size(), 3u) << "Delta, the reference, is left out";
  c.nav.botaoMix().click();

  // Back on the collection: every track, "#" the collection's.
  c.arvore.escolher(0);
  // playlist() is 0 on the collection, and all 4 tracks show again.
  EXPECT_EQ(m.playlist(), 0);
  EXPECT_EQ(coluna(m, ModeloDaLista::TITULO).size(), 4u);
}

TEST(Playlists, ReorderByDropDeleteTakesTheEntryAndTheKeyAddsToTheLastUsed) {
  ComPlaylists c;
  const auto id = *c.arvore.novaPlaylist();
  c.bib.adicionarAPlaylist(id, {c.a->chave, c.b->chave, c.c->chave, c.d->chave});
  c.arvore.escolher(id);
  auto& m = c.nav.modelo();
  // Charlie and Delta dropped on Alfa's row: they go before it.
  auto dados = c.arrastar({2, 3});
  ASSERT_TRUE(m.canDropMimeData(dados.get(), Qt::CopyAction, 0, 0, {}));
  // Dropped on row 0, the dragged entries move in before Alfa in their dragged order; they are
  // moved, not copied.
  ASSERT_TRUE(m.dropMimeData(dados.get(), Qt::CopyAction, -1, 0, m.index(0, 0)));
  EXPECT_EQ(coluna(m, ModeloDaLista::TITULO), (std::vector<QString>{"Charlie", "Delta", "Alfa", "Bravo"}));
  // Dropped past the last row: to the end.
  ASSERT_TRUE(m.dropMimeData(c.arrastar({0}).get(), Qt::CopyAction, -1, 0, {}));
  EXPECT_EQ(coluna(m, ModeloDaLista::TITULO), (std::vector<QString>{"Delta", "Alfa", "Bravo", "Charlie"}));
  // Sorted by title, the rows no longer show the order: no reorder there, adding still works.
  m.ordenar(ModeloDaLista::TITULO);
  c.nav.pintarLista();
  // Reordering is refused while the rows are sorted by anything but "#" ascending.
  EXPECT_FALSE(m.canDropMimeData(c.arrastar({0}).get(), Qt::CopyAction, 0, 0, {}));
  m.ordenar(ModeloDaLista::NUMERO);
  m.ordenar(ModeloDaLista::NUMERO);
  c.nav.pintarLista();
  EXPECT_EQ(coluna(m, ModeloDaLista::TITULO), (std::vector<QString>{"Charlie", "Bravo", "Alfa", "Delta"}))
      << "# descending";
  // Writing the state directly clears the sort before repainting.
  m.estado().ordenarPor = -1;
  m.estado().decrescente = false;
  c.nav.pintarLista();

  // Delete on the selected row: the entry leaves the playlist, the track stays in the collection.
  c.nav.clicar(1, ModeloDaLista::TITULO);
  // Delete on row 1 takes Alfa's entry out of the playlist only.
  tecla(&c.nav.tabela(), Qt::Key_Delete);
  EXPECT_EQ(coluna(m, ModeloDaLista::TITULO), (std::vector<QString>{"Delta", "Bravo", "Charlie"}));
  EXPECT_EQ(c.bib.faixas().size(), 4u);
  // The menu's entry does the same.
  auto menu = c.nav.montarMenu(0);
  QAction* tirar = acaoDoMenu(*menu, QString::fromUtf8("Tirar da playlist"));
  ASSERT_TRUE(tirar);
  // The menu built for row 0 removes Delta the same way.
  tirar->trigger();
  EXPECT_EQ(coluna(m, ModeloDaLista::TITULO), (std::vector<QString>{"Bravo", "Charlie"}));

  // On the collection, Delete takes nothing and the menu has no such entry.
  c.arvore.escolher(0);
  c.nav.clicar(0, ModeloDaLista::TITULO);
  tecla(&c.nav.tabela(), Qt::Key_Delete);
  EXPECT_EQ(c.bib.faixas().size(), 4u);
  EXPECT_FALSE(acaoDoMenu(*c.nav.montarMenu(0), QString::fromUtf8("Tirar da playlist")));

  // "Adicionar à playlist": every playlist by its path, none of the history's; then I adds the
  // selected track to the one last used.
  const auto pasta = *c.bib.criarPasta(0, "Sexta");
  const auto pico = *c.bib.criarPlaylist(pasta, "Pico");
  // Playing a track creates a history playlist, which must not be offered below.
  c.bib.anotarTocada(c.a->chave, "2026-12-14", 1);
  menu = c.nav.montarMenu(3);
  QAction* sub = acaoDoMenu(*menu, QString::fromUtf8("Adicionar à playlist"));
  ASSERT_TRUE(sub && sub->menu());
  std::vector<QString> nomes;
  for (QAction* a : sub->menu()->actions()) nomes.push_back(a->text());
  EXPECT_EQ(nomes, (std::vector<QString>{"Nova playlist", "Sexta / Pico"}));
  // Choosing a playlist in this submenu adds the menu's row, row 3, Delta, and makes Pico the last
  // used.
  acaoDoMenu(*sub->menu(), "Sexta / Pico")->trigger();
  EXPECT_EQ(c.nav.ultimaPlaylist(), pico);
  c.nav.clicar(1, ModeloDaLista::TITULO);
  tecla(&c.nav.tabela(), Qt::Key_I);
  std::vector<std::string> chaves;
  for (const auto& e : *c.bib.playlists().entradas(pico)) chaves.push_back(e.chave);
  EXPECT_EQ(chaves, (std::vector<std::string>{c.d->chave, c.b->chave}));
}

TEST(Playlists, DeleteAsksMovesFollowTheRulesAndTheMusicStays) {
  ComPlaylists c;
  const auto sexta = *c.bib.criarPasta(0, "Sexta");
  const auto abertura = *c.bib.criarPlaylist(sexta, "Abertura");
  const auto pico = *c.bib.criarPlaylist(sexta, "Pico");
  const auto solta = *c.bib.criarPlaylist(0, "Solta");
  c.bib.adicionarAPlaylist(pico, {c.a->chave, c.b->chave});

  // Dropped below "Pico": last in the folder; on the folder: into it; a folder into itself: no.
  EXPECT_TRUE(c.arvore.mover(solta, c.arvore.item(pico), ArvoreDePlaylists::Onde::abaixo));
  EXPECT_EQ(c.bib.playlists().filhos(sexta), (std::vector<std::int64_t>{abertura, pico, solta}));
  // Dropped above Abertura, Pico moves before it.
  EXPECT_TRUE(c.arvore.mover(pico, c.arvore.item(abertura), ArvoreDePlaylists::Onde::acima));
  EXPECT_EQ(c.bib.playlists().filhos(sexta), (std::vector<std::int64_t>{pico, abertura, solta}));
  EXPECT_TRUE(c.arvore.mover(solta, c.arvore.topLevelItem(0), ArvoreDePlaylists::Onde::sobre)) << "on Coleção: the root";
  EXPECT_EQ(c.bib.playlists().no(solta)->pai, 0);
  // Moving a folder onto itself is refused and changes nothing.
  EXPECT_FALSE(c.arvore.mover(sexta, c.arvore.item(sexta), ArvoreDePlaylists::Onde::sobre));
  EXPECT_EQ(c.arvore.item(pico)->parent(), c.arvore.item(sexta)) << "the tree follows the collection";

  // Deleting asks; no keeps it, yes takes the folder and its playlists, never the music.
  c.arvore.escolher(pico);
  QString pergunta;
  bool resposta = false;
  // Stands in for the dialog: it keeps the question asked and answers with resposta.
  c.arvore.confirmar = [&](const QString& p) {
    pergunta = p;
    return resposta;
  };
  EXPECT_FALSE(c.arvore.apagar(sexta));
  EXPECT_TRUE(pergunta.contains("Sexta"));
  EXPECT_TRUE(c.bib.playlists().no(pico));
  resposta = true;
  // With a yes the folder and its playlists go, the 4 tracks stay, and since the chosen Pico was
  // inside, the tree and list go back to the collection.
  EXPECT_TRUE(c.arvore.apagar(sexta));
  EXPECT_FALSE(c.bib.playlists().no(pico));
  EXPECT_FALSE(c.arvore.item(pico));
  EXPECT_EQ(c.bib.faixas().size(), 4u);
  EXPECT_EQ(c.arvore.escolhida(), 0) << "the list goes back to the collection";
  EXPECT_EQ(c.nav.modelo().playlist(), 0);
}

TEST(Playlists, ExportarListaWritesTheFormTheDialogChose) {
  ComPlaylists c;
  teste::PastaTemporaria pasta;
  c.bib.anotarTocada(c.b->chave, "2026-12-14", 1'765'746'000'000);
  c.bib.anotarTocada(c.a->chave, "2026-12-14", 1'765'746'300'000);
  // The tree's second top-level node is the history; the first offers no export.
  const auto historico = c.bib.arvoreDePlaylists()[1].id;
  auto menu = c.arvore.montarMenu(c.arvore.item(historico));
  QAction* exportar = menu->findChild<QAction*>("exportarLista");
  ASSERT_TRUE(exportar);
  EXPECT_FALSE(c.arvore.montarMenu(c.arvore.item(c.bib.arvoreDePlaylists()[0].id))->findChild<QAction*>("exportarLista"))
      << "a folder has no list to export";

  QString nomeProposto;
  // Stands in for the file dialog: it keeps the proposed name, the history's date, and picks the
  // path and format.
  c.arvore.pedirArquivoDaLista = [&](const QString& nome) {
    nomeProposto = nome;
    return std::make_pair(pasta / "set.txt", FormatoDeLista::texto);
  };
  exportar->trigger();
  EXPECT_EQ(nomeProposto, "2026-12-14");
  // The text form numbers each entry with two digits, in play order: Bravo was played before Alfa.
  EXPECT_EQ(teste::lerTexto(pasta / "set.txt"), "01. Bravo\n02. Alfa\n");

  c.arvore.pedirArquivoDaLista = [&](const QString&) { return std::make_pair(pasta / "set.csv", FormatoDeLista::csv); };
  // exportarLista returns a message that includes how many tracks were written.
  const QString msg = c.arvore.exportarLista(historico);
  EXPECT_TRUE(msg.contains("2 músicas")) << msg.toStdString();
  const std::string csv = teste::lerTexto(pasta / "set.csv");
  EXPECT_NE(csv.find("\"1\",\"2025-12-"), std::string::npos) << csv;  // the time it was played
  EXPECT_NE(csv.find("\"Bravo\",\"124.0\",\"9A\""), std::string::npos) << csv;

  // A folder that cannot be written says so and leaves nothing behind.
  c.arvore.pedirArquivoDaLista = [&](const QString&) {
    // The target folder does not exist, so writing there fails.
    return std::make_pair(pasta / "nao-existe" / "set.m3u8", FormatoDeLista::m3u8);
  };
  EXPECT_TRUE(c.arvore.exportarLista(historico).startsWith(QString::fromUtf8("Não consegui gravar a lista")));
}

}  // namespace
}  // namespace k7
