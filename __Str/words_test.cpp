// Tests of the trims and the word extractor: worked examples as tables of cases.
#include "__Str/words.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace perekod::str {
namespace {

ByteSet SetOf(const std::string& members) {
  ByteSet s;
  for (char c : members) s.set(static_cast<unsigned char>(c));
  return s;
}

TEST(Trims, Table) {
  struct Case {
    std::string in;
    std::string delims;
    std::string spaces_right, spaces_left, spaces;
    std::string chars_right, chars_left, chars;
  };
  const Case cases[] = {
      {"", ",", "", "", "", "", "", ""},
      {"   ", ",", "", "", "", "   ", "   ", "   "},
      {"  a b  ", " ", "  a b", "a b  ", "a b", "  a b", "a b  ", "a b"},
      {"\ta b\t", " \t", "\ta b\t", "\ta b\t", "\ta b\t", "\ta b", "a b\t", "a b"},
      {",,a,,b,,", ",", ",,a,,b,,", ",,a,,b,,", ",,a,,b,,", ",,a,,b", "a,,b,,", "a,,b"},
      {" ,a, ", ",", " ,a,", ",a, ", ",a,", " ,a, ", " ,a, ", " ,a, "},
      {"\xA0x\xA0", " ", "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0",
       "\xA0x\xA0"},
      {",,,", ",", ",,,", ",,,", ",,,", "", "", ""},
      {std::string("\0 x \0", 5), std::string(1, '\0'), std::string("\0 x \0", 5),
       std::string("\0 x \0", 5), std::string("\0 x \0", 5), std::string("\0 x ", 4),
       std::string(" x \0", 4), " x "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.in + "'");
    const ByteSet d = SetOf(c.delims);
    std::string s;
    s = c.in; TrimSpacesRight(s); EXPECT_EQ(s, c.spaces_right);
    s = c.in; TrimSpacesLeft(s);  EXPECT_EQ(s, c.spaces_left);
    s = c.in; TrimSpaces(s);      EXPECT_EQ(s, c.spaces);
    s = c.in; TrimCharsRight(d, s); EXPECT_EQ(s, c.chars_right);
    s = c.in; TrimCharsLeft(d, s);  EXPECT_EQ(s, c.chars_left);
    s = c.in; TrimChars(d, s);      EXPECT_EQ(s, c.chars);
  }
}

struct ExtractCase {
  std::string delims;
  std::string source;
  int index;
  std::int32_t pos;
  std::string word;
  std::uint16_t status;
  bool word_found;  // ExtractWord's result on the same arguments
};

TEST(ExtractWordPos, Table) {
  const std::string greek = "  alpha   beta gamma ";
  const ExtractCase cases[] = {
      {" ", greek, 1, 1, "alpha", kWordFound, true},
      {" ", greek, 2, 9, "beta", kWordFound, true},
      {" ", greek, 3, 14, "gamma", kWordFound, true},
      {" ", greek, 4, 0, "", kWordMissing, false},
      {" ", greek, 255, 0, "", kWordMissing, false},
      {" ", greek, 0, 0, "alpha   beta gamma", kWordFound, true},
      // Runs of delimiters are one separator; delimiters at the ends go before counting.
      {",", ",,a,b", 2, 3, "b", kWordFound, true},
      {",", ",,a,,,b,,", 2, 5, "b", kWordFound, true},
      // Words keep their spaces until the final trim; the position is the run's first byte.
      {",", "a , b", 1, 1, "a", kWordFound, true},
      {",", "a , b", 2, 4, "b", kWordFound, true},
      {",", "a, ,b", 2, 3, "", kWordFound, true},
      {",", "a, ,b", 3, 5, "b", kWordFound, true},
      // Trim order spaces, set, spaces can leave a delimiter at the front of the working copy.
      {",", ", ,a", 1, 2, "a", kWordFound, true},
      {",", " , x , ", 1, 1, "x", kWordFound, true},
      {",", " , x , ", 2, 0, "", kWordMissing, false},
      // Only delimiters.
      {",", ",,,", 0, 0, "", kWordFound, true},
      {",", ",,,", 1, 0, "", kSourceEmpty, false},
      {",", ",,,", 200, 0, "", kSourceEmpty, false},
      // Empty and all-space sources: the extractor finds the empty word for index 0, ExtractWord
      // refuses before looking.
      {" ", "", 0, 0, "", kWordFound, false},
      {" ", "", 1, 0, "", kSourceEmpty, false},
      {",", "    ", 0, 0, "", kWordFound, false},
      {",", "    ", 3, 0, "", kSourceEmpty, false},
      // Tabs are ordinary bytes unless in the set.
      {" ", "a\tb c", 1, 1, "a\tb", kWordFound, true},
      {" \t", "a\tb c", 2, 3, "b", kWordFound, true},
      // An empty set: the trimmed source is one word.
      {"", "  x y  ", 1, 1, "x y", kWordFound, true},
      {"", "  x y  ", 2, 0, "", kWordMissing, false},
      // Any byte value, NUL included.
      {std::string(1, '\0'), std::string("\xFF\0\0\x01", 4), 2, 4, "\x01", kWordFound, true},
  };
  for (const ExtractCase& c : cases) {
    SCOPED_TRACE("set '" + c.delims + "' source '" + c.source + "' index " +
                 std::to_string(c.index));
    std::int32_t pos = -1;
    std::string word = "stale";
    std::uint16_t status = 99;
    ExtractWordPos(SetOf(c.delims), c.source, static_cast<std::uint8_t>(c.index), pos, word,
                   status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(pos, c.pos);
    EXPECT_EQ(word, c.word);

    std::string w = "stale";
    EXPECT_EQ(ExtractWord(SetOf(c.delims), c.source, static_cast<std::uint8_t>(c.index), w),
              c.word_found);
    EXPECT_EQ(w, c.word_found ? c.word : "");
  }
}

}  // namespace
}  // namespace perekod::str
