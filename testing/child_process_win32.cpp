// Child processes on Windows: CreateProcessW with inheritable file handles as the standard
// streams, the command line quoted so that CommandLineToArgvW gives the arguments back.
#include <windows.h>

#include "runtime/win32/wide.h"
#include "testing/child_process.h"

namespace perekod::testing {
namespace {

// `arg` quoted for a command line: inside double quotes, backslashes are doubled only where they
// come before a quote (escaped or the closing one).
std::wstring Quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  out += L'"';
  return out;
}

std::string LastError(const char* what) {
  return std::string(what) + " failed, Win32 error " + std::to_string(::GetLastError());
}

// Opens `stream` as an inheritable handle (nullptr for kClosed); false when it cannot.
bool OpenStream(const Stream& stream, HANDLE& handle, std::string& error) {
  handle = nullptr;
  if (stream.mode == StreamMode::kClosed) return true;
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  std::wstring path = L"NUL";
  switch (stream.mode) {
    case StreamMode::kNull:
      access = GENERIC_READ | GENERIC_WRITE;
      break;
    case StreamMode::kTruncate:
      access = GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
    case StreamMode::kAppend:  // every write lands at the end
      access = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
      disposition = OPEN_ALWAYS;
      break;
    case StreamMode::kReadWrite:
      access = GENERIC_READ | GENERIC_WRITE;
      break;
    default:
      break;
  }
  if (stream.mode != StreamMode::kNull && !rt::win32::WidePath(stream.path, path)) {
    error = "bad path \"" + stream.path + "\"";
    return false;
  }
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  handle =
      ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    handle = nullptr;
    error = LastError("CreateFileW") + " for \"" + stream.path + "\"";
    return false;
  }
  return true;
}

// Closes the parent's copies of the child's streams.
struct Handles {
  HANDLE h[3] = {nullptr, nullptr, nullptr};
  ~Handles() {
    for (HANDLE x : h) {
      if (x != nullptr) ::CloseHandle(x);
    }
  }
};

// Exit codes from 0xC0000000 on are exception codes (an access violation ...), not statuses.
int StatusOf(DWORD code) { return code >= 0xC0000000u ? -1 : static_cast<int>(code); }

}  // namespace

bool ChildProcess::Spawn(const std::vector<std::string>& argv, const Stream& in, const Stream& out,
                         const Stream& err, std::string& error) {
  std::wstring program;
  std::wstring command_line;
  for (const std::string& arg : argv) {
    std::wstring wide;
    if (!rt::win32::WidePath(arg, wide) && !arg.empty()) {
      error = "argument is no UTF-8: " + arg;
      return false;
    }
    if (program.empty()) program = wide;
    if (!command_line.empty()) command_line += L' ';
    command_line += Quoted(wide);
  }
  Handles streams;
  const Stream* const specs[3] = {&in, &out, &err};
  for (int i = 0; i < 3; ++i) {
    if (!OpenStream(*specs[i], streams.h[i], error)) return false;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = streams.h[0];
  startup.hStdOutput = streams.h[1];
  startup.hStdError = streams.h[2];
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        DETACHED_PROCESS, nullptr, nullptr, &startup, &info)) {
    error = LastError("CreateProcessW");
    return false;
  }
  ::CloseHandle(info.hThread);
  handle_ = info.hProcess;
  id_ = info.dwProcessId;
  return true;
}

bool ChildProcess::Finished() {
  if (!running_) return true;
  if (::WaitForSingleObject(handle_, 0) != WAIT_OBJECT_0) return false;
  Wait();
  return true;
}

int ChildProcess::Wait() {
  if (!running_) return status_;
  ::WaitForSingleObject(handle_, INFINITE);
  DWORD code = 0;
  status_ = ::GetExitCodeProcess(handle_, &code) ? StatusOf(code) : -1;
  ::CloseHandle(handle_);
  handle_ = nullptr;
  running_ = false;
  return status_;
}

void ChildProcess::Kill() {
  if (running_) ::TerminateProcess(handle_, 0xC000013Au);  // as Ctrl-C's status
}

}  // namespace perekod::testing
