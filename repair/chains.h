// The wrong decodes that make mojibake, and how to undo them.
//
// A step is one wrong reading: text written in one page was read as another. Reading never fails
// (as the WHATWG decoders and most tools read): a byte a single-byte page does not define becomes
// the C1 control character of that byte. Undoing a step writes the text back in the page it was
// read as and reads those bytes in the page they were written in; that fails when a character is
// not in the page it was supposedly read as, or when the bytes are no valid UTF-8 where UTF-8 was
// written. So only text that a chain could have made is ever changed by it.
//
// A chain is one or two steps (the first is the one that happened first); at least one step of a
// two-step chain writes UTF-8, since mix-ups among the single-byte pages alone make no new text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace perekod::repair {

enum class Page : std::uint8_t { kUtf8, kWin1251, kKoi8r, kCp866, kWin1252, kLatin1 };
inline constexpr int kPages = 6;

// "UTF-8", "Windows-1251", "KOI8-R", "CP866", "Windows-1252", "Latin-1".
const char* PageName(Page page);

struct Step {
  Page written;  // the page the text was written in (UTF-8, or a Russian page)
  Page read;     // the single-byte page it was read as
  bool operator==(const Step&) const = default;
};

struct Chain {
  Step steps[2] = {};
  int count = 0;  // 0: nothing to undo
  bool operator==(const Chain& other) const {
    return count == other.count && (count < 1 || steps[0] == other.steps[0]) &&
           (count < 2 || steps[1] == other.steps[1]);
  }
};

// Russian words for a chain: "UTF-8, прочитанный как Windows-1251"; two steps are joined by
// ", затем " ("..., затем UTF-8, прочитанный как Windows-1252"), or end with ", дважды" when
// they are the same.
std::string ChainName(const Chain& chain);

// Every step that can make mojibake of Russian text: written in UTF-8, Windows-1251, KOI8-R or
// CP866, read as another of the single-byte pages (17 steps).
const std::vector<Step>& AllSteps();

// Bit (1 << page) for each single-byte page that holds every character of `text` (bits of
// Windows-1252 and Latin-1 included); 0 when one of them is in none.
unsigned PagesHolding(std::u32string_view text);

// Undoes `step` on `text` into `out`; false (with `out` unspecified) when `text` cannot have come
// from that step.
bool UndoStep(const Step& step, std::u32string_view text, std::u32string& out);

// The same into the `text.size()` characters of room at `out`, which are never read; the length
// of the result, or kCannotUndo (with `out` unspecified). For buffers that keep their room from
// line to line, with no zeroing.
inline constexpr std::size_t kCannotUndo = static_cast<std::size_t>(-1);
std::size_t UndoStepInto(const Step& step, std::u32string_view text, char32_t* out);

// The same for text known by its bytes in a single-byte page, for searches that write a line in
// one page once and try every page it may have been written in on those bytes. PageChars: the
// character of each byte of `page` (not UTF-8). EncodeInto: the bytes of `text` in `page` into
// the `text.size()` bytes of room at `out`; false (soon after the first character that is not
// in it, with `out` and `holders` unspecified) when a character is not in it. With `holders`,
// byte p of *holders is PagesHolding of those bytes' characters in page p, for every single-byte
// page p (at no extra pass).
// UndoUtf8StepOnBytes: undoes "UTF-8 read as `read`" on the text whose bytes in `page` are `bytes`
// (n of them; the text is their characters in `page`), as UndoStepInto does on those characters.
const char16_t* PageChars(Page page);
// The byte in page `read` of the character of each byte of page `written` (256 entries), or 0xFF,
// which never occurs in UTF-8, where `read` lacks the character.
const std::uint8_t* PageToPageBytes(Page written, Page read);
bool EncodeInto(Page page, std::u32string_view text, unsigned char* out,
                std::uint64_t* holders = nullptr);
std::size_t UndoUtf8StepOnBytes(Page page, Page read, const unsigned char* bytes, std::size_t n,
                                char32_t* out);

// Undoes every step of `chain`, the last one first; false when one cannot be undone.
bool UndoChain(const Chain& chain, std::u32string_view text, std::u32string& out);

// Makes the mojibake of `step` from `text` into `out` (writes it in the written page, reads the
// bytes as the read page); false when a character is not in the written page.
bool ApplyStep(const Step& step, std::u32string_view text, std::u32string& out);
bool ApplyChain(const Chain& chain, std::u32string_view text, std::u32string& out);

// UTF-8 of code points (all below 0x110000, no surrogates) appended to `out`.
void AppendUtf8(std::u32string_view text, std::string& out);

// The code points of UTF-8 `bytes` into `out`; false when they are not valid UTF-8.
bool DecodeUtf8(std::string_view bytes, std::u32string& out);
// The same into the `bytes.size()` characters of room at `out`, which are never read; the number
// of code points, or kCannotUndo when the bytes are not valid UTF-8.
std::size_t DecodeUtf8Into(std::string_view bytes, char32_t* out);

}  // namespace perekod::repair
