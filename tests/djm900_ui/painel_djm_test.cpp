#include "escola/djm900/ui/painel_djm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <memory>

#include "audio/nos.h"
#include "base/laco_manual.h"
#include "support/medidas.h"

using namespace k7;

namespace {

constexpr int LARGURA = 600;

// A panel without audio, its widget at 600 px and the "mexer" events it dispatched.
struct Mesa {
  LacoManual laco;
  std::unique_ptr<DJM900> djm;
  std::unique_ptr<PainelDJM> painel;
  std::vector<Mexida> mexidas;
  Inscricao inscricao;

  explicit Mesa(int fase = 99, std::string vista = "topo", Contexto* ctx = nullptr,
                std::array<AudioNode*, 4> entradas = {}) {
    OpcoesDJM o;
    o.fase = fase;
    o.vista = std::move(vista);
    o.laco = &laco;
    o.ctx = ctx;
    o.entradas = entradas;
    if (ctx) o.saida = &ctx->destination();
    djm = std::make_unique<DJM900>(std::move(o));
    painel = std::make_unique<PainelDJM>(*djm, laco);
    painel->resize(LARGURA, painel->heightForWidth(LARGURA));
    inscricao = djm->mexeu.on([this](const Mexida& m) { mexidas.push_back(m); });
  }

  int controle(std::string_view id, std::optional<int> canal = std::nullopt, std::string_view arg = {}) const {
    const int i = painel->indice(id, canal, arg);
    EXPECT_GE(i, 0) << id;
    return i;
  }
  QPointF centro(std::string_view id, std::optional<int> canal = std::nullopt, std::string_view arg = {}) const {
    return painel->centro(controle(id, canal, arg));
  }
  QPointF mm(double x, double y, bool traseira = false) const { return painel->paraPixels({x, y}, traseira); }

  void enviar(QEvent::Type t, QPointF p, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    const Qt::MouseButtons botoes = t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(t, p, painel->mapToGlobal(p), Qt::LeftButton, botoes, mods);
    QApplication::sendEvent(painel.get(), &e);
  }
  void apertar(QPointF p, Qt::KeyboardModifiers mods = Qt::NoModifier) { enviar(QEvent::MouseButtonPress, p, mods); }
  void mover(QPointF p, Qt::KeyboardModifiers mods = Qt::NoModifier) { enviar(QEvent::MouseMove, p, mods); }
  void soltar(QPointF p) { enviar(QEvent::MouseButtonRelease, p); }
  void clicar(QPointF p) {
    apertar(p);
    soltar(p);
    laco.avancar(500);  // clicks far enough apart never count as a double press
  }
  void arrastar(QPointF de, QPointF para, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    apertar(de, mods);
    mover((de + para) / 2, mods);
    mover(para, mods);
    soltar(para);
    laco.avancar(500);
  }
  QColor cor(QPointF p) { return painel->imagem().pixelColor(p.toPoint()); }
  // The brightest pixel of a panel area (mm), by the mean of its channels.
  double maisClaro(QRectF area, bool traseira = false) {
    const QImage img = painel->imagem();
    const QRect px = QRectF(mm(area.left(), area.top(), traseira), mm(area.right(), area.bottom(), traseira))
                         .toAlignedRect()
                         .intersected(img.rect());
    double b = 0;
    for (int y = px.top(); y <= px.bottom(); ++y)
      for (int x = px.left(); x <= px.right(); ++x) {
        const QColor c = img.pixelColor(x, y);
        b = std::max(b, (c.red() + c.green() + c.blue()) / 3.0);
      }
    return b;
  }
};

double brilho(QColor c) {
  return (c.red() + c.green() + c.blue()) / 3.0;
}

bool perto(QColor a, QColor b, int tol = 30) {
  return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol &&
         std::abs(a.blue() - b.blue()) <= tol;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Gestures

TEST(PainelDJM, KnobFollowsTheVerticalDragAt160PixelsPerTurnAnd600WithShift) {
  Mesa m;
  const QPointF c = m.centro("trim", 0);
  m.djm->definir("trim", 0.0);
  m.arrastar(c, c - QPointF(0, 160));
  EXPECT_DOUBLE_EQ(m.djm->valor("trim", 1).numero(), 1.0);
  EXPECT_DOUBLE_EQ(m.djm->valor("trim", 2).numero(), 0.0);  // only the knob under the pointer
  ASSERT_FALSE(m.mexidas.empty());
  EXPECT_EQ(m.mexidas.back().controle, "trim");
  EXPECT_EQ(m.mexidas.back().canal, 1);

  m.djm->definir("trim", 0.0);
  m.arrastar(c, c - QPointF(0, 160), Qt::ShiftModifier);
  EXPECT_NEAR(m.djm->valor("trim", 1).numero(), 0.267, 0.0005);

  // Past the end it stays at the end; values are rounded to 0.001.
  m.djm->definir("hi", 0.5, 3);
  const QPointF h = m.centro("hi", 2);
  m.arrastar(h, h + QPointF(0, 33));
  EXPECT_DOUBLE_EQ(m.djm->valor("hi", 3).numero(), 0.294);
  m.arrastar(h, h + QPointF(0, 400));
  EXPECT_DOUBLE_EQ(m.djm->valor("hi", 3).numero(), 0.0);
}

TEST(PainelDJM, KnobPressedTwiceWithin320MsReturnsToTheMiddleAndIgnoresTheDrag) {
  Mesa m;
  const QPointF c = m.centro("master");
  m.djm->definir("master", 0.1);
  m.apertar(c);
  m.soltar(c);
  m.laco.avancar(200);
  m.apertar(c);
  EXPECT_DOUBLE_EQ(m.djm->valor("master").numero(), 0.5);
  m.mover(c - QPointF(0, 80));
  m.soltar(c - QPointF(0, 80));
  EXPECT_DOUBLE_EQ(m.djm->valor("master").numero(), 0.5);

  // Presses 400 ms apart are two separate drags.
  m.laco.avancar(1000);
  m.djm->definir("master", 0.1);
  m.apertar(c);
  m.soltar(c);
  m.laco.avancar(400);
  m.apertar(c);
  m.mover(c - QPointF(0, 16));
  m.soltar(c - QPointF(0, 16));
  EXPECT_NEAR(m.djm->valor("master").numero(), 0.2, 1e-9);

  // The platform's double click sets the middle as well.
  m.laco.avancar(1000);
  m.enviar(QEvent::MouseButtonDblClick, c);
  m.soltar(c);
  EXPECT_DOUBLE_EQ(m.djm->valor("master").numero(), 0.5);
}

TEST(PainelDJM, SelectorClickAdvancesAndWrapsDragStepsBy14Pixels) {
  Mesa m;
  const QPointF c = m.centro("input", 0);
  m.djm->definir("input", "USB", 1);
  std::vector<std::string> visto;
  for (int i = 0; i < 4; ++i) {
    m.clicar(c);
    visto.push_back(m.djm->valor("input", 1).texto());
  }
  EXPECT_EQ(visto, (std::vector<std::string>{"DIGITAL", "CD", "LINE", "USB"}));
  m.djm->definir("input", "CD", 2);
  m.clicar(m.centro("input", 1));
  EXPECT_EQ(m.djm->valor("input", 2).texto(), "PHONO");
  EXPECT_EQ(m.mexidas.back().canal, 2);

  // BEAT FX: ECHO (second) dragged up 28 px is two positions on; the value is the effect id.
  const QPointF b = m.centro("beatfx");
  m.arrastar(b, b - QPointF(0, 28));
  EXPECT_EQ(m.djm->valor("beatfx").texto(), "spiral");
  // A long drag down stops at the first position; a drag that makes a step does not also advance.
  m.arrastar(b, b + QPointF(0, 300));
  EXPECT_EQ(m.djm->valor("beatfx").texto(), "delay");
  m.arrastar(b, b - QPointF(0, 10));
  EXPECT_EQ(m.djm->valor("beatfx").texto(), "echo");
}

TEST(PainelDJM, SwitchTakesTheNearestPositionAndMovesOnFromTheCurrentOne) {
  Mesa m;
  const auto& c = m.painel->controles()[static_cast<std::size_t>(m.controle("assign", 0))];
  const QPointF a = m.mm(c.x - 4.8, c.y), thru = m.mm(c.x, c.y), b = m.mm(c.x + 4.8, c.y);
  ASSERT_EQ(m.djm->valor("assign", 1).texto(), "THRU");
  m.clicar(thru);
  EXPECT_EQ(m.djm->valor("assign", 1).texto(), "B");
  m.clicar(b);
  EXPECT_EQ(m.djm->valor("assign", 1).texto(), "THRU");
  m.clicar(a);
  EXPECT_EQ(m.djm->valor("assign", 1).texto(), "A");
  m.clicar(a);
  EXPECT_EQ(m.djm->valor("assign", 1).texto(), "THRU");
  // Numeric positions: CH FADER curve.
  const auto& cf = m.painel->controles()[static_cast<std::size_t>(m.controle("curvafader"))];
  m.clicar(m.mm(cf.x - 4.8, cf.y));
  EXPECT_DOUBLE_EQ(m.djm->valor("curvafader").numero(), 0);
}

TEST(PainelDJM, FadersAreAbsoluteAndClampedToTheirTravel) {
  Mesa m;
  // Above the channel fader's travel (y 241) but inside its pointer area: 1.
  m.clicar(m.mm(84.5, 237));
  EXPECT_DOUBLE_EQ(m.djm->valor("fader", 1).numero(), 1.0);
  m.clicar(m.mm(127.8, 266.5));
  EXPECT_DOUBLE_EQ(m.djm->valor("fader", 2).numero(), 0.5);
  // Dragging follows the pointer, even outside the area.
  m.arrastar(m.mm(127.8, 266.5), m.mm(127.8, 330));
  EXPECT_DOUBLE_EQ(m.djm->valor("fader", 2).numero(), 0.0);
  // Left of the crossfader's travel (x 124.5): 0.
  m.clicar(m.mm(120, 353));
  EXPECT_DOUBLE_EQ(m.djm->valor("crossfader").numero(), 0.0);
  m.clicar(m.mm(175.5 - 5.1, 360));
  EXPECT_DOUBLE_EQ(m.djm->valor("crossfader").numero(), 0.9);
}

TEST(PainelDJM, ButtonsActOnPress) {
  Mesa m;
  m.apertar(m.centro("cue", 2));
  EXPECT_TRUE(m.djm->valor("cue", 3).booleano());
  m.soltar(m.centro("cue", 2));
  m.clicar(m.centro("cue", 2));
  EXPECT_FALSE(m.djm->valor("cue", 3).booleano());
  m.clicar(m.centro("mastercue"));
  EXPECT_TRUE(m.djm->valor("mastercue").booleano());

  m.clicar(m.centro("corfx", std::nullopt, "crush"));
  EXPECT_EQ(m.djm->valor("corfx").texto(), "crush");
  m.clicar(m.centro("corfx", std::nullopt, "crush"));
  EXPECT_TRUE(m.djm->valor("corfx").vazio());

  m.clicar(m.centro("fxfreq", std::nullopt, "mid"));
  EXPECT_FALSE(m.djm->valor("fxfreq").bandas().mid);
  EXPECT_TRUE(m.djm->valor("fxfreq").bandas().low);
  m.clicar(m.centro("fxon"));
  EXPECT_TRUE(m.djm->fxLigado());
  m.clicar(m.centro("autotap"));
  EXPECT_EQ(m.djm->valor("autotap").texto(), "TAP");

  m.clicar(m.centro("fxbeat", std::nullopt, "1/2"));
  EXPECT_EQ(m.djm->valor("fxbeat").texto(), "1/2");
  m.clicar(m.centro("fxbeat", std::nullopt, ">"));
  EXPECT_EQ(m.djm->valor("fxbeat").texto(), "3/4");

  // Two taps 500 ms apart: 120 BPM.
  const QPointF tap = m.centro("tap");
  m.apertar(tap);
  m.soltar(tap);
  m.laco.avancar(500);
  m.apertar(tap);
  m.soltar(tap);
  EXPECT_DOUBLE_EQ(m.djm->bpmTap(), 120.0);

  // Every gesture went through the change event.
  std::vector<std::string> ids;
  for (const auto& x : m.mexidas) ids.push_back(x.controle);
  for (auto id : {"cue", "mastercue", "corfx", "fxfreq", "fxon", "autotap", "fxbeat", "tap"})
    EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
}

TEST(PainelDJM, BeatButtonOfAPercentEffectIsRefusedWithADimming) {
  Mesa m;
  m.djm->definir("beatfx", "reverb");
  const Valor antes = m.djm->valor("fxbeat");
  const std::size_t eventos = m.mexidas.size();
  const QPointF b = m.centro("fxbeat", std::nullopt, "2");
  const QPointF lente = b + QPointF(0, 4 * m.painel->escala());  // below the button's text
  const double normal = brilho(m.cor(lente));
  m.apertar(b);
  m.soltar(b);
  EXPECT_EQ(m.djm->valor("fxbeat"), antes);
  EXPECT_EQ(m.mexidas.size(), eventos);
  m.laco.avancar(130);
  EXPECT_LT(brilho(m.cor(lente)), normal * 0.7);
  m.laco.avancar(300);
  EXPECT_NEAR(brilho(m.cor(lente)), normal, 2);

  // The beat steps are not direct beat buttons: they move a percent effect to its next amount.
  m.clicar(m.centro("fxbeat", std::nullopt, ">"));
  EXPECT_TRUE(m.djm->valor("fxbeat").ehNumero());
  EXPECT_NE(m.djm->valor("fxbeat"), antes);
  EXPECT_EQ(m.mexidas.size(), eventos + 1);
}

TEST(PainelDJM, BackViewJacksToggleThroughPlugarWithNotification) {
  Mesa m(99, "ambas");
  // Both views, the back one under the top one, 2.5 % of the width apart.
  EXPECT_EQ(m.painel->heightForWidth(LARGURA),
            static_cast<int>(std::ceil(LARGURA * (385.1 + 0.025 * 330.6 + 92) / 330.6)));
  const QPointF master2 = m.centro("master2", std::nullopt, "rca2");
  ASSERT_FALSE(m.djm->cabos().at("master2"));
  m.clicar(master2);
  EXPECT_TRUE(m.djm->cabos().at("master2"));
  ASSERT_FALSE(m.mexidas.empty());
  EXPECT_EQ(m.mexidas.back().controle, "traseiro");
  ASSERT_NE(m.mexidas.back().valor.plugue(), nullptr);
  EXPECT_EQ(*m.mexidas.back().valor.plugue(), (Plugue{"master2", true}));
  m.clicar(m.centro("power", std::nullopt, "power"));
  EXPECT_FALSE(m.djm->ligado());
  m.clicar(m.centro("ch2-phono"));
  EXPECT_TRUE(m.djm->cabos().at("ch2-phono"));
}

TEST(PainelDJM, LockedPanelIgnoresThePointer) {
  LacoManual laco;
  OpcoesDJM o;
  o.fase = 99;
  o.travado = true;
  o.laco = &laco;
  DJM900 djm(std::move(o));
  PainelDJM painel(djm, laco);
  painel.resize(LARGURA, painel.heightForWidth(LARGURA));
  const QPointF c = painel.centro(painel.indice("cue", 0));
  QMouseEvent e(QEvent::MouseButtonPress, c, c, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&painel, &e);
  EXPECT_FALSE(djm.valor("cue", 1).booleano());
}

// ---------------------------------------------------------------------------------------------
// Lesson stages

TEST(PainelDJM, AtStage6TheLaterControlsAreDarkAndInertButProgramCallsStillChangeThem) {
  Mesa m(6, "ambas");
  m.djm->definir("input", "USB", 1);
  m.djm->definir("beatfx", "echo");
  struct Caso {
    const char* id;
    std::optional<int> canal;
    const char* arg;
  };
  const std::vector<Caso> fechados{{"input", 0, ""},       {"booth", std::nullopt, ""},
                                   {"curvafader", {}, ""}, {"curvacross", {}, ""},
                                   {"split", {}, ""},      {"beatfx", {}, ""},
                                   {"fxon", {}, ""},       {"corfx", {}, "space"},
                                   {"cor", 0, ""},         {"mic", {}, ""},
                                   {"micon", {}, ""},      {"fxbeat", {}, "1/2"},
                                   {"fxnivel", {}, ""},    {"tap", {}, ""},
                                   {"ac", {}, "ac"}};
  const auto antes = m.djm->estado();
  for (const auto& c : fechados) {
    const QPointF p = m.centro(c.id, c.canal, c.arg);
    m.arrastar(p, p - QPointF(0, 40));
    m.clicar(p);
  }
  EXPECT_TRUE(m.mexidas.empty());
  const auto depois = m.djm->estado();
  EXPECT_EQ(depois.canais[0].input, "USB");
  EXPECT_EQ(depois.booth, antes.booth);
  EXPECT_EQ(depois.fx.efeito, "echo");
  EXPECT_EQ(depois.mic.micon, antes.mic.micon);
  EXPECT_TRUE(depois.ligado);

  // Program calls still reach them.
  m.djm->definir("input", "CD", 1);
  m.djm->definir("booth", 0.9);
  EXPECT_EQ(m.djm->valor("input", 1).texto(), "CD");
  EXPECT_DOUBLE_EQ(m.djm->valor("booth").numero(), 0.9);

  // Stage-6 controls answer.
  m.clicar(m.centro("cue", 0));
  EXPECT_TRUE(m.djm->valor("cue", 1).booleano());

  // A dark control is drawn without colour: the COLOR FX lens is grey, not blue, even selected.
  m.djm->definir("corfx", "space");
  const QPointF lente = m.centro("corfx", std::nullopt, "space") + QPointF(0, 3 * m.painel->escala());
  const QColor escuro = m.cor(lente);
  EXPECT_LT(std::abs(escuro.blue() - escuro.red()), 8);
  EXPECT_LT(brilho(escuro), 40);

  // The LINK and USB sockets printed on the back panel go dark with it.
  const QRectF link(QPointF(233, 77), QPointF(243, 87.5)), usb(QPointF(250.5, 77), QPointF(260.5, 87.5));
  const double linkEscuro = m.maisClaro(link, true), usbEscuro = m.maisClaro(usb, true);

  // Opening the stage makes it live and lit.
  m.djm->definirFase(10);
  m.laco.avancar(8000);
  const QColor aberto = m.cor(lente);
  EXPECT_TRUE(perto(aberto, QColor("#46c8ff"), 40)) << aberto.name().toStdString();
  EXPECT_GT(m.maisClaro(link, true), linkEscuro + 40);
  EXPECT_GT(m.maisClaro(usb, true), usbEscuro + 40);
}

TEST(PainelDJM, NewControlsFlashWhiteThreeTimes) {
  Mesa m(6);
  // A point on the printed marks of a stage-6 knob, and one of a stage-7 knob beside it.
  const auto& trim = m.painel->controles()[static_cast<std::size_t>(m.controle("trim", 0))];
  const QPointF marca = m.mm(trim.x + trim.r + 3.5, trim.y);
  const QPointF capa = m.mm(trim.x - 1.5, trim.y + 1.5);
  m.laco.avancar(8000);
  const double repouso = brilho(m.cor(marca)), capaRepouso = brilho(m.cor(capa));
  m.djm->definirFase(6);  // the flashes start again from now
  m.laco.avancar(1200);   // mid-flash
  const double pico1 = brilho(m.cor(marca)), capaPico = brilho(m.cor(capa));
  m.laco.avancar(1200);  // between flashes
  const double vale = brilho(m.cor(marca));
  m.laco.avancar(1200 + 2400);  // third flash at its middle
  const double pico3 = brilho(m.cor(marca));
  m.laco.avancar(2400);  // all three done
  const double depois = brilho(m.cor(marca));
  EXPECT_GT(pico1, repouso + 15);
  EXPECT_GT(pico3, repouso + 15);
  EXPECT_GT(capaPico, capaRepouso * 1.5);
  EXPECT_NEAR(vale, repouso, 6);
  EXPECT_NEAR(depois, repouso, 2);
  EXPECT_NEAR(brilho(m.cor(capa)), capaRepouso, 2);

  // At stage 7 the same knob is open but not new: no flash; a stage-7 control flashes instead.
  m.djm->definirFase(7);
  m.laco.avancar(1200);
  EXPECT_NEAR(brilho(m.cor(marca)), repouso, 2);
}

// ---------------------------------------------------------------------------------------------
// Lit states

TEST(PainelDJM, LitColoursAtControlCentres) {
  Mesa m;
  const double s = m.painel->escala();
  const QPointF cue = m.centro("cue", 0) + QPointF(6.5 * s, 0);  // the lens beside its text
  const QColor apagado = m.cor(cue);
  EXPECT_TRUE(perto(apagado, QColor("#26282c"), 12)) << apagado.name().toStdString();
  m.djm->definir("cue", true, 1);
  const QColor aceso = m.cor(cue);
  EXPECT_TRUE(perto(aceso, QColor("#ff8a1e"), 20)) << aceso.name().toStdString();
  EXPECT_TRUE(perto(m.cor(m.centro("cue", 1) + QPointF(6.5 * s, 0)), QColor("#26282c"), 12));

  // FX FREQUENCY bands start lit (white); one toggled off goes dark.
  const QPointF hi = m.centro("fxfreq", std::nullopt, "hi") + QPointF(0, 2.4 * s);
  EXPECT_TRUE(perto(m.cor(hi), QColor("#eef3ff"), 20)) << m.cor(hi).name().toStdString();
  m.djm->alternarBanda("hi");
  EXPECT_TRUE(perto(m.cor(hi), QColor("#26282c"), 12));

  // ON/OFF blinks with the beat (lit for the first 3/4 of it), the MIC lamp follows "ON".
  const QPointF fxon = m.centro("fxon") + QPointF(0, 5.5 * s);
  const QPointF lampada = m.centro("micon", std::nullopt, "lampada");
  m.djm->definir("fxon", true);
  m.djm->definir("micon", "ON");
  const double batida = 60000 / m.djm->bpmFx();
  m.laco.avancar(batida * std::ceil(m.laco.agoraMs() / batida) - m.laco.agoraMs() + batida * 0.1);
  m.djm->desenhar();
  EXPECT_TRUE(perto(m.cor(fxon), QColor("#ff2a1e"), 20)) << m.cor(fxon).name().toStdString();
  EXPECT_TRUE(perto(m.cor(lampada), QColor("#ff2a1e"), 30)) << m.cor(lampada).name().toStdString();
  m.laco.avancar(batida * 0.75);
  m.djm->desenhar();
  EXPECT_TRUE(perto(m.cor(fxon), QColor("#2b2d31"), 12)) << m.cor(fxon).name().toStdString();

  // Unpowered: the lit CUE and a meter segment take their darkest shades.
  const QPointF segmento = m.mm(66, 155 - 3);
  m.djm->plugar("power", false);
  m.djm->desenhar();
  EXPECT_TRUE(perto(m.cor(cue), QColor("#1d1f22"), 6)) << m.cor(cue).name().toStdString();
  EXPECT_TRUE(perto(m.cor(segmento), QColor("#141516"), 6)) << m.cor(segmento).name().toStdString();
}

TEST(PainelDJM, MetersLightFromTheFrameUpdateAndGoDarkWithoutPower) {
  Contexto ctx;
  auto& fonte = teste::tocar(ctx, {teste::seno(440, 0.5, 44100), teste::seno(440, 0.5, 44100)}, true);
  Mesa m(99, "topo", &ctx, {&fonte, nullptr, nullptr, nullptr});
  std::vector<float> l(1280), r(1280);
  float* p[] = {l.data(), r.data()};
  ctx.renderizar(p, l.size());
  m.laco.avancar(30);
  m.djm->desenhar();
  // 0.5 peak = -6 dBFS = -1 on the meter: segments up to -2 lit (8 of 15).
  ASSERT_EQ(m.djm->quadro().segmentos[0], 8);
  const auto segmento = [&](int i) { return m.mm(66, 155 - (i + 0.5) * 98 / 15); };
  EXPECT_TRUE(perto(m.cor(segmento(0)), QColor("#2cf06a"), 20)) << m.cor(segmento(0)).name().toStdString();
  EXPECT_TRUE(perto(m.cor(segmento(7)), QColor("#2cf06a"), 20));
  EXPECT_TRUE(perto(m.cor(segmento(8)), QColor("#18191b"), 8));
  EXPECT_TRUE(perto(m.cor(m.mm(109.2, 152)), QColor("#18191b"), 8));  // channel 2 has no source

  m.djm->plugar("ac", false);
  m.djm->desenhar();
  EXPECT_TRUE(perto(m.cor(segmento(0)), QColor("#141516"), 6));
}

TEST(PainelDJM, ScreenShowsTheFrameTextsAndBlanksWithoutPower) {
  Mesa m;
  const QRectF tela(m.mm(276, 49), m.mm(318.5, 101));
  auto claros = [&] {
    const QImage img = m.painel->imagem();
    int n = 0;
    for (int y = static_cast<int>(tela.top()) + 2; y < tela.bottom() - 2; ++y)
      for (int x = static_cast<int>(tela.left()) + 2; x < tela.right() - 2; ++x)
        if (brilho(img.pixelColor(x, y)) > 120) ++n;
    return n;
  };
  EXPECT_GT(claros(), 50);  // "ECHO", "MASTER", "128.0" ... before the first frame
  m.djm->plugar("power", false);
  m.djm->desenhar();
  EXPECT_EQ(claros(), 0);
}

TEST(PainelDJM, RepaintingOnlyTheChangedPartsGivesTheSamePictureAsDrawingItAll) {
  Mesa m(99, "ambas");
  // A jack redraws everything (power may change), so they come first.
  m.clicar(m.centro("rec", std::nullopt, "rca2"));
  m.painel->imagem();
  const QPointF t = m.centro("trim", 1);
  m.arrastar(t, t - QPointF(0, 50));
  m.clicar(m.mm(171, 250));
  m.arrastar(m.mm(214.5, 290), m.mm(214.5, 260));
  m.clicar(m.mm(150, 353));
  m.clicar(m.centro("assign", 3));
  m.clicar(m.centro("corfx", std::nullopt, "sweep"));
  const QPointF b = m.centro("beatfx");
  m.arrastar(b, b - QPointF(0, 70));
  m.clicar(m.centro("fxon"));
  m.clicar(m.centro("cue", 0));
  m.clicar(m.centro("input", 2));
  m.djm->desenhar();
  m.djm->definir("micon", "ON");
  m.djm->desenhar();
  const QImage incremental = m.painel->imagem();

  PainelDJM inteiro(*m.djm, m.laco);
  inteiro.resize(m.painel->size());
  const QImage tudo = inteiro.imagem();
  ASSERT_EQ(incremental.size(), tudo.size());
  int diferentes = 0;
  for (int y = 0; y < tudo.height(); ++y)
    for (int x = 0; x < tudo.width(); ++x)
      if (incremental.pixel(x, y) != tudo.pixel(x, y)) ++diferentes;
  EXPECT_EQ(diferentes, 0);
  EXPECT_NE(incremental, Mesa(99, "ambas").painel->imagem());  // the changes did show
}

TEST(PainelDJM, RepaintingDuringTheFlashOfNewControlsGivesTheSamePictureAsDrawingItAll) {
  Mesa m(6);
  // Made at the same moment, so both flash in step; the last one made gets the repaint requests
  // and is composed part by part at every animation tick, while the first draws all at the end.
  PainelDJM incremental(*m.djm, m.laco);
  incremental.resize(m.painel->size());
  incremental.imagem();
  auto correr = [&](double ms) {
    for (double t = 0; t < ms; t += 20) {
      m.laco.avancar(20);
      incremental.imagem();
    }
  };
  auto gesto = [&](auto&& fazer) {
    fazer();
    incremental.imagem();
    correr(300);
  };
  const QPointF trim = m.centro("trim", 0), master = m.centro("master");
  gesto([&] { m.arrastar(trim, trim - QPointF(0, 40)); });
  gesto([&] { m.clicar(m.centro("cue", 1)); });
  gesto([&] { m.arrastar(m.mm(171, 250), m.mm(171, 280)); });
  gesto([&] { m.clicar(m.centro("assign", 3)); });
  gesto([&] { m.arrastar(master, master + QPointF(0, 30)); });
  gesto([&] { m.djm->definir("hi", 0.2, 2); });
  correr(1900);  // now near the middle of the third flash
  ASSERT_GT(m.laco.agoraMs(), 4800 + 600);
  ASSERT_LT(m.laco.agoraMs(), 7200 - 600);
  const QImage parte = incremental.imagem(), tudo = m.painel->imagem();
  ASSERT_EQ(parte.size(), tudo.size());
  int diferentes = 0;
  for (int y = 0; y < tudo.height(); ++y)
    for (int x = 0; x < tudo.width(); ++x)
      if (parte.pixel(x, y) != tudo.pixel(x, y)) ++diferentes;
  EXPECT_EQ(diferentes, 0);
}

// ---------------------------------------------------------------------------------------------
// Pictures for people to look at

TEST(PainelDJM, SavesTheTopAndBackViews) {
  QDir().mkpath(K7_ARTEFATOS);
  Mesa m(99, "topo");
  m.djm->definir("cue", true, 1);
  m.djm->definir("fader", 0.8, 1);
  m.djm->definir("corfx", "filter");
  m.djm->definir("fxon", true);
  m.painel->resize(1200, m.painel->heightForWidth(1200));
  m.laco.avancar(8000);
  m.djm->desenhar();
  const QImage topo = m.painel->imagem();
  EXPECT_EQ(topo.height(), m.painel->heightForWidth(1200));
  EXPECT_TRUE(topo.save(QString(K7_ARTEFATOS) + "/djm_topo.png"));

  m.djm->plugar("master2", true);
  m.djm->plugar("gnd", true);
  m.djm->vista("traseira");
  m.painel->resize(1200, m.painel->heightForWidth(1200));
  const QImage tras = m.painel->imagem();
  EXPECT_EQ(tras.height(), static_cast<int>(std::ceil(1200 * 92 / 330.6)));
  EXPECT_TRUE(tras.save(QString(K7_ARTEFATOS) + "/djm_traseira.png"));

  // A lesson at stage 6, both views, at the middle of the first flash of the new controls.
  Mesa f(6, "ambas");
  f.painel->resize(1200, f.painel->heightForWidth(1200));
  f.laco.avancar(1200);
  EXPECT_TRUE(f.painel->imagem().save(QString(K7_ARTEFATOS) + "/djm_fase6.png"));
}
