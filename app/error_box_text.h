// The text of the error box that shows a failure which ended a command handler.
#pragma once

#include <string>
#include <string_view>

namespace perekod::app {

// The message with "." appended when its last byte is greater than 46 (the code of '.'), so every
// I/O error message ends with a full stop; an empty message stays empty.
inline std::string ErrorBoxText(std::string_view message) {
  std::string text(message);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > 46) text.push_back('.');
  return text;
}

}  // namespace perekod::app
