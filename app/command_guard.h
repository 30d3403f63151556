// The one catch point of a window: a command handler runs through it, so that no exception ever
// reaches the toolkit. The Qt and the Win32 window both dispatch their commands this way.
#pragma once

#include <exception>
#include <functional>
#include <new>

namespace perekod::app {

// Runs `call`. An exception leaving it is handed to `report`, while it is being handled, as the
// message the error box shows (before the full-stop rule of ErrorBoxText): "Out of memory" for an
// allocation failure, the message of any other std::exception, "Unknown error" for anything else.
// `report` must not throw.
inline void RunCaught(const std::function<void()>& call,
                      const std::function<void(const char*)>& report) noexcept {
  try {
    call();
  } catch (const std::bad_alloc&) {
    report("Out of memory");
  } catch (const std::exception& failure) {
    report(failure.what());
  } catch (...) {
    report("Unknown error");
  }
}

}  // namespace perekod::app
