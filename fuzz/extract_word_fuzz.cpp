// Fuzzes the word extractor and the trims against a plain model that follows the extraction
// rule step by step (trims one byte at a time, a run-by-run scan), and checks the invariants
// that hold whatever the input.
//
// Input layout: byte 0 the word index, byte 1 the count k of delimiter-set members, the next k
// bytes the members, the rest the source.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "__Str/words.h"

namespace {

using perekod::str::ByteSet;

void Check(bool ok) {
  if (!ok) std::abort();
}

bool In(const ByteSet& set, char c) { return set.test(static_cast<unsigned char>(c)); }

void ModelTrimSpaces(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
}

void ModelTrimChars(const ByteSet& set, std::string& s) {
  while (!s.empty() && In(set, s.back())) s.pop_back();
  while (!s.empty() && In(set, s.front())) s.erase(0, 1);
}

struct Result {
  std::int32_t pos = 0;
  std::string word;
  std::uint16_t status = 0;
};

Result ModelExtract(const ByteSet& set, const std::string& source, std::uint8_t index) {
  Result r;
  std::string work = source;
  ModelTrimSpaces(work);
  ModelTrimChars(set, work);
  ModelTrimSpaces(work);
  if (index == 0) {
    r.word = work;
    r.status = 0;
  } else if (work.empty()) {
    r.status = 6;
  } else {
    int count = 0;
    std::string run;
    bool done = false;
    for (std::size_t i = 0; i <= work.size() && !done; ++i) {
      if (i < work.size() && !In(set, work[i])) {
        if (r.pos == 0) r.pos = static_cast<std::int32_t>(i + 1);
        run += work[i];
        continue;
      }
      if (run.empty()) continue;  // an empty run changes nothing
      if (++count == index) {
        r.word = run;
        r.status = 0;
        done = true;
      } else {
        r.pos = 0;
        run.clear();
      }
    }
    if (!done) {
      r.status = 4;
      r.pos = 0;
    }
  }
  ModelTrimSpaces(r.word);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t index = data[0];
  std::size_t k = data[1];
  if (k > size - 2) k = size - 2;
  ByteSet set;
  for (std::size_t i = 0; i < k; ++i) set.set(data[2 + i]);
  const std::string source(reinterpret_cast<const char*>(data + 2 + k), size - 2 - k);

  // Trims: the same bytes as the model, nothing trimmable left at the trimmed ends.
  std::string a = source, b = source;
  perekod::str::TrimChars(set, a);
  ModelTrimChars(set, b);
  Check(a == b);
  Check(a.empty() || (!In(set, a.front()) && !In(set, a.back())));
  a = source;
  perekod::str::TrimSpaces(a);
  b = source;
  ModelTrimSpaces(b);
  Check(a == b);
  a = source;
  perekod::str::TrimSpacesLeft(a);
  perekod::str::TrimSpacesRight(a);
  Check(a == b);

  std::int32_t pos = -1;
  std::string word = "x";
  std::uint16_t status = 99;
  perekod::str::ExtractWordPos(set, source, index, pos, word, status);
  const Result m = ModelExtract(set, source, index);
  Check(status == m.status && pos == m.pos && word == m.word);

  // Invariants: a found word (index >= 1) holds no delimiter and no space at its ends, and its
  // position lies inside the working copy.
  Check(status == 0 || status == 4 || status == 6);
  Check(pos >= 0 && static_cast<std::size_t>(pos) <= source.size());
  if (status != 0) Check(word.empty() && pos == 0);
  if (status == 0 && index > 0) {
    Check(pos >= 1);
    for (char c : word) Check(!In(set, c));
    Check(word.empty() || (word.front() != ' ' && word.back() != ' '));
  }

  // ExtractWord: false on a blank source, otherwise ExtractWordPos's verdict and word.
  std::string w = "x";
  const bool found = perekod::str::ExtractWord(set, source, index, w);
  std::string trimmed = source;
  ModelTrimSpaces(trimmed);
  if (trimmed.empty()) {
    Check(!found && w.empty());
  } else {
    Check(found == (status == 0));
    Check(w == (found ? word : std::string()));
  }
  return 0;
}
