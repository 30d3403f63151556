// The vector kernel registry: which levels this processor supports, and the one level in force.
#include "simd/kernels.h"

namespace perekod::simd {

std::string_view LevelName(Level level) noexcept {
  switch (level) {
    case Level::kPlain: return "plain";
    case Level::kSse2: return "sse2";
    case Level::kSsse3: return "ssse3";
    case Level::kAvx2: return "avx2";
    case Level::kAvx512: return "avx512";
  }
  return "?";
}

bool Supported(Level level) noexcept {
  switch (level) {
    case Level::kPlain: return true;
#if defined(__x86_64__)
    case Level::kSse2: return true;  // part of x86-64
    case Level::kSsse3:
      __builtin_cpu_init();
      return __builtin_cpu_supports("ssse3");
    // As the levels' target attributes in kernels.h list them (every processor with AVX2 has
    // BMI1 and POPCNT as well; the checks make sure).
    case Level::kAvx2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
             __builtin_cpu_supports("popcnt");
    case Level::kAvx512:
      return Supported(Level::kAvx2) && __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
             __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2");
#endif
    default: return false;
  }
}

std::vector<Level> SupportedLevels() {
  std::vector<Level> levels;
  for (int i = 0; i < kLevelCount; ++i) {
    if (Supported(static_cast<Level>(i))) levels.push_back(static_cast<Level>(i));
  }
  return levels;
}

namespace internal {

int ChooseBest() noexcept {
  int best = 0;
  for (int i = 1; i < kLevelCount; ++i) {
    if (Supported(static_cast<Level>(i))) best = i;
  }
  // Another thread may have chosen meanwhile (UseLevel, or the same answer): keep its choice.
  int expected = -1;
  g_active.compare_exchange_strong(expected, best, std::memory_order_relaxed);
  return expected < 0 ? best : expected;
}

}  // namespace internal

bool UseLevel(Level level) noexcept {
  if (!Supported(level)) return false;
  internal::g_active.store(static_cast<int>(level), std::memory_order_relaxed);
  return true;
}

}  // namespace perekod::simd
