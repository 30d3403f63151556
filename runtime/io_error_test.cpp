// Tests of the I/O error: the message table and the errno mapping.
#include "runtime/io_error.h"

#include <gtest/gtest.h>

#include <cerrno>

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
      {EISDIR, 5},      {ETXTBSY, 5}, {ENOSPC, 101},     {EDQUOT, 101},  {EFBIG, 101},
      {EBADF, 103},     {EIO, 29},    {ENXIO, 1000 + ENXIO}, {EAGAIN, 1000 + EAGAIN},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.err);
    EXPECT_EQ(CodeFromErrno(c.err), c.code);
  }
}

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
