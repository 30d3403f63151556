// Tests of safe replacement and unnamed temporary files on real files: the replaced content and
// its permission bits (attributes on Windows), links (symbolic and hard), abandoning, a file swapped or removed before the
// rename, the exclusive lock, backups and times, and that no temporary file survives a failure or
// a signal.
#include "runtime/safe_replace.h"

#include <gtest/gtest.h>
#if defined(_WIN32)
#include <share.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "runtime/os.h"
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

std::string ReadAll(os::File& file) {
  std::string out;
  char buffer[4096];
  while (const std::size_t n = file.Read(buffer, sizeof buffer)) out.append(buffer, n);
  return out;
}

os::FileId IdOf(const std::string& path) {
  os::FileInfo info;
  EXPECT_EQ(os::PathInfo(path, info), kOk) << path;
  return info.id;
}

// Begins replacing `path`, checks that the source reads `old_text`, writes `new_text` into the
// result, and leaves the commit to the caller.
void Prepare(SafeReplace& replace, const std::string& path, const std::string& old_text,
             const std::string& new_text, ReplaceOptions options = {}) {
  ASSERT_EQ(replace.Begin(path, options), 0);
  os::NativeHandle in;
  os::NativeHandle out;
  ASSERT_EQ(replace.OpenSource(in), 0);
  if (in != os::NoHandle()) {
    os::File source(in);
    EXPECT_EQ(ReadAll(source), old_text);
  }
  ASSERT_EQ(replace.OpenResult(out), 0);
  os::File result(out);
  result.WriteAll(new_text.data(), new_text.size());
  EXPECT_EQ(result.Close(), kOk);
}

TEST(SafeReplaceTest, ReplacesTheFileKeepingItsBitsAndLeavesNothingElse) {
  TempDir dir;
  const std::string path = dir.File("a.txt");
  WriteBytes(path, "old text");
#if defined(_WIN32)
  ASSERT_TRUE(::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
#else
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
#endif
  const os::FileId before = IdOf(path);

  SafeReplace replace;
  Prepare(replace, path, "old text", "new text");
  EXPECT_EQ(ReadBytes(path), "old text");  // nothing visible before the commit
#if !defined(_WIN32)  // Windows lists the temporary file, marked for deletion, until the commit
  EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"a.txt"});
#endif
  ASSERT_EQ(replace.Commit(), 0);
  EXPECT_EQ(replace.Commit(), kFileNotOpen);

  EXPECT_EQ(ReadBytes(path), "new text");
#if defined(_WIN32)
  EXPECT_EQ(::GetFileAttributesA(path.c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE),
            DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE});
#else
  struct stat after;
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
#endif
  EXPECT_NE(IdOf(path), before);
  EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"a.txt"});
}

#if !defined(_WIN32)  // symbolic links need privileges on Windows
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
#endif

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
#if !defined(_WIN32)
      {"symbolic link put in its place",
       [](const std::string& p, const std::string& o) {
         ASSERT_EQ(::unlink(p.c_str()), 0);
         ASSERT_EQ(::symlink(o.c_str(), p.c_str()), 0);
       },
       kFileChanged},
      // (Windows renames nothing over a file that is held open.)
      {"another file renamed over it",
       [](const std::string& p, const std::string&) {
         WriteBytes(p + ".new", "intruder");
         ASSERT_EQ(::rename((p + ".new").c_str(), p.c_str()), 0);
       },
       kFileChanged},
#endif
      {"renamed away and another file put under its name",
       [](const std::string& p, const std::string&) {
         std::filesystem::rename(p, p + ".moved");
         WriteBytes(p, "intruder");
       },
       kFileChanged},
#if !defined(_WIN32)
      // On Windows the removal of a file held open waits for the last handle; the deletion mark
      // is checked instead, which the emulator the Windows tests run under does not report.
      {"removed", [](const std::string& p, const std::string&) { std::filesystem::remove(p); },
       kFileChanged},
#endif
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path);
    std::filesystem::remove(path + ".moved");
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
  std::filesystem::create_directory(dir.File("d"));

  SafeReplace replace;
  EXPECT_EQ(replace.Begin(dir.File("none")), kFileNotFound);
  EXPECT_EQ(replace.Begin(dir.File("d")), kAccessDenied);
  EXPECT_EQ(replace.Begin(""), kFileNotFound);
#if defined(_WIN32)
  // A read-only file is not replaced: Windows refuses to replace it as it refuses to write it.
  WriteBytes(dir.File("ro.txt"), "kept");
  ASSERT_TRUE(::SetFileAttributesA(dir.File("ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(replace.Begin(dir.File("ro.txt")), kAccessDenied);
  ASSERT_TRUE(::SetFileAttributesA(dir.File("ro.txt").c_str(), FILE_ATTRIBUTE_NORMAL));
#else
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  EXPECT_EQ(replace.Begin(dir.File("fifo")), kAccessDenied);  // and does not wait for a writer
#endif

  // A second replacement, or this program reading the file as text, meanwhile: refused.
  ASSERT_EQ(replace.Begin(path), 0);
  SafeReplace second;
  EXPECT_EQ(second.Begin(path), kSharingViolation);
#if defined(_WIN32)
  {
    // Other programs' writers are kept out by the share mode; readers are not, but a text
    // reader that came meanwhile makes the commit fail with the file untouched.
    std::FILE* writer = std::fopen(path.c_str(), "ab");
    EXPECT_EQ(writer, nullptr);
    if (writer != nullptr) std::fclose(writer);
    EXPECT_EQ(ReadBytes(path), "text");
    WriteBytes(dir.File("b.txt"), "b");
    SafeReplace held;
    Prepare(held, dir.File("b.txt"), "b", "new");
    TextReader reader;
    ASSERT_EQ(reader.Open(dir.File("b.txt")), 0);
    EXPECT_EQ(held.Commit(), kSharingViolation);
    reader.Close();
    EXPECT_EQ(ReadBytes(dir.File("b.txt")), "b");
  }
#else
  const pid_t child = ::fork();
  if (child == 0) {
    SafeReplace in_child;
    ::_exit(in_child.Begin(path) == kSharingViolation ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#endif
  replace.Abandon();
  {
    TextReader reader;
    ASSERT_EQ(reader.Open(path), 0);
    EXPECT_EQ(second.Begin(path), kSharingViolation);
  }
  EXPECT_EQ(second.Begin(path), 0);
  EXPECT_EQ(ReadBytes(path), "text");
}

#if defined(_WIN32)
// The last step, the new file moved over the old one, can fail after the old file has been moved
// aside (someone holds the new file without sharing deletion): the old file must then be back
// under its name, not lost, and nothing else left in the directory.
TEST(SafeReplaceTest, ANewFileThatCannotBeMovedInLeavesTheOldOne) {
  TempDir dir;
  const std::string path = dir.File("a.txt");
  const std::string next = dir.File("next.txt");
  WriteBytes(path, "old");
  WriteBytes(next, "new");
  std::FILE* holder = _fsopen(next.c_str(), "rb", _SH_DENYNO);  // shares no deletion
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(internal::RenameOver(next, path), kSharingViolation);
  std::fclose(holder);
  EXPECT_EQ(ReadBytes(path), "old");
  EXPECT_EQ(ReadBytes(next), "new");
  EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"a.txt", "next.txt"}));
}
#endif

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

  const auto old_time = std::filesystem::last_write_time(path) - std::chrono::hours(24 * 400);
  std::filesystem::last_write_time(path, old_time);
  WriteBytes(dir.File("a.bak"), "older backup");
  SafeReplace replace;
  ReplaceOptions keep;
  keep.keep_times = true;
  keep.backup = dir.File("a.bak");
  Prepare(replace, path, "first", "second", keep);
  ASSERT_EQ(replace.Commit(), 0);
  EXPECT_EQ(ReadBytes(path), "second");
  // A backup never replaces a file: the older one stays, this one takes the next free name.
  EXPECT_EQ(ReadBytes(dir.File("a.bak")), "older backup");
  EXPECT_EQ(ReadBytes(dir.File("a.bak.1")), "first");
  EXPECT_EQ(replace.backup_name(), dir.File("a.bak.1"));
  EXPECT_EQ(std::filesystem::last_write_time(path), old_time);
  EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"a.txt", "a.bak", "a.bak.1", "b.txt"}));
}

// Many results committed together, as a folder is converted: flushed in one go, committed one by
// one, directory flushed by the caller. An item that was abandoned reports 103 and the others
// still land; nothing temporary is left. Both a few items (flushed one by one) and many (the
// file system flushed once where the system can).
TEST(SafeReplaceTest, ABatchFlushedTogetherLandsEveryResult) {
  for (const int count : {2, 12}) {
    SCOPED_TRACE(count);
    TempDir dir;
    WriteBytes(dir.File("old.txt"), "old");
    ReplaceOptions fresh;
    fresh.allow_new = true;
    fresh.flush_directory = false;
    ReplaceOptions existing = fresh;
    existing.allow_new = false;

    std::vector<std::unique_ptr<SafeReplace>> replaces;
    std::vector<SafeReplace*> items;
    std::set<std::string> names = {"old.txt"};
    const auto add = [&] {
      replaces.push_back(std::make_unique<SafeReplace>());
      items.push_back(replaces.back().get());
      return replaces.back().get();
    };
    Prepare(*add(), dir.File("old.txt"), "old", "new", existing);
    SafeReplace* dropped = add();
    Prepare(*dropped, dir.File("dropped.txt"), "", "never", fresh);
    dropped->Abandon();
    for (int i = 0; i < count; ++i) {
      const std::string name = "f" + std::to_string(i) + ".txt";
      Prepare(*add(), dir.File(name), "", name, fresh);
      names.insert(name);
    }
    std::vector<IoCode> codes(items.size(), static_cast<IoCode>(-1));
    SafeReplace::FlushTogether(items, codes);
    for (std::size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(codes[i], items[i] == dropped ? kFileNotOpen : kOk) << i;
      if (items[i] != dropped) {
        EXPECT_EQ(items[i]->Commit(), kOk) << i;
      }
    }
    FlushDirectory(dir.path());
    EXPECT_EQ(ReadBytes(dir.File("old.txt")), "new");
    EXPECT_EQ(ReadBytes(dir.File("f1.txt")), "f1.txt");
    EXPECT_EQ(Entries(dir.path()), names);
  }
}

TEST(TempFileTest, UnnamedFilesLeaveNoNameAndNamedOnesGoWithTheSignal) {
  TempDir dir;
  os::NativeHandle fd;
  ASSERT_EQ(CreateUnnamedTempFile(dir.path(), fd), 0);
  {
    os::File temp(fd);
    temp.WriteAll("secret", 6);
    ASSERT_EQ(internal::SeekToStart(fd), 0);
    EXPECT_EQ(ReadAll(temp), "secret");
  }
  EXPECT_TRUE(Entries(dir.path()).empty());
  EXPECT_EQ(CreateUnnamedTempFile(dir.File("missing"), fd), kInvalidFilename);
  EXPECT_EQ(fd, os::NoHandle());

#if !defined(_WIN32)  // Windows has no signals to end a process by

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
#endif
}

}  // namespace
}  // namespace perekod::rt
