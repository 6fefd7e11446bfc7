/*
 * Keeps a short window of tap times and derives the tempo from their span.
 */
#include "escola/djm900/tap_tempo.h"

#include <algorithm>
#include <cmath>

namespace k7 {

void TapTempo::bater(double agora) {
  std::erase_if(toques_, [&](double t) { return agora - t >= 2200; });
  toques_.push_back(agora);
  if (toques_.size() > 5) toques_.erase(toques_.begin(), toques_.end() - 5);
  if (toques_.size() >= 2) {
    const double media = (toques_.back() - toques_.front()) / static_cast<double>(toques_.size() - 1);
    // A mean of 500 ms gives 600000 / 500 = 1200, which rounds and divides to 120.0 BPM.
    bpm_ = std::round(600000 / media) / 10;
  }
  ultimo_ = agora;
}

}  // namespace k7
