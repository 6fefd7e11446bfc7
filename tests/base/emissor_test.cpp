/*
 * Tests for Evento, which is owned and emitted by Dono. Listeners run in the order they were
 * added, on a copy of the list taken at emit time. Each Inscricao returned by on() removes its
 * listener when it is cancelled, destroyed or overwritten, unless soltar() detached it.
 */
#include "base/emissor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using k7::Inscricao;

namespace {
struct Dono {
  k7::Evento<Dono, int> numero;
  k7::Evento<Dono> vazio;
  void emitir(int n) const {
    numero.emit(n);
    vazio.emit();
  }
};
}  // namespace

TEST(Evento, DeliversInOrderOnASnapshotOfItsListeners) {
  Dono d;
  std::vector<std::string> visto;
  Inscricao segunda;
  d.numero.on([&](const int& n) {
    visto.push_back("a" + std::to_string(n));
    // Cancelling b takes effect at once, so b is skipped in this same emit, while the listener
    // added next is heard only from the next emit.
    segunda.cancelar();
    d.numero.on([&](const int& m) { visto.push_back("nova" + std::to_string(m)); }).soltar();
  }).soltar();
  segunda = d.numero.on([&](const int& n) { visto.push_back("b" + std::to_string(n)); });
  // A listener may ignore the payload.
  Inscricao ignora = d.numero.on([&] { visto.push_back("sem"); });
  d.vazio.on([&] { visto.push_back("vazio"); }).soltar();
  d.emitir(1);
  EXPECT_EQ(visto, (std::vector<std::string>{"a1", "sem", "vazio"}));
  visto.clear();
  ignora = Inscricao();
  d.emitir(2);
  EXPECT_EQ(visto, (std::vector<std::string>{"a2", "nova2", "vazio"}));
  EXPECT_EQ(d.numero.ouvintes(), 3);  // a, and the two added by a
}

TEST(Evento, UmaInscricaoDestruidaTiraOOuvinteEUmaSoltaFica) {
  Dono d;
  int guardada = 0, solta = 0, destruida = 0;
  Inscricao g = d.vazio.on([&] { ++guardada; });
  d.vazio.on([&] { ++solta; }).soltar();
  { Inscricao passageira = d.vazio.on([&] { ++destruida; }); }
  Inscricao trocada = d.vazio.on([&] { ++destruida; });
  trocada = d.vazio.on([&] { ++guardada; });  // assigning drops the listener it held
  d.emitir(0);
  EXPECT_EQ(guardada, 2);
  EXPECT_EQ(solta, 1);
  EXPECT_EQ(destruida, 0);
  // Three listeners remain: the one held by g, the detached one and the second one held by
  // trocada.
  EXPECT_EQ(d.vazio.ouvintes(), 3);
}
