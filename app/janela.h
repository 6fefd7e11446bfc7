#pragma once
// The main window: the top bar, the two waveform strips, the booth (CDJ 1, DJM, CDJ 2)
// and the browser. The panels and strips are placed here and drawn by their own widgets.

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>

namespace k7 {

class JanelaPrincipal : public QMainWindow {
  Q_OBJECT
 public:
  explicit JanelaPrincipal(QWidget* pai = nullptr);

  // Sets a top-bar pill ("pControladora", "pSaida", "pBib"); ok paints it green.
  void definirPill(const QString& nome, const QString& texto, bool ok = false);
  QLabel* pill(const QString& nome) const;

  QPushButton* bImportar() const { return bImportar_; }
  QPushButton* bControladora() const { return bControladora_; }
  QPushButton* bSpotify() const { return bSpotify_; }
  QPushButton* bPendrive() const { return bPendrive_; }

  // Where later widgets go: the strips, the three booth columns and the browser box.
  QWidget* onda(int deck) const { return deck == 1 ? onda1_ : onda2_; }
  QWidget* lugarCdj(int deck) const { return deck == 1 ? cdj1_ : cdj2_; }
  QWidget* lugarDjm() const { return djm_; }
  QWidget* navegador() const { return navegador_; }

 private:
  QWidget* montarBarraTopo();
  QWidget* montarCabine();
  QWidget* montarNavegador();

  QPushButton *bImportar_ = nullptr, *bControladora_ = nullptr, *bSpotify_ = nullptr, *bPendrive_ = nullptr;
  QWidget *onda1_ = nullptr, *onda2_ = nullptr, *cdj1_ = nullptr, *cdj2_ = nullptr, *djm_ = nullptr,
          *navegador_ = nullptr;
};

}  // namespace k7
