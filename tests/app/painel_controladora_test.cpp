/*
 * Tests the controller panel on a fixture that wires a fake MIDI service, a store in a temporary
 * folder, an action table with one bound action and a controller using its first factory map, then
 * builds the panel on that controller and on a sound-output description whose mode and routing go
 * through the fixture. The first test feeds raw MIDI to the controller and checks the panel's
 * monitor, imports a Mixxx map, saves the map, starts learning and renders the panel to an image.
 * The second makes the system MIDI fail, then retries after the failure is cleared.
 */
#include "app/janela/painel_controladora.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QStandardItemModel>
#include <filesystem>

#include "app/acoes.h"
#include "base/armazem.h"
#include "base/laco_manual.h"
#include "dj/controladora/textos_do_painel.h"
#include "support/arquivos_de_teste.h"
#include "support/midi_falso.h"
#include "support/pasta_temporaria.h"

namespace k7 {
namespace {

struct PainelControladoraTest : ::testing::Test {
  teste::PastaTemporaria pasta;
  LacoManual laco;
  // The raw pointer is kept so tests can script failures, while ownership passes to PortasMidi on
  // the next line; members are built in declaration order, so servico, midi, armazem and acoes
  // must stay above c.
  teste::ServicoMidiFalso* servico = new teste::ServicoMidiFalso;
  PortasMidi midi{laco, std::unique_ptr<ServicoMidi>(servico)};
  Armazem armazem{pasta.caminho()};
  TabelaDeAcoes acoes;
  Controladora c{acoes, MAPAS_DE_FABRICA, midi, armazem};
  int modo = 2;
  std::vector<int> roteamentos;
  std::unique_ptr<PainelControladora> painel;

  PainelControladoraTest() {
    // Binding only deck1.play lets the monitor show one message with an action and one with "sem
    // ação".
    acoes["deck1.play"] = [](double, const MensagemMidi&) {};
    c.usar(*c.todos().front());
    SaidaDeSom s;
    // Mode and routing are read from and recorded into fixture members through lambdas, so the
    // panel sees later changes.
    s.modo = [this] { return modo; };
    // With four channels reported impossible, the panel disables the second entry of its output
    // combo.
    s.quatroCanaisPossivel = [] { return false; };
    s.rotear = [this](int m) { roteamentos.push_back(m); };
    painel = std::make_unique<PainelControladora>(c, s);
  }
};

TEST_F(PainelControladoraTest, MonitorTabelaImportacaoESaida) {
  const std::uint8_t play[] = {0x90, 0x0b, 0x7f};
  const std::uint8_t solto[] = {0xb0, 0x70, 0x01};
  c.receber("DDJ-FLX4", play);
  c.receber("DDJ-FLX4", solto);
  const QString monitor = painel->textoDoMonitor();
  // The message received last opens the monitor text, followed by markup.
  EXPECT_TRUE(monitor.startsWith("b0 70 01 <span")) << monitor.toStdString();
  EXPECT_TRUE(monitor.contains(QString::fromUtf8("sem ação")));
  EXPECT_TRUE(monitor.contains(QString::fromUtf8("90 0b 7f → deck1.play")));

  // A Mixxx map imported becomes the map in use, with the notice.
  const std::filesystem::path xml = pasta / "meu.midi.xml";
  teste::escrever(xml,
                  "<MixxxControllerPreset><info><name>Meu</name></info><controller id=\"Meu\"><controls>"
                  "<control><group>[Channel1]</group><key>play</key><status>0x90</status><midino>0x0b</midino></control>"
                  "</controls></controller></MixxxControllerPreset>");
  painel->importarDe(xml.string());
  EXPECT_TRUE(painel->aviso().startsWith("Importado: 1 controle.")) << painel->aviso().toStdString();
  ASSERT_TRUE(c.mapa());
  EXPECT_EQ(c.mapa()->controles.size(), 1u);
  // A file that does not exist must fail without replacing the imported map.
  painel->importarDe((pasta / "nao-existe.xml").string());
  EXPECT_FALSE(painel->aviso().startsWith("Importado")) << "a failure leaves the map in use";
  EXPECT_EQ(c.mapa()->controles.size(), 1u);

  const std::filesystem::path saida = pasta / "mapa.k7map.json";
  painel->salvarEm(saida.string());
  const std::string texto = teste::lerTexto(saida);
  // The saved JSON starts with a brace, a newline and an indent, so it is written indented.
  EXPECT_EQ(texto.substr(0, 3), "{\n ");
  EXPECT_NE(texto.find("\"deck1.play\""), std::string::npos);

  painel->aprender(0);
  EXPECT_TRUE(painel->aviso().startsWith("Mexa no controle para: ")) << painel->aviso().toStdString();
  EXPECT_TRUE(c.aprendendo());

  auto* canais = painel->findChild<QComboBox*>("saidaDeSom");
  ASSERT_TRUE(canais);
  auto* modelo = qobject_cast<QStandardItemModel*>(canais->model());
  EXPECT_FALSE(modelo->item(1)->isEnabled()) << "no four channels on this device";
  painel->resize(420, 1600);
  QImage img(painel->size(), QImage::Format_ARGB32);
  painel->render(&img);
  // The folder named by K7_ARTEFATOS is created first so the image has somewhere to be saved.
  std::filesystem::create_directories(K7_ARTEFATOS);
  img.save(QString::fromStdString(std::string(K7_ARTEFATOS) + "/painel_controladora.png"));
}

// A machine whose MIDI cannot be opened is told so, with the reason, on the panel and the pill, and
// can try again; it does not claim MIDI is on.
TEST_F(PainelControladoraTest, AFailedMidiSystemSaysWhyAndOffersToTryAgain) {
  // Shown first, since a child widget only reports isVisible once its window is shown.
  painel->show();
  // A non-empty failure makes the fake service refuse to open, and its text is quoted after the
  // panel's prefix.
  servico->falhaDoSistema = "sem sequenciador ALSA";
  painel->conectar();
  EXPECT_EQ(painel->aviso().toStdString(), "Não consegui abrir o MIDI do sistema: sem sequenciador ALSA");
  EXPECT_TRUE(painel->tentarDeNovo()->isVisible());
  EXPECT_EQ(pilulaDaControladora(c).texto, "MIDI indisponível · Pioneer DDJ-FLX4");
  EXPECT_FALSE(pilulaDaControladora(c).conectada);

  // Cleared, so the retry button's click opens MIDI normally.
  servico->falhaDoSistema.clear();
  painel->tentarDeNovo()->click();
  EXPECT_EQ(painel->aviso().toStdString(), "MIDI ligado. Plugue a controladora.");
  EXPECT_FALSE(painel->tentarDeNovo()->isVisible());
  EXPECT_EQ(pilulaDaControladora(c).texto, "mapa: Pioneer DDJ-FLX4");
}

}  // namespace
}  // namespace k7
