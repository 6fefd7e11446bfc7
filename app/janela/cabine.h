#pragma once
// The booth on screen: puts the session's panels into the window's places, draws the strips,
// runs the frame loop, keeps the pills, the sound-start button and the recording toggle in step
// with the session. The browser and the side panels' contents are added by their own sections
// through the window's places and the session's objects.

#include <QObject>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <vector>

#include "base/emissor.h"

namespace k7 {

class JanelaPrincipal;
class Sessao;
class PainelNXS2;
class PainelDJM;
class FaixaOnda;
class LacoDeQuadros;

class Cabine : public QObject {
  Q_OBJECT
 public:
  // `pastaGravacoes`: where the "Gravar" toggle puts its files. The session and the window must
  // outlive the booth.
  Cabine(Sessao& sessao, JanelaPrincipal& janela, std::filesystem::path pastaGravacoes);
  ~Cabine() override;

  PainelNXS2& painelCdj(int n) { return *(n == 2 ? cdj2_ : cdj1_); }
  PainelDJM& painelDjm() { return *djm_; }
  FaixaOnda& onda(int n) { return *(n == 2 ? onda2_ : onda1_); }
  LacoDeQuadros& laco() { return *laco_; }

  // One frame as the loop runs it; returns the wait before the next one (0: next display frame).
  double quadro();
  // Starts or stops the recording as the toggle does; `arquivo` empty: a new file named after
  // the time in the recordings folder.
  void alternarGravacao(const std::filesystem::path& arquivo = {});

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void mostrarGravacao();
  // The output pill and the sound-start button, from the session's state.
  void mostrarSaida();
  // The preparing view's deck lines: state, title, time, tempo and key.
  void mostrarCabecalhos();

  Sessao& s_;
  JanelaPrincipal& j_;
  std::filesystem::path pastaGravacoes_;
  PainelNXS2 *cdj1_ = nullptr, *cdj2_ = nullptr;
  PainelDJM* djm_ = nullptr;
  FaixaOnda *onda1_ = nullptr, *onda2_ = nullptr;
  LacoDeQuadros* laco_ = nullptr;
  QTimer relogioGravacao_;
  double ultimoGestoMs_ = -1e9;
  bool segurando_ = false;
  std::vector<Inscricao> inscricoes_;
};

}  // namespace k7
