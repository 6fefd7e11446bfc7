/*
 * Checks Controladora, which turns raw MIDI bytes from named ports into calls on a TabelaDeAcoes
 * through the active Mapa. It also keeps a log of recent messages, learns new bindings into a
 * separate stored map, chooses a map when ports connect, and sends LED bytes back out. The fixture
 * builds a fake MIDI service owned by PortasMidi, an Armazem in a temporary folder, and an action
 * table that records every call. criar also records each emitted event, so tests can check both
 * calls and the order of events. Bytes fed through receber are handled at once, while those played
 * on the fake service arrive only when the loop runs.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "base/laco_manual.h"
#include "dj/controladora/controladora.h"
#include "support/midi_falso.h"
#include "support/pasta_temporaria.h"

using k7::Controladora;
using k7::Controle;
using k7::controleDe;
using k7::Mapa;
using k7::MensagemMidi;
using k7::teste::ServicoMidiFalso;

namespace {

// Stamps the format text that the stored learned map also carries, as a later test reads back.
Mapa mapa(std::string nome, std::vector<std::string> portas, std::vector<Controle> cs) {
  Mapa m;
  m.formato = "v7er-mapa/1";
  m.nome = std::move(nome);
  m.portas = std::move(portas);
  m.controles = std::move(cs);
  return m;
}

// One control per binding type, all on channel 0. a14 pairs controller 3 with 0x23 as its low
// half, "outra" has a type the decoder does not know, and "sem.operacao" has no action in the
// table.
const Mapa TESTE = mapa("Teste", {"TESTE"},
                        {
                            controleDe(0x90, 0, 0x01, "b", "botao"),
                            controleDe(0xB0, 0, 0x02, "a7", "abs7"),
                            controleDe(0xB0, 0, 0x03, "a14", "abs14", 0x23),
                            controleDe(0xB0, 0, 0x04, "r64", "rel64"),
                            controleDe(0xB0, 0, 0x05, "r2c", "rel2c"),
                            controleDe(0xB0, 0, 0x06, "outra", "xyz"),
                            controleDe(0xB0, 0, 0x07, "sem.operacao", "abs7"),
                        });

struct Chamada {
  std::string acao;
  double valor;
};

struct Controladora_ : ::testing::Test {
  k7::teste::PastaTemporaria pasta;
  std::unique_ptr<k7::Armazem> armazem = std::make_unique<k7::Armazem>(pasta.caminho());
  k7::LacoManual laco;
  ServicoMidiFalso* servico = nullptr;
  std::unique_ptr<k7::PortasMidi> midi;
  k7::TabelaDeAcoes acoes;
  std::vector<Chamada> chamadas;
  std::vector<std::string> eventos;

  Controladora_() {
    auto s = std::make_unique<ServicoMidiFalso>();
    // The raw pointer is taken before ownership moves into PortasMidi so tests can still steer the
    // fake service, which lives as long as midi does.
    servico = s.get();
    midi = std::make_unique<k7::PortasMidi>(laco, std::move(s));
    for (const char* id :
         {"b", "a7", "a14", "r64", "r2c", "outra", "deck1.play", "mix.fader1", "deck1.jog", "lib.navegar", "x", "y"})
      acoes[id] = [this, id = std::string(id)](double v, const MensagemMidi&) {
        eventos.push_back("acao");
        chamadas.push_back({id, v});
      };
  }

  // TESTE is the only factory map by default.
  std::unique_ptr<Controladora> criar(std::vector<Mapa> fabrica = {TESTE}) {
    auto c = std::make_unique<Controladora>(acoes, std::move(fabrica), *midi, *armazem);
    c->recebeu.on([this](const MensagemMidi& m) { eventos.push_back("midi " + m.acao); }).soltar();
    c->portasMudaram.on([this] { eventos.push_back("portas"); }).soltar();
    c->mapaMudou.on([this](const Mapa& m) { eventos.push_back("mapa " + m.nome.value_or("")); }).soltar();
    c->aprendeu.on([this](const k7::Aprendizado& a) { eventos.push_back("aprendeu " + a.acao); }).soltar();
    return c;
  }
};

}  // namespace

TEST_F(Controladora_, DecodesEachTypeOfBinding) {
  auto c = criar();
  c->usar(TESTE);
  struct Caso {
    std::vector<std::uint8_t> bytes;
    const char* acao;
    double valor;
  } casos[] = {
      {{0x90, 1, 100}, "b", 1},   {{0x90, 1, 0}, "b", 0},       {{0x80, 1, 64}, "b", 0},
      {{0xB0, 2, 127}, "a7", 1},  {{0xB0, 2, 0}, "a7", 0},      {{0xB0, 2}, "a7", 0},
      {{0xB0, 4, 65}, "r64", 1},  {{0xB0, 4, 63}, "r64", -1},   {{0xB0, 4, 0}, "r64", -64},
      {{0xB0, 5, 1}, "r2c", 1},   {{0xB0, 5, 127}, "r2c", -1},  {{0xB0, 5, 64}, "r2c", -64},
      {{0xB0, 5, 63}, "r2c", 63}, {{0xB0, 6, 127}, "outra", 1},
  };
  // A button gives 1 for a note-on with velocity and 0 for velocity 0 or note-off. abs7 gives 1 at
  // 127 and 0 at 0, and a missing value byte counts as 0. rel64 is value - 64, so 65→1 and 0→-64.
  // rel2c reads 7-bit two's complement: 1→1, 127→-1, 64→-64, 63→63. The unknown type decodes as
  // 127→1.
  for (const auto& caso : casos) {
    chamadas.clear();
    c->receber("TESTE", caso.bytes);
    ASSERT_EQ(chamadas.size(), 1u) << caso.acao;
    EXPECT_EQ(chamadas[0].acao, caso.acao);
    EXPECT_DOUBLE_EQ(chamadas[0].valor, caso.valor) << caso.acao << " " << int(caso.bytes.back());
  }
  // Another channel, or a bound id the table lacks: logged and reported, no action.
  chamadas.clear();
  eventos.clear();
  c->receber("TESTE", std::vector<std::uint8_t>{0xB1, 2, 127});
  c->receber("TESTE", std::vector<std::uint8_t>{0xB0, 7, 127});
  EXPECT_TRUE(chamadas.empty());
  EXPECT_EQ(eventos, (std::vector<std::string>{"midi ", "midi sem.operacao"}));
  // Log index 0 is the newest message, so the bound-but-missing id comes first and the channel-1
  // entry, with an empty action, second.
  EXPECT_EQ(c->registroDoLog(0).acao, "sem.operacao");
  EXPECT_EQ(c->registroDoLog(1).acao, "");
}

TEST_F(Controladora_, FourteenBitControlsJoinTheirHalves) {
  auto c = criar();
  c->usar(TESTE);
  // With no high half yet, the value is (0·128 + 5)/16383 = 5/16383.
  c->receber("TESTE", std::vector<std::uint8_t>{0xB0, 0x23, 5});  // low half before any high half
  c->receber("TESTE", std::vector<std::uint8_t>{0xB0, 0x03, 127});
  // High 127 alone gives 127·128 = 16256, so 16256/16383. Low 127 then gives (16256 + 127)/16383 =
  // 1.
  c->receber("TESTE", std::vector<std::uint8_t>{0xB0, 0x23, 127});
  ASSERT_EQ(chamadas.size(), 3u);
  EXPECT_DOUBLE_EQ(chamadas[0].valor, 5.0 / 16383);
  EXPECT_DOUBLE_EQ(chamadas[1].valor, 16256.0 / 16383);
  EXPECT_EQ(chamadas[2].valor, 1.0);
  // The high half outlives a map change.
  c->usar(k7::MAPAS_DE_FABRICA[0]);
  c->usar(TESTE);
  c->receber("TESTE", std::vector<std::uint8_t>{0xB0, 0x23, 0});
  EXPECT_DOUBLE_EQ(chamadas.back().valor, 16256.0 / 16383);
}

TEST_F(Controladora_, DropsShortSystemAndStatuslessMessagesWithoutATrace) {
  auto c = criar();
  c->usar(TESTE);
  eventos.clear();
  // The inputs are empty bytes, a note with no data bytes, a real-time byte, a SysEx message,
  // status 0xFF, and two messages that start with data bytes.
  const std::vector<std::vector<std::uint8_t>> ruins = {
      {}, {0x90}, {0xF8, 0}, {0xF0, 0x7E, 0x7F, 0xF7}, {0xFF, 1, 2}, {0x01, 1, 100}, {0x7F, 2, 3}};
  for (const auto& b : ruins) c->receber("TESTE", b);
  EXPECT_EQ(c->tamanhoDoLog(), 0u);
  EXPECT_TRUE(eventos.empty());
}

TEST_F(Controladora_, TheLogKeepsTheNewest30NewestFirst) {
  auto c = criar();
  c->usar(TESTE);
  // Sends 31 messages on alternating ports, with value i; even i goes to port A.
  for (int i = 0; i < 31; ++i) c->receber(i % 2 ? "B" : "A", std::vector<std::uint8_t>{0xB0, 0x02, std::uint8_t(i)});
  ASSERT_EQ(c->tamanhoDoLog(), 30u);
  // Only the last 30 stay, newest first: entry i holds value 30 - i, and value 0 is gone.
  for (std::size_t i = 0; i < 30; ++i) EXPECT_EQ(c->registroDoLog(i).d2, 30 - static_cast<int>(i));
  const MensagemMidi& m = c->registroDoLog(0);
  EXPECT_EQ(m.porta, "A");
  EXPECT_EQ(m.st, 0xB0);
  EXPECT_EQ(m.ch, 0);
  EXPECT_EQ(m.d1, 2);
  EXPECT_EQ(m.bytes, (std::vector<std::uint8_t>{0xB0, 0x02, 30}));
  EXPECT_EQ(m.acao, "a7");
  EXPECT_EQ(c->registroDoLog(1).porta, "B");
  // The received-message event comes after the lookup and before the action.
  eventos.clear();
  // Channel 1 is unbound, which gives an event with an empty action and no call.
  c->receber("A", std::vector<std::uint8_t>{0x91, 0x01, 1});
  c->receber("A", std::vector<std::uint8_t>{0x90, 0x01, 1});
  EXPECT_EQ(eventos, (std::vector<std::string>{"midi ", "midi b", "acao"}));
}

TEST_F(Controladora_, ALaterEntryWithTheSameKeyWins) {
  auto c = criar();
  // Controller 0x30 is both x's low half and y's 7-bit control, and the two buttons share note 1.
  c->usar(mapa("Dup", {},
               {controleDe(0xB0, 0, 0x10, "x", "abs14", 0x30), controleDe(0xB0, 0, 0x30, "y", "abs7"),
                controleDe(0x90, 0, 0x01, "x", "botao"), controleDe(0x90, 0, 0x01, "y", "botao")}));
  c->receber("P", std::vector<std::uint8_t>{0xB0, 0x30, 127});
  c->receber("P", std::vector<std::uint8_t>{0x90, 0x01, 127});
  ASSERT_EQ(chamadas.size(), 2u);
  EXPECT_EQ(chamadas[0].acao, "y");
  EXPECT_EQ(chamadas[0].valor, 1.0) << "decoded as the later 7-bit entry";
  EXPECT_EQ(chamadas[1].acao, "y");
}

TEST_F(Controladora_, LearningInfersTheTypeAndKeepsTheFactoryMapActive) {
  // The first factory map, the DDJ-FLX4 one, is the only factory map and is active.
  auto c = criar({k7::MAPAS_DE_FABRICA[0]});
  c->usar(k7::MAPAS_DE_FABRICA[0]);
  struct Caso {
    std::vector<std::uint8_t> bytes;
    std::optional<std::string> pedido;
    int st;
    const char* tipo;
  } casos[] = {
      {{0xB3, 0x10, 65}, {}, 0xB0, "rel64"},  {{0xB0, 0x11, 63}, {}, 0xB0, "rel64"},
      {{0xB0, 0x12, 127}, {}, 0xB0, "rel2c"}, {{0xB0, 0x13, 1}, {}, 0xB0, "rel2c"},
      {{0xB0, 0x14, 40}, {}, 0xB0, "abs7"},   {{0x90, 0x20, 100}, {}, 0x90, "botao"},
      {{0x80, 0x21, 0}, {}, 0x90, "botao"},   {{0xB0, 0x22, 40}, "botao", 0xB0, "botao"},
  };
  // Controller values near 64 (65, 63) learn as rel64, 127 and 1 as rel2c, and 40 as abs7. Note-on
  // and note-off both learn as a button on 0x90. The channel comes from the status's low nibble,
  // and a requested type overrides the guess.
  for (const auto& caso : casos) {
    chamadas.clear();
    eventos.clear();
    // Each case relearns the same action, so the learned map keeps a single control for it.
    c->aprender("mix.fader1", caso.pedido);
    EXPECT_TRUE(c->aprendendo());
    c->receber("DDJ-FLX4 MIDI 1", caso.bytes);
    EXPECT_FALSE(c->aprendendo());
    EXPECT_TRUE(chamadas.empty()) << "a learned message runs no action";
    EXPECT_EQ(eventos, std::vector<std::string>{"aprendeu mix.fader1"});
    ASSERT_NE(c->aprendido(), nullptr);
    ASSERT_EQ(c->aprendido()->controles.size(), 1u) << "relearning an action replaces its binding";
    const Controle& e = c->aprendido()->controles[0];
    EXPECT_EQ(e.st, caso.st);
    EXPECT_EQ(e.ch, caso.bytes[0] & 0x0F);
    EXPECT_EQ(e.d1, caso.bytes[1]);
    EXPECT_EQ(e.tipo, caso.tipo) << int(caso.bytes[2]);
    EXPECT_FALSE(e.lsb);
  }
  // The learned map is named after the port of the last learned message.
  EXPECT_EQ(c->aprendido()->nome, "Aprendido (DDJ-FLX4 MIDI 1)");
  EXPECT_EQ(c->aprendido()->portas, std::vector<std::string>{"DDJ-FLX4 MIDI 1"});
  EXPECT_EQ(c->mapa()->nome, "Pioneer DDJ-FLX4");
  EXPECT_EQ(*c->mapa(), k7::MAPAS_DE_FABRICA[0]) << "the factory map is unchanged";
  // The factory map is still active, so the learned binding fires nothing yet.
  c->receber("DDJ-FLX4", std::vector<std::uint8_t>{0xB0, 0x22, 40});
  EXPECT_TRUE(chamadas.empty()) << "the new binding waits in the learned map";

  // Selected, the learned map runs at once and keeps learning live.
  c->usar(*c->todos().back());
  c->aprender("deck1.play", "botao");
  // A learning message also records its port as the current port.
  c->receber("Outra porta", std::vector<std::uint8_t>{0x90, 0x30, 127});
  EXPECT_EQ(c->porta(), "Outra porta");
  EXPECT_EQ(c->mapa()->controles.size(), 2u);
  // With the learned map active, both bindings fire whatever the port name.
  c->receber("X", std::vector<std::uint8_t>{0x90, 0x30, 127});
  c->receber("X", std::vector<std::uint8_t>{0xB0, 0x22, 64});
  ASSERT_EQ(chamadas.size(), 2u);
  EXPECT_EQ(chamadas[0].acao, "deck1.play");
  EXPECT_EQ(chamadas[1].acao, "mix.fader1");
}

TEST_F(Controladora_, TheLearnedMapSurvivesARestartAndAnUnreadableOneCountsAsNone) {
  {
    auto c = criar();
    // No map is active here, so learning makes the learned map the active one.
    c->aprender("deck1.jog");
    c->receber("Minha", std::vector<std::uint8_t>{0xB1, 0x21, 65});
    ASSERT_NE(c->mapa(), nullptr) << "with no map active, the learned one becomes active";
    EXPECT_EQ(c->mapa()->nome, "Aprendido (Minha)");
    EXPECT_EQ(c->porta(), "Minha");
  }
  // A new Armazem on the same folder acts as a restart, and the learned map must come back from
  // storage.
  armazem = std::make_unique<k7::Armazem>(pasta.caminho());
  {
    auto c = criar();
    ASSERT_NE(c->aprendido(), nullptr);
    EXPECT_EQ(c->aprendido()->nome, "Aprendido (Minha)");
    ASSERT_EQ(c->aprendido()->controles.size(), 1u);
    EXPECT_EQ(c->aprendido()->controles[0].tipo, "rel64");
    // The two maps are the factory TESTE and the learned one.
    EXPECT_EQ(c->todos().size(), 2u);
    EXPECT_EQ(c->todos().back(), c->aprendido());
  }
  // Broken JSON, a bare number, a wrong field type and empty text all load as no learned map, and
  // the next learning overwrites the stored value. In the expected JSON, 144 is 0x90.
  for (const char* ruim : {"{nada", "42", "{\"controles\": 3}", ""}) {
    armazem->gravar(Controladora::CHAVE_APRENDIDO, ruim);
    auto c = criar();
    EXPECT_EQ(c->aprendido(), nullptr) << ruim;
    c->aprender("x");
    c->receber("P", std::vector<std::uint8_t>{0x90, 1, 1});
    auto guardado = nlohmann::json::parse(armazem->ler(Controladora::CHAVE_APRENDIDO).value());
    EXPECT_EQ(guardado["nome"], "Aprendido (P)");
    EXPECT_EQ(guardado["formato"], "v7er-mapa/1");
    EXPECT_EQ(guardado["controles"], nlohmann::json::parse(R"([{"st":144,"ch":0,"d1":1,"acao":"x","tipo":"botao"}])"));
  }
}

TEST_F(Controladora_, ConnectingFindsTheMapForTheFirstRecognisedPort) {
  // Ports 1 and 2 both match factory maps, and port order decides, not map order.
  servico->portasEntrada = {{"Teclado"}, {"DDJ-400 MIDI 1", true, "Pioneer DJ"}, {"ddj-flx4"}};
  servico->portasSaida = {{"DDJ-400 MIDI 1"}};
  auto c = criar(k7::MAPAS_DE_FABRICA);
  const auto& portas = c->conectar();
  ASSERT_EQ(portas.size(), 3u);
  EXPECT_EQ(portas[1].nome, "DDJ-400 MIDI 1");
  EXPECT_EQ(portas[1].fabricante, "Pioneer DJ");
  EXPECT_EQ(portas[0].fabricante, "");
  EXPECT_EQ(c->mapa()->nome, "Pioneer DDJ-400") << "an earlier port wins over an earlier map";
  EXPECT_EQ(c->porta(), "DDJ-400 MIDI 1");
  // The map event comes before the ports event.
  EXPECT_EQ(eventos, (std::vector<std::string>{"mapa Pioneer DDJ-400", "portas"}));

  // Messages reach the engine on the loop, with the time they arrived.
  const double antes = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  // Index 2 is the ddj-flx4 port, the one the fake plays the bytes on.
  servico->tocar(2, {0x90, 0x0B, 127});
  EXPECT_TRUE(chamadas.empty());
  laco.executarPendentes();
  ASSERT_EQ(chamadas.size(), 1u);
  EXPECT_EQ(chamadas[0].acao, "deck1.play");
  // The log records the real source port even though the map was chosen for another port.
  EXPECT_EQ(c->registroDoLog(0).porta, "ddj-flx4");
  EXPECT_GE(c->registroDoLog(0).instante, antes);

  // Connecting again listens once: one message, one call.
  c->conectar();
  servico->tocar(2, {0x90, 0x0B, 0});
  laco.executarPendentes();
  EXPECT_EQ(chamadas.size(), 2u);
}

TEST_F(Controladora_, ConnectingKeepsAnActiveMapThatMatchesAPort) {
  servico->portasEntrada = {{"DDJ-400"}, {"DDJ-FLX4"}};
  auto c = criar(k7::MAPAS_DE_FABRICA);
  c->usar(k7::MAPAS_DE_FABRICA[0]);  // start-up: the first factory map, no port
  // One port matches the active map, so it stays even though DDJ-400 comes first. No port is
  // recorded.
  c->conectar();
  EXPECT_EQ(c->mapa()->nome, "Pioneer DDJ-FLX4");
  EXPECT_FALSE(c->porta().has_value());

  servico->portasEntrada = {{"Teclado"}};
  c->conectar();
  EXPECT_EQ(c->mapa()->nome, "Pioneer DDJ-FLX4") << "nothing recognised: nothing changes";
}

TEST_F(Controladora_, AFailedConnectionPassesTheErrorOn) {
  servico->portasSaida = {{"A"}};
  // Opening the output throws, and the failed connect must leave no ports and emit no event.
  servico->aoAbrirSaida = [] { throw std::runtime_error("driver caiu"); };
  auto c = criar();
  try {
    c->conectar();
    FAIL() << "connected";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "driver caiu");
  }
  EXPECT_TRUE(c->portas().empty());
  EXPECT_TRUE(eventos.empty());
}

TEST_F(Controladora_, RecognisingIgnoresCaseAndNeedsAPortName) {
  const Mapa m = mapa("M", {"ddj-400"}, {});
  // casa looks for one of the map's port names inside the port name, ignoring case.
  EXPECT_TRUE(Controladora::casa(m, "PIONEER DDJ-400 MIDI 1"));
  // The port name must contain the map's whole text, not just part of it.
  EXPECT_FALSE(Controladora::casa(m, "DDJ-40"));
  EXPECT_FALSE(Controladora::casa(m, std::nullopt));
  EXPECT_FALSE(Controladora::casa(mapa("N", {}, {}), "DDJ-400"));
  Mapa semPortas = m;
  semPortas.portas.reset();
  // No port list, an empty list or no port name never match.
  EXPECT_FALSE(Controladora::casa(semPortas, "DDJ-400"));
  // Every letter's case, not only ASCII: a French or German system names its ports so.
  EXPECT_TRUE(Controladora::casa(mapa("F", {"contrôleur"}, {}), "CONTRÔLEUR DJ 2"));
  // Case folding is full: ß folds to ss, so it matches STRASSE.
  EXPECT_TRUE(Controladora::casa(mapa("D", {"STRASSE"}, {}), "Straße MIDI"));
}

TEST_F(Controladora_, LedsGoToTheRecordedPortsOutput) {
  servico->portasEntrada = {{"DDJ-FLX4"}};
  servico->portasSaida = {{"Outra"}, {"DDJ-FLX4"}};
  auto c = criar(k7::MAPAS_DE_FABRICA);
  c->usar(k7::MAPAS_DE_FABRICA[0]);
  c->led("deck2.play", true);
  // led sends only to the output of the port recorded with the map.
  EXPECT_TRUE(servico->enviados.empty()) << "no recorded port yet";
  // The second argument records the port.
  c->usar(k7::MAPAS_DE_FABRICA[0], "DDJ-FLX4");
  c->conectar();
  c->led("deck2.play", true);
  c->led("deck2.play", false);
  c->led("deck1.pitch", true);  // not a button
  c->led("nada", true);
  ASSERT_EQ(servico->enviados.size(), 2u);
  // Output index 1 is the one named DDJ-FLX4, second in portasSaida.
  EXPECT_EQ(servico->enviados[0].saida, 1u);
  // Status 0x91 with 0x7F lights the LED and 0x00 turns it off.
  EXPECT_EQ(servico->enviados[0].dados, (std::vector<std::uint8_t>{0x91, 0x0B, 0x7F}));
  EXPECT_EQ(servico->enviados[1].dados, (std::vector<std::uint8_t>{0x91, 0x0B, 0x00}));
  servico->recusa = "porta fechada";
  // A refused send is swallowed rather than thrown.
  EXPECT_NO_THROW(c->led("deck2.play", true));
}

TEST_F(Controladora_, ASystemWithoutMidiIsRememberedUntilATryOpensIt) {
  servico->portasEntrada = {{"DDJ-FLX4"}};
  servico->falhaDoSistema = "sem sequenciador";
  auto c = criar(k7::MAPAS_DE_FABRICA);
  // A system-level failure throws ErroMidi, and erroDoMidi keeps the text until a connect
  // succeeds.
  EXPECT_THROW(c->conectar(), k7::ErroMidi);
  EXPECT_EQ(c->erroDoMidi(), "sem sequenciador");
  EXPECT_TRUE(c->portas().empty());
  servico->falhaDoSistema.clear();
  // A successful retry lists the port and clears the stored error.
  EXPECT_EQ(c->conectar().size(), 1u);
  EXPECT_FALSE(c->erroDoMidi().has_value());
}
