#pragma once
// A length of time as a person reads it in a progress line: "0:07", "21:07", "1:05:00".

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace k7 {

inline std::string tempoCurto(double segundos) {
  const long long s = std::llround(std::max(0.0, segundos));
  char b[32];
  if (s >= 3600)
    std::snprintf(b, sizeof b, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(b, sizeof b, "%lld:%02lld", s / 60, s % 60);
  return b;
}

}  // namespace k7
