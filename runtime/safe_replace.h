// Replacing a user's file in place without ever leaving it half-written, and temporary files that
// never outlive the process. The one place of the program that does either: the command-line
// companion's --in-place steps, batch conversion and the window's save all go through it.
//
// How a file is replaced: the new content is written into a temporary file in the same directory
// (unnamed while it is written, where the system allows it), flushed to disk, given the old
// file's permission bits, and renamed over the old file. A rename within one directory is atomic,
// so at every instant the name leads either to the old file, untouched, or to the complete new
// one, whatever ends the process (a kill, a full disk, a power cut after the flush).
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "runtime/io_error.h"
#include "runtime/os.h"

namespace perekod::rt {

// Failures are the runtime's codes (io_error.h); kFileChanged (150) says that the file to be
// replaced is no longer the one that was read: its name was removed, renamed, or made to lead to
// another file (or link), or the file itself was written (its size, modification or change time
// differ), while the work ran. Nothing was then written over anything.
// Descriptors and handles below are os::NativeHandle: a file descriptor on POSIX systems, a HANDLE
// on Windows; os::NoHandle() (-1, INVALID_HANDLE_VALUE) names none.
//
// Creates a temporary file with no name in `directory` ("" means $TMPDIR, else /tmp; on Windows
// the system's temporary directory), open for reading and writing: it vanishes with its last
// descriptor, however the process ends. Where the system cannot create a file without a name, the
// file is created under a fresh name, readable only by its owner, and the name is removed at once
// (on Windows: the file is marked for deletion, so its name goes with the last handle). Returns kOk
// and sets `fd` (close-on-exec, not inherited), or the runtime's code with `fd` = NoHandle().
[[nodiscard]] IoCode CreateUnnamedTempFile(const std::string& directory,
                                        os::NativeHandle& fd) noexcept;

// True for the last component of a name this program gives its temporary files (".perekod-"
// and letters, digits and dashes): a walk over a folder never takes such a file as an input.
[[nodiscard]] bool IsTemporaryName(std::string_view base) noexcept;

// Removes `path` when it is a temporary file left by a run of this program that has provably
// ended (killed between naming a finished result and the rename): its name tells the machine's
// boot, the process and the moment it started, and no such process runs now. Returns true when it
// was removed. Removes nothing where that cannot be told (Windows, no /proc, another boot).
bool RemoveAbandonedTemporary(const std::string& path) noexcept;

struct ReplaceOptions {
  // The new file takes the old one's access and modification times (else it is simply new).
  bool keep_times = false;
  // When not empty, the old file stays under this name, set up just before the new file takes
  // the old one's place. A backup never replaces anything and never writes through a link: when
  // the name is taken (by any file, a directory, or a symbolic link, even a dangling one), the
  // first free of `backup.1`, `backup.2`, ... `backup.999` is taken instead (backup_name() tells
  // which). The name is taken as it is, not relative to where a link at `path` leads.
  std::string backup;
  // Begin accepts a name that leads to no file yet: Commit then creates it with the permission
  // bits of any new file (0666 less the umask), and fails with kFileChanged should a file appear
  // under that name meanwhile.
  bool allow_new = false;
  // Commit flushes the result to disk before it takes the name, so that after a power cut the
  // name leads to the old file or to the complete new one. False is for outputs that replace no
  // input (as cp and iconv write theirs): the name still appears only with the complete file, but
  // the disk is left to the system's own write-back, so a power cut soon after may leave the file
  // empty or the old one back. An input being replaced must keep this true.
  bool flush = true;
  // Commit flushes the directory after the rename, so that the new name survives a power cut.
  // False leaves that to the caller (FlushDirectory), who can then flush a directory once for
  // many files; until it does, a power cut may bring back the old name (the old file, whole).
  bool flush_directory = true;
};

// Flushes the entries of `directory` (names made or renamed there) to disk; nothing where the
// system has no such flush. Failures are ignored: the files themselves are already on disk.
void FlushDirectory(const std::string& directory) noexcept;

// One replacement of one regular file:
//
//   SafeReplace replace;
//   if (IoCode code = replace.Begin(path); code != kOk) ...;       // nothing touched
//   os::NativeHandle in, out;
//   replace.OpenSource(in); replace.OpenResult(out);           // e.g. for TextReader/TextWriter
//   ... read `in`, write `out`, close both ...
//   if (IoCode code = replace.Commit(); code != kOk) ...;          // the old file is untouched
//
// Guarantees:
//   - Until Commit returns kOk the file is untouched, and the temporary file is removed again on
//     every failure, when the object is destroyed without Commit, and when the process ends by
//     SIGINT, SIGTERM, SIGHUP or SIGPIPE (the handlers are installed where those signals still
//     have their default action, and then end the process as the default would). After SIGKILL
//     nothing is left either, except when it falls into the moment between naming the finished
//     temporary file and the rename.
//   - A symbolic link is followed: the file it leads to is replaced and the link stays.
//   - The new file keeps the old one's permission bits (and owner and group, where this process
//     may set them). A hard-linked file gets a new file under this name; its other names keep the
//     old text.
//   - Begin keeps the file open, and Commit renames only when the name still leads to that same
//     file (device and inode) and the file is unchanged since Begin (size, modification and
//     change time), else it fails with kFileChanged and the file stays as the other program
//     left it. (On POSIX systems a write that falls between that check and the rename is not
//     seen: nothing there keeps other programs out.)
//   - From Begin until after the rename the file carries an exclusive lock: other copies of this
//     program can neither read it as text nor replace it meanwhile (they get kSharingViolation), and Begin
//     gives kSharingViolation while another copy reads or replaces it.
// Not thread-safe; one object per replacement.
class SafeReplace {
 public:
  SafeReplace();
  ~SafeReplace();  // Abandon()
  SafeReplace(const SafeReplace&) = delete;
  SafeReplace& operator=(const SafeReplace&) = delete;

  // Opens and locks the file `path` leads to and creates the temporary file beside it. Returns
  // kOk or the runtime's code: kFileNotFound for a missing file (unless options.allow_new),
  // kAccessDenied for a directory or anything else that is not a regular file, kSharingViolation
  // when locked by another copy, and the codes of creating the temporary file (kAccessDenied for a
  // directory without write permission, kDiskFull ...).
  [[nodiscard]] IoCode Begin(const std::string& path, ReplaceOptions options = {}) noexcept;

  // A new descriptor (close-on-exec) reading the old file from its start; the caller closes it.
  // Returns kOk, kFileChanged, or another code; `fd` is NoHandle() on failure or for a new file.
  [[nodiscard]] IoCode OpenSource(os::NativeHandle& fd) noexcept;
  // A new descriptor writing the temporary file at its current end; the caller closes it.
  [[nodiscard]] IoCode OpenResult(os::NativeHandle& fd) noexcept;

  // The file being replaced: `path`, or where it leads when it is a symbolic link.
  const std::string& target() const noexcept { return target_; }
  // After Begin failed: true when the file was found (or may be new) and what failed was
  // creating the temporary file in its directory (a read-only folder, a full disk).
  bool failed_beside() const noexcept { return failed_beside_; }
  // After a Commit with a backup: the name the old file kept (see ReplaceOptions::backup).
  const std::string& backup_name() const noexcept { return backup_name_; }

  // The highest number a backup name is given; when all are taken, Commit fails (the code of
  // "file exists").
  static constexpr int kMaxBackupNumber = 999;

  // Many results at once (a folder of small files): FlushTogether on all of them, then Commit on
  // each (with options.flush_directory false), then FlushDirectory once per directory.
  //
  // Flushes the result to disk and waits for it; Commit then does not flush it again. Returns kOk or
  // the runtime's code, with the old file untouched and the temporary file gone.
  [[nodiscard]] IoCode Flush() noexcept;
  // Flush on each of `items`, with code i going to codes[i] (codes.size() == items.size()); but
  // for several items, where the system can flush a whole file system (Linux), once per file
  // system instead of once per file: a disk flush costs about the same for one small file as for
  // a hundred. (That flush also writes out other programs' data waiting for the disk there.)
  static void FlushTogether(std::span<SafeReplace* const> items, std::span<IoCode> codes) noexcept;

  // Flushes the temporary file to disk (unless Flush did), gives it the old file's permission bits (and times, with
  // keep_times), keeps the backup if asked, checks that the name still leads to the file that was
  // opened, renames the temporary file over it, and flushes the directory (unless
  // options.flush_directory is false). Returns kOk (the file is replaced), or the
  // runtime's code with the old file untouched and the temporary file gone. Every descriptor of
  // the result must be closed before; a second call gives kFileNotOpen.
  [[nodiscard]] IoCode Commit() noexcept;

  // Removes the temporary file and releases the old one, untouched. Idempotent.
  void Abandon() noexcept;

 private:
  struct State;
  // The result is in place: flushes the directory (if asked), closes and releases everything.
  IoCode Finished() noexcept;

  std::unique_ptr<State> state_;
  std::string target_;
  std::string backup_name_;
  bool failed_beside_ = false;
};

}  // namespace perekod::rt
