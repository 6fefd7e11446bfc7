#pragma once
// The main window's regions: the top bar, the two waveform strips, the booth (CDJ 1, DJM,
// CDJ 2), the browser box, the side-panel frame, the sound-start button and the notice line.
// It only lays them out; what goes into them is placed by whoever builds the booth.

#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>
#include <array>

class QBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace k7 {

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
  // "Clique para ligar o som", bottom right, over the side panels.
  QPushButton* bLigar() const { return bLigar_; }

  // Where the booth's widgets go: the strips, the three booth columns and the browser box
  // (`lugarNavegador` is the part under the box's tab row, empty until the browser fills it).
  QWidget* onda(int deck) const { return deck == 1 ? onda1_ : onda2_; }
  QWidget* lugarCdj(int deck) const { return deck == 1 ? cdj1_ : cdj2_; }
  QWidget* lugarDjm() const { return djm_; }
  QWidget* navegador() const { return navegador_; }
  QVBoxLayout* lugarNavegador() const { return lugarNavegador_; }
  // Puts the browser under the box's tab row, in place of the empty space held there until then.
  void colocarNavegador(QWidget* w);
  // A thin strip right under the top bar (the analysis progress).
  void colocarSobBarraDoTopo(QWidget* w);

  // Side panels: "painelControladora", "painelPendrive", "painelSpotify". A toggle hides every
  // panel and shows the one named unless it was already open.
  PainelLateral* painel(const QString& nome) const;
  void alternarPainel(const QString& nome);
  // The open panel's name, or empty.
  QString painelAberto() const;

  // The booth's columns stack (mixer first) in a window narrower than LARGURA_EMPILHADA.
  bool cabineEmpilhada() const { return empilhada_; }

  // A short message in the top bar for `ms` milliseconds (0: until replaced).
  void mostrarAviso(const QString& texto, int ms = 6000);
  QLabel* aviso() const { return aviso_; }

 Q_SIGNALS:
  // After every toggle, whatever it did: the side panels repaint from it.
  void painelAlternado(const QString& nome, bool aberto);

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  QWidget* montarBarraTopo();
  QWidget* montarCabine();
  QWidget* montarNavegador();
  void montarPaineis();
  void empilhar(bool sim);

  QPushButton *bImportar_ = nullptr, *bControladora_ = nullptr, *bSpotify_ = nullptr, *bPendrive_ = nullptr,
              *bGravar_ = nullptr, *bLigar_ = nullptr;
  QWidget *onda1_ = nullptr, *onda2_ = nullptr, *cdj1_ = nullptr, *cdj2_ = nullptr, *djm_ = nullptr,
          *navegador_ = nullptr;
  std::array<QWidget*, 3> colunas_{};
  QBoxLayout* cabine_ = nullptr;
  QVBoxLayout* lugarNavegador_ = nullptr;
  QVBoxLayout* raiz_ = nullptr;
  QWidget* vazioNavegador_ = nullptr;
  std::array<PainelLateral*, 3> paineis_{};
  QLabel* aviso_ = nullptr;
  QTimer avisoTimer_;
  bool empilhada_ = false;
};

}  // namespace k7
