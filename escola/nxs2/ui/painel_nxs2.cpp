#include "escola/nxs2/ui/painel_nxs2.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "escola/nxs2/ui/desenho.h"

namespace k7 {

using namespace nxs2;

namespace {

constexpr double PI = std::numbers::pi;

// The display's layout in grid units, from the panel-width percentages the player's screen
// was designed in: padding 0.8 %, gaps 0.6 %, texts 2.1 %, time 3.4 %, bottom row 1.7 %,
// bottom numbers 2.7 %.
constexpr double PAD = LARGURA * .008, VAO = LARGURA * .006;
constexpr double T_TEXTO = LARGURA * .021, T_TEMPO = LARGURA * .034, T_BAIXO = LARGURA * .017, T_VALOR = LARGURA * .027;
constexpr double TX0 = TELA[0] + PAD, TX1 = TELA[2] - PAD;
constexpr double TOPO0 = TELA[1] + PAD, TOPO1 = TOPO0 + T_TEMPO * 1.2;
constexpr double BAIXO1 = TELA[3] - PAD, BAIXO0 = BAIXO1 - T_VALOR * 1.15;
constexpr double MEIO0 = TOPO1 + VAO, MEIO1 = BAIXO0 - VAO;
constexpr double NOME_X1 = 540;
const QRectF R_BPM(TX0, BAIXO0, 330 - TX0, BAIXO1 - BAIXO0);
const QRectF R_TEMPO_V(454, BAIXO0, 96, BAIXO1 - BAIXO0);
const QRectF R_RANGE(580, BAIXO0 + 4, 70, BAIXO1 - BAIXO0 - 8);
const QRectF R_MT(660, BAIXO0, TX1 - 660, BAIXO1 - BAIXO0);

constexpr double R_JOG = JOG_R;

// Fonts of the per-frame layer, made once.
struct Fontes {
  QFont texto = fonte(Face::texto, 600);
  QFont mono = fonte(Face::mono, 600);
  QFont mono500 = fonte(Face::mono, 500);
};
const Fontes& fontes() {
  static const Fontes f;
  return f;
}

// Grooves of the rubber, one every 3°, from radius 265 to R − 14, 3 units wide, as thin
// convex quads: 120 small convex fills cost a fraction of one path holding them all.
const std::array<QPolygonF, 120>& sulcos() {
  static const auto s = [] {
    std::array<QPolygonF, 120> r;
    for (int i = 0; i < 120; ++i) {
      const double a = i * 3 * PI / 180, cs = std::cos(a), sn = std::sin(a);
      const double nx = -sn * 1.5, ny = cs * 1.5, r0 = 265, r1 = R_JOG - 14;
      r[static_cast<std::size_t>(i)] << QPointF(r0 * cs + nx, r0 * sn + ny) << QPointF(r1 * cs + nx, r1 * sn + ny)
                                     << QPointF(r1 * cs - nx, r1 * sn - ny) << QPointF(r0 * cs - nx, r0 * sn - ny);
    }
    return r;
  }();
  return s;
}

constexpr double PERIODO_DOS_SULCOS = 3;             // degrees
constexpr double MEMORIA_DOS_SULCOS = 24.0 * (1 << 20);  // bytes a panel may keep for their steps

void pintarSulcos(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 140));
  for (const QPolygonF& s : sulcos()) p.drawConvexPolygon(s);
}

// The step nearest to a turn of the wheel, in degrees of any sign.
std::size_t passoDosSulcos(double graus, std::size_t passos) {
  double r = std::fmod(graus, PERIODO_DOS_SULCOS);
  if (r < 0) r += PERIODO_DOS_SULCOS;
  return static_cast<std::size_t>(std::lround(r / PERIODO_DOS_SULCOS * static_cast<double>(passos))) % passos;
}

// Segments of the position ring, from twelve o'clock clockwise.
const std::array<QLineF, 60>& segmentos() {
  static const auto s = [] {
    std::array<QLineF, 60> r;
    for (int i = 0; i < 60; ++i) {
      const double a = i / 60.0 * 2 * PI - PI / 2, c = std::cos(a), sn = std::sin(a);
      r[static_cast<std::size_t>(i)] = QLineF(82 * c, 82 * sn, 104 * c, 104 * sn);
    }
    return r;
  }();
  return s;
}

// The two light sectors of the platter, half a turn apart, before turning. Their gradient is
// lit only within 38 units of the sector's axis, and the centre display covers them inside
// radius 123, so each is drawn as the convex part that can show: a band from radius 110 out
// to the platter's edge.
const std::array<QPolygonF, 2>& setores() {
  static const auto s = [] {
    const double y = 0.08 * 2 * JOG_TOPO;  // the gradient spans ±238 and lights .42 to .58 of it
    const double xBorda = std::sqrt(250.0 * 250 - y * y);
    QPolygonF um;
    um << QPointF(110, -y) << QPointF(xBorda, -y) << QPointF(250, 0) << QPointF(xBorda, y) << QPointF(110, y);
    QPolygonF outro;
    for (const QPointF& pt : um) outro << -pt;
    return std::array<QPolygonF, 2>{um, outro};
  }();
  return s;
}

QImage novaImagem(QSize tamanho, qreal dpr) {
  QImage im(tamanho * dpr, QImage::Format_ARGB32_Premultiplied);
  im.setDevicePixelRatio(dpr);
  im.fill(Qt::transparent);
  return im;
}

}  // namespace

const QString& PainelNXS2::Texto::para(const std::string& s) {
  if (s == de) return q;
  de = s;
  // Times and numbers change every frame and are plain ASCII: written into the same buffer.
  const bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) {
    q = QString::fromStdString(s);
    return q;
  }
  q.resize(static_cast<qsizetype>(s.size()));
  QChar* d = q.data();
  for (std::size_t i = 0; i < s.size(); ++i) d[i] = QLatin1Char(s[i]);
  return q;
}

PainelNXS2::PainelNXS2(NXS2& nxs2, QWidget* pai) : QWidget(pai), n_(nxs2) {
  corDeck_ = QColor(QString::fromStdString(n_.opcoes().cor));
  if (!corDeck_.isValid()) corDeck_ = QColor(0xff, 0x3b, 0x3b);
  QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
  // Opaque, so that a frame repaints only the panel and not the window behind it: the rounded
  // corners are filled with the window's colour first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  n_.definirLargura(width());
}

int PainelNXS2::heightForWidth(int w) const {
  return static_cast<int>(std::lround(w * ALTURA / LARGURA));
}
QSize PainelNXS2::sizeHint() const {
  return {486, heightForWidth(486)};
}
QSize PainelNXS2::minimumSizeHint() const {
  return {243, heightForWidth(243)};
}

void PainelNXS2::desenhar() {
  n_.desenhar();
  update();
}

void PainelNXS2::resizeEvent(QResizeEvent*) {
  n_.definirLargura(width());
}

void PainelNXS2::hideEvent(QHideEvent*) {
  n_.ponteiroCancelado();
}

void PainelNXS2::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  n_.definirLargura(width());  // a hidden widget gets its resize event only when shown
  n_.ponteiroAbaixo(e->position().x(), e->position().y(), e->modifiers().testFlag(Qt::ShiftModifier));
  update();
}

void PainelNXS2::mouseMoveEvent(QMouseEvent* e) {
  n_.ponteiroMove(e->position().x(), e->position().y());
  update();
}

void PainelNXS2::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  n_.ponteiroAcima(e->position().x(), e->position().y());
  update();
}

void PainelNXS2::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int canto = linhasDoCanto();
  const QColor fundo = palette().color(QPalette::Window);
  p.fillRect(QRect(0, 0, width(), canto), fundo);
  p.fillRect(QRect(0, height() - canto, width(), canto), fundo);
  pintar(p);
}

void PainelNXS2::prepararCaches() {
  const qreal dpr = devicePixelRatioF();
  if (tamanhoCache_ == size() && dprCache_ == dpr && !corpo_.isNull()) return;
  tamanhoCache_ = size();
  dprCache_ = dpr;
  ++geracao_;
  const double k = width() / LARGURA;

  corpo_ = novaImagem(size(), dpr);
  {
    QPainter p(&corpo_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(k, k);
    pintarCorpo(p);
    // The display's fixed parts: background, the waveform's frame lines, the bottom labels.
    p.fillRect(QRectF(QPointF(TELA[0], TELA[1]), QPointF(TELA[2], TELA[3])), cor(0x03060a));
    p.fillRect(QRectF(TX0, MEIO0, TX1 - TX0, MEIO1 - MEIO0), Qt::black);
    p.setPen(QPen(cor(0x10161c), 1));
    p.drawLine(QPointF(TX0, MEIO0), QPointF(TX1, MEIO0));
    p.drawLine(QPointF(TX0, MEIO1), QPointF(TX1, MEIO1));
    const QColor cinza = cor(0x8ea0b2);
    const QFont& f = fontes().texto;
    texto(p, QRectF(332, BAIXO0, 60, BAIXO1 - BAIXO0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral(" BPM"),
          T_BAIXO, f, cinza);
    texto(p, QRectF(380, BAIXO0, 72, BAIXO1 - BAIXO0), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("TEMPO "),
          T_BAIXO, f, cinza);
    texto(p, QRectF(552, BAIXO0, 20, BAIXO1 - BAIXO0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("%"), T_BAIXO,
          f, cinza);
    p.setPen(QPen(cor(0x3a4652), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(R_RANGE, 3, 3);
  }

  // The wheel's still layers, drawn about the wheel's centre.
  const QRectF roda(JOG_X - R_JOG - 2, JOG_Y - R_JOG - 2, 2 * R_JOG + 4, 2 * R_JOG + 4);
  const auto borracha = [](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(cor(0x060607));
    p.drawEllipse(QPointF(0, 0), R_JOG, R_JOG);
    QRadialGradient g(QPointF(0, 0), R_JOG - 4, QPointF(0, 0), JOG_BORRACHA);
    g.setColorAt(0, cor(0x2a2b2e));
    g.setColorAt(.5, cor(0x1a1b1d));
    g.setColorAt(1, cor(0x0c0c0d));
    p.setBrush(g);
    p.drawEllipse(QPointF(0, 0), R_JOG - 4, R_JOG - 4);
  };
  // The grooves repeat every 3°, so the rubber with its grooves is drawn once for each of a few
  // turns within that period and a turning wheel costs one copy a frame instead of 120
  // antialiased fills. The steps are about a device pixel apart at the grooves' outer end; at
  // sizes where that many pictures would take too much memory the grooves are drawn live.
  jogSulcos_.clear();
  const double raioDev = (R_JOG - 14) * k * dprCache_;
  const int passos = std::clamp(static_cast<int>(std::ceil(PERIODO_DOS_SULCOS * PI / 180 * raioDev)), 2, 12);
  const double bytes = std::pow((2 * R_JOG + 4) * k * dprCache_, 2) * 4;
  if (bytes * passos <= MEMORIA_DOS_SULCOS) {
    for (int i = 0; i < passos; ++i) {
      const double graus = PERIODO_DOS_SULCOS * i / passos;
      jogSulcos_.push_back(sprite(roda, [&borracha, graus](QPainter& p) {
        p.translate(JOG_X, JOG_Y);
        borracha(p);
        p.rotate(graus);
        pintarSulcos(p);
      }));
    }
  }
  jogFundo_ = sprite(roda, [&borracha](QPainter& p) {
    p.translate(JOG_X, JOG_Y);
    borracha(p);
  });
  jogPrato_ = sprite(roda, [](QPainter& p) {
    p.translate(JOG_X, JOG_Y);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(cor(0x8a9097), 5));
    p.drawEllipse(QPointF(0, 0), 254, 254);
    QRadialGradient prato(QPointF(0, 0), JOG_TOPO, QPointF(-70, -90), 20);
    prato.setColorAt(0, cor(0x5c6168));
    prato.setColorAt(.5, cor(0x2c3035));
    prato.setColorAt(1, cor(0x16181b));
    p.setPen(Qt::NoPen);
    p.setBrush(prato);
    p.drawEllipse(QPointF(0, 0), 252, 252);
    // Brushed rings are circles about the centre: turning them changes nothing.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 9), 1.2));
    for (double r = 138; r < 250; r += 5) p.drawEllipse(QPointF(0, 0), r, r);
  });
  // The centre display hides the turning sectors beneath it; its ring's segments stand still,
  // only which one is lit moves.
  const QRectF centro(JOG_X - JOG_CENTRO - 6, JOG_Y - JOG_CENTRO - 6, 2 * JOG_CENTRO + 12, 2 * JOG_CENTRO + 12);
  jogCentro_ = sprite(centro, [](QPainter& p) {
    p.translate(JOG_X, JOG_Y);
    p.setPen(QPen(cor(0x2b2e32), 6));
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(0, 0), JOG_CENTRO, JOG_CENTRO);
    p.setPen(QPen(QColor(255, 255, 255, 18), 4));
    p.drawLines(segmentos().data(), static_cast<int>(segmentos().size()));
  });

  // The tempo cursor about y = 0, moved to its place by whole pixels.
  cursor_ = sprite(QRectF(866, -32, 68, 64), [](QPainter& p) { pintarCursor(p, 0); });

  for (std::size_t i = 0; i < CONTROLES.size(); ++i) {
    const Peca& pc = CONTROLES[i];
    if (!temLuz(pc)) continue;
    const QRectF c = pc.circulo ? QRectF(pc.a - pc.c, pc.b - pc.c, 2 * pc.c, 2 * pc.c)
                                : QRectF(QPointF(pc.a, pc.b), QPointF(pc.c, pc.d));
    luzes_[i] = sprite(c.adjusted(-14, -14, 14, 14), [&pc](QPainter& p) { pintarLuz(p, pc, 1); });
  }
}

template <class F>
PainelNXS2::Sprite PainelNXS2::sprite(const QRectF& grade, F&& desenho) const {
  const double k = width() / LARGURA;
  const QRect dev = QRectF(grade.x() * k, grade.y() * k, grade.width() * k, grade.height() * k).toAlignedRect();
  Sprite s{novaImagem(dev.size(), dprCache_), QPointF(dev.topLeft())};
  QPainter p(&s.im);
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(-dev.x(), -dev.y());
  p.scale(k, k);
  desenho(p);
  return s;
}

void PainelNXS2::blit(QPainter& p, const Sprite& s, double opacidade, QPointF deslocamento) const {
  const QTransform grade = p.worldTransform();
  p.setWorldTransform(base_);
  p.setOpacity(opacidade);
  p.drawImage(s.origem + deslocamento, s.im);
  p.setOpacity(1);
  p.setWorldTransform(grade);
}

void PainelNXS2::escrever(QPainter& p, Escrito& e, const QRectF& caixa, int alinhamento, const QString& s,
                          double tamanho, const QFont& f, const QColor& c) {
  // Laying out and drawing a text costs more than the rest of a frame's small pieces, and most
  // of them read the same from frame to frame: each is drawn once into a picture aligned to the
  // device pixels it covers, so the blit puts down exactly the pixels drawing it would.
  if (e.geracao != geracao_ || e.s != s || e.c != c || e.caixa != caixa) {
    e.geracao = geracao_;
    e.s = s;
    e.c = c;
    e.caixa = caixa;
    e.sp = sprite(caixa, [&](QPainter& q) {
      q.setRenderHint(QPainter::TextAntialiasing);
      texto(q, caixa, alinhamento, s, tamanho, f, c);
    });
  }
  blit(p, e.sp);
}

int PainelNXS2::linhasDoCanto() const {
  return static_cast<int>(std::ceil(18 * width() / LARGURA)) + 1;
}

void PainelNXS2::pintar(QPainter& p) {
  prepararCaches();
  base_ = p.worldTransform();
  // One plain blend at a whole pixel: Qt blits it row by row (a copy in Source mode onto an
  // RGB32 window goes through its span functions instead, three to four times slower).
  p.drawImage(QPointF(0, 0), corpo_);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const double k = width() / LARGURA;
  p.scale(k, k);
  pintarLuzes(p);
  pintarDinamicos(p);
  pintarTela(p);
  pintarJog(p);
  p.restore();
}

void PainelNXS2::pintarLuzes(QPainter& p) {
  const QuadroNXS2& q = n_.quadro();
  if (q.pressionada >= 0) {
    const Peca& pc = CONTROLES[static_cast<std::size_t>(q.pressionada)];
    if (pc.forma != Forma::knob) {
      // Pressed: the piece a fifth brighter.
      p.save();
      p.setCompositionMode(QPainter::CompositionMode_Plus);
      static const auto contornos = [] {
        std::array<QPainterPath, CONTROLES.size()> c;
        for (std::size_t i = 0; i < CONTROLES.size(); ++i) c[i] = contorno(CONTROLES[i]);
        return c;
      }();
      p.fillPath(contornos[static_cast<std::size_t>(q.pressionada)], QColor(40, 40, 40));
      p.restore();
    }
  }
  for (std::size_t i = 0; i < CONTROLES.size(); ++i)
    if (q.luz[i] > 0) blit(p, luzes_[i], q.luz[i]);
}

void PainelNXS2::pintarDinamicos(QPainter& p) {
  const QuadroNXS2& q = n_.quadro();
  int k = 0;
  for (const Peca& pc : CONTROLES)
    if (pc.forma == Forma::knob) pintarKnob(p, pc, q.knobGraus[static_cast<std::size_t>(k++)]);
  blit(p, cursor_, 1, QPointF(0, std::round(q.cursorY * width() / LARGURA)));
}

void PainelNXS2::pintarTela(QPainter& p) {
  const QuadroNXS2& q = n_.quadro();
  const Fontes& f = fontes();
  const QColor branco = Qt::white;

  // Top row: the cover where the player shows artwork, the name cut to its room, the time at
  // the right.
  if (capaDe_ != q.capa.get()) {
    capaDe_ = q.capa.get();
    capa_ = QImage();
    if (q.capa) capa_.loadFromData(q.capa->data(), static_cast<int>(q.capa->size()), "JPG");
    capaSprite_ = Sprite{};
    nomeCortado_ = QString();
  }
  const double ladoDaCapa = capa_.isNull() ? 0 : TOPO1 - TOPO0;
  const double nomeX0 = TX0 + (ladoDaCapa > 0 ? ladoDaCapa + 6 : 0);
  if (!capa_.isNull()) {
    // Scaled once into a picture of its device pixels, not every frame.
    if (capaGeracao_ != geracao_ || capaSprite_.im.isNull()) {
      capaGeracao_ = geracao_;
      capaSprite_ = sprite(QRectF(TX0, TOPO0, ladoDaCapa, ladoDaCapa), [&](QPainter& q2) {
        q2.setRenderHint(QPainter::SmoothPixmapTransform, true);
        q2.drawImage(QRectF(TX0, TOPO0, ladoDaCapa, ladoDaCapa), capa_);
      });
    }
    blit(p, capaSprite_);
  }
  const QString& nome = nome_.para(q.nome);
  if (nomeCortadoDe_ != q.nome || nomeCortado_.isNull()) {
    nomeCortadoDe_ = q.nome;
    const double escalaFonte = T_TEXTO / PX_BASE;
    nomeCortado_ = QFontMetricsF(f.texto).elidedText(nome, Qt::ElideRight, (NOME_X1 - nomeX0) / escalaFonte);
  }
  escrever(p, escritos_[0], QRectF(nomeX0, TOPO0, NOME_X1 - nomeX0, TOPO1 - TOPO0), Qt::AlignLeft | Qt::AlignVCenter,
           nomeCortado_, T_TEXTO, f.texto, branco);
  escrever(p, escritos_[1], QRectF(NOME_X1, TOPO0, TX1 - NOME_X1, TOPO1 - TOPO0), Qt::AlignRight | Qt::AlignVCenter,
           tempo_.para(q.tempo), T_TEMPO, f.mono, branco);

  // Bottom row.
  escrever(p, escritos_[2], R_BPM, Qt::AlignRight | Qt::AlignVCenter, bpm_.para(q.bpm), T_VALOR, f.mono, branco);
  escrever(p, escritos_[3], R_TEMPO_V, Qt::AlignLeft | Qt::AlignVCenter, tempoPct_.para(q.tempoTexto), T_VALOR, f.mono,
           cor(0xffb020));
  if (rangeDe_.data() != q.range.data()) {  // the names are constants: their address says which
    rangeDe_ = q.range;
    range_ = QString::fromUtf8(q.range.data(), static_cast<qsizetype>(q.range.size()));
  }
  escrever(p, escritos_[4], R_RANGE, Qt::AlignCenter, range_, T_BAIXO, f.texto, cor(0x8ea0b2));
  escrever(p, escritos_[5], R_MT, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("MT"), T_BAIXO, f.texto,
           q.mt ? cor(0xff3b3b) : cor(0x2a333c));

  // The waveform's 700 × 170 surface, stretched over the middle. Its bars are thinner than a
  // pixel at most sizes: they are written straight into a picture of the area (the pixels whose
  // centres they cover, blended as an aliased fill would), which then goes down in one copy.
  if (!q.temOnda) return;
  const double k = width() / LARGURA, dpr = dprCache_;
  const QRectF area(TX0 * k * dpr, MEIO0 * k * dpr, (TX1 - TX0) * k * dpr, (MEIO1 - MEIO0) * k * dpr);
  const QRect dev = area.toAlignedRect();
  if (ondaTela_.im.size() != dev.size()) ondaTela_.im = QImage(dev.size(), QImage::Format_RGB32);
  ondaTela_.im.setDevicePixelRatio(dpr);
  ondaTela_.origem = QPointF(dev.topLeft()) / dpr;
  QImage& im = ondaTela_.im;
  im.fill(Qt::black);
  const double sx = area.width() / 700, sy = area.height() / 170;
  const double ox = area.x() - dev.x(), oy = area.y() - dev.y();
  const auto coluna = [](double v) { return static_cast<int>(std::ceil(v - 0.5)); };
  const auto pintarRet = [&](double x0, double y0, double x1, double y1, QRgb cor, int alfa) {
    const int xa = std::max(0, coluna(ox + x0 * sx)), xb = std::min(im.width(), coluna(ox + x1 * sx));
    const int ya = std::max(0, coluna(oy + y0 * sy)), yb = std::min(im.height(), coluna(oy + y1 * sy));
    const int resto = 255 - alfa;
    const int r = qRed(cor) * alfa, g = qGreen(cor) * alfa, bl = qBlue(cor) * alfa;
    for (int y = ya; y < yb; ++y) {
      auto* linha = reinterpret_cast<QRgb*>(im.scanLine(y));
      for (int x = xa; x < xb; ++x) {
        const QRgb d = linha[x];
        linha[x] = qRgb((r + qRed(d) * resto + 127) / 255, (g + qGreen(d) * resto + 127) / 255,
                        (bl + qBlue(d) * resto + 127) / 255);
      }
    }
  };
  for (int i = 0; i < q.nBarras; ++i) {
    const BarraOnda& b = q.barras[static_cast<std::size_t>(i)];
    pintarRet(b.x, b.y0, b.x + 2, b.y1, qRgb(90, 150, 255), b.tocada ? 140 : 242);
  }
  for (int i = 0; i < q.nLinhas; ++i) {
    const LinhaBeat& l = q.linhas[static_cast<std::size_t>(i)];
    pintarRet(l.x - l.largura / 2, 0, l.x + l.largura / 2, l.altura, qRgb(255, 255, 255), 89);
  }
  pintarRet(349, 0, 351, 170, qRgb(255, 255, 255), 255);
  blit(p, ondaTela_);
}

void PainelNXS2::pintarJog(QPainter& p) {
  const QuadroNXS2& q = n_.quadro();
  const Fontes& f = fontes();
  const double graus = q.giro * 180 / PI;
  if (jogSulcos_.empty()) {
    blit(p, jogFundo_);
    p.save();
    p.translate(JOG_X, JOG_Y);
    p.rotate(graus);
    pintarSulcos(p);
    p.restore();
  } else {
    blit(p, jogSulcos_[passoDosSulcos(graus, jogSulcos_.size())]);
  }
  p.save();
  p.translate(JOG_X, JOG_Y);

  p.setBrush(Qt::NoBrush);
  if (q.toque == ToqueJog::borda) {
    QColor c = corDeck_;
    c.setAlphaF(.8f);
    p.setPen(QPen(c, 6));
    p.drawEllipse(QPointF(0, 0), R_JOG - 8, R_JOG - 8);
  }
  blit(p, jogPrato_);

  p.save();
  p.rotate(graus);
  static const QBrush brilho = [] {
    QLinearGradient g(0, -JOG_TOPO, 0, JOG_TOPO);
    g.setColorAt(.42, QColor(255, 255, 255, 0));
    g.setColorAt(.5, QColor(255, 255, 255, 18));
    g.setColorAt(.58, QColor(255, 255, 255, 0));
    return QBrush(g);
  }();
  p.setPen(Qt::NoPen);
  p.setBrush(brilho);
  for (const QPolygonF& setor : setores()) p.drawConvexPolygon(setor);
  p.restore();

  // Centre display with its dark ring, then the tail and the lit segment over it.
  blit(p, jogCentro_);
  const auto& seg = segmentos();
  const int aceso = q.segmentoAceso();
  for (int d = 7; d >= 1; --d) {
    const auto i = static_cast<std::size_t>((aceso - d + 60) % 60);
    const double atras = q.atras(static_cast<int>(i));
    if (atras >= 8) continue;
    QColor c(226, 236, 255);
    c.setAlphaF(static_cast<float>(std::max(0.0, 0.25 - atras * 0.03)));
    p.setPen(QPen(Qt::black, 4));  // the tail replaces the dark segment, it does not add to it
    p.drawLine(seg[i]);
    p.setPen(QPen(c, 4));
    p.drawLine(seg[i]);
  }
  p.setPen(QPen(cor(0xe2ecff), 7));
  p.drawLine(seg[static_cast<std::size_t>(aceso)]);
  if (q.cueAngulo) {
    const double c = std::cos(*q.cueAngulo), s = std::sin(*q.cueAngulo);
    p.setPen(QPen(cor(0xff2418), 7));
    p.drawLine(QPointF(82 * c, 82 * s), QPointF(104 * c, 104 * s));
  }
  if (q.toque == ToqueJog::topo) {
    p.setPen(QPen(Qt::white, 4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(0, 0), 116, 116);
  }

  p.restore();
  // Centred on the wheel, in a box the centre display holds.
  const auto noCentro = [](double y, double tamanho) {
    return QRectF(JOG_X - JOG_CENTRO, JOG_Y + y - tamanho, 2 * JOG_CENTRO, 2 * tamanho);
  };
  escrever(p, escritos_[6], noCentro(-38, 15), Qt::AlignCenter, q.vinyl ? QStringLiteral("VINYL") : QStringLiteral("CDJ"),
           15, f.texto, q.vinyl ? cor(0x3c82ff) : cor(0x28eb5a));
  escrever(p, escritos_[7], noCentro(-6, 22), Qt::AlignCenter, q.tocando ? QStringLiteral("▶") : QStringLiteral("CUE"),
           22, f.mono, q.tocando ? cor(0x28eb5a) : cor(0xffa028));
  if (q.temFaixa)
    escrever(p, escritos_[8], noCentro(26, 17), Qt::AlignCenter, tempoJog_.para(q.tempoJog), 17, f.mono500,
             cor(0xc9d4e0));
}

void PainelNXS2::pintarSombra(QPainter& p, const QRect& painel) {
  // Both panels cast one: a picture per size, so two columns a pixel apart do not rebuild it
  // for each other every frame.
  struct Sombra {
    QSize tamanho;
    QImage im;
  };
  static std::array<Sombra, 2> cache;
  static std::size_t proxima = 0;
  constexpr int BLUR = 50, DESCE = 30;
  auto it = std::find_if(cache.begin(), cache.end(), [&](const Sombra& s) { return s.tamanho == painel.size(); });
  if (it == cache.end()) {
    it = cache.begin() + static_cast<std::ptrdiff_t>(proxima);
    proxima = (proxima + 1) % cache.size();
    it->tamanho = painel.size();
    it->im = QImage(painel.size() + QSize(2 * BLUR, 2 * BLUR), QImage::Format_ARGB32_Premultiplied);
    it->im.fill(Qt::transparent);
    QPainter s(&it->im);
    s.setRenderHint(QPainter::Antialiasing);
    s.setPen(Qt::NoPen);
    // Stacked rounded boxes shrinking to the panel's edge: a blur made once per size.
    constexpr int PASSOS = 25;
    const double alfa = 1 - std::pow(1 - 0.55, 1.0 / PASSOS);
    for (int i = 0; i < PASSOS; ++i) {
      const double d = BLUR / 2.0 - i * (BLUR / static_cast<double>(PASSOS));
      s.setBrush(QColor(0, 0, 0, static_cast<int>(std::lround(alfa * 255))));
      s.drawRoundedRect(QRectF(BLUR, BLUR, painel.width(), painel.height()).adjusted(-d, -d, d, d),
                        std::max(0.0, 18 + d), std::max(0.0, 18 + d));
    }
  }
  p.drawImage(painel.topLeft() + QPoint(-BLUR, DESCE - BLUR), it->im);
}

}  // namespace k7
