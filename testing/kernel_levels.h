// Runs a test body once with every vector kernel level this machine supports, so that the plain
// loops and the older instruction sets are tested on a machine whose best level would otherwise
// hide them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "simd/kernels.h"

namespace perekod::testing {

template <class Body>
void ForEachKernelLevel(Body body) {
  for (const simd::Level level : simd::SupportedLevels()) {
    SCOPED_TRACE("kernels: " + std::string(simd::LevelName(level)));
    const simd::ScopedLevel scoped(level);
    body();
  }
}

}  // namespace perekod::testing
