// Mojibake repair of one line: which chain of wrong decodes (chains.h) explains the line best,
// judged by the detector's letter-pair model of Russian, and the line with that chain undone.
//
// A line is changed only when some chain can be undone on it and its result scores clearly more
// Russian than the line itself (by at least kMarginNats, and by at least kMarginPerLetter for each
// Russian letter of the result), and the result is plain Russian: at least kMinLetters Russian
// letters and at least half as many as the line had, a score of at least kMinNatsPerLetter per
// letter (about the noise level of the detector), no more odd characters than the line had, and at
// most one for every kLettersPerOdd Russian letters. Clean Russian, English, code, numbers and other scripts stay as
// they are: a chain applies only to text it could have made, and the margin keeps lines that are
// already good Russian from being "improved". Ties go to the shorter chain.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "repair/chains.h"

namespace perekod::repair {

inline constexpr double kMarginNats = 12.0;
inline constexpr double kMarginPerLetter = 0.5;
inline constexpr int kLettersPerOdd = 8;
inline constexpr int kMinLetters = 3;
inline constexpr double kMinNatsPerLetter = -5.5;

// How Russian a text is. `score` is the sum, in nats, of the letter-pair log-probabilities of its
// Russian letters (case folded, runs of other characters as boundaries), less a penalty for a
// capital after a small letter inside a word, for a Russian letter touching a Latin one, for
// punctuation outside ASCII, and more for any other character outside ASCII that is no Russian
// letter (the marks of mojibake); `odd` counts those last characters.
struct Russianness {
  double score = 0;
  int letters = 0;  // Russian letters
  int upper = 0;    // of them, capitals
  int odd = 0;      // characters outside ASCII that are neither Russian letters nor punctuation
};
Russianness RussianScore(std::u32string_view text);

struct LineVerdict {
  bool changed = false;
  Chain chain;            // the chain undone (changed), or the best one found but not undone
  bool suspect = false;   // not changed, yet the line looks broken (partly lost, or mixed)
};

class Repairer {
 public:
  // With a fixed chain (count > 0) every line is undone by that chain wherever it can be and
  // scores no worse; with none, each line gets the best of all chains.
  explicit Repairer(const Chain& fixed = {});

  // Repairs one line of UTF-8 text (no line end). Returns the verdict; when `changed`, the
  // repaired line's UTF-8 is in `out`. A line that is not valid UTF-8 is never changed.
  LineVerdict RepairLine(std::string_view line, std::string& out);

  // The chain that explains the most of `lines` (a file broken in one piece): the one whose
  // undoing gains the most score over all of them, if that clearly beats leaving them alone.
  static Chain ChooseChain(const std::vector<std::string_view>& lines);

 private:
  struct Best {
    Chain chain;
    Russianness r;
  };
  // A line's code points (or bytes), in room that is kept from line to line and never filled in
  // advance (a std::u32string zeroes what it grows by, and the lines' lengths go up and down).
  template <typename T>
  class Buffer {
   public:
    // Room for `n` items at least; what was there is lost when it has to grow.
    T* Room(std::size_t n);
    void SetSize(std::size_t n) { size_ = n; }
    auto view() const { return std::basic_string_view<T>(data_.get(), size_); }
    const T* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    void Assign(const Buffer& other);
    void Swap(Buffer& other) noexcept;

   private:
    std::unique_ptr<T[]> data_;
    std::size_t size_ = 0;
    std::size_t room_ = 0;
  };
  using Codes = Buffer<char32_t>;
  // Decodes or undoes into `to` (room for `n` characters), by `fill`, which gives the length or
  // kCannotUndo; false on the latter.
  template <typename Fill>
  static bool Into(Codes& to, std::size_t n, Fill fill);
  // Every chain on text_ (held, with ASCII, by the single-byte pages of bit mask `pages`), the
  // best one into `best` and where its undoing lies into best_in_.
  void Search(const Russianness& own, unsigned pages, Best& best);
  // Tries the chain `chain` whose undone text is `undone`, against the line's own `own`; true
  // when it became the best.
  static bool Consider(const Chain& chain, std::u32string_view undone, const Russianness& own,
                       Best& best);
  // The same for the reading of a step between two single-byte pages, given by the line's bytes
  // in the page it was read as (`bytes`) and the page it was written in (`written`).
  static bool ConsiderBytes(const Chain& chain, const Buffer<unsigned char>& bytes, Page written,
                            const Russianness& own, Best& best);
  // Whether the reading `r` (scored with at most `max_odd` odd characters) becomes the best.
  static bool Accept(const Chain& chain, const Russianness& r, int max_odd,
                     const Russianness& own, Best& best);

  Chain fixed_;
  Codes text_, middle_, undone_, best_text_;
  // The line written in each single-byte page (by Page), while a search needs it.
  std::array<Buffer<unsigned char>, kPages> page_bytes_;
  // Where the best reading lies: in best_text_; as the UTF-8 of page_bytes_[bytes] (an undone
  // "UTF-8 read as a page"); or as the characters of page `page` whose bytes are
  // page_bytes_[bytes] (an undone step between two single-byte pages).
  struct BestIn {
    enum Kind : std::uint8_t { kText, kUtf8Bytes, kPageBytes } kind = kText;
    int bytes = 0;
    Page page = Page::kUtf8;
  };
  BestIn best_in_;
  std::u32string whole_;  // the fixed chain's undoing
};

}  // namespace perekod::repair
