// Tests of the I/O error: the message table and the errno mapping.
#include "runtime/io_error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "runtime/os.h"

namespace perekod::rt {
namespace {

TEST(IoErrorMessage, Table) {
  const struct {
    int code;
    const char* message;
  } kCases[] = {
      {2, "File not found"},        {3, "Invalid filename"},
      {4, "Too many open files"},   {5, "File access denied"},
      {100, "Read beyond end of file"}, {101, "Disk full"},
      {106, "Invalid numeric input"}, {150, "File changed by another program"},
      {0, "I/O error 0"},
      {1, "I/O error 1"},           {29, "I/O error 29"},
      {32, "I/O error 32"},         {103, "I/O error 103"},
      {1028, "I/O error 1028"},     {-7, "I/O error -7"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    const IoCode code{c.code};
    EXPECT_EQ(IoErrorMessage(code), c.message);
    const IoError e(code);
    EXPECT_EQ(e.code(), c.code);
    EXPECT_STREQ(e.what(), c.message);
  }
}

TEST(CodeFromErrno, Table) {
  const struct {
    int err;
    int code;
  } kCases[] = {
      {ENOENT, 2},      {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ELOOP, 3},     {EINVAL, 3},
      {EMFILE, 4},      {ENFILE, 4},  {EACCES, 5},       {EPERM, 5},     {EROFS, 5},
      {EISDIR, 5},      {ETXTBSY, 5}, {ENOSPC, 101},     {EFBIG, 101},
      {EBADF, 103},     {EIO, 29},    {ENXIO, 1000 + ENXIO}, {EAGAIN, 1000 + EAGAIN},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.err);
    EXPECT_EQ(CodeFromErrno(c.err), c.code);
  }
#if defined(EDQUOT)
  EXPECT_EQ(CodeFromErrno(EDQUOT), 101);
#endif
}

#if defined(_WIN32)
TEST(CodeFromWin32, Table) {
  // Win32 error numbers as the system's error list gives them.
  const struct {
    unsigned long err;
    int code;
  } kCases[] = {
      {0, 0},      {2, 2},      {3, 3},     {4, 4},     {5, 5},       {6, 103},
      {19, 5},     {29, 29},    {30, 29},   {32, 32},   {33, 32},     {39, 101},
      {112, 101},  {1295, 101}, {123, 3},   {161, 3},   {206, 3},     {267, 3},
      {87, 87},    {183, 183},  {100, 10100}, {101, 10101}, {150, 10150},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.err);
    EXPECT_EQ(os::CodeFromWin32(c.err), c.code);
  }
}
#endif

TEST(ThrowErrno, RaisesMappedCode) {
  try {
    ThrowErrno(ENOSPC);
    FAIL() << "no exception";
  } catch (const IoError& e) {
    EXPECT_EQ(e.code(), 101);
    EXPECT_STREQ(e.what(), "Disk full");
  }
  try {
    ThrowIoError(kSharingViolation);
    FAIL() << "no exception";
  } catch (const IoError& e) {
    EXPECT_EQ(e.code(), 32);
    EXPECT_STREQ(e.what(), "I/O error 32");
  }
}

}  // namespace
}  // namespace perekod::rt
