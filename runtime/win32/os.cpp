// The operating-system seam over the Win32 wide-character API: handles, the share rule by share
// modes, the Win32 error table, paths converted between UTF-8 and UTF-16 here and only here.
#include "runtime/os.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "runtime/win32/wide.h"

namespace perekod::rt::os {
namespace {

#if !defined(ERROR_DISK_QUOTA_EXCEEDED)
constexpr DWORD ERROR_DISK_QUOTA_EXCEEDED = 1295;  // missing from older MinGW-w64 headers
#endif

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// ReadFile and WriteFile take a 32-bit count; larger requests are served in parts.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

bool Valid(HANDLE h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }

IoCode LastCode() { return CodeFromWin32(::GetLastError()); }

// The code of a failed open of `path` for reading. A name that still holds `*` or `?` is a
// pattern that matched nothing (ExpandWildcards left it as typed; no Windows file name holds
// either): it is reported missing, as cmd.exe's own commands and POSIX systems report it, not as
// an invalid name.
IoCode OpenReadFailure(const std::string& path) {
  const DWORD err = ::GetLastError();
  if (err == ERROR_INVALID_NAME && path.find_first_of("*?") != std::string::npos) {
    return kFileNotFound;
  }
  return CodeFromWin32(err);
}

IoCode InfoOfHandle(HANDLE h, FileInfo& info) {
  info = FileInfo{};
  const DWORD type = ::GetFileType(h);
  if (type != FILE_TYPE_DISK) {
    // A pipe, console or device: no size, no identity (callers compare regular files only).
    if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) return LastCode();
    info.kind = FileKind::kOther;
    return kOk;
  }
  BY_HANDLE_FILE_INFORMATION bh;
  if (!::GetFileInformationByHandle(h, &bh)) return LastCode();
  info.kind = (bh.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::kDirectory
                                                                    : FileKind::kRegular;
  info.size = (static_cast<std::uint64_t>(bh.nFileSizeHigh) << 32) | bh.nFileSizeLow;
  info.id = FileId{bh.dwVolumeSerialNumber,
                   (static_cast<std::uint64_t>(bh.nFileIndexHigh) << 32) | bh.nFileIndexLow};
  return kOk;
}

}  // namespace

IoCode CodeFromWin32(unsigned long err) noexcept {
  switch (err) {
    case ERROR_SUCCESS:
      return kOk;
    case ERROR_FILE_NOT_FOUND:
      return kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_CANT_RESOLVE_FILENAME:
      return kInvalidFilename;
    case ERROR_TOO_MANY_OPEN_FILES:
      return kTooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_CANNOT_MAKE:
      return kAccessDenied;
    case ERROR_INVALID_HANDLE:
      return kFileNotOpen;
    case ERROR_CRC:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
      return kDeviceFault;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return kSharingViolation;
    case ERROR_HANDLE_EOF:
      return kReadBeyondEnd;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case ERROR_DISK_QUOTA_EXCEEDED:
      return kDiskFull;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return CodeFromErrno(ENOMEM);
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return CodeFromErrno(EPIPE);  // a reader that has gone, as on POSIX systems
    default:
      // Passed on as they are; the few that would read as the runtime's own codes move away.
      if (err == 100 || err == 101 || err == 103 || err == 106 || err == 150) {
        return static_cast<IoCode>(10000 + static_cast<int>(err));
      }
      return static_cast<IoCode>(static_cast<int>(err));
  }
}

NativeHandle NoHandle() noexcept { return INVALID_HANDLE_VALUE; }

bool HeldAsText(const FileId&) noexcept { return false; }

// ---------------------------------------------------------------------------------------------
// File

File::File() noexcept : handle_(INVALID_HANDLE_VALUE) {}

File::File(NativeHandle handle) noexcept : handle_(handle) {}

File::~File() { Close(); }

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)),
      held_(std::exchange(other.held_, false)),
      held_id_(other.held_id_) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
    held_ = std::exchange(other.held_, false);
    held_id_ = other.held_id_;
  }
  return *this;
}

bool File::is_open() const noexcept { return Valid(handle_); }

NativeHandle File::Release() noexcept {
  held_ = false;
  return std::exchange(handle_, INVALID_HANDLE_VALUE);
}

IoCode File::Close() noexcept {
  held_ = false;
  const HANDLE h = std::exchange(handle_, INVALID_HANDLE_VALUE);
  if (!Valid(h)) return kOk;
  return ::CloseHandle(h) ? kOk : LastCode();
}

IoCode File::OpenRead(const std::string& path, ReadMode mode) noexcept {
  Close();
  if (path.empty()) return kFileNotFound;
  std::wstring wide;
  if (!win32::WidePath(path, wide)) return kInvalidFilename;
  // A text file is shared for reading only: no program may write it while it is read.
  const DWORD share = mode == ReadMode::kText ? FILE_SHARE_READ : kShareAll;
  const DWORD flags =
      FILE_ATTRIBUTE_NORMAL | (mode == ReadMode::kText ? FILE_FLAG_SEQUENTIAL_SCAN : 0);
  const HANDLE h =
      ::CreateFileW(wide.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, flags, nullptr);
  if (!Valid(h)) return OpenReadFailure(path);  // a directory gives ERROR_ACCESS_DENIED: 5
  handle_ = h;
  FileInfo info;
  if (const IoCode code = Info(info); code != kOk) {
    Close();
    return code;
  }
  if (info.kind == FileKind::kDirectory) {
    Close();
    return kAccessDenied;
  }
  held_ = mode == ReadMode::kText;
  held_id_ = info.id;
  return kOk;
}

IoCode File::HoldAsText() noexcept {
  if (!is_open()) return kFileNotOpen;
  // The sharing is fixed already; only a directory is refused. A handle whose file the system
  // will not describe (wine gives standard input redirected from a host file so) is taken as it
  // is: reading it reports any real fault.
  FileInfo info;
  if (Info(info) == kOk && info.kind == FileKind::kDirectory) {
    Close();
    return kAccessDenied;
  }
  held_ = true;
  held_id_ = info.id;
  return kOk;
}

IoCode File::CreateEmptied(const std::string& path) noexcept {
  Close();
  if (path.empty()) return kFileNotFound;
  std::wstring wide;
  if (!win32::WidePath(path, wide)) return kInvalidFilename;
  // OPEN_ALWAYS and then emptying, rather than CREATE_ALWAYS: a file held by a reader is refused
  // (ERROR_SHARING_VIOLATION) before anything is touched, and a hidden or system file keeps its
  // attributes instead of failing.
  const HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (!Valid(h)) {
    const DWORD err = ::GetLastError();
    return err == ERROR_FILE_NOT_FOUND ? kInvalidFilename : CodeFromWin32(err);
  }
  handle_ = h;
  FileInfo info;
  if (const IoCode code = Info(info); code != kOk) {
    Close();
    return code;
  }
  if (info.kind == FileKind::kDirectory) {
    Close();
    return kAccessDenied;
  }
  // Devices (NUL, CON) cannot be emptied and need not be.
  if (info.kind == FileKind::kRegular && info.size != 0 && !::SetEndOfFile(h)) {
    const IoCode code = LastCode();
    Close();
    return code;
  }
  return kOk;
}

IoCode File::OpenStd(StdStream stream) noexcept {
  Close();
  const DWORD which = stream == StdStream::kInput    ? STD_INPUT_HANDLE
                      : stream == StdStream::kOutput ? STD_OUTPUT_HANDLE
                                                     : STD_ERROR_HANDLE;
  const HANDLE std_handle = ::GetStdHandle(which);
  if (!Valid(std_handle)) return kFileNotOpen;
  HANDLE copy = INVALID_HANDLE_VALUE;
  if (!::DuplicateHandle(::GetCurrentProcess(), std_handle, ::GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    return LastCode();
  }
  handle_ = copy;
  return kOk;
}

IoCode File::OpenStreamRead(const std::string& path) noexcept {
  Close();
  if (path.empty()) return kFileNotFound;
  std::wstring wide;
  if (!win32::WidePath(path, wide)) return kInvalidFilename;
  const HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (!Valid(h)) return OpenReadFailure(path);  // a directory gives ERROR_ACCESS_DENIED: 5
  handle_ = h;
  FileInfo info;
  IoCode code = Info(info);
  if (code == kOk && info.kind == FileKind::kDirectory) code = kAccessDenied;
  if (code != kOk) Close();
  return code;
}

IoCode File::OpenExistingWrite(const std::string& path) noexcept {
  Close();
  if (path.empty()) return kFileNotFound;
  std::wstring wide;
  if (!win32::WidePath(path, wide)) return kInvalidFilename;
  const HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (!Valid(h)) return LastCode();
  handle_ = h;
  return kOk;
}

IoCode File::Rewind() noexcept {
  if (!is_open()) return kFileNotOpen;
  LARGE_INTEGER zero{};
  return ::SetFilePointerEx(handle_, zero, nullptr, FILE_BEGIN) ? kOk : LastCode();
}

IoCode File::CheckWritable() const noexcept { return is_open() ? kOk : kFileNotOpen; }

std::size_t File::Read(void* buffer, std::size_t n) {
  if (!is_open()) ThrowIoError(kFileNotOpen);
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(n < kMaxTransfer ? n : kMaxTransfer);
  if (!::ReadFile(handle_, buffer, want, &got, nullptr)) {
    const DWORD err = ::GetLastError();
    // A pipe whose writer has gone, or the end of a file: the end of the data.
    if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) return 0;
    ThrowIoError(CodeFromWin32(err));
  }
  return got;
}

std::size_t File::WriteSome(const void* buffer, std::size_t n) {
  if (!is_open()) ThrowIoError(kFileNotOpen);
  DWORD put = 0;
  const DWORD want = static_cast<DWORD>(n < kMaxTransfer ? n : kMaxTransfer);
  if (!::WriteFile(handle_, buffer, want, &put, nullptr)) ThrowIoError(LastCode());
  return put;
}

void File::WriteAll(const void* buffer, std::size_t n) {
  const char* p = static_cast<const char*>(buffer);
  while (n > 0) {
    const std::size_t w = WriteSome(p, n);
    if (w == 0) ThrowIoError(kDiskFull);  // no progress and no error: a full medium, not a spin
    p += w;
    n -= w;
  }
}

std::uint64_t File::Size() {
  if (!is_open()) ThrowIoError(kFileNotOpen);
  FileInfo info;
  if (const IoCode code = Info(info); code != kOk) ThrowIoError(code);
  return info.size;
}

IoCode File::Info(FileInfo& info) const noexcept {
  if (!is_open()) return kFileNotOpen;
  return InfoOfHandle(handle_, info);
}

// ---------------------------------------------------------------------------------------------
// Paths and the program

IoCode PathInfo(const std::string& path, FileInfo& info) noexcept {
  if (path.empty()) return kFileNotFound;
  std::wstring wide;
  if (!win32::WidePath(path, wide)) return kInvalidFilename;
  // Attributes only: no share mode of another opener stands in the way. Backup semantics let a
  // directory be opened; links are followed.
  const HANDLE h = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (!Valid(h)) return LastCode();
  const IoCode code = InfoOfHandle(h, info);
  ::CloseHandle(h);
  return code;
}

namespace {

HANDLE StdHandle(StdStream stream) {
  return ::GetStdHandle(stream == StdStream::kInput    ? STD_INPUT_HANDLE
                        : stream == StdStream::kOutput ? STD_OUTPUT_HANDLE
                                                       : STD_ERROR_HANDLE);
}

}  // namespace

IoCode StdInfo(StdStream stream, FileInfo& info) noexcept {
  const HANDLE h = StdHandle(stream);
  if (!Valid(h)) return kFileNotOpen;
  return InfoOfHandle(h, info);
}

bool IsTerminal(StdStream stream) noexcept {
  const HANDLE h = StdHandle(stream);
  DWORD mode = 0;
  return Valid(h) && ::GetConsoleMode(h, &mode) != 0;
}

void EnsureStdStreams() noexcept {
  // Only streams that have a handle: the C library may treat a stream without one as a bad
  // argument and end the program.
  if (Valid(StdHandle(StdStream::kOutput))) _setmode(_fileno(stdout), _O_BINARY);
  if (Valid(StdHandle(StdStream::kError))) _setmode(_fileno(stderr), _O_BINARY);
}

bool BytesReadByProcess(std::uint64_t& count) noexcept {
  IO_COUNTERS io;
  if (!::GetProcessIoCounters(::GetCurrentProcess(), &io)) return false;
  count = io.ReadTransferCount;
  return true;
}

bool EntryExists(const std::string& path) noexcept {
  std::wstring wide;
  return !path.empty() && win32::WidePath(path, wide) &&
         ::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool FileExists(const std::string& path) noexcept {
  FileInfo info;
  return PathInfo(path, info) == kOk && info.kind != FileKind::kDirectory;
}

void DeleteFileQuietly(const std::string& path) noexcept {
  std::wstring wide;
  if (!path.empty() && win32::WidePath(path, wide)) ::DeleteFileW(wide.c_str());
}

bool SameFile(const std::string& a, const std::string& b) noexcept {
  FileInfo ia;
  FileInfo ib;
  return PathInfo(a, ia) == kOk && PathInfo(b, ib) == kOk && ia.kind != FileKind::kOther &&
         ia.id == ib.id;
}

void AdviseLargePages(void*, std::size_t) noexcept {}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr || count != argc) {
    if (wide != nullptr) ::LocalFree(wide);
    return std::vector<std::string>(argv, argv + argc);
  }
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(win32::Utf8(wide[i]));
  ::LocalFree(wide);
  return args;
}

std::vector<std::string> ExpandWildcards(const std::string& arg) {
  const std::size_t folder_end = arg.find_last_of("/\\:");
  const std::size_t name_start = folder_end == std::string::npos ? 0 : folder_end + 1;
  const std::size_t wildcard = arg.find_first_of("*?");
  if (wildcard == std::string::npos || wildcard < name_start) return {arg};
  std::wstring pattern;
  if (!win32::WidePath(arg, pattern)) return {arg};
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return {arg};
  std::vector<std::string> names;
  try {
    do {
      const std::wstring_view name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      names.push_back(arg.substr(0, name_start) + win32::Utf8(name));
    } while (::FindNextFileW(search, &found));
  } catch (...) {
    ::FindClose(search);
    throw;
  }
  ::FindClose(search);
  if (names.empty()) return {arg};
  std::sort(names.begin(), names.end());  // UTF-8 in byte order is code-point order
  return names;
}

bool WriteConsoleText(int stream, std::string_view utf8) noexcept {
  HANDLE console = ::GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (!Valid(console) || !::GetConsoleMode(console, &mode)) return false;
  // Converted and written a piece at a time, cut only in front of a UTF-8 lead byte.
  constexpr std::size_t kPiece = 4096;
  wchar_t wide[kPiece];
  while (!utf8.empty()) {
    std::size_t n = std::min(utf8.size(), kPiece);
    while (n < utf8.size() && n > 1 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
    const int count = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(n), wide,
                                            static_cast<int>(kPiece));
    for (int done = 0; done < count;) {
      DWORD written = 0;
      if (!::WriteConsoleW(console, wide + done, static_cast<DWORD>(count - done), &written,
                           nullptr) ||
          written == 0) {
        return true;  // a console that takes nothing: nothing else would show either
      }
      done += static_cast<int>(written);
    }
    utf8.remove_prefix(n);
  }
  return true;
}

std::size_t OpenFileLimit() noexcept { return 8192; }

std::uint64_t MemoryLimit() noexcept { return 0; }

std::string ProgramPath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::string();
    if (n < buf.size()) return win32::Utf8(std::wstring_view(buf.data(), n));
    buf.resize(buf.size() * 2);
  }
}

std::string NameKey(const std::string& path) {
  std::wstring wide;
  if (!win32::WidePath(path, wide) || wide.empty()) return path;
  std::wstring upper(wide.size(), L'\0');
  // The invariant locale's capitals, as the file system's own table has them.
  const int n = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(),
                                static_cast<int>(wide.size()), upper.data(),
                                static_cast<int>(upper.size()), nullptr, nullptr, 0);
  if (n <= 0) return path;
  upper.resize(static_cast<std::size_t>(n));
  for (wchar_t& c : upper) {
    if (c == L'/') c = L'\\';
  }
  return win32::Utf8(upper);
}

std::string DirectoryPart(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// GetFullPathNameW rather than std::filesystem: the standard library's path operations bring
// about 800 KB of locale and conversion code into the statically linked window program.
std::string FullPath(const std::string& path) {
  std::wstring wide;
  if (path.empty() || !win32::WidePath(path, wide)) return path;
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return path;
    if (n < full.size()) return win32::Utf8(std::wstring_view(full.data(), n));
    full.resize(n);  // n: the size needed, its terminating NUL included
  }
}

}  // namespace perekod::rt::os
