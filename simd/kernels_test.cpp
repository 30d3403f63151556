// Tests of the vector kernel registry: the levels it reports, choosing one, and a routine's table
// following the choice.
#include "simd/kernels.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace perekod::simd {
namespace {

int Zero() { return 0; }
int One() { return 1; }
int Two() { return 2; }
int Three() { return 3; }
int Four() { return 4; }

TEST(KernelRegistry, LevelsAndChoice) {
  const std::vector<Level> levels = SupportedLevels();
  ASSERT_FALSE(levels.empty());
  EXPECT_EQ(levels.front(), Level::kPlain);
  for (std::size_t i = 1; i < levels.size(); ++i) EXPECT_LT(levels[i - 1], levels[i]);
  // By default the best level serves.
  EXPECT_EQ(ActiveLevel(), levels.back());

  for (int i = 0; i < kLevelCount; ++i) {
    const auto level = static_cast<Level>(i);
    SCOPED_TRACE(LevelName(level));
    const Level before = ActiveLevel();
    {
      const ScopedLevel scoped(level);
      EXPECT_EQ(ActiveLevel(), Supported(level) ? level : before);
    }
    EXPECT_EQ(ActiveLevel(), before);
  }
}

TEST(KernelRegistry, TableServesTheActiveLevel) {
  using Fn = int (*)();
  constexpr KernelTable<Fn> table(Zero, One, Two, Three, Four);
  constexpr KernelTable<Fn> up_to_avx2(Zero, One, Two, Three);  // AVX-512 repeats AVX2
  for (const Level level : SupportedLevels()) {
    const ScopedLevel scoped(level);
    EXPECT_EQ(table.Get()(), static_cast<int>(level));
    EXPECT_EQ(up_to_avx2.Get()(), std::min(static_cast<int>(level), 3));
  }
}

}  // namespace
}  // namespace perekod::simd
