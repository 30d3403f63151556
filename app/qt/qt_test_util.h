// The shared test file helpers, under the names the window tests use.
#pragma once

#include "testing/test_files.h"

namespace perekod::app::testing {

using perekod::testing::ReadBytes;
using perekod::testing::WriteBytes;

}  // namespace perekod::app::testing
