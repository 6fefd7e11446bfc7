/*
 * Tracks which jacks of the mixer's rear panel have a cable, as a map from jack name to plugged
 * state. One fixed list of jack names both seeds that map and checks names, so plugar can only
 * change names from that list, and plugado reads any other name as unplugged.
 */
#include "escola/djm900/cabos_djm.h"

#include <algorithm>

#include "base/ascii.h"

namespace k7 {

namespace {

// The three input jack types of a channel (0-based): channels 2 and 3 take a turntable.
std::array<std::string_view, 3> tiposDeJack(int k) {
  if (k == 0 || k == 3) return {"digital", "cd", "line"};
  return {"digital", "cd", "phono"};
}

std::string nomeJack(int k, std::string_view tipo) {
  return "ch" + std::to_string(k + 1) + "-" + std::string(tipo);
}

}  // namespace

const std::vector<std::string>& CabosDJM::jacks() {
  // Built once on first call: fourteen fixed jacks, then three per channel named like "ch2-phono",
  // 26 names in all.
  static const std::vector<std::string> j = [] {
    std::vector<std::string> v{"ac",   "power",  "master1", "master2", "booth", "rec",  "digout",
                               "send", "return", "gnd",     "link",    "usb",   "mic1", "mic2"};
    for (int k = 0; k < 4; ++k)
      for (auto t : tiposDeJack(k)) v.push_back(nomeJack(k, t));
    return v;
  }();
  return j;
}

bool CabosDJM::ehJack(std::string_view nome) {
  const auto& j = jacks();
  return std::find(j.begin(), j.end(), nome) != j.end();
}

std::string CabosDJM::jackDaEntrada(int k, std::string_view tipo) {
  return nomeJack(k, minusculasAscii(std::string(tipo)));
}

CabosDJM::CabosDJM(const std::array<std::string, 4>& ligacao, bool booth, bool mic1, bool mic2) {
  for (const auto& j : jacks()) cabos_[j] = false;
  cabos_["ac"] = cabos_["power"] = cabos_["master1"] = true;
  cabos_["booth"] = booth;
  cabos_["mic1"] = mic1;
  cabos_["mic2"] = mic2;
  // Each channel's type is lowercased first; a type matching none of its three jacks leaves that
  // channel with nothing plugged.
  for (int k = 0; k < 4; ++k) {
    const std::string tipo = minusculasAscii(ligacao[k]);
    for (auto t : tiposDeJack(k)) cabos_[nomeJack(k, t)] = (t == tipo);
  }
}

bool CabosDJM::plugado(std::string_view jack) const {
  auto it = cabos_.find(jack);
  return it != cabos_.end() && it->second;
}

bool CabosDJM::plugar(std::string_view jack, bool plugado) {
  auto it = cabos_.find(jack);
  // Unknown names are refused here, never added to the map.
  if (it == cabos_.end()) return false;
  it->second = plugado;
  return true;
}

}  // namespace k7
