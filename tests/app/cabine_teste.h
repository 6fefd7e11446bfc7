#pragma once
// The booth as the program builds it, for the window tests: a silent session on a temporary data
// folder, its window and the booth in it.

#include <gtest/gtest.h>

#include <QObject>
#include <memory>

#include "app/janela/cabine.h"
#include "app/janela/janela.h"
#include "app/laco_qt.h"
#include "app/sessao.h"
#include "base/armazem.h"
#include "support/pasta_temporaria.h"

namespace k7::teste {

class CabineNaJanela : public ::testing::Test {
 protected:
  void SetUp() override {
    OpcoesSessao o;
    o.mudo = true;
    o.pastaDados = pasta / "dados";
    s = std::make_unique<Sessao>(laco, armazem, std::move(o));
    j = std::make_unique<JanelaPrincipal>();
    c = new Cabine(*s, *j, pasta / "gravacoes");
  }
  void TearDown() override {
    j.reset();
    s.reset();
  }

  PastaTemporaria pasta;
  QObject despachante;
  LacoQt laco{&despachante};
  Armazem armazem{pasta / "armazem"};
  std::unique_ptr<Sessao> s;
  std::unique_ptr<JanelaPrincipal> j;
  Cabine* c = nullptr;
};

}  // namespace k7::teste
