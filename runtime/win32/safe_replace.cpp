// The Win32 side of safe replacement, over the wide API. Windows has no files without a name, so
// a temporary file "without a name" is one marked for deletion (FileDispositionInfo): the system
// removes it when its last handle closes, however the process ends, and the mark is lifted only
// just before the rename. The old file is held open for reading and deletion with read and delete
// sharing only, and a lock on a byte past its end: nobody writes it, opens it as text
// (FILE_SHARE_READ alone) or replaces it until the rename, and the rename itself goes through ReplaceFileW, which may replace a file that is
// held open that way.
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>

#include "runtime/io_error.h"
#include "runtime/os.h"
#include "runtime/safe_replace.h"
#include "runtime/safe_replace_os.h"
#include "runtime/win32/wide.h"

namespace perekod::rt::internal {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The attributes a replacement keeps; read-only files are refused at Begin instead.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

IoCode LastCode() { return os::CodeFromWin32(::GetLastError()); }

bool Valid(HANDLE h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }

// The names of temporary files marked for deletion, by the handle that created them, so that
// NameTemp can lift the mark and give the name.
std::mutex g_mutex;
std::map<HANDLE, std::string> g_unnamed;

bool IsSlash(char c) { return c == '\\' || c == '/'; }

// A fresh file name in `directory`: ".perekod-" and twelve random letters and digits.
std::string FreshName(const std::string& directory) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::mt19937_64 engine = [] {
    std::uint64_t seed = static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32;
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    seed ^= static_cast<std::uint64_t>(now.QuadPart) * 1000000007u;
    try {
      std::random_device device;
      seed ^= (static_cast<std::uint64_t>(device()) << 32) ^ device();
    } catch (...) {
      // The counter and the process id alone still make clashes unlikely; a clash is retried.
    }
    return std::mt19937_64(seed);
  }();
  std::lock_guard<std::mutex> lock(g_mutex);
  std::string name = directory;
  if (name.empty() || !IsSlash(name.back())) name += '\\';
  name += ".perekod-";
  for (int i = 0; i < 12; ++i) name += kAlphabet[engine() % (sizeof kAlphabet - 1)];
  return name;
}

std::int64_t Ticks(const FILETIME& t) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                   t.dwLowDateTime);
}

void FactsFromInfo(const BY_HANDLE_FILE_INFORMATION& bh, FileFacts& facts) {
  facts.regular = (bh.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
  facts.device = bh.dwVolumeSerialNumber;
  facts.inode = (static_cast<std::uint64_t>(bh.nFileIndexHigh) << 32) | bh.nFileIndexLow;
  facts.links = bh.nNumberOfLinks;
  facts.permissions = bh.dwFileAttributes;
  const std::int64_t atime = Ticks(bh.ftLastAccessTime);
  const std::int64_t mtime = Ticks(bh.ftLastWriteTime);
  facts.atime_sec = atime / 10000000;
  facts.atime_nsec = atime % 10000000 * 100;
  facts.mtime_sec = mtime / 10000000;
  facts.mtime_nsec = mtime % 10000000 * 100;
  facts.size = (static_cast<std::uint64_t>(bh.nFileSizeHigh) << 32) | bh.nFileSizeLow;
}

LARGE_INTEGER TicksOf(std::int64_t sec, std::int64_t nsec) {
  LARGE_INTEGER t;
  t.QuadPart = sec * 10000000 + nsec / 100;
  return t;
}

// Sets or lifts the deletion mark of a file open with DELETE access.
bool MarkForDeletion(HANDLE h, bool mark) {
  FILE_DISPOSITION_INFO info;
  info.DeleteFile = mark ? TRUE : FALSE;
  return ::SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info) != 0;
}

// Opens `path` for reading with every sharing (a file held by this object stays readable).
IoCode OpenShared(const std::string& path, DWORD access, DWORD flags, HANDLE& h) {
  std::wstring wide;
  h = INVALID_HANDLE_VALUE;
  if (!win32::WidePath(path, wide)) return kInvalidFilename;
  h = ::CreateFileW(wide.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  return Valid(h) ? kOk : LastCode();
}

}  // namespace

std::string SystemTempDirectory() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
  if (n == 0 || n > MAX_PATH) return ".";
  return win32::Utf8(std::wstring_view(buffer, n));
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) {
    // "C:name" lies in the drive's current directory.
    return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string(".");
  }
  // The root of a drive or share keeps its delimiter ("C:\").
  if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

IoCode ResolveLinks(const std::string& path, bool allow_missing, std::string& real, bool& exists) {
  exists = false;
  std::wstring wide;
  if (!win32::WidePath(path, wide)) return kInvalidFilename;
  const DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return LastCode();
  std::wstring full(n, L'\0');
  const DWORD got = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (got == 0 || got >= n) return LastCode();
  full.resize(got);
  // The file a symbolic link leads to: its final path, when the system can tell it.
  const HANDLE h = ::CreateFileW(full.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (!Valid(h)) {
    const DWORD err = ::GetLastError();
    if (err != ERROR_FILE_NOT_FOUND) return os::CodeFromWin32(err);
    if (!allow_missing) return kFileNotFound;
    real = win32::Utf8(full);
    return kOk;
  }
  exists = true;
  real = win32::Utf8(full);
  wchar_t buffer[32768];
  const DWORD len = ::GetFinalPathNameByHandleW(h, buffer, 32768, FILE_NAME_NORMALIZED);
  ::CloseHandle(h);
  if (len > 0 && len < 32768) {
    std::wstring final(buffer, len);
    if (final.rfind(L"\\\\?\\UNC\\", 0) == 0) {
      final = L"\\\\" + final.substr(8);
    } else if (final.rfind(L"\\\\?\\", 0) == 0) {
      final = final.substr(4);
    }
    // Only a plain drive or share path replaces the full one (not a volume GUID path).
    if (final.size() > 2 && (final[1] == L':' || final.rfind(L"\\\\", 0) == 0)) real = win32::Utf8(final);
  }
  return kOk;
}

IoCode OpenLocked(const std::string& path, os::NativeHandle& fd, FileFacts& facts) {
  std::wstring wide;
  fd = INVALID_HANDLE_VALUE;
  if (!win32::WidePath(path, wide)) return kInvalidFilename;
  // Read and delete sharing: writers are kept out, readers are not.
  HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (!Valid(h)) {
      // A directory refuses a plain open with access denied (5), a holder that does not share
    // deletion or reading with a sharing violation (32).
    return LastCode();
  }
  BY_HANDLE_FILE_INFORMATION bh;
  if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &bh)) {
    ::CloseHandle(h);
    return kAccessDenied;
  }
  FactsFromInfo(bh, facts);
  if (!facts.regular || (bh.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    ::CloseHandle(h);
    return kAccessDenied;
  }
  // Sharing alone lets a second replacer in (both share reading and deletion): an exclusive lock
  // on one byte far beyond any end of file keeps replacers apart without hindering readers.
  OVERLAPPED at{};
  at.Offset = 0xFFFFFFFEu;
  at.OffsetHigh = 0x7FFFFFFFu;
  if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD err = ::GetLastError();
    ::CloseHandle(h);
    return err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING ? kSharingViolation
                                                                   : os::CodeFromWin32(err);
  }
  // A holder that does not share deletion (a text reader) would make the rename fail: refused
  // now (32) rather than after the work. Probed with a handle of its own, so that the held one
  // keeps out no reader that does not share deletion.
  const HANDLE probe = ::CreateFileW(wide.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
  if (!Valid(probe)) {
    const IoCode code = LastCode();
    ::CloseHandle(h);
    return code;
  }
  ::CloseHandle(probe);
  fd = h;
  return kOk;
}

IoCode FactsOfFd(os::NativeHandle fd, FileFacts& facts) {
  BY_HANDLE_FILE_INFORMATION bh;
  if (!::GetFileInformationByHandle(fd, &bh)) return LastCode();
  FactsFromInfo(bh, facts);
  // A file someone deleted stays until its last handle closes: it counts as gone.
  FILE_STANDARD_INFO standard;
  if (::GetFileInformationByHandleEx(fd, FileStandardInfo, &standard, sizeof standard) &&
      standard.DeletePending) {
    facts.links = 0;
  }
  return kOk;
}

IoCode FactsOfPath(const std::string& path, FileFacts& facts, bool& exists) {
  exists = false;
  HANDLE h;
  // The entry itself: a link put in the file's place has an identity of its own.
  const IoCode code = OpenShared(path, FILE_READ_ATTRIBUTES,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, h);
  if (code == kFileNotFound || code == kInvalidFilename) return kOk;
  if (code != kOk) return code;
  BY_HANDLE_FILE_INFORMATION bh;
  const bool ok = ::GetFileInformationByHandle(h, &bh) != 0;
  const IoCode err = ok ? kOk : LastCode();
  ::CloseHandle(h);
  if (!ok) return err;
  exists = true;
  FactsFromInfo(bh, facts);
  return kOk;
}

IoCode OpenForReadingAgain(const std::string& path, const FileFacts& expected,
                        os::NativeHandle& fd) {
  HANDLE h;
  if (const IoCode code = OpenShared(path, GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN, h); code != kOk) {
    fd = INVALID_HANDLE_VALUE;
    return code;
  }
  FileFacts facts;
  if (const IoCode code = FactsOfFd(h, facts);
      code != kOk || facts.device != expected.device || facts.inode != expected.inode) {
    ::CloseHandle(h);
    fd = INVALID_HANDLE_VALUE;
    return code != kOk ? code : kFileChanged;
  }
  fd = h;
  return kOk;
}

IoCode CreateTemp(const std::string& directory, bool want_unnamed, os::NativeHandle& fd,
               std::string& name) {
  name.clear();
  fd = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = FreshName(directory);
    std::wstring wide;
    if (!win32::WidePath(candidate, wide)) return kInvalidFilename;
    // Not inherited: child processes must not keep it alive.
    HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll,
                             nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!Valid(h)) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) continue;
      return err == ERROR_FILE_NOT_FOUND ? kInvalidFilename : os::CodeFromWin32(err);
    }
    fd = h;
    if (want_unnamed && MarkForDeletion(h, true)) {
      std::lock_guard<std::mutex> lock(g_mutex);
      g_unnamed[h] = candidate;
    } else {
      name = candidate;
    }
    return kOk;
  }
  return os::CodeFromWin32(ERROR_FILE_EXISTS);
}

IoCode NameTemp(os::NativeHandle fd, const std::string&, std::string& name) {
  std::string held;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto it = g_unnamed.find(fd);
    if (it == g_unnamed.end()) return kFileNotOpen;
    held = it->second;
  }
  if (!MarkForDeletion(fd, false)) return LastCode();
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_unnamed.erase(fd);
  }
  name = std::move(held);
  return kOk;
}

void RemoveTemp(const std::string& name) noexcept {
  std::wstring wide;
  if (win32::WidePath(name, wide)) ::DeleteFileW(wide.c_str());
}

void ForgetTemp(const std::string&) noexcept {}

IoCode DupFd(os::NativeHandle fd, os::NativeHandle& copy) {
  const HANDLE self = ::GetCurrentProcess();
  if (::DuplicateHandle(self, fd, self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) return kOk;
  copy = INVALID_HANDLE_VALUE;
  return LastCode();
}

void CloseQuietly(os::NativeHandle fd) noexcept {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_unnamed.erase(fd);
  }
  ::CloseHandle(fd);
}

IoCode SeekToStart(os::NativeHandle fd) {
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  return ::SetFilePointerEx(fd, zero, nullptr, FILE_BEGIN) ? kOk : LastCode();
}

IoCode FlushToDisk(os::NativeHandle fd) { return ::FlushFileBuffers(fd) ? kOk : LastCode(); }

// Flushing a volume needs administrator rights: files are flushed one by one.
IoCode FlushFileSystemOf(os::NativeHandle) { return kUnsupported; }

IoCode ApplyFacts(os::NativeHandle fd, const FileFacts& facts, bool times) {
  FILE_BASIC_INFO basic{};  // zeros: left as they are (the new file's attributes are normal)
  basic.FileAttributes = facts.permissions & kKeptAttributes;
  if (times) {
    basic.LastAccessTime = TicksOf(facts.atime_sec, facts.atime_nsec);
    basic.LastWriteTime = TicksOf(facts.mtime_sec, facts.mtime_nsec);
  }
  return ::SetFileInformationByHandle(fd, FileBasicInfo, &basic, sizeof basic) ? kOk : LastCode();
}

IoCode ApplyNewFileMode(os::NativeHandle) { return kOk; }  // a new file's rights come from its folder

IoCode RenameOver(const std::string& from, const std::string& to) {
  std::wstring wide_from;
  std::wstring wide_to;
  std::wstring wide_aside;
  // ReplaceFileW moves the old file aside while it is open (with delete sharing) and the new one
  // in; MoveFileExW cannot replace a file anybody holds open. The old file goes aside under a name
  // of our own: without one, a new file that cannot be moved in leaves the old one under no name
  // at all (ERROR_UNABLE_TO_MOVE_REPLACEMENT) or under one the system chose and does not tell
  // (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2), and the caller then removes the new one.
  const std::string aside = FreshName(DirectoryOf(to));
  if (!win32::WidePath(from, wide_from) || !win32::WidePath(to, wide_to) ||
      !win32::WidePath(aside, wide_aside)) {
    return kInvalidFilename;
  }
  if (::ReplaceFileW(wide_to.c_str(), wide_from.c_str(), wide_aside.c_str(),
                     REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
    // The old file, still held open by the replacement with delete sharing, goes with its last
    // handle.
    ::DeleteFileW(wide_aside.c_str());
    return kOk;
  }
  const DWORD err = ::GetLastError();
  if (err == ERROR_FILE_NOT_FOUND) {
    // The old file went meanwhile: the name is free, the new file takes it.
    if (::MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_WRITE_THROUGH)) return kOk;
    return LastCode();
  }
  if (err == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
    // The old file is aside and its name free: it goes back, and the replacement fails as one the
    // new file could not take part in. Should even that fail, the old file stays aside (a
    // ".perekod-" file beside the name), never removed.
    if (::MoveFileExW(wide_aside.c_str(), wide_to.c_str(), MOVEFILE_WRITE_THROUGH)) {
      return kSharingViolation;
    }
    return os::CodeFromWin32(err);
  }
  // ERROR_UNABLE_TO_REMOVE_REPLACED and ERROR_UNABLE_TO_MOVE_REPLACEMENT (with a name to move the
  // old file to): both files keep their names.
  return err == ERROR_UNABLE_TO_MOVE_REPLACEMENT || err == ERROR_UNABLE_TO_REMOVE_REPLACED
             ? kSharingViolation
             : os::CodeFromWin32(err);
}

IoCode LinkAsNew(const std::string& from, const std::string& to) {
  std::wstring wide_from;
  std::wstring wide_to;
  if (!win32::WidePath(from, wide_from) || !win32::WidePath(to, wide_to)) return kInvalidFilename;
  if (::MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_WRITE_THROUGH)) return kOk;
  const DWORD err = ::GetLastError();
  return err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS ? kFileChanged
                                                                 : os::CodeFromWin32(err);
}

// A file marked for deletion cannot be given a second name: it is named and moved instead.
IoCode LinkUnnamedAsNew(os::NativeHandle, const std::string&) { return kUnsupported; }

IoCode KeepAsNew(const std::string& existing, os::NativeHandle fd, const FileFacts& facts,
              const std::string& backup) {
  std::wstring wide_existing;
  std::wstring wide_backup;
  if (!win32::WidePath(existing, wide_existing) || !win32::WidePath(backup, wide_backup)) {
    return kInvalidFilename;
  }
  // A new name only: CreateHardLinkW neither replaces nor follows what is there already.
  if (::CreateHardLinkW(wide_backup.c_str(), wide_existing.c_str(), nullptr)) return kOk;
  const DWORD err = ::GetLastError();
  if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) return kFileChanged;
  // Another volume, or a file system without hard links: a copy read through the held handle,
  // flushed, with the old file's attributes and times, then moved to the name if it is free.
  HANDLE copy = INVALID_HANDLE_VALUE;
  std::string name;
  if (const IoCode code = CreateTemp(DirectoryOf(backup), /*want_unnamed=*/false, copy, name);
      code != kOk) {
    return code;
  }
  std::string buffer(std::size_t{1} << 16, '\0');
  std::uint64_t offset = 0;
  IoCode code = kOk;
  for (;;) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    if (!::ReadFile(fd, buffer.data(), static_cast<DWORD>(buffer.size()), &n, &at)) {
      if (::GetLastError() != ERROR_HANDLE_EOF) code = LastCode();
      break;
    }
    if (n == 0) break;
    DWORD written = 0;
    if (!::WriteFile(copy, buffer.data(), n, &written, nullptr) || written != n) {
      code = written != n && ::GetLastError() == NO_ERROR ? kDiskFull : LastCode();
      break;
    }
    offset += n;
  }
  if (code == kOk) code = FlushToDisk(copy);
  if (code == kOk) code = ApplyFacts(copy, facts, /*times=*/true);
  CloseQuietly(copy);
  if (code == kOk) code = LinkAsNew(name, backup);
  if (code != kOk) RemoveTemp(name);
  return code;
}

// Windows names carry no process: no name is provably abandoned.
bool MadeByEndedProcess(std::string_view) { return false; }

// Windows commits a directory's entries with the files (MOVEFILE_WRITE_THROUGH); nothing to do.
void FlushDirectory(const std::string&) noexcept {}

// No signals to catch: temporary files without a name vanish by themselves, and a named one only
// exists in the moments before a rename or while a backup is copied.
void InstallTempCleanup() noexcept {}

}  // namespace perekod::rt::internal
