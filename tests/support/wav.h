/*
 * Builds and reads small WAV files for tests. wav16 lays out a 44-byte RIFF header followed by
 * interleaved little-endian 16-bit samples, and escreverWav16 writes it out, creating parent
 * directories first. lerWav24 reads a 24-bit stereo file at fixed header offsets and decodes its
 * samples to floats. magnitude measures one frequency so a test can check that a tone is present.
 */
#pragma once
// Small WAV files for tests: 16-bit PCM written from float channels, and the 24-bit files the
// mix recorder writes read back with their header fields.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/arquivos_de_teste.h"

namespace k7::teste {

inline std::vector<std::uint8_t> wav16(const std::vector<std::vector<float>>& canais, int taxa = 44100) {
  const std::uint32_t nc = static_cast<std::uint32_t>(canais.size());
  // The frame count comes from channel 0, so every channel needs at least that many samples. For
  // 44100 stereo frames, dados = 44100 * 2 * 2 = 176400.
  const std::uint32_t n = canais.empty() ? 0 : static_cast<std::uint32_t>(canais[0].size());
  const std::uint32_t dados = n * nc * 2;
  std::vector<std::uint8_t> b;
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  b.reserve(44 + dados);
  auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(t[i]));
  };
  tag("RIFF");
  // The RIFF size is the file size minus the 8 bytes of tag and size: 44 - 8 + dados.
  u32(36 + dados);
  tag("WAVE");
  tag("fmt ");
  // The fmt chunk: 16 bytes long, format 1 (PCM), channel count, sample rate, byte rate (rate *
  // channels * 2), block align (channels * 2) and 16 bits per sample.
  u32(16);
  u16(1);
  u16(static_cast<std::uint16_t>(nc));
  u32(static_cast<std::uint32_t>(taxa));
  u32(static_cast<std::uint32_t>(taxa) * nc * 2);
  u16(static_cast<std::uint16_t>(nc * 2));
  u16(16);
  tag("data");
  u32(dados);
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t c = 0; c < nc; ++c) {
      // Values are clamped to [-1, 1] and rounded to nearest even. 1.0 gives 32767, -1.0 gives
      // -32767, and 0.5 gives 16383.5, which rounds to 16384. The casts keep the two's-complement
      // bits.
      const float v = std::fmax(-1.0f, std::fmin(1.0f, canais[c][i]));
      u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lrint(v * 32767.0f))));
    }
  return b;
}

inline void escreverWav16(const std::filesystem::path& p, const std::vector<std::vector<float>>& canais,
                          int taxa = 44100) {
  const auto b = wav16(canais, taxa);
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A 24-bit stereo WAV as the recorder writes it.
struct Wav24 {
  bool valido = false;  // RIFF/WAVE, PCM, 2 channels, 44 100 Hz, 24 bits
  std::uint32_t riff = 0, dados = 0;
  std::uint64_t tamanhoDoArquivo = 0;
  std::vector<float> l, r;
};

// Assumes a 16-byte fmt chunk with the data chunk right after it. A file under 44 bytes returns
// valido false and no samples.
inline Wav24 lerWav24(const std::filesystem::path& p) {
  Wav24 w;
  const auto b = lerBytes(p);
  w.tamanhoDoArquivo = b.size();
  if (b.size() < 44) return w;
  auto u32 = [&](std::size_t i) {
    return std::uint32_t(b[i]) | std::uint32_t(b[i + 1]) << 8 | std::uint32_t(b[i + 2]) << 16 |
           std::uint32_t(b[i + 3]) << 24;
  };
  auto u16 = [&](std::size_t i) { return std::uint16_t(b[i] | b[i + 1] << 8); };
  w.riff = u32(4);
  w.dados = u32(40);
  w.valido = std::memcmp(&b[0], "RIFF", 4) == 0 && std::memcmp(&b[8], "WAVE", 4) == 0 &&
             std::memcmp(&b[12], "fmt ", 4) == 0 && u16(20) == 1 && u16(22) == 2 && u32(24) == 44100 &&
             u16(34) == 24 && std::memcmp(&b[36], "data", 4) == 0 && w.riff == w.dados + 36;
  // Reads only whole 6-byte frames that are both declared and present, so a truncated file yields
  // fewer frames. Samples are decoded even when valido is false.
  const std::size_t n = std::min<std::size_t>(w.dados, b.size() - 44) / 6;
  for (std::size_t i = 0; i < n; ++i) {
    for (int c = 0; c < 2; ++c) {
      const std::size_t k = 44 + i * 6 + c * 3;
      // Sign-extends from 24 bits, so 0xFFFFFF gives -1. Dividing by 8388607 maps the maximum to
      // 1.0, and the minimum -8388608 falls just below -1.
      std::int32_t s = b[k] | b[k + 1] << 8 | b[k + 2] << 16;
      if (s & 0x800000) s -= 0x1000000;
      (c == 0 ? w.l : w.r).push_back(static_cast<float>(s / 8388607.0));
    }
  }
  return w;
}

// Magnitude of one frequency in a signal (Goertzel), normalised so a full-scale sine gives 0.5.
inline double magnitude(const std::vector<float>& x, double freq, double taxa = 44100) {
  // The Goertzel recurrence runs over every sample. For a full-scale sine over N samples the bin
  // magnitude is about N/2, so dividing by N gives 0.5.
  const double w = 2 * M_PI * freq / taxa, c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (float v : x) {
    const double s0 = v + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double re = s1 - s2 * std::cos(w), im = s2 * std::sin(w);
  return std::sqrt(re * re + im * im) / static_cast<double>(x.size());
}

}  // namespace k7::teste
