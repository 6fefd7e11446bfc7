#pragma once
// A length of time as a person reads it in a progress line: "0:07", "21:07", "1:05:00"; and a
// moment as the computer's clock on the wall shows it.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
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

// The local date and time of `quando`, on every system.
inline std::tm horaLocal(std::time_t quando) {
  std::tm t{};
#ifdef _WIN32
  localtime_s(&t, &quando);
#else
  localtime_r(&quando, &t);
#endif
  return t;
}

}  // namespace k7
