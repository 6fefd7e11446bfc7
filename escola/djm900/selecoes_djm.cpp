/*
 * Parses the panel's printed texts into the core's ids with exact, case-sensitive comparisons.
 * Each parser falls back to its least active position when it gets an unknown text.
 */
#include "escola/djm900/selecoes_djm.h"

namespace k7 {

ModoMic modoMic(std::string_view t) {
  if (t == "ON") return ModoMic::ligado;
  if (t == "TALK OVER") return ModoMic::falaPorCima;
  return ModoMic::desligado;
}

ModoDoTempo modoDoTempo(std::string_view t) {
  return t == "TAP" ? ModoDoTempo::tap : ModoDoTempo::automatico;
}

ModoDoFone modoDoFone(std::string_view t) {
  return t == "MONO SPLIT" ? ModoDoFone::monoSplit : ModoDoFone::estereo;
}

XfAssign ladoDoCross(std::string_view t) {
  if (t == "A") return XfAssign::a;
  if (t == "B") return XfAssign::b;
  return XfAssign::thru;
}

DestinoFx destinoFx(std::string_view t) {
  using T = DestinoFx::Tipo;
  // Only a single digit from 1 to 4 selects a channel, and its value is the digit: "3" gives
  // {canal, 3}, while "5", "0" or "12" fall through to nenhum.
  if (t.size() == 1 && t[0] >= '1' && t[0] <= '4') return {T::canal, t[0] - '0'};
  if (t == "XF-A") return {T::ladoA, 0};
  if (t == "XF-B") return {T::ladoB, 0};
  if (t == "MIC") return {T::mic, 0};
  if (t == "MASTER") return {T::master, 0};
  return {T::nenhum, 0};
}

// Unlike the other parsers, an unknown input has no fallback position, so the caller gets nullopt.
std::optional<Entrada> entrada(std::string_view t) {
  if (t == "USB") return Entrada::usb;
  if (t == "DIGITAL") return Entrada::digital;
  if (t == "CD") return Entrada::cd;
  if (t == "LINE") return Entrada::line;
  if (t == "PHONO") return Entrada::phono;
  return std::nullopt;
}

}  // namespace k7
