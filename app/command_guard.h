// The one catch point of a window: a command handler runs through it, so that no exception ever
// reaches the toolkit. The Qt and the Win32 window both dispatch their commands this way
// (RunCommand).
#pragma once

#include <exception>
#include <functional>
#include <new>
#include <string>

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

// A window's dispatch point: runs a command handler through RunCaught. The window's gathered pane
// lines (PaneBuffer) are handed to its panes by `flush_panes` before the error box opens and when
// the handler has ended; when even that fails (no memory for them), `drop_panes` forgets them and
// the panes stay as they were. `show_error` shows the error box for the message (the full stop is
// ErrorBoxText's business). Nothing leaves this call: a failure of the error box itself is lost,
// and the window goes on waiting for commands.
inline void RunCommand(const std::function<void()>& call, const std::function<void()>& flush_panes,
                       const std::function<void()>& drop_panes,
                       const std::function<void(const std::string&)>& show_error) noexcept {
  const auto flush_or_drop = [&]() noexcept {
    try {
      flush_panes();
    } catch (...) {
      try {
        drop_panes();
      } catch (...) {
      }
    }
  };
  RunCaught(call, [&](const char* message) {
    try {
      const std::string text(message);
      flush_or_drop();
      show_error(text);
    } catch (...) {
      // Nothing more can be shown.
    }
  });
  flush_or_drop();
}

}  // namespace perekod::app
