/*
 * Makes zeroed, FFTW-aligned float arrays and keeps one forward and one inverse plan per size in a
 * static map, built once under the shared planner lock.
 */
#include "audio/fft.h"

#include <cstring>
#include <map>
#include <mutex>
#include <new>

namespace k7 {

VetorFft vetorFft(std::size_t n) {
  // At least one float is asked for, so n = 0 still gets a real block instead of a null that would
  // throw.
  auto* p = static_cast<float*>(fftwf_malloc(sizeof(float) * (n ? n : 1)));
  if (!p) throw std::bad_alloc();
  std::memset(p, 0, sizeof(float) * n);
  return VetorFft(p);
}

std::mutex& travaDoPlanejadorFftw() {
  static std::mutex trava;
  return trava;
}

const PlanosFft& planosFft(int n) {
  static std::map<int, std::unique_ptr<PlanosFft>> planos;
  std::lock_guard<std::mutex> g(travaDoPlanejadorFftw());
  auto& p = planos[n];
  if (!p) {
    // Scratch arrays for planning only; they are freed on return and the plans are then run on
    // other arrays.
    auto x = vetorFft(n), re = vetorFft(n / 2 + 1), im = vetorFft(n / 2 + 1);
    fftw_iodim dim{n, 1, 1};
    p = std::make_unique<PlanosFft>();
    p->n = n;
    p->direto = fftwf_plan_guru_split_dft_r2c(1, &dim, 0, nullptr, x.get(), re.get(), im.get(), FFTW_ESTIMATE);
    p->inverso = fftwf_plan_guru_split_dft_c2r(1, &dim, 0, nullptr, re.get(), im.get(), x.get(), FFTW_ESTIMATE);
    if (!p->direto || !p->inverso) throw std::bad_alloc();
  }
  return *p;
}

}  // namespace k7
