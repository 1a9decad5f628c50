#include "tarnix_parquet/reader/array.hpp"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace tarnix_parquet::reader {

namespace {

// Buffers start on a cache line, so values never straddle one more than their width forces.
constexpr size_t kAlign = 64;

__extension__ typedef unsigned __int128 u128;

size_t round_up(size_t n) {
    return (n + kAlign - 1) & ~(kAlign - 1);
}

}  // namespace

Buffer::~Buffer() {
    std::free(data_);
}

Buffer::Buffer(Buffer&& other) noexcept
    : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
}

Buffer& Buffer::operator=(Buffer&& other) noexcept {
    if (this != &other) {
        std::free(data_);
        data_ = other.data_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }
    return *this;
}

void Buffer::reserve(size_t capacity) {
    if (capacity <= capacity_) return;
    // Growth is geometric so that repeated small reserves stay linear overall.
    const size_t bytes = round_up(std::max({capacity, kAlign, capacity_ + capacity_ / 2}));
    void* p = std::aligned_alloc(kAlign, bytes);
    if (!p) throw std::bad_alloc();
    if (size_ > 0) std::memcpy(p, data_, size_);
    std::free(data_);
    data_ = static_cast<uint8_t*>(p);
    capacity_ = bytes;
}

// New bytes are left as they are: writers fill what they size.
void Buffer::resize(size_t size) {
    if (size > capacity_) reserve(size);
    size_ = size;
}

std::string_view Array::bytes_at(int64_t i) const {
    const char* base = reinterpret_cast<const char*>(values.data());
    if (type->id == TypeId::String || type->id == TypeId::Binary) {
        const int64_t* o = offset_data();
        return {base + o[i], static_cast<size_t>(o[i + 1] - o[i])};
    }
    const auto w = static_cast<size_t>(type->value_width());
    return {base + static_cast<size_t>(i) * w, w};
}

// Half precision: 1 sign bit, 5 exponent bits (bias 15), 10 mantissa bits; rebased to single
// precision's bias of 127 (hence 112), subnormals made normal.
float float16_to_float(uint16_t bits) {
    const uint32_t sign = static_cast<uint32_t>(bits & 0x8000u) << 16;
    const uint32_t exponent = (bits >> 10) & 0x1fu;
    uint32_t mantissa = bits & 0x3ffu;
    uint32_t out;
    if (exponent == 0x1f) {
        out = sign | 0x7f800000u | (mantissa << 13);  // infinity, NaN
    } else if (exponent != 0) {
        out = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        out = sign;  // zero
    } else {
        // Subnormal: normalise.
        int e = -1;
        do {
            ++e;
            mantissa <<= 1;
        } while ((mantissa & 0x400u) == 0);
        out = sign | (static_cast<uint32_t>(112 - e) << 23) | ((mantissa & 0x3ffu) << 13);
    }
    float f;
    std::memcpy(&f, &out, 4);
    return f;
}

std::string decimal_to_string(const uint64_t* words, int word_count, int32_t scale) {
    // Magnitude in words, least significant first.
    uint64_t mag[4] = {0, 0, 0, 0};
    const int n = std::clamp(word_count, 1, 4);
    for (int i = 0; i < n; ++i) mag[i] = words[i];
    const bool negative = (words[n - 1] >> 63) != 0;
    if (negative) {
        unsigned carry = 1;
        for (int i = 0; i < n; ++i) {
            const uint64_t v = ~mag[i] + carry;
            carry = (carry && v == 0) ? 1 : 0;
            mag[i] = v;
        }
    }
    // Repeated division by 10^19, the largest power of ten in 64 bits: 19 digits per pass.
    constexpr uint64_t kChunk = 10000000000000000000ull;
    std::string digits;
    while (true) {
        bool zero = true;
        for (int i = 0; i < n; ++i) zero = zero && mag[i] == 0;
        if (zero) break;
        u128 rem = 0;
        for (int i = n - 1; i >= 0; --i) {
            const u128 cur = (rem << 64) | mag[i];
            mag[i] = static_cast<uint64_t>(cur / kChunk);
            rem = cur % kChunk;
        }
        auto chunk = static_cast<uint64_t>(rem);
        // Digits come least significant first; a chunk below the top one keeps its zeros.
        bool more = false;
        for (int i = 0; i < n; ++i) more = more || mag[i] != 0;
        for (int d = 0; d < 19 && (more || chunk != 0); ++d) {
            digits.push_back(static_cast<char>('0' + chunk % 10));
            chunk /= 10;
        }
    }
    if (digits.empty()) digits.push_back('0');
    std::reverse(digits.begin(), digits.end());
    if (scale > 0) {
        const auto s = static_cast<size_t>(scale);
        if (digits.size() <= s) digits.insert(0, s - digits.size() + 1, '0');
        digits.insert(digits.size() - s, 1, '.');
    } else if (scale < 0) {
        digits.append(static_cast<size_t>(-scale), '0');
    }
    return negative ? "-" + digits : digits;
}

}  // namespace tarnix_parquet::reader
