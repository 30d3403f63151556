// The one retry helper for system calls that an arriving signal may interrupt (POSIX side of the
// operating-system seam).
#pragma once

#include <cerrno>

namespace perekod::rt::posix {

// Calls `call` until it returns something other than -1 with errno EINTR; returns that result
// (errno still tells the failure when it is -1).
template <typename Call>
auto RetryOnEintr(Call call) -> decltype(call()) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

}  // namespace perekod::rt::posix
