/*
 * Counts each load of a track once its channel has stayed audible on the master for TEMPO_MS,
 * keeping one run per channel position, and names the day's history playlist.
 */
#include "dj/colecao/historico.h"

#include <cstdio>

#include "base/tempo_curto.h"

namespace k7 {

bool RegraDoHistorico::audivel(const CanalNoMaster& c, Crossfader x) {
  if (!c.tocando || c.carga == 0) return false;
  double ganho = c.fader;
  if (c.lado == LadoDoCrossfader::a) ganho *= x.ganhoA;
  if (c.lado == LadoDoCrossfader::b) ganho *= x.ganhoB;
  return ganho >= GANHO_AUDIVEL;
}

std::vector<std::size_t> RegraDoHistorico::avancar(double agoraMs, std::span<const CanalNoMaster> canais,
                                                   Crossfader x) {
  // Runs are kept by position in `canais`, so the caller must pass the channels in a stable order;
  // the vector only grows.
  if (corridas_.size() < canais.size()) corridas_.resize(canais.size());
  std::vector<std::size_t> contaram;
  for (std::size_t i = 0; i < canais.size(); ++i) {
    const CanalNoMaster& c = canais[i];
    Corrida& r = corridas_[i];
    // A new load value starts a fresh run, which also clears `contou`.
    if (r.carga != c.carga) r = Corrida{c.carga};
    if (r.contou) continue;
    if (!audivel(c, x)) {
      r.correndo = false;
      continue;
    }
    if (!r.correndo) {
      r.correndo = true;
      r.desde = agoraMs;
    }
    // Example: audible from 1000 ms on without a break, the load counts at the first call with
    // agoraMs of 31000 or more.
    if (agoraMs - r.desde >= TEMPO_MS) {
      r.contou = true;
      contaram.push_back(i);
    }
  }
  return contaram;
}

std::string nomeDoDiaDoHistorico(std::time_t quando) {
  const std::tm t = horaLocal(quando);
  char nome[16];
  std::snprintf(nome, sizeof nome, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  return nome;
}

}  // namespace k7
