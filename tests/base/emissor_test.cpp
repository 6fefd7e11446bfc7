#include "base/emissor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using k7::Emissor;
using k7::Inscricao;

struct Transporte {
  bool tocando;
  double pos;
};

TEST(Emissor, DeliversTypedPayloadsToListenersOfThatNameInOrder) {
  Emissor e;
  std::vector<std::string> visto;
  e.on<Transporte>("transport", [&](const Transporte& t) { visto.push_back(t.tocando ? "play" : "pause"); }).soltar();
  e.on("transport", [&] { visto.push_back("repinta"); }).soltar();
  e.on<int>("cue", [&](const int& n) { visto.push_back("cue" + std::to_string(n)); }).soltar();
  e.emit("transport", Transporte{true, 0});
  e.emit("cue", 3);
  EXPECT_EQ(visto, (std::vector<std::string>{"play", "repinta", "cue3"}));
  EXPECT_THROW(e.emit("cue", std::string("x")), std::logic_error);
  e.emit("nada", 1);  // nobody listens: nothing happens
}

TEST(Emissor, CancellingDuringDeliverySkipsTheRestAndNewListenersWaitForTheNextEmission) {
  Emissor e;
  int a = 0, b = 0, c = 0;
  Inscricao ib;
  e.on("mudou", [&] {
    ++a;
    ib.cancelar();
    e.on("mudou", [&] { ++c; }).soltar();
  }).soltar();
  ib = e.on("mudou", [&] { ++b; });
  e.emit("mudou");
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(c, 0);
  EXPECT_FALSE(ib.ativa());
  e.emit("mudou");
  EXPECT_EQ(c, 1);
  EXPECT_EQ(e.ouvintes("mudou"), 3);
}

TEST(Emissor, UmaInscricaoDestruidaTiraOOuvinteEUmaSoltaFica) {
  Emissor e;
  int guardada = 0, solta = 0, destruida = 0;
  Inscricao g = e.on("mudou", [&] { ++guardada; });
  e.on("mudou", [&] { ++solta; }).soltar();
  { Inscricao passageira = e.on("mudou", [&] { ++destruida; }); }
  Inscricao trocada = e.on("mudou", [&] { ++destruida; });
  trocada = e.on("mudou", [&] { ++guardada; });  // assigning drops the listener it held
  e.emit("mudou");
  EXPECT_EQ(guardada, 2);
  EXPECT_EQ(solta, 1);
  EXPECT_EQ(destruida, 0);
  EXPECT_EQ(e.ouvintes("mudou"), 3);
}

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
