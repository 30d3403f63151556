// Tests of the streaming UTF-8 validator: a table of texts (RFC 3629's invalid forms among them),
// each fed whole and cut at every point into two and three pieces, which must all agree on the
// status and on where the valid part ends.
#include "transcode/utf8_validator.h"

#include <gtest/gtest.h>

#include <string>

namespace perekod::transcode {
namespace {

using Status = Utf8Validator::Status;

struct Expected {
  Status status;
  std::uint64_t settled;
};

Expected FeedInThreePieces(const std::string& text, std::size_t cut1, std::size_t cut2) {
  Utf8Validator v;
  v.Feed(std::string_view(text).substr(0, cut1));
  v.Feed(std::string_view(text).substr(cut1, cut2 - cut1));
  v.Feed(std::string_view(text).substr(cut2));
  v.Finish();
  return {v.status(), v.settled()};
}

TEST(Utf8ValidatorTest, AgreesHoweverTheInputIsCut) {
  const std::string cyrillic = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";  // Привет
  const struct {
    std::string text;
    Status status;
    std::uint64_t settled;
  } cases[] = {
      {"", Status::kValid, 0},
      {"plain ASCII\r\n", Status::kValid, 13},
      {cyrillic + ", \xE2\x84\x96 5 \xF0\x9F\x98\x80", Status::kValid, 24},
      {std::string(100, 'a') + cyrillic, Status::kValid, 112},  // past a vector block
      {"ab\xC0\xAF" "cd", Status::kInvalid, 2},                  // overlong
      {"\xED\xA0\x80", Status::kInvalid, 0},                     // surrogate
      {"x\xF4\x90\x80\x80", Status::kInvalid, 1},                // above U+10FFFF
      {cyrillic + "\xFF" + cyrillic, Status::kInvalid, 12},
      {"\xD0" "A", Status::kInvalid, 0},                         // continuation missing
      {"a\x80", Status::kInvalid, 1},                            // stray continuation
      {cyrillic + "\xE2\x84", Status::kTruncated, 12},
      {"\xF0\x9F\x98", Status::kTruncated, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    for (std::size_t a = 0; a <= c.text.size(); ++a) {
      for (std::size_t b = a; b <= c.text.size(); ++b) {
        const Expected e = FeedInThreePieces(c.text, a, b);
        ASSERT_EQ(e.status, c.status) << "cut at " << a << ", " << b;
        ASSERT_EQ(e.settled, c.settled) << "cut at " << a << ", " << b;
      }
    }
  }
}

TEST(Utf8ValidatorTest, HoldsACutSequenceAndStopsAtTheFirstInvalidOne) {
  Utf8Validator v;
  EXPECT_TRUE(v.Feed("ab\xE2\x84"));
  EXPECT_FALSE(v.complete());
  EXPECT_EQ(v.held(), "\xE2\x84");
  EXPECT_EQ(v.settled(), 2u);
  EXPECT_TRUE(v.Feed("\x96"));
  EXPECT_TRUE(v.complete());
  EXPECT_EQ(v.settled(), 5u);
  EXPECT_FALSE(v.Feed("\xC0\xAF"));
  EXPECT_FALSE(v.Feed("valid again"));  // later bytes are not looked at
  EXPECT_EQ(v.settled(), 5u);
  EXPECT_FALSE(v.Finish());
  EXPECT_EQ(v.status(), Utf8Validator::Status::kInvalid);
  EXPECT_TRUE(IsValidUtf8("\xD0\x81"));
  EXPECT_FALSE(IsValidUtf8("\xD0"));
}

}  // namespace
}  // namespace perekod::transcode
