#include "escola/djm900/ui/painel_djm.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace k7 {

namespace {

constexpr double W = DJM900::W, H = DJM900::H, WT = DJM900::WT, HT = DJM900::HT;
constexpr std::array<double, 4> CX{84.5, 127.8, 171, 214.5};
constexpr std::array<double, 4> MX{66, 109.2, 152.5, 195.8};
constexpr double XM = 254, XL = 33, XR = 297;
constexpr double MED_TOPO = 57, MED_BASE = 155;
constexpr double FADER_TOPO = 241, FADER_BASE = 292;
constexpr double XF0 = 124.5, XF1 = 175.5, XFY = 353;
// Left jack of each channel's input group on the back view: channel 1 on the right, seen from behind.
constexpr std::array<double, 4> XCH_TRASEIRA{279, 242, 205, 168};
const QRectF LCD(QPointF(276, 49), QPointF(318.5, 101));
constexpr double INTERVALO_DUPLO_MS = 320;
constexpr double PISCAR_MS = 260;
constexpr double FLASH_MS = 2400;
constexpr int FLASHES = 3;

const QColor LARANJA("#ff8a1e"), VERMELHO("#ff2a1e"), AZUL("#46c8ff"), BRANCO("#eef3ff");
const QColor VERDE_SEG("#2cf06a"), AMBAR_SEG("#ffb020");
const QColor LENTE("#26282c"), LENTE_REDONDA("#2b2d31"), SEG_APAGADO("#18191b"), LAMPADA_APAGADA("#3a1512");
const QColor TEXTO("#dfe3e8"), TEXTO_BOTAO("#d6dade"), TEXTO_ACESO("#101114");
const QColor LENTE_SEM_ENERGIA("#1d1f22"), SEG_SEM_ENERGIA("#141516");

QString q(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Families with fallbacks: a desktop finds the first ones, the bare offscreen platform DejaVu.
QFont fonte(const QPainter& p, double mm, int peso = QFont::Normal, bool mono = false) {
  // Made once: every text of every repaint asks for one of these.
  static const QStringList familiasMono{"DejaVu Sans Mono", "Consolas",        "Menlo",
                                        "Noto Sans Mono",   "Liberation Mono", "monospace"};
  static const QStringList familias{"Helvetica Neue", "Arial",     "Liberation Sans",
                                    "DejaVu Sans",    "Noto Sans", "sans-serif"};
  QFont f;
  f.setFamilies(mono ? familiasMono : familias);
  f.setStyleHint(mono ? QFont::Monospace : QFont::SansSerif);
  const double dpi = p.device() ? p.device()->logicalDpiY() : 96;
  f.setPointSizeF(mm * 72.0 / dpi);
  f.setWeight(static_cast<QFont::Weight>(peso));
  return f;
}

// Text centred vertically on y; alinhar: -1 left edge at x, 0 centred, 1 right edge at x.
void texto(QPainter& p, const QString& s, double x, double y, double mm, int alinhar, QColor cor,
           int peso = QFont::Normal, double espaco = 0, bool mono = false) {
  QFont f = fonte(p, mm, peso, mono);
  if (espaco != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, espaco);
  p.setFont(f);
  const QFontMetricsF m(f, p.device());
  const double w = m.horizontalAdvance(s);
  const double x0 = alinhar < 0 ? x : alinhar == 0 ? x - w / 2 : x - w;
  p.setPen(cor);
  p.drawText(QPointF(x0, y + (m.ascent() - m.descent()) / 2), s);
}

QPointF polar(double x, double y, double raio, double graus) {
  const double a = graus * std::numbers::pi / 180;
  return {x + raio * std::sin(a), y - raio * std::cos(a)};
}

QColor escalar(QColor c, double k) {
  auto f = [k](int v) { return std::clamp(static_cast<int>(std::lround(v * k)), 0, 255); };
  return QColor(f(c.red()), f(c.green()), f(c.blue()), c.alpha());
}

QColor corSegmento(double db) {
  if (db <= 0) return VERDE_SEG;
  if (db <= 4) return AMBAR_SEG;
  return VERMELHO;
}

// Knob and fader values are kept to 0.001 within 0..1.
double arredondar(double v) {
  return std::round(std::clamp(v, 0.0, 1.0) * 1000) / 1000;
}

// The absolute value of a channel fader or of the crossfader under a point of the top view (mm).
double valorFaderEm(PainelDJM::Tipo tipo, QPointF mm) {
  return arredondar(tipo == PainelDJM::Tipo::Fader ? 1 - (mm.y() - FADER_TOPO) / (FADER_BASE - FADER_TOPO)
                                                   : (mm.x() - XF0) / (XF1 - XF0));
}

QRectF circulo(double x, double y, double r) {
  return QRectF(x - r, y - r, 2 * r, 2 * r);
}

PainelDJM::Controle fazer(PainelDJM::Tipo tipo, std::string id, std::optional<int> canal, std::string arg,
                          std::string fase, double x = 0, double y = 0, double r = 0) {
  PainelDJM::Controle c;
  c.tipo = tipo;
  c.id = std::move(id);
  c.canal = canal;
  c.arg = std::move(arg);
  c.fase = std::move(fase);
  c.x = x;
  c.y = y;
  c.r = r;
  return c;
}

}  // namespace

PainelDJM::PainelDJM(DJM900& djm, Laco& laco, QWidget* pai) : QWidget(pai), djm_(djm), laco_(laco) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
  montar();
  montarTraseira();
  piscaT_.assign(controles_.size(), -1e12);
  inicioNovo_ = agora();
  djm_.aoPintar = [this](std::string_view parte, std::optional<int> canal) { aoPintar(parte, canal); };
  animar();
}

PainelDJM::~PainelDJM() {
  animacao_.cancelar();
  djm_.aoPintar = nullptr;
}

double PainelDJM::agora() const {
  return laco_.agoraMs();
}

// ---------------------------------------------------------------------------------------------
// The controls and where they sit

void PainelDJM::montar() {
  auto knob = [&](std::string id, std::optional<int> k, double x, double y, double r, std::string titulo,
                  std::string esq, std::string dir) {
    Controle c = fazer(Tipo::Knob, id, k, "", id, x, y, r);
    c.titulo = std::move(titulo);
    c.esq = std::move(esq);
    c.dir = std::move(dir);
    c.caixa = circulo(x, y, r + 0.7);
    c.marcas = circulo(x, y, r + 2.8).united(QRectF(x - r - 5, y - r - 5.5, 2 * r + 10, 2 * r + 8));
    controles_.push_back(std::move(c));
  };
  auto seletor = [&](std::string id, std::optional<int> k, double x, double y, double r, double a0, double a1,
                     double raioRotulo, std::vector<std::string> rotulos, std::vector<Valor> valores) {
    Controle c = fazer(Tipo::Seletor, id, k, "", id, x, y, r);
    c.a0 = a0;
    c.a1 = a1;
    c.raioRotulo = raioRotulo;
    c.rotulos = std::move(rotulos);
    c.valores = std::move(valores);
    c.caixa = circulo(x, y, r + 0.7);
    c.marcas = circulo(x, y, raioRotulo + 5);
    controles_.push_back(std::move(c));
  };
  auto chave = [&](std::string id, std::optional<int> k, double x, double y, double w, std::vector<std::string> rotulos,
                   std::vector<Valor> valores, std::string titulo) {
    Controle c = fazer(Tipo::Chave, id, k, "", id, x, y, 0);
    c.ret = QRectF(x - w / 2, y - 2.6, w, 5.2);
    c.rotulos = std::move(rotulos);
    c.valores = std::move(valores);
    c.titulo = std::move(titulo);
    c.caixa = c.ret.adjusted(-0.3, -0.6, 0.3, 0.6);
    c.marcas = QRectF(x - w / 2 - 6, y - 7, w + 12, 14.5);
    controles_.push_back(std::move(c));
  };
  auto botao = [&](std::string id, std::optional<int> k, std::string arg, std::string fase, QRectF ret, QColor acesa,
                   std::string titulo) {
    Controle c = fazer(Tipo::Botao, id, k, std::move(arg), std::move(fase));
    c.ret = ret;
    c.x = ret.center().x();
    c.y = ret.center().y();
    c.acesa = acesa;
    c.titulo = std::move(titulo);
    c.caixa = ret.adjusted(-1.2, -1.2, 1.2, 1.2);
    c.marcas = c.caixa;
    controles_.push_back(std::move(c));
  };
  auto redondo = [&](std::string id, double x, double y, double r, QColor acesa, std::string titulo) {
    Controle c = fazer(Tipo::Botao, id, std::nullopt, "", id, x, y, r);
    c.redondo = true;
    c.ret = circulo(x, y, r);
    c.acesa = acesa;
    c.titulo = std::move(titulo);
    c.caixa = circulo(x, y, r + 1.4);
    c.marcas = c.caixa;
    controles_.push_back(std::move(c));
  };
  auto medidor = [&](int n, double x) {
    Controle c = fazer(Tipo::Medidor, "medidor", std::nullopt, std::to_string(n), "medidor", x, MED_TOPO);
    c.ret = QRectF(x - 1.4, MED_TOPO, 2.8, MED_BASE - MED_TOPO);
    c.caixa = c.ret.adjusted(-0.2, -0.2, 0.2, 0.2);
    c.marcas = c.ret.adjusted(-2, -2, 7, 2);
    controles_.push_back(std::move(c));
  };

  for (int k = 0; k < 4; ++k) {
    const double x = CX[k];
    std::vector<std::string> nomes;
    std::vector<Valor> vals;
    for (auto e : ENTRADAS[k]) nomes.emplace_back(e), vals.emplace_back(e);
    seletor("input", k, x, 39, 4.6, -72, 72, 7.2, nomes, vals);
    knob("trim", k, x, 66, 5.4, "TRIM", "−∞", "+9");
    knob("hi", k, x, 93, 7, "HI", "−∞", "+6");
    knob("mid", k, x, 121, 7, "MID", "−∞", "+6");
    knob("low", k, x, 149.5, 7, "LOW", "−∞", "+6");
    medidor(k + 1, MX[k]);
    knob("cor", k, x, 186, 7.6, "COLOR", "LOW", "HI");
    botao("cue", k, "", "cue", QRectF(QPointF(x - 9, 206.8), QPointF(x + 9, 215.3)), LARANJA, "CUE");
    Controle f = fazer(Tipo::Fader, "fader", k, "", "fader", x, (FADER_TOPO + FADER_BASE) / 2);
    f.ret = QRectF(QPointF(x - 10.5, FADER_TOPO - 6), QPointF(x + 10.5, FADER_BASE + 6));
    f.caixa = QRectF(QPointF(x - 11, FADER_TOPO - 5.2), QPointF(x + 11, FADER_BASE + 5.2));
    f.marcas = QRectF(QPointF(x - 13, FADER_TOPO - 6), QPointF(x + 11, FADER_BASE + 6));
    controles_.push_back(f);
    chave("assign", k, x, 318, 14, {"A", "THRU", "B"}, {"A", "THRU", "B"}, "");
  }
  knob("master", std::nullopt, XM, 36, 6.6, "MASTER", "−∞", "0");
  medidor(5, 246.5);
  medidor(6, 262);
  knob("booth", std::nullopt, XM, 186, 6.6, "BOOTH MONITOR", "−∞", "0");
  botao("mastercue", std::nullopt, "", "mastercue", QRectF(QPointF(XM - 9, 206.8), QPointF(XM + 9, 215.3)), LARANJA,
        "CUE");
  chave("curvafader", std::nullopt, XM, 300, 14, {}, {0, 1, 2}, "CH FADER");
  chave("curvacross", std::nullopt, XM, 342, 14, {}, {0, 1, 2}, "CROSS FADER");
  {
    Controle c = fazer(Tipo::Cross, "crossfader", std::nullopt, "", "crossfader", (XF0 + XF1) / 2, XFY);
    c.ret = QRectF(QPointF(XF0 - 6, XFY - 11), QPointF(XF1 + 6, XFY + 11));
    c.caixa = QRectF(QPointF(XF0 - 5.2, XFY - 10.6), QPointF(XF1 + 5.2, XFY + 10.6));
    c.marcas = c.caixa.adjusted(-2, -2, 2, 2);
    controles_.push_back(c);
  }
  knob("mic", std::nullopt, 29, 68, 5.2, "LEVEL 1", "", "");
  knob("mic2", std::nullopt, 29, 87, 5.2, "LEVEL 2", "", "");
  knob("michi", std::nullopt, 29, 106.5, 5.2, "EQ HI", "", "");
  knob("miclow", std::nullopt, 29, 124, 5.2, "EQ LOW", "", "");
  for (auto id : {"mic", "mic2", "michi", "miclow"}) {
    auto& c = controles_[static_cast<std::size_t>(indice(id))];
    c.marcas = QRectF(c.x - c.r - 3, c.y - c.r - 3, 2 * c.r + 25, 2 * c.r + 6);
  }
  chave("micon", std::nullopt, XL, 147, 19, {"OFF", "ON", "TALK OVER"}, {"OFF", "ON", "TALK OVER"}, "");
  {
    Controle c = fazer(Tipo::Lampada, "micon", std::nullopt, "lampada", "micon", 45.5, 147, 1);
    c.caixa = circulo(45.5, 147, 2.2);
    c.marcas = c.caixa;
    controles_.push_back(c);
  }
  const std::array<double, 3> xsCor{16, 33.3, 50.6};
  for (std::size_t i = 0; i < EFEITOS_COR.size(); ++i) {
    const double x = xsCor[i % 3], y = i < 3 ? 176 : 196.5;
    botao("corfx", std::nullopt, std::string(EFEITOS_COR[i].id), "corfx", QRectF(x - 6.4, y - 4.3, 12.8, 8.6), AZUL,
          std::string(EFEITOS_COR[i].nome));
  }
  knob("parametro", std::nullopt, XL, 221, 5.4, "PARAMETER", "−", "+");
  chave("split", std::nullopt, XL, 259, 15, {"MONO SPLIT", "STEREO"}, {"MONO SPLIT", "STEREO"}, "");
  knob("mixing", std::nullopt, XL, 284, 6.4, "MIXING", "CUE", "MASTER");
  knob("phones", std::nullopt, XL, 314, 6.4, "LEVEL", "−∞", "MAX");

  const std::array<std::pair<double, const char*>, 3> bandas{{{282, "low"}, {297, "mid"}, {312, "hi"}}};
  for (auto [x, b] : bandas) {
    std::string nome(b);
    std::transform(nome.begin(), nome.end(), nome.begin(), [](unsigned char ch) { return std::toupper(ch); });
    botao("fxfreq", std::nullopt, b, "fxfreq", QRectF(QPointF(x - 4.8, 26.3), QPointF(x + 4.8, 32.7)), BRANCO, nome);
  }
  {
    Controle c = fazer(Tipo::Tela, "fxtela", std::nullopt, "", "fxtela");
    c.ret = LCD;
    c.caixa = LCD;
    c.marcas = LCD.adjusted(-1.5, -1.5, 1.5, 1.5);
    controles_.push_back(c);
  }
  for (std::size_t j = 0; j < BOTOES_BEAT.size(); ++j) {
    const double x0 = 275.2 + 8.8 * static_cast<double>(j);
    botao("fxbeat", std::nullopt, std::string(BOTOES_BEAT[j]), "fxbeat",
          QRectF(QPointF(x0, 119.5), QPointF(x0 + 8.2, 132.5)), BRANCO, std::string(BOTOES_BEAT[j]));
  }
  botao("fxbeat", std::nullopt, "<", "fxbeat", QRectF(QPointF(276, 143.5), QPointF(287.5, 150.5)), BRANCO, "◀");
  botao("fxbeat", std::nullopt, ">", "fxbeat", QRectF(QPointF(306.5, 143.5), QPointF(318, 150.5)), BRANCO, "▶");
  redondo("autotap", 280, 165, 3.6, LARANJA, "");
  redondo("tap", 305, 165, 5.2, BRANCO, "TAP");
  {
    std::vector<std::string> nomes;
    std::vector<Valor> vals;
    for (const auto& e : EFEITOS_BEAT) nomes.emplace_back(e.nome), vals.emplace_back(e.id);
    seletor("beatfx", std::nullopt, XR, 221, 6, -150, 150, 0, nomes, vals);
    controles_.back().marcas = QRectF(QPointF(XR - 24, 208), QPointF(XR + 24, 233));
  }
  {
    std::vector<std::string> nomes;
    std::vector<Valor> vals;
    for (auto c : FX_CANAIS) nomes.emplace_back(c), vals.emplace_back(c);
    seletor("fxcanal", std::nullopt, XR, 253, 5.2, -135, 135, 8.6, nomes, vals);
  }
  knob("fxnivel", std::nullopt, XR, 281, 6.8, "LEVEL/DEPTH", "MIN", "MAX");
  redondo("fxon", XR, 315, 8, VERMELHO, "ON/OFF");
}

void PainelDJM::montarTraseira() {
  auto jack = [&](std::string id, std::string tipo, double x, double meia, std::string rotulo) {
    Controle c = fazer(Tipo::Jack, id, std::nullopt, std::move(tipo), "traseiro", x, 48);
    c.traseira = true;
    c.titulo = std::move(rotulo);
    c.ret = QRectF(QPointF(x - meia, 18), QPointF(x + meia, 75));
    // Wide enough for its label, which may be wider than the jacks.
    const double larga = std::max(meia, 6.5);
    c.caixa = QRectF(QPointF(x - larga, 18), QPointF(x + larga, HT));
    c.marcas = c.caixa;
    controles_.push_back(std::move(c));
  };
  jack("ac", "ac", 13, 6, "AC IN");
  jack("power", "power", 28, 5.5, "POWER");
  jack("master1", "xlr2", 46, 12, "MASTER 1");
  jack("master2", "rca2", 66, 5.5, "MASTER 2");
  jack("booth", "trs2", 79, 5.5, "BOOTH");
  jack("rec", "rca2", 91, 5.5, "REC OUT");
  jack("digout", "coax", 103, 5.5, "DIGITAL OUT");
  jack("send", "trs2", 115, 5.5, "SEND");
  jack("return", "trs2", 127, 5.5, "RETURN");
  jack("mic2", "trs1", 139, 5.5, "MIC 2");
  jack("mic1", "xlr1", 152, 6, "MIC 1");
  for (int k = 0; k < 4; ++k) {
    const std::string ch = "ch" + std::to_string(k + 1) + "-";
    const bool linha = k == 0 || k == 3;
    const double x0 = XCH_TRASEIRA[k];
    jack(ch + (linha ? "line" : "phono"), "rca2", x0, 5.4, linha ? "LINE" : "PHONO");
    jack(ch + "cd", "rca2", x0 + 11.5, 5.4, "CD");
    jack(ch + "digital", "coax", x0 + 23, 5.4, "DIGITAL");
  }
  jack("gnd", "gnd", 320.5, 6, "SIGNAL GND");
}

int PainelDJM::indice(std::string_view id, std::optional<int> canal, std::string_view arg) const {
  for (std::size_t i = 0; i < controles_.size(); ++i) {
    const auto& c = controles_[i];
    if (c.id == id && (!canal || c.canal == canal) && (arg.empty() || c.arg == arg)) return static_cast<int>(i);
  }
  return -1;
}

double PainelDJM::escala() const {
  return width() / W;
}

double PainelDJM::topoTraseira() const {
  return djm_.vista() == "ambas" ? (H + 0.025 * W) * escala() : 0;
}

QPointF PainelDJM::paraPixels(QPointF mm, bool traseira) const {
  const double s = escala();
  return {mm.x() * s, mm.y() * s + (traseira ? topoTraseira() : 0)};
}

QPointF PainelDJM::centro(int i) const {
  const auto& c = controles_[static_cast<std::size_t>(i)];
  const QPointF mm = (c.tipo == Tipo::Botao && !c.redondo) || c.tipo == Tipo::Jack || c.tipo == Tipo::Medidor
                         ? c.ret.center()
                         : QPointF(c.x, c.y);
  return paraPixels(mm, c.traseira);
}

int PainelDJM::heightForWidth(int w) const {
  const std::string& v = djm_.vista();
  const double mm = v == "traseira" ? HT : v == "ambas" ? H + 0.025 * W + HT : H;
  return static_cast<int>(std::ceil(w * mm / W));
}

QSize PainelDJM::sizeHint() const {
  return {600, heightForWidth(600)};
}

// ---------------------------------------------------------------------------------------------
// State of a control as drawn

bool PainelDJM::ativo(const Controle& c) const {
  return djm_.aberto(c.fase);
}

int PainelDJM::posicao(const Controle& c) const {
  const Valor v = djm_.valor(c.id, c.canal ? *c.canal + 1 : 1);
  for (std::size_t i = 0; i < c.valores.size(); ++i)
    if (c.valores[i] == v || (v.ehNumero() && c.valores[i].ehNumero() && c.valores[i].numero() == v.numero()))
      return static_cast<int>(i);
  return 0;
}

double PainelDJM::valorNumero(const Controle& c) const {
  return std::clamp(djm_.valor(c.id, c.canal ? *c.canal + 1 : 1).numero(), 0.0, 1.0);
}

bool PainelDJM::aceso(const Controle& c) const {
  if (c.tipo == Tipo::Lampada) return djm_.quadro().mic;
  if (c.tipo != Tipo::Botao) return false;
  if (c.id == "cue") return djm_.valor("cue", *c.canal + 1).booleano();
  if (c.id == "mastercue") return djm_.valor("mastercue").booleano();
  if (c.id == "corfx") return djm_.valor("corfx").texto() == c.arg;
  if (c.id == "fxfreq") {
    const BandasFx b = djm_.valor("fxfreq").bandas();
    return c.arg == "low" ? b.low : c.arg == "mid" ? b.mid : b.hi;
  }
  if (c.id == "autotap") return djm_.valor("autotap").texto() == "AUTO";
  if (c.id == "tap") return djm_.quadro().tap;
  if (c.id == "fxon") return djm_.quadro().fxOn;
  if (c.id == "fxbeat" && c.arg != "<" && c.arg != ">") {
    const Valor v = djm_.valor("fxbeat");
    return v.ehTexto() && v.texto() == c.arg;
  }
  return false;
}

double PainelDJM::intensidadeNovo() const {
  const double t = agora() - inicioNovo_;
  if (t < 0 || t >= FLASH_MS * FLASHES) return 0;
  const double s = std::sin(std::numbers::pi * std::fmod(t, FLASH_MS) / FLASH_MS);
  return s * s;
}

double PainelDJM::brilho(const Controle& c) const {
  double b = 1;
  if (djm_.novo(c.fase)) b *= 1 + 0.7 * intensidadeNovo();
  if (segurado_ >= 0 && &controles_[static_cast<std::size_t>(segurado_)] == &c) b *= 1.18;
  const double t = agora() - piscaT_[static_cast<std::size_t>(&c - controles_.data())];
  if (t >= 0 && t < PISCAR_MS) b *= 1 - 0.5 * std::sin(std::numbers::pi * t / PISCAR_MS);
  return b;
}

// A colour of a control as its state shows it: dark controls at 42 % without colour.
QColor PainelDJM::tom(const Controle& c, QColor cor) const {
  if (!ativo(c)) {
    const int g = static_cast<int>(0.3 * cor.red() + 0.59 * cor.green() + 0.11 * cor.blue());
    return escalar(QColor(g, g, g, cor.alpha()), 0.42);
  }
  return escalar(cor, brilho(c));
}

// ---------------------------------------------------------------------------------------------
// Repainting

void PainelDJM::aoPintar(std::string_view parte, std::optional<int> canal) {
  if (parte == "tudo") {
    tudoSujo_ = true;
    update();
    return;
  }
  if (parte == "vista") {
    estaticoVelho_ = true;
    updateGeometry();
    update();
    return;
  }
  if (parte == "fase") {
    estaticoVelho_ = true;
    inicioNovo_ = agora();
    update();
    animar();
    return;
  }
  if (parte == "destruir") {
    destruido_ = true;
    animacao_.cancelar();
    hide();
    return;
  }
  for (std::size_t i = 0; i < controles_.size(); ++i) {
    const auto& c = controles_[i];
    bool sim = false;
    if (parte == "medidor")
      sim = c.tipo == Tipo::Medidor && (!canal || c.arg == std::to_string(*canal));
    else if (parte == "tela")
      sim = c.tipo == Tipo::Tela;
    else if (parte == "miclampada")
      sim = c.tipo == Tipo::Lampada;
    else if (parte == "botoesbeat")
      sim = c.id == "fxbeat";
    else if (parte == "traseiro")
      sim = c.tipo == Tipo::Jack;
    else
      sim = c.id == parte && (!canal || !c.canal || *c.canal == *canal - 1);
    if (sim) sujar(static_cast<int>(i));
  }
}

void PainelDJM::sujar(int i) {
  const auto& c = controles_[static_cast<std::size_t>(i)];
  const bool piscando = djm_.novo(c.fase) && agora() - inicioNovo_ < FLASH_MS * FLASHES + 100;
  sujarMm(piscando ? c.marcas : c.caixa, c.traseira);
}

void PainelDJM::sujarMm(const QRectF& mm, bool traseira) {
  const std::string& v = djm_.vista();
  if (traseira ? v == "topo" : v == "traseira") return;
  const QPointF a = paraPixels(mm.topLeft(), traseira), b = paraPixels(mm.bottomRight(), traseira);
  const QRect r = QRectF(a, b).toAlignedRect().adjusted(-1, -1, 1, 1).intersected(rect());
  if (r.isEmpty()) return;
  const double dpr = devicePixelRatioF();
  // Many small changes before a paint are cheaper as one full composition.
  if (sujo_.size() >= 96) {
    sujo_.clear();
    tudoSujo_ = true;
  } else if (!tudoSujo_) {
    // A control named by two repaint requests (the beat buttons with fxbeat) is composed once.
    const QRect px = QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr).toAlignedRect();
    if (std::find(sujo_.begin(), sujo_.end(), px) == sujo_.end()) sujo_.push_back(px);
  }
  update(r);
}

void PainelDJM::piscar(int i) {
  if (i < 0 || static_cast<std::size_t>(i) >= controles_.size()) return;
  piscaT_[static_cast<std::size_t>(i)] = agora();
  sujar(i);
  animar();
}

// Keeps the flashes of new controls and refused presses moving, on the loop's clock.
void PainelDJM::animar() {
  if (animacao_.pendente() || destruido_) return;
  const double t = agora();
  bool segue = false;
  const bool flash = t - inicioNovo_ < FLASH_MS * FLASHES + 100;
  for (std::size_t i = 0; i < controles_.size(); ++i) {
    const auto& c = controles_[i];
    const bool piscando = t - piscaT_[i] < PISCAR_MS + 50;
    if ((flash && djm_.novo(c.fase)) || piscando) {
      sujar(static_cast<int>(i));
      segue = true;
    }
  }
  if (segue) animacao_ = laco_.timer(40, [this] { animar(); });
}

void PainelDJM::refazerEstatico() {
  const double dpr = devicePixelRatioF();
  const QSize tam = (QSizeF(size()) * dpr).toSize();
  estatico_ = QImage(tam.isEmpty() ? QSize(1, 1) : tam, QImage::Format_ARGB32_Premultiplied);
  estatico_.setDevicePixelRatio(dpr);
  estatico_.fill(QColor("#0b0c0e"));
  QPainter p(&estatico_);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const double s = escala();
  const std::string& v = djm_.vista();
  if (v != "traseira") {
    p.save();
    p.scale(s, s);
    desenharEstatico(p, false);
    p.restore();
  }
  if (v != "topo") {
    p.save();
    p.translate(0, topoTraseira());
    p.scale(s, s);
    desenharEstatico(p, true);
    p.restore();
  }
  estaticoVelho_ = false;
  tudoSujo_ = true;
}

void PainelDJM::compor() {
  const double dpr = devicePixelRatioF();
  const QSize tam = (QSizeF(size()) * dpr).toSize();
  if (estaticoVelho_ || estatico_.size() != tam) refazerEstatico();
  std::vector<QRect>& rets = compondo_;
  rets.clear();
  if (tudoSujo_ || quadro_.size() != estatico_.size()) {
    quadro_ = estatico_.copy();
    quadro_.setDevicePixelRatio(dpr);
    rets.push_back(quadro_.rect());
    tudoSujo_ = false;
  } else {
    rets.swap(sujo_);
  }
  sujo_.clear();
  if (rets.empty()) return;
  QPainter p(&quadro_);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const double s = escala();
  const std::string& v = djm_.vista();
  const bool flash = agora() - inicioNovo_ < FLASH_MS * FLASHES + 100;
  for (const QRect& r : rets) {
    p.resetTransform();
    p.setClipping(false);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    const QRectF logico(r.x() / dpr, r.y() / dpr, r.width() / dpr, r.height() / dpr);
    p.drawImage(logico, estatico_, QRectF(r));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setClipRect(logico);
    for (int lado = 0; lado < 2; ++lado) {
      const bool traseira = lado == 1;
      if (traseira ? v == "topo" : v == "traseira") continue;
      const double y0 = traseira ? topoTraseira() : 0;
      const QRectF emMm((logico.x()) / s, (logico.y() - y0) / s, logico.width() / s, logico.height() / s);
      p.resetTransform();
      p.translate(0, y0);
      p.scale(s, s);
      for (const auto& c : controles_) {
        if (c.traseira != traseira) continue;
        const bool novo = flash && djm_.novo(c.fase);
        if (!(novo ? c.marcas : c.caixa).intersects(emMm)) continue;
        desenharControle(p, c);
        if (novo) desenharBrilho(p, c);
      }
    }
  }
}

QImage PainelDJM::imagem() {
  compor();
  return quadro_;
}

void PainelDJM::paintEvent(QPaintEvent* e) {
  compor();
  QPainter p(this);
  const double dpr = devicePixelRatioF();
  for (const QRect& r : e->region()) {
    const QRectF fonte(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr);
    p.drawImage(QRectF(r), quadro_, fonte);
  }
}

void PainelDJM::resizeEvent(QResizeEvent*) {
  estaticoVelho_ = true;
}

// ---------------------------------------------------------------------------------------------
// What never moves

void PainelDJM::desenharEstatico(QPainter& p, bool traseira) {
  const QColor linha("#34383e");
  // Printed marks of a control at 12 % while its stage is closed.
  auto marcasDe = [&](std::string_view fase) { p.setOpacity(djm_.aberto(fase) ? 1.0 : 0.12); };

  if (traseira) {
    QLinearGradient g(0, 0, 0, HT);
    g.setColorAt(0, QColor("#1c1e21"));
    g.setColorAt(1, QColor("#131416"));
    p.setPen(QPen(QColor("#2c2f34"), 0.5));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0.25, 0.25, WT - 0.5, HT - 0.5), 2.5, 2.5);
    texto(p, "PAINEL TRASEIRO · vista de trás", WT / 2, 7, 2.6, 0, QColor("#9aa3ad"), QFont::DemiBold);
    texto(p, "K7 SCHOOL", WT / 2, 87.5, 2.4, 0, QColor("#6d747c"), QFont::Light, 0.5);
    marcasDe("traseiro");
    for (int k = 0; k < 4; ++k) {
      const double x0 = XCH_TRASEIRA[k];
      p.setPen(QPen(QColor("#4a4f56"), 0.35));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(x0 - 6, 17, 35, 56.5), 1.2, 1.2);
      texto(p, QString("CH%1").arg(k + 1), x0 + 11.5, 21.5, 2, 0, TEXTO, QFont::Bold);
    }
    // LINK and USB, drawn as sockets only; printed on the back panel, they go dark with it.
    for (auto [x, nome] : {std::pair{238.0, "LINK"}, std::pair{255.5, "USB"}}) {
      p.setPen(QPen(QColor("#50555c"), 0.3));
      p.setBrush(QColor("#08090a"));
      p.drawRoundedRect(QRectF(x - 4, 78, 8, 5), 0.6, 0.6);
      texto(p, nome, x, 85.6, 1.6, 0, TEXTO);
    }
    p.setOpacity(1);
    return;
  }

  // The body, the front strip and the raised plate behind BEAT FX.
  QLinearGradient corpo(0, 0, 0, H);
  corpo.setColorAt(0, QColor("#1f2124"));
  corpo.setColorAt(1, QColor("#16171a"));
  p.setPen(QPen(QColor("#2e3136"), 0.5));
  p.setBrush(corpo);
  p.drawRoundedRect(QRectF(0.25, 0.25, W - 0.5, H - 0.5), 3, 3);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor("#0f1012"));
  p.drawRoundedRect(QRectF(0.5, 366, W - 1, H - 366.5), 2.5, 2.5);
  p.setPen(QPen(QColor("#34373c"), 0.4));
  p.setBrush(QColor("#232529"));
  p.drawRoundedRect(QRectF(QPointF(272.5, 44), QPointF(321.5, 176)), 1.5, 1.5);

  p.setPen(QPen(linha, 0.4));
  p.drawLine(QPointF(62.5, 20), QPointF(62.5, 336));
  p.drawLine(QPointF(236.5, 20), QPointF(236.5, 362));
  p.drawLine(QPointF(270.5, 20), QPointF(270.5, 336));
  for (double x : {106.2, 149.4, 192.8}) p.drawLine(QPointF(x, 160), QPointF(x, 228));

  texto(p, "DJM-900NXS2", 322.6, 14, 2.6, 1, QColor("#8a9099"), QFont::DemiBold);
  texto(p, "K7 SCHOOL", 8, 14, 5.2, -1, TEXTO, QFont::Light, 1.2);
  // USB socket.
  p.setPen(QPen(QColor("#4a4e55"), 0.4));
  p.setBrush(QColor("#101113"));
  p.drawRoundedRect(QRectF(QPointF(42, 31), QPointF(57, 49)), 1, 1);
  p.setBrush(QColor("#050506"));
  p.drawRect(QRectF(QPointF(45.5, 37.5), QPointF(53.5, 42.5)));
  texto(p, "USB", 49.5, 28, 2, 0, TEXTO);
  // The screen's bezel.
  p.setPen(QPen(QColor("#3b3f45"), 0.5));
  p.setBrush(QColor("#08090b"));
  p.drawRoundedRect(LCD.adjusted(-1, -1, 1, 1), 1, 1);

  // Section titles and texts shared by several controls.
  marcasDe("mic");
  texto(p, "MIC", XL, 57.5, 2.6, 0, TEXTO, QFont::Bold);
  marcasDe("corfx");
  texto(p, "SOUND COLOR FX", XL, 165.5, 2.3, 0, TEXTO, QFont::Bold);
  marcasDe("phones");
  texto(p, "HEADPHONES", XL, 246.5, 2.3, 0, TEXTO, QFont::Bold);
  texto(p, "PHONES", XL, 343.5, 1.9, 0, TEXTO);
  p.setPen(QPen(QColor("#5a5f66"), 0.5));
  p.setBrush(QColor("#050506"));
  p.drawEllipse(circulo(XL, 353, 3.2));
  p.setBrush(QColor("#000000"));
  p.drawEllipse(circulo(XL, 353, 1.6));
  marcasDe("fxfreq");
  texto(p, "FX FREQUENCY", XR, 22.5, 1.9, 0, TEXTO);
  marcasDe("beatfx");
  texto(p, "BEAT FX", XR, 40.5, 2.6, 0, TEXTO, QFont::Bold);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor("#c9ced4"));
  p.drawRoundedRect(QRectF(QPointF(287.5, 182), QPointF(307.5, 191)), 0.8, 0.8);
  texto(p, "SELECT", XR, 186.5, 2, 0, QColor("#17181b"), QFont::Bold);
  marcasDe("fxbeat");
  texto(p, "BEAT", XR, 147, 1.9, 0, TEXTO);
  marcasDe("autotap");
  texto(p, "AUTO/TAP", 280, 158.3, 1.7, 0, TEXTO);
  marcasDe("fxcanal");
  texto(p, "CH SELECT", XR, 239.7, 1.9, 0, TEXTO);
  marcasDe("assign");
  texto(p, "CROSS FADER ASSIGN", 149.5, 325.6, 1.9, 0, TEXTO);
  marcasDe("medidor");
  texto(p, "L", 246.5, 54, 1.7, 0, TEXTO);
  texto(p, "R", 262, 54, 1.7, 0, TEXTO);
  texto(p, "MASTER LEVEL", XM, 159.5, 1.9, 0, TEXTO);
  marcasDe("mastercue");
  texto(p, "MASTER", XM, 219, 1.9, 0, TEXTO);
  marcasDe("curvafader");
  texto(p, "CURVE", XM, 286.5, 1.9, 0, TEXTO);
  marcasDe("crossfader");
  texto(p, "CROSS FADER", 150, 342.5, 1.9, 0, TEXTO);
  texto(p, "A", 118.5, XFY, 2, 0, TEXTO, QFont::Bold);
  texto(p, "B", 181.5, XFY, 2, 0, TEXTO, QFont::Bold);
  p.setOpacity(1);
  for (int k = 0; k < 4; ++k) texto(p, QString::number(k + 1), CX[k], 227.5, 5.6, 0, TEXTO, QFont::Light);

  for (const auto& c : controles_) {
    if (c.traseira) continue;
    marcasDe(c.fase);
    p.setPen(QPen(TEXTO, 0.3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    switch (c.tipo) {
      case Tipo::Knob: {
        for (int i = 0; i <= 10; ++i) {
          const double a = -150 + 30 * i;
          const bool meio = i == 5;
          p.setPen(QPen(TEXTO, meio ? 0.45 : 0.3, Qt::SolidLine, Qt::RoundCap));
          p.drawLine(polar(c.x, c.y, c.r + 1.1, a), polar(c.x, c.y, c.r + (meio ? 2.6 : 2), a));
        }
        if (c.id == "mic" || c.id == "mic2" || c.id == "michi" || c.id == "miclow") {
          texto(p, q(c.titulo), 39.5, c.y, 1.9, -1, TEXTO);
        } else {
          texto(p, q(c.titulo), c.x, c.y - (c.r + 4), c.r > 6 ? 2.5 : 2.2, 0, TEXTO);
          texto(p, q(c.esq), c.x - (c.r + 0.6), c.y + c.r + 1.6, 1.7, 0, TEXTO);
          texto(p, q(c.dir), c.x + (c.r + 0.6), c.y + c.r + 1.6, 1.7, 0, TEXTO);
        }
        break;
      }
      case Tipo::Seletor: {
        const int n = static_cast<int>(c.rotulos.size());
        for (int i = 0; i < n; ++i) {
          const double a = c.a0 + i * (c.a1 - c.a0) / (n - 1);
          p.setPen(QPen(TEXTO, 0.3, Qt::SolidLine, Qt::RoundCap));
          p.drawLine(polar(c.x, c.y, c.r + 0.9, a), polar(c.x, c.y, c.r + 1.9, a));
          if (c.id == "beatfx") {
            const bool esquerda = i < 7;
            const double y = esquerda ? 230.6 - 3.2 * i : 211.4 + 3.2 * (i - 7);
            texto(p, q(c.rotulos[static_cast<std::size_t>(i)]), esquerda ? XR - 9.4 : XR + 9.4, y, 1.6,
                  esquerda ? 1 : -1, TEXTO);
          } else {
            const QPointF pt = polar(c.x, c.y, c.raioRotulo, a);
            const int al = std::abs(a) < 1 ? 0 : a < 0 ? 1 : -1;
            texto(p, q(c.rotulos[static_cast<std::size_t>(i)]), pt.x(), pt.y(), 1.5, al, TEXTO);
          }
        }
        break;
      }
      case Tipo::Chave: {
        p.setPen(QPen(QColor("#000000"), 0.3));
        p.setBrush(QColor("#060607"));
        p.drawRoundedRect(c.ret, 2.2, 2.2);
        const int n = static_cast<int>(c.valores.size());
        const double w = c.ret.width();
        for (int j = 0; j < n; ++j) {
          const double x = c.x - w / 2 + 2.2 + j * (w - 4.4) / (n - 1);
          if (!c.rotulos.empty()) {
            texto(p, q(c.rotulos[static_cast<std::size_t>(j)]), x, c.y - 4.3, 1.7, 0, TEXTO);
            continue;
          }
          // Curve icons in a 3.2 x 2.4 box above each position.
          const double yi = c.id == "curvafader" ? 295.2 : 337.2;
          const QRectF cx(x - 1.6, yi - 1.2, 3.2, 2.4);
          p.setPen(QPen(TEXTO, 0.25));
          p.setBrush(Qt::NoBrush);
          QPainterPath path;
          if (c.id == "curvafader") {
            for (int t = 0; t <= 16; ++t) {
              const double u = t / 16.0;
              const double y = j == 0 ? std::pow(u, 2.6) : j == 1 ? std::pow(u, 1.2) : 1 - std::pow(1 - u, 5);
              const QPointF pt(cx.left() + u * cx.width(), cx.bottom() - y * cx.height());
              t == 0 ? path.moveTo(pt) : path.lineTo(pt);
            }
          } else {
            for (int lado = 0; lado < 2; ++lado) {
              for (int t = 0; t <= 16; ++t) {
                const double u = t / 16.0;
                const double xx = lado == 0 ? u : 1 - u;  // side A falls, side B rises
                double y;
                if (j == 0)
                  y = 1 - xx;
                else if (j == 1)
                  y = std::cos(xx * std::numbers::pi / 2);
                else
                  y = xx > 0.9 ? (1 - xx) / 0.1 : 1;
                const QPointF pt(cx.left() + u * cx.width(), cx.bottom() - y * cx.height());
                t == 0 ? path.moveTo(pt) : path.lineTo(pt);
              }
            }
          }
          p.drawPath(path);
        }
        if (!c.titulo.empty()) texto(p, q(c.titulo), c.x, c.y + 5.2, 1.9, 0, TEXTO);
        break;
      }
      case Tipo::Fader: {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor("#030303"));
        p.drawRoundedRect(QRectF(QPointF(c.x - 1.1, FADER_TOPO - 4), QPointF(c.x + 1.1, FADER_BASE + 4)), 1, 1);
        for (int i = 0; i <= 10; ++i) {
          const double y = FADER_BASE - i * (FADER_BASE - FADER_TOPO) / 10;
          const bool longo = i % 5 == 0;
          p.setPen(QPen(TEXTO, longo ? 0.35 : 0.25));
          p.drawLine(QPointF(c.x - (longo ? 7.6 : 6.8), y), QPointF(c.x - 5.6, y));
          p.drawLine(QPointF(c.x + 5.6, y), QPointF(c.x + (longo ? 7.6 : 6.8), y));
          if (longo) texto(p, QString::number(i), c.x - 9.4, y, 1.7, 0, TEXTO);
        }
        break;
      }
      case Tipo::Cross: {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor("#030303"));
        p.drawRoundedRect(QRectF(QPointF(XF0 - 4, XFY - 1.1), QPointF(XF1 + 4, XFY + 1.1)), 1, 1);
        for (int i = 0; i <= 10; ++i) {
          const double x = XF0 + i * (XF1 - XF0) / 10;
          const bool longo = i % 5 == 0;
          p.setPen(QPen(TEXTO, longo ? 0.35 : 0.25));
          p.drawLine(QPointF(x, XFY - 5.6), QPointF(x, XFY - (longo ? 7.6 : 6.8)));
        }
        break;
      }
      case Tipo::Medidor: {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor("#0b0c0d"));
        p.drawRoundedRect(c.ret.adjusted(-0.6, -0.6, 0.6, 0.6), 0.5, 0.5);
        const double h = (MED_BASE - MED_TOPO) / 15;
        const double xs = c.arg == "5" ? XM : c.arg == "6" ? -1 : c.x + 4.3;
        if (xs < 0) break;
        for (std::size_t i = 0; i < SEGMENTOS.size(); ++i) {
          const double s = SEGMENTOS[i];
          const double y = MED_BASE - (static_cast<double>(i) + 0.5) * h;
          QString rot;
          if (i == 14)
            rot = "CLIP";
          else if (s == -24 || s == -15 || s == -9 || s == -4 || s == 0 || s == 4 || s == 8)
            rot = s > 0 ? QString("+%1").arg(s) : QString::number(s);
          if (!rot.isEmpty()) texto(p, rot, xs, y, 1.5, 0, TEXTO);
        }
        break;
      }
      case Tipo::Botao:
        if (c.redondo) {
          p.setPen(QPen(QColor("#0a0a0b"), 0.5));
          p.setBrush(QColor("#0d0e10"));
          p.drawEllipse(circulo(c.x, c.y, c.r + 0.8));
        } else {
          p.setPen(Qt::NoPen);
          p.setBrush(QColor("#0d0e10"));
          p.drawRoundedRect(c.ret.adjusted(-0.6, -0.6, 0.6, 0.6), 1.2, 1.2);
        }
        break;
      default:
        break;
    }
  }
  p.setOpacity(1);
}

// ---------------------------------------------------------------------------------------------
// What moves

void PainelDJM::desenharControle(QPainter& p, const Controle& c) const {
  const bool energia = djm_.ligado();
  switch (c.tipo) {
    case Tipo::Knob:
    case Tipo::Seletor: {
      p.setPen(Qt::NoPen);
      p.setBrush(tom(c, QColor("#060607")));
      p.drawEllipse(circulo(c.x, c.y, c.r + 0.35));
      if (c.id == "cor") {
        // The serrated ring of the COLOR knobs.
        QPolygonF dentes;
        for (int i = 0; i < 48; ++i) {
          const double a = i * 7.5;
          dentes << polar(c.x, c.y, i % 2 ? c.r : c.r - 0.55, a);
        }
        p.setBrush(tom(c, QColor("#3a3d42")));
        p.drawPolygon(dentes);
      }
      QRadialGradient disco(QPointF(c.x - c.r * 0.3, c.y - c.r * 0.3), c.r * 1.4);
      disco.setColorAt(0, tom(c, QColor("#3b3e44")));
      disco.setColorAt(1, tom(c, QColor("#1c1e21")));
      p.setBrush(disco);
      p.drawEllipse(circulo(c.x, c.y, c.id == "cor" ? c.r - 0.6 : c.r));
      double angulo;
      if (c.tipo == Tipo::Knob) {
        angulo = -150 + 300 * valorNumero(c);
        const double capa = c.r * (c.id == "cor" ? 0.66 : 0.72);
        QRadialGradient g(QPointF(c.x - capa * 0.3, c.y - capa * 0.35), capa * 1.3);
        g.setColorAt(0, tom(c, QColor("#6a7078")));
        g.setColorAt(1, tom(c, QColor("#3c4046")));
        p.setBrush(g);
        p.drawEllipse(circulo(c.x, c.y, capa));
        p.setPen(QPen(tom(c, QColor("#f6f8fa")), 0.55, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(polar(c.x, c.y, c.r - 0.5, angulo), polar(c.x, c.y, 0.38 * c.r, angulo));
      } else {
        const int n = static_cast<int>(c.valores.size());
        angulo = c.a0 + posicao(c) * (c.a1 - c.a0) / (n - 1);
        p.save();
        p.translate(c.x, c.y);
        p.rotate(angulo);
        QLinearGradient g(-0.3 * c.r, 0, 0.3 * c.r, 0);
        g.setColorAt(0, tom(c, QColor("#50555c")));
        g.setColorAt(1, tom(c, QColor("#2c2f34")));
        p.setBrush(g);
        p.drawRoundedRect(QRectF(-0.3 * c.r, -0.98 * c.r, 0.6 * c.r, 1.96 * c.r), 0.3 * c.r, 0.3 * c.r);
        p.setPen(QPen(tom(c, QColor("#f6f8fa")), 0.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, -0.9 * c.r), QPointF(0, -0.45 * c.r));
        p.restore();
      }
      break;
    }
    case Tipo::Chave: {
      const int n = static_cast<int>(c.valores.size());
      const double w = c.ret.width();
      const double x = c.x - w / 2 + 2.2 + posicao(c) * (w - 4.4) / (n - 1);
      QLinearGradient g(x - 2, 0, x + 2, 0);
      g.setColorAt(0, tom(c, QColor("#9aa1a9")));
      g.setColorAt(0.45, tom(c, QColor("#f1f4f7")));
      g.setColorAt(1, tom(c, QColor("#7d848c")));
      p.setPen(QPen(tom(c, QColor("#2a2d31")), 0.2));
      p.setBrush(g);
      p.drawRoundedRect(QRectF(x - 2, c.y - 2.1, 4, 4.2), 0.6, 0.6);
      break;
    }
    case Tipo::Fader:
    case Tipo::Cross: {
      const double v = valorNumero(c);
      const bool canal = c.tipo == Tipo::Fader;
      const QRectF capa = canal ? QRectF(c.x - 10.5, FADER_TOPO + (1 - v) * (FADER_BASE - FADER_TOPO) - 4.5, 21, 9)
                                : QRectF(XF0 + v * (XF1 - XF0) - 4.4, XFY - 10, 8.8, 20);
      QLinearGradient g(capa.topLeft(), canal ? capa.bottomLeft() : capa.topRight());
      g.setColorAt(0, tom(c, QColor("#4b4f56")));
      g.setColorAt(0.5, tom(c, QColor("#2a2d31")));
      g.setColorAt(1, tom(c, QColor("#3d4147")));
      p.setPen(QPen(tom(c, QColor("#0b0c0d")), 0.3));
      p.setBrush(g);
      p.drawRoundedRect(capa, 1, 1);
      p.setPen(QPen(tom(c, QColor("#eef1f4")), 0.5));
      if (canal)
        p.drawLine(QPointF(capa.left() + 1.2, capa.center().y()), QPointF(capa.right() - 1.2, capa.center().y()));
      else
        p.drawLine(QPointF(capa.center().x(), capa.top() + 1.2), QPointF(capa.center().x(), capa.bottom() - 1.2));
      break;
    }
    case Tipo::Botao: {
      const bool luz = energia && aceso(c) && ativo(c);
      QColor base = !energia ? LENTE_SEM_ENERGIA : luz ? c.acesa : c.redondo ? LENTE_REDONDA : LENTE;
      base = tom(c, base);
      p.setPen(QPen(QColor("#050506"), 0.3));
      if (luz) {
        // A soft glow around a lit lens.
        QColor halo = base;
        halo.setAlphaF(0.28);
        p.setPen(Qt::NoPen);
        p.setBrush(halo);
        if (c.redondo)
          p.drawEllipse(circulo(c.x, c.y, c.r + 1));
        else
          p.drawRoundedRect(c.ret.adjusted(-0.9, -0.9, 0.9, 0.9), 1.6, 1.6);
      }
      p.setBrush(base);
      if (c.redondo)
        p.drawEllipse(c.ret);
      else
        p.drawRoundedRect(c.ret, 0.8, 0.8);
      if (!c.titulo.empty() && ativo(c)) {
        const double tam = c.id == "corfx" ? (c.titulo.size() > 6 ? 1.75 : 2) : c.id == "fxon" ? 2.2 : 2;
        texto(p, q(c.titulo), c.ret.center().x(), c.ret.center().y(), tam, 0,
              escalar(luz ? TEXTO_ACESO : TEXTO_BOTAO, brilho(c)), QFont::DemiBold);
      }
      break;
    }
    case Tipo::Lampada: {
      const bool luz = energia && aceso(c);
      QColor cor = !energia ? LENTE_SEM_ENERGIA : luz ? VERMELHO : LAMPADA_APAGADA;
      if (!ativo(c)) {
        cor.setAlphaF(0.2);
      } else {
        cor = escalar(cor, brilho(c));
        if (luz) {
          QColor halo = cor;
          halo.setAlphaF(0.3);
          p.setPen(Qt::NoPen);
          p.setBrush(halo);
          p.drawEllipse(circulo(c.x, c.y, c.r + 0.9));
        }
      }
      p.setPen(Qt::NoPen);
      p.setBrush(cor);
      p.drawEllipse(circulo(c.x, c.y, c.r));
      break;
    }
    case Tipo::Medidor: {
      const int idx = std::stoi(c.arg) - 1;
      const int n = djm_.quadro().segmentos[static_cast<std::size_t>(idx)];
      const double passo = (MED_BASE - MED_TOPO) / 15;
      const double h = passo - 0.7;
      const bool aberto = ativo(c);
      p.setOpacity(aberto ? 1 : 0.35);
      p.setPen(Qt::NoPen);
      const double b = aberto ? brilho(c) : 1;
      for (int i = 0; i < 15; ++i) {
        const QColor cor = !energia ? SEG_SEM_ENERGIA
                           : i < n  ? corSegmento(SEGMENTOS[static_cast<std::size_t>(i)])
                                    : SEG_APAGADO;
        p.setBrush(escalar(cor, b));
        p.drawRect(QRectF(c.ret.left(), MED_BASE - (i + 1) * passo + 0.35, c.ret.width(), h));
      }
      p.setOpacity(1);
      break;
    }
    case Tipo::Tela:
      desenharTela(p, c);
      break;
    case Tipo::Jack:
      desenharJack(p, c);
      break;
  }
}

void PainelDJM::desenharTela(QPainter& p, const Controle& c) const {
  const bool energia = djm_.ligado();
  const bool aberto = ativo(c);
  QColor fundo = energia ? QColor("#05080b") : QColor("#020304");
  p.setPen(Qt::NoPen);
  p.setBrush(fundo);
  p.setOpacity(aberto ? 1 : 0.5);
  p.drawRect(c.ret);
  p.setOpacity(1);
  if (!aberto) return;
  const Quadro& qd = djm_.quadro();
  const double b = brilho(c);
  // Sizes as fractions of the panel width.
  struct Linha {
    double y, tamE, tamD;
    QColor corE, corD;
    bool monoE, negritoE;
  };
  const QColor nome = qd.efeitoAceso ? QColor("#ff6a50") : QColor("#ffffff");
  const std::array<Linha, 3> linhas{{
      {c.ret.top() + 9, 0.0215 * W, 0.018 * W, nome, QColor("#8fd0ff"), false, false},
      {c.ret.top() + 25, 0.029 * W, 0.013 * W, QColor("#ffffff"), QColor("#9aa4ae"), true, false},
      {c.ret.top() + 42, 0.031 * W, 0.017 * W, QColor("#ffb020"), QColor("#c9d4e0"), true, true},
  }};
  const double esq = c.ret.left() + 2, dir = c.ret.right() - 2;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& l = linhas[i];
    const QString e = QString::fromStdString(qd.tela[2 * i]), d = QString::fromStdString(qd.tela[2 * i + 1]);
    const QFont fd = fonte(p, l.tamD);
    const double wd = QFontMetricsF(fd, p.device()).horizontalAdvance(d);
    // A long name shrinks to the room the right text leaves.
    double tamE = l.tamE;
    const QFont fe = fonte(p, tamE, l.negritoE ? QFont::Bold : QFont::Normal, l.monoE);
    const double we = QFontMetricsF(fe, p.device()).horizontalAdvance(e);
    const double sobra = dir - esq - wd - 1.5;
    if (we > sobra && we > 0) tamE *= std::max(0.4, sobra / we);
    // The warm glow behind the texts.
    QColor brasa("#ffcf8a");
    brasa.setAlphaF(0.16);
    for (auto [dx, dy] : {std::pair{-0.25, 0.0}, std::pair{0.25, 0.0}, std::pair{0.0, -0.25}, std::pair{0.0, 0.25}}) {
      texto(p, e, esq + dx, l.y + dy, tamE, -1, brasa, l.negritoE ? QFont::Bold : QFont::Normal, 0, l.monoE);
      texto(p, d, dir + dx, l.y + dy, l.tamD, 1, brasa);
    }
    texto(p, e, esq, l.y, tamE, -1, escalar(l.corE, b), l.negritoE ? QFont::Bold : QFont::Normal, 0, l.monoE);
    texto(p, d, dir, l.y, l.tamD, 1, escalar(l.corD, b));
  }
}

void PainelDJM::desenharJack(QPainter& p, const Controle& c) const {
  const auto it = djm_.cabos().find(c.id);
  const bool plugado = it != djm_.cabos().end() && it->second;
  auto rca = [&](double x, double y, QColor anel) {
    p.setPen(QPen(tom(c, QColor("#9aa1a9")), 0.4));
    p.setBrush(tom(c, QColor("#c7ccd2")));
    p.drawEllipse(circulo(x, y, 2.6));
    p.setPen(Qt::NoPen);
    p.setBrush(tom(c, anel));
    p.drawEllipse(circulo(x, y, 1.8));
    p.setBrush(QColor("#050505"));
    p.drawEllipse(circulo(x, y, 0.7));
  };
  auto trs = [&](double x, double y) {
    p.setPen(QPen(tom(c, QColor("#7d848c")), 0.4));
    p.setBrush(tom(c, QColor("#1a1b1d")));
    p.drawEllipse(circulo(x, y, 3.2));
    p.setBrush(QColor("#000000"));
    p.drawEllipse(circulo(x, y, 1.3));
  };
  auto xlr = [&](double x, double y) {
    p.setPen(QPen(tom(c, QColor("#7d848c")), 0.4));
    p.setBrush(tom(c, QColor("#2a2c30")));
    p.drawEllipse(circulo(x, y, 4.6));
    p.setBrush(QColor("#050505"));
    p.drawEllipse(circulo(x, y, 3.4));
    p.setBrush(tom(c, QColor("#8d939b")));
    for (double a : {-60.0, 60.0, 180.0})
      p.drawEllipse(circulo(polar(x, y, 1.6, a).x(), polar(x, y, 1.6, a).y(), 0.45));
  };
  // A plug on a socket and its cable down to the bottom edge.
  auto plugue = [&](double x, double y, double r, QColor cor) {
    if (!plugado) return;
    p.setPen(QPen(tom(c, QColor("#0c0c0d")), 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(x, y), QPointF(x, HT));
    p.setPen(QPen(tom(c, QColor("#3b3f45")), 0.4));
    p.setBrush(tom(c, QColor("#17181a")));
    p.drawEllipse(circulo(x, y, r));
    p.setPen(Qt::NoPen);
    p.setBrush(tom(c, cor));
    p.drawEllipse(circulo(x, y, r * 0.45));
  };
  const double x = c.x;
  if (c.arg == "ac") {
    p.setPen(QPen(tom(c, QColor("#6b7178")), 0.4));
    p.setBrush(tom(c, QColor("#0e0f10")));
    p.drawRoundedRect(QRectF(x - 4.5, 40, 9, 10), 1, 1);
    p.setBrush(tom(c, QColor("#b9bec4")));
    for (double dx : {-2.0, 0.0, 2.0}) p.drawRect(QRectF(x + dx - 0.4, 43.5, 0.8, 3));
    if (plugado) {
      p.setPen(QPen(tom(c, QColor("#0c0c0d")), 2.6, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(x, 47), QPointF(x, HT));
      p.setPen(QPen(tom(c, QColor("#3b3f45")), 0.4));
      p.setBrush(tom(c, QColor("#151618")));
      p.drawRoundedRect(QRectF(x - 5, 39, 10, 12), 1.5, 1.5);
    }
  } else if (c.arg == "power") {
    p.setPen(QPen(tom(c, QColor("#6b7178")), 0.4));
    p.setBrush(tom(c, QColor("#0e0f10")));
    p.drawRoundedRect(QRectF(x - 3.5, 21, 7, 13), 1, 1);
    const double yl = plugado ? 26 : 29.4;
    p.setBrush(tom(c, plugado ? QColor("#d9dde2") : QColor("#5b6067")));
    p.drawRoundedRect(QRectF(x - 2.6, yl - 2.6, 5.2, 5.2), 0.8, 0.8);
    texto(p, plugado ? "I" : "O", x, 41, 2, 0, tom(c, TEXTO));
  } else if (c.arg == "xlr2") {
    for (double xx : {x - 6, x + 6}) {
      xlr(xx, 48);
      plugue(xx, 48, 4.3, QColor("#8d939b"));
    }
  } else if (c.arg == "xlr1") {
    xlr(x, 48);
    trs(x, 48);
    plugue(x, 48, 4.3, QColor("#8d939b"));
  } else if (c.arg == "rca2") {
    rca(x, 40, QColor("#eef1f4"));
    rca(x, 54, QColor("#e0342b"));
    plugue(x, 40, 3, QColor("#eef1f4"));
    plugue(x, 54, 3, QColor("#e0342b"));
  } else if (c.arg == "trs2") {
    trs(x, 40);
    trs(x, 54);
    plugue(x, 40, 3.4, QColor("#8d939b"));
    plugue(x, 54, 3.4, QColor("#8d939b"));
  } else if (c.arg == "trs1") {
    trs(x, 48);
    plugue(x, 48, 3.4, QColor("#8d939b"));
  } else if (c.arg == "coax") {
    rca(x, 47, QColor("#f2a23a"));
    plugue(x, 47, 3, QColor("#f2a23a"));
  } else if (c.arg == "gnd") {
    p.setPen(QPen(tom(c, QColor("#7d848c")), 0.4));
    p.setBrush(tom(c, QColor("#b9922e")));
    p.drawEllipse(circulo(x, 48, 2.8));
    p.setPen(QPen(tom(c, QColor("#3d3116")), 0.5));
    p.drawLine(QPointF(x - 1.8, 48), QPointF(x + 1.8, 48));
    if (plugado) {
      p.setPen(QPen(tom(c, QColor("#2fae4a")), 1.2, Qt::SolidLine, Qt::RoundCap));
      QPainterPath fio(QPointF(x, 48));
      fio.cubicTo(QPointF(x + 3, 60), QPointF(x - 2, 75), QPointF(x + 1, HT));
      p.setBrush(Qt::NoBrush);
      p.drawPath(fio);
    }
  }
  // The labels go over the cables, so they are drawn with the moving parts.
  p.setOpacity(ativo(c) ? 1 : 0.12);
  texto(p, q(c.titulo), x, 71, 1.8, 0, TEXTO);
  if (c.id == "ac") texto(p, "~ 220V", x, 76, 1.6, 0, QColor("#9aa3ad"));
  if (c.arg == "xlr2") {
    texto(p, "L", x - 6, 56, 1.6, 0, TEXTO);
    texto(p, "R", x + 6, 56, 1.6, 0, TEXTO);
  }
  p.setOpacity(1);
}

// A new control flashes white: brightness on its body, a white glow over its marks.
void PainelDJM::desenharBrilho(QPainter& p, const Controle& c) const {
  const double i = intensidadeNovo();
  if (i <= 0) return;
  const QRectF r = c.marcas;
  QRadialGradient g(r.center(), std::max(r.width(), r.height()) / 2);
  QColor branco(255, 255, 255);
  branco.setAlphaF(0.5 * i);
  g.setColorAt(0, branco);
  branco.setAlphaF(0.3 * i);
  g.setColorAt(0.75, branco);
  branco.setAlphaF(0);
  g.setColorAt(1, branco);
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawRect(r);
}

// ---------------------------------------------------------------------------------------------
// Pointer

int PainelDJM::acharEm(QPointF px, bool& traseira, QPointF& mm) const {
  const double s = escala();
  const std::string& v = djm_.vista();
  traseira = false;
  if (v == "traseira") {
    traseira = true;
  } else if (v == "ambas" && px.y() >= topoTraseira()) {
    traseira = true;
  } else if (px.y() > H * s) {
    return -1;
  }
  mm = QPointF(px.x() / s, (px.y() - (traseira ? topoTraseira() : 0)) / s);
  for (std::size_t i = 0; i < controles_.size(); ++i) {
    const auto& c = controles_[i];
    if (c.traseira != traseira) continue;
    const double dx = mm.x() - c.x, dy = mm.y() - c.y;
    bool dentro = false;
    switch (c.tipo) {
      case Tipo::Knob:
      case Tipo::Seletor:
        dentro = std::hypot(dx, dy) <= c.r + 2.5;
        break;
      case Tipo::Chave:
        dentro = std::abs(dx) <= c.ret.width() / 2 + 1.5 && std::abs(dy) <= 4.5;
        break;
      case Tipo::Fader:
      case Tipo::Cross:
      case Tipo::Jack:
        dentro = c.ret.contains(mm);
        break;
      case Tipo::Botao:
        dentro = c.redondo ? std::hypot(dx, dy) <= c.r : c.ret.contains(mm);
        break;
      default:
        break;
    }
    if (dentro) return static_cast<int>(i);
  }
  return -1;
}

void PainelDJM::mousePressEvent(QMouseEvent* e) {
  if (destruido_ || djm_.travado() || e->button() != Qt::LeftButton) return;
  bool traseira = false;
  QPointF mm;
  const int i = acharEm(e->position(), traseira, mm);
  if (i < 0 || !ativo(controles_[static_cast<std::size_t>(i)])) return;
  gesto_ = Gesto{i, e->position().y()};
  segurado_ = i;
  sujar(i);
  apertar(i, mm);
}

void PainelDJM::mouseDoubleClickEvent(QMouseEvent* e) {
  if (destruido_ || djm_.travado() || e->button() != Qt::LeftButton) return;
  bool traseira = false;
  QPointF mm;
  const int i = acharEm(e->position(), traseira, mm);
  if (i >= 0 && controles_[static_cast<std::size_t>(i)].tipo == Tipo::Knob &&
      ativo(controles_[static_cast<std::size_t>(i)])) {
    const auto& c = controles_[static_cast<std::size_t>(i)];
    gesto_ = Gesto{i, e->position().y()};
    gesto_.fim = true;
    segurado_ = i;
    sujar(i);
    ultimoToque_ = -1e12;
    djm_.mexer(c.id, 0.5, c.canal);
    return;
  }
  mousePressEvent(e);
}

void PainelDJM::apertar(int i, QPointF mm) {
  const auto& c = controles_[static_cast<std::size_t>(i)];
  switch (c.tipo) {
    case Tipo::Knob: {
      const double t = agora();
      if (ultimoToqueControle_ == i && t - ultimoToque_ < INTERVALO_DUPLO_MS) {
        gesto_.fim = true;
        ultimoToque_ = -1e12;
        djm_.mexer(c.id, 0.5, c.canal);
        return;
      }
      ultimoToque_ = t;
      ultimoToqueControle_ = i;
      gesto_.v0 = valorNumero(c);
      break;
    }
    case Tipo::Seletor:
      gesto_.passo0 = posicao(c);
      break;
    case Tipo::Fader:
    case Tipo::Cross:
      djm_.mexer(c.id, valorFaderEm(c.tipo, mm), c.canal);
      break;
    case Tipo::Chave: {
      const int n = static_cast<int>(c.valores.size());
      const double w = c.ret.width();
      const double passo = (w - 4.4) / (n - 1);
      int j = static_cast<int>(std::lround((mm.x() - (c.x - w / 2 + 2.2)) / passo));
      j = std::clamp(j, 0, n - 1);
      const int atual = posicao(c);
      if (j == atual) j = atual == n - 1 ? atual - 1 : atual + 1;
      djm_.mexer(c.id, c.valores[static_cast<std::size_t>(j)], c.canal);
      break;
    }
    case Tipo::Botao:
      if (c.id == "cue")
        djm_.mexer("cue", !djm_.valor("cue", *c.canal + 1).booleano(), c.canal);
      else if (c.id == "mastercue")
        djm_.mexer("mastercue", !djm_.valor("mastercue").booleano());
      else if (c.id == "corfx")
        djm_.apertarCor(c.arg);
      else if (c.id == "fxfreq")
        djm_.alternarBanda(c.arg);
      else if (c.id == "fxon")
        djm_.mexer("fxon", !djm_.fxLigado());
      else if (c.id == "autotap")
        djm_.mexer("autotap", djm_.valor("autotap").texto() == "AUTO" ? "TAP" : "AUTO");
      else if (c.id == "tap")
        djm_.baterTap();
      else if (c.arg == "<" || c.arg == ">")
        djm_.passoBeat(c.arg == "<" ? -1 : 1);
      else if (c.id == "fxbeat" && !djm_.apertarBeat(c.arg))
        piscar(i);
      break;
    case Tipo::Jack: {
      const auto it = djm_.cabos().find(c.id);
      djm_.plugar(c.id, !(it != djm_.cabos().end() && it->second), true);
      break;
    }
    default:
      break;
  }
}

void PainelDJM::mouseMoveEvent(QMouseEvent* e) {
  if (gesto_.controle < 0) return;
  arrastar(e->position(), e->modifiers());
}

void PainelDJM::arrastar(QPointF px, Qt::KeyboardModifiers mods) {
  const auto& c = controles_[static_cast<std::size_t>(gesto_.controle)];
  if (destruido_ || djm_.travado() || !ativo(c)) return;
  switch (c.tipo) {
    case Tipo::Knob: {
      if (gesto_.fim) return;
      const double curso = (mods & Qt::ShiftModifier) ? 600 : 160;
      const double v = arredondar(gesto_.v0 + (gesto_.y0 - px.y()) / curso);
      if (std::abs(v - valorNumero(c)) > 0.0001) djm_.mexer(c.id, v, c.canal);
      break;
    }
    case Tipo::Seletor: {
      const int passos = static_cast<int>(std::lround((gesto_.y0 - px.y()) / 14));
      if (passos != 0) gesto_.moveu = true;
      const int n = static_cast<int>(c.valores.size());
      const int j = std::clamp(gesto_.passo0 + passos, 0, n - 1);
      if (j != posicao(c)) djm_.mexer(c.id, c.valores[static_cast<std::size_t>(j)], c.canal);
      break;
    }
    case Tipo::Fader:
    case Tipo::Cross: {
      // Faders sit on the top view, whose millimetres start at the widget's top edge.
      const double v = valorFaderEm(c.tipo, px / escala());
      if (v != valorNumero(c)) djm_.mexer(c.id, v, c.canal);
      break;
    }
    default:
      break;
  }
}

void PainelDJM::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  soltar();
}

void PainelDJM::soltar() {
  const int i = gesto_.controle;
  if (i < 0) return;
  const auto& c = controles_[static_cast<std::size_t>(i)];
  // A click without a step advances the selector, wrapping at the last position.
  if (c.tipo == Tipo::Seletor && !gesto_.moveu && !destruido_ && !djm_.travado() && ativo(c)) {
    const int n = static_cast<int>(c.valores.size());
    djm_.mexer(c.id, c.valores[static_cast<std::size_t>((posicao(c) + 1) % n)], c.canal);
  }
  gesto_ = Gesto{};
  segurado_ = -1;
  sujar(i);
}

bool PainelDJM::event(QEvent* e) {
  // A lost capture ends the gesture where it stands.
  if (e->type() == QEvent::UngrabMouse || e->type() == QEvent::WindowDeactivate) {
    if (gesto_.controle >= 0) {
      const int i = gesto_.controle;
      gesto_ = Gesto{};
      segurado_ = -1;
      sujar(i);
    }
  }
  return QWidget::event(e);
}

}  // namespace k7
