// Recording the mix: what reaches the file, what a full ring does, and what a killed process
// leaves behind.

#include "audio/gravacao_da_mixagem.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "audio/dispositivo.h"
#include "audio/nos.h"
#include "support/pasta_temporaria.h"
#include "support/wav.h"

extern char** environ;

using namespace k7;

// The file holds 1000 stereo frames at 6 bytes each (two 24-bit samples), so the data chunk is
// 6000 bytes and the file is 44 + 6000. The writer also has to create the missing "sub" folder.
TEST(Gravacao, HeaderCountsExactlyTheFramesWritten) {
  teste::PastaTemporaria pasta;
  const auto arquivo = pasta / "sub" / "mix.wav";
  {
    ArquivoWav w(arquivo);
    EXPECT_TRUE(teste::lerWav24(arquivo).valido) << "an empty recording is already a valid file";
    std::vector<float> x(2 * 1000);
    for (std::size_t i = 0; i < 1000; ++i) {
      x[2 * i] = static_cast<float>(i) / 1000.0f;  // a ramp on the left
      // Odd frames get +2 and even frames get -2, so frame 0 must read back as -1 and frame 1 as
      // +1.
      x[2 * i + 1] = i % 2 ? 2.0f : -2.0f;         // out of range on the right: clipped
    }
    w.escrever(x.data(), 600);
    // Interleaved index 1200 is frame 600, so the two writes put frames 0..999 into the file in
    // order. The header must add up both calls.
    w.escrever(x.data() + 1200, 400);
    const auto lido = teste::lerWav24(arquivo);
    ASSERT_TRUE(lido.valido);
    EXPECT_EQ(lido.dados, 1000u * 6);
    EXPECT_EQ(lido.tamanhoDoArquivo, 44u + 6000);
    ASSERT_EQ(lido.l.size(), 1000u);
    // The tolerance is close to one 24-bit step (2^-23, about 1.2e-7), so each ramp value must
    // survive quantisation. Frames 599 and 600 sit on either side of the join between the two
    // writes.
    for (std::size_t i : {0u, 1u, 599u, 600u, 999u}) EXPECT_NEAR(lido.l[i], i / 1000.0, 2e-7) << i;
    EXPECT_FLOAT_EQ(lido.r[0], -1.0f);
    EXPECT_FLOAT_EQ(lido.r[1], 1.0f);
  }
  // A plain file named "arquivo" sits where the folder has to be created, so the constructor has
  // to throw rather than write.
  teste::escrever(pasta / "arquivo", "x");
  EXPECT_THROW(ArquivoWav(pasta / "arquivo" / "mix.wav"), std::runtime_error) << "a file where the folder should be";
}

TEST(Gravacao, AFullRingDropsWholeQuantaAndCountsThem) {
  // The ring holds 256 frames. Two pushes of 128 fill it, and the third push is refused whole
  // rather than partly stored.
  AnelEstereo anel(256);
  std::vector<float> l(128, 0.5f), r(128, -0.5f);
  EXPECT_TRUE(anel.empurrar(l.data(), r.data(), 128));
  EXPECT_TRUE(anel.empurrar(l.data(), r.data(), 128));
  EXPECT_FALSE(anel.empurrar(l.data(), r.data(), 128));
  EXPECT_EQ(anel.perdidos(), 128u);
  std::vector<float> saida(2 * 300);
  // Asking for 300 frames returns only the 256 that are there, interleaved left then right.
  EXPECT_EQ(anel.tirar(saida.data(), 300), 256u);
  EXPECT_EQ(saida[0], 0.5f);
  EXPECT_EQ(saida[1], -0.5f);
  EXPECT_TRUE(anel.empurrar(l.data(), r.data(), 128)) << "room again once the writer has read";
}

TEST(Gravacao, RecordsTheTappedBusAndNothingWhileStopped) {
  teste::PastaTemporaria pasta;
  Contexto ctx;
  auto& osc = ctx.createOscillator();
  osc.frequency.value(1000);
  auto& g = ctx.createGain();
  g.gain.value(0.25f);
  osc.connect(g);
  Gravador gravador(ctx, g);
  osc.start();
  // These 4410 frames are rendered before `iniciar`, so none of them may reach the file.
  ctx.renderizar(4410);  // not recording yet
  gravador.iniciar(pasta / "a.wav");
  EXPECT_TRUE(gravador.gravando());
  ctx.renderizar(44100);
  // An empty string from `parar` is what this test takes as a clean stop. The render after it must
  // add nothing to the file.
  EXPECT_EQ(gravador.parar(), "");
  ctx.renderizar(4410);
  const auto w = teste::lerWav24(pasta / "a.wav");
  ASSERT_TRUE(w.valido);
  // Whole quanta, those rendered while armed: 44 100 frames span 344 or 345 of them.
  EXPECT_EQ(w.l.size() % 128, 0u);
  EXPECT_GE(w.l.size(), 344u * 128);
  EXPECT_LE(w.l.size(), 345u * 128);
  EXPECT_EQ(gravador.quadrosGravados(), w.l.size());
  EXPECT_EQ(gravador.quadrosPerdidos(), 0u);
  // The oscillator's output through gain 0.25 must appear at 1000 Hz on both channels of the
  // recording, with little energy at 3000 Hz.
  EXPECT_NEAR(teste::magnitude(w.l, 1000), 0.125, 0.01);
  EXPECT_NEAR(teste::magnitude(w.r, 1000), 0.125, 0.01);
  EXPECT_LT(teste::magnitude(w.l, 3000), 0.002);
}

TEST(Gravacao, AProcessKilledMidRecordingLeavesAPlayableFile) {
  teste::PastaTemporaria pasta;
  const auto arquivo = (pasta / "morto.wav").string();
  pid_t pid = 0;
  // The helper program's path comes from the build definition. It receives the output path as its
  // only argument and inherits this process's environment.
  std::string bin = K7_GRAVAR_FILHO;
  char* argv[] = {bin.data(), const_cast<char*>(arquivo.c_str()), nullptr};
  ASSERT_EQ(posix_spawn(&pid, bin.c_str(), nullptr, nullptr, argv, environ), 0);
  // Wait until about half a second is on the disk, then kill it without warning.
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The threshold is 44100 × 6 / 2 = 132300 bytes, half a second of stereo 24-bit audio at 44100
  // Hz. The loop polls every 20 ms and gives up after 20 s.
  while (teste::lerWav24(arquivo).dados < 44100 * 6 / 2 && std::chrono::steady_clock::now() < limite)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // SIGKILL cannot be caught, so the child gets no chance to finish or close the file. What is on
  // disk is exactly what it had written up to that moment.
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  int estado = 0;
  ASSERT_EQ(waitpid(pid, &estado, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(estado));

  const auto w = teste::lerWav24(arquivo);
  ASSERT_TRUE(w.valido);
  EXPECT_GE(w.dados, 44100u * 6 / 2);
  // A data size that is a multiple of 6 means the header counts only whole stereo frames.
  EXPECT_EQ(w.dados % 6, 0u);
  EXPECT_LE(44u + w.dados, w.tamanhoDoArquivo) << "the header never claims more than the file holds";
  EXPECT_NEAR(teste::magnitude(w.l, 440), 0.25, 0.02);
}
