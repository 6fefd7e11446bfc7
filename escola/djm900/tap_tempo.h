#pragma once
// The TAP button: the effect tempo from the interval between the DJ's taps.

#include <vector>

namespace k7 {

class TapTempo {
 public:
  // A tap at `agoraMs`. Taps more than 2.2 s old are forgotten and only the last five count,
  // so a new tempo takes over within a bar; from the second tap on the tempo is 60 000 over
  // their mean interval, to a tenth of a BPM.
  void bater(double agoraMs);
  // 0 until two taps fall close enough together.
  double bpm() const { return bpm_; }
  // When the last tap was, for the button's flash.
  double ultimoToque() const { return ultimo_; }

 private:
  std::vector<double> toques_;
  double bpm_ = 0;
  double ultimo_ = -1e12;
};

}  // namespace k7
