// The booth on screen: the strips' drawing, the window's regions, the frame loop, and pictures
// of the whole window for people to look at.

#include "app/janela/cabine.h"
#include "cabine_teste.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <numbers>

#include "app/janela/janela.h"
#include "app/laco_qt.h"
#include "app/janela/onda.h"
#include "app/janela/quadros.h"
#include "app/sessao.h"
#include "base/armazem.h"
#include "support/pasta_temporaria.h"
#include "support/wav.h"

using namespace k7;

namespace {

constexpr double SR = 44100;

// Ten seconds of waveforms: every colour point red 7, green 0, blue 0, height 31 (a full bar).
Ondas ondasCheias(double segundos) {
  Ondas o;
  o.cor.assign(static_cast<std::size_t>(segundos * 150), {7, 0, 0, 31});
  o.prev400.h.assign(400, 31);
  o.prev400.w.assign(400, 7);
  return o;
}

QRgb px(const QImage& im, int x, int y) {
  return im.pixel(x, y);
}

// A strip of a 60 s track with full waveforms, the playhead at `seg`.
DadosOnda comOndas(const Faixa& f, const Ondas& o, double seg) {
  DadosOnda d;
  d.temFaixa = true;
  d.faixa = &f;
  d.ondas = &o;
  d.pontos = o.cor.size();
  d.seg = seg;
  d.duracao = 60;
  return d;
}

bool vermelhoDeCompasso(QRgb c) {  // rgba(255, 80, 80, 0.9) over anything dark or red
  return qRed(c) > 200 && qGreen(c) > 60 && qGreen(c) < 110 && qBlue(c) > 60 && qBlue(c) < 110;
}

}  // namespace

TEST(Onda, EmptyAndWaitingStripsSayWhy) {
  QImage im(600, 83, QImage::Format_RGB32);
  DadosOnda d;
  desenharOnda(im, d, QColor("#3c82ff"), 1);
  EXPECT_EQ(px(im, 300, 5), qRgb(5, 7, 10));
  // Some text in the dim grey on the left, at the vertical middle.
  int texto = 0;
  for (int x = 12; x < 80; ++x)
    for (int y = 30; y < 54; ++y) texto += px(im, x, y) != qRgb(5, 7, 10);
  EXPECT_GT(texto, 20) << "sem faixa";
  const QImage semFaixa = im.copy();
  d.temFaixa = true;
  desenharOnda(im, d, QColor("#3c82ff"), 1);
  EXPECT_NE(im, semFaixa) << "analisando... differs from sem faixa";
  for (int x = 200; x < 600; ++x) EXPECT_EQ(px(im, x, 41), qRgb(5, 7, 10));
}

// The label kept as a picture between frames looks as the label drawn each frame does, and
// follows a new text (a tempo change) at once.
TEST(Onda, AKeptLabelMatchesOneDrawnEachFrame) {
  Faixa f;
  f.titulo = "T";
  const Ondas o = ondasCheias(60);
  DadosOnda d = comOndas(f, o, 4);
  RotuloDaOnda guardado;
  for (const char* rotulo : {"a  124.48 BPM  11B", "a  125.00 BPM  11B"}) {
    d.rotulo = rotulo;
    QImage direto(800, 100, QImage::Format_RGB32), comGuardado(800, 100, QImage::Format_RGB32);
    desenharOnda(direto, d, QColor("#3c82ff"), 1);
    desenharOnda(comGuardado, d, QColor("#3c82ff"), 1, &guardado);
    int maior = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 300; ++x) {
        const QRgb a = px(direto, x, y), b = px(comGuardado, x, y);
        const int dif = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
        maior = std::max(maior, dif);
      }
    EXPECT_LE(maior, 2) << rotulo << ": only rounding apart";
    EXPECT_EQ(guardado.texto, rotulo);
  }
}

TEST(Onda, BarLinesFallOnTheFirstBeatAndEveryFourthBeatEitherSide) {
  Faixa f;
  f.titulo = "T";
  f.bpm = 120;  // a beat every 0.5 s: 100 px in an 800 px strip showing 8 s
  f.primeiroMs = 1000;
  const Ondas o = ondasCheias(60);
  DadosOnda d = comOndas(f, o, 2.0);  // the middle (x = 400) is at 2 s; the first beat (1 s) at x = 300
  d.bpmFaixa = f.bpm;
  d.primeiroMs = f.primeiroMs;
  d.bpm = 120;
  QImage im(800, 100, QImage::Format_RGB32);
  desenharOnda(im, d, QColor("#3c82ff"), 1);
  // Beat k at 1 + 0.5 k seconds, x = 400 + (1 + 0.5k − 2) / 8 × 800 = 300 + 50 k.
  for (int k = -6; k <= 9; ++k) {
    const int x = 300 + 50 * k;
    if (x < 0 || x >= 800) continue;
    const bool compasso = k % 4 == 0;
    if (compasso) {
      EXPECT_TRUE(vermelhoDeCompasso(px(im, x, 2))) << "bar line k=" << k;
      EXPECT_TRUE(vermelhoDeCompasso(px(im, x + 1, 9))) << "2 px wide, 10 px high, k=" << k;
    } else {
      const QRgb c = px(im, x, 2);
      EXPECT_FALSE(vermelhoDeCompasso(c)) << k;
      EXPECT_GT(qGreen(c), 60) << "a light beat line k=" << k;  // the waveform there is pure red
    }
  }
  // Between the lines the top rows show the waveform's colour, not a line.
  EXPECT_EQ(px(im, 575, 2), px(im, 625, 2));
  EXPECT_EQ(px(im, 575, 2), px(im, 575, 36));
  // Played part at 55 %, the rest opaque: rgb(250, 40, 60).
  EXPECT_EQ(px(im, 600, 36), qRgb(250, 40, 60));
  const QRgb tocado = px(im, 200, 36);
  EXPECT_NEAR(qRed(tocado), std::lround(250 * 0.55 + 5 * 0.45), 1);
  // Playhead, white, at w/2 − 1 and w/2.
  EXPECT_EQ(px(im, 399, 36), qRgb(255, 255, 255));
  EXPECT_EQ(px(im, 400, 36), qRgb(255, 255, 255));
  // Overview below: 2 s of 60 played (x < 26.7) in #3a4150, the rest in the deck's colour.
  EXPECT_EQ(px(im, 10, 95), qRgb(0x3a, 0x41, 0x50));
  EXPECT_EQ(px(im, 500, 95), qRgb(0x3c, 0x82, 0xff));
}

TEST(Onda, HotCuesAndTheStartOfTheTrack) {
  Faixa f;
  f.titulo = "T";
  const Ondas o = ondasCheias(60);
  DadosOnda d;
  d.temFaixa = true;
  d.faixa = &f;
  d.ondas = &o;
  d.seg = 1.0;  // the first 3 s of the window lie before the track
  d.duracao = 60;
  d.hotCues[1] = 2.0 * SR;  // slot 2, cyan, 1 s after the playhead: x = 400 + 100
  d.hotCues[4] = 30.0 * SR;  // out of the window
  QImage im(800, 100, QImage::Format_RGB32);
  desenharOnda(im, d, QColor("#ff3b3b"), 1);
  EXPECT_EQ(px(im, 500, 60), qRgb(0x46, 0xdc, 0xff));
  EXPECT_EQ(px(im, 501, 60), qRgb(0x46, 0xdc, 0xff));
  EXPECT_EQ(px(im, 100, 36), qRgb(5, 7, 10)) << "before the start the detail is empty";
  EXPECT_NE(px(im, 350, 36), qRgb(5, 7, 10));
  // A record without a tempo has no grid: the top rows look like the rest of the waveform.
  for (int x = 402; x < 800; ++x) {
    if (x == 500 || x == 501) continue;
    ASSERT_EQ(px(im, x, 2), px(im, x, 36)) << x;
  }
}

TEST(Janela, PanelButtonsOpenAtMostOnePanel) {
  JanelaPrincipal j;
  j.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&j));
  EXPECT_EQ(j.painelAberto(), "");
  j.bControladora()->click();
  EXPECT_EQ(j.painelAberto(), "painelControladora");
  PainelLateral* p = j.painel("painelControladora");
  EXPECT_EQ(p->titulo()->text(), "Controladora");
  EXPECT_EQ(p->geometry().top(), 52);
  EXPECT_EQ(p->geometry().right(), j.width() - 12 - 1);
  EXPECT_EQ(p->width(), 420);
  j.bSpotify()->click();
  EXPECT_EQ(j.painelAberto(), "painelSpotify");
  EXPECT_FALSE(p->isVisible());
  EXPECT_EQ(j.painel("painelSpotify")->titulo()->text(), "Playlists do Spotify");
  j.bSpotify()->click();
  EXPECT_EQ(j.painelAberto(), "") << "clicking the open panel's button closes it";
  j.bPendrive()->click();
  EXPECT_EQ(j.painel("painelPendrive")->titulo()->text(), "Exportar pendrive para CDJ");
  j.painel("painelPendrive")->bFechar()->click();
  EXPECT_EQ(j.painelAberto(), "");
  // Content goes into a panel through its frame.
  auto* l = new QLabel("conteúdo");
  j.painel("painelPendrive")->definirConteudo(l);
  EXPECT_EQ(j.painel("painelPendrive")->conteudo(), l);
}

TEST(Janela, ANarrowWindowStacksTheMixerFirst) {
  JanelaPrincipal j;
  j.setMinimumSize(0, 0);
  j.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&j));
  const auto pos = [&](QWidget* w) { return w->mapTo(&j, QPoint(0, 0)); };
  QTest::qWait(0);
  EXPECT_FALSE(j.cabineEmpilhada());
  EXPECT_LT(pos(j.lugarCdj(1)).x(), pos(j.lugarDjm()).x());
  j.resize(880, 700);
  QTest::qWait(0);
  ASSERT_EQ(j.width(), 880) << j.minimumSizeHint().width();
  ASSERT_TRUE(j.cabineEmpilhada());
  EXPECT_LT(pos(j.lugarDjm()).y(), pos(j.lugarCdj(1)).y());
  EXPECT_EQ(pos(j.lugarCdj(1)).y(), pos(j.lugarCdj(2)).y()) << "the two players side by side under it";
  EXPECT_LT(pos(j.lugarCdj(1)).x(), pos(j.lugarCdj(2)).x());
  j.bSpotify()->click();
  EXPECT_EQ(j.painel("painelSpotify")->width(), std::min(420, 880 - 24));
  j.resize(1200, 800);
  QTest::qWait(0);
  EXPECT_FALSE(j.cabineEmpilhada());
  EXPECT_LT(pos(j.lugarDjm()).x(), pos(j.lugarCdj(2)).x());
}

namespace {
class CabineTest : public teste::CabineNaJanela {
 protected:
  Biblioteca::Ref faixa(const char* titulo, double freq, double bpm, const char* camelot) {
    std::vector<float> x(static_cast<std::size_t>(SR * 30));
    for (std::size_t i = 0; i < x.size(); ++i)
      x[i] = 0.4f * static_cast<float>(std::sin(2 * std::numbers::pi * freq * i / SR)) *
             static_cast<float>(0.5 + 0.5 * std::sin(i * 2 * std::numbers::pi / (60 / bpm * SR)));
    auto f = std::make_shared<Faixa>();
    f->titulo = titulo;
    f->bpm = bpm;
    f->primeiroMs = 250;
    f->tom = Tom{"", 0, false, camelot, 1};
    f->hotCues = {{1, 250, ""}, {2, 8000, ""}};
    Ondas o;
    for (std::size_t i = 0; i < 30 * 150; ++i) {
      const auto h = static_cast<std::uint8_t>(10 + 20 * std::abs(std::sin(i * 0.05)));
      o.cor.push_back({static_cast<std::uint8_t>(i % 8), static_cast<std::uint8_t>((i / 8) % 8), 5, h});
    }
    for (int i = 0; i < 400; ++i) o.prev400.h.push_back(static_cast<std::uint8_t>(8 + 20 * std::abs(std::sin(i * 0.1))));
    o.prev400.w.assign(400, 5);
    f->ondas = o;
    f->audio.ler = [b = teste::wav16({x, x})] { return b; };
    return f;
  }
  bool carregar(int n, const Biblioteca::Ref& f) {
    int feitos = 0;
    auto i = s->carregou.on([&](const int&) { ++feitos; });
    s->carregar(n, f);
    return QTest::qWaitFor([&] { return feitos > 0; }, 15000);
  }
};
}  // namespace

TEST_F(CabineTest, TheFrameLoopIdlesWhenNothingMovesAndRunsWhileADeckPlays) {
  j->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(j.get()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return c->laco().ocioso(); }, 5000));
  const long parado = c->laco().quadros();
  QTest::qWait(300);
  EXPECT_LE(c->laco().quadros() - parado, 1) << "empty booth: no frames but the slow tick";

  ASSERT_TRUE(carregar(1, faixa("Tocando", 220, 124, "8A")));
  s->deckA().play();
  const long antes = c->laco().quadros();
  QTest::qWait(300);
  EXPECT_GE(c->laco().quadros() - antes, 8) << "a playing deck runs the loop at the display's rate";
  EXPECT_FALSE(c->laco().ocioso());
  // The strip moved with the deck.
  const QImage a = c->onda(1).imagem().copy();
  QTest::qWait(100);
  EXPECT_NE(a, c->onda(1).imagem());
  s->deckA().pause();
  ASSERT_TRUE(QTest::qWaitFor([&] { return c->laco().ocioso(); }, 5000));
}

TEST_F(CabineTest, RecordingToggleShowsTheTimeAndSavesAFile) {
  j->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(j.get()));
  c->alternarGravacao(pasta / "g" / "set.wav");
  EXPECT_TRUE(j->bGravar()->isChecked());
  EXPECT_TRUE(j->bGravar()->text().startsWith("● 0:0"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return s->gravador().quadrosGravados() > SR / 2; }, 10000));
  j->bGravar()->click();
  EXPECT_FALSE(s->gravador().gravando());
  EXPECT_EQ(j->bGravar()->text(), "Gravar");
  EXPECT_EQ(j->aviso()->text(), "Gravação salva: set.wav");
  EXPECT_TRUE(teste::lerWav24(pasta / "g" / "set.wav").valido);
}

TEST_F(CabineTest, PictureOfTheWholeWindowWithTwoLoadedDecks) {
  j->resize(1500, 960);
  j->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(j.get()));
  ASSERT_TRUE(carregar(1, faixa("Noite Quente", 220, 124, "8A")));
  ASSERT_TRUE(carregar(2, faixa("Maré Alta", 330, 126, "9A")));
  s->deckA().play();
  s->deckB().play();
  QTest::qWait(1500);
  const QImage foto = j->grab().toImage();
  EXPECT_EQ(foto.size() / foto.devicePixelRatio(), QSize(1500, 960));
  // Both strips show a waveform: the deck colours in their overviews.
  const QImage o1 = c->onda(1).imagem(), o2 = c->onda(2).imagem();
  const int yv = o1.height() - 4;
  EXPECT_EQ(o1.pixel(o1.width() - 3, yv), qRgb(0x3c, 0x82, 0xff));
  EXPECT_EQ(o2.pixel(o2.width() - 3, yv), qRgb(0xff, 0x3b, 0x3b));
  QDir().mkpath(K7_ARTEFATOS);
  EXPECT_TRUE(foto.save(QStringLiteral(K7_ARTEFATOS "/janela_dois_decks.png")));
  j->alternarPainel("painelControladora");
  QTest::qWait(50);
  EXPECT_TRUE(j->grab().toImage().save(QStringLiteral(K7_ARTEFATOS "/janela_painel_lateral.png")));
}
