// Windows-1251 bytes as Qt text, on the transcoder's table of the code page.
#include "app/qt/cp1251.h"

#include "transcode/encoding.h"

namespace perekod::app {

QString DecodeCp1251(std::string_view bytes) {
  const auto& page = transcode::CodePoints(transcode::Encoding::kWin1251);
  QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
  QChar* out = text.data();
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == '\r' && i + 1 < n && bytes[i + 1] == '\n') continue;
    *out++ = QChar(page[b]);
  }
  text.truncate(out - text.constData());
  return text;
}

}  // namespace perekod::app
