#pragma once
// The side panel "Controladora": connecting the MIDI ports, the ports, the map in use, importing
// and saving maps, the sound output, the MIDI monitor, the learn table and the keyboard's keys.
// It paints from the controller engine and the texts of dj/controladora/textos_do_painel.h. UI thread.

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "base/emissor.h"
#include "dj/controladora/controladora.h"

class QGridLayout;
class QVBoxLayout;

namespace k7 {

// What the panel needs of the booth's sound output.
struct SaidaDeSom {
  std::function<int()> modo;  // 2 or 4
  std::function<bool()> quatroCanaisPossivel;
  std::function<void(int)> rotear;
  // The sound devices by name and the one in use; choosing one applies it at once.
  std::function<std::vector<std::string>()> dispositivos;
  std::function<std::string()> dispositivoAtual;
  std::function<void(const std::string&)> usarDispositivo;
};

class PainelControladora : public QWidget {
  Q_OBJECT
 public:
  PainelControladora(Controladora& c, SaidaDeSom saida, QWidget* pai = nullptr);

  // Repaints everything from the engine (and tells the pill's owner through aoMudar).
  void pintarControladora();
  const QString& aviso() const { return aviso_; }
  // "Tentar de novo", shown while the system's MIDI could not be opened.
  QPushButton* tentarDeNovo() const { return tentarDeNovo_; }
  std::function<void()> aoMudar;

  // The buttons' work, public for the tests (the dialogs replaced by a path).
  void conectar();
  void importarDe(const std::string& caminho);
  void salvarEm(const std::string& caminho);
  void aprender(int linha);
  QString textoDoMonitor() const;
  QString textoDoVinculo(int linha) const;

 private:
  void avisar(QString t);
  void pintarMonitor();

  Controladora& c_;
  SaidaDeSom saida_;
  QString aviso_;
  QLabel* avisoRotulo_;
  QPushButton* tentarDeNovo_;
  QLabel* portas_;
  QComboBox* mapas_;
  QComboBox* canais_;
  QComboBox* dispositivos_;
  QLabel* monitor_;
  std::vector<QLabel*> vinculos_;
  std::vector<Inscricao> inscricoes_;
  bool pintando_ = false;
};

}  // namespace k7
