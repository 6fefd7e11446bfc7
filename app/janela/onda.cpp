#include "app/janela/onda.h"

#include <QFontMetricsF>

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace k7 {
namespace {

constexpr QRgb FUNDO = 0xff05070a;
constexpr double JANELA_S = 8;
constexpr double PONTOS_POR_S = 150;
const QColor COR_TEXTO_VAZIO(0x4b, 0x55, 0x63);
const QColor COR_TOCADA(0x3a, 0x41, 0x50);
constexpr std::array<QRgb, 4> COR_CUE{0xffff3b3b, 0xff46dcff, 0xfff0eb28, 0xff3c82ff};

// `c` at opacity `a` over the opaque pixel `d`.
inline QRgb sobre(QRgb d, int r, int g, int b, double a) {
  const auto mix = [a](int s, int t) { return static_cast<int>(std::lround(s * a + t * (1 - a))); };
  return qRgb(mix(r, qRed(d)), mix(g, qGreen(d)), mix(b, qBlue(d)));
}

// A rectangle of one colour at an opacity, clipped to the picture, in device pixels.
// A picture's rows by index. QImage::scanLine checks for a shared copy on every call, which
// on a 4K strip written column by column was most of the drawing.
class Pixels {
 public:
  explicit Pixels(QImage& im) : bits_(im.bits()), bpl_(im.bytesPerLine()) {}
  QRgb* operator[](int y) const { return reinterpret_cast<QRgb*>(bits_ + static_cast<qsizetype>(y) * bpl_); }

 private:
  uchar* bits_;
  qsizetype bpl_;
};

void retangulo(QImage& im, double x, double y, double w, double h, QRgb c, double a) {
  const int x0 = std::max(0, static_cast<int>(std::lround(x)));
  const int x1 = std::min(im.width(), static_cast<int>(std::lround(x + w)));
  const int y0 = std::max(0, static_cast<int>(std::lround(y)));
  const int y1 = std::min(im.height(), static_cast<int>(std::lround(y + h)));
  const Pixels px(im);
  for (int yy = y0; yy < y1; ++yy) {
    auto* linha = px[yy];
    for (int xx = x0; xx < x1; ++xx)
      linha[xx] = a >= 1 ? c : sobre(linha[xx], qRed(c), qGreen(c), qBlue(c), a);
  }
}

QFont fonteDoSistema(double px, int peso) {
  QFont f;  // the application's font: the platform's sans-serif
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(px))));
  f.setWeight(static_cast<QFont::Weight>(peso));
  return f;
}

std::string duasCasas(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", v);
  return b;
}

}  // namespace

DadosOnda dadosDoDeck(const Deck& deck, const std::optional<Ondas>& ondas) {
  DadosOnda d;
  if (!deck.track) return d;
  d.temFaixa = true;
  const Track& t = *deck.track;
  if (auto* r = std::any_cast<std::shared_ptr<Faixa>>(&t.record)) d.faixa = r->get();
  d.sr = t.sr;
  d.seg = deck.livePos() / t.sr;
  d.duracao = t.duration;
  d.bpm = deck.bpm();
  d.hotCues = deck.hotCues;
  if (ondas && !ondas->cor.empty()) {
    d.ondas = &*ondas;
    d.pontos = ondas->cor.size();
  }
  if (d.faixa) {
    d.bpmFaixa = d.faixa->bpm;
    d.primeiroMs = d.faixa->primeiroMs;
    d.rotulo = d.faixa->titulo + "  " + duasCasas(d.bpm) + " BPM  " + (d.faixa->tom ? d.faixa->tom->camelot : "");
  }
  return d;
}

namespace {

// Detail: one column per pixel, what was played at 55 %.
void desenharDetalhe(QImage& im, const Ondas& o, double seg, double H) {
  const int w = im.width(), h = im.height();
  const double W = w;
  const auto n = static_cast<std::int64_t>(o.cor.size());
  const Pixels px(im);
  for (int x = 0; x < w; ++x) {
    const double t = seg + (x - W / 2) / W * JANELA_S;
    const auto ponto = static_cast<std::int64_t>(std::floor(t * PONTOS_POR_S));
    if (ponto < 0 || ponto >= n) continue;
    const auto& c = o.cor[static_cast<std::size_t>(ponto)];
    const double a = c[3] / 31.0 * H * 0.5;
    const int r = std::min(255, 40 + 30 * c[0]), g = std::min(255, 40 + 30 * c[1]), b = std::min(255, 60 + 28 * c[2]);
    const double alfa = x < W / 2 ? 0.55 : 1.0;
    const int y0 = std::max(0, static_cast<int>(std::lround(H / 2 - a)));
    const int y1 = std::min(h, static_cast<int>(std::lround(H / 2 + a)));
    const QRgb cheia = qRgb(r, g, b);
    const QRgb meia = sobre(FUNDO, r, g, b, alfa);
    for (int y = y0; y < y1; ++y) px[y][x] = alfa >= 1 ? cheia : meia;
  }
}

// Beat grid from the record's own tempo and first beat, bars every 4 beats from the first; the
// hot cues over the detail's height; the playhead.
void desenharMarcas(QImage& im, const DadosOnda& d, double H, double dpr) {
  const double W = im.width();
  const double seg = d.seg;
  if (d.bpmFaixa > 0) {
    const double beat = 60.0 / d.bpmFaixa;
    const double t0 = d.primeiroMs / 1000.0;
    const auto k0 = static_cast<std::int64_t>(std::ceil((seg - 4 - t0) / beat));
    const auto k1 = static_cast<std::int64_t>(std::floor((seg + 4 - t0) / beat));
    for (std::int64_t k = k0; k <= k1; ++k) {
      const double x = W / 2 + (t0 + static_cast<double>(k) * beat - seg) / JANELA_S * W;
      if (k % 4 == 0)
        retangulo(im, x, 0, 2, 10 * dpr, qRgb(255, 80, 80), 0.9);
      else
        retangulo(im, x, 0, 1, 6 * dpr, qRgb(255, 255, 255), 0.35);
    }
  }
  for (std::size_t i = 0; i < d.hotCues.size(); ++i) {
    if (!d.hotCues[i]) continue;
    const double x = W / 2 + (*d.hotCues[i] / d.sr - seg) / JANELA_S * W;
    if (x < 0 || x > W) continue;
    retangulo(im, x, 0, 2, H, COR_CUE[i % 4], 1);
  }
  retangulo(im, W / 2 - 1, 0, 2, H, qRgb(255, 255, 255), 1);
}

// Overview: the whole track below the detail, the played part dimmed.
void desenharVisaoGeral(QImage& im, const DadosOnda& d, const QColor& cor, double H, double dpr) {
  const int w = im.width(), h = im.height();
  const double W = w;
  const double y0 = H + 4 * dpr;
  const double hv = h - y0 - 2 * dpr;
  const auto& prev = d.ondas->prev400.h;
  if (hv <= 0 || prev.empty() || d.duracao <= 0) return;
  const double feito = d.seg / d.duracao;
  const QRgb corDeck = cor.rgb() | 0xff000000;
  const QRgb tocada = COR_TOCADA.rgb();
  const double base = y0 + hv;
  const Pixels px(im);
  for (int x = 0; x < w; ++x) {
    const auto i = static_cast<std::size_t>(std::floor(x / W * static_cast<double>(prev.size())));
    const double alt = hv * std::min<int>(prev[std::min(i, prev.size() - 1)], 31) / 31.0;
    const int ya = std::max(0, static_cast<int>(std::lround(base - alt)));
    const int yb = std::min(h, static_cast<int>(std::lround(base)));
    const QRgb c = x / W < feito ? tocada : corDeck;
    for (int y = ya; y < yb; ++y) px[y][x] = c;
  }
  retangulo(im, feito * W, y0, 2, hv, qRgb(255, 255, 255), 1);
}

// Label: title, heard tempo, key. With a cache, the text is drawn once into it and blended by
// hand each frame: a painter begun on the strip every frame cost as much as the text.
void desenharRotulo(QImage& im, const DadosOnda& d, const QColor& cor, double dpr, RotuloDaOnda* rotulo) {
  const QFont fonte = fonteDoSistema(11 * dpr, 600);
  if (!rotulo) {
    QPainter p(&im);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(fonte);
    p.setPen(cor);
    p.drawText(QPointF(8 * dpr, 14 * dpr), QString::fromStdString(d.rotulo));
    return;
  }
  if (rotulo->texto != d.rotulo || rotulo->cor != cor || rotulo->dpr != dpr || rotulo->im.isNull()) {
    const QString t = QString::fromStdString(d.rotulo);
    const QFontMetricsF m(fonte);
    const QSize tam(static_cast<int>(std::ceil(m.horizontalAdvance(t))) + 4,
                    static_cast<int>(std::ceil(14 * dpr + m.descent())) + 1);
    rotulo->im = QImage(tam, QImage::Format_ARGB32_Premultiplied);
    rotulo->im.fill(Qt::transparent);
    QPainter p(&rotulo->im);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(fonte);
    p.setPen(cor);
    p.drawText(QPointF(0, 14 * dpr), t);
    rotulo->texto = d.rotulo;
    rotulo->cor = cor;
    rotulo->dpr = dpr;
  }
  const QImage& r = rotulo->im;
  const int x0 = static_cast<int>(std::lround(8 * dpr));
  const int largura = std::min(r.width(), im.width() - x0), altura = std::min(r.height(), im.height());
  const Pixels px(im);
  for (int y = 0; y < altura; ++y) {
    const auto* s = reinterpret_cast<const QRgb*>(r.constScanLine(y));
    auto* dst = px[y] + x0;
    for (int x = 0; x < largura; ++x) {
      const QRgb a = s[x];
      const int alfa = qAlpha(a);
      if (alfa == 0) continue;
      const QRgb b = dst[x];
      const int resto = 255 - alfa;
      dst[x] = qRgb(qRed(a) + (qRed(b) * resto + 127) / 255, qGreen(a) + (qGreen(b) * resto + 127) / 255,
                    qBlue(a) + (qBlue(b) * resto + 127) / 255);
    }
  }
}

}  // namespace

void desenharOnda(QImage& im, const DadosOnda& d, const QColor& cor, double dpr, RotuloDaOnda* rotulo) {
  im.fill(FUNDO);
  const int w = im.width(), h = im.height();
  if (w <= 0 || h <= 0) return;
  if (!d.ondas || !d.faixa) {
    QPainter p(&im);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(fonteDoSistema(12 * dpr, 400));
    p.setPen(COR_TEXTO_VAZIO);
    p.drawText(QRectF(12 * dpr, 0, w, h), Qt::AlignLeft | Qt::AlignVCenter,
               d.temFaixa ? QStringLiteral("analisando...") : QStringLiteral("sem faixa"));
    return;
  }
  const double H = 0.72 * h;
  desenharDetalhe(im, *d.ondas, d.seg, H);
  desenharMarcas(im, d, H, dpr);
  desenharVisaoGeral(im, d, cor, H, dpr);
  desenharRotulo(im, d, cor, dpr, rotulo);
}

FaixaOnda::FaixaOnda(const Deck& deck, const std::optional<Ondas>& ondas, QColor cor, QWidget* pai)
    : QWidget(pai), deck_(deck), ondas_(ondas), cor_(std::move(cor)) {
  setFixedHeight(84);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

bool FaixaOnda::desenhar() {
  const double dpr = devicePixelRatioF();
  // The surface lies inside the 1 px border.
  const QSize tam = (QSizeF(std::max(1, width() - 2), std::max(1, height() - 2)) * dpr).toSize();
  DadosOnda d = dadosDoDeck(deck_, ondas_);
  if (desenhado_ && d == ultimo_ && imagem_.size() == tam) return false;
  if (imagem_.size() != tam) imagem_ = QImage(tam, QImage::Format_RGB32);
  desenharOnda(imagem_, d, cor_, dpr, &rotulo_);
  imagem_.setDevicePixelRatio(dpr);
  ultimo_ = std::move(d);
  desenhado_ = true;
  update();
  return true;
}

void FaixaOnda::paintEvent(QPaintEvent*) {
  // A new size (the window made the strip lower) is drawn at once, not at the next frame.
  desenhar();
  QPainter p(this);
  // The picture goes down as a plain copy (a path clip would send every frame through a mask).
  p.drawImage(QPointF(1, 1), imagem_);
  // The rounded corners in the page's colour and the border: drawn once per size, then only
  // their rows and columns at the edges are copied over the picture each frame.
  const qreal dpr = devicePixelRatioF();
  if (moldura_.size() != size() * dpr || moldura_.devicePixelRatio() != dpr) {
    moldura_ = QImage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
    moldura_.setDevicePixelRatio(dpr);
    moldura_.fill(Qt::transparent);
    QPainter m(&moldura_);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath borda;
    borda.addRoundedRect(r, RAIO, RAIO);
    QPainterPath fora;
    fora.addRect(rect());
    m.setRenderHint(QPainter::Antialiasing);
    m.fillPath(fora.subtracted(borda), QColor(0x0a, 0x0b, 0x0d));
    m.setPen(QPen(QColor(0x23, 0x26, 0x2c), 1));
    m.setBrush(Qt::NoBrush);
    m.drawPath(borda);
  }
  const int w = width(), h = height(), c = RAIO + 2;
  for (const QRect& r : {QRect(0, 0, w, c), QRect(0, h - c, w, c), QRect(0, c, c, h - 2 * c), QRect(w - c, c, c, h - 2 * c)})
    p.drawImage(r, moldura_, QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr));
}

}  // namespace k7
