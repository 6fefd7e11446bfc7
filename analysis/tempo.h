#pragma once
// Tempo and beat grid of a whole track, tuned for electronic dance music: the kick's low-band
// rise plus the hi-hats' high-band rise, a coarse tempo by autocorrelation, then a pulse comb
// over tempo and phase fine enough that the grid still sits on the beat at the end of the track.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace k7 {

// The tempo range a reading is folded into by octaves, as DJs choose it in other programs.
struct FaixaDeBpm {
  double minimo = 82;
  double maximo = 175;
  bool operator==(const FaixaDeBpm&) const = default;
};

// The ranges DJs know from other programs, the default (82 to 175) among them.
inline constexpr FaixaDeBpm FAIXAS_DE_BPM[] = {{70, 140}, {82, 175}, {88, 175}, {98, 195}, {118, 235}};
// "82-175", as the setting keeps it; nullopt for a text that is not one of the ranges above.
std::string textoDaFaixa(FaixaDeBpm f);
std::optional<FaixaDeBpm> faixaDoTexto(std::string_view texto);

struct TempoDetectado {
  double bpm = 0;         // two decimals; 0 when the audio is too short to tell
  double primeiraBatida = 0;  // samples from the start: the earliest grid beat at or after 0
  double confianca = 0;       // 0..1
};

// The rise of the low band (kick) and of the high band (hats, snares) per 512-sample frame, as
// the detector measured them; the downbeat search weighs the two apart.
struct AtaquesPorBanda {
  std::vector<float> grave, agudo;
};

// The confidence below which a track has no tempo and no grid. The confidence maps how far the
// beats stand out of the onset envelope (the comb's mean per pulse over the envelope's mean,
// c) as (c - 1.5) / 3: white noise measures c = 1.46 (confidence 0), the weakest beat of the
// analysis corpus 5.2 (confidence 1).
inline constexpr double LIMIAR_TEMPO = 0.2;

// Pure. x is mono, nominally -1..1. Fewer than eight seconds of audio give all zeros.
// Throws std::invalid_argument for a sample rate below 8000 Hz or samples that are not finite.
TempoDetectado detectTempo(std::span<const float> x, double sr, FaixaDeBpm faixa = {},
                           AtaquesPorBanda* bandas = nullptr);

// The one-pole low-pass coefficient of the onset envelope, clamped to 0.0001..1.
double coef(double fc, double sr);

}  // namespace k7
