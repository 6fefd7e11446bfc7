#pragma once
// The frame loop: runs one frame function per display refresh while something moves, and only
// now and then while nothing does. Frames are paced by the display: on platforms whose windows
// report their frames (Wayland) through QWindow::requestUpdate, elsewhere on the grid of the
// screen's refresh rate.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

class QWidget;
class QWindow;

namespace k7 {

class LacoDeQuadros : public QObject {
  Q_OBJECT
 public:
  // `quadro` draws one frame and says when the next is wanted: 0 on the next display frame,
  // otherwise in that many milliseconds (idle), unless something wakes the loop first.
  LacoDeQuadros(QWidget* janela, std::function<double()> quadro);

  // Asks for a frame on the next display refresh (input, a deck event, a load).
  void acordar();
  // Frames drawn so far.
  long quadros() const { return quadros_; }
  // Milliseconds between display frames.
  double periodoMs() const { return periodo_; }
  // True while the loop waits on its idle timer rather than the display.
  bool ocioso() const { return ocioso_; }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void rodar();
  QWindow* janelaQt() const;

  QPointer<QWidget> janela_;
  std::function<double()> quadro_;
  QTimer proximo_;
  QElapsedTimer relogio_;
  double periodo_ = 1000.0 / 60;
  double ultimo_ = -1e9;
  bool pedido_ = false;
  bool ocioso_ = false;
  bool pelaJanela_ = false;
  long quadros_ = 0;
};

}  // namespace k7
