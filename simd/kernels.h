// The one registry of vector kernels. Every routine with vector forms (the code-page maps, the
// line reader's span search, the transliteration's block masks) keeps one kernel per
// instruction-set level in a KernelTable; the registry decides, once for the whole process, which
// level they all use: the best this processor supports, unless a test picks another. So a test
// can run each routine with every kernel the machine has, plain loops included.
#pragma once

#include <array>
#include <atomic>
#include <string_view>
#include <vector>

namespace perekod::simd {

// Instruction-set levels, each a superset of the one before it. kAvx2 is AVX2 with BMI1 and
// POPCNT; kAvx512 adds AVX-512 F, BW, VBMI and VBMI2 (byte permutes and compresses) and BMI2.
enum class Level : int { kPlain = 0, kSse2 = 1, kSsse3 = 2, kAvx2 = 3, kAvx512 = 4 };
inline constexpr int kLevelCount = 5;

// The target attribute of each level's kernels: exactly the instructions Supported() checks for
// that level, so a kernel may use any of them and nothing the check leaves out. (SSE2 is part of
// x86-64 and needs none.)
#if defined(__x86_64__)
#define PEREKOD_SSSE3 __attribute__((target("ssse3")))
#define PEREKOD_AVX2 __attribute__((target("avx2,bmi,popcnt")))
#define PEREKOD_AVX512 \
  __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")))
#endif

// "plain", "sse2", "ssse3", "avx2", "avx512".
std::string_view LevelName(Level level) noexcept;

// True when this processor, and this build, can run kernels of `level`; kPlain always.
bool Supported(Level level) noexcept;
// The supported levels, plainest first.
std::vector<Level> SupportedLevels();

namespace internal {
inline std::atomic<int> g_active{-1};  // -1: not chosen yet
int ChooseBest() noexcept;
}  // namespace internal

// The level every KernelTable serves from now: the best supported one unless UseLevel chose.
inline Level ActiveLevel() noexcept {
  int level = internal::g_active.load(std::memory_order_relaxed);
  if (level < 0) [[unlikely]] level = internal::ChooseBest();
  return static_cast<Level>(level);
}

// Makes every routine use its kernel for `level` (or the best below it) from now on. Returns
// false, changing nothing, when the level is not supported. For tests and benchmarks; a routine
// running meanwhile in another thread finishes with the kernel it had.
bool UseLevel(Level level) noexcept;

// UseLevel for a scope: the level in force before comes back at its end.
class ScopedLevel {
 public:
  explicit ScopedLevel(Level level) noexcept : old_(ActiveLevel()) { UseLevel(level); }
  ~ScopedLevel() { UseLevel(old_); }
  ScopedLevel(const ScopedLevel&) = delete;
  ScopedLevel& operator=(const ScopedLevel&) = delete;

 private:
  Level old_;
};

// A routine's kernels, one per level; a level with no kernel of its own repeats the nearest
// plainer one, and a level the target cannot have may hold any (it is never chosen). Get() costs
// one relaxed load and one indexed read.
template <class Fn>
class KernelTable {
 public:
  constexpr KernelTable(Fn plain, Fn sse2, Fn ssse3, Fn avx2) noexcept
      : by_level_{plain, sse2, ssse3, avx2, avx2} {}
  constexpr KernelTable(Fn plain, Fn sse2, Fn ssse3, Fn avx2, Fn avx512) noexcept
      : by_level_{plain, sse2, ssse3, avx2, avx512} {}
  Fn Get() const noexcept { return by_level_[static_cast<int>(ActiveLevel())]; }

 private:
  std::array<Fn, kLevelCount> by_level_;
};

}  // namespace perekod::simd
