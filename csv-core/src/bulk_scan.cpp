#include "bulk_scan.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "cpu_features.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#define TARNIX_SCAN_X86 1
#else
#define TARNIX_SCAN_X86 0
#endif

// How the block scanner reads the dialect. Every byte falls in one of five classes: quote,
// delimiter, LF, CR, or text. Outside quotes the three outside states (FieldStart, QuoteInQuoted,
// Unquoted) all treat delimiters and terminators alike, and a quote toggles between inside and
// outside in every state but one: in Unquoted (text came right before it) a quote is literal. So a
// prefix XOR of the quote mask gives the quoted regions exactly up to the first quote that directly
// follows unquoted text. The scanner checks each 64-byte block for such a quote and hands the
// blocks that have one to step_scalar, which leaves an exact state to resume from. Text after a
// closing quote ("ab"c) needs no fallback of its own: it puts the row in Unquoted, which matters
// only if a quote follows before the next delimiter or terminator, and that quote is caught by the
// same check.

namespace csv_core::detail {
namespace {

constexpr uint64_t kBlock = 64;
// How far ahead of the block being scanned to prefetch: without it the loop waits on memory at
// about half the speed it reaches on data already in cache.
constexpr uint64_t kPrefetchAhead = 2048;

#if TARNIX_SCAN_X86

// Bit i stands for byte i of the block.
struct BlockMasks {
    uint64_t quote;
    uint64_t delimiter;
    uint64_t lf;
    uint64_t cr;
};

// Byte index of the `k`-th (from 0) set bit of `bits`, which has more than k set bits.
[[gnu::always_inline]] inline uint64_t select_bit(uint64_t bits, uint64_t k) {
    for (; k > 0; --k) bits &= bits - 1;
    return static_cast<uint64_t>(std::countr_zero(bits));
}

// Bit 63 of `value` as bit 0: what a block hands on to the next one lives in bit 0 of a carry.
[[gnu::always_inline]] inline uint64_t top_bit(uint64_t value) {
    return value >> 63;
}

// RowScanner's state in the form the block loop carries it from one block to the next; the loop
// works on a local copy and converts back only around a byte-at-a-time block and at its end.
struct Carry {
    uint64_t inside = 0;        // all ones when the last byte left us inside quotes
    uint64_t prev_text = 0;     // 1 when the last byte was unquoted text (state Unquoted)
    uint64_t prev_close = 0;    // 1 when the last byte closed a quoted field
    uint64_t pending_cr = 0;    // 1 when the last byte was a CR ending a row
    uint64_t at_row_start = 0;  // 1 when the next byte that is not a consumed LF starts a row
    uint64_t fields_in_row = 0;
    uint64_t max_finished = 0;
    uint64_t rows_started = 0;
};

Carry load_carry(const RowScanner& s) {
    Carry c;
    c.inside = s.state == FieldState::Quoted ? ~uint64_t{0} : 0;
    c.prev_text = s.state == FieldState::Unquoted ? 1 : 0;
    c.prev_close = s.state == FieldState::QuoteInQuoted ? 1 : 0;
    c.pending_cr = s.pending_cr ? 1 : 0;
    c.at_row_start = s.at_row_start ? 1 : 0;
    c.fields_in_row = s.fields_in_row;
    c.max_finished = s.max_finished;
    c.rows_started = s.rows_started;
    return c;
}

void store_carry(const Carry& c, RowScanner& s) {
    if (c.inside != 0) {
        s.state = FieldState::Quoted;
    } else if (c.prev_text != 0) {
        s.state = FieldState::Unquoted;
    } else if (c.prev_close != 0) {
        s.state = FieldState::QuoteInQuoted;
    } else {
        s.state = FieldState::FieldStart;
    }
    s.pending_cr = c.pending_cr != 0;
    s.at_row_start = c.at_row_start != 0;
    s.fields_in_row = c.fields_in_row;
    s.max_finished = c.max_finished;
    s.rows_started = c.rows_started;
}

// Appends the checkpoints among the `count` row starts `starts` of the block at `offset`; `first`
// is the index among them of the first row whose number is a multiple of 32.
[[gnu::noinline]] void add_checkpoints(uint64_t starts, uint64_t count, uint64_t first,
                                       uint64_t offset, std::vector<uint64_t>& checkpoints) {
    for (uint64_t k = first; k < count; k += kCheckpointRows) {
        checkpoints.push_back(offset + select_bit(starts, k));
    }
}

// Finishes the rows ending at `ends`, which all start in this block; `delims` holds the delimiters
// after the previous end. Returns the field count of the row in progress after the last end.
[[gnu::always_inline]] inline uint64_t finish_rows(Carry& c, uint64_t ends, uint64_t delims) {
    while (ends != 0) {
        const uint64_t before_end = (ends & (0 - ends)) - 1;
        const uint64_t fields = 1 + static_cast<uint64_t>(std::popcount(delims & before_end));
        if (fields > c.max_finished) c.max_finished = fields;
        delims &= ~before_end;
        ends &= ends - 1;
    }
    return 1 + static_cast<uint64_t>(std::popcount(delims));
}

// Steps over one 64-byte block at absolute offset `offset`; `quote_prefix` is the prefix XOR of
// m.quote (bit i = parity of the quotes in bytes 0..i). Returns false and changes nothing when the
// block holds a quote that the prefix XOR would misread.
[[gnu::always_inline]] inline bool step_block(Carry& c, const BlockMasks& m, uint64_t quote_prefix,
                                              uint64_t offset, std::vector<uint64_t>& checkpoints) {
    // Bit i of `inside`: inside quotes after byte i. Opening quotes are inside, closing ones not.
    const uint64_t inside = quote_prefix ^ c.inside;
    const uint64_t outside = ~inside;
    const uint64_t text_out = ~(m.quote | m.delimiter | m.lf | m.cr) & outside;
    // A quote the prefix XOR takes as opening, right after unquoted text, is literal instead.
    const uint64_t after_text = (text_out << 1) | c.prev_text;
    if (__builtin_expect((m.quote & inside & after_text) != 0, 0)) return false;

    const uint64_t cr_out = m.cr & outside;
    const uint64_t lf_out = m.lf & outside;
    // An LF right after a row-ending CR belongs to that CR.
    const uint64_t consumed = lf_out & ((cr_out << 1) | c.pending_cr);
    const uint64_t ends = (cr_out | lf_out) & ~consumed;
    // Bytes after which the next row has not started yet.
    const uint64_t row_gap = ends | consumed;
    const uint64_t starts = ((row_gap << 1) | c.at_row_start) & ~consumed;
    const uint64_t delims = m.delimiter & outside;

    // Rows: the first row starting here is number rows_started; checkpoints go to multiples of 32.
    const uint64_t first_checkpoint = (0 - c.rows_started) % kCheckpointRows;
    const auto new_rows = static_cast<uint64_t>(std::popcount(starts));
    if (__builtin_expect(first_checkpoint < new_rows, 0)) {
        add_checkpoints(starts, new_rows, first_checkpoint, offset, checkpoints);
    }
    c.rows_started += new_rows;

    // Fields: the row in progress at the first end (or at the block's end when there is none). A
    // row that starts in this block (at byte 0 or, after a CR LF, byte 1) opens with one field.
    const uint64_t fields = c.at_row_start != 0 ? 1 : c.fields_in_row;
    const uint64_t before_first_end = (ends & (0 - ends)) - 1;  // all ones without an end
    const uint64_t first_row_fields =
        fields + static_cast<uint64_t>(std::popcount(delims & before_first_end));
    // Typical rows are longer than a block, so most blocks end at most one row; the rows after
    // the first end, when there are any, go through a loop.
    const uint64_t first_end_fields = ends != 0 ? first_row_fields : 0;
    if (first_end_fields > c.max_finished) c.max_finished = first_end_fields;
    const uint64_t delims_after = delims & ~before_first_end;
    const uint64_t more_ends = ends & (ends - 1);
    uint64_t fields_at_end =
        ends != 0 ? 1 + static_cast<uint64_t>(std::popcount(delims_after)) : first_row_fields;
    if (__builtin_expect(more_ends != 0, 0))
        fields_at_end = finish_rows(c, more_ends, delims_after);
    c.fields_in_row = top_bit(row_gap) != 0 ? 0 : fields_at_end;

    c.inside = static_cast<uint64_t>(static_cast<int64_t>(inside) >> 63);
    c.prev_text = top_bit(text_out);
    c.prev_close = top_bit(m.quote & outside);
    c.pending_cr = top_bit(cr_out);
    c.at_row_start = top_bit(row_gap);
    return true;
}

// Steps over one 64-byte block with the byte-at-a-time scanner, from and back to the carried state.
[[gnu::noinline]] Carry step_block_scalar(const Carry& c, RowScanner& scanner, const uint8_t* block,
                                          uint64_t offset, uint8_t delimiter,
                                          std::vector<uint64_t>& checkpoints) {
    store_carry(c, scanner);
    scanner.step_scalar({block, kBlock}, offset, delimiter, checkpoints);
    return load_carry(scanner);
}

// The address is formed as an integer: it may lie past the end of the caller's bytes, and a
// prefetch never faults.
[[gnu::always_inline]] inline void prefetch_ahead(const uint8_t* block) {
    const uintptr_t ahead = reinterpret_cast<uintptr_t>(block) + kPrefetchAhead;
    _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_T0);
}

// Plain x86-64: no PCLMUL, so the prefix XOR is a shift ladder.
[[gnu::always_inline]] inline uint64_t prefix_xor_shifts(uint64_t bits) {
    bits ^= bits << 1;
    bits ^= bits << 2;
    bits ^= bits << 4;
    bits ^= bits << 8;
    bits ^= bits << 16;
    bits ^= bits << 32;
    return bits;
}

// Carry-less multiply by all ones: bit i of the product is the XOR of bits 0..i.
[[gnu::target("pclmul"), gnu::always_inline]] inline uint64_t prefix_xor_clmul(uint64_t bits) {
    const __m128i product =
        _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<int64_t>(bits)), _mm_set1_epi8(-1), 0);
    return static_cast<uint64_t>(_mm_cvtsi128_si64(product));
}

[[gnu::always_inline]] inline uint64_t movemask16(__m128i bytes, __m128i wanted) {
    return static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
}

void scan_sse2(RowScanner& scanner, const uint8_t* data, uint64_t blocks, uint64_t base,
               uint8_t delimiter, std::vector<uint64_t>& checkpoints) {
    const __m128i quote = _mm_set1_epi8(static_cast<char>(kQuote));
    const __m128i delim = _mm_set1_epi8(static_cast<char>(delimiter));
    const __m128i lf = _mm_set1_epi8(static_cast<char>(kLf));
    const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
    Carry carry = load_carry(scanner);
    for (uint64_t b = 0; b < blocks; ++b) {
        const uint8_t* block = data + b * kBlock;
        prefetch_ahead(block);
        BlockMasks m{};
        for (int part = 0; part < 4; ++part) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
            const int shift = 16 * part;
            m.quote |= movemask16(v, quote) << shift;
            m.delimiter |= movemask16(v, delim) << shift;
            m.lf |= movemask16(v, lf) << shift;
            m.cr |= movemask16(v, cr) << shift;
        }
        const uint64_t offset = base + b * kBlock;
        if (!step_block(carry, m, prefix_xor_shifts(m.quote), offset, checkpoints)) {
            carry = step_block_scalar(carry, scanner, block, offset, delimiter, checkpoints);
        }
    }
    store_carry(carry, scanner);
}

[[gnu::target("avx2,pclmul,popcnt,bmi")]] inline uint64_t movemask32(__m256i bytes,
                                                                     __m256i wanted) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, wanted)));
}

[[gnu::target("avx2,pclmul,popcnt,bmi")]] void scan_avx2(RowScanner& scanner, const uint8_t* data,
                                                         uint64_t blocks, uint64_t base,
                                                         uint8_t delimiter,
                                                         std::vector<uint64_t>& checkpoints) {
    const __m256i quote = _mm256_set1_epi8(static_cast<char>(kQuote));
    const __m256i delim = _mm256_set1_epi8(static_cast<char>(delimiter));
    const __m256i lf = _mm256_set1_epi8(static_cast<char>(kLf));
    const __m256i cr = _mm256_set1_epi8(static_cast<char>(kCr));
    Carry carry = load_carry(scanner);
    for (uint64_t b = 0; b < blocks; ++b) {
        const uint8_t* block = data + b * kBlock;
        prefetch_ahead(block);
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
        const BlockMasks m{
            movemask32(lo, quote) | movemask32(hi, quote) << 32,
            movemask32(lo, delim) | movemask32(hi, delim) << 32,
            movemask32(lo, lf) | movemask32(hi, lf) << 32,
            movemask32(lo, cr) | movemask32(hi, cr) << 32,
        };
        const uint64_t offset = base + b * kBlock;
        if (!step_block(carry, m, prefix_xor_clmul(m.quote), offset, checkpoints)) {
            carry = step_block_scalar(carry, scanner, block, offset, delimiter, checkpoints);
        }
    }
    store_carry(carry, scanner);
}

[[gnu::target("avx512f,avx512bw,pclmul,popcnt,bmi,bmi2")]] void scan_avx512(
    RowScanner& scanner, const uint8_t* data, uint64_t blocks, uint64_t base, uint8_t delimiter,
    std::vector<uint64_t>& checkpoints) {
    const __m512i quote = _mm512_set1_epi8(static_cast<char>(kQuote));
    const __m512i delim = _mm512_set1_epi8(static_cast<char>(delimiter));
    const __m512i lf = _mm512_set1_epi8(static_cast<char>(kLf));
    const __m512i cr = _mm512_set1_epi8(static_cast<char>(kCr));
    Carry carry = load_carry(scanner);
    for (uint64_t b = 0; b < blocks; ++b) {
        const uint8_t* block = data + b * kBlock;
        prefetch_ahead(block);
        const __m512i v = _mm512_loadu_si512(block);
        const BlockMasks m{
            _mm512_cmpeq_epi8_mask(v, quote),
            _mm512_cmpeq_epi8_mask(v, delim),
            _mm512_cmpeq_epi8_mask(v, lf),
            _mm512_cmpeq_epi8_mask(v, cr),
        };
        const uint64_t offset = base + b * kBlock;
        if (!step_block(carry, m, prefix_xor_clmul(m.quote), offset, checkpoints)) {
            carry = step_block_scalar(carry, scanner, block, offset, delimiter, checkpoints);
        }
    }
    store_carry(carry, scanner);
}

ScanLevel detect_scan_level() {
    const CpuFeatures& cpu = cpu_features();
    const bool avx2 = cpu.avx2 && cpu.pclmul && cpu.popcnt && cpu.bmi;
    const bool avx512 = avx2 && cpu.avx512f && cpu.avx512bw && cpu.bmi2;
    if (avx512) return ScanLevel::Avx512;
    if (avx2) return ScanLevel::Avx2;
    return ScanLevel::Sse2;
}

#else

ScanLevel detect_scan_level() {
    return ScanLevel::Scalar;
}

#endif

}  // namespace

ScanLevel best_scan_level() {
    static const ScanLevel level = detect_scan_level();
    return level;
}

const char* scan_level_name(ScanLevel level) {
    switch (level) {
        case ScanLevel::Scalar:
            return "scalar";
        case ScanLevel::Sse2:
            return "sse2";
        case ScanLevel::Avx2:
            return "avx2";
        case ScanLevel::Avx512:
            return "avx512";
    }
    return "unknown";
}

void step_bulk(RowScanner& scanner, std::span<const uint8_t> bytes, uint64_t base,
               uint8_t delimiter, std::vector<uint64_t>& checkpoints, ScanLevel level) {
    level = std::min(level, best_scan_level());
    // The masks assume the delimiter is none of the other special bytes.
    const bool plain_delimiter = delimiter != kQuote && delimiter != kLf && delimiter != kCr;
    // Blocks start at a 64-byte boundary of memory, where a block load never splits a cache line;
    // the bytes before it and the tail after the last whole block go byte by byte.
    const auto address = reinterpret_cast<uintptr_t>(bytes.data());
    const uint64_t head = std::min<uint64_t>((kBlock - address % kBlock) % kBlock, bytes.size());
    const uint64_t blocks = (bytes.size() - head) / kBlock;
    if (level == ScanLevel::Scalar || !plain_delimiter || blocks == 0) {
        scanner.step_scalar(bytes, base, delimiter, checkpoints);
        return;
    }
    scanner.step_scalar(bytes.first(head), base, delimiter, checkpoints);
#if TARNIX_SCAN_X86
    const uint8_t* data = bytes.data() + head;
    switch (level) {
        case ScanLevel::Avx512:
            scan_avx512(scanner, data, blocks, base + head, delimiter, checkpoints);
            break;
        case ScanLevel::Avx2:
            scan_avx2(scanner, data, blocks, base + head, delimiter, checkpoints);
            break;
        default:
            scan_sse2(scanner, data, blocks, base + head, delimiter, checkpoints);
            break;
    }
#endif
    const uint64_t done = head + blocks * kBlock;
    scanner.step_scalar(bytes.subspan(done), base + done, delimiter, checkpoints);
}

}  // namespace csv_core::detail
