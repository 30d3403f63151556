// The shared test file helpers, under the names the app tests use.
#pragma once

#include "testing/test_files.h"

namespace perekod::app::testing {

using perekod::testing::Exists;
using perekod::testing::MakeSparse;
using perekod::testing::ReadBytes;
using perekod::testing::TempDir;
using perekod::testing::WriteBytes;

}  // namespace perekod::app::testing
