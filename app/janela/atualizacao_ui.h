#pragma once
// The update offer at the bottom of the window: checked once per start on a thread of its
// own; when a newer version exists, a bar offers it; "Atualizar agora" downloads, checks the
// signature, installs and relaunches. A check that fails is silent: the next start tries again.

#include <QFrame>
#include <functional>
#include <memory>

#include "native/atualizador.h"
#include "native/configuracao.h"

class QLabel;
class QPushButton;

namespace k7 {

class BarraAtualizacao : public QFrame {
  Q_OBJECT
 public:
  BarraAtualizacao(const QString& versao, QWidget* janela);
  QLabel* texto() const { return texto_; }
  QPushButton* bAgora() const { return agora_; }
  QPushButton* bDepois() const { return depois_; }
  // Keeps the bar at the bottom centre, 16 px up, as the window resizes.
  void posicionar();

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  QLabel* texto_;
  QPushButton* agora_;
  QPushButton* depois_;
};

struct FuncoesAtualizacao {
  // Runs off the UI thread; nullopt when nothing newer exists. Throws on failure.
  std::function<std::optional<Atualizacao>()> verificar;
  // Runs off the UI thread. Throws on failure.
  std::function<void(const Atualizacao&)> instalar;
  // Runs on the UI thread after a successful install.
  std::function<void()> relancar;
};

// The real updater behind the functions: settings and an HTTP client of its own per call,
// so the threads share nothing with the UI.
FuncoesAtualizacao funcoesReais(const Ajustes& ajustes, std::function<void()> relancar);

// Starts the check for `janela` (a top-level window). The bar, when shown, is a child of
// `janela`; everything the threads report comes back on the UI thread, and nothing is
// delivered once the window is gone.
void procurarAtualizacao(QWidget* janela, FuncoesAtualizacao f);

}  // namespace k7
