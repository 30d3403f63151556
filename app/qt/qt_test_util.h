// The shared test file helpers, under the names the window tests use, and readable failure
// messages for Qt's value types.
#pragma once

#include <QRect>
#include <QString>

#include <ostream>

#include "testing/test_files.h"

namespace perekod::app::testing {

using perekod::testing::ReadBytes;
using perekod::testing::WriteBytes;

}  // namespace perekod::app::testing

// Found by GoogleTest through argument-dependent lookup (the types live in the global namespace).
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QRect& rect, std::ostream* out) {
  *out << rect.x() << ',' << rect.y() << ' ' << rect.width() << 'x' << rect.height();
}
