// The operating-system seam: the few file and process operations the program needs, with one
// implementation per platform (runtime/posix/os.cpp, runtime/win32/os.cpp), chosen by the build.
// Nothing else in the tree calls the system's file API or includes its headers; the platforms'
// differences live here and nowhere else.
//
// Paths are UTF-8 byte strings everywhere; the Windows side converts them to UTF-16 for the wide
// API, so any file name works whatever the system's ANSI code page. Failures are the runtime's
// I/O codes (io_error.h), mapped from errno or from the Win32 error in one table per platform.
//
// The share rule of text files lives here too. A file opened with ReadMode::kText may be read by
// anyone while it is open but not created anew: on Windows the file is opened with
// FILE_SHARE_READ only, so every program meets the refusal (code 32); on POSIX systems a count
// of such files (by device and inode) refuses creation inside this process, and a shared flock
// mark refuses it to other copies of this program (programs that take no such locks are not kept
// out there).
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/io_error.h"

namespace perekod::rt::os {

#if defined(_WIN32)
using NativeHandle = void*;  // a Win32 HANDLE
inline constexpr char kPathDelimiter = '\\';
#else
using NativeHandle = int;  // a file descriptor
inline constexpr char kPathDelimiter = '/';
#endif

// The handle value that names no open file (-1, or INVALID_HANDLE_VALUE).
NativeHandle NoHandle() noexcept;

enum class FileKind { kRegular, kDirectory, kOther };

// What names one file whatever path reaches it: the device (volume) and the inode (file index).
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  auto operator<=>(const FileId&) const = default;
};

struct FileInfo {
  FileKind kind = FileKind::kOther;
  std::uint64_t size = 0;  // bytes; meaningful for a regular file
  FileId id;
};

// How a file opened for reading lets others at it while it is open.
enum class ReadMode {
  kBlocks,  // no restriction: others may read, write, replace or delete it
  kText,  // the share rule above; sequential reading is hinted to the system
};

// The standard streams a program may take over.
enum class StdStream { kInput, kOutput, kError };

// An open file of the operating system, closed when destroyed (quietly). Move-only.
// All calls are for one thread at a time.
class File {
 public:
  File() noexcept;
  // Takes over an open handle (or NoHandle()).
  explicit File(NativeHandle handle) noexcept;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool is_open() const noexcept;
  NativeHandle native() const noexcept { return handle_; }
  // Gives up the handle without closing it (the file leaves the share rule's count).
  NativeHandle Release() noexcept;

  // Silent checks: return kOk or the code of the failure; the file is then closed. An open file
  // is closed first.
  //
  // Opens `path` for reading. A directory gives 5, a missing file 2, "" gives 2. Never blocks on
  // a FIFO without a writer.
  [[nodiscard]] IoCode OpenRead(const std::string& path, ReadMode mode) noexcept;
  // Opens `path` for writing, creating it or emptying an existing regular file. Gives 32 when
  // the file is held under the share rule (the file is then left exactly as it was: it is never
  // emptied before that check), 3 when a directory on the way is missing, 5 for a directory,
  // 2 for "".
  [[nodiscard]] IoCode CreateEmptied(const std::string& path) noexcept;
  // A duplicate of a standard stream, for example to read standard input through a reader
  // that closes what it reads.
  [[nodiscard]] IoCode OpenStd(StdStream stream) noexcept;
  // Opens `path` for reading as a stream is read: unlike OpenRead, a named pipe is waited on
  // until its writer comes (on Windows, where a pipe has no name in the file system, a plain
  // open). Others may read, write or replace the file meanwhile. A directory gives 5, "" gives 2.
  [[nodiscard]] IoCode OpenStreamRead(const std::string& path) noexcept;
  // Opens an existing `path` for writing as it is, creating and emptying nothing: for a device
  // or a named pipe (waited on until its reader comes on POSIX).
  [[nodiscard]] IoCode OpenExistingWrite(const std::string& path) noexcept;
  // Moves to the start of the file.
  [[nodiscard]] IoCode Rewind() noexcept;
  // Counts a taken-over handle under the share rule as if opened with ReadMode::kText (POSIX
  // only: on Windows a handle's sharing is fixed when it is opened). Gives 5 for a directory.
  [[nodiscard]] IoCode HoldAsText() noexcept;
  // kOk when the file may be written through this handle, else 5 (read-only) or 103 (not open).
  // Windows cannot tell a handle's access beforehand: there the first write fails instead.
  [[nodiscard]] IoCode CheckWritable() const noexcept;

  // Raising calls (rt::IoError; 103 when not open).
  //
  // Reads up to `n` bytes; returns the count, 0 only at the end (a pipe whose writer has gone
  // ends the same way). Retries interrupted calls.
  std::size_t Read(void* buffer, std::size_t n);
  // One write of up to `n` bytes (retried when interrupted); returns the count the file took,
  // 0 only when it took nothing and reported no error.
  std::size_t WriteSome(const void* buffer, std::size_t n);
  // Writes all `n` bytes, continuing short writes; a write that takes nothing without an error
  // counts as a full medium (101).
  void WriteAll(const void* buffer, std::size_t n);
  // Size in bytes of the open file.
  std::uint64_t Size();

  // Kind, size and identity of the open file. Silent.
  [[nodiscard]] IoCode Info(FileInfo& info) const noexcept;

  // Closes; returns kOk or the code of a failure the close reported (the handle is released in
  // either case). Closing a closed file gives kOk.
  IoCode Close() noexcept;

 private:
  NativeHandle handle_;
  bool held_ = false;  // counted under the share rule as `held_id_` (POSIX)
  FileId held_id_;
};

#if defined(_WIN32)
// Maps a Win32 error onto the runtime's codes (the one Win32 table of the program): the codes the
// two share keep their number (2 file not found, 3 path not found, 4, 5, 32 sharing violation;
// lock violation 32 too), other names for an unusable path 3, write protection 5, an invalid
// handle 103, device faults 29, disk full and quota 101, out of memory and a gone pipe as their
// errno would be; any other error passes on as its own number, except that 100, 101, 103, 106
// and 150, which are the runtime's own codes, become 10000 + the error.
IoCode CodeFromWin32(unsigned long err) noexcept;
#endif

// True when a file of this process holds the file `id` under the share rule (ReadMode::kText or
// HoldAsText). On Windows, where the system keeps the rule, nothing is counted: always false.
bool HeldAsText(const FileId& id) noexcept;

// Kind, size and identity of the file `path` names, after symbolic links. Silent.
[[nodiscard]] IoCode PathInfo(const std::string& path, FileInfo& info) noexcept;

// Kind, size and identity of what a standard stream is connected to. Silent.
[[nodiscard]] IoCode StdInfo(StdStream stream, FileInfo& info) noexcept;

// True when the standard stream is an interactive terminal (a console on Windows).
bool IsTerminal(StdStream stream) noexcept;

// Makes sure the standard streams are open before any file is: on POSIX systems each of the
// descriptors 0, 1 and 2 that is closed gets /dev/null, so that no file opened later takes its
// number (a complaint meant for standard error would otherwise land in an output file). Windows
// hands out no such numbers; there the C library's standard output and error are switched to
// binary, so that what printf and fputs write leaves as the same bytes (UTF-8, lines ending in LF)
// as on POSIX systems instead of each LF becoming CR LF. Call first thing in main.
void EnsureStdStreams() noexcept;

// The count of bytes this process has read from files and pipes so far (Linux: /proc/self/io,
// Windows: the process's I/O counters). False when the system does not tell.
bool BytesReadByProcess(std::uint64_t& count) noexcept;

// How many files this process may hold open at once (the soft limit on descriptors; on Windows,
// where handles have no such small limit, a generous fixed number).
std::size_t OpenFileLimit() noexcept;

// How much memory (address space, in bytes) this process may map at most: the soft limit
// (ulimit -v); 0 when there is none (always on Windows).
std::uint64_t MemoryLimit() noexcept;

// True when anything at all is named `path`, even a dangling symbolic link.
bool EntryExists(const std::string& path) noexcept;

// True when an entry named `path` exists and is not a directory.
bool FileExists(const std::string& path) noexcept;

// Deletes the file `path`; a failure is silent (nothing is reported). On Windows a file open
// without delete sharing (a text file being read) stays.
void DeleteFileQuietly(const std::string& path) noexcept;

// True when both paths name the same existing file (same device and inode, or on Windows the
// same volume and file index).
bool SameFile(const std::string& a, const std::string& b) noexcept;

// Asks the system to back a large buffer by huge pages where it can, so that filling tens of
// megabytes takes a handful of page faults instead of thousands. Only a hint; nothing depends on
// it (Windows: nothing is done).
void AdviseLargePages(void* data, std::size_t size) noexcept;

// The form of `path` under which two names that the file system takes for one name compare
// equal, for telling names apart before their files exist (SameFile compares files that do):
// `path` itself on POSIX systems; on Windows, whose file names ignore case, `path` in capitals
// (Cyrillic letters too) with every '/' written as '\'.
std::string NameKey(const std::string& path);

// The program's command-line arguments (the program's name first) as UTF-8: `argv` as it is on
// POSIX; on Windows the wide command line converted, since `argv` there is in the ANSI code page
// and loses every character outside it (`argv` is the fallback when that fails).
std::vector<std::string> ProgramArguments(int argc, char** argv);

// A UTF-8 file name as the standard library's path, and a path back as UTF-8, for the code that
// walks directories or builds names with std::filesystem. (A path made from a plain string reads
// it in the ANSI code page on Windows, which garbles every Cyrillic name.)
inline std::filesystem::path FsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string Utf8Name(const std::filesystem::path& path) {
  const std::u8string name = path.u8string();
  return std::string(name.begin(), name.end());
}

// The file arguments that `arg` stands for where programs expand `*` and `?` themselves
// (Windows: cmd.exe hands a pattern over as typed, and the wide command line bypasses the C
// runtime's expansion). On Windows, when the last component of `arg` holds `*` or `?`, the
// entries it matches by the system's own rules (files and folders, hidden ones too, not "." and
// ".."), each as `arg`'s folder part as typed followed by the entry's name, in code-point order;
// `arg` alone when nothing matches (it then fails as a missing file would), when only its folder
// part holds a wildcard, or when it holds none. No Windows file name holds `*` or `?`, so a
// quoted pattern is expanded as well. On POSIX systems `arg` alone: the shell has expanded it.
std::vector<std::string> ExpandWildcards(const std::string& arg);

// Writes `utf8` to standard output (`stream` 1) or standard error (2) when that stream is a
// Windows console, through the console's wide-character interface, so that Russian text shows
// whatever the console's code page; returns true. Returns false, writing nothing, when the stream
// is no console (a file, a pipe, the null device; always on POSIX systems): the caller writes the
// bytes as they are. Bytes that are no valid UTF-8 show as U+FFFD.
bool WriteConsoleText(int stream, std::string_view utf8) noexcept;

// The full path of the running executable (symbolic links resolved on Linux); "" when the system
// cannot tell it.
std::string ProgramPath();

// The directory part of `path`: every byte up to and including the last path delimiter ('/' on
// POSIX; the last '\', '/' or ':' on Windows); "" when there is none. A program at the root of a
// drive gives "C:\".
std::string DirectoryPart(const std::string& path);

// `path` made a full path against the current directory, with "." and ".." steps resolved by
// name (not by following links): the system's own rule on Windows (GetFullPathNameW, which also
// writes every '/' as '\'); on POSIX systems the current directory joined and the steps folded
// lexically. `path` itself when it is empty or the system cannot tell the current directory.
std::string FullPath(const std::string& path);

}  // namespace perekod::rt::os
