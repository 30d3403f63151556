// The kernels of word_kernel.h: the plain form takes nothing (the engine does it all), the
// AVX-512 one (F, BW, VBMI, VBMI2 with BMI2) takes 64 bytes a step with byte permutes and
// compresses. The registry (simd/kernels.h) picks the level.
#include "translit/word_kernel.h"

#include <algorithm>
#include <bit>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "simd/kernels.h"

namespace perekod::translit {
namespace {

using WordsFn = std::size_t (*)(const unsigned char*, std::size_t, const WordTables&,
                                unsigned char*, std::size_t&);

using ReverseFn = std::size_t (*)(const unsigned char*, std::size_t, const ReverseTables&,
                                  unsigned char*, std::size_t&, int&);

std::size_t ReversePlain(const unsigned char*, std::size_t, const ReverseTables&, unsigned char*,
                         std::size_t&, int&) {
  return 0;
}

std::size_t WordsPlain(const unsigned char*, std::size_t, const WordTables&, unsigned char*,
                       std::size_t&) {
  return 0;
}

#if defined(__x86_64__)
// GCC 12 takes the unmasked byte permute for a read of an uninitialised vector (its own header's
// masked form underneath); nothing is read uninitialised here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Byte permutes: every byte moved to the next position, and the two interleaves of A and B
// (A0 B0 A1 B1 ...) for the low and the high half.
struct Shuffles {
  alignas(64) std::uint8_t prev[64];  // [j] = j - 1
  alignas(64) std::uint8_t prev2[64];  // [j] = j - 2, or a zero (from the second table) below 2
  alignas(64) std::uint8_t next2[64];  // [j] = j + 2, or a zero above 61
  alignas(64) std::uint8_t low[64];
  alignas(64) std::uint8_t high[64];
};
constexpr Shuffles MakeShuffles() {
  Shuffles s{};
  for (int j = 0; j < 64; ++j) {
    s.prev[j] = static_cast<std::uint8_t>(j == 0 ? 0 : j - 1);
    s.prev2[j] = static_cast<std::uint8_t>(j < 2 ? 64 : j - 2);
    s.next2[j] = static_cast<std::uint8_t>(j > 61 ? 64 : j + 2);
    s.low[j] = static_cast<std::uint8_t>((j & 1 ? 64 : 0) + j / 2);
    s.high[j] = static_cast<std::uint8_t>((j & 1 ? 64 : 0) + 32 + j / 2);
  }
  return s;
}
constexpr Shuffles kShuffles = MakeShuffles();

PEREKOD_AVX512 inline __m512i Lookup(const std::array<std::uint8_t, 128>& table, __m512i index) {
  return _mm512_permutex2var_epi8(_mm512_load_si512(table.data()), index,
                                  _mm512_load_si512(table.data() + 64));
}

// Byte k of each letter's text, or of its start text where `starts` says so.
PEREKOD_AVX512 inline __m512i TextByte(const WordTables& t, int k, bool any_start, __m512i index,
                                       __mmask64 starts) {
  const __m512i text = Lookup(t.text[k], index);
  return any_start ? _mm512_mask_mov_epi8(text, starts, Lookup(t.start_text[k], index)) : text;
}

// Stores, in order, the kept bytes of 64 pairs (first[0] second[0] first[1] second[1] ...):
// first[j] where bit j of `keep_first` is set, second[j] where bit j of `keep_second` is. `low`
// and `high` are the interleaves of kShuffles. Returns the bytes kept; writes up to 128 at `out`.
PEREKOD_AVX512 inline std::size_t StoreKeptPairs(__m512i first, __m512i second,
                                                 std::uint64_t keep_first,
                                                 std::uint64_t keep_second, __m512i low,
                                                 __m512i high, unsigned char* out) {
  const std::uint64_t keep_low =
      _pdep_u64(keep_first, 0x5555555555555555u) | _pdep_u64(keep_second, 0xaaaaaaaaaaaaaaaau);
  const std::uint64_t keep_high = _pdep_u64(keep_first >> 32, 0x5555555555555555u) |
                                  _pdep_u64(keep_second >> 32, 0xaaaaaaaaaaaaaaaau);
  _mm512_storeu_si512(
      out, _mm512_maskz_compress_epi8(keep_low, _mm512_permutex2var_epi8(first, low, second)));
  const auto kept_low = static_cast<std::size_t>(std::popcount(keep_low));
  _mm512_storeu_si512(
      out + kept_low,
      _mm512_maskz_compress_epi8(keep_high, _mm512_permutex2var_epi8(first, high, second)));
  return kept_low + static_cast<std::size_t>(std::popcount(keep_high));
}

// The bytes of `runs` from the first `seeds` bit in each run to the run's end.
inline std::uint64_t FillUp(std::uint64_t runs, std::uint64_t seeds) {
  return (((runs + seeds) ^ runs) | seeds) & runs;
}

// The bytes of each run of `runs` that holds a `seeds` bit. The k-th run's start and end are the
// k-th bits of `starts` and `ends`: the runs whose end the upward fill from their seeds reaches,
// taken out of `ends` in order, name the starts to fill up from.
PEREKOD_AVX512 inline std::uint64_t RunsWith(std::uint64_t runs, std::uint64_t seeds) {
  const std::uint64_t starts = runs & ~(runs << 1);
  const std::uint64_t ends = runs & ~(runs >> 1);
  const std::uint64_t chosen = _pext_u64(FillUp(runs, seeds) & ends, ends);
  return FillUp(runs, _pdep_u64(chosen, starts));
}

PEREKOD_AVX512 std::size_t WordsAvx512(const unsigned char* in, std::size_t n, const WordTables& t,
                                       unsigned char* out, std::size_t& written) {
  // Kept in a register: a store through `out` could otherwise change `written` as far as the
  // compiler knows, and each step would wait for its reload.
  std::size_t o = written;
  const bool any_start = t.any_start;
  const int widest = t.widest;
  const bool any_before = t.any_before;
  const bool any_engine = t.any_engine;
  const __m512i zero = _mm512_setzero_si512();
  const __m512i prev = _mm512_load_si512(kShuffles.prev);
  const __m512i low = _mm512_load_si512(kShuffles.low);
  const __m512i high = _mm512_load_si512(kShuffles.high);
  std::size_t i = 0;
  while (n - i >= 128) {
    const __m512i v = _mm512_loadu_si512(in + i);
    // The byte after each one, the block's last included: a pair cut by the block's end is still
    // a pair, so no word seems to end there.
    const __m512i after = _mm512_loadu_si512(in + i + 1);
    const __m512i top2 = _mm512_set1_epi8(-64);
    const __mmask64 ascii = ~_mm512_movepi8_mask(v);
    const __mmask64 trail_after =
        _mm512_cmpeq_epi8_mask(_mm512_and_si512(after, top2), _mm512_set1_epi8(-128));
    const __mmask64 lead01 = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(-48)) |
                             _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(-47));
    const __mmask64 lead012 =
        _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(-48)), _mm512_set1_epi8(2));
    // Pairs a letter may be (its lead, then its trail): the bytes of words, and more.
    std::uint64_t word = lead012 & trail_after;
    word |= word << 1;
    const __m512i index =
        _mm512_or_si512(_mm512_and_si512(_mm512_slli_epi16(v, 6), _mm512_set1_epi8(0x40)),
                        _mm512_and_si512(after, _mm512_set1_epi8(0x3f)));
    const __m512i flags = Lookup(t.flags, index);
    // A letter at the block's last byte has its trail beyond it; it is never taken (its word does
    // not end in the block), and neither are the letters after the block's first bad byte.
    const __mmask64 letter =
        lead01 & trail_after & _mm512_test_epi8_mask(flags, _mm512_set1_epi8(WordTables::kGood));
    // Neighbour rules: a letter's class bits against those of the letters two bytes before and
    // after it (its neighbours in the word, when they are letters at all).
    __mmask64 alt = 0, engine = 0;
    if (t.neighbours) {
      const __m512i classes = _mm512_maskz_mov_epi8(letter, Lookup(t.classes, index));
      const __m512i zero = _mm512_setzero_si512();
      const __m512i before =
          any_before ? _mm512_permutex2var_epi8(classes, _mm512_load_si512(kShuffles.prev2), zero)
                     : zero;
      const __m512i behind =
          _mm512_permutex2var_epi8(classes, _mm512_load_si512(kShuffles.next2), zero);
      alt = letter & _mm512_test_epi8_mask(behind, Lookup(t.next_alt, index));
      if (any_before) alt |= letter & _mm512_test_epi8_mask(before, Lookup(t.prev_alt, index));
      if (any_engine) {
        engine = letter & ~alt & _mm512_test_epi8_mask(behind, Lookup(t.next_engine, index));
      }
    }
    const std::uint64_t bad = ~(ascii | letter | (letter << 1)) | engine;
    // Stop at the start of the first word with a byte the kernel cannot take: the last place at
    // or before it where a word can end.
    const std::uint64_t no_word = ~word;
    const std::uint64_t edge = no_word | (no_word << 1) | 1;
    std::size_t take;
    if (bad == 0) {
      take = (no_word >> 63) != 0 ? 64 : 63 - std::countl_zero(edge);
    } else {
      const int first = std::countr_zero(bad);
      take = 63 - std::countl_zero(edge & ((std::uint64_t{2} << first) - 1));
    }
    if (take == 0) break;
    const std::uint64_t in_take = take == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << take) - 1;
    // Letters with two texts take their start text at a word's start or after a trigger.
    const __mmask64 trigger =
        letter & _mm512_test_epi8_mask(flags, _mm512_set1_epi8(WordTables::kTrigger));
    const __mmask64 starts =
        (letter & (1 | (no_word << 1) | (trigger << 2)) &
         _mm512_test_epi8_mask(flags, _mm512_set1_epi8(WordTables::kTwoTexts))) |
        alt;

    // A capital whose text changes in all-capital words takes its upper text in a word of two or
    // more letters with no small one (a capital's lead is 0xD0 with a trail below 0xB0).
    const __mmask64 cased =
        letter &
        _mm512_test_epi8_mask(flags, _mm512_set1_epi8(static_cast<char>(WordTables::kCased)));
    __mmask64 upper = 0;
    if (cased != 0) {
      const std::uint64_t capital = letter & _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(-48)) &
                                    _mm512_cmplt_epu8_mask(after, _mm512_set1_epi8(-80));
      const std::uint64_t small = letter & ~capital;
      const std::uint64_t bytes = letter | (letter << 1);
      const std::uint64_t with_small = RunsWith(bytes, small);
      upper = cased & ~with_small & ((bytes << 1) | (bytes >> 2));
    }
    // Those capitals read their texts from their all-capital slots, where the tables have them.
    __m512i text_index = index;
    __m512i text_flags = flags;
    if (upper != 0) {
      text_index = _mm512_mask_mov_epi8(index, upper, Lookup(t.upper_slot, index));
      text_flags = Lookup(t.flags, text_index);
    }
    __m512i keep = any_start ? _mm512_mask_mov_epi8(text_flags, starts,
                                                    Lookup(t.start_keep, text_index))
                             : text_flags;
    // Bytes beyond the longest text are never kept, so they are not looked up.
    __m512i b0 = TextByte(t, 0, any_start, text_index, starts);
    __m512i b1 = TextByte(t, 1, any_start, text_index, starts);
    __m512i b2 = widest > 2 ? TextByte(t, 2, any_start, text_index, starts) : zero;
    __m512i b3 = widest > 3 ? TextByte(t, 3, any_start, text_index, starts) : zero;
    // A letter's lead writes bytes 0 and 1 of its text, its trail bytes 2 and 3; a byte below
    // 0x80 writes itself.
    const __mmask64 trails = letter << 1;
    const __m512i keep_before = _mm512_permutexvar_epi8(prev, keep);
    __m512i first = _mm512_mask_mov_epi8(v, letter, b0);
    if (widest > 2) first = _mm512_mask_mov_epi8(first, trails, _mm512_permutexvar_epi8(prev, b2));
    const __m512i second =
        widest > 3 ? _mm512_mask_mov_epi8(b1, trails, _mm512_permutexvar_epi8(prev, b3)) : b1;
    const std::uint64_t keep_first =
        (ascii | (letter & _mm512_test_epi8_mask(keep, _mm512_set1_epi8(1))) |
         (trails & _mm512_test_epi8_mask(keep_before, _mm512_set1_epi8(4)))) &
        in_take;
    const std::uint64_t keep_second =
        ((letter & _mm512_test_epi8_mask(keep, _mm512_set1_epi8(2))) |
         (trails & _mm512_test_epi8_mask(keep_before, _mm512_set1_epi8(8)))) &
        in_take;
    o += StoreKeptPairs(first, second, keep_first, keep_second, low, high, out + o);
    i += take;
  }
  written = o;
  return i;
}

PEREKOD_AVX512 inline __m512i Lookup256(const std::array<std::uint8_t, 256>& table, __m512i index) {
  const __m512i low = _mm512_permutex2var_epi8(_mm512_load_si512(table.data()), index,
                                               _mm512_load_si512(table.data() + 64));
  const __m512i high = _mm512_permutex2var_epi8(_mm512_load_si512(table.data() + 128), index,
                                                _mm512_load_si512(table.data() + 192));
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high);
}


PEREKOD_AVX512 std::size_t ReverseAvx512(const unsigned char* in, std::size_t n,
                                         const ReverseTables& t, unsigned char* out,
                                         std::size_t& out_used, int& last_capital) {
  std::size_t o = out_used;  // in a register, as in WordsAvx512
  const __m512i low = _mm512_load_si512(kShuffles.low);
  const __m512i high = _mm512_load_si512(kShuffles.high);
  const __m512i row_mask = _mm512_set1_epi8(static_cast<char>(t.row_mask));
  std::size_t i = 0;
  while (n - i >= 128) {
    const __m512i v = _mm512_loadu_si512(in + i);
    const __m512i after = _mm512_loadu_si512(in + i + 1);
    const __m512i code = Lookup256(t.code, v);
    // The text that starts at each byte, as ReverseEngine would read it there.
    const __m512i pair = _mm512_or_si512(_mm512_and_si512(code, row_mask),
                                         _mm512_andnot_si512(row_mask, Lookup256(t.code, after)));
    const __mmask64 paired = _mm512_test_epi8_mask(code, row_mask);
    __m512i id =
        _mm512_mask_mov_epi8(Lookup256(t.single_id, v), paired, Lookup256(t.pair_id, pair));
    __m512i info =
        _mm512_mask_mov_epi8(Lookup256(t.single_info, v), paired, Lookup256(t.pair_info, pair));
    if (t.long_count != 0) {
      const __m512i after2 = _mm512_loadu_si512(in + i + 2);
      for (std::size_t k = 0; k < t.long_count; ++k) {
        const ReverseTables::Long& l = t.longs[k];
        const __mmask64 at =
            _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(l.bytes[0]))) &
            _mm512_cmpeq_epi8_mask(after, _mm512_set1_epi8(static_cast<char>(l.bytes[1]))) &
            _mm512_cmpeq_epi8_mask(after2, _mm512_set1_epi8(static_cast<char>(l.bytes[2])));
        id = _mm512_mask_mov_epi8(id, at, _mm512_set1_epi8(static_cast<char>(l.id)));
        info = _mm512_mask_mov_epi8(info, at, _mm512_set1_epi8(static_cast<char>(l.info)));
      }
    }
    const std::uint64_t text = _mm512_test_epi8_mask(info, _mm512_set1_epi8(ReverseTables::kOne));
    const std::uint64_t two = _mm512_test_epi8_mask(info, _mm512_set1_epi8(ReverseTables::kTwo));
    const std::uint64_t three =
        _mm512_test_epi8_mask(info, _mm512_set1_epi8(ReverseTables::kThree));
    // The bytes inside a text that starts before them. While no such byte could start a text of
    // two bytes or more itself, every other text really starts where it seems to.
    const std::uint64_t inside = (two << 1) | (three << 2);
    std::uint64_t bad = inside & two;
    const std::uint64_t starts = text & ~inside;
    const std::uint64_t plain = ~text & ~inside;  // bytes that pass as they are: words' edges
    const std::uint64_t signs =
        starts & _mm512_test_epi8_mask(info, _mm512_set1_epi8(ReverseTables::kSign));
    const std::uint64_t letters = starts & ~signs;
    const std::uint64_t capitals =
        letters & _mm512_test_epi8_mask(id, _mm512_set1_epi8(ReverseTables::kCapitalId));
    if (signs != 0) {
      // A sign's case follows its neighbours; it is small for sure in a word of small letters.
      const std::uint64_t words = ~plain;
      bad |= signs & (RunsWith(words, capitals) | ~RunsWith(words, letters));
    }
    // Up to the last word's edge before the first bad byte (the whole block when none).
    const std::uint64_t before_bad = bad == 0 ? ~std::uint64_t{0} : (bad & -bad) - 1;
    const std::uint64_t edges = plain & before_bad;
    if (edges == 0) break;
    const std::size_t take = 64 - static_cast<std::size_t>(std::countl_zero(edges));
    const std::uint64_t in_take = take == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << take) - 1;
    const std::uint64_t written = letters & in_take;
    if (written != 0) {
      last_capital = static_cast<int>((capitals >> (63 - std::countl_zero(written))) & 1);
    }
    // A text's first byte writes its letter's two bytes, a plain byte itself, the rest nothing.
    const __m512i first = _mm512_mask_mov_epi8(v, starts, Lookup(t.utf8_first, id));
    const __m512i second = Lookup(t.utf8_second, id);
    const std::uint64_t keep_first = (plain | starts) & in_take;
    const std::uint64_t keep_second = starts & in_take;
    o += StoreKeptPairs(first, second, keep_first, keep_second, low, high, out + o);
    i += take;
  }
  out_used = o;
  return i;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

constexpr simd::KernelTable<WordsFn> kWords(WordsPlain, WordsPlain, WordsPlain, WordsPlain,
                                            WordsAvx512);
constexpr simd::KernelTable<ReverseFn> kReverse(ReversePlain, ReversePlain, ReversePlain,
                                                ReversePlain, ReverseAvx512);
#else
constexpr simd::KernelTable<WordsFn> kWords(WordsPlain, WordsPlain, WordsPlain, WordsPlain);
constexpr simd::KernelTable<ReverseFn> kReverse(ReversePlain, ReversePlain, ReversePlain,
                                                ReversePlain);
#endif

}  // namespace

void Summarize(WordTables& tables) {
  unsigned keep = 0;
  bool two_texts = false;
  for (std::size_t x = 0; x < 128; ++x) {
    keep |= (tables.flags[x] & WordTables::kKeepAll) | tables.start_keep[x] |
            tables.upper_keep[x] | tables.start_upper_keep[x];
    two_texts = two_texts || (tables.flags[x] & WordTables::kTwoTexts) != 0;
  }
  tables.any_start = two_texts || tables.neighbours;
  const auto any = [](const std::array<std::uint8_t, 128>& table) {
    return std::any_of(table.begin(), table.end(), [](std::uint8_t b) { return b != 0; });
  };
  tables.any_before = any(tables.prev_alt);
  tables.any_engine = any(tables.next_engine);
  tables.widest = std::max(2, static_cast<int>(std::bit_width(keep)));
  std::vector<std::size_t> free;
  for (std::size_t x = 0; x < 128; ++x) {
    if ((tables.flags[x] & WordTables::kGood) == 0) free.push_back(x);
  }
  std::size_t used = 0;
  for (std::size_t x = 0; x < 128; ++x) {
    if ((tables.flags[x] & WordTables::kCased) == 0) continue;
    if (used == free.size()) {  // never so with the schemes' letters; the engine would take it
      tables.flags[x] &= static_cast<std::uint8_t>(~WordTables::kGood);
      continue;
    }
    const std::size_t slot = free[used++];
    tables.upper_slot[x] = static_cast<std::uint8_t>(slot);
    for (int b = 0; b < 4; ++b) {
      tables.text[b][slot] = tables.upper_text[b][x];
      tables.start_text[b][slot] = tables.start_upper_text[b][x];
    }
    tables.flags[slot] = tables.upper_keep[x];
    tables.start_keep[slot] = tables.start_upper_keep[x];
  }
}

std::size_t TransliterateWords(const unsigned char* in, std::size_t n, const WordTables& tables,
                               unsigned char* out, std::size_t& o) {
  return kWords.Get()(in, n, tables, out, o);
}

std::size_t ReverseWords(const unsigned char* in, std::size_t n, const ReverseTables& tables,
                         unsigned char* out, std::size_t& o, int& last_capital) {
  return tables.usable ? kReverse.Get()(in, n, tables, out, o, last_capital) : 0;
}

bool HasReverseKernel() { return kReverse.Get() != ReversePlain; }

}  // namespace perekod::translit
