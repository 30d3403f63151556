// Tests of BlockFile and the file-system queries: open and create failures, block transfer
// counts, size, full disk, existence, deletion, same-file test and the program's path.
#include "runtime/block_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "runtime/io_error.h"
#include "testing/test_files.h"

namespace perekod::rt {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

TEST(BlockFile, OpenAndCreateFailures) {
  TempDir dir;
  const struct {
    const char* name;
    std::string path;
    int open_code;
    int create_code;
  } kCases[] = {
      {"missing file", dir.File("missing.bin"), kFileNotFound, 0},
      {"missing directory", dir.File("no-dir/x.bin"), kFileNotFound, kInvalidFilename},
      {"directory", dir.path(), kAccessDenied, kAccessDenied},
      {"empty name", "", kFileNotFound, kFileNotFound},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    BlockFile f;
    EXPECT_EQ(f.OpenRead(c.path), c.open_code);
    EXPECT_EQ(f.is_open(), c.open_code == 0);
    EXPECT_EQ(f.Create(c.path), c.create_code);
    EXPECT_EQ(f.is_open(), c.create_code == 0);
  }
}

TEST(BlockFile, WriteReadAndSize) {
  TempDir dir;
  const std::string path = dir.File("data.bin");
  WriteBytes(path, std::string(50000, 'o'));  // longer: Create must empty it
  std::string bytes;
  for (int i = 0; i < 20000; ++i) bytes += static_cast<char>(i * 7);
  {
    BlockFile out;
    ASSERT_EQ(out.Create(path), 0);
    EXPECT_EQ(out.Size(), 0);
    EXPECT_EQ(out.Write(bytes.data(), 8192), 8192u);
    EXPECT_EQ(out.Write(bytes.data() + 8192, bytes.size() - 8192), bytes.size() - 8192);
    EXPECT_EQ(out.Write(bytes.data(), 0), 0u);
    EXPECT_EQ(out.Size(), 20000);
    out.Close();
    EXPECT_FALSE(out.is_open());
  }
  EXPECT_EQ(ReadBytes(path), bytes);

  BlockFile in;
  ASSERT_EQ(in.OpenRead(path), 0);
  EXPECT_EQ(in.Size(), 20000);
  char buf[8192];
  std::string got;
  std::size_t n;
  int reads = 0;
  while ((n = in.Read(buf, sizeof buf)) > 0) {
    got.append(buf, n);
    ++reads;
  }
  EXPECT_EQ(reads, 3);
  EXPECT_EQ(got, bytes);
  EXPECT_EQ(in.Read(buf, sizeof buf), 0u);  // stays at the end
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  ASSERT_TRUE(in.Identity(dev, ino));
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(dev, st.st_dev);
  EXPECT_EQ(ino, st.st_ino);
  in.Close();
  EXPECT_FALSE(in.Identity(dev, ino));
}

TEST(BlockFile, ClosedFileRaises103) {
  BlockFile f;
  char buf[4];
  EXPECT_THROW(f.Read(buf, 4), IoError);
  EXPECT_THROW(f.Write(buf, 4), IoError);
  try {
    f.Size();
    FAIL() << "no exception";
  } catch (const IoError& e) {
    EXPECT_EQ(e.code(), kFileNotOpen);
  }
  f.Close();
  f.CloseQuietly();
}

TEST(BlockFile, FullDiskRaisesDiskFull) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  BlockFile f;
  ASSERT_EQ(f.Create("/dev/full"), 0);
  const std::string block(8192, 'x');
  try {
    f.Write(block.data(), block.size());
    FAIL() << "no exception";
  } catch (const IoError& e) {
    EXPECT_EQ(e.code(), kDiskFull);
    EXPECT_STREQ(e.what(), "Disk full");
  }
}

TEST(FileQueries, ExistsDeleteSame) {
  TempDir dir;
  const std::string file = dir.File("f.txt");
  const std::string empty = dir.File("empty.txt");
  const std::string link = dir.File("link.txt");
  WriteBytes(file, "x");
  WriteBytes(empty, "");
  ASSERT_EQ(::link(file.c_str(), link.c_str()), 0);

  EXPECT_TRUE(FileExists(file));
  EXPECT_TRUE(FileExists(empty));
  EXPECT_FALSE(FileExists(dir.path()));
  EXPECT_FALSE(FileExists(dir.File("missing")));
  EXPECT_FALSE(FileExists(""));

  EXPECT_TRUE(SameFile(file, link));
  EXPECT_TRUE(SameFile(file, dir.path() + "/./f.txt"));
  EXPECT_FALSE(SameFile(file, empty));
  EXPECT_FALSE(SameFile(file, dir.File("missing")));
  EXPECT_FALSE(SameFile(dir.File("missing"), dir.File("missing")));

  DeleteFileQuietly(link);
  EXPECT_FALSE(FileExists(link));
  EXPECT_TRUE(FileExists(file));
  DeleteFileQuietly(dir.File("missing"));  // silent
  DeleteFileQuietly(dir.path());           // a directory is left alone
  EXPECT_TRUE(std::filesystem::is_directory(dir.path()));
  DeleteFileQuietly("");
}

TEST(ProgramPath, NamesThisExecutable) {
  const std::string path = ProgramPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  EXPECT_TRUE(FileExists(path));
  EXPECT_TRUE(SameFile(path, "/proc/self/exe"));
  const std::string dir = DirectoryPart(path);
  EXPECT_EQ(dir.back(), '/');
  EXPECT_TRUE(std::filesystem::is_directory(dir));
}

TEST(DirectoryPart, Table) {
  const struct {
    const char* path;
    const char* dir;
  } kCases[] = {
      {"/usr/bin/prog", "/usr/bin/"}, {"/prog", "/"},  {"prog", ""},     {"", ""},
      {"a/b/", "a/b/"},               {"/a//b", "/a//"}, {"./x", "./"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(DirectoryPart(c.path), c.dir);
  }
}

}  // namespace
}  // namespace perekod::rt
