// The booth without its window: boot, routing, loading into the decks on the null device, cue
// write-back into the collection and recording the master bus.

#include "app/sessao.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QTest>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include "app/laco_qt.h"
#include "base/armazem.h"
#include "base/laco_manual.h"
#include "dj/colecao/arquivos_de_audio.h"
#include "dj/exportacao/anlz.h"
#include "dj/exportacao/pdb.h"
#include "dj/exportacao/montagem_do_pendrive.h"
#include "support/audio_sintetico.h"
#include "support/deck_teste.h"
#include "support/pasta_temporaria.h"
#include "support/wav.h"

using namespace k7;

namespace {

constexpr double SR = 44100;

std::vector<float> seno(double freq, double segundos, float amp) {
  std::vector<float> x(static_cast<std::size_t>(segundos * SR));
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = amp * static_cast<float>(std::sin(2 * std::numbers::pi * freq * i / SR));
  return x;
}

// A record outside the collection whose file is the given bytes.
Biblioteca::Ref registro(std::string titulo, std::vector<std::uint8_t> bytes, double bpm = 0, double primeiroMs = 0) {
  auto f = std::make_shared<Faixa>();
  f->titulo = std::move(titulo);
  f->arquivo = f->titulo + ".wav";
  f->bpm = bpm;
  f->primeiroMs = primeiroMs;
  f->audio.nome = f->arquivo;
  f->audio.ler = [b = std::move(bytes)] { return b; };
  return f;
}

// A device that says it has four outputs and never plays.
class QuatroCanais final : public Dispositivo {
 public:
  std::string nome() const override { return "quatro"; }
  int canais() const override { return 4; }
  int canaisMaximos() const override { return 4; }
  int taxa() const override { return 44100; }
  std::size_t quadrosPorBuffer() const override { return 256; }
  void iniciar(Renderizador) override {}
  void parar() override {}
  std::uint64_t underruns() const override { return 0; }
};

// A card that plays until it is pulled out.
class Arrancavel final : public Dispositivo {
 public:
  explicit Arrancavel(std::shared_ptr<bool> fora) : fora_(std::move(fora)) {}
  std::string nome() const override { return "USB Audio CODEC"; }
  int canais() const override { return 4; }
  int canaisMaximos() const override { return 4; }
  int taxa() const override { return 44100; }
  std::size_t quadrosPorBuffer() const override { return 256; }
  void iniciar(Renderizador r) override { tocando_ = static_cast<bool>(r); }
  void parar() override { tocando_ = false; }
  std::uint64_t underruns() const override { return 0; }
  bool perdido() override { return tocando_ && *fora_; }

 private:
  std::shared_ptr<bool> fora_;
  bool tocando_ = false;
};

class SessaoTest : public ::testing::Test {
 protected:
  void abrir(std::unique_ptr<Dispositivo> d = nullptr, bool mudo = true) {
    OpcoesSessao o;
    o.mudo = mudo;
    o.pastaDados = pasta / "dados";
    o.dispositivo = std::move(d);
    o.avisoMs = 300;
    o.vigiaMs = 20;
    s = std::make_unique<Sessao>(laco, armazem, std::move(o));
  }
  void SetUp() override { abrir(); }
  void TearDown() override { s.reset(); }

  // Loads and waits until the deck has taken the record (or the load was refused).
  bool carregarEsperando(int n, const Biblioteca::Ref& f) {
    int antes = carregados;
    auto i = s->carregou.on([&](const int&) { ++carregados; });
    auto a = s->avisou.on([&](const AvisoDeDeck&) { ++avisos; });
    int avisosAntes = avisos;
    s->carregar(n, f);
    const bool ok = QTest::qWaitFor([&] { return carregados > antes || avisos > avisosAntes; }, 10000);
    i.cancelar();
    a.cancelar();
    return ok && carregados > antes;
  }

  teste::PastaTemporaria pasta;
  QObject despachante;
  LacoQt laco{&despachante};
  Armazem armazem{pasta / "armazem"};
  std::unique_ptr<Sessao> s;
  int carregados = 0, avisos = 0;
};

}  // namespace

TEST_F(SessaoTest, BootsTheBoothAsTheDjExpects) {
  EXPECT_EQ(s->textoSaida(), "Saída 2 canais · mudo");
  EXPECT_EQ(s->modoSaida(), 2);
  EXPECT_TRUE(s->dispositivo().nulo());
  // Muted: the master reaches the recorder and nothing else; the headphone bus goes nowhere.
  ASSERT_EQ(s->master().ligacoes().size(), 1u);
  EXPECT_EQ(s->master().ligacoes()[0].destino, &s->gravador().no());
  EXPECT_TRUE(s->fone().ligacoes().empty());
  EXPECT_EQ(s->deckA().range, 16);
  EXPECT_EQ(s->deckB().range, 16);
  EXPECT_EQ(s->cdj(1).nome(), "CDJ 1 · sem faixa");
  EXPECT_EQ(s->cdj(2).nome(), "CDJ 2 · sem faixa");
  EXPECT_EQ(s->cdj(1).opcoes().cor, "#2f6bff");
  EXPECT_EQ(s->cdj(2).opcoes().outro, &s->deckA());
  EXPECT_EQ(s->djm().fase(), 99);
  EXPECT_DOUBLE_EQ(s->djm().valor("fader", 1).numero(), 0.85);
  EXPECT_DOUBLE_EQ(s->djm().valor("fader", 2).numero(), 0.85);
  EXPECT_DOUBLE_EQ(s->djm().valor("fader", 3).numero(), 0);
  EXPECT_EQ(s->djm().valor("corfx").texto(), "filter");
  EXPECT_EQ(&s->ultimoCarregado(), &s->deckA());
  EXPECT_FALSE(s->somLigado());
  ASSERT_NE(s->controladora().mapa(), nullptr) << "the first factory map is active";

  // A two-channel device refuses four channels and says so.
  int avisosDeSaida = 0;
  auto i = s->saidaMudou.on([&] { ++avisosDeSaida; });
  s->rotear(4);
  EXPECT_EQ(s->modoSaida(), 2);
  EXPECT_EQ(s->textoSaida(), "Saída 2 canais · mudo");
  EXPECT_EQ(avisosDeSaida, 1);
}

TEST_F(SessaoTest, FourChannelsPutTheHeadphonesOnThreeAndFour) {
  abrir(std::make_unique<QuatroCanais>(), false);
  EXPECT_TRUE(s->quatroCanaisPossivel());
  s->rotear(4);
  EXPECT_EQ(s->textoSaida(), "Saída 4 canais · fone 3-4");
  EXPECT_EQ(s->ctx().destination().channelCount(), 4);
  EXPECT_EQ(s->ctx().destination().channelInterpretation(), ChannelInterpretation::discrete);
  // Render a 1 kHz tone on the master and a 3 kHz one on the headphones, offline.
  auto& t1 = s->ctx().createOscillator();
  t1.frequency.value(1000);
  auto& t2 = s->ctx().createOscillator();
  t2.frequency.value(3000);
  // Cut the mixer off so only the tones reach the buses.
  s->djm().definir("master", 0.0);
  t1.connect(s->master());
  t2.connect(s->fone());
  t1.start();
  t2.start();
  auto out = s->ctx().renderizar(8192);
  std::vector<float> c0(out[0].begin() + 4096, out[0].end()), c2(out[2].begin() + 4096, out[2].end());
  EXPECT_GT(teste::magnitude(c0, 1000), 0.3);
  EXPECT_LT(teste::magnitude(c0, 3000), 0.01);
  EXPECT_GT(teste::magnitude(c2, 3000), 0.3);
  EXPECT_LT(teste::magnitude(c2, 1000), 0.01);

  s->rotear(2);
  EXPECT_EQ(s->textoSaida(), "Saída 2 canais");
  EXPECT_EQ(s->ctx().destination().channelCount(), 2);
  EXPECT_EQ(s->ctx().destination().channelInterpretation(), ChannelInterpretation::discrete)
      << "the interpretation stays discrete after switching back";
  EXPECT_TRUE(s->fone().ligacoes().empty()) << "in 2-channel mode the headphone bus is heard nowhere";
}

TEST_F(SessaoTest, LoadPutsTheTrackPausedOnTheFirstBeatWithItsCues) {
  // Left and right differ, so the test can tell that both channels reach the deck.
  const auto bytes = teste::wav16({seno(440, 6, 0.5f), seno(660, 6, 0.5f)});
  auto f = registro("Primeira", bytes, 120, 500);
  f->hotCues = {{3, 1000, "Drop"}, {9, 100, "fora"}};
  f->tom = Tom{"Am", 9, true, "8A", 0.5};
  s->deckA().setTempo(2);
  ASSERT_TRUE(carregarEsperando(1, f));
  Deck& a = s->deckA();
  ASSERT_TRUE(a.track);
  EXPECT_TRUE(s->somLigado()) << "a load starts the sound";
  EXPECT_EQ(a.track->name, "Primeira");
  EXPECT_EQ(a.track->frames, static_cast<std::int64_t>(6 * SR));
  EXPECT_DOUBLE_EQ(a.track->firstBeat, 22050);
  EXPECT_TRUE(a.track->analyzed);
  EXPECT_FALSE(a.playing);
  EXPECT_DOUBLE_EQ(a.cuePoint, 22050);
  EXPECT_NEAR(a.livePos(), 22050, 1);
  ASSERT_TRUE(a.hotCues[2]);
  EXPECT_DOUBLE_EQ(*a.hotCues[2], 44100);
  for (int i : {0, 1, 3, 4, 5, 6, 7}) EXPECT_FALSE(a.hotCues[static_cast<std::size_t>(i)]) << i;
  EXPECT_EQ(a.track->peaks.size(), static_cast<std::size_t>(std::floor((6 * SR - 22050) / 1378.125)));
  EXPECT_DOUBLE_EQ(a.tempo, 2) << "the pitch setting stays from before the load";
  EXPECT_EQ(s->cdj(1).nome(), "Primeira · 8A");
  EXPECT_EQ(s->faixaNoDeck(1), f);

  // PLAY: the playhead moves, and the deck's two channels carry the file's two channels.
  auto& div = s->ctx().createChannelSplitter(2);
  auto& l = s->ctx().createAnalyser();
  auto& r = s->ctx().createAnalyser();
  a.out.connect(div);
  div.connect(l, 0);
  div.connect(r, 1);
  a.play();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        a.poll();
        return a.livePos() > 22050 + 0.3 * SR;
      },
      10000));
  std::vector<float> xl(2048), xr(2048);
  l.getFloatTimeDomainData(xl);
  r.getFloatTimeDomainData(xr);
  EXPECT_GT(teste::magnitude(xl, 440 * 1.02), 0.05);
  EXPECT_GT(teste::magnitude(xr, 660 * 1.02), 0.05);
  EXPECT_LT(teste::magnitude(xl, 660 * 1.02), 0.01);
}

TEST_F(SessaoTest, AMonoFileGivesTwoEqualChannelsAndAnUnanalysedGrid) {
  auto f = registro("Mono", teste::wav16({seno(440, 3, 0.5f)}));
  ASSERT_TRUE(carregarEsperando(2, f));
  Deck& b = s->deckB();
  EXPECT_EQ(&s->ultimoCarregado(), &b);
  EXPECT_FALSE(b.track->analyzed);
  EXPECT_DOUBLE_EQ(b.track->bpm, 120);
  EXPECT_DOUBLE_EQ(b.cuePoint, 0);
  EXPECT_EQ(s->cdj(2).nome(), "Mono");
  auto& div = s->ctx().createChannelSplitter(2);
  auto& l = s->ctx().createAnalyser();
  auto& r = s->ctx().createAnalyser();
  b.out.connect(div);
  div.connect(l, 0);
  div.connect(r, 1);
  b.play();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        b.poll();
        return b.livePos() > 0.3 * SR;
      },
      10000));
  std::vector<float> xl(2048), xr(2048);
  l.getFloatTimeDomainData(xl);
  r.getFloatTimeDomainData(xr);
  EXPECT_GT(teste::magnitude(xl, 440), 0.05);
  EXPECT_EQ(xl, xr);

  // Not analysed yet it says nothing; analysed and found without a tempo, the deck says so.
  auto semTempo = registro("Ruído", teste::wav16({seno(440, 3, 0.5f)}));
  semTempo->estado = EstadoFaixa::pronta;
  ASSERT_TRUE(carregarEsperando(1, semTempo));
  EXPECT_FALSE(s->deckA().track->analyzed);
  EXPECT_EQ(s->cdj(1).nome(), "Sem tempo: sync e quantize desligados");
  EXPECT_TRUE(QTest::qWaitFor([&] { return s->cdj(1).nome() == "Ruído"; }, 8000)) << "then its name";
}

TEST_F(SessaoTest, AnUndecodableFileLeavesThePreviousTrackAndSaysWhy) {
  auto boa = registro("Boa", teste::wav16({seno(440, 2, 0.5f), seno(440, 2, 0.5f)}), 128, 0);
  ASSERT_TRUE(carregarEsperando(1, boa));
  std::vector<std::uint8_t> lixo(5000, 0x5a);
  AvisoDeDeck visto;
  auto i = s->avisou.on([&](const AvisoDeDeck& a) { visto = a; });
  EXPECT_FALSE(carregarEsperando(1, registro("Ruim", lixo)));
  EXPECT_EQ(s->deckA().track->name, "Boa");
  EXPECT_EQ(s->faixaNoDeck(1), boa);
  EXPECT_EQ(visto.deck, 1);
  EXPECT_EQ(visto.texto.rfind("Não consegui abrir: ", 0), 0u) << visto.texto;
  EXPECT_GT(visto.texto.size(), std::string("Não consegui abrir: ").size());
  EXPECT_EQ(s->cdj(1).nome(), visto.texto) << "the notice shows in the deck's display line";
  EXPECT_TRUE(QTest::qWaitFor([&] { return s->cdj(1).nome() == "Boa"; }, 5000)) << "then the name comes back";
}

TEST_F(SessaoTest, OverlappingLoadsLeaveTheLatestRequest) {
  // The first file is long, so its decode is still running when the second is asked for.
  auto longa = registro("Longa", teste::wav16({seno(440, 60, 0.5f), seno(440, 60, 0.5f)}));
  auto curta = registro("Curta", teste::wav16({seno(440, 2, 0.5f), seno(440, 2, 0.5f)}));
  std::vector<int> decks;
  auto i = s->carregou.on([&](const int& n) { decks.push_back(n); });
  s->carregar(1, longa);
  s->carregar(1, curta);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !decks.empty() && !s->carregando(1); }, 20000));
  QTest::qWait(50);
  EXPECT_EQ(decks, std::vector<int>{1}) << "the earlier decode is dropped";
  EXPECT_EQ(s->deckA().track->name, "Curta");
  // And the other way round: a short file first, a long one last.
  decks.clear();
  s->carregar(1, curta);
  s->carregar(1, longa);
  ASSERT_TRUE(QTest::qWaitFor([&] { return s->deckA().track->name == "Longa" && !s->carregando(1); }, 20000));
  QTest::qWait(50);
  EXPECT_EQ(s->deckA().track->name, "Longa");
}

TEST_F(SessaoTest, CuesAreWrittenBackToTheStoredRecord) {
  teste::escreverWav16(pasta / "musicas" / "Artista - Faixa.wav",
                       {teste::bumbos(120, 8, 0.5), teste::bumbos(120, 8, 0.5)});
  auto novas = s->bib().adicionar({arquivoDoDisco(pasta / "musicas" / "Artista - Faixa.wav")});
  ASSERT_EQ(novas.size(), 1u);
  auto f = novas[0];
  ASSERT_TRUE(QTest::qWaitFor([&] { return s->bib().ocioso(); }, 30000));
  f->hotCues = {{2, 1000, "Drop"}};
  ASSERT_TRUE(carregarEsperando(1, f));
  Deck& a = s->deckA();
  int escritos = 0;
  auto i = s->cuesGravadas.on([&](const int& n) { escritos += n == 1; });

  struct Caso {
    double deslocamentoMs;
    const char* nome;
  };
  // The name follows its cue within 60 ms, either way; from 60 ms on it is a new cue.
  for (const Caso& c : {Caso{40, "Drop"}, Caso{-59, "Drop"}, Caso{60, ""}, Caso{0, ""}}) {
    const double msAntes = f->hotCues.empty() ? 1000 : f->hotCues[0].ms;
    teste::estado(a).hotCues[1] = (msAntes + c.deslocamentoMs) / 1000 * SR;
    teste::avisar(a, DeckEvent::cue);
    ASSERT_EQ(f->hotCues.size(), 1u);
    EXPECT_EQ(f->hotCues[0].hot, 2);
    EXPECT_NEAR(f->hotCues[0].ms, msAntes + c.deslocamentoMs, 1e-6);
    EXPECT_EQ(f->hotCues[0].nome, c.nome) << c.deslocamentoMs;
  }
  EXPECT_EQ(escritos, 4);

  // A cue set on the deck: every slot in order, the memory cue at the cue point, no longer automatic.
  a.jump(3 * SR, false);
  a.hotCue(5, false);
  EXPECT_EQ(f->hotCues.size(), 2u);
  EXPECT_EQ(f->hotCues[1].hot, 6);
  EXPECT_EQ(f->cuesAuto, std::optional<bool>(false));
  ASSERT_EQ(f->memoria.size(), 1u);
  EXPECT_NEAR(f->memoria[0].ms, a.cuePoint / SR * 1000, 1e-9);

  // It reached the store: a new collection on the same folder reads it back.
  s->bib().esperarGravacoes();
  const auto hot = f->hotCues;
  s.reset();
  LacoManual outro;
  Biblioteca bib(outro, pasta / "dados");
  ASSERT_EQ(bib.restaurar(), 1);
  const Faixa& g = *bib.faixas()[0];
  ASSERT_EQ(g.hotCues.size(), 2u);
  EXPECT_EQ(g.hotCues[0].hot, hot[0].hot);
  EXPECT_NEAR(g.hotCues[0].ms, hot[0].ms, 1e-6);
  EXPECT_EQ(g.hotCues[1].hot, 6);
  EXPECT_EQ(g.cuesAuto, std::optional<bool>(false));
  ASSERT_EQ(g.memoria.size(), 1u);
}

TEST_F(SessaoTest, AGridCorrectedByHandReachesTheDeckHoldingTheTrack) {
  teste::escreverWav16(pasta / "musicas" / "Artista - Grade.wav",
                       {teste::bumbos(120, 8, 0.5), teste::bumbos(120, 8, 0.5)});
  auto f = s->bib().adicionar({arquivoDoDisco(pasta / "musicas" / "Artista - Grade.wav")}).at(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return s->bib().ocioso(); }, 30000));
  f->bpm = 120;
  f->primeiroMs = 500;
  f->hotCues = {{1, 500, "Intro"}, {2, 4500, "Drop"}};
  f->cuesAuto = true;
  ASSERT_TRUE(carregarEsperando(1, f));
  auto outra = registro("Outra", teste::wav16({teste::bumbos(125, 8, 0)}), 125, 0);
  ASSERT_TRUE(carregarEsperando(2, outra));
  Deck& a = s->deckA();
  Deck& b = s->deckB();
  b.syncTo(a);
  ASSERT_TRUE(b.synced);

  // The synced deck follows the new tempo of the deck it follows.
  ASSERT_TRUE(s->bib().definirBpm(f, 122));
  EXPECT_DOUBLE_EQ(a.track->bpm, 122);
  EXPECT_NEAR(b.bpm(), 122, 1e-9);

  ASSERT_TRUE(s->bib().dobrarBpm(f));
  EXPECT_DOUBLE_EQ(a.track->bpm, 244);
  // The bar's first beat stays at 500 ms: a bar of 244 BPM (984 ms) does not fit before it, and
  // the beats before it are counted back from it.
  const double primeira = 500;
  EXPECT_NEAR(f->primeiroMs, primeira, 1e-9);
  EXPECT_NEAR(a.beatLen(), 60.0 / 244 * SR, 1e-9);  // quantize and beat jumps use the new grid
  EXPECT_EQ(a.track->peaks.size(),
            static_cast<std::size_t>(std::floor((8 * SR - primeira / 1000 * SR) / (60.0 / 244 * SR / 16))));
  ASSERT_TRUE(a.hotCues[1]);
  ASSERT_TRUE(s->bib().moverGrade(f, 10));
  EXPECT_NEAR(a.track->firstBeat, (primeira + 10) / 1000 * SR, 1e-6);
  EXPECT_NEAR(*a.hotCues[0], 0.51 * SR, 1e-6);
  EXPECT_NEAR(*a.hotCues[1], f->hotCues[1].ms / 1000 * SR, 1e-6);
  EXPECT_FALSE(a.playing);

  // The stick carries the corrected grid, tempo and cues.
  FaixaDoPendrive p;
  static_cast<Faixa&>(p) = *f;
  const MapaDoPendrive m = montarPendrive({p});
  const LeituraAnlz dat = lerAnlz(m.at(0).bytes);
  ASSERT_FALSE(dat.batidas.empty());
  // Two beats of 244 BPM fit before the bar's first: they open the grid as the bar's 3 and 4.
  const double batida = 60000.0 / 244;
  EXPECT_EQ(dat.batidas[0].ms, static_cast<std::uint32_t>(std::lround(primeira + 10 - 2 * batida)));
  EXPECT_EQ(dat.batidas[0].numero, 3);
  EXPECT_EQ(dat.batidas[0].tempo, 24400u);
  EXPECT_EQ(dat.batidas[2].ms, static_cast<std::uint32_t>(std::lround(primeira + 10)));
  EXPECT_EQ(dat.batidas[2].numero, 1);
  ASSERT_FALSE(dat.hotCues.empty());
  EXPECT_EQ(dat.hotCues[0].ms, 510u);
  EXPECT_DOUBLE_EQ(lerPdb(m.back().bytes).faixas.at(0).bpm, 244);

  // Cues the DJ set stay where the deck has them.
  teste::estado(a).hotCues[1] = 3 * SR;
  f->cuesAuto = false;
  ASSERT_TRUE(s->bib().metadeDoBpm(f));
  EXPECT_DOUBLE_EQ(a.track->bpm, 122);
  EXPECT_DOUBLE_EQ(*a.hotCues[1], 3 * SR);
}

TEST_F(SessaoTest, RecordingAPlayingDeckHoldsItsSound) {
  auto f = registro("Tom", teste::wav16({seno(440, 8, 0.5f), seno(440, 8, 0.5f)}), 120, 0);
  ASSERT_TRUE(carregarEsperando(1, f));
  const auto arquivo = pasta / "gravacoes" / "mix.wav";
  ASSERT_EQ(s->gravar(arquivo), "");
  s->deckA().play();
  ASSERT_TRUE(QTest::qWaitFor([&] { return s->gravador().quadrosGravados() > 1.5 * SR; }, 20000));
  EXPECT_EQ(s->pararGravacao(), "");
  EXPECT_FALSE(s->gravador().gravando());
  const auto w = teste::lerWav24(arquivo);
  ASSERT_TRUE(w.valido);
  ASSERT_GT(w.l.size(), 1.5 * SR);
  // The last second: the deck plays its tone through channel 1 of the mixer (fader 0.85).
  std::vector<float> fim(w.l.end() - 44100, w.l.end());
  const double tom = teste::magnitude(fim, 440);
  EXPECT_GT(tom, 0.05) << "the deck's tone is in the recording";
  EXPECT_LT(teste::magnitude(fim, 1000), tom / 50) << "and little else";
  EXPECT_EQ(s->gravador().quadrosPerdidos(), 0u);
}

TEST(CaminhoDeGravacao, NamedAfterTheTimeWithoutOverwriting) {
  teste::PastaTemporaria pasta;
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 14;
  t.tm_hour = 3;
  t.tm_min = 5;
  t.tm_isdst = -1;
  const std::time_t quando = std::mktime(&t);
  const auto p = caminhoDeGravacao(pasta.caminho(), quando);
  EXPECT_EQ(p.filename().string(), "2026-12-14 03h05.wav");
  teste::escrever(p, "x");
  EXPECT_EQ(caminhoDeGravacao(pasta.caminho(), quando).filename().string(), "2026-12-14 03h05 (2).wav");
}

// A card pulled out while the decks play: the default output takes over (here, with no sound
// card, the silent one), the 4-channel routing falls back to stereo and the DJ is told.
TEST_F(SessaoTest, ACardPulledOutFallsBackToTheDefaultOutputWithANotice) {
  auto fora = std::make_shared<bool>(false);
  abrir(std::make_unique<Arrancavel>(fora), false);
  s->rotear(4);
  s->ligarSom();
  std::vector<std::string> avisos;
  auto i = s->dispositivoPerdido.on([&](const std::string& t) { avisos.push_back(t); });
  QTest::qWait(100);
  EXPECT_TRUE(avisos.empty()) << "a playing card is left alone";
  EXPECT_EQ(s->dispositivo().nome(), "USB Audio CODEC");
  *fora = true;
  ASSERT_TRUE(QTest::qWaitFor([&] { return !avisos.empty(); }, 5000));
  EXPECT_NE(s->dispositivo().nome(), "USB Audio CODEC");
  EXPECT_NE(avisos[0].find("\"USB Audio CODEC\" sumiu"), std::string::npos) << avisos[0];
  EXPECT_EQ(s->textoSaida().rfind("Saída 2 canais", 0), 0u) << s->textoSaida();
  EXPECT_TRUE(s->ctx().emTempoReal()) << "the sound goes on on the new output";
  QTest::qWait(100);
  EXPECT_EQ(avisos.size(), 1u) << "the new output is watched, not replaced again";
}

// A first start puts deck A on side A and deck B on side B, so the crossfader is heard: each
// side of the fader keeps its own deck's tone in the master and takes the other's away.
TEST_F(SessaoTest, TheCrossfaderIsHeardOnAFirstStart) {
  EXPECT_EQ(s->djm().valor("assign", 1).texto(), "A");
  EXPECT_EQ(s->djm().valor("assign", 2).texto(), "B");
  ASSERT_TRUE(carregarEsperando(1, registro("A", teste::wav16({seno(440, 12, 0.5f), seno(440, 12, 0.5f)}), 120, 0)));
  ASSERT_TRUE(carregarEsperando(2, registro("B", teste::wav16({seno(660, 12, 0.5f), seno(660, 12, 0.5f)}), 120, 0)));
  const auto arquivo = pasta / "gravacoes" / "cross.wav";
  ASSERT_EQ(s->gravar(arquivo), "");
  s->deckA().play();
  s->deckB().play();
  const auto ate = [&](double segundos) {
    return QTest::qWaitFor([&] { return s->gravador().quadrosGravados() > segundos * SR; }, 20000);
  };
  s->djm().definir("crossfader", 0.0);
  ASSERT_TRUE(ate(1.5));
  s->djm().definir("crossfader", 1.0);
  ASSERT_TRUE(ate(3.0));
  EXPECT_EQ(s->pararGravacao(), "");
  const auto w = teste::lerWav24(arquivo);
  ASSERT_TRUE(w.valido);
  // The middle of each half, clear of the moment the fader moved.
  const auto trecho = [&](double de) {
    const auto i = w.l.begin() + static_cast<std::ptrdiff_t>(de * SR);
    return std::vector<float>(i, i + static_cast<std::ptrdiff_t>(0.5 * SR));
  };
  const auto ladoA = trecho(0.6), ladoB = trecho(w.l.size() / SR - 0.8);
  EXPECT_GT(teste::magnitude(ladoA, 440), 20 * teste::magnitude(ladoA, 660)) << "side A: deck A alone";
  EXPECT_GT(teste::magnitude(ladoB, 660), 20 * teste::magnitude(ladoB, 440)) << "side B: deck B alone";
}

// The mixer's set-up and the chosen routing come back at the next start; what is played (faders,
// knobs) starts at its default; a stored set-up that cannot be read leaves the defaults.
TEST_F(SessaoTest, TheMixerSetUpIsRememberedBetweenStarts) {
  s.reset();
  abrir(std::make_unique<QuatroCanais>());
  DJM900& d = s->djm();
  d.mexer("assign", "THRU", 0);
  d.mexer("assign", "A", 1);
  d.mexer("curvacross", 2);
  d.mexer("curvafader", 0);
  d.mexer("booth", 0.3);
  d.mexer("beatfx", std::string(EFEITOS_BEAT[5].id));
  d.mexer("corfx", "crush");
  d.mexer("fader", 0.2, 0);
  d.mexer("hi", 0.1, 1);
  s->escolherSaida(4);
  ASSERT_EQ(s->modoSaida(), 4);

  s.reset();
  abrir(std::make_unique<QuatroCanais>());
  DJM900& e = s->djm();
  EXPECT_EQ(e.valor("assign", 1).texto(), "THRU");
  EXPECT_EQ(e.valor("assign", 2).texto(), "A");
  EXPECT_DOUBLE_EQ(e.valor("curvacross").numero(), 2);
  EXPECT_DOUBLE_EQ(e.valor("curvafader").numero(), 0);
  EXPECT_DOUBLE_EQ(e.valor("booth").numero(), 0.3);
  EXPECT_EQ(e.valor("beatfx").texto(), EFEITOS_BEAT[5].id);
  EXPECT_EQ(e.valor("corfx").texto(), "crush");
  EXPECT_DOUBLE_EQ(e.valor("fader", 1).numero(), 0.85) << "faders start at their defaults";
  EXPECT_DOUBLE_EQ(e.valor("hi", 2).numero(), 0.5) << "knobs start at their defaults";
  EXPECT_EQ(s->modoSaida(), 4);

  s.reset();
  armazem.gravar("k7.mesa", "{não é json");
  abrir();
  EXPECT_EQ(s->djm().valor("assign", 1).texto(), "A");
  EXPECT_EQ(s->djm().valor("assign", 2).texto(), "B");
}

// The history's rule reads the real mixer: the crossfader's curve and assign switches, the channel
// faders, the deck's play state; the session's own clock drives it.
TEST(HistoricoDaSessao, TheMixerDecidesWhatCountsAsPlayed) {
  teste::PastaTemporaria pasta;
  LacoManual laco;
  Armazem armazem{pasta / "armazem"};
  OpcoesSessao o;
  o.mudo = true;
  Sessao s(laco, armazem, std::move(o));
  std::vector<Tocada> tocadas;
  auto i = s.tocou.on([&](const Tocada& t) { tocadas.push_back(t); });

  teste::escreverWav16(pasta / "Noite.wav", {seno(440, 5, 0.5f), seno(440, 5, 0.5f)});
  const auto novas = s.bib().adicionar({arquivoDoDisco(pasta / "Noite.wav")});
  ASSERT_EQ(novas.size(), 1u);
  const auto f = novas[0];
  int carregou = 0;
  auto c = s.carregou.on([&](const int&) { ++carregou; });
  s.carregar(1, f);
  for (int n = 0; n < 2000 && !carregou; ++n) {
    laco.executarPendentes();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(carregou, 1);
  s.deckA().play();

  // Crossfader all the way to B with deck A on side A: the room does not hear it.
  s.djm().definir("crossfader", 1.0);
  laco.avancar(35000);
  EXPECT_TRUE(tocadas.empty()) << "crossfader closed";
  // On THRU the crossfader no longer matters, but the channel fader is down.
  s.djm().definir("assign", "THRU", 1);
  s.djm().definir("fader", 0.0, 1);
  laco.avancar(35000);
  EXPECT_TRUE(tocadas.empty()) << "fader down";
  s.djm().definir("fader", 1.0, 1);
  laco.avancar(29000);
  EXPECT_TRUE(tocadas.empty()) << "29 s";
  const std::time_t antes = std::time(nullptr);
  laco.avancar(1500);
  ASSERT_EQ(tocadas.size(), 1u);
  EXPECT_EQ(tocadas[0].deck, 1);
  EXPECT_EQ(tocadas[0].faixa, f);
  EXPECT_GE(tocadas[0].quando, antes);
  // In the day's playlist of the history folder, with the time.
  const auto& arvore = s.bib().arvoreDePlaylists();
  ASSERT_EQ(arvore.size(), 2u);
  EXPECT_EQ(arvore[0].nome, "Histórico");
  EXPECT_EQ(arvore[1].nome, nomeDoDiaDoHistorico(tocadas[0].quando));
  EXPECT_EQ(arvore[1].pai, arvore[0].id);
  const auto* entradas = s.bib().playlists().entradas(arvore[1].id);
  ASSERT_TRUE(entradas && entradas->size() == 1u);
  EXPECT_EQ((*entradas)[0].chave, f->chave);
  EXPECT_EQ((*entradas)[0].tocadaEm, std::int64_t{tocadas[0].quando} * 1000);
  // Paused and played on: the same load is one entry.
  s.deckA().pause();
  laco.avancar(1000);
  s.deckA().play();
  laco.avancar(40000);
  EXPECT_EQ(tocadas.size(), 1u);
  EXPECT_EQ(s.bib().playlists().entradas(arvore[1].id)->size(), 1u);
}
