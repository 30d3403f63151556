// Tests of safe replacement and unnamed temporary files on real files: the replaced content and
// its permission bits, links (symbolic and hard), abandoning, a file swapped or removed before the
// rename, the exclusive lock, backups and times, and that no temporary file survives a failure or
// a signal.
#include "runtime/safe_replace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "runtime/safe_replace_os.h"
#include "runtime/text_file.h"
#include "testing/test_files.h"

namespace perekod::rt {
namespace {

using testing::Exists;
using testing::Entries;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

std::string ReadFd(int fd) {
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  return out;
}

void WriteFd(int fd, const std::string& bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Begins replacing `path`, checks that the source reads `old_text`, writes `new_text` into the
// result, and leaves the commit to the caller.
void Prepare(SafeReplace& replace, const std::string& path, const std::string& old_text,
             const std::string& new_text, ReplaceOptions options = {}) {
  ASSERT_EQ(replace.Begin(path, options), 0);
  int in = -1;
  int out = -1;
  ASSERT_EQ(replace.OpenSource(in), 0);
  if (in >= 0) {
    EXPECT_EQ(ReadFd(in), old_text);
    ::close(in);
  }
  ASSERT_EQ(replace.OpenResult(out), 0);
  WriteFd(out, new_text);
  ::close(out);
}

TEST(SafeReplaceTest, ReplacesTheFileKeepingItsBitsAndLeavesNothingElse) {
  TempDir dir;
  const std::string path = dir.File("a.txt");
  WriteBytes(path, "old text");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  struct stat before;
  ASSERT_EQ(::stat(path.c_str(), &before), 0);

  SafeReplace replace;
  Prepare(replace, path, "old text", "new text");
  EXPECT_EQ(ReadBytes(path), "old text");  // nothing visible before the commit
  EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"a.txt"});
  ASSERT_EQ(replace.Commit(), 0);
  EXPECT_EQ(replace.Commit(), kFileNotOpen);

  EXPECT_EQ(ReadBytes(path), "new text");
  struct stat after;
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"a.txt"});
}

TEST(SafeReplaceTest, FollowsASymbolicLinkAndGivesAHardLinkANewFile) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("real").c_str(), 0755), 0);
  const std::string real = dir.File("real/a.txt");
  WriteBytes(real, "old");
  ASSERT_EQ(::symlink("real/a.txt", dir.File("link").c_str()), 0);
  ASSERT_EQ(::link(real.c_str(), dir.File("hard").c_str()), 0);

  SafeReplace replace;
  Prepare(replace, dir.File("link"), "old", "new");
  EXPECT_EQ(replace.target(), std::filesystem::canonical(real).string());
  ASSERT_EQ(replace.Commit(), 0);

  struct stat st;
  ASSERT_EQ(::lstat(dir.File("link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadBytes(dir.File("link")), "new");
  EXPECT_EQ(ReadBytes(real), "new");
  EXPECT_EQ(ReadBytes(dir.File("hard")), "old");  // the other name keeps the old file
  EXPECT_EQ(Entries(dir.File("real")), std::set<std::string>{"a.txt"});
}

TEST(SafeReplaceTest, AbandoningOrASwappedFileLeavesEverythingAsItWas) {
  TempDir dir;
  const std::string path = dir.File("a.txt");
  const std::string other = dir.File("other.txt");
  struct Case {
    const char* name;
    void (*change)(const std::string& path, const std::string& other);  // nullptr: abandon
    int code;
  };
  const Case kCases[] = {
      {"abandoned", nullptr, 0},
      {"symbolic link put in its place",
       [](const std::string& p, const std::string& o) {
         ASSERT_EQ(::unlink(p.c_str()), 0);
         ASSERT_EQ(::symlink(o.c_str(), p.c_str()), 0);
       },
       kFileChanged},
      {"another file renamed over it",
       [](const std::string& p, const std::string&) {
         WriteBytes(p + ".new", "intruder");
         ASSERT_EQ(::rename((p + ".new").c_str(), p.c_str()), 0);
       },
       kFileChanged},
      {"removed", [](const std::string& p, const std::string&) { ::unlink(p.c_str()); },
       kFileChanged},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ::unlink(path.c_str());
    WriteBytes(path, "old");
    WriteBytes(other, "other");
    {
      SafeReplace replace;
      Prepare(replace, path, "old", "new");
      if (c.change != nullptr) {
        c.change(path, other);
        EXPECT_EQ(replace.Commit(), c.code);
      }
    }
    EXPECT_EQ(ReadBytes(other), "other");
    if (c.change == nullptr) {
      EXPECT_EQ(ReadBytes(path), "old");
    }
    const std::set<std::string> entries = Entries(dir.path());
    for (const std::string& e : entries) EXPECT_EQ(e.find(".perekod-"), std::string::npos) << e;
  }
}

TEST(SafeReplaceTest, RefusesWhatItCannotReplaceAndFilesHeldByOthers) {
  TempDir dir;
  const std::string path = dir.File("a.txt");
  WriteBytes(path, "text");
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(dir.File("d").c_str(), 0755), 0);

  SafeReplace replace;
  EXPECT_EQ(replace.Begin(dir.File("none")), kFileNotFound);
  EXPECT_EQ(replace.Begin(dir.File("d")), kAccessDenied);
  EXPECT_EQ(replace.Begin(dir.File("fifo")), kAccessDenied);  // and does not wait for a writer
  EXPECT_EQ(replace.Begin(""), kFileNotFound);

  // A second replacement, or this program reading the file as text, meanwhile: refused.
  ASSERT_EQ(replace.Begin(path), 0);
  SafeReplace second;
  EXPECT_EQ(second.Begin(path), kSharingViolation);
  const pid_t child = ::fork();
  if (child == 0) {
    SafeReplace in_child;
    ::_exit(in_child.Begin(path) == kSharingViolation ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  replace.Abandon();
  {
    TextReader reader;
    ASSERT_EQ(reader.Open(path), 0);
    EXPECT_EQ(second.Begin(path), kSharingViolation);
  }
  EXPECT_EQ(second.Begin(path), 0);
  EXPECT_EQ(ReadBytes(path), "text");
}

TEST(SafeReplaceTest, NewFileBackupAndTimes) {
  TempDir dir;
  const std::string path = dir.File("a.txt");

  // A name with nothing behind it yet.
  SafeReplace create;
  ReplaceOptions allow_new;
  allow_new.allow_new = true;
  Prepare(create, path, "", "first", allow_new);
  ASSERT_EQ(create.Commit(), 0);
  EXPECT_EQ(ReadBytes(path), "first");
  // ... and one that somebody else fills meanwhile is not overwritten.
  SafeReplace late;
  Prepare(late, dir.File("b.txt"), "", "mine", allow_new);
  WriteBytes(dir.File("b.txt"), "theirs");
  EXPECT_EQ(late.Commit(), kFileChanged);
  EXPECT_EQ(ReadBytes(dir.File("b.txt")), "theirs");

  const struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old_times, 0), 0);
  WriteBytes(dir.File("a.bak"), "older backup");
  SafeReplace replace;
  ReplaceOptions keep;
  keep.keep_times = true;
  keep.backup = dir.File("a.bak");
  Prepare(replace, path, "first", "second", keep);
  ASSERT_EQ(replace.Commit(), 0);
  EXPECT_EQ(ReadBytes(path), "second");
  EXPECT_EQ(ReadBytes(dir.File("a.bak")), "first");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"a.txt", "a.bak", "b.txt"}));
}

TEST(TempFileTest, UnnamedFilesLeaveNoNameAndNamedOnesGoWithTheSignal) {
  TempDir dir;
  int fd = -1;
  ASSERT_EQ(CreateUnnamedTempFile(dir.path(), fd), 0);
  WriteFd(fd, "secret");
  ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
  EXPECT_EQ(ReadFd(fd), "secret");
  ::close(fd);
  EXPECT_TRUE(Entries(dir.path()).empty());
  EXPECT_EQ(CreateUnnamedTempFile(dir.File("missing"), fd), kInvalidFilename);
  EXPECT_EQ(fd, -1);

  // A named temporary file (as made where unnamed ones are not possible) is removed when the
  // process is ended by one of the signals a user or a closed pipe sends.
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    SCOPED_TRACE(sig);
    const pid_t child = ::fork();
    if (child == 0) {
      int temp = -1;
      std::string name;
      if (internal::CreateTemp(dir.path(), /*want_unnamed=*/false, temp, name) != 0) ::_exit(3);
      ::raise(sig);
      ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_TRUE(Entries(dir.path()).empty());
  }
}

}  // namespace
}  // namespace perekod::rt
