#pragma once
// The DJM-900NXS2 drawn to scale: the top view in panel millimetres, the back view with its
// jacks, the BEAT FX screen, the visual states (lit, dark, new, unpowered, refused, held) and the
// pointer gestures, which all end in the panel's `mexer` (or `plugar` for a jack).
//
// The widget paints from a picture of everything that never moves (cached at the current size)
// and, on top of it, the moving parts of each control; a change repaints only the parts of the
// controls it touches.

#include <QImage>
#include <QRectF>
#include <QWidget>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/laco.h"
#include "escola/djm900/djm900.h"

namespace k7 {

class PainelDJM : public QWidget {
  Q_OBJECT

 public:
  enum class Tipo { Knob, Seletor, Chave, Fader, Cross, Botao, Medidor, Tela, Lampada, Jack };

  // One drawn control: what it is, the id and channel it changes, and where it sits (mm).
  struct Controle {
    Tipo tipo = Tipo::Knob;
    std::string id;            // the control id for `mexer`, or the jack name
    std::optional<int> canal;  // 0-based channel of a per-channel control
    std::string arg;           // button: effect id, band, beat label, "<" or ">"; meter: "1".."6"
    std::string fase;          // the id whose lesson stage decides dark and new
    double x = 0, y = 0, r = 0;
    QRectF ret;                        // buttons, switches, faders, meters, screen, jacks
    double a0 = 0, a1 = 0;             // selector angles
    std::vector<std::string> rotulos;  // selector and switch position names
    std::vector<Valor> valores;        // selector and switch position values
    std::string titulo, esq, dir;      // printed title and end labels
    double raioRotulo = 0;             // selector: radius of its position names
    QColor acesa;                      // lit colour of a button
    bool redondo = false;              // round button
    bool traseira = false;             // on the back view
    QRectF caixa;                      // what its moving parts cover (mm)
    QRectF marcas;                     // with its printed labels and marks (mm)
  };

  // `laco` gives the time of the flashes, the refused press and the double press (the program's
  // loop, or a virtual clock in tests).
  PainelDJM(DJM900& djm, Laco& laco, QWidget* pai = nullptr);
  ~PainelDJM() override;

  // The whole drawing as it is now, at the widget's size.
  QImage imagem();
  // Brings the cached frame up to date with every pending change (what a paint does first).
  void compor();

  const std::vector<Controle>& controles() const { return controles_; }
  // Index of the control with that id (and channel, and button argument), or -1.
  int indice(std::string_view id, std::optional<int> canal = std::nullopt, std::string_view arg = {}) const;
  // Centre of a control in widget pixels.
  QPointF centro(int i) const;
  // Widget pixels of a point of the top view or of the back view, in millimetres.
  QPointF paraPixels(QPointF mm, bool traseira = false) const;
  double escala() const;

  // A refused press: the button dims to half and back within 0.26 s.
  void piscar(int i);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  bool event(QEvent*) override;

 private:
  struct Gesto {
    int controle = -1;
    double y0 = 0;
    double v0 = 0;
    int passo0 = 0;
    bool moveu = false;
    bool fim = false;  // the double press ended it: the drag is ignored
  };

  void montar();
  void montarTraseira();
  void aoPintar(std::string_view parte, std::optional<int> canal);
  void sujar(int i);
  void sujarMm(const QRectF& mm, bool traseira);
  void refazerEstatico();
  void desenharEstatico(class QPainter& p, bool traseira);
  void marcasDe(QPainter& p, std::string_view fase) const;
  void desenharTraseiraEstatica(QPainter& p) const;
  void desenharCorpo(QPainter& p) const;
  void desenharTitulos(QPainter& p) const;
  void desenharMarcas(QPainter& p) const;
  void desenharChaveEstatica(QPainter& p, const Controle& c) const;
  void desenharControle(QPainter& p, const Controle& c) const;
  void desenharKnob(QPainter& p, const Controle& c) const;
  void desenharBotao(QPainter& p, const Controle& c, bool energia) const;
  void desenharLampada(QPainter& p, const Controle& c, bool energia) const;
  void desenharMedidor(QPainter& p, const Controle& c, bool energia) const;
  void desenharBrilho(QPainter& p, const Controle& c) const;
  void desenharTela(QPainter& p, const Controle& c) const;
  void desenharJack(QPainter& p, const Controle& c) const;
  QColor tom(const Controle& c, QColor cor) const;
  double brilho(const Controle& c) const;
  double intensidadeNovo() const;
  bool aceso(const Controle& c) const;
  int posicao(const Controle& c) const;
  double valorNumero(const Controle& c) const;
  bool ativo(const Controle& c) const;
  void animar();
  double agora() const;

  int acharEm(QPointF px, bool& traseira, QPointF& mm) const;
  void apertar(int i, QPointF mm);
  void arrastar(QPointF px, Qt::KeyboardModifiers mods);
  void soltar();
  double topoTraseira() const;  // y of the back view's top edge, in pixels

  DJM900& djm_;
  Laco& laco_;
  std::vector<Controle> controles_;
  // What each repaint request names ("fader", "fader#2", "medidor#5", "tela", ...), resolved to
  // control indices once, when the catalogue is built.
  std::unordered_map<std::string, std::vector<int>> porParte_;
  void indexarPartes();
  QImage estatico_, quadro_;
  std::vector<QRect> sujo_;      // pixel rectangles waiting to be composed
  std::vector<QRect> compondo_;  // those being composed, kept to spare an allocation per frame
  bool tudoSujo_ = true;
  bool estaticoVelho_ = true;
  double inicioNovo_ = 0;
  std::vector<double> piscaT_;  // per control: start of the refused-press dimming
  int segurado_ = -1;
  Gesto gesto_;
  double ultimoToque_ = -1e12;
  int ultimoToqueControle_ = -1;
  Temporizador animacao_;
  bool animando_ = false;
  bool destruido_ = false;
};

}  // namespace k7
