// Tests of the file helpers on real files in a private temporary directory, with the failures the
// machine can give even to root: missing directories, directories where files are expected, and
// /dev/full for a full disk.
#include "__Files/file_helpers.h"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "__Files/files_test_util.h"
#include "runtime/io_error.h"

namespace perekod::files {
namespace {

using FileHelpersTest = testutil::TempDirTest;
using testutil::AllBytes;
using namespace std::string_literals;

TEST_F(FileHelpersTest, FileSizeByName) {
  WriteBytes(Path("empty"), "");
  WriteBytes(Path("five"), "a\r\n\x1a\0"s);
  WriteBytes(Path("block"), AllBytes(8193));

  struct Case {
    const char* name;
    std::string path;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"empty file", Path("empty"), 0},
      {"control bytes count", Path("five"), 5},
      {"over one block", Path("block"), 8193},
      {"missing file", Path("missing"), -1},
      {"missing directory", Path("nodir/file"), -1},
      {"directory", dir_, -1},
      {"empty path", "", -1},
  };
  const int fds = OpenDescriptors();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FileSizeByName(c.path), c.expected);
  }
  EXPECT_EQ(OpenDescriptors(), fds);
}

TEST_F(FileHelpersTest, FileSizeByNameSaturatesAboveInt32) {
  // A sparse file: no disk space is used.
  const std::string path = Path("huge");
  WriteBytes(path, "");
  std::error_code ec;
  std::filesystem::resize_file(path, std::uintmax_t{3} << 30, ec);
  if (ec) GTEST_SKIP() << "file system refuses a 3 GiB sparse file";
  EXPECT_EQ(FileSizeByName(path), std::numeric_limits<std::int32_t>::max());
}

TEST_F(FileHelpersTest, CopyIsByteExactAcrossBlockBoundaries) {
  // Sizes around the 8192-byte block: a short last read must not end the copy early, an exact
  // multiple must end on the read of nothing.
  const std::size_t sizes[] = {0, 1, 8191, 8192, 8193, 3 * 8192 + 5};
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string data = AllBytes(size);
    WriteBytes(Path("src"), data);
    // A longer existing target must end up exactly as long as the source.
    WriteBytes(Path("dst"), std::string(size + 10000, 'x'));
    EXPECT_TRUE(CopyFileByBlocks(Path("src"), Path("dst")));
    EXPECT_EQ(ReadBytes(Path("dst")), data);
    EXPECT_EQ(ReadBytes(Path("src")), data);
  }
}

TEST_F(FileHelpersTest, CopyCreatesMissingTarget) {
  WriteBytes(Path("src"), "line\r\n");
  EXPECT_TRUE(CopyFileByBlocks(Path("src"), Path("new")));
  EXPECT_EQ(ReadBytes(Path("new")), "line\r\n");
}

TEST_F(FileHelpersTest, UnopenableSourceGivesFalseAndLeavesTargetAlone) {
  WriteBytes(Path("dst"), "keep me");
  const int fds = OpenDescriptors();
  EXPECT_FALSE(CopyFileByBlocks(Path("missing"), Path("dst")));
  EXPECT_FALSE(CopyFileByBlocks(dir_, Path("dst")));  // a directory as source
  EXPECT_FALSE(CopyFileByBlocks("", Path("dst")));
  EXPECT_FALSE(CopyFileByBlocks(Path("missing"), Path("not-created")));
  EXPECT_EQ(ReadBytes(Path("dst")), "keep me");
  EXPECT_FALSE(Exists(Path("not-created")));
  EXPECT_EQ(OpenDescriptors(), fds);
}

// A target that cannot be created raises the runtime's error with its exact code and message,
// after the source was closed again.
TEST_F(FileHelpersTest, TargetFailuresRaiseAfterClosingBoth) {
  WriteBytes(Path("src"), AllBytes(20000));
  ASSERT_TRUE(std::filesystem::create_directory(Path("subdir")));
  struct Case {
    const char* name;
    std::string target;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"missing directory", Path("nodir/dst"), 3, "Invalid filename"},
      {"directory as target", Path("subdir"), 5, "File access denied"},
#if !defined(_WIN32)
      {"full disk", "/dev/full", 101, "Disk full"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int fds = OpenDescriptors();
    try {
      CopyFileByBlocks(Path("src"), c.target);
      ADD_FAILURE() << "no error raised";
    } catch (const rt::IoError& e) {
      EXPECT_EQ(e.code(), c.code);
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(OpenDescriptors(), fds);
  }
  EXPECT_EQ(ReadBytes(Path("src")), AllBytes(20000));
}

#if !defined(_WIN32)
TEST_F(FileHelpersTest, EmptySourceOntoFullDiskSucceeds) {
  // Only a write of nothing reaches the device, which it takes without complaint.
  WriteBytes(Path("src"), "");
  EXPECT_TRUE(CopyFileByBlocks(Path("src"), "/dev/full"));
}
#endif

// Copying a file onto itself, by the same name, another spelling or a hard link, leaves it whole.
TEST_F(FileHelpersTest, CopyOntoItselfTouchesNothing) {
  const std::string data = AllBytes(10000);
  WriteBytes(Path("self"), data);
  std::filesystem::create_hard_link(Path("self"), Path("alias"));
  const std::string targets[] = {Path("self"), dir_ + "/./self", Path("alias")};
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    EXPECT_TRUE(CopyFileByBlocks(Path("self"), target));
    EXPECT_EQ(ReadBytes(Path("self")), data);
  }
}

TEST_F(FileHelpersTest, FileThere) {
  WriteBytes(Path("empty"), "");
  struct Case {
    const char* name;
    std::string path;
    bool expected;
  };
  const Case cases[] = {
      {"empty file", Path("empty"), true},
      {"device", "/dev/null", true},
      {"missing file", Path("missing"), false},
      {"missing directory", Path("nodir/x"), false},
      {"directory", dir_, false},
      {"empty path", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FileThere(c.path), c.expected);
  }
}

}  // namespace
}  // namespace perekod::files
