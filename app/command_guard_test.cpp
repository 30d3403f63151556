// The windows' dispatch point: what the error box says for each kind of failure, and that the
// pending pane lines are shown before it (or dropped when even that fails).
#include "app/command_guard.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "app/pane_text.h"
#include "runtime/io_error.h"

namespace perekod::app {
namespace {

TEST(RunCommand, ShowsTheFailureAfterTheLinesAndNeverLetsItOut) {
  const struct {
    const char* name;
    std::function<void()> call;
    bool flush_fails;
    std::string events;
  } kCases[] = {
      {"normal end", [] {}, false, "call flush "},
      {"I/O error", [] { throw rt::IoError(rt::kFileNotFound); }, false,
       "call flush error(File not found) flush "},
      {"pane error", [] { throw PaneError("Text exceeds memo capacity"); }, false,
       "call flush error(Text exceeds memo capacity) flush "},
      {"no memory", [] { throw std::bad_alloc(); }, false,
       "call flush error(Out of memory) flush "},
      {"not a std::exception", [] { throw 7; }, false, "call flush error(Unknown error) flush "},
      {"lines that cannot be shown are dropped", [] { throw std::runtime_error("x"); }, true,
       "call flush drop error(x) flush drop "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string events;
    RunCommand(
        [&] {
          events += "call ";
          c.call();
        },
        [&] {
          events += "flush ";
          if (c.flush_fails) throw std::bad_alloc();
        },
        [&] { events += "drop "; },
        [&](const std::string& message) { events += "error(" + message + ") "; });
    EXPECT_EQ(events, c.events);
  }
  // A failing error box is lost too.
  EXPECT_NO_THROW(RunCommand([] { throw 1; }, [] {}, [] {},
                             [](const std::string&) { throw std::runtime_error("box"); }));
}

}  // namespace
}  // namespace perekod::app
