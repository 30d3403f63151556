// Tests of the vector kernel registry: the levels it reports, choosing one, and how a routine's
// table serves a level that has no kernel of its own.
#include "simd/kernels.h"

#include <gtest/gtest.h>

namespace perekod::simd {
namespace {

int Plain() { return 0; }
int Ssse3() { return 2; }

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

TEST(KernelRegistry, TableFallsBackToThePlainerKernel) {
  using Fn = int (*)();
  constexpr KernelTable<Fn> table(Plain, nullptr, Ssse3, nullptr);
  EXPECT_EQ(table.At(Level::kPlain)(), 0);
  EXPECT_EQ(table.At(Level::kSse2)(), 0);
  EXPECT_EQ(table.At(Level::kSsse3)(), 2);
  EXPECT_EQ(table.At(Level::kAvx2)(), 2);
  for (const Level level : SupportedLevels()) {
    const ScopedLevel scoped(level);
    EXPECT_EQ(table.Get(), table.At(level));
  }
}

}  // namespace
}  // namespace perekod::simd
