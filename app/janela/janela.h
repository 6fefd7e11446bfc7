#pragma once
// The main window's regions: the top bar, the two waveform strips, the booth (CDJ 1, DJM,
// CDJ 2) and the browser box split by a handle the DJ drags, the deck headers of the preparing
// view, the side-panel frame, the sound-start button and the notice line. It only lays them out;
// what goes into them is placed by whoever builds the booth.
//
// Nothing scrolls the page: the booth's panels scale to the room the handle leaves them, and the
// strips give up some height in a low window. The window's size and place, the handle and the
// view are kept in the store between starts (lembrarEm).

#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>
#include <array>

class QBoxLayout;
class QScrollArea;
class QSplitter;
class QVBoxLayout;

namespace k7 {

class Armazem;

// The booth's three columns, placed by hand: side by side, or in a narrow window the mixer over
// the two players; every panel at one scale, the largest that fits the room (at most 2.5 times
// the panels' size in a 1500 px window), keeping each panel's proportions.
class AreaDaCabine : public QWidget {
 public:
  // The panels' widths at scale 1, and the scales the booth keeps between.
  static constexpr double LARGURA_CDJ = 388, LARGURA_DJM = 376;
  static constexpr double ESCALA_MIN = 0.4, ESCALA_MAX = 2.5;
  static constexpr int ESPACO = 14;

  explicit AreaDaCabine(std::array<QWidget*, 3> colunas, QWidget* pai = nullptr);
  double escala() const { return escala_; }
  void empilhar(bool sim);
  bool empilhada() const { return empilhada_; }
  // The height the booth takes at scale `s` in this width's arrangement.
  int alturaPara(double s) const;
  // The largest scale the width allows.
  double escalaPelaLargura(int largura) const;
  // Lays the columns out again (a panel's proportions changed).
  void dispor();

  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  bool event(QEvent* e) override;

 private:
  double alturaDoPainel(int coluna, double largura) const;
  int alturaDoRotulo(int coluna) const;

  std::array<QWidget*, 3> colunas_;
  double escala_ = 1;
  bool empilhada_ = false;
};

// One side panel: fixed near the top right, over the page, with a header that stays while its
// contents scroll.
class PainelLateral : public QFrame {
  Q_OBJECT
 public:
  PainelLateral(const QString& nome, const QString& titulo, QWidget* pai);
  QLabel* titulo() const { return titulo_; }
  QPushButton* bFechar() const { return fechar_; }
  // The panel's contents (owned by the panel from then on; a previous one is deleted).
  void definirConteudo(QWidget* w);
  QWidget* conteudo() const { return conteudo_; }
  // 52 px from the top, 12 px from the right, 420 px wide (the window width − 24 when narrow),
  // at most the window height − 64.
  void posicionar();

 private:
  QLabel* titulo_;
  QPushButton* fechar_;
  QScrollArea* rolagem_;
  QWidget* conteudo_ = nullptr;
};

class JanelaPrincipal : public QMainWindow {
  Q_OBJECT
 public:
  static constexpr int LARGURA_EMPILHADA = 900;

  explicit JanelaPrincipal(QWidget* pai = nullptr);

  // Sets a top-bar pill ("pControladora", "pSaida", "pBib"); ok paints it green.
  void definirPill(const QString& nome, const QString& texto, bool ok = false);
  QLabel* pill(const QString& nome) const;

  QPushButton* bImportar() const { return bImportar_; }
  QPushButton* bControladora() const { return bControladora_; }
  QPushButton* bSpotify() const { return bSpotify_; }
  QPushButton* bPendrive() const { return bPendrive_; }
  QPushButton* bGravar() const { return bGravar_; }
  // "Tentar ligar o som", beside the output pill; shown only while the sound is not running.
  QPushButton* bLigar() const { return bLigar_; }
  // "Preparar" / "Tocar": the list at full height, or the booth back.
  QPushButton* bPreparar() const { return bPreparar_; }

  // Where the booth's widgets go: the strips, the three booth columns and the browser box
  // (`lugarNavegador` is the part under the box's tab row, empty until the browser fills it).
  QWidget* onda(int deck) const { return deck == 1 ? onda1_ : onda2_; }
  QWidget* lugarCdj(int deck) const { return deck == 1 ? cdj1_ : cdj2_; }
  QWidget* lugarDjm() const { return djm_; }
  QWidget* navegador() const { return navegador_; }
  QVBoxLayout* lugarNavegador() const { return lugarNavegador_; }
  // Puts the browser under the box's tab row, in place of the empty space held there until then.
  void colocarNavegador(QWidget* w);
  // The box's tab names what the list shows: "Coleção" or the playlist's name.
  QLabel* abaDaLista() const { return aba_; }
  // A thin strip right under the top bar (the analysis progress).
  void colocarSobBarraDoTopo(QWidget* w);

  // Side panels: "painelControladora", "painelPendrive", "painelSpotify". A toggle hides every
  // panel and shows the one named unless it was already open.
  PainelLateral* painel(const QString& nome) const;
  void alternarPainel(const QString& nome);
  // The open panel's name, or empty.
  QString painelAberto() const;

  // The booth's columns stack (mixer first) in a window narrower than LARGURA_EMPILHADA.
  bool cabineEmpilhada() const { return area_->empilhada(); }
  AreaDaCabine* areaDaCabine() const { return area_; }
  QSplitter* divisor() const { return divisor_; }

  // The preparing view: the list takes the booth's room; the strips and a one-line header per
  // deck stay. Ctrl+P or the top bar's button switch.
  void preparar(bool sim);
  bool preparando() const { return preparando_; }
  // The one-line header of deck n, filled by the booth while preparing.
  QLabel* cabecalho(int deck) const { return deck == 2 ? cabecalho2_ : cabecalho1_; }

  // Restores the window's size and place, the handle and the view kept in `armazem`, and keeps
  // them there from now on. The store must outlive the window.
  void lembrarEm(Armazem& armazem);
  // Writes them now (also done when the window closes or the handle is let go).
  void guardar();

  // A short message in the top bar for `ms` milliseconds (0: until replaced).
  void mostrarAviso(const QString& texto, int ms = 6000);
  QLabel* aviso() const { return aviso_; }

 Q_SIGNALS:
  // After every toggle, whatever it did: the side panels repaint from it.
  void painelAlternado(const QString& nome, bool aberto);
  // The view changed (preparar).
  void vistaMudou(bool preparando);

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  QWidget* montarBarraTopo();
  QWidget* montarCabine();
  QWidget* montarNavegador();
  void montarPaineis();
  void ajustarAlturas();
  // Shares the splitter's height (`total`, or its present one) between the booth and the list.
  void dividirPadrao(int total = -1);

  QPushButton *bImportar_ = nullptr, *bControladora_ = nullptr, *bSpotify_ = nullptr, *bPendrive_ = nullptr,
              *bGravar_ = nullptr, *bLigar_ = nullptr, *bPreparar_ = nullptr;
  QWidget *onda1_ = nullptr, *onda2_ = nullptr, *cdj1_ = nullptr, *cdj2_ = nullptr, *djm_ = nullptr,
          *navegador_ = nullptr;
  AreaDaCabine* area_ = nullptr;
  QSplitter* divisor_ = nullptr;
  QWidget* cabecalhos_ = nullptr;
  QLabel *cabecalho1_ = nullptr, *cabecalho2_ = nullptr;
  Armazem* armazem_ = nullptr;
  double fracaoCabine_ = -1;  // the booth's share of the handle's room; < 0: not yet set
  bool preparando_ = false;
  QVBoxLayout* lugarNavegador_ = nullptr;
  QVBoxLayout* raiz_ = nullptr;
  QWidget* vazioNavegador_ = nullptr;
  QLabel* aba_ = nullptr;
  std::array<PainelLateral*, 3> paineis_{};
  QLabel* aviso_ = nullptr;
  QTimer avisoTimer_;
};

}  // namespace k7
