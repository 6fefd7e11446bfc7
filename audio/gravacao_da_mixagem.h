#pragma once
// Recording the mix: a tap node copies its stereo input into a lock-free ring on the audio
// thread, and a writer thread drains the ring into a 24-bit WAV file. The header is rewritten
// after every write, so a file cut short by a crash still opens with everything written so far.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/contexto.h"

namespace k7 {

// Single-producer single-consumer ring of interleaved stereo frames. The audio thread writes
// whole quanta or nothing; a full ring drops the quantum and counts its frames.
class AnelEstereo {
 public:
  explicit AnelEstereo(std::size_t quadros);
  // Audio thread. False when the frames did not fit (they are counted as lost).
  bool empurrar(const float* esquerda, const float* direita, std::size_t n);
  // Writer thread: up to `max` frames into `destino` (interleaved); returns how many.
  std::size_t tirar(float* destino, std::size_t max);
  std::uint64_t perdidos() const { return perdidos_.load(std::memory_order_relaxed); }
  void zerar();  // only while nobody writes or reads

 private:
  std::size_t mascara_;
  std::vector<float> dados_;
  alignas(64) std::atomic<std::uint64_t> escrita_{0};
  alignas(64) std::atomic<std::uint64_t> leitura_{0};
  std::atomic<std::uint64_t> perdidos_{0};
};

// A node with one stereo input and no output that copies what it hears into a ring while
// armed. It runs even though nothing downstream pulls it.
class CaptureNode : public AudioNode {
 public:
  CaptureNode(Contexto& ctx, std::shared_ptr<AnelEstereo> anel);
  // UI thread: starts or stops copying from the next quantum on.
  void armar(bool sim);

 private:
  CaptureNode(Contexto& ctx, std::shared_ptr<AnelEstereo> anel, std::shared_ptr<std::atomic<bool>> armado);
  std::shared_ptr<std::atomic<bool>> armado_;
};

// A 44.1 kHz stereo 24-bit PCM WAV file being written. Every `escrever` appends the samples and
// then brings the RIFF and data sizes up to date.
class ArquivoWav {
 public:
  // Throws std::runtime_error with a finished Portuguese message when the file cannot be made.
  explicit ArquivoWav(const std::filesystem::path& caminho);
  ~ArquivoWav();
  ArquivoWav(const ArquivoWav&) = delete;
  // Interleaved stereo floats, clipped to -1..1. Throws std::runtime_error when the disk refuses.
  void escrever(const float* intercalado, std::size_t quadros);
  std::uint64_t quadros() const { return quadros_; }

 private:
  void atualizarCabecalho();
  std::FILE* f_ = nullptr;
  std::uint64_t quadros_ = 0;
  std::vector<std::uint8_t> bytes_;
};

// The header of a 44.1 kHz stereo 24-bit WAV holding `quadros` frames.
std::vector<std::uint8_t> cabecalhoWav(std::uint64_t quadros);

// The recorder: owns the ring and the writer thread. UI thread, except where said.
class Gravador {
 public:
  static constexpr std::size_t QUADROS_DO_ANEL = 1 << 18;  // about 6 s of margin for the writer

  // The tap joins `fonte` (the master bus) in `ctx`; the context must outlive the recorder.
  Gravador(Contexto& ctx, AudioNode& fonte);
  ~Gravador();
  Gravador(const Gravador&) = delete;

  // Starts writing to `caminho` (its folder is created). Throws std::runtime_error with a
  // finished message when the file cannot be made. A recording under way is stopped first.
  void iniciar(const std::filesystem::path& caminho);
  // Stops, writes what is left in the ring and closes the file. Returns the message of a write
  // failure that happened while recording, if any.
  std::string parar();

  bool gravando() const { return thread_.joinable(); }
  const std::filesystem::path& caminho() const { return caminho_; }
  // Frames written to the file so far, and frames lost because the ring was full.
  std::uint64_t quadrosGravados() const { return gravados_.load(std::memory_order_relaxed); }
  std::uint64_t quadrosPerdidos() const { return anel_->perdidos(); }
  // The first write failure (the thread stops writing after it); empty while all is well.
  std::string erro() const;
  CaptureNode& no() { return no_; }

 private:
  void escrever(std::unique_ptr<ArquivoWav> arquivo);

  Contexto& ctx_;
  std::shared_ptr<AnelEstereo> anel_;
  CaptureNode& no_;
  std::filesystem::path caminho_;
  std::thread thread_;
  std::atomic<bool> parar_{false};
  std::atomic<std::uint64_t> gravados_{0};
  mutable std::atomic<bool> temErro_{false};
  std::string erro_;  // written by the thread before temErro_ is set
};

}  // namespace k7
