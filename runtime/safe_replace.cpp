// Safe replacement: the order of the steps, written once for every platform over the primitives
// of safe_replace_os.h.
#include "runtime/safe_replace.h"

#include <cerrno>
#include <cstdint>
#include <iterator>

#include "runtime/io_error.h"
#include "runtime/safe_replace_os.h"

namespace perekod::rt {
namespace {

// Gives the file `target` (held open as `fd`) the first free name of `base`, `base`.1, ...;
// sets `taken` to it. Returns kOk or the runtime's code.
IoCode KeepBackup(const std::string& target, os::NativeHandle fd, const internal::FileFacts& facts,
               const std::string& base, std::string& taken) {
  for (int n = 0; n <= SafeReplace::kMaxBackupNumber; ++n) {
    std::string name = n == 0 ? base : base + "." + std::to_string(n);
    const IoCode code = internal::KeepAsNew(target, fd, facts, name);
    if (code == kOk) {
      taken = std::move(name);
      return kOk;
    }
    if (code != kFileChanged) return code;  // kFileChanged: the name is taken, try the next
  }
  return CodeFromErrno(EEXIST);
}

}  // namespace

namespace {
constexpr std::string_view kTempPrefix = ".perekod-";
}  // namespace

bool IsTemporaryName(std::string_view base) noexcept {
  if (!base.starts_with(kTempPrefix)) return false;
  const std::string_view rest = base.substr(kTempPrefix.size());
  if (rest.size() < 6 || rest.size() > 80) return false;
  for (const char c : rest) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    c == '-';
    if (!ok) return false;
  }
  return true;
}

bool RemoveAbandonedTemporary(const std::string& path) noexcept {
  try {
    const std::string_view base = std::string_view(path).substr(os::DirectoryPart(path).size());
    if (!IsTemporaryName(base) || !internal::MadeByEndedProcess(base.substr(kTempPrefix.size()))) {
      return false;
    }
    internal::RemoveTemp(path);
    return true;
  } catch (...) {  // std::bad_alloc: kept, as anything not provably abandoned
    return false;
  }
}

IoCode CreateUnnamedTempFile(const std::string& directory, os::NativeHandle& fd) noexcept {
  fd = os::NoHandle();
  try {
    const std::string dir = directory.empty() ? internal::SystemTempDirectory() : directory;
    std::string name;
    if (const IoCode code = internal::CreateTemp(dir, /*want_unnamed=*/true, fd, name); code != kOk) {
      return code;
    }
    // No unnamed files here: the name goes at once, the open descriptor keeps the file.
    if (!name.empty()) internal::RemoveTemp(name);
    return kOk;
  } catch (...) {  // std::bad_alloc from the strings
    if (fd != os::NoHandle()) internal::CloseQuietly(fd);
    fd = os::NoHandle();
    return CodeFromErrno(ENOMEM);
  }
}

struct SafeReplace::State {
  ReplaceOptions options;
  std::string directory;
  bool is_new = false;  // nothing existed under the name at Begin
  os::NativeHandle source_fd = os::NoHandle();  // the old file, locked; none for a new file
  internal::FileFacts facts;
  os::NativeHandle temp_fd = os::NoHandle();
  std::string temp_name;  // empty while the temporary file has no name
  bool flushed = false;   // Flush succeeded: Commit need not flush again
  bool done = false;
};

SafeReplace::SafeReplace() = default;

SafeReplace::~SafeReplace() { Abandon(); }

void SafeReplace::Abandon() noexcept {
  if (!state_) return;
  if (state_->temp_fd != os::NoHandle()) internal::CloseQuietly(state_->temp_fd);
  if (!state_->temp_name.empty()) internal::RemoveTemp(state_->temp_name);
  if (state_->source_fd != os::NoHandle()) internal::CloseQuietly(state_->source_fd);
  state_.reset();
}

IoCode SafeReplace::Begin(const std::string& path, ReplaceOptions options) noexcept {
  Abandon();
  backup_name_.clear();
  failed_beside_ = false;
  try {
    auto state = std::make_unique<State>();
    state->options = std::move(options);
    bool exists = false;
    if (path.empty()) return kFileNotFound;
    if (const IoCode code = internal::ResolveLinks(path, state->options.allow_new, target_, exists);
        code != kOk) {
      return code;
    }
    state->is_new = !exists;
    state->directory = internal::DirectoryOf(target_);
    if (exists) {
      if (const IoCode code = internal::OpenLocked(target_, state->source_fd, state->facts);
          code != kOk) {
        return code;
      }
    }
    internal::InstallTempCleanup();
    state_ = std::move(state);  // from here on Abandon cleans up
    const IoCode code = internal::CreateTemp(state_->directory, /*want_unnamed=*/true,
                                          state_->temp_fd, state_->temp_name);
    if (code != kOk) {
      Abandon();
      failed_beside_ = true;
    }
    return code;
  } catch (...) {
    Abandon();
    return CodeFromErrno(ENOMEM);
  }
}

IoCode SafeReplace::OpenSource(os::NativeHandle& fd) noexcept {
  fd = os::NoHandle();
  if (!state_ || state_->done) return kFileNotOpen;
  if (state_->is_new) return kOk;
  // A description of its own, so that a reader's shared mark cannot weaken the exclusive lock.
  return internal::OpenForReadingAgain(target_, state_->facts, fd);
}

IoCode SafeReplace::OpenResult(os::NativeHandle& fd) noexcept {
  fd = os::NoHandle();
  if (!state_ || state_->done) return kFileNotOpen;
  return internal::DupFd(state_->temp_fd, fd);
}

IoCode SafeReplace::Flush() noexcept {
  if (!state_ || state_->done) return kFileNotOpen;
  if (const IoCode code = internal::FlushToDisk(state_->temp_fd); code != kOk) {
    Abandon();
    return code;
  }
  state_->flushed = true;
  return kOk;
}

void SafeReplace::FlushTogether(std::span<SafeReplace* const> items,
                                std::span<IoCode> codes) noexcept {
  // Each file system is flushed once, after every result on it was finished, so the flush covers
  // them all. It also writes out whatever else is waiting there, which only pays for several
  // files: a few are flushed each on its own, as is a file whose file system cannot be flushed.
  constexpr std::size_t kFewFiles = 8;
  const bool whole_file_systems = items.size() >= kFewFiles;
  std::uint64_t flushed_devices[8];
  std::size_t flushed_count = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    SafeReplace& r = *items[i];
    codes[i] = kFileNotOpen;
    if (!r.state_ || r.state_->done) continue;
    internal::FileFacts facts;
    if (whole_file_systems && internal::FactsOfFd(r.state_->temp_fd, facts) == kOk) {
      bool covered = false;
      for (std::size_t k = 0; k < flushed_count; ++k) covered |= flushed_devices[k] == facts.device;
      if (!covered && flushed_count < std::size(flushed_devices) &&
          internal::FlushFileSystemOf(r.state_->temp_fd) == kOk) {
        flushed_devices[flushed_count++] = facts.device;
        covered = true;
      }
      if (covered) {
        r.state_->flushed = true;
        codes[i] = kOk;
        continue;
      }
    }
    codes[i] = r.Flush();
  }
}

void FlushDirectory(const std::string& directory) noexcept { internal::FlushDirectory(directory); }

IoCode SafeReplace::Commit() noexcept {
  if (!state_ || state_->done) return kFileNotOpen;
  State& s = *state_;
  const auto fail = [this](IoCode code) {
    Abandon();
    return code;
  };
  try {
    if (!s.flushed && s.options.flush) {
      if (const IoCode code = internal::FlushToDisk(s.temp_fd); code != kOk) return fail(code);
    }
    // The temporary file was made readable by its owner only; the result takes the old file's
    // bits, or those of any new file.
    if (const IoCode code = s.is_new ? internal::ApplyNewFileMode(s.temp_fd)
                                     : internal::ApplyFacts(s.temp_fd, s.facts, s.options.keep_times);
        code != kOk) {
      return fail(code);
    }
    if (s.is_new && s.temp_name.empty()) {
      // The unnamed result takes its final name at once: the name appears with the file complete.
      const IoCode code = internal::LinkUnnamedAsNew(s.temp_fd, target_);
      if (code == kOk) return Finished();
      if (code != internal::kUnsupported) return fail(code);
    }
    if (s.temp_name.empty()) {
      if (const IoCode code = internal::NameTemp(s.temp_fd, s.directory, s.temp_name); code != kOk) {
        return fail(code);
      }
    }
    // Closed before the rename: Windows renames no file that is open without delete sharing.
    internal::CloseQuietly(s.temp_fd);
    s.temp_fd = os::NoHandle();
    if (s.is_new) {
      if (const IoCode code = internal::LinkAsNew(s.temp_name, target_); code != kOk) {
        return fail(code);
      }
      internal::RemoveTemp(s.temp_name);
    } else {
      // The name must still lead to the file that was opened and read.
      // The held file first: on Windows a removed file still open is not reachable by its name.
      internal::FileFacts now;
      internal::FileFacts held;
      bool exists = false;
      if (const IoCode code = internal::FactsOfFd(s.source_fd, held); code != kOk) return fail(code);
      // Written meanwhile by another program (which no lock keeps out on POSIX systems): its
      // change wins, nothing is committed.
      if (held.links == 0 || !held.Unchanged(s.facts)) return fail(kFileChanged);
      if (const IoCode code = internal::FactsOfPath(target_, now, exists); code != kOk) {
        return fail(code);
      }
      if (!exists || now.device != held.device || now.inode != held.inode) {
        return fail(kFileChanged);
      }
      if (!s.options.backup.empty()) {
        if (const IoCode code =
                KeepBackup(target_, s.source_fd, held, s.options.backup, backup_name_);
            code != kOk) {
          return fail(code);
        }
      }
      if (const IoCode code = internal::RenameOver(s.temp_name, target_); code != kOk) {
        return fail(code);
      }
      internal::ForgetTemp(s.temp_name);
    }
    s.temp_name.clear();
    return Finished();
  } catch (...) {
    return fail(CodeFromErrno(ENOMEM));
  }
}

IoCode SafeReplace::Finished() noexcept {
  State& s = *state_;
  if (s.options.flush_directory) internal::FlushDirectory(s.directory);
  s.done = true;
  Abandon();  // closes the descriptors; the lock goes with the old file's
  return kOk;
}

}  // namespace perekod::rt
