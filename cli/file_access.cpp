// perekod-cli's raw file access over the operating-system seam: opening inputs and outputs,
// silent reads, and file identity.
#include "cli/file_access.h"

#include "cli/messages.h"
#include "runtime/io_error.h"

namespace perekod::cli {

namespace os = rt::os;

rt::IoCode OpenInput(const std::string& name, os::File& file) {
  return IsStd(name) ? file.OpenStd(os::StdStream::kInput) : file.OpenStreamRead(name);
}

rt::IoCode OpenExistingOutput(const std::string& name, os::File& file) {
  return IsStd(name) ? file.OpenStd(os::StdStream::kOutput) : file.OpenExistingWrite(name);
}

rt::IoCode ReadSome(os::File& file, char* buffer, std::size_t n, std::size_t& got) {
  got = 0;
  try {
    got = file.Read(buffer, n);
  } catch (const rt::IoError& e) {
    return e.code();
  }
  return rt::kOk;
}

std::string BaseName(const std::string& path) {
  return path.substr(os::DirectoryPart(path).size());
}

namespace {

// What `name` names (after links), or what standard stream `std_stream` is for "-".
bool InfoOf(const std::string& name, os::StdStream std_stream, os::FileInfo& info) {
  return (IsStd(name) ? os::StdInfo(std_stream, info) : os::PathInfo(name, info)) == rt::kOk;
}

}  // namespace

std::optional<FileId> IdOf(const std::string& name, os::StdStream std_stream) {
  os::FileInfo info;
  if (!InfoOf(name, std_stream, info) || info.kind != os::FileKind::kRegular) return std::nullopt;
  return info.id;
}

bool IsRegularFile(const std::string& name) {
  os::FileInfo info;
  return InfoOf(name, os::StdStream::kInput, info) && info.kind == os::FileKind::kRegular;
}

bool IsSpecialFile(const std::string& name) {
  os::FileInfo info;
  return os::PathInfo(name, info) == rt::kOk && info.kind == os::FileKind::kOther;
}

std::string OpenFailure(const std::string& name, rt::IoCode code) {
  os::FileInfo info;
  if (!IsStd(name) && os::PathInfo(name, info) == rt::kOk &&
      info.kind == os::FileKind::kDirectory) {
    return InputName(name) + ": это каталог, а не файл";
  }
  return "не удалось открыть " + InputName(name) + ": " + IoText(code);
}

namespace {

// The folder holding `name`, quoted: "." for a bare name, no closing delimiter but at a root.
std::string QuotedFolder(const std::string& name) {
  std::string folder = os::DirectoryPart(name);
  if (folder.empty()) folder = ".";
  const bool root = folder.size() == 1 || (folder.size() == 3 && folder[1] == ':');
  if (!root && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return "\"" + folder + "\"";
}

}  // namespace

std::string CreateFailure(const std::string& name, const rt::SafeReplace& replace,
                          rt::IoCode code) {
  return "не удалось создать " + OutputName(name) +
         (replace.failed_beside() ? " (временный файл в каталоге " + QuotedFolder(name) + ")"
                                  : "") +
         ": " + IoText(code);
}

std::string NoRoomBeside(const std::string& name, rt::IoCode code) {
  return "не удалось создать временный файл в каталоге " + QuotedFolder(name) + " для замены " +
         InputName(name) + ": " + IoText(code) + "; файл не изменён";
}

std::uint64_t SizeOf(const os::File& file) {
  os::FileInfo info;
  if (file.Info(info) != rt::kOk || info.kind != os::FileKind::kRegular) return 0;
  return info.size;
}

std::uint64_t SizeOf(const std::string& name) {
  os::FileInfo info;
  if (!InfoOf(name, os::StdStream::kInput, info) || info.kind != os::FileKind::kRegular) return 0;
  return info.size;
}

}  // namespace perekod::cli
