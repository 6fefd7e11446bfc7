#pragma once
// FFTW plans for the audio nodes and the analysis. Planning is not thread-safe in FFTW, so every
// plan is made under one lock (never on the audio thread) and kept for the life of the program;
// executing a plan on other arrays (fftwf_execute_split_dft_*) is safe from any thread.

#include <fftw3.h>

#include <cstddef>
#include <memory>
#include <mutex>

namespace k7 {

struct PlanosFft {
  int n = 0;
  fftwf_plan direto = nullptr;   // real n → split complex n/2 + 1
  fftwf_plan inverso = nullptr;  // split complex n/2 + 1 → real n (unnormalised)

  PlanosFft() = default;
  PlanosFft(const PlanosFft&) = delete;
  PlanosFft& operator=(const PlanosFft&) = delete;
  // Only at exit, when no audio or analysis thread runs any more.
  ~PlanosFft() {
    if (direto) fftwf_destroy_plan(direto);
    if (inverso) fftwf_destroy_plan(inverso);
  }
};

// The one lock for FFTW's planner in this program: every module that makes or destroys FFTW
// plans, on any thread, takes it.
std::mutex& travaDoPlanejadorFftw();

// Plans for size n (a power of two), made once.
const PlanosFft& planosFft(int n);

// fftwf_malloc'd floats, so every array has the alignment the plans were made with.
struct LiberaFftw {
  void operator()(float* p) const { fftwf_free(p); }
};
using VetorFft = std::unique_ptr<float[], LiberaFftw>;
VetorFft vetorFft(std::size_t n);  // zeroed

}  // namespace k7
