/*
 * Tests PortasMidi against a fake MIDI service and a loop that runs only when told to. The tests
 * cover opening ports, naming them, delivering received messages on that loop, sending to an
 * output by exact name, and how refusals and poisoned locks show up. The fixture moves a
 * ServicoMidiFalso into PortasMidi but keeps a raw pointer to it. Through that pointer a test
 * scripts the ports, plays bytes into an input and reads what was sent. One subscription records
 * every delivered message. Played messages wait on the loop until executarPendentes runs them, so
 * each check of recebidas comes after that call.
 */
#include "native/midi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/laco_manual.h"
#include "support/midi_falso.h"

using k7::LacoManual;
using k7::MensagemDaPorta;
using k7::PortasMidi;
using k7::teste::ServicoMidiFalso;

namespace {

// servico points into the service now held by midi, so the tests use it only while midi is alive.
struct PortasMidi_ : ::testing::Test {
  LacoManual laco;
  ServicoMidiFalso* servico = nullptr;
  std::unique_ptr<PortasMidi> midi;
  std::vector<MensagemDaPorta> recebidas;
  // Keeping this subscription keeps the listener registered; one test cancels it to show that
  // queued messages are then dropped.
  k7::Inscricao ouvindo;

  void SetUp() override {
    auto s = std::make_unique<ServicoMidiFalso>();
    servico = s.get();
    midi = std::make_unique<PortasMidi>(laco, std::move(s));
    ouvindo = midi->aoReceber([this](const MensagemDaPorta& m) { recebidas.push_back(m); });
  }
  // Returns only the names of the ports that opened, so results compare directly with a Nomes
  // list.
  std::vector<std::string> abrir() {
    std::vector<std::string> nomes;
    for (const auto& p : midi->abrir()) nomes.push_back(p.nome);
    return nomes;
  }
  void enviar(const std::string& porta, std::vector<std::uint8_t> dados) { midi->enviar(porta, dados); }
};

using Nomes = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

}  // namespace

TEST_F(PortasMidi_, WithoutPortsOpeningAnswersNothingAndSendingIsHarmless) {
  EXPECT_TRUE(midi->abrir().empty());
  EXPECT_NO_THROW(enviar("DDJ-400", {0x90, 0x0B, 0x7F}));
}

TEST_F(PortasMidi_, OpensEveryPortThatOpensNamingTheNamelessAndDeliversInOrderOnTheLoop) {
  // The nameless entry is expected to come back as "MIDI". The entry with false as its second
  // field is the one missing from the answer, so four inputs give three open ports.
  servico->portasEntrada = {{"DDJ-400", true, "Pioneer DJ"}, {std::nullopt}, {"Ocupada", false}, {"Teclado"}};
  servico->portasSaida = {{"DDJ-400"}};
  const auto abertas = midi->abrir();
  ASSERT_EQ(abertas.size(), 3u);
  EXPECT_EQ(abertas[0].nome, "DDJ-400");
  EXPECT_EQ(abertas[0].fabricante, "Pioneer DJ") << "the maker reaches the panel";
  EXPECT_EQ(abertas[1].nome, "MIDI");
  EXPECT_EQ(abertas[2].nome, "Teclado");
  EXPECT_EQ(abertas[2].fabricante, "");

  const auto antes = std::chrono::steady_clock::now();
  // The bytes are played from another thread, as the MIDI thread would do. The first argument is
  // the position in portasEntrada: 1 is the nameless port and 3 is "Teclado"; 2, which did not
  // open, is never played.
  std::thread t([&] {
    servico->tocar(0, {0x90, 0x0B, 0x7F});
    servico->tocar(0, {0xF8});                    // clock
    servico->tocar(3, {0xF0, 0x7E, 0x00, 0xF7});  // system exclusive
    servico->tocar(1, {0xB0, 0x13, 0x40});
    servico->tocar(3, {0x80, 0x3C, 0x00});
  });
  t.join();
  const auto depois = std::chrono::steady_clock::now();
  EXPECT_TRUE(recebidas.empty()) << "delivered on the UI loop, not on the MIDI thread";
  laco.executarPendentes();
  // Five messages are played; dropping the clock and the system exclusive message leaves three.
  ASSERT_EQ(recebidas.size(), 3u) << "system messages are not delivered";
  EXPECT_EQ(recebidas[0].porta, "DDJ-400");
  EXPECT_EQ(recebidas[0].dados, (Bytes{0x90, 0x0B, 0x7F}));
  EXPECT_EQ(recebidas[1].porta, "MIDI");
  EXPECT_EQ(recebidas[1].dados, (Bytes{0xB0, 0x13, 0x40}));
  EXPECT_EQ(recebidas[2].porta, "Teclado");
  EXPECT_EQ(recebidas[2].dados, (Bytes{0x80, 0x3C, 0x00}));
  // Stamped when they arrived on the MIDI thread, in order, not when the loop ran them.
  const auto s = [](auto t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); };
  EXPECT_GE(recebidas[0].instante, s(antes));
  EXPECT_LE(recebidas[2].instante, s(depois));
  EXPECT_LE(recebidas[0].instante, recebidas[1].instante);
  EXPECT_LE(recebidas[1].instante, recebidas[2].instante);
}

TEST_F(PortasMidi_, OpeningAgainClosesTheEarlierConnectionsSoNothingArrivesTwice) {
  servico->portasEntrada = {{"DDJ-400"}, {"Teclado"}};
  servico->portasSaida = {{"DDJ-400"}, {"Teclado"}};
  abrir();
  abrir();
  // Two opens still leave only two inputs and two outputs open, so the first open's connections
  // were closed.
  EXPECT_EQ(servico->entradasAbertas(), 2);
  EXPECT_EQ(servico->saidasAbertas(), 2);
  servico->tocar(0, {0x90, 1, 1});
  laco.executarPendentes();
  EXPECT_EQ(recebidas.size(), 1u);

  // A port unplugged meanwhile is gone from the next answer and no longer heard.
  servico->portasEntrada.pop_back();
  EXPECT_EQ(abrir(), Nomes{"DDJ-400"});
  EXPECT_EQ(servico->entradasAbertas(), 1);
}

TEST_F(PortasMidi_, MessagesPostedBeforeTheListenerOrThePortsWentAreDropped) {
  servico->portasEntrada = {{"DDJ-400"}};
  abrir();
  servico->tocar(0, {0x90, 1, 1});
  // The message is already queued but the listener is gone before the loop runs, so nothing may be
  // recorded.
  ouvindo.cancelar();
  laco.executarPendentes();
  EXPECT_TRUE(recebidas.empty());

  ouvindo = midi->aoReceber([this](const MensagemDaPorta& m) { recebidas.push_back(m); });
  servico->tocar(0, {0x90, 1, 2});
  // Destroys PortasMidi while a message from its port is still queued; running the loop afterwards
  // must neither throw nor deliver.
  midi.reset();
  EXPECT_NO_THROW(laco.executarPendentes()) << "nothing reaches ports that are gone";
  EXPECT_TRUE(recebidas.empty());
}

TEST_F(PortasMidi_, TwoPortsWithOneNameBothDeliverAndSendingGoesToTheFirstOutput) {
  servico->portasEntrada = {{"DDJ-400"}, {"DDJ-400"}};
  servico->portasSaida = {{"Sintetizador"}, {"DDJ-400"}, {"DDJ-400"}};
  EXPECT_EQ(abrir(), (Nomes{"DDJ-400", "DDJ-400"}));
  // Position 1 is the second input named "DDJ-400"; it is delivered under that same name.
  servico->tocar(1, {0x90, 2, 3});
  laco.executarPendentes();
  ASSERT_EQ(recebidas.size(), 1u);
  EXPECT_EQ(recebidas[0].porta, "DDJ-400");

  enviar("DDJ-400", {0x90, 0x0B, 0x7F});
  ASSERT_EQ(servico->enviados.size(), 1u);
  // Output 1 is the first output named "DDJ-400", because position 0 is "Sintetizador".
  EXPECT_EQ(servico->enviados[0].saida, 1u);
  EXPECT_EQ(servico->enviados[0].dados, (Bytes{0x90, 0x0B, 0x7F}));

  // Exact names only, and an input-only or unknown name sends nothing yet succeeds.
  for (const char* nome : {"ddj-400", "DDJ-400 ", "Teclado"}) EXPECT_NO_THROW(enviar(nome, {0x90, 0, 0})) << nome;
  // Only the first send reached the service.
  EXPECT_EQ(servico->enviados.size(), 1u);
}

TEST_F(PortasMidi_, ARefusedSendFailsWithTheServiceTextAndLeavesThePortsUsable) {
  servico->portasSaida = {{"DDJ-400"}};
  abrir();
  // A non-empty recusa makes the fake refuse sends, and its text becomes the ErroMidi message.
  servico->recusa = "a porta sumiu";
  try {
    enviar("DDJ-400", {0x90, 0x0B, 0x7F});
    FAIL() << "sent";
  } catch (const k7::ErroMidi& e) {
    EXPECT_STREQ(e.what(), "a porta sumiu");
  }
  // Clearing the refusal shows that the failed send left both sending and reopening working.
  servico->recusa.clear();
  EXPECT_NO_THROW(enviar("DDJ-400", {0x90, 0x0B, 0x7F}));
  EXPECT_NO_THROW(abrir());
}

// A system whose MIDI cannot be opened (no sequencer) says so every time it is tried, leaves what
// was open as it was, and opens once it can: nothing is left broken for the next try.
TEST_F(PortasMidi_, ASystemThatCannotBeOpenedSaysWhyAndCanBeTriedAgain) {
  servico->portasEntrada = {{"DDJ-400"}};
  servico->falhaDoSistema = "sem sequenciador ALSA";
  // Two tries show that the failure repeats each time instead of being remembered as success.
  for (int tentativa = 0; tentativa < 2; ++tentativa) {
    EXPECT_THROW(midi->abrir(), k7::ErroMidi);
    EXPECT_THROW(midi->portas(), k7::ErroMidi);
  }
  // No input was left open by the failed tries.
  EXPECT_EQ(servico->entradasAbertas(), 0);
  servico->falhaDoSistema.clear();
  EXPECT_EQ(abrir(), Nomes{"DDJ-400"});
}

TEST_F(PortasMidi_, AFailureInsideTheLocksPoisonsThemForLaterCalls) {
  servico->portasEntrada = {{"DDJ-400"}};
  servico->portasSaida = {{"DDJ-400"}};
  // This throws from inside the output open, while the lock is held. The runtime_error reaches the
  // caller unchanged, and afterwards every later call meets a poisoned lock.
  servico->aoAbrirSaida = [] { throw std::runtime_error("driver caiu"); };
  try {
    midi->abrir();
    FAIL() << "opened";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "driver caiu");
  }
  servico->aoAbrirSaida = nullptr;
  EXPECT_THROW(midi->abrir(), k7::TravaEnvenenada);
  EXPECT_THROW(enviar("DDJ-400", {1, 2}), k7::TravaEnvenenada);
}

TEST(MidiTrava, ASendThatBreaksUnexpectedlyPoisonsTheOutputs) {
  // Every send on this output throws logic_error.
  struct Estoura : k7::SaidaMidi {
    void enviar(std::span<const std::uint8_t>) override { throw std::logic_error("bug no driver"); }
  };
  // Counts input opens, so the test can tell how far abrir got before a lock refused it.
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
  auto s = std::make_unique<Quebrado>();
  auto* quebrado = s.get();
  PortasMidi p(laco, std::move(s));
  const Bytes b{1, 2};
  EXPECT_NO_THROW(p.abrir());
  EXPECT_THROW(p.enviar("A", b), std::logic_error);
  // The second send is stopped by the poisoned outputs lock and never reaches Estoura.
  EXPECT_THROW(p.enviar("A", b), k7::TravaEnvenenada);
  // The inputs lock was not held: opening still reopens the inputs, then the outputs lock refuses.
  EXPECT_THROW(p.abrir(), k7::TravaEnvenenada);
  // One input open from the first abrir and one from this call.
  EXPECT_EQ(quebrado->aberturas, 2);
  EXPECT_THROW(p.abrir(), k7::TravaEnvenenada);
  EXPECT_EQ(quebrado->aberturas, 3) << "being refused by the second lock does not poison the first";
}

TEST(MidiDoSistema, AMachineWithoutASequencerSaysSoInsteadOfShowingNoPorts) {
  LacoManual laco;
  PortasMidi midi(laco, k7::servicoMidiDoSistema());
  // The check comes after construction, so building PortasMidi on the system service must work
  // even without a sequencer.
  if (std::filesystem::exists("/dev/snd/seq")) GTEST_SKIP() << "this machine has an ALSA sequencer";
  try {
    midi.abrir();
    FAIL() << "opened without a sequencer";
  } catch (const k7::ErroMidi& e) {
    // A non-empty reason is required, so the failure is not shown as an empty port list.
    EXPECT_STRNE(e.what(), "");
  }
}
