#include "native/midi.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/laco_manual.h"
#include "support/midi_falso.h"

using k7::LacoManual;
using k7::Ponte;
using k7::teste::ServicoMidiFalso;
using nlohmann::json;

namespace {

struct Ponte_ : ::testing::Test {
  LacoManual laco;
  Ponte ponte{laco};
  ServicoMidiFalso* servico = nullptr;
  std::unique_ptr<k7::Midi> midi;
  std::vector<json> eventos;

  void SetUp() override {
    auto s = std::make_unique<ServicoMidiFalso>();
    servico = s.get();
    midi = k7::criarMidi(ponte, std::move(s));
    ponte.ouvir("midi", [this](const json& j) { eventos.push_back(j); }).soltar();
  }
  json ligar() {
    auto r = ponte.invoke("midi_ligar");
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.erro());
    return r.ok() ? r.valor() : json();
  }
};

}  // namespace

TEST_F(Ponte_, WithoutPortsConnectingAnswersAnEmptyList) {
  EXPECT_EQ(ligar(), json::array());
  EXPECT_TRUE(ponte.invoke("midi_enviar", {{"porta", "DDJ-400"}, {"dados", {0x90, 0x0B, 0x7F}}}).ok());
}

TEST(MidiDoSistema, AMachineWithoutASequencerHasNoPorts) {
  // This machine has no ALSA sequencer: RtMidi cannot even be built, which is no ports.
  LacoManual laco;
  Ponte ponte(laco);
  auto midi = k7::criarMidi(ponte, k7::servicoMidiDoSistema());
  auto r = ponte.invoke("midi_ligar");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.valor().is_array());
  EXPECT_TRUE(ponte.invoke("midi_enviar", {{"porta", "nada"}, {"dados", {0x90, 1, 1}}}).ok());
}

TEST_F(Ponte_, OpensEveryPortThatOpensNamingTheNamelessAndDeliversInOrderOnTheLoop) {
  servico->portasEntrada = {{"DDJ-400"}, {std::nullopt}, {"Ocupada", false}, {"Teclado"}};
  servico->portasSaida = {{"DDJ-400"}};
  EXPECT_EQ(ligar(), json({"DDJ-400", "MIDI", "Teclado"}));

  std::thread t([&] {
    servico->tocar(0, {0x90, 0x0B, 0x7F});
    servico->tocar(0, {0xF8});                    // clock
    servico->tocar(3, {0xF0, 0x7E, 0x00, 0xF7});  // system exclusive
    servico->tocar(1, {0xB0, 0x13, 0x40});
    servico->tocar(3, {0x80, 0x3C, 0x00});
  });
  t.join();
  EXPECT_TRUE(eventos.empty()) << "delivered on the UI loop, not on the MIDI thread";
  laco.executarPendentes();
  ASSERT_EQ(eventos.size(), 3u) << "system messages are not delivered";
  EXPECT_EQ(eventos[0], json({{"porta", "DDJ-400"}, {"dados", {0x90, 0x0B, 0x7F}}}));
  EXPECT_EQ(eventos[1], json({{"porta", "MIDI"}, {"dados", {0xB0, 0x13, 0x40}}}));
  EXPECT_EQ(eventos[2], json({{"porta", "Teclado"}, {"dados", {0x80, 0x3C, 0x00}}}));
}

TEST_F(Ponte_, ConnectingAgainClosesTheEarlierConnectionsSoNothingArrivesTwice) {
  servico->portasEntrada = {{"DDJ-400"}, {"Teclado"}};
  servico->portasSaida = {{"DDJ-400"}, {"Teclado"}};
  ligar();
  ligar();
  EXPECT_EQ(servico->entradasAbertas(), 2);
  EXPECT_EQ(servico->saidasAbertas(), 2);
  servico->tocar(0, {0x90, 1, 1});
  laco.executarPendentes();
  EXPECT_EQ(eventos.size(), 1u);

  // A port unplugged meanwhile is gone from the next answer and no longer heard.
  servico->portasEntrada.pop_back();
  EXPECT_EQ(ligar(), json({"DDJ-400"}));
  EXPECT_EQ(servico->entradasAbertas(), 1);
}

TEST_F(Ponte_, TwoPortsWithOneNameBothDeliverAndSendingGoesToTheFirstOutput) {
  servico->portasEntrada = {{"DDJ-400"}, {"DDJ-400"}};
  servico->portasSaida = {{"Sintetizador"}, {"DDJ-400"}, {"DDJ-400"}};
  EXPECT_EQ(ligar(), json({"DDJ-400", "DDJ-400"}));
  servico->tocar(1, {0x90, 2, 3});
  laco.executarPendentes();
  ASSERT_EQ(eventos.size(), 1u);
  EXPECT_EQ(eventos[0]["porta"], "DDJ-400");

  ASSERT_TRUE(ponte.invoke("midi_enviar", {{"porta", "DDJ-400"}, {"dados", {0x90, 0x0B, 0x7F}}}).ok());
  ASSERT_EQ(servico->enviados.size(), 1u);
  EXPECT_EQ(servico->enviados[0].saida, 1u);
  EXPECT_EQ(servico->enviados[0].dados, (std::vector<std::uint8_t>{0x90, 0x0B, 0x7F}));

  // Exact names only, and an input-only or unknown name sends nothing yet succeeds.
  for (const char* nome : {"ddj-400", "DDJ-400 ", "Teclado"})
    EXPECT_TRUE(ponte.invoke("midi_enviar", {{"porta", nome}, {"dados", {0x90, 0, 0}}}).ok()) << nome;
  EXPECT_EQ(servico->enviados.size(), 1u);
}

TEST_F(Ponte_, ARefusedSendFailsWithTheServiceTextAndLeavesTheBridgeUsable) {
  servico->portasSaida = {{"DDJ-400"}};
  ligar();
  servico->recusa = "a porta sumiu";
  auto r = ponte.invoke("midi_enviar", {{"porta", "DDJ-400"}, {"dados", {0x90, 0x0B, 0x7F}}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erro(), "a porta sumiu");
  servico->recusa.clear();
  EXPECT_TRUE(ponte.invoke("midi_enviar", {{"porta", "DDJ-400"}, {"dados", {0x90, 0x0B, 0x7F}}}).ok());
  EXPECT_TRUE(ponte.invoke("midi_ligar").ok());
}

TEST_F(Ponte_, AFailureInsideTheLocksPoisonsThemForLaterCommands) {
  servico->portasEntrada = {{"DDJ-400"}};
  servico->portasSaida = {{"DDJ-400"}};
  servico->aoListarSaidas = [] { throw std::runtime_error("driver caiu"); };
  EXPECT_EQ(ponte.invoke("midi_ligar").erro(), "driver caiu");
  servico->aoListarSaidas = nullptr;
  EXPECT_EQ(ponte.invoke("midi_ligar").erro(), "poisoned lock: another task failed inside");
  EXPECT_EQ(ponte.invoke("midi_enviar", {{"porta", "DDJ-400"}, {"dados", {1, 2}}}).erro(),
            "poisoned lock: another task failed inside");
}

TEST(MidiTrava, ASendThatBreaksUnexpectedlyPoisonsTheOutputs) {
  struct Estoura : k7::SaidaMidi {
    void enviar(std::span<const std::uint8_t>) override { throw std::logic_error("bug no driver"); }
  };
  struct Quebrado final : k7::ServicoMidi {
    int aberturas = 0;
    std::vector<std::optional<std::string>> entradas() override { return {"A"}; }
    std::vector<std::optional<std::string>> saidas() override { return {"A"}; }
    std::unique_ptr<k7::ConexaoMidi> abrirEntrada(unsigned, AoReceber) override {
      ++aberturas;
      return std::make_unique<k7::ConexaoMidi>();
    }
    std::unique_ptr<k7::SaidaMidi> abrirSaida(unsigned) override { return std::make_unique<Estoura>(); }
  };
  LacoManual laco;
  Ponte p(laco);
  auto s = std::make_unique<Quebrado>();
  auto* quebrado = s.get();
  auto midi = k7::criarMidi(p, std::move(s));
  EXPECT_TRUE(p.invoke("midi_ligar").ok());
  EXPECT_EQ(p.invoke("midi_enviar", {{"porta", "A"}, {"dados", {1, 2}}}).erro(), "bug no driver");
  EXPECT_EQ(p.invoke("midi_enviar", {{"porta", "A"}, {"dados", {1, 2}}}).erro(),
            "poisoned lock: another task failed inside");
  // The inputs lock was not held: connecting still reopens the inputs, then the outputs
  // lock refuses.
  EXPECT_EQ(p.invoke("midi_ligar").erro(), "poisoned lock: another task failed inside");
  EXPECT_EQ(quebrado->aberturas, 2);
  EXPECT_EQ(p.invoke("midi_ligar").erro(), "poisoned lock: another task failed inside");
  EXPECT_EQ(quebrado->aberturas, 3) << "being refused by the second lock does not poison the first";
}
