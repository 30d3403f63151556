// Tests of BlockFile and the file-system queries: open and create failures, block transfer
// counts, size, full disk, existence, deletion, same-file test and the program's path.
#include "runtime/block_file.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <filesystem>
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
#if defined(_WIN32)
      {"missing directory", dir.File("no-dir/x.bin"), kInvalidFilename, kInvalidFilename},
#else
      {"missing directory", dir.File("no-dir/x.bin"), kFileNotFound, kInvalidFilename},
#endif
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
    ASSERT_EQ(out.Create(path), kOk);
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
  ASSERT_EQ(in.OpenRead(path), kOk);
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
#if !defined(_WIN32)
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(dev, st.st_dev);
  EXPECT_EQ(ino, st.st_ino);
#endif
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

#if !defined(_WIN32)  // Windows has no device that is always full
TEST(BlockFile, FullDiskRaisesDiskFull) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  BlockFile f;
  ASSERT_EQ(f.Create("/dev/full"), kOk);
  const std::string block(8192, 'x');
  try {
    f.Write(block.data(), block.size());
    FAIL() << "no exception";
  } catch (const IoError& e) {
    EXPECT_EQ(e.code(), kDiskFull);
    EXPECT_STREQ(e.what(), "Disk full");
  }
}
#endif

TEST(FileQueries, ExistsDeleteSame) {
  TempDir dir;
  const std::string file = dir.File("f.txt");
  const std::string empty = dir.File("empty.txt");
  const std::string link = dir.File("link.txt");
  WriteBytes(file, "x");
  WriteBytes(empty, "");
  std::filesystem::create_hard_link(file, link);

  EXPECT_TRUE(os::FileExists(file));
  EXPECT_TRUE(os::FileExists(empty));
  EXPECT_FALSE(os::FileExists(dir.path()));
  EXPECT_FALSE(os::FileExists(dir.File("missing")));
  EXPECT_FALSE(os::FileExists(""));

  EXPECT_TRUE(os::SameFile(file, link));
  EXPECT_TRUE(os::SameFile(file, dir.path() + "/./f.txt"));
  EXPECT_FALSE(os::SameFile(file, empty));
  EXPECT_FALSE(os::SameFile(file, dir.File("missing")));
  EXPECT_FALSE(os::SameFile(dir.File("missing"), dir.File("missing")));

  os::DeleteFileQuietly(link);
  EXPECT_FALSE(os::FileExists(link));
  EXPECT_TRUE(os::FileExists(file));
  os::DeleteFileQuietly(dir.File("missing"));  // silent
  os::DeleteFileQuietly(dir.path());           // a directory is left alone
  EXPECT_TRUE(std::filesystem::is_directory(dir.path()));
  os::DeleteFileQuietly("");
}

TEST(ProgramPath, NamesThisExecutable) {
  const std::string path = os::ProgramPath();
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(os::FileExists(path));
  const std::string dir = os::DirectoryPart(path);
  EXPECT_TRUE(std::filesystem::is_directory(dir));
#if defined(_WIN32)
  EXPECT_EQ(path.substr(1, 2), ":\\");  // a full path with its drive
  EXPECT_EQ(dir.back(), '\\');
#else
  EXPECT_EQ(path.front(), '/');
  EXPECT_TRUE(os::SameFile(path, "/proc/self/exe"));
  EXPECT_EQ(dir.back(), '/');
#endif
}

TEST(DirectoryPart, Table) {
  const struct {
    const char* path;
    const char* dir;
  } kCases[] = {
      {"/usr/bin/prog", "/usr/bin/"}, {"/prog", "/"},  {"prog", ""},     {"", ""},
      {"a/b/", "a/b/"},               {"/a//b", "/a//"}, {"./x", "./"},
  };
#if defined(_WIN32)
  // Windows' delimiters: the last backslash, slash or colon; a program at a drive's root lives in
  // "C:\\".
  const struct {
    const char* path;
    const char* dir;
  } kWindowsCases[] = {
      {"C:\\perekod.exe", "C:\\"},
      {"C:\\Программы\\ПереКод\\perekod.exe", "C:\\Программы\\ПереКод\\"},
      {"C:perekod.exe", "C:"},
      {"\\\\server\\share\\p.exe", "\\\\server\\share\\"},
      {"D:/mixed\\sep/p.exe", "D:/mixed\\sep/"},
  };
  for (const auto& c : kWindowsCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(os::DirectoryPart(c.path), c.dir);
  }
#endif
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(os::DirectoryPart(c.path), c.dir);
  }
}

// Names that one file system takes for one name share a key: on Windows case does not count,
// for Cyrillic letters either, and both slashes are delimiters.
TEST(NameKey, Table) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } kCases[] = {
      {"dir/a.txt", "dir/a.txt", true},
      {"dir/a.txt", "dir/b.txt", false},
#if defined(_WIN32)
      {"C:\\Dir/Отчёт.txt", "c:/DIR\\ОТЧЁТ.TXT", true},
      {"a.txt", "A.TXT", true},
#else
      {"Отчёт.txt", "ОТЧЁТ.txt", false},
      {"a.txt", "A.TXT", false},
#endif
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    EXPECT_EQ(os::NameKey(c.a) == os::NameKey(c.b), c.same);
  }
}

}  // namespace
}  // namespace perekod::rt
