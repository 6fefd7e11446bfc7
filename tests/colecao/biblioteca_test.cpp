/*
 * Tests Biblioteca, the track collection: import filtering and numbering, the analysis queue and
 * its worker pool, persistence in dados/k7dj.sqlite with audio copies in dados/v7er named by their
 * SHA-256, waveform detail read back on demand, removal, error and full-disk paths, Camelot
 * compatibility and mix scores. Helpers build 16-bit WAV bytes and in-memory ArquivoDeAudio
 * values, so most tests need no files. A typical test opens a Biblioteca on a temporary folder,
 * works, lets it go, and opens a second one on the same folder to see what restaurar reads back.
 * The tests pump the LacoManual loop themselves, with executarPendentes or teste::esperar, while
 * waiting for the library. The last test forks children that are killed mid-work and checks the
 * store after each kill.
 */
#include "dj/colecao/biblioteca.h"
#include "analysis/harmonia.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#ifdef __linux__
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <set>
#include <thread>

#include "audio/decodificador.h"
#include "base/laco_manual.h"
#include "base/sqlite.h"
#include "analysis/analise.h"
#include "support/arquivos_de_teste.h"
#include "support/audio_sintetico.h"
#include "support/pasta_temporaria.h"
#include "support/colecao_teste.h"

namespace k7 {
namespace {

namespace fs = std::filesystem;
using teste::PastaTemporaria;
using Ref = Biblioteca::Ref;

// 16-bit PCM WAV at 44.1 kHz.
std::string wav(const std::vector<float>& x, int canais = 1) {
  std::string s;
  // Appends v low byte first: 236 becomes the bytes 236, 0, 0, 0.
  const auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
  };
  const auto u16 = [&](std::uint16_t v) {
    s += static_cast<char>(v);
    s += static_cast<char>(v >> 8);
  };
  // Bytes of sample data: 2 per sample per channel, so 1000 mono samples give 2000 and 1000 stereo
  // ones 4000.
  const auto dados = static_cast<std::uint32_t>(x.size() * 2 * canais);
  s += "RIFF";
  // The RIFF size counts what follows its own 8-byte header: 4 for WAVE, 24 for the fmt chunk and
  // 8 for the data header make 36, plus the samples; 2000 data bytes give 2036.
  u32(36 + dados);
  s += "WAVEfmt ";
  // fmt chunk of 16 bytes, format tag 1 (integer PCM), then the channel count.
  u32(16);
  u16(1);
  u16(static_cast<std::uint16_t>(canais));
  u32(44100);
  // Byte rate and block align: 44100 x 2 x 2 = 176400 bytes a second for stereo, 4 bytes a frame.
  u32(44100 * 2 * canais);
  u16(static_cast<std::uint16_t>(2 * canais));
  u16(16);
  s += "data";
  u32(dados);
  // Each float becomes a rounded 16-bit value scaled by 30000, written once per channel so all
  // channels carry the same signal; 0.2 becomes 6000.
  for (float v : x)
    for (int c = 0; c < canais; ++c) u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 30000))));
  return s;
}

// A short tone: under 8 s, so the tempo is 0 and the analysis is quick.
std::string curta(double segundos, int nota = 60) {
  // Length in samples is segundos times teste::TAXA, truncated.
  std::vector<float> x(static_cast<std::size_t>(segundos * teste::TAXA));
  teste::somarNota(x, nota, 0, x.size(), 0.2f);
  return wav(x);
}

// Builds an ArquivoDeAudio held in memory: the parts of its key (name, size, time) come from the
// arguments, and ler hands back the bytes.
ArquivoDeAudio naMemoria(std::string nome, std::string bytes, std::int64_t quando = 1700000000000) {
  ArquivoDeAudio a;
  a.nome = std::move(nome);
  a.tamanho = bytes.size();
  a.ultimaModificacao = quando;
  // The closure owns the bytes, so the file stays readable after the caller's string is gone; each
  // call returns a new vector of the same bytes.
  a.ler = [b = std::move(bytes)] { return std::vector<std::uint8_t>(b.begin(), b.end()); };
  return a;
}

// Lowercase hex SHA-256 of b, two characters per digest byte, 64 in all; verificar compares it
// with the blob names in the store.
[[maybe_unused]] std::string sha256(const std::vector<std::uint8_t>& b) {
  unsigned char h[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(b.data(), b.size(), h, &n, EVP_sha256(), nullptr);
  std::string r;
  char par[3];
  for (unsigned i = 0; i < n; ++i) {
    // par holds two hex digits and the terminating null, so its size of 3 fits each byte exactly.
    std::snprintf(par, sizeof par, "%02x", h[i]);
    r += par;
  }
  return r;
}

using teste::esperar;

// The waveforms the analysis makes of these bytes, worked out here on their own.
Ondas ondasDaAnalise(const std::string& bytes) {
  // Decodes, mixes to mono and analyses at the decoder's rate, giving a reference the stored
  // waveforms must match value for value.
  const auto audio = decodificarAudio(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  return analisarFaixa(mixarMono(audio), AudioDecodificado::TAXA).ondas;
}

void esperarIguais(const std::optional<Ondas>& d, const Ondas& a) {
  // ASSERT_TRUE only leaves this helper; the calling test goes on after a failure here.
  ASSERT_TRUE(d);
  // Guards against two empty detail arrays passing as equal.
  EXPECT_FALSE(a.detalhe.h.empty());
  EXPECT_EQ(d->detalhe.h, a.detalhe.h);
  EXPECT_EQ(d->detalhe.w, a.detalhe.w);
  EXPECT_EQ(d->cor, a.cor);
  EXPECT_EQ(d->prev400.h, a.prev400.h);
  EXPECT_EQ(d->prev400.w, a.prev400.w);
  EXPECT_EQ(d->prev100.h, a.prev100.h);
  // prev1200 is compared as a whole optional; the other layers field by field.
  EXPECT_EQ(d->prev1200, a.prev1200);
}

// Nothing of the waveforms stays in the record, which still says the track has them.
void esperarNadaNaMemoria(const Faixa& f) {
  // The record keeps an engaged ondas with every layer empty, so callers can tell a track with
  // waveforms from one without while none are held.
  ASSERT_TRUE(f.ondas);
  EXPECT_TRUE(f.ondas->detalhe.h.empty());
  EXPECT_TRUE(f.ondas->cor.empty());
  EXPECT_TRUE(f.ondas->prev400.h.empty());
  EXPECT_TRUE(f.ondas->prev100.h.empty());
  EXPECT_FALSE(f.ondas->prev1200);
}

std::int64_t contar(const fs::path& dados, const char* sql, const std::string& chave) {
  // Opens its own connection to the store, so it sees only what the library has committed; binds
  // chave to ?1 and returns the first column of the first row.
  Banco banco(dados / "k7dj.sqlite");
  auto q = banco.preparar(sql);
  q.bind(1, chave);
  EXPECT_TRUE(q.passo());
  return q.inteiro(0);
}

std::vector<std::string> titulos(const Biblioteca& b) {
  std::vector<std::string> r;
  for (const auto& f : b.faixas()) r.push_back(f->titulo);
  return r;
}

// Fixture: a fresh temporary folder per test, with dados() as the folder handed to Biblioteca for
// its store, and a manual loop the test pumps.
class BibliotecaTest : public ::testing::Test {
 protected:
  PastaTemporaria pasta;
  fs::path dados() const { return pasta / "dados"; }
  LacoManual laco;
};

TEST(TituloEArtista, FromTheFileName) {
  struct Caso {
    const char* nome;
    const char* titulo;
    const char* artista;
  };
  // From these cases: a spaced hyphen splits artist from title, a third part is dropped, the
  // extension after the last dot goes, surrounding spaces are trimmed, and a hyphen without spaces
  // does not split.
  for (const Caso& c : {Caso{"Artist - Title.mp3", "Title", "Artist"}, Caso{"Title.mp3", "Title", ""},
                        Caso{"A - B - C.mp3", "B", "A"}, Caso{"my.track.wav", "my.track", ""},
                        Caso{"  Nação Zumbi  -  Maracatu Atômico .flac", "Maracatu Atômico", "Nação Zumbi"},
                        Caso{"Sem-espaco - Nome.ogg", "Nome", "Sem-espaco"}}) {
    const auto r = tituloEArtista(c.nome);
    EXPECT_EQ(r.titulo, c.titulo) << c.nome;
    EXPECT_EQ(r.artista, c.artista) << c.nome;
  }
}

TEST(Chave, NameSizeAndTimeJoinedByABar) {
  // The size part is the byte count of the contents, 5 for "12345".
  EXPECT_EQ(chave(naMemoria("a b.mp3", "12345", 1700000000123)), "a b.mp3|5|1700000000123");
}

TEST_F(BibliotecaTest, ImportFiltersExtensionsAndDuplicatesAndNumbersInOrder) {
  // No store (std::nullopt) and 1 as the third argument: one analysis at a time, as the pool tests
  // show with 3, so all but the first track wait.
  Biblioteca b(laco, std::nullopt, 1);
  int mudou = 0;
  b.aoMudar([&] { ++mudou; }).soltar();
  // Nine files, four kept: mp3, AIF, Mp3 and FlAc pass whatever their case; wma, mid, a name with
  // no extension, the bare name mp3 and a second a.mp3 with the same key are dropped.
  const auto novas = b.adicionar({naMemoria("a.mp3", "x"), naMemoria("b.wma", "x"), naMemoria("c.mid", "x"),
                                  naMemoria("sem extensao", "x"), naMemoria("mp3", "x"), naMemoria("d.AIF", "x"),
                                  naMemoria("e.Mp3", "x"), naMemoria("a.mp3", "x"), naMemoria("f.FlAc", "x")});
  ASSERT_EQ(novas.size(), 4u);
  EXPECT_EQ(titulos(b), (std::vector<std::string>{"a", "d", "e", "f"}));
  for (std::size_t i = 0; i < novas.size(); ++i) {
    // Ids are 1-based positions in the collection, 1 to 4 here.
    EXPECT_EQ(novas[i]->id, static_cast<int>(i) + 1);
    EXPECT_EQ(novas[i]->ordem, novas[0]->ordem + static_cast<double>(i)) << "one apart within a call";
  }
  // With one worker only the first track is under analysis right after the call; the rest wait
  // with no tempo, key, cues or energy.
  EXPECT_EQ(novas[0]->estado, EstadoFaixa::analisando) << "the first starts at once";
  EXPECT_EQ(novas[1]->estado, EstadoFaixa::naFila);
  EXPECT_EQ(novas[1]->bpm, 0);
  EXPECT_FALSE(novas[1]->tom);
  EXPECT_FALSE(novas[1]->cuesAuto);
  EXPECT_FALSE(novas[1]->energia);
  // The AIF extension maps to audio/aiff.
  EXPECT_EQ(novas[1]->audio.tipo, "audio/aiff");
  EXPECT_GE(mudou, 1);

  // Same name, size and time again: nothing. Another name or time: a new track.
  EXPECT_TRUE(b.adicionar({naMemoria("a.mp3", "y")}).empty());
  // A time moved by 1 ms, or another name, gives a new key; ids go on from 5.
  const auto outras = b.adicionar({naMemoria("a.mp3", "y", 1700000000001), naMemoria("a (1).mp3", "x")});
  ASSERT_EQ(outras.size(), 2u);
  EXPECT_EQ(outras[0]->id, 5);
  EXPECT_GT(outras[0]->ordem, novas[3]->ordem) << "a later import sorts after an earlier one";
  // Waits for the queue before the test ends.
  esperar(laco, b);
}

TEST_F(BibliotecaTest, ShortTrackIsReadyWithAnIntroCueAndIsNotAnalysedAgain) {
  {
    // First session: import, analyse, store; the braces end it before a second Biblioteca opens
    // the same folder.
    Biblioteca b(laco, dados());
    std::vector<Ref> analisadas;
    b.aoAnalisar([&](const Ref& f) { analisadas.push_back(f); }).soltar();
    // A 3 s tone: under 8 s, so no tempo, and energy comes out 0.
    const auto f = b.adicionar({naMemoria("Curta - Nota.wav", curta(3))}).at(0);
    esperar(laco, b);
    ASSERT_EQ(analisadas.size(), 1u);
    EXPECT_EQ(analisadas[0], f);
    EXPECT_EQ(f->estado, EstadoFaixa::pronta);
    EXPECT_EQ(f->bpm, 0);
    EXPECT_EQ(f->energia, 0);
    EXPECT_NEAR(f->duracao, 3, 1e-3);
    ASSERT_EQ(f->hotCues.size(), 1u);
    EXPECT_EQ(f->hotCues[0].hot, 1);
    EXPECT_EQ(f->hotCues[0].ms, 0);
    EXPECT_EQ(f->hotCues[0].nome, "Intro");
    EXPECT_EQ(f->cuesAuto, true);
    ASSERT_EQ(f->memoria.size(), 1u);
    EXPECT_EQ(f->memoria[0].ms, 0);
    const auto ondas = b.ondasCompletas(*f);
    ASSERT_TRUE(ondas);
    // 150 detail points a second: 3 s gives 450.
    EXPECT_EQ(ondas->detalhe.h.size(), 450u);
    EXPECT_EQ(b.prontas().size(), 1u);
  }
  // Second session on the same folder; restaurar returns the rows it read.
  Biblioteca b(laco, dados());
  EXPECT_EQ(b.restaurar(), 1);
  ASSERT_EQ(b.faixas().size(), 1u);
  EXPECT_TRUE(b.ocioso()) << "an energy of 0 is a result, not a missing one";
  EXPECT_EQ(b.faixas()[0]->estado, EstadoFaixa::pronta);
}

TEST_F(BibliotecaTest, RestoreReadsBackEveryFieldInImportOrder) {
  std::vector<Faixa> antes;
  // Three tones of different lengths and notes, so each record and its waveforms differ.
  const std::vector<std::string> bytes = {curta(1.0, 60), curta(1.2, 64), curta(1.4, 67)};
  {
    Biblioteca b(laco, dados());
    // Two calls, so the third track gets a later ordem than the first two.
    b.adicionar({naMemoria("Zeca - Um.wav", bytes[0]), naMemoria("Dois.wav", bytes[1])});
    b.adicionar({naMemoria("Ana - Tres.wav", bytes[2])});
    esperar(laco, b);
    Faixa& f = *b.faixas()[1];
    f.hotCues = {{2, 1500.5, "Drop"}, {5, 20, ""}};
    f.memoria = {{250}};
    f.cuesAuto = false;
    f.origem = "k7-daw";
    f.tom = Tom{"F#m", 6, true, "11A", 0.25};
    // guardar queues a write; esperarGravacoes waits for it before the snapshot is taken and the
    // library closes.
    b.guardar(f);
    b.esperarGravacoes();
    // Copies the records as they stand, to compare against what the next session reads.
    for (const auto& x : b.faixas()) antes.push_back(*x);
  }
  Biblioteca b(laco, dados());
  int mudou = 0;
  b.aoMudar([&] { ++mudou; }).soltar();
  // One restore, one change notification, however many rows.
  EXPECT_EQ(b.restaurar(), 3);
  EXPECT_EQ(mudou, 1);
  EXPECT_TRUE(b.ocioso());
  ASSERT_EQ(b.faixas().size(), 3u);
  EXPECT_EQ(titulos(b), (std::vector<std::string>{"Um", "Dois", "Tres"}));
  for (std::size_t i = 0; i < 3; ++i) {
    const Faixa& a = antes[i];
    const Faixa& d = *b.faixas()[i];
    SCOPED_TRACE(a.arquivo);
    // Ids are renumbered 1 to 3 in ordem, as at import.
    EXPECT_EQ(d.id, static_cast<int>(i) + 1);
    EXPECT_EQ(d.ordem, a.ordem);
    EXPECT_EQ(d.chave, a.chave);
    EXPECT_EQ(d.arquivo, a.arquivo);
    EXPECT_EQ(d.titulo, a.titulo);
    EXPECT_EQ(d.artista, a.artista);
    EXPECT_EQ(d.estado, a.estado);
    EXPECT_EQ(d.bpm, a.bpm);
    EXPECT_EQ(d.primeiroMs, a.primeiroMs);
    EXPECT_EQ(d.duracao, a.duracao);
    ASSERT_TRUE(d.tom && a.tom);
    EXPECT_EQ(d.tom->nome, a.tom->nome);
    EXPECT_EQ(d.tom->tonica, a.tom->tonica);
    EXPECT_EQ(d.tom->menor, a.tom->menor);
    EXPECT_EQ(d.tom->camelot, a.tom->camelot);
    EXPECT_EQ(d.tom->confianca, a.tom->confianca);
    ASSERT_EQ(d.hotCues.size(), a.hotCues.size());
    for (std::size_t k = 0; k < a.hotCues.size(); ++k) {
      EXPECT_EQ(d.hotCues[k].hot, a.hotCues[k].hot);
      EXPECT_EQ(d.hotCues[k].ms, a.hotCues[k].ms);
      EXPECT_EQ(d.hotCues[k].nome, a.hotCues[k].nome);
    }
    ASSERT_EQ(d.memoria.size(), a.memoria.size());
    EXPECT_EQ(d.memoria[0].ms, a.memoria[0].ms);
    EXPECT_EQ(d.cuesAuto, a.cuesAuto);
    EXPECT_EQ(d.energia, a.energia);
    EXPECT_EQ(d.origem, a.origem);
    // The waveforms come from the store on demand.
    const Ondas analise = ondasDaAnalise(bytes[i]);
    esperarNadaNaMemoria(d);
    esperarIguais(b.ondasCompletas(d), analise);
    EXPECT_EQ(d.audio.nome, a.audio.nome);
    EXPECT_EQ(d.audio.tamanho, a.audio.tamanho);
    EXPECT_EQ(d.audio.ultimaModificacao, a.audio.ultimaModificacao);
    EXPECT_EQ(d.audio.tipo, "audio/wav");
    // ler now reads the stored copy, which must hold the imported bytes.
    EXPECT_EQ(d.audio.ler(), a.audio.ler());
  }
  EXPECT_EQ(antes[1].origem, "k7-daw");
  EXPECT_EQ(b.restaurar(), 3) << "rows read, known keys skipped";
  EXPECT_EQ(b.faixas().size(), 3u);
}

TEST_F(BibliotecaTest, AnalysingAgainKeepsEditedCuesAndExactGridsAndReplacesAutomaticCues) {
  {
    Biblioteca b(laco, dados());
    b.adicionar({naMemoria("Editada.wav", curta(2, 60)), naMemoria("Auto.wav", curta(2, 62)),
                 naMemoria("Projeto.wav", curta(2, 65))});
    esperar(laco, b);
    const auto& fs = b.faixas();
    // First session leaves each track as if an analysis had been cut off: state analisando, energy
    // unknown.
    for (const auto& f : fs) {
      f->estado = EstadoFaixa::analisando;  // as if the program had stopped in the middle
      f->energia.reset();
    }
    // Editada: hand-set cues with cuesAuto false, so a new analysis must keep them and its memory
    // cue.
    fs[0]->hotCues = {{3, 1234, "minha"}};
    fs[0]->cuesAuto = false;
    fs[0]->memoria = {{777}};
    // Auto: old automatic cues, which a new analysis replaces.
    fs[1]->hotCues = {{1, 999, "velha"}, {2, 1999, "Drop"}};
    fs[1]->cuesAuto = true;
    // Projeto: origem k7-daw with its own tempo and first beat, and no key.
    fs[2]->origem = "k7-daw";
    fs[2]->bpm = 123.45;
    fs[2]->primeiroMs = 250;
    fs[2]->tom.reset();
    for (const auto& f : fs) b.guardar(*f);
  }
  Biblioteca b(laco, dados());
  std::vector<std::string> vistas;
  b.aoAnalisar([&](const Ref& f) { vistas.push_back(f->titulo); }).soltar();
  // restaurar queues the three unfinished tracks, so the library is busy right after it.
  EXPECT_EQ(b.restaurar(), 3);
  EXPECT_FALSE(b.ocioso());
  esperar(laco, b);
  std::sort(vistas.begin(), vistas.end());  // the pool finishes them in any order
  EXPECT_EQ(vistas, (std::vector<std::string>{"Auto", "Editada", "Projeto"}));
  const auto& fs = b.faixas();
  for (const auto& f : fs) EXPECT_EQ(f->estado, EstadoFaixa::pronta);
  ASSERT_EQ(fs[0]->hotCues.size(), 1u);
  EXPECT_EQ(fs[0]->hotCues[0].hot, 3);
  EXPECT_EQ(fs[0]->hotCues[0].ms, 1234);
  EXPECT_EQ(fs[0]->cuesAuto, false);
  EXPECT_EQ(fs[0]->memoria[0].ms, 777);
  ASSERT_EQ(fs[1]->hotCues.size(), 1u);
  // The two stale automatic cues give way to the single Intro cue a short track gets.
  EXPECT_EQ(fs[1]->hotCues[0].nome, "Intro");
  EXPECT_EQ(fs[1]->hotCues[0].ms, 0);
  // The project's grid survives the analysis unchanged.
  EXPECT_EQ(fs[2]->bpm, 123.45);
  EXPECT_EQ(fs[2]->primeiroMs, 250);
  ASSERT_TRUE(fs[2]->tom) << "the project gave no key: the analysis' one is taken";
  EXPECT_EQ(fs[2]->hotCues.at(0).ms, 250) << "automatic cues follow the project's first beat";
  EXPECT_EQ(fs[2]->memoria.at(0).ms, 0) << "the memory cue was already set";
}

TEST_F(BibliotecaTest, DetailWaitsForItsWriteThenComesFromTheStoreAndGoesWithItsRow) {
  // Expected waveforms computed apart, before the library sees the bytes.
  const std::string bytes = curta(2, 64);
  const Ondas analise = ondasDaAnalise(bytes);
  constexpr const char* DETALHES = "SELECT count(*) FROM ondas WHERE chave = ?1";
  Biblioteca b(laco, dados());
  Ref f;
  {
    // Another connection holds the write lock, so the analysis' write waits (or gives up).
    Banco trava(dados() / "k7dj.sqlite");
    // BEGIN IMMEDIATE takes the write lock on this connection and keeps it until COMMIT.
    trava.executarFixo("BEGIN IMMEDIATE");
    std::optional<Ondas> naHora;
    // Reads the waveforms inside the analysis callback, while their write cannot reach the store.
    b.aoAnalisar([&](const Ref& r) { naHora = b.ondasCompletas(*r); }).soltar();
    f = b.adicionar({naMemoria("Onda.wav", bytes)}).at(0);
    const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Pumps the loop until the analysis is done, failing after 30 s, while the lock is still held.
    while (!b.ocioso()) {
      ASSERT_LT(std::chrono::steady_clock::now(), fim) << "a análise não terminou";
      laco.executarPendentes();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    esperarIguais(naHora, analise);
    // The record drops its waveforms yet ondasCompletas still returns them, so they wait for the
    // write outside the record.
    esperarNadaNaMemoria(*f);
    esperarIguais(b.ondasCompletas(*f), analise);
    // Counted through the locking connection, which sees the table as it stands inside its own
    // transaction.
    auto q = trava.preparar("SELECT count(*) FROM ondas");
    ASSERT_TRUE(q.passo());
    EXPECT_EQ(q.inteiro(0), 0) << "nothing written yet";
    trava.executarFixo("COMMIT");
  }
  b.guardar(*f);  // in case the first write gave up waiting: the detail waited in memory
  b.esperarGravacoes();
  laco.executarPendentes();
  // Exactly one detail row for the key after the retried write.
  EXPECT_EQ(contar(dados(), DETALHES, f->chave), 1);
  esperarNadaNaMemoria(*f);
  esperarIguais(b.ondasCompletas(*f), analise);
  b.guardar(*f);  // a cue change: the detail stays as it was stored
  b.esperarGravacoes();
  esperarIguais(b.ondasCompletas(*f), analise);
  {
    // Read from the store, not from memory: damaged there, it is gone.
    Banco banco(dados() / "k7dj.sqlite");
    // A one-byte detail replaces the stored one.
    banco.preparar("UPDATE ondas SET detalhe = x'00' WHERE chave = ?1").bind(1, f->chave).executar();
  }
  // ondasCompletas reads the store, so the damaged row gives nothing back.
  EXPECT_FALSE(b.ondasCompletas(*f));

  // Removing deletes the track's row and its detail row together.
  b.remover(f);
  b.esperarGravacoes();
  EXPECT_EQ(contar(dados(), DETALHES, f->chave), 0);
  EXPECT_EQ(contar(dados(), "SELECT count(*) FROM faixas WHERE chave = ?1", f->chave), 0);
  EXPECT_FALSE(b.ondasCompletas(*f)) << "no longer in the collection";
}

TEST_F(BibliotecaTest, AStoreWithOverviewsInTheRecordsRowsOpensWhole) {
  // A and C are checked after the move; B is the one removed later.
  const std::string a = curta(2, 64), c = curta(2.5, 70);
  const Ondas analiseA = ondasDaAnalise(a), analiseC = ondasDaAnalise(c);
  {
    Biblioteca b(laco, dados(), 1);
    b.adicionar({naMemoria("A.wav", a), naMemoria("B.wav", curta(1.5, 66)), naMemoria("C.wav", c)});
    esperar(laco, b);
  }
  {
    // The layout earlier versions wrote: the overviews in the records' own rows, written in
    // another order than the collection's.
    Banco banco(dados() / "k7dj.sqlite");
    // Rebuilds faixas with the overviews in an ondas column, filled from visoes and inserted in
    // descending ordem, then drops visoes, so the library has to move them out again on opening.
    banco.executarFixo(
        "BEGIN;"
        "CREATE TABLE velha (chave TEXT PRIMARY KEY NOT NULL, arquivo TEXT NOT NULL, lastModified INTEGER NOT NULL,"
        " blob TEXT NOT NULL, tamanho INTEGER NOT NULL, tipo TEXT NOT NULL, ordem REAL NOT NULL, dados TEXT NOT NULL,"
        " ondas BLOB);"
        "INSERT INTO velha SELECT f.chave, arquivo, lastModified, blob, tamanho, tipo, ordem, dados, v.ondas"
        " FROM faixas f LEFT JOIN visoes v ON v.chave = f.chave ORDER BY f.ordem DESC;"
        "DROP TABLE faixas; DROP TABLE visoes; ALTER TABLE velha RENAME TO faixas;"
        "CREATE INDEX faixas_blob ON faixas (blob); CREATE INDEX faixas_ordem ON faixas (ordem);"
        "COMMIT;");
  }
  const std::vector<std::string> emOrdem{"A", "B", "C"};
  {
    Biblioteca b(laco, dados(), 1);
    // The store must open after the move; aviso explains a failure.
    ASSERT_TRUE(b.armazenamentoDisponivel()) << b.aviso();
    ASSERT_EQ(b.restaurar(), 3);
    // Order comes from ordem, not from the order the rows were inserted.
    EXPECT_EQ(titulos(b), emOrdem);
    EXPECT_TRUE(b.ocioso()) << "nothing is analysed again";
    esperarNadaNaMemoria(*b.faixas()[0]);
    esperarIguais(b.ondasCompletas(*b.faixas()[0]), analiseA);
    // Written again after the move, removed, and analysed again.
    ASSERT_TRUE(b.definirTom(b.faixas()[0], "5A"));
    b.remover(b.faixas()[1]);
    // After B's removal, index 1 is C, which is analysed again.
    ASSERT_TRUE(b.reanalisar(b.faixas()[1]));
    esperar(laco, b);
  }
  Biblioteca b(laco, dados(), 1);
  // Two rows left, with A's new key and both waveforms intact.
  ASSERT_EQ(b.restaurar(), 2);
  EXPECT_EQ(titulos(b), (std::vector<std::string>{"A", "C"}));
  EXPECT_TRUE(b.ocioso());
  EXPECT_EQ(b.faixas()[0]->tom->camelot, "5A");
  esperarIguais(b.ondasCompletas(*b.faixas()[0]), analiseA);
  esperarIguais(b.ondasCompletas(*b.faixas()[1]), analiseC);
  Banco banco(dados() / "k7dj.sqlite");
  // The moved faixas table no longer has an ondas column.
  auto q = banco.preparar("SELECT count(*) FROM pragma_table_info('faixas') WHERE name = 'ondas'");
  ASSERT_TRUE(q.passo());
  EXPECT_EQ(q.inteiro(0), 0) << "the records' rows hold no waveforms";
  // Two overview rows remain in visoes, one each for A and C.
  EXPECT_EQ(contar(dados(), "SELECT count(*) FROM visoes WHERE chave <> ?1", ""), 2) << "the removed one's went";
}

#ifdef __linux__
// Bytes the allocator hands out now, all threads' arenas together (glibc).
double emUso() {
  return static_cast<double>(mallinfo2().uordblks);
}

// 5 minutes of waveforms as the analysis makes them (150 detail points a second).
Ondas ondasDeCincoMinutos(unsigned semente) {
  // 300 s at 150 points a second: 45000 points, each with a height, a width and 4 colour bytes,
  // about 270 KB a track.
  constexpr std::size_t N = 300 * 150;
  // Seeded per track, so no two tracks carry the same waveforms.
  std::mt19937 rng(semente);
  Ondas o;
  o.detalhe.h.resize(N);
  o.detalhe.w.resize(N);
  o.cor.resize(N);
  for (std::size_t i = 0; i < N; ++i) {
    o.detalhe.h[i] = static_cast<std::uint8_t>(rng() % 32);
    o.detalhe.w[i] = static_cast<std::uint8_t>(rng() % 8);
    // The fourth colour byte copies the height.
    o.cor[i] = {static_cast<std::uint8_t>(rng() % 8), 1, 2, o.detalhe.h[i]};
  }
  // Fixed-size overviews of 400, 100 and 1200 points.
  o.prev400.h.assign(400, 12);
  o.prev400.w.assign(400, 4);
  o.prev100.h.assign(100, 9);
  o.prev1200 = std::vector<std::array<std::uint8_t, 6>>(1200, {3, 10, 11, 12, 13, 20});
  return o;
}

TEST_F(BibliotecaTest, WaveformsOfABatchLeaveMemoryOnceStored) {
  // Each track's detail and colour waveforms take about 300 KB until they reach the store.
  constexpr int N = 40;
  Biblioteca b(laco, dados());
  std::vector<ArquivoDeAudio> arquivos;
  for (int i = 0; i < N; ++i) arquivos.push_back(naMemoria("F" + std::to_string(i) + ".mp3", "x" + std::to_string(i)));
  const auto novas = b.adicionar(std::move(arquivos));
  // Two rounds: the first warms the allocator and SQLite's caches, the second is measured.
  for (int rodada = 0; rodada < 2; ++rodada) {
    b.esperarGravacoes();
    // Baseline taken once earlier writes are done.
    const double antes = emUso();
    for (int i = 0; i < N; ++i) {
      novas[static_cast<std::size_t>(i)]->ondas = ondasDeCincoMinutos(static_cast<unsigned>(i));
      b.guardar(*novas[static_cast<std::size_t>(i)]);
    }
    b.esperarGravacoes();
    laco.executarPendentes();
    // Nothing of the waveforms stays once they are stored (the first round also fills SQLite's
    // page caches, about 2 MB a connection).
    if (rodada == 1) {
      // Under 256 KB for the round, less than one track's waveforms, so none of the 40 are held.
      EXPECT_LT(emUso() - antes, 256e3);
    }
    // The last track's colour waveform comes back whole from the store: 45000 points.
    EXPECT_EQ(b.ondasCompletas(*novas[N - 1])->cor.size(), 300u * 150);
  }
}
#endif

TEST_F(BibliotecaTest, BackgroundRestoreBringsTheStoreBackAndImportsFilesHandedMeanwhileAfterIt) {
  {
    Biblioteca b(laco, dados());
    // First session stores two records marked ready, with hand-made waveforms and one-byte
    // contents, so nothing needs analysing later.
    for (const auto& f : b.adicionar({naMemoria("A - Um.mp3", "1"), naMemoria("B - Dois.mp3", "2")})) {
      f->estado = EstadoFaixa::pronta;
      f->bpm = 128;
      f->energia = 6;
      Ondas o;
      o.prev400.h.assign(400, 3);
      o.detalhe.h.assign(150, 4);
      o.detalhe.w.assign(150, 1);
      o.cor.assign(150, {1, 1, 1, 4});
      f->ondas = o;
      b.guardar(*f);
    }
  }
  Biblioteca b(laco, dados());
  std::vector<std::string> analisadas;
  b.aoAnalisar([&](const Ref& f) { analisadas.push_back(f->titulo); }).soltar();
  std::optional<int> lidas;
  // restaurarAoFundo returns at once; the callback gets the row count once opening ends.
  b.restaurarAoFundo([&](int n) { lidas = n; });
  EXPECT_TRUE(b.abertura().abrindo);
  // One of these is in the store already: imported now it would come back as a new, unanalysed
  // track and replace the stored one.
  EXPECT_TRUE(b.adicionar({naMemoria("B - Dois.mp3", "2"), naMemoria("C - Tres.mp3", "3")}).empty());
  const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Pumps the loop until the callback has run, failing after 30 s.
  while (!lidas) {
    ASSERT_LT(std::chrono::steady_clock::now(), fim) << "a coleção não abriu";
    laco.executarPendentes();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(*lidas, 2);
  EXPECT_FALSE(b.abertura().abrindo);
  // C comes after the two restored tracks.
  EXPECT_EQ(titulos(b), (std::vector<std::string>{"Um", "Dois", "Tres"}));
  for (int i : {0, 1}) {
    const Faixa& f = *b.faixas()[static_cast<std::size_t>(i)];
    EXPECT_EQ(f.estado, EstadoFaixa::pronta);
    EXPECT_EQ(f.bpm, 128);
    // The hand-made detail comes back from the store: 150 points.
    EXPECT_EQ(b.ondasCompletas(f)->detalhe.h.size(), 150u);
  }
  esperar(laco, b);
  EXPECT_EQ(analisadas, std::vector<std::string>{"Tres"}) << "only the new file is analysed";
}

TEST_F(BibliotecaTest, LostOrDamagedDetailIsMadeAgain) {
  const std::string bytes = curta(1.5, 62);
  // The key the damage is aimed at.
  const std::string k = chave(naMemoria("Perdida.wav", bytes));
  {
    Biblioteca b(laco, dados());
    b.adicionar({naMemoria("Perdida.wav", bytes)});
    esperar(laco, b);
  }
  struct Caso {
    const char* estrago;
    bool vistoAoRestaurar;
  };
  // Three kinds of damage: the detail row deleted, its contents replaced by a short byte string,
  // and its contents cut to 100 bytes; only the missing row is seen by restaurar itself.
  for (const Caso& c : {Caso{"DELETE FROM ondas WHERE chave = ?1", true},
                        Caso{"UPDATE ondas SET detalhe = x'4B374431FFFFFFFF' WHERE chave = ?1", false},
                        Caso{"UPDATE ondas SET detalhe = substr(detalhe, 1, 100) WHERE chave = ?1", false}}) {
    SCOPED_TRACE(c.estrago);
    {
      Banco banco(dados() / "k7dj.sqlite");
      banco.preparar(c.estrago).bind(1, k).executar();
    }
    Biblioteca b(laco, dados());
    int analisadas = 0;
    b.aoAnalisar([&](const Ref&) { ++analisadas; }).soltar();
    // Each case reopens the store the previous case's analysis rewrote.
    ASSERT_EQ(b.restaurar(), 1);
    const Ref f = b.faixas()[0];
    // A missing row queues the track on restore; damaged contents are only found when read.
    EXPECT_EQ(b.ocioso(), !c.vistoAoRestaurar);
    // This failed read queues the track; the second one below does not queue it again.
    EXPECT_FALSE(b.ondasCompletas(*f));
    EXPECT_FALSE(b.ocioso());
    EXPECT_FALSE(b.ondasCompletas(*f));
    esperar(laco, b);
    EXPECT_EQ(analisadas, 1) << "queued once";
    EXPECT_EQ(f->estado, EstadoFaixa::pronta);
    esperarIguais(b.ondasCompletas(*f), ondasDaAnalise(bytes));
    // The new detail replaces the damaged one: one row for the key.
    EXPECT_EQ(contar(dados(), "SELECT count(*) FROM ondas WHERE chave = ?1", k), 1);
  }
}

TEST_F(BibliotecaTest, RemovingRenumbersAndWithdrawsFromQueueAndStore) {
  {
    // One worker, so Um is under analysis and the others wait.
    Biblioteca b(laco, dados(), 1);
    std::vector<std::string> analisadas;
    b.aoAnalisar([&](const Ref& f) { analisadas.push_back(f->titulo); }).soltar();
    const auto n = b.adicionar({naMemoria("Um.wav", curta(1, 60)), naMemoria("Dois.wav", curta(1, 62)),
                                naMemoria("Tres.wav", curta(1, 64)), naMemoria("Quatro.wav", curta(1, 65))});
    ASSERT_EQ(n[0]->estado, EstadoFaixa::analisando);
    b.remover(n[0]);  // under analysis
    b.remover(n[2]);  // still waiting
    b.remover(n[2]);  // twice: nothing more
    EXPECT_EQ(titulos(b), (std::vector<std::string>{"Dois", "Quatro"}));
    // Quatro moves from id 4 to 2 as removals renumber.
    EXPECT_EQ(n[3]->id, 2);
    esperar(laco, b);
    // Neither removed track reaches aoAnalisar.
    EXPECT_EQ(analisadas, (std::vector<std::string>{"Dois", "Quatro"}));
    EXPECT_NE(n[0]->estado, EstadoFaixa::pronta) << "a late result is dropped";
    b.guardar(*n[0]);  // a deck still holding it writes its cues back
    b.esperarGravacoes();
  }
  {
    Biblioteca b(laco, dados());
    // Two rows: the guardar of the removed Um did not bring it back.
    EXPECT_EQ(b.restaurar(), 2);
    EXPECT_EQ(titulos(b), (std::vector<std::string>{"Dois", "Quatro"}));
    // Tres comes back as a new import, after Quatro.
    const auto tres = b.adicionar({naMemoria("Tres.wav", curta(1, 64)), naMemoria("Cinco.wav", curta(1, 67))});
    esperar(laco, b);
    ASSERT_EQ(b.faixas().size(), 4u);
    // Index 1 is Quatro.
    b.remover(b.faixas()[1]);  // the middle one of the first three
    EXPECT_EQ(titulos(b), (std::vector<std::string>{"Dois", "Tres", "Cinco"}));
    EXPECT_EQ(b.faixas()[1]->id, 2);
    EXPECT_EQ(b.faixas()[2]->id, 3);
    b.esperarGravacoes();
  }
  Biblioteca b(laco, dados());
  EXPECT_EQ(b.restaurar(), 3);
  EXPECT_EQ(titulos(b), (std::vector<std::string>{"Dois", "Tres", "Cinco"}));
  // The copies of removed tracks are gone from the disk too.
  std::size_t copias = 0;
  // Three stored tracks with distinct bytes, three files.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dados() / "v7er")) ++copias;
  EXPECT_EQ(copias, 3u);
}

TEST_F(BibliotecaTest, UndecodableFileShowsTheDecodersMessageAndTheQueueGoesOn) {
  // 5000 bytes of one repeated value, which decodificarAudio rejects; its message is caught here
  // to compare with the track's state text.
  const std::string lixo(5000, '\x17');
  std::string esperado;
  try {
    decodificarAudio(std::vector<std::uint8_t>(lixo.begin(), lixo.end()));
  } catch (const ErroDeDecodificacao& e) {
    esperado = e.what();
  }
  ASSERT_FALSE(esperado.empty());
  Biblioteca b(laco, dados());
  std::vector<std::string> estados;
  auto ouvindo = b.aoAnalisar([&](const Ref& f) { estados.push_back(textoDoEstado(*f)); });
  const auto n = b.adicionar({naMemoria("Ruim.mp3", lixo), naMemoria("Boa.wav", curta(1))});
  esperar(laco, b);
  EXPECT_EQ(n[0]->estado, EstadoFaixa::erro);
  // The state text is "erro: " followed by the decoder's own message.
  EXPECT_EQ(textoDoEstado(*n[0]), "erro: " + esperado);
  EXPECT_EQ(n[1]->estado, EstadoFaixa::pronta);
  // aoAnalisar fires for the failed track as well as the good one.
  EXPECT_EQ(estados.size(), 2u);
  // prontas lists only ready tracks.
  EXPECT_EQ(b.prontas(), std::vector<Ref>{n[1]});
}

TEST_F(BibliotecaTest, WithCopiesAskedForTheStoredCopyOutlivesTheDjsFileWhichIsNeverTouched) {
  // A real file on disk, as a DJ's music folder would hold it.
  const fs::path musica = pasta / "musicas" / "Banda - Faixa.wav";
  teste::escrever(musica, curta(1.5));
  const auto original = teste::lerBytes(musica);
  const auto quando = fs::last_write_time(musica);
  {
    Biblioteca b(laco, dados());
    // copiarMusicas(true): the library keeps its own copy of the audio in the store.
    b.copiarMusicas(true);
    const auto f = b.adicionar({arquivoDoDisco(musica)}).at(0);
    EXPECT_EQ(f->audio.tamanho, original.size());
    EXPECT_EQ(f->audio.tipo, "audio/wav");
    b.esperarGravacoes();
    b.remover(f);
    b.esperarGravacoes();
    EXPECT_EQ(teste::lerBytes(musica), original) << "removing never touches the DJ's file";
    EXPECT_EQ(fs::last_write_time(musica), quando);
    // Added again after removal, then the library closes before the analysis runs.
    b.adicionar({arquivoDoDisco(musica)});
    b.esperarGravacoes();
    // Gone before it was analysed.
  }
  // The DJ's file is gone, so the next analysis can only use the stored copy.
  fs::remove(musica);
  Biblioteca b(laco, dados());
  ASSERT_EQ(b.restaurar(), 1);
  esperar(laco, b);
  const auto& f = b.faixas().at(0);
  EXPECT_EQ(f->estado, EstadoFaixa::pronta);
  // ler returns the stored copy's bytes, equal to the original.
  EXPECT_EQ(f->audio.ler(), original);
  EXPECT_NEAR(f->duracao, 1.5, 1e-3);
}

TEST_F(BibliotecaTest, SameBytesUnderTwoNamesAreStoredOnce) {
  Biblioteca b(laco, dados());
  const auto bytes = curta(1);
  // Same bytes under two names: two keys, two rows.
  const auto n = b.adicionar({naMemoria("a.wav", bytes), naMemoria("b.wav", bytes)});
  b.esperarGravacoes();
  std::size_t copias = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dados() / "v7er")) ++copias;
  // Copies are named by content, so one file serves both rows.
  EXPECT_EQ(copias, 1u);
  b.remover(n[0]);
  b.esperarGravacoes();
  EXPECT_EQ(n[1]->audio.ler().size(), bytes.size()) << "still named by the other row";
  esperar(laco, b);
}

TEST_F(BibliotecaTest, WithoutAStoreTheCollectionWorksInMemory) {
  // A regular file where the store folder should be, so the store cannot open there.
  teste::escrever(pasta / "arquivo", "não é pasta");
  Biblioteca b(laco, pasta / "arquivo");
  EXPECT_FALSE(b.armazenamentoDisponivel());
  EXPECT_FALSE(b.aviso().empty());
  EXPECT_EQ(b.restaurar(), 0);
  const auto f = b.adicionar({naMemoria("a.wav", curta(1))}).at(0);
  esperar(laco, b);
  EXPECT_EQ(f->estado, EstadoFaixa::pronta);
  esperarIguais(f->ondas, ondasDaAnalise(curta(1)));  // nowhere else to keep the detail
  esperarIguais(b.ondasCompletas(*f), ondasDaAnalise(curta(1)));
  // Removal works in memory too.
  b.remover(f);
  EXPECT_TRUE(b.faixas().empty());
}

#ifndef _WIN32
// The file-size limit and the kill below are POSIX.
TEST_F(BibliotecaTest, AFullDiskKeepsTheRecordInMemoryAndSaysSoOnce) {
  Biblioteca b(laco, dados());
  std::vector<std::string> avisos;
  b.aoAvisar([&](const std::string& m) { avisos.push_back(m); }).soltar();
  // The file-size limit makes the disk refuse a write the way a full one does.
  rlimit antes{};
  // Keeps the old limit to put back.
  getrlimit(RLIMIT_FSIZE, &antes);
  // Ignoring SIGXFSZ turns a write past the limit into an error return instead of ending the
  // process.
  auto sinalAntes = signal(SIGXFSZ, SIG_IGN);
  rlimit limite = antes;
  // 64 KB soft limit for files this process writes.
  limite.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limite), 0);
  const auto n = b.adicionar({naMemoria("Grande.wav", curta(3)), naMemoria("Outra.wav", curta(3, 62))});
  b.esperarGravacoes();
  std::size_t copias = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dados() / "v7er")) ++copias;
  // Limit and handler go back before the analysis, so later writes have room.
  setrlimit(RLIMIT_FSIZE, &antes);
  signal(SIGXFSZ, sinalAntes);
  EXPECT_EQ(copias, 0u) << "no partial copy is left";
  esperar(laco, b);
  // Two failed writes, one warning.
  ASSERT_EQ(avisos.size(), 1u);
  EXPECT_EQ(avisos[0], "Sem espaço no disco para guardar a coleção: as mudanças ficam só até fechar o programa.");
  // aviso returns the same text.
  EXPECT_EQ(b.aviso(), avisos[0]);
  EXPECT_EQ(b.faixas().size(), 2u);
  EXPECT_EQ(n[0]->estado, EstadoFaixa::pronta) << "decoded from the DJ's file";
  // With room again, the write after the analysis keeps them.
  Biblioteca depois(laco, dados());
  EXPECT_EQ(depois.restaurar(), 2);
}
#endif

TEST_F(BibliotecaTest, DamagedRowsNeitherStopTheRestoreNorReachOutsideTheStore) {
  { Biblioteca b(laco, dados()); }
  // The DJ's own file, beside the store folder: pasta/fora.mp3.
  teste::escrever(pasta / "fora.mp3", "do DJ");
  {
    Banco banco(dados() / "k7dj.sqlite");
    // Two hand-made rows: one whose dados is not JSON, one whose blob name climbs two folders up
    // to the DJ's file.
    auto q = banco.preparar(
        "INSERT INTO faixas (chave, arquivo, lastModified, blob, tamanho, tipo, ordem, dados) "
        "VALUES (?1, ?2, 1, ?3, 5, 'audio/mpeg', ?4, ?5)");
    q.bind(1, std::string_view("ruim|1|1")).bind(2, std::string_view("ruim.mp3")).bind(3, std::string_view("0"));
    q.bind(4, 1.0).bind(5, std::string_view("{nem json")).executar();
    q.reiniciar();
    q.bind(1, std::string_view("fora.mp3|5|1")).bind(2, std::string_view("fora.mp3"));
    q.bind(3, std::string_view("../../fora.mp3")).bind(4, 2.0);
    q.bind(5, std::string_view(R"({"titulo":"Fora","estado":"na fila"})")).executar();
  }
  Biblioteca b(laco, dados());
  EXPECT_EQ(b.restaurar(), 2) << "both rows were read";
  // The row with broken dados is read but yields no track.
  ASSERT_EQ(titulos(b), std::vector<std::string>{"Fora"});
  esperar(laco, b);
  // The outside file is not used as the copy: the track fails as if its copy were missing.
  EXPECT_EQ(textoDoEstado(*b.faixas()[0]), "erro: A cópia guardada de fora.mp3 não está mais no disco.");
  b.remover(b.faixas()[0]);
  b.esperarGravacoes();
  // Removing the track leaves the outside file as it was.
  EXPECT_EQ(teste::lerTexto(pasta / "fora.mp3"), "do DJ");
}

// Tracks long enough to have a tempo, at different tempos, so each record comes out different.
std::vector<ArquivoDeAudio> oitoFaixas() {
  std::vector<ArquivoDeAudio> r;
  for (int i = 0; i < 8; ++i) {
    // The first argument grows by 9 per track, 96 to 159, and the note on top rises from 57 to 64.
    auto x = teste::bumbos(96 + 9 * i, 9 + i % 3, 0.05 * i);
    teste::somarNota(x, 57 + i, 0, x.size(), 0.1f);
    // Named Faixa 0 to Faixa 7, the titles the pool tests look for.
    r.push_back(naMemoria("Faixa " + std::to_string(i) + ".wav", wav(x)));
  }
  return r;
}

TEST_F(BibliotecaTest, APoolOfThreeMakesTheSameRecordsAsOneWorkerStartingInQueueOrder) {
  // Same eight files in two libraries without a store: one runs analyses one at a time, the other
  // up to three at once.
  Biblioteca um(laco, std::nullopt, 1);
  Biblioteca tres(laco, std::nullopt, 3);
  std::vector<std::string> inicio;
  int analisadas = 0, maisDeUma = 0, maximo = 0;
  // On every change: records each track the first time it is seen under analysis, the highest
  // number in work, and that done plus in work never exceeds the total.
  auto i1 = tres.aoMudar([&] {
    for (const auto& f : tres.faixas())
      if (tres.analisando(*f) && std::find(inicio.begin(), inicio.end(), f->titulo) == inicio.end())
        inicio.push_back(f->titulo);
    const auto p = tres.progresso();
    maximo = std::max(maximo, p.emCurso);
    if (p.emCurso > 0) {
      EXPECT_LE(p.feitas + p.emCurso, p.total);
    }
  });
  auto i2 = tres.aoAnalisar([&](const Ref&) { ++analisadas; });
  um.adicionar(oitoFaixas());
  tres.adicionar(oitoFaixas());
  // Right after adicionar the run counts all 8 and three are already in work.
  EXPECT_EQ(tres.progresso().total, 8);
  EXPECT_EQ(tres.progresso().emCurso, 3);
  esperar(laco, um);
  esperar(laco, tres);
  // maisDeUma counts tracks not ready; it must stay 0.
  for (const auto& f : tres.faixas()) maisDeUma += f->estado != EstadoFaixa::pronta;
  EXPECT_EQ(maisDeUma, 0);
  EXPECT_EQ(maximo, 3);
  EXPECT_EQ(analisadas, 8) << "one answer per track";
  EXPECT_EQ(titulos(tres), inicio) << "analyses start in queue order";
  EXPECT_EQ(tres.progresso().total, 0) << "an idle queue shows no run";
  ASSERT_EQ(um.faixas().size(), 8u);
  // Every analysed field matches the one-worker result track by track, so running in parallel
  // changes no output.
  for (std::size_t i = 0; i < 8; ++i) {
    const Faixa& a = *um.faixas()[i];
    const Faixa& b = *tres.faixas()[i];
    SCOPED_TRACE(a.titulo);
    EXPECT_GT(a.bpm, 0);
    EXPECT_EQ(b.bpm, a.bpm);
    EXPECT_EQ(b.primeiroMs, a.primeiroMs);
    EXPECT_EQ(b.duracao, a.duracao);
    ASSERT_TRUE(a.tom && b.tom);
    EXPECT_EQ(b.tom->camelot, a.tom->camelot);
    EXPECT_EQ(b.energia, a.energia);
    ASSERT_EQ(b.hotCues.size(), a.hotCues.size());
    for (std::size_t k = 0; k < a.hotCues.size(); ++k) {
      EXPECT_EQ(b.hotCues[k].ms, a.hotCues[k].ms);
      EXPECT_EQ(b.hotCues[k].nome, a.hotCues[k].nome);
    }
    ASSERT_TRUE(a.ondas && b.ondas);
    EXPECT_EQ(b.ondas->detalhe.h, a.ondas->detalhe.h);
    EXPECT_EQ(b.ondas->prev400.h, a.ondas->prev400.h);
  }
}

TEST_F(BibliotecaTest, APoolNeverStoresATrackRemovedWhileWaitingOrInWork) {
  {
    // Two workers, so Faixa 0 and Faixa 1 start at once.
    Biblioteca b(laco, dados(), 2);
    std::vector<std::string> analisadas;
    auto ouvindo = b.aoAnalisar([&](const Ref& f) { analisadas.push_back(f->titulo); });
    const auto n = b.adicionar(oitoFaixas());
    ASSERT_TRUE(b.analisando(*n[0]));
    ASSERT_TRUE(b.analisando(*n[1]));
    b.remover(n[1]);  // in work
    b.remover(n[5]);  // waiting
    EXPECT_EQ(b.progresso().total, 7) << "the waiting one leaves the run";
    esperar(laco, b);
    // Eight minus the two removed: six answers.
    EXPECT_EQ(analisadas.size(), 6u);
    EXPECT_EQ(std::count(analisadas.begin(), analisadas.end(), "Faixa 1"), 0);
    EXPECT_EQ(std::count(analisadas.begin(), analisadas.end(), "Faixa 5"), 0);
    // The removed waiting track is never analysed.
    EXPECT_NE(n[5]->estado, EstadoFaixa::pronta);
  }
  Biblioteca b(laco, dados(), 2);
  // Only the six kept tracks were stored, all ready.
  EXPECT_EQ(b.restaurar(), 6);
  EXPECT_EQ(titulos(b), (std::vector<std::string>{"Faixa 0", "Faixa 2", "Faixa 3", "Faixa 4", "Faixa 6", "Faixa 7"}));
  for (const auto& f : b.faixas()) EXPECT_EQ(f->estado, EstadoFaixa::pronta) << f->titulo;
}

TEST(Compativel, CamelotNeighbours) {
  struct Caso {
    const char* a;
    const char* b;
    bool sim;
  };
  // Camelot neighbours: the same code, one step around the wheel with 12 next to 1, or the same
  // number with the other letter; two steps, diagonal moves and empty codes fail.
  for (const Caso& c :
       {Caso{"8A", "8A", true}, Caso{"8A", "7A", true}, Caso{"8A", "9A", true}, Caso{"8A", "8B", true},
        Caso{"12A", "1A", true}, Caso{"1B", "12B", true}, Caso{"8A", "10A", false}, Caso{"8A", "9B", false},
        Caso{"8A", "", false}, Caso{"", "", false}, Caso{"11B", "11A", true}, Caso{"6A", "8A", false}}) {
    EXPECT_EQ(compativel(c.a, c.b), c.sim) << c.a << " / " << c.b;
  }
}

Faixa paraMix(const char* camelot, double bpm, std::optional<int> energia) {
  Faixa f;
  // An empty Camelot string leaves the track with no key; the other Tom fields are left blank.
  if (*camelot) f.tom = Tom{"", 0, false, camelot, 0};
  f.bpm = bpm;
  f.energia = energia;
  return f;
}

TEST(NotaDeMix, ScoresAgainstAReferenceIn8AAt128) {
  const Faixa ref = paraMix("8A", 128, 7);
  struct Caso {
    Faixa f;
    int nota;
  };
  // From these cases: all equal gives 100; 6A at 128 with equal energy gives 60, the 35 for tempo
  // plus 25 for energy that the 3.5 % case also uses, so a key two steps away adds nothing and an
  // equal key 40; a tempo of 0 gives 0 whatever else matches.
  for (const Caso& c :
       {Caso{paraMix("8A", 128, 7), 100}, Caso{paraMix("9A", 125, 8), 94}, Caso{paraMix("10A", 64, 9), 72},
        Caso{paraMix("7A", 120, 5), 49}, Caso{paraMix("6A", 128, 7), 60}, Caso{paraMix("8A", 0, 7), 0},
        Caso{paraMix("", 128, std::nullopt), 35 + 15},  // no key; energy taken as 5
        Caso{paraMix("8B", 256, 6), 34 + 35 + 15},      // relative key, double tempo
        Caso{paraMix("6A", 132.48, 7), 54}}) {          // 3.5 % off: 35 x (1 - 0.5 / 3) + 25
    EXPECT_EQ(notaDeMix(&ref, &c.f), c.nota) << (c.f.tom ? c.f.tom->camelot : "-") << " " << c.f.bpm;
  }
  // A track scored against itself, a null reference and a reference with no tempo all score 0.
  EXPECT_EQ(notaDeMix(&ref, &ref), 0);
  EXPECT_EQ(notaDeMix(nullptr, &ref), 0);
  const Faixa semTempo = paraMix("8A", 0, 7);
  const Faixa outra = paraMix("8A", 128, 7);
  EXPECT_EQ(notaDeMix(&semTempo, &outra), 0);
}

#ifndef _WIN32
// A child imports, analyses and removes tracks without end; it is killed at random moments and
// every reopening must find a sound store.
void semFim(const fs::path& dados, const std::vector<fs::path>& musicas, unsigned semente) {
  std::mt19937 rng(semente);
  LacoManual laco;
  Biblioteca b(laco, dados, 3);  // several analyses at once, as on a machine with many cores
  b.copiarMusicas(true);         // the mode that writes audio into the store, where a crash can hurt
  b.restaurar();
  for (;;) {
    std::vector<ArquivoDeAudio> lote;
    // Known keys are skipped, so after the first pass only removed files come back; Copia.wav has
    // Faixa 0's bytes, so two rows share one copy.
    for (const auto& m : musicas) lote.push_back(arquivoDoDisco(m));
    b.adicionar(std::move(lote));
    for (int i = 0; i < 20 && !b.ocioso(); ++i) {
      laco.executarPendentes();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    laco.executarPendentes();
    // Playlists made, filled, reordered, moved and deleted between the imports and removals.
    const auto sorteio = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    const auto& arvore = b.arvoreDePlaylists();
    std::int64_t pai = 0;
    if (!arvore.empty())
      if (const auto& n = arvore[sorteio(arvore.size())]; n.pasta) pai = n.id;
    // The tree is capped: new playlists only below 12 nodes, new folders below 6.
    const auto id = arvore.size() < 12 ? b.criarPlaylist(pai, "P") : std::optional<std::int64_t>();
    if (arvore.size() < 6) b.criarPasta(0, "Pasta");
    if (id && !b.faixas().empty()) {
      std::vector<std::string> chaves;
      // Five random keys, repeats allowed.
      for (int k = 0; k < 5; ++k) chaves.push_back(b.faixas()[sorteio(b.faixas().size())]->chave);
      b.adicionarAPlaylist(*id, chaves);
      b.reordenarPlaylist(*id, {0, 2}, 5);
      b.tirarDaPlaylist(*id, {1});
      b.anotarTocada(chaves[0], "Hoje", 1765700000000);
    }
    // Above 8 nodes a random one is deleted one time in three, otherwise moved to the top.
    if (arvore.size() > 8) {
      const auto& n = arvore[sorteio(arvore.size())];
      if (sorteio(3) == 0)
        b.apagarPlaylist(n.id);
      else
        b.moverPlaylist(n.id, 0, 0);
    }
    for (int k = 0; k < 2 && !b.faixas().empty(); ++k)
      b.remover(b.faixas()[sorteio(b.faixas().size())]);
    // Rewrites the first track's record, so a kill can also land in guardar.
    if (!b.faixas().empty()) b.guardar(*b.faixas().front());
  }
}

void verificar(const fs::path& dados, int volta) {
  // volta names the round in any failure.
  SCOPED_TRACE("volta " + std::to_string(volta));
  {
    LacoManual laco;
    Biblioteca b(laco, dados);  // opening sweeps what a crash left
    ASSERT_TRUE(b.armazenamentoDisponivel()) << b.aviso();
  }
  Banco banco(dados / "k7dj.sqlite");
  // SQLite's own check of the database file must answer ok.
  auto ic = banco.preparar("PRAGMA integrity_check");
  ASSERT_TRUE(ic.passo());
  EXPECT_EQ(ic.texto(0), "ok");
  std::set<std::string> nomeados;
  // For every row: its copy exists under v7er named by the SHA-256 of its bytes, has the stored
  // size, and dados is not empty.
  auto q = banco.preparar("SELECT chave, blob, tamanho, dados FROM faixas");
  while (q.passo()) {
    const auto hash = q.texto(1);
    const auto bytes = teste::lerBytes(dados / "v7er" / hash);
    EXPECT_EQ(sha256(bytes), hash) << q.texto(0);
    EXPECT_EQ(bytes.size(), static_cast<std::size_t>(q.inteiro(2)));
    EXPECT_FALSE(q.texto(3).empty());
    nomeados.insert(hash);
  }
  // And every file in v7er is named by some row, so the opening sweep left no stray copies.
  for (const auto& e : fs::directory_iterator(dados / "v7er")) {
    const auto nome = e.path().filename().string();
    EXPECT_TRUE(nomeados.contains(nome)) << "left after opening: " << nome;
  }
  // The detail lives and dies with its row: none without a row, none missing where the row has
  // waveforms.
  auto orfas = banco.preparar("SELECT chave FROM ondas WHERE chave NOT IN (SELECT chave FROM faixas)");
  while (orfas.passo()) ADD_FAILURE() << "detail without its row: " << orfas.texto(0);
  auto sem = banco.preparar("SELECT chave FROM visoes WHERE chave NOT IN (SELECT chave FROM ondas)");
  while (sem.passo()) ADD_FAILURE() << "overviews without their detail: " << sem.texto(0);
  auto soltas = banco.preparar("SELECT chave FROM visoes WHERE chave NOT IN (SELECT chave FROM faixas)");
  while (soltas.passo()) ADD_FAILURE() << "overviews without their row: " << soltas.texto(0);
  // Entries belong to a stored playlist and a stored track, at positions 0..n-1.
  auto perdidas = banco.preparar(
      "SELECT playlist, chave FROM entradas WHERE chave NOT IN (SELECT chave FROM faixas)"
      " OR playlist NOT IN (SELECT id FROM playlists WHERE pasta = 0)");
  while (perdidas.passo()) ADD_FAILURE() << "entry " << perdidas.texto(1) << " of playlist " << perdidas.inteiro(0);
  // Per playlist, positions run from 0 to the count minus 1.
  auto densas = banco.preparar("SELECT playlist, count(*), min(posicao), max(posicao) FROM entradas GROUP BY playlist");
  while (densas.passo()) {
    EXPECT_EQ(densas.inteiro(2), 0) << "playlist " << densas.inteiro(0);
    EXPECT_EQ(densas.inteiro(3), densas.inteiro(1) - 1) << "playlist " << densas.inteiro(0);
  }
  // Every non-zero parent id names a stored node.
  auto semPai = banco.preparar("SELECT id FROM playlists WHERE pai <> 0 AND pai NOT IN (SELECT id FROM playlists)");
  while (semPai.passo()) ADD_FAILURE() << "node without its parent: " << semPai.inteiro(0);
}

TEST(BibliotecaQueda, KilledAtAnyMomentTheStoreStaysWhole) {
  PastaTemporaria pasta;
  std::vector<fs::path> musicas;
  // Six tones of 0.5 to 1.5 s on notes 55 to 60, plus Copia.wav, a byte copy of the first.
  for (int i = 0; i < 6; ++i) {
    musicas.push_back(pasta / "musicas" / ("Faixa " + std::to_string(i) + ".wav"));
    teste::escrever(musicas.back(), curta(0.5 + 0.2 * i, 55 + i));
  }
  musicas.push_back(pasta / "musicas" / "Copia.wav");
  fs::copy_file(musicas[0], musicas.back());
  // Fixed seed, so the sleep lengths repeat run to run.
  std::mt19937 rng(7117);
  int comLinhas = 0;
  int comDetalhe = 0;
  int comEntradas = 0;
  // The data folder survives every round, so each child restores what the killed one before it
  // left.
  for (int volta = 0; volta < 40; ++volta) {
    const pid_t filho = fork();
    ASSERT_GE(filho, 0);
    if (filho == 0) {
      semFim(pasta / "dados", musicas, static_cast<unsigned>(volta));
      // _exit skips the parent's atexit work and test teardown in the child, should semFim ever
      // return.
      _exit(0);
    }
    // Most kills land early, in the middle of imports; every fourth child lives long enough to
    // store analyses even on a slow or instrumented build.
    const bool longa = volta % 4 == 3;
    // Short rounds sleep 2 to 150 ms, long ones (volta 3, 7, ..., 39) 300 to 1200 ms.
    std::this_thread::sleep_for(std::chrono::microseconds(
        std::uniform_int_distribution<int>(longa ? 300000 : 2000, longa ? 1200000 : 150000)(rng)));
    kill(filho, SIGKILL);
    int status = 0;
    waitpid(filho, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself";
    verificar(pasta / "dados", volta);
    // ASSERT failures in verificar only leave verificar; this stops the test there.
    if (HasFatalFailure()) return;
    Banco banco(pasta / "dados" / "k7dj.sqlite");
    auto q = banco.preparar("SELECT count(*) FROM faixas");
    q.passo();
    // Counts rounds whose store had tracks, detail rows and playlist entries.
    comLinhas += q.inteiro(0) > 0;
    auto d = banco.preparar("SELECT count(*) FROM ondas");
    d.passo();
    comDetalhe += d.inteiro(0) > 0;
    auto e = banco.preparar("SELECT count(*) FROM entradas");
    e.passo();
    comEntradas += e.inteiro(0) > 0;
  }
  // Thresholds against 40 rounds show the kills landed after real work, not only at start-up.
  EXPECT_GT(comEntradas, 5) << "the children got far enough to fill playlists";
  EXPECT_GT(comLinhas, 10) << "the children got far enough to store tracks";
  EXPECT_GT(comDetalhe, 5) << "and far enough to store analyses";
}

#endif

}  // namespace
}  // namespace k7
