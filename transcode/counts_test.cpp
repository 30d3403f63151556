// The counting kernels at every level the machine has, against counts made here byte by byte:
// lengths around the block sizes (a CR LF pair straddling two blocks, a CR as the last byte) and
// long seeded texts past the point where the byte counters are folded into sums.
#include "transcode/counts.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "testing/kernel_levels.h"

namespace perekod::transcode {
namespace {

struct Expected {
  std::size_t lf = 0, cr = 0, crlf = 0, breaks = 0, leads = 0;
};

Expected CountByHand(const std::string& s) {
  Expected e;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    e.lf += b == '\n';
    e.cr += b == '\r';
    e.crlf += b == '\r' && i + 1 < s.size() && s[i + 1] == '\n';
    e.leads += b < 0x80 || b >= 0xC0;
  }
  e.breaks = e.lf + e.cr - e.crlf;
  return e;
}

void ExpectCounts(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const Expected e = CountByHand(s);
  EXPECT_EQ(CountByte(p, s.size(), '\n'), e.lf);
  EXPECT_EQ(CountByte(p, s.size(), '\r'), e.cr);
  EXPECT_EQ(CountCrLf(p, s.size()), e.crlf);
  EXPECT_EQ(CountBreaks(p, s.size()), e.breaks);
  EXPECT_EQ(CountLeads(p, s.size()), e.leads);
}

TEST(Counts, EdgesOfBlocks) {
  testing::ForEachKernelLevel([] {
    for (const std::size_t length : {0u, 1u, 2u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u}) {
      for (const std::size_t at : {std::size_t{0}, length / 2, length - 1}) {
        if (at >= length) continue;
        SCOPED_TRACE("length " + std::to_string(length) + ", CR LF at " + std::to_string(at));
        // "Ж" in UTF-8 around a CR LF whose CR may be the last byte of a block or of the text.
        std::string s(length, 'a');
        for (std::size_t k = 0; k + 1 < length; k += 5) s.replace(k, 2, "\xD0\x96");
        s[at] = '\r';
        if (at + 1 < length) s[at + 1] = '\n';
        ExpectCounts(s);
      }
    }
  });
}

TEST(Counts, LongSeededTexts) {
  std::mt19937 rng(15);
  const char alphabet[] = {'\r', '\n', 'a', ' ', '\xD0', '\x96', '\xE2', '\x80', '\x94', '\xFF'};
  for (const std::size_t length : {4096u, 255u * 32u + 77u, 70000u}) {
    std::string s(length, 'a');
    for (char& c : s) c = alphabet[rng() % sizeof alphabet];
    SCOPED_TRACE("length " + std::to_string(length));
    testing::ForEachKernelLevel([&] { ExpectCounts(s); });
  }
}

}  // namespace
}  // namespace perekod::transcode
