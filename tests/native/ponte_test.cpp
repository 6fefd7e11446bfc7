/*
 * Tests Ponte, which dispatches commands by name to registered handlers, turns a handler's error
 * or exception into error text, and carries events from any thread onto the loop. Names outside
 * its fixed set cannot be registered, and criarMidi registers the MIDI commands over a fake
 * service.
 */
#include "native/ponte.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/laco_manual.h"
#include "native/midi.h"
#include "support/midi_falso.h"

using k7::LacoManual;
using k7::Ponte;
using k7::Resultado;

TEST(Ponte, DispatchesOnlyTheFourCommandNamesExactly) {
  LacoManual laco;
  Ponte p(laco);
  // A name outside the allowed set is refused when registered, with logic_error, instead of
  // failing later when called.
  EXPECT_THROW(p.registrar("apagar_tudo", [](const k7::Chamada&) { return Resultado::json(); }), std::logic_error);
  auto midi = k7::criarMidi(p, std::make_unique<k7::teste::ServicoMidiFalso>());
  EXPECT_EQ(p.invoke("midi_ligar").valor(), nlohmann::json::array());
  // Matching is exact. "pendrive_ler" is an allowed name but nothing registered it here, so
  // calling it also fails.
  for (auto nome : {"MIDI_LIGAR", "midi_ligar ", "pendrive_ler", "nada"}) {
    auto r = p.invoke(nome);
    ASSERT_FALSE(r.ok()) << nome;
  }
  EXPECT_EQ(p.invoke("nada").erro(), "comando desconhecido: nada");
}

TEST(Ponte, MidiSendArgumentsAreCheckedBeforeTheCommandRuns) {
  LacoManual laco;
  Ponte p(laco);
  auto midi = k7::criarMidi(p, std::make_unique<k7::teste::ServicoMidiFalso>());
  EXPECT_TRUE(p.invoke("midi_enviar", {{"porta", "DDJ-FLX4"}, {"dados", {144, 11, 127}}}).ok());
  // Each argument set is bad in one way: no porta, a non-string porta, no dados, a byte above 255
  // or below 0, a non-integer value, or a string instead of an array.
  const nlohmann::json ruins[] = {
      {{"dados", {1}}},
      {{"porta", 3}, {"dados", {1}}},
      {{"porta", "x"}},
      {{"porta", "x"}, {"dados", {256}}},
      {{"porta", "x"}, {"dados", {-1}}},
      {{"porta", "x"}, {"dados", {1.5}}},
      {{"porta", "x"}, {"dados", "90 0B 7F"}},
  };
  for (const auto& a : ruins) EXPECT_FALSE(p.invoke("midi_enviar", a).ok()) << a.dump();
}

TEST(Ponte, ACommandErrorOrExceptionComesBackAsTheErrorText) {
  LacoManual laco;
  Ponte p(laco);
  p.registrar("pendrive_ler", [](const k7::Chamada&) -> Resultado { throw std::runtime_error("disco sumiu"); });
  // The handler calls invoke while its own command is still running. That inner call is refused,
  // and its error becomes the outer command's result.
  p.registrar("midi_ligar", [&](const k7::Chamada&) { return p.invoke("pendrive_ler"); });
  EXPECT_EQ(p.invoke("pendrive_ler").erro(), "disco sumiu");
  EXPECT_EQ(p.invoke("midi_ligar").erro(), "outro comando ainda está em andamento");
  EXPECT_EQ(p.invoke("pendrive_ler").erro(), "disco sumiu") << "the bridge must be free again";
}

TEST(Ponte, EventsFromAnotherThreadArriveOnTheLoopInOrder) {
  LacoManual laco;
  Ponte p(laco);
  std::vector<int> recebidos;
  p.ouvir("midi", [&](const nlohmann::json& j) { recebidos.push_back(j.at("dados").at(1).get<int>()); }).soltar();
  std::thread midi([&] {
    // The second byte carries i, so each event can be identified and its order checked after
    // delivery.
    for (int i = 0; i < 50; ++i) p.emitir("midi", {{"porta", "DDJ-400"}, {"dados", {176, i, 64}}});
  });
  midi.join();
  EXPECT_TRUE(recebidos.empty()) << "delivery waits for the UI loop";
  laco.executarPendentes();
  ASSERT_EQ(recebidos.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(recebidos[i], i);
}
