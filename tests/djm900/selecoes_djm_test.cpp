// The hardware's printed positions read into the ids the panel's core works with.

#include "escola/djm900/selecoes_djm.h"

#include <gtest/gtest.h>

using namespace k7;

TEST(SelecoesDJM, EveryPrintedPositionAndAnUnknownTextThatDoesLeast) {
  EXPECT_EQ(modoMic("OFF"), ModoMic::desligado);
  EXPECT_EQ(modoMic("ON"), ModoMic::ligado);
  EXPECT_EQ(modoMic("TALK OVER"), ModoMic::falaPorCima);
  // Matching is case-sensitive, so lowercase text is unknown and falls back to OFF.
  EXPECT_EQ(modoMic("talk over"), ModoMic::desligado);

  EXPECT_EQ(modoDoTempo("TAP"), ModoDoTempo::tap);
  EXPECT_EQ(modoDoTempo("AUTO"), ModoDoTempo::automatico);
  // Empty text reads as AUTO, the same as the printed "AUTO".
  EXPECT_EQ(modoDoTempo(""), ModoDoTempo::automatico);

  EXPECT_EQ(modoDoFone("MONO SPLIT"), ModoDoFone::monoSplit);
  EXPECT_EQ(modoDoFone("STEREO"), ModoDoFone::estereo);

  EXPECT_EQ(ladoDoCross("A"), XfAssign::a);
  EXPECT_EQ(ladoDoCross("B"), XfAssign::b);
  EXPECT_EQ(ladoDoCross("THRU"), XfAssign::thru);
  // An unprinted letter falls back to THRU, so the channel joins neither crossfader side.
  EXPECT_EQ(ladoDoCross("C"), XfAssign::thru);

  using T = DestinoFx::Tipo;
  EXPECT_EQ(destinoFx("1"), (DestinoFx{T::canal, 1}));
  EXPECT_EQ(destinoFx("4"), (DestinoFx{T::canal, 4}));
  // Only the digits 1 to 4 name a channel target; 0 and 5 give no target rather than being
  // clamped.
  EXPECT_EQ(destinoFx("5").tipo, T::nenhum);
  EXPECT_EQ(destinoFx("0").tipo, T::nenhum);
  EXPECT_EQ(destinoFx("XF-A").tipo, T::ladoA);
  EXPECT_EQ(destinoFx("XF-B").tipo, T::ladoB);
  EXPECT_EQ(destinoFx("MIC").tipo, T::mic);
  EXPECT_EQ(destinoFx("MASTER").tipo, T::master);
  EXPECT_EQ(destinoFx("").tipo, T::nenhum);

  EXPECT_EQ(entrada("PHONO"), Entrada::phono);
  EXPECT_EQ(entrada("USB"), Entrada::usb);
  // Unlike the other readers, an unknown input gives no value instead of a default position.
  EXPECT_EQ(entrada("cd"), std::nullopt);
}
