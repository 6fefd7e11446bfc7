#pragma once
// The CDJ-2000NXS2 panel on screen: paints NXS2's state over a cached picture of the body and
// turns the mouse into NXS2's pointer calls. The panel fills the widget's width and keeps the
// 972 : 1252 grid's aspect (heightForWidth).
//
// Per frame only the lights, the display, the tempo cursor, the knobs and the jog wheel are
// painted; the body (every control dark, the silkscreen, the plates) is drawn once per size.

#include <QImage>
#include <QString>
#include <QWidget>
#include <array>
#include <string>
#include <vector>

#include "escola/nxs2/nxs2.h"

class QPainter;

namespace k7 {

class PainelNXS2 : public QWidget {
  Q_OBJECT

 public:
  // The panel must outlive the widget.
  explicit PainelNXS2(NXS2& nxs2, QWidget* pai = nullptr);

  NXS2& nxs2() { return n_; }

  // The frame loop's call: the panel's per-frame state, then a repaint.
  void desenhar();
  // Paints the whole panel over the rectangle (0, 0, width(), height()).
  void pintar(QPainter& p);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // The drop shadow a panel of this rectangle casts (offset 0, 30 px; blur 50 px; black at
  // 55 %). It falls outside the panel, so the widget holding the panel paints it behind it.
  static void pintarSombra(QPainter& p, const QRect& painel);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  // A QString kept for as long as its source text stays the same.
  struct Texto {
    std::string de;
    QString q;
    const QString& para(const std::string& s);
  };
  void prepararCaches();
  int linhasDoCanto() const;  // the rows at the top and the bottom the rounded corners cut into
  void pintarLuzes(QPainter& p);
  void pintarDinamicos(QPainter& p);
  void pintarTela(QPainter& p);
  void pintarJog(QPainter& p);

  // A picture made once per size, blitted 1:1 at a whole device pixel.
  struct Sprite {
    QImage im;
    QPointF origem;  // logical pixels from the panel's corner
  };
  template <class F>
  Sprite sprite(const QRectF& grade, F&& desenho) const;
  void blit(QPainter& p, const Sprite& s, double opacidade = 1, QPointF deslocamento = {}) const;
  // A text of the frame, kept as a picture while it reads the same.
  struct Escrito {
    QString s;
    QColor c;
    QRectF caixa;
    Sprite sp;
    int geracao = -1;
  };
  void escrever(QPainter& p, Escrito& e, const QRectF& caixa, int alinhamento, const QString& s, double tamanho,
                const QFont& f, const QColor& c);

  NXS2& n_;
  QImage corpo_;
  Sprite jogFundo_, jogPrato_, jogCentro_, cursor_;
  std::vector<Sprite> jogSulcos_;
  Sprite ondaTela_;  // the display's waveform, written each frame
  Sprite capaSprite_;  // the cover at its size on the display
  int capaGeracao_ = -1;  // the rubber with its grooves, at steps of a turn; empty: drawn live
  std::array<Sprite, nxs2::CONTROLES.size()> luzes_;  // each light lit, with its glow
  QTransform base_;                                   // the caller's transform, before the grid's scale
  QSize tamanhoCache_;
  qreal dprCache_ = 0;
  QColor corDeck_;
  Texto nome_, tempo_, bpm_, tempoPct_, tempoJog_;
  QString nomeCortado_, range_;
  std::string nomeCortadoDe_;
  const void* capaDe_ = nullptr;  // the cover bytes capa_ was decoded from
  QImage capa_;
  std::string_view rangeDe_;
  std::array<Escrito, 9> escritos_;
  int geracao_ = 0;  // the pictures' size: counts the times the caches were made
};

}  // namespace k7
