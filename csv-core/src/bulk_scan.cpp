#include "bulk_scan.hpp"

#include <bit>

#if defined(__x86_64__)
#include <immintrin.h>
#define TARNIX_SCAN_X86 1
#else
#define TARNIX_SCAN_X86 0
#endif

// How the block scanner reads the dialect. Every byte falls in one of five classes: quote, delimiter,
// LF, CR, or text. Outside quotes the three outside states (FieldStart, QuoteInQuoted, Unquoted) all
// treat delimiters and terminators alike, and a quote toggles between inside and outside in every
// state but one: in Unquoted (text came right before it) a quote is literal. So a prefix XOR of the
// quote mask gives the quoted regions exactly up to the first quote that directly follows unquoted
// text. The scanner checks each 64-byte block for such a quote and hands the blocks that have one to
// step_scalar, which leaves an exact state to resume from. Text after a closing quote ("ab"c) needs
// no fallback of its own: it puts the row in Unquoted, which matters only if a quote follows before
// the next delimiter or terminator, and that quote is caught by the same check.

namespace csv_core::detail {
namespace {

constexpr uint64_t kBlock = 64;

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

// Bit 0 of `value` shifted to bit 63 and back: the carries between blocks live in bit 0.
[[gnu::always_inline]] inline uint64_t top_bit(uint64_t value) { return value >> 63; }

// RowScanner's state in the form the block loop carries it from one block to the next. The five
// FieldState-related carries describe the last byte of the previous block.
class BlockScanner {
public:
    explicit BlockScanner(RowScanner& scanner) : scanner_(scanner) { load(); }
    ~BlockScanner() { store(); }
    BlockScanner(const BlockScanner&) = delete;
    BlockScanner& operator=(const BlockScanner&) = delete;

    // Steps over one 64-byte block at absolute offset `offset`; `quote_prefix` is the prefix XOR
    // of m.quote (bit i = parity of the quotes in bytes 0..i). Returns false and changes nothing
    // when the block holds a quote that the prefix XOR would misread.
    [[gnu::always_inline]] inline bool step(const BlockMasks& m, uint64_t quote_prefix,
                                            uint64_t offset, std::vector<uint64_t>& checkpoints) {
        // Bit i of `inside`: inside quotes after byte i. Opening quotes are inside, closing ones not.
        const uint64_t inside = quote_prefix ^ inside_;
        const uint64_t outside = ~inside;
        const uint64_t text_out = ~(m.quote | m.delimiter | m.lf | m.cr) & outside;
        // A quote the prefix XOR takes as opening, right after unquoted text, is literal instead.
        const uint64_t after_text = (text_out << 1) | prev_text_;
        if ((m.quote & inside & after_text) != 0) return false;

        const uint64_t cr_out = m.cr & outside;
        const uint64_t lf_out = m.lf & outside;
        // An LF right after a row-ending CR belongs to that CR.
        const uint64_t consumed = lf_out & ((cr_out << 1) | pending_cr_);
        const uint64_t ends = (cr_out | lf_out) & ~consumed;
        // Bytes after which the next row has not started yet.
        const uint64_t row_gap = ends | consumed;
        const uint64_t starts = ((row_gap << 1) | at_row_start_) & ~consumed;
        const uint64_t delims = m.delimiter & outside;

        if (starts != 0) add_row_starts(starts, offset, checkpoints);
        count_fields(ends, delims, row_gap);

        inside_ = static_cast<uint64_t>(static_cast<int64_t>(inside) >> 63);
        prev_text_ = top_bit(text_out);
        prev_close_ = top_bit(m.quote & outside);
        pending_cr_ = top_bit(cr_out);
        at_row_start_ = top_bit(row_gap);
        return true;
    }

    // Steps over one 64-byte block with the byte-at-a-time scanner.
    [[gnu::noinline]] void step_scalar(const uint8_t* block, uint64_t offset, uint8_t delimiter,
                                       std::vector<uint64_t>& checkpoints) {
        store();
        scanner_.step_scalar({block, kBlock}, offset, delimiter, checkpoints);
        load();
    }

private:
    [[gnu::always_inline]] inline void add_row_starts(uint64_t starts, uint64_t offset,
                                                      std::vector<uint64_t>& checkpoints) {
        const auto count = static_cast<uint64_t>(std::popcount(starts));
        // Index within this block of the first row whose number is a multiple of 32.
        uint64_t k = (kCheckpointRows - rows_started_ % kCheckpointRows) % kCheckpointRows;
        for (; k < count; k += kCheckpointRows) checkpoints.push_back(offset + select_bit(starts, k));
        rows_started_ += count;
    }

    [[gnu::always_inline]] inline void count_fields(uint64_t ends, uint64_t delims,
                                                    uint64_t row_gap) {
        // A row that starts in this block (at byte 0 or, after a CR LF, byte 1) opens with one field.
        uint64_t fields = at_row_start_ != 0 ? 1 : fields_in_row_;
        while (ends != 0) {
            const uint64_t before_end = (ends & (0 - ends)) - 1;
            const uint64_t row_fields =
                fields + static_cast<uint64_t>(std::popcount(delims & before_end));
            if (row_fields > max_finished_) max_finished_ = row_fields;
            delims &= ~before_end;
            fields = 1;
            ends &= ends - 1;
        }
        fields_in_row_ = top_bit(row_gap) != 0
                             ? 0
                             : fields + static_cast<uint64_t>(std::popcount(delims));
    }

    void load() {
        inside_ = scanner_.state == FieldState::Quoted ? ~uint64_t{0} : 0;
        prev_text_ = scanner_.state == FieldState::Unquoted ? 1 : 0;
        prev_close_ = scanner_.state == FieldState::QuoteInQuoted ? 1 : 0;
        pending_cr_ = scanner_.pending_cr ? 1 : 0;
        at_row_start_ = scanner_.at_row_start ? 1 : 0;
        fields_in_row_ = scanner_.fields_in_row;
        max_finished_ = scanner_.max_finished;
        rows_started_ = scanner_.rows_started;
    }

    void store() const {
        if (inside_ != 0) {
            scanner_.state = FieldState::Quoted;
        } else if (prev_text_ != 0) {
            scanner_.state = FieldState::Unquoted;
        } else if (prev_close_ != 0) {
            scanner_.state = FieldState::QuoteInQuoted;
        } else {
            scanner_.state = FieldState::FieldStart;
        }
        scanner_.pending_cr = pending_cr_ != 0;
        scanner_.at_row_start = at_row_start_ != 0;
        scanner_.fields_in_row = fields_in_row_;
        scanner_.max_finished = max_finished_;
        scanner_.rows_started = rows_started_;
    }

    RowScanner& scanner_;
    uint64_t inside_ = 0;        // all ones when the last byte left us inside quotes
    uint64_t prev_text_ = 0;     // 1 when the last byte was unquoted text (state Unquoted)
    uint64_t prev_close_ = 0;    // 1 when the last byte closed a quoted field
    uint64_t pending_cr_ = 0;    // 1 when the last byte was a CR ending a row
    uint64_t at_row_start_ = 0;  // 1 when the next byte that is not a consumed LF starts a row
    uint64_t fields_in_row_ = 0;
    uint64_t max_finished_ = 0;
    uint64_t rows_started_ = 0;
};

#if TARNIX_SCAN_X86

// Plain x86-64: no PCLMUL, so the prefix XOR is a shift ladder.
uint64_t prefix_xor_shifts(uint64_t bits) {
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
    const __m128i product = _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<int64_t>(bits)),
                                                 _mm_set1_epi8(-1), 0);
    return static_cast<uint64_t>(_mm_cvtsi128_si64(product));
}

uint64_t movemask16(__m128i bytes, __m128i wanted) {
    return static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
}

void scan_sse2(RowScanner& scanner, const uint8_t* data, uint64_t blocks, uint64_t base,
               uint8_t delimiter, std::vector<uint64_t>& checkpoints) {
    const __m128i quote = _mm_set1_epi8(static_cast<char>(kQuote));
    const __m128i delim = _mm_set1_epi8(static_cast<char>(delimiter));
    const __m128i lf = _mm_set1_epi8(static_cast<char>(kLf));
    const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
    BlockScanner block_scanner(scanner);
    for (uint64_t b = 0; b < blocks; ++b) {
        const uint8_t* block = data + b * kBlock;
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
        if (!block_scanner.step(m, prefix_xor_shifts(m.quote), offset, checkpoints)) {
            block_scanner.step_scalar(block, offset, delimiter, checkpoints);
        }
    }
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
    BlockScanner block_scanner(scanner);
    for (uint64_t b = 0; b < blocks; ++b) {
        const uint8_t* block = data + b * kBlock;
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
        const BlockMasks m{
            movemask32(lo, quote) | movemask32(hi, quote) << 32,
            movemask32(lo, delim) | movemask32(hi, delim) << 32,
            movemask32(lo, lf) | movemask32(hi, lf) << 32,
            movemask32(lo, cr) | movemask32(hi, cr) << 32,
        };
        const uint64_t offset = base + b * kBlock;
        if (!block_scanner.step(m, prefix_xor_clmul(m.quote), offset, checkpoints)) {
            block_scanner.step_scalar(block, offset, delimiter, checkpoints);
        }
    }
}

[[gnu::target("avx512f,avx512bw,pclmul,popcnt,bmi,bmi2")]] void scan_avx512(
    RowScanner& scanner, const uint8_t* data, uint64_t blocks, uint64_t base, uint8_t delimiter,
    std::vector<uint64_t>& checkpoints) {
    const __m512i quote = _mm512_set1_epi8(static_cast<char>(kQuote));
    const __m512i delim = _mm512_set1_epi8(static_cast<char>(delimiter));
    const __m512i lf = _mm512_set1_epi8(static_cast<char>(kLf));
    const __m512i cr = _mm512_set1_epi8(static_cast<char>(kCr));
    BlockScanner block_scanner(scanner);
    for (uint64_t b = 0; b < blocks; ++b) {
        const uint8_t* block = data + b * kBlock;
        const __m512i v = _mm512_loadu_si512(block);
        const BlockMasks m{
            _mm512_cmpeq_epi8_mask(v, quote),
            _mm512_cmpeq_epi8_mask(v, delim),
            _mm512_cmpeq_epi8_mask(v, lf),
            _mm512_cmpeq_epi8_mask(v, cr),
        };
        const uint64_t offset = base + b * kBlock;
        if (!block_scanner.step(m, prefix_xor_clmul(m.quote), offset, checkpoints)) {
            block_scanner.step_scalar(block, offset, delimiter, checkpoints);
        }
    }
}

ScanLevel detect_scan_level() {
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul") &&
                      __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
    const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") &&
                        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("bmi2");
    if (avx512) return ScanLevel::Avx512;
    if (avx2) return ScanLevel::Avx2;
    return ScanLevel::Sse2;
}

#else

ScanLevel detect_scan_level() { return ScanLevel::Scalar; }

#endif

}  // namespace

ScanLevel best_scan_level() {
    static const ScanLevel level = detect_scan_level();
    return level;
}

const char* scan_level_name(ScanLevel level) {
    switch (level) {
        case ScanLevel::Scalar: return "scalar";
        case ScanLevel::Sse2: return "sse2";
        case ScanLevel::Avx2: return "avx2";
        case ScanLevel::Avx512: return "avx512";
    }
    return "unknown";
}

void step_bulk(RowScanner& scanner, std::span<const uint8_t> bytes, uint64_t base,
               uint8_t delimiter, std::vector<uint64_t>& checkpoints, ScanLevel level) {
    level = std::min(level, best_scan_level());
    // The masks assume the delimiter is none of the other special bytes.
    const bool plain_delimiter = delimiter != kQuote && delimiter != kLf && delimiter != kCr;
    const uint64_t blocks = bytes.size() / kBlock;
    if (level == ScanLevel::Scalar || !plain_delimiter || blocks == 0) {
        scanner.step_scalar(bytes, base, delimiter, checkpoints);
        return;
    }
#if TARNIX_SCAN_X86
    switch (level) {
        case ScanLevel::Avx512:
            scan_avx512(scanner, bytes.data(), blocks, base, delimiter, checkpoints);
            break;
        case ScanLevel::Avx2:
            scan_avx2(scanner, bytes.data(), blocks, base, delimiter, checkpoints);
            break;
        default: scan_sse2(scanner, bytes.data(), blocks, base, delimiter, checkpoints); break;
    }
#endif
    const uint64_t done = blocks * kBlock;
    scanner.step_scalar(bytes.subspan(done), base + done, delimiter, checkpoints);
}

}  // namespace csv_core::detail
