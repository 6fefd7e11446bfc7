#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace k7 {

// A whole track decoded to 32-bit float samples at the context rate, one vector per channel.
struct AudioDecodificado {
  static constexpr int TAXA = 44100;
  int taxa = TAXA;
  std::vector<std::vector<float>> canais;
  // The length the file states where it states it reliably (a WAV's data size, a FLAC's sample
  // count, an MP3's Xing frame count); 0 when it only estimates it.
  double duracaoDeclarada = 0;

  std::size_t quadros() const { return canais.empty() ? 0 : canais.front().size(); }
  double duracao() const { return static_cast<double>(quadros()) / taxa; }
};

// The mono mix the analysis takes, decoded straight into one buffer (no stereo copy).
struct MonoDecodificado {
  int taxa = AudioDecodificado::TAXA;
  std::vector<float> amostras;
  double duracaoDeclarada = 0;

  double duracao() const { return static_cast<double>(amostras.size()) / taxa; }
};

// "arquivo cortado: lidos N de M segundos" when a file decoded to clearly less than it states
// (a copy cut short); empty otherwise.
std::string avisoDeCorte(double lidos, double declarados);

// No song comes near this; a larger file is a whole disk image or a video picked by mistake, and
// is refused before it is read: "Arquivo grande demais para uma música (N GB)."
inline constexpr std::uint64_t MAIOR_ARQUIVO_DE_AUDIO = std::uint64_t{2} << 30;
std::string mensagemDeArquivoGrande(std::uint64_t bytes);

// The decoder's own message, for a file it does not support or whose data is damaged.
class ErroDeDecodificacao : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Decodes a file held in memory (mp3, wav, aiff, m4a/aac, flac, ogg) and resamples it to 44 100 Hz,
// keeping its channel count (up to 8). Safe to call from any thread but the audio thread; throws
// ErroDeDecodificacao on bad data, never crashes. A cut or partly damaged file gives the audio
// that could be read; the error comes when nothing could. The message is a finished Portuguese
// sentence with FFmpeg's own reason in parentheses, e.g. "Não reconheci o formato do arquivo de
// áudio (Invalid data found when processing input)."
AudioDecodificado decodificarAudio(std::span<const std::uint8_t> bytes);

// A few kilobytes of FLAC can claim hours of constant samples, so the decoded size is capped
// however short the input is: at MAXIMO_DE_AMOSTRAS by default, three hours of stereo (3.8 GB of
// floats). Beyond the cap the decoder throws instead of allocating more.
inline constexpr std::size_t MAXIMO_DE_AMOSTRAS = std::size_t{AudioDecodificado::TAXA} * 2 * 3 * 3600;
AudioDecodificado decodificarAudio(std::span<const std::uint8_t> bytes, std::size_t maximoDeAmostras);

// The same samples as decodificarAudio, decoded in up to `partes` pieces at once when the file
// allows it (an MP3 at 44 100 Hz: each piece starts a few frames early to fill the decoder's
// memory, and the frames where two pieces meet must come out identical); anything else, or a
// seam that does not match, is decoded in one piece. For loading a deck, where a DJ waits.
// `usadas`, when given, says how many pieces it took.
AudioDecodificado decodificarAudioEmPartes(std::span<const std::uint8_t> bytes, unsigned partes,
                                           std::size_t maximoDeAmostras = MAXIMO_DE_AMOSTRAS,
                                           unsigned* usadas = nullptr);

// The same read from a file as a stream, never whole: "Arquivo não encontrado.", "Não consegui ler
// o arquivo." or mensagemDeArquivoGrande before any decoding.
AudioDecodificado decodificarArquivo(const std::filesystem::path& arquivo,
                                     std::size_t maximoDeAmostras = MAXIMO_DE_AMOSTRAS);

// The mono mix decoded directly: the same samples as mixarMono(decodificarAudio(...)) without
// the channels ever being held, in a buffer sized once from the stated length. The cap counts the
// file's channels, as decodificarAudio does.
MonoDecodificado decodificarMono(std::span<const std::uint8_t> bytes, std::size_t maximoDeAmostras = MAXIMO_DE_AMOSTRAS);
MonoDecodificado decodificarMonoDoArquivo(const std::filesystem::path& arquivo,
                                          std::size_t maximoDeAmostras = MAXIMO_DE_AMOSTRAS);

// The mono mix the analysis takes: (L + R) * 0.5, where a mono file's only channel is both L and R.
std::vector<float> mixarMono(const AudioDecodificado& audio);

}  // namespace k7
