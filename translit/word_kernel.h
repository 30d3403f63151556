// The forward transliteration's vector kernel: runs of whole words whose letters never change
// their text (and bytes below 0x80 between them) written 64 input bytes at a time. The engine
// (transliterator.cpp) builds the tables from its steps and calls the kernel between words; the
// kernel stops where a word needs the engine (a letter whose text a context rule changes in a way
// the tables do not say, a character that is no two-byte letter) and leaves that word to it. Its
// plain form does nothing, so the engine alone is what every level is held to.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace perekod::translit {

// Per two-byte letter, by its pair index ((lead & 1) << 6 | (trail & 0x3f), lead 0xD0 or
// 0xD1): the text's bytes 0..3 and flags.
struct WordTables {
  static constexpr std::uint8_t kKeepAll = 0x0f;  // bit k: the text has a byte k
  static constexpr std::uint8_t kGood = 0x10;  // the kernel may write this letter
  static constexpr std::uint8_t kTwoTexts = 0x20;  // `start_text` at a word's start or after
                                                   // a kTrigger letter, else `text`
  static constexpr std::uint8_t kTrigger = 0x40;
  static constexpr std::uint8_t kCased = 0x80;  // a capital with `upper_text` in words of two or
                                                // more letters and no small one
  alignas(64) std::array<std::array<std::uint8_t, 128>, 4> text{};
  alignas(64) std::array<std::array<std::uint8_t, 128>, 4> start_text{};
  alignas(64) std::array<std::uint8_t, 128> flags{};  // keep bits of `text`, and the flags above
  alignas(64) std::array<std::uint8_t, 128> start_keep{};  // keep bits of `start_text`
  alignas(64) std::array<std::array<std::uint8_t, 128>, 4> upper_text{};
  alignas(64) std::array<std::uint8_t, 128> upper_keep{};  // keep bits of `upper_text`
  alignas(64) std::array<std::array<std::uint8_t, 128>, 4> start_upper_text{};  // kTwoTexts too
  alignas(64) std::array<std::uint8_t, 128> start_upper_keep{};
  // Neighbour rules (bgn-pcgn-strict's interpunct), when `neighbours` is set: a letter takes its
  // start texts also when the letter before it has a class bit of `prev_alt`, or the letter after
  // it one of `next_alt`; a word whose letter has neither but a next letter with a class bit of
  // `next_engine` is left to the engine.
  bool neighbours = false;
  alignas(64) std::array<std::uint8_t, 128> classes{};  // the letter's class bits
  alignas(64) std::array<std::uint8_t, 128> prev_alt{};
  alignas(64) std::array<std::uint8_t, 128> next_alt{};
  alignas(64) std::array<std::uint8_t, 128> next_engine{};
  // What the tables use at all, so that the kernel skips the rest (set by Summarize): whether
  // some letter ever takes a start text, the bytes of the longest text (2 to 4), and whether
  // `prev_alt` and `next_engine` have any bits.
  bool any_start = true;
  int widest = 4;
  bool any_before = true;
  bool any_engine = true;
  // A capital's all-capital texts are also in the slot `upper_slot` names (set by Summarize), of a
  // pair index no good letter has: `text`, `start_text` and `start_keep` there hold them, and
  // `flags` there their keep bits (and no kGood). So a capital in an all-capital word is read
  // like any letter, from its slot.
  alignas(64) std::array<std::uint8_t, 128> upper_slot{};
};

// Sets `any_start`, `widest`, `any_before` and `any_engine` from the tables as built, and puts the
// all-capital texts in slots of their own (`upper_slot`).
void Summarize(WordTables& tables);

// The reverse's kernel tables (Latin back to Russian), built by the engine from its cells; the
// kernel writes words whose texts are known from their first two bytes (or are one of `longs`),
// whose starts do not overlap, and whose signs (ъ, ь) stand in words of small letters only.
// A text is named by an id (letter | 0x40 for a capital) and an info byte of the bits below.
struct ReverseTables {
  static constexpr std::uint8_t kOne = 1;  // a text starts here
  static constexpr std::uint8_t kTwo = 2;  // of two bytes or more
  static constexpr std::uint8_t kThree = 4;  // of three bytes
  static constexpr std::uint8_t kSign = 8;  // ъ's or ь's (no case of its own)
  static constexpr std::uint8_t kCapitalId = 0x40;
  bool usable = false;  // the scheme's texts fit these tables
  std::uint8_t row_mask = 0;  // bits of `code` that name a byte's row (0: no text of two
                              // bytes or more starts with it); the others, its column
  alignas(64) std::array<std::uint8_t, 256> single_id{};  // the one-byte text of a byte
  alignas(64) std::array<std::uint8_t, 256> single_info{};
  alignas(64) std::array<std::uint8_t, 256> code{};  // row | column
  alignas(64) std::array<std::uint8_t, 256> pair_id{};  // the longest text of at most two
  alignas(64) std::array<std::uint8_t, 256> pair_info{};  // bytes, by row | column
  alignas(64) std::array<std::uint8_t, 128> utf8_first{};  // the letter's UTF-8, by id
  alignas(64) std::array<std::uint8_t, 128> utf8_second{};
  struct Long {
    std::uint8_t bytes[3];
    std::uint8_t id;
    std::uint8_t info;
  };
  std::array<Long, 4> longs{};  // the texts of three bytes
  std::size_t long_count = 0;
};

// Writes in[0, k) at out + o (advancing o) for the largest k the kernel takes, which ends just
// after a byte that starts no text, and returns k; in[0] must start a text or none (it is not
// inside one). `last_capital` is set to the case of the last letter written, when one was. The
// kernel writes up to 128 bytes past the output it keeps, and reads only while 128 input bytes
// remain.
std::size_t ReverseWords(const unsigned char* in, std::size_t n, const ReverseTables& tables,
                         unsigned char* out, std::size_t& o, int& last_capital);

// Whether ReverseWords can take anything at the level in force (its plain form takes nothing).
bool HasReverseKernel();

// Writes in[0, k) at out + o (advancing o) for the largest k the kernel takes, which ends at a
// word's end (in[k] and in[k - 1] are not both letter bytes), and returns k; in[0] must begin a
// word or be no letter. The kernel writes up to 128 bytes past the output it keeps, and reads
// only while 128 input bytes remain.
std::size_t TransliterateWords(const unsigned char* in, std::size_t n, const WordTables& tables,
                               unsigned char* out, std::size_t& o);

}  // namespace perekod::translit
