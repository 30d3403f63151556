// Trimming and word extraction over byte strings.
//
// A space is byte 0x20 alone; tab and no-break space are ordinary bytes. A word is a maximal run
// of bytes outside the delimiter set. The trims only look at the ends of a string and erase the
// trimmed bytes in one step (linear time, whatever the length).
#include "__Str/words.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace perekod::str {
namespace {

inline bool IsMember(const ByteSet& set, char c) {
  return set.test(static_cast<unsigned char>(c));
}

}  // namespace

void TrimSpacesRight(std::string& s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  s.resize(n);
}

void TrimSpacesLeft(std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  s.erase(0, i);
}

void TrimSpaces(std::string& s) {
  TrimSpacesRight(s);
  TrimSpacesLeft(s);
}

void TrimCharsRight(ByteSet delims, std::string& s) {
  std::size_t n = s.size();
  while (n > 0 && IsMember(delims, s[n - 1])) --n;
  s.resize(n);
}

void TrimCharsLeft(ByteSet delims, std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && IsMember(delims, s[i])) ++i;
  s.erase(0, i);
}

void TrimChars(ByteSet delims, std::string& s) {
  TrimCharsRight(delims, s);
  TrimCharsLeft(delims, s);
}

// Works on `source` itself as the working copy (it is ours, taken by value). The scan looks at
// each byte of the working copy at most once and stops at the index-th word. Positions beyond
// the signed 32-bit range (working copies over 2 GiB) are reported as INT32_MAX.
void ExtractWordPos(ByteSet delims, std::string source, std::uint8_t index, std::int32_t& pos,
                    std::string& word, std::uint16_t& status) {
  pos = 0;
  std::string& work = source;
  TrimSpaces(work);
  TrimChars(delims, work);
  TrimSpaces(work);
  word.clear();

  if (index == 0) {
    word = std::move(work);
    status = kWordFound;
  } else if (work.empty()) {
    status = kSourceEmpty;
  } else {
    status = kWordMissing;
    const std::size_t n = work.size();
    unsigned count = 0;
    std::size_t i = 0;
    while (i < n) {
      while (i < n && IsMember(delims, work[i])) ++i;  // empty runs count for nothing
      if (i == n) break;
      const std::size_t start = i;
      while (i < n && !IsMember(delims, work[i])) ++i;
      if (++count == index) {
        word.assign(work, start, i - start);
        constexpr std::size_t kMaxPos = std::numeric_limits<std::int32_t>::max();
        pos = static_cast<std::int32_t>(start + 1 < kMaxPos ? start + 1 : kMaxPos);
        status = kWordFound;
        break;
      }
    }
  }
  TrimSpaces(word);
}

bool ExtractWord(ByteSet delims, std::string source, std::uint8_t index, std::string& word) {
  word.clear();
  TrimSpaces(source);
  if (source.empty()) return false;
  std::int32_t pos = 0;
  std::uint16_t status = kWordMissing;
  ExtractWordPos(delims, std::move(source), index, pos, word, status);
  return status == kWordFound;
}

}  // namespace perekod::str
