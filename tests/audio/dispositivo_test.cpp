#include "audio/dispositivo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "support/arquivos_de_teste.h"
#include "support/pasta_temporaria.h"

using k7::abrirDispositivo;
using k7::Dispositivo;
using k7::listarDispositivos;
using k7::OpcoesDeSaida;
using namespace std::chrono_literals;
using Tempo = std::chrono::steady_clock;

namespace {

// What the null device did with a renderer: frames asked for, calls, and the shape of each call.
struct Contagem {
  std::atomic<std::uint64_t> quadros{0};
  std::atomic<int> chamadas{0};
  std::atomic<bool> formaErrada{false};
  std::atomic<int> lentaNaChamada{-1};  // this call sleeps lentidao
  std::chrono::milliseconds lentidao{0};
  std::chrono::milliseconds custoPorChamada{0};
};

OpcoesDeSaida mudo(std::size_t quadros = 256) {
  OpcoesDeSaida o;
  o.quadrosPorBuffer = quadros;
  o.mudo = true;
  return o;
}

k7::Renderizador renderizador(const std::shared_ptr<Contagem>& c, std::size_t quadrosEsperados, int canaisEsperados) {
  return [c, quadrosEsperados, canaisEsperados](float* x, std::size_t quadros, int canais) {
    if (quadros != quadrosEsperados || canais != canaisEsperados) c->formaErrada = true;
    // Writes the whole buffer, so a short one shows under AddressSanitizer.
    for (std::size_t i = 0; i < quadros * static_cast<std::size_t>(canais); ++i) x[i] = 0.5f;
    const int n = c->chamadas.fetch_add(1);
    if (n == c->lentaNaChamada) std::this_thread::sleep_for(c->lentidao);
    if (c->custoPorChamada.count() > 0) std::this_thread::sleep_for(c->custoPorChamada);
    c->quadros.fetch_add(quadros);
  };
}

TEST(Dispositivo, MudoENomeDesconhecidoDaoODispositivoNulo) {
  const OpcoesDeSaida casos[] = {
      {.dispositivo = "", .quadrosPorBuffer = 256, .mudo = true},
      {.dispositivo = "Placa que não existe (hw:9,9)", .quadrosPorBuffer = 256, .mudo = false},
  };
  for (const auto& opcoes : casos) {
    SCOPED_TRACE(opcoes.dispositivo);
    const auto d = abrirDispositivo(opcoes);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->nulo());
    EXPECT_EQ(d->canais(), 2);
    EXPECT_EQ(d->canaisMaximos(), 2);
    EXPECT_EQ(d->taxa(), 44100);
    EXPECT_EQ(d->quadrosPorBuffer(), 256u);
  }
  EXPECT_EQ(abrirDispositivo(mudo(128))->quadrosPorBuffer(), 128u);
  EXPECT_EQ(abrirDispositivo(mudo(0))->quadrosPorBuffer(), 256u);
}

// Every listed device can take sound; without a card, the default output is the null device.
TEST(Dispositivo, ListaSoSaidasESemPlacaOPadraoEhNulo) {
  testing::internal::CaptureStderr();
  const auto lista = listarDispositivos();
  const auto d = abrirDispositivo({});
  const std::string ruido = testing::internal::GetCapturedStderr();
  // PortAudio probing ALSA and JACK would otherwise print dozens of lines on a machine like this.
  EXPECT_EQ(ruido, "");
  for (const auto& l : lista) {
    EXPECT_GT(l.canaisMaximos, 0) << l.nome;
    EXPECT_FALSE(l.nome.empty());
    EXPECT_GE(l.indice, 0);
  }
  if (lista.empty()) {
    EXPECT_TRUE(d->nulo());
  } else {
    EXPECT_EQ(d->canais(), d->canaisMaximos() >= 4 ? 4 : 2);
  }
}

// The null device asks for sound at the pace a card would: 44 100 frames per second of wall
// time, each call one buffer of the configured size. Checked loosely, the machine is shared.
TEST(Dispositivo, NuloRenderizaEmTempoRealEParaLogo) {
  const auto d = abrirDispositivo(mudo(128));
  auto c = std::make_shared<Contagem>();
  const auto inicio = Tempo::now();
  d->iniciar(renderizador(c, 128, 2));
  std::this_thread::sleep_for(1s);
  const auto antesDeParar = Tempo::now();
  d->parar();
  const auto fim = Tempo::now();
  EXPECT_LT(fim - antesDeParar, 200ms);
  const double segundos = std::chrono::duration<double>(fim - inicio).count();
  EXPECT_NEAR(static_cast<double>(c->quadros.load()) / segundos, 44100.0, 44100.0 * 0.1);
  EXPECT_FALSE(c->formaErrada);
  const auto quadros = c->quadros.load();
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(c->quadros.load(), quadros) << "chamou o renderizador depois de parar()";
  d->parar();  // again: nothing happens
  EXPECT_EQ(c->quadros.load(), quadros);
}

// A render that takes a third of the period leaves the pace untouched (the schedule is absolute,
// not a sleep after each render); one that overruns by several periods is an underrun, and the
// device goes on at the real-time pace from there instead of rushing to make up the lost time.
TEST(Dispositivo, NuloNaoDerivaComRenderLentoEContaUnderrun) {
  {
    const auto d = abrirDispositivo(mudo(256));  // 5.8 ms per buffer
    auto c = std::make_shared<Contagem>();
    c->custoPorChamada = 2ms;
    const auto inicio = Tempo::now();
    d->iniciar(renderizador(c, 256, 2));
    std::this_thread::sleep_for(1s);
    d->parar();
    const double segundos = std::chrono::duration<double>(Tempo::now() - inicio).count();
    EXPECT_NEAR(static_cast<double>(c->quadros.load()) / segundos, 44100.0, 44100.0 * 0.1);
  }
  {
    const auto d = abrirDispositivo(mudo(256));
    auto c = std::make_shared<Contagem>();
    c->lentaNaChamada = 20;
    c->lentidao = 100ms;
    d->iniciar(renderizador(c, 256, 2));
    std::this_thread::sleep_for(400ms);
    const auto aposLentidao = c->quadros.load();
    EXPECT_GE(d->underruns(), 1u);
    EXPECT_LE(d->underruns(), 5u);
    std::this_thread::sleep_for(500ms);
    d->parar();
    // Half a second after the hiccup: 22 050 frames, not 22 050 plus the 100 ms it lost.
    const double depois = static_cast<double>(c->quadros.load() - aposLentidao);
    EXPECT_NEAR(depois, 22050.0, 22050.0 * 0.15);
  }
}

// The PortAudio path on a card ALSA makes out of nothing: a "null" PCM declared in the user's
// ALSA settings, which swallows sound as fast as it is given. Runs in a child process whose HOME
// holds those settings, since ALSA reads them once per process.
void usarPlacaNulaDoAlsa(const std::filesystem::path& casa) {
  // The child leaves by exit(), which skips the destructor of its copy of the folder.
  const auto sair = [&casa](int codigo) {
    std::error_code ec;
    std::filesystem::remove_all(casa, ec);
    std::exit(codigo);
  };
  k7::teste::escrever(casa / ".asoundrc", "pcm.k7nulo {\n  type null\n}\n");
  setenv("HOME", casa.c_str(), 1);
  bool listada = false;
  for (const auto& l : listarDispositivos()) listada |= l.nome == "k7nulo";
  if (!listada) {
    std::fprintf(stderr, "PortAudio não listou k7nulo\n");
    sair(2);
  }
  OpcoesDeSaida o;
  o.dispositivo = "k7nulo";
  o.quadrosPorBuffer = 128;
  const auto d = abrirDispositivo(o);
  // ALSA's plugins claim up to 128 channels: the device takes four.
  if (d->nulo() || d->nome() != "k7nulo" || d->canais() != 4 || d->canaisMaximos() < 4) {
    std::fprintf(stderr, "abriu %s com %d canais\n", d->nome().c_str(), d->canais());
    sair(3);
  }
  auto c = std::make_shared<Contagem>();
  d->iniciar(renderizador(c, 128, 4));
  std::this_thread::sleep_for(100ms);
  d->parar();
  const auto quadros = c->quadros.load();
  std::this_thread::sleep_for(30ms);
  if (quadros == 0 || c->quadros.load() != quadros || c->formaErrada) {
    std::fprintf(stderr, "renderizou %llu quadros\n", static_cast<unsigned long long>(quadros));
    sair(4);
  }
  d->iniciar(renderizador(c, 128, 4));  // starts again after a stop
  std::this_thread::sleep_for(20ms);
  sair(c->quadros.load() > quadros ? 0 : 5);
}

#ifdef __linux__
TEST(Dispositivo, PortAudioAbreTocaEParaNumaPlacaDoAlsa) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  k7::teste::PastaTemporaria casa;
  EXPECT_EXIT(usarPlacaNulaDoAlsa(casa.caminho()), testing::ExitedWithCode(0), "");
}
#endif

TEST(Dispositivo, IniciarDeNovoTrocaORenderizadorEODestrutorPara) {
  auto primeiro = std::make_shared<Contagem>();
  auto segundo = std::make_shared<Contagem>();
  {
    const auto d = abrirDispositivo(mudo());
    d->iniciar(renderizador(primeiro, 256, 2));
    std::this_thread::sleep_for(50ms);
    d->iniciar(renderizador(segundo, 256, 2));
    const auto doPrimeiro = primeiro->quadros.load();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(primeiro->quadros.load(), doPrimeiro);
    EXPECT_GT(segundo->quadros.load(), 0u);
    d->iniciar(k7::Renderizador{});  // an empty renderer only stops
    const auto parado = segundo->quadros.load();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(segundo->quadros.load(), parado);
    d->iniciar(renderizador(segundo, 256, 2));
    std::this_thread::sleep_for(20ms);
  }  // destroyed while running
  const auto doSegundo = segundo->quadros.load();
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(segundo->quadros.load(), doSegundo);
}

}  // namespace

TEST(Dispositivo, AlsaVirtualOutputsCountAsStereo) {
  for (const char* nome : {"default", "pulse", "pipewire", "dmix", "sysdefault", "sysdefault:CARD=PCH"})
    EXPECT_TRUE(k7::dispositivoVirtualEstereo(nome)) << nome;
  // Real cards, and names that only start like a virtual one, keep their channel count.
  for (const char* nome : {"HDA Intel PCH: ALC3246 Analog (hw:0,0)", "DDJ-FLX4: USB Audio (hw:1,0)", "defaultish",
                           "pulseaudio-4ch", ""})
    EXPECT_FALSE(k7::dispositivoVirtualEstereo(nome)) << nome;
}
