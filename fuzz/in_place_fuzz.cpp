// Fuzzes the in-place path: perekod-cli's encrypt/decrypt --in-place (cli::RunCipher) and the
// runtime's safe replacement beneath it, on real files in a private directory (on tmpfs where
// there is one, so that flushing to disk costs nothing).
//
// Input: the first byte says decrypt (bit 0), code-page wrap (bit 1), --lossy (bit 2), what
// happens to the file before a direct replacement commits (bits 3-4: nothing, abandon, another
// file renamed over it, removed) and the text buffers' size (bits 5-7: 1 byte to 8 KiB, so that
// short files meet the buffers' edges); the rest is the file. Properties checked:
//   - an in-place run that succeeds leaves exactly what the cipher writes from the file to a new
//     file; one that fails leaves the file byte for byte as it was; it fails exactly when
//     encrypting without --lossy and decrypting the result would not give the file back byte for
//     byte (a Ctrl-Z tail, line ends other than CR LF and a missing last line break count too);
//   - a replacement abandoned, or whose file was swapped or removed meanwhile, changes nothing
//     (Commit gives kFileChanged for the latter two);
//   - no temporary file is ever left in the directory.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "__Files/line_cipher.h"
#include "cli/commands.h"
#include "runtime/io_error.h"
#include "runtime/safe_replace.h"
#include "runtime/text_file.h"

namespace {

namespace rt = perekod::rt;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "in_place_fuzz: %s\n", what);
    __builtin_trap();
  }
}

// The private directory, removed at exit; a plain array so that it outlives every destructor.
char g_dir[] = "/dev/shm/perekod-in-place-fuzz-XXXXXX";
char g_dir_fallback[] = "/tmp/perekod-in-place-fuzz-XXXXXX";
const char* g_made = nullptr;

const char* const kNames[] = {"file", "reference", "back", "other"};

void RemoveDir() {
  for (const char* name : kNames) ::unlink((std::string(g_made) + "/" + name).c_str());
  ::rmdir(g_made);
}

std::string Dir() {
  if (g_made == nullptr) {
    g_made = ::mkdtemp(g_dir) != nullptr ? g_dir : ::mkdtemp(g_dir_fallback);
    Check(g_made != nullptr, "mkdtemp failed");
    std::atexit(RemoveDir);
  }
  return g_made;
}

std::string Path(const char* name) { return Dir() + "/" + name; }

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Check(out.good(), "cannot write a file");
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in the directory.
std::set<std::string> Entries() {
  std::set<std::string> names;
  DIR* dir = ::opendir(Dir().c_str());
  Check(dir != nullptr, "opendir failed");
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  ::closedir(dir);
  return names;
}

void CheckNoTemporaryFiles() {
  for (const std::string& name : Entries()) {
    Check(name.find(".perekod-") == std::string::npos, "a temporary file was left");
  }
}

// cli::RunCipher with --in-place, its complaints kept off the fuzzer's output.
int RunInPlace(bool decrypt, bool wrap, bool lossy) {
  perekod::cli::CipherOptions options;
  options.decrypt = decrypt;
  options.dos_wrap = wrap;
  options.in_place = true;
  options.lossy = lossy;
  options.input = Path("file");
  std::fflush(stderr);
  const int saved = ::dup(2);
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 2);
  ::close(null);
  const int status = perekod::cli::RunCipher(options);
  ::dup2(saved, 2);
  ::close(saved);
  return status;
}

// Buffers for the reference runs: large enough for one fill per short file, small enough to cost
// no allocation time.
constexpr rt::TextBufferSizes kReferenceBuffers = {8192, 8192};

void CheckCliInPlace(const std::string& text, bool decrypt, bool wrap, bool lossy,
                     rt::TextBufferSizes buffers) {
  WriteBytes(Path("file"), text);
  rt::SetTextBufferSizes(kReferenceBuffers);
  perekod::files::CryptTextFile(decrypt, wrap, false, Path("file"), Path("reference"));
  const std::string reference = ReadBytes(Path("reference"));
  bool loses = false;
  if (!decrypt && !lossy) {
    perekod::files::CryptTextFile(true, wrap, false, Path("reference"), Path("back"));
    loses = ReadBytes(Path("back")) != text;
  }

  rt::SetTextBufferSizes(buffers);
  const int status = RunInPlace(decrypt, wrap, lossy);
  if (loses) {
    Check(status == perekod::cli::kExitIoError, "a lossy encryption was not refused");
    Check(ReadBytes(Path("file")) == text, "a refused run changed the file");
  } else {
    Check(status == perekod::cli::kExitOk, "an in-place run failed");
    Check(ReadBytes(Path("file")) == reference, "in place differs from the cipher's output");
  }
  CheckNoTemporaryFiles();
}

void CheckReplacement(const std::string& text, int event) {
  WriteBytes(Path("file"), text);
  WriteBytes(Path("other"), "other");
  {
    rt::SafeReplace replace;
    Check(replace.Begin(Path("file")) == 0, "Begin failed");
    int fd = -1;
    Check(replace.OpenResult(fd) == 0, "OpenResult failed");
    Check(::write(fd, "new", 3) == 3, "cannot write the result");
    ::close(fd);
    switch (event) {
      case 1:
        replace.Abandon();
        Check(ReadBytes(Path("file")) == text, "an abandoned replacement changed the file");
        break;
      case 2:
        Check(::rename(Path("other").c_str(), Path("file").c_str()) == 0, "rename failed");
        Check(replace.Commit() == rt::kFileChanged, "a swapped file was replaced");
        Check(ReadBytes(Path("file")) == "other", "the swapped-in file was changed");
        break;
      default:
        Check(::unlink(Path("file").c_str()) == 0, "unlink failed");
        Check(replace.Commit() == rt::kFileChanged, "a removed file was replaced");
        Check(::access(Path("file").c_str(), F_OK) != 0, "a removed file came back");
        break;
    }
  }
  CheckNoTemporaryFiles();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  // Inputs are short: buffers beyond a few KiB behave alike and only cost allocation time.
  static constexpr std::size_t kBuffers[] = {1, 2, 7, 16, 64, 509, 4096, 8192};
  const std::size_t buffer = kBuffers[flags >> 5];
  const int event = (flags >> 3) & 3;
  if (event == 0) {
    CheckCliInPlace(text, (flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0, {buffer, buffer});
  } else {
    CheckReplacement(text, event);
  }
  return 0;
}
