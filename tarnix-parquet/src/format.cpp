#include "tarnix_parquet/format.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <type_traits>
#include <utility>

namespace tarnix_parquet {

using reader::Array;
using reader::TypeId;

std::string_view Chunk::cell(size_t row, size_t column) const {
    const size_t i = row * columns + column;
    const uint32_t begin = i == 0 ? 0 : ends[i - 1];
    return std::string_view(text).substr(begin, ends[i] - begin);
}

void Chunk::push_to(size_t row, uint64_t id, csv_core::Batch& batch) const {
    batch.begin_row(id);
    const size_t first = row * columns;
    const uint32_t begin = first == 0 ? 0 : ends[first - 1];
    const size_t take = std::min(columns, batch.columns);
    const uint32_t end = take == 0 ? begin : ends[first + take - 1];
    const uint64_t base = batch.text.size();
    batch.text.insert(batch.text.end(), text.begin() + begin, text.begin() + end);
    for (size_t c = 0; c < take; ++c) batch.ends.push_back(base + (ends[first + c] - begin));
    for (size_t c = take; c < batch.columns; ++c) batch.ends.push_back(batch.text.size());
}

void Chunk::push_rows_to(size_t first, size_t count, uint64_t first_id,
                         csv_core::Batch& batch) const {
    count = first < rows() ? std::min(count, rows() - first) : 0;
    if (count == 0) return;
    if (batch.columns != columns || columns == 0) {
        for (size_t r = 0; r < count; ++r) push_to(first + r, first_id + r, batch);
        return;
    }
    const size_t a = first * columns;
    const size_t b = (first + count) * columns;
    const uint32_t begin = a == 0 ? 0 : ends[a - 1];
    const uint64_t base = batch.text.size();
    batch.text.insert(batch.text.end(), text.begin() + begin, text.begin() + ends[b - 1]);
    for (size_t i = a; i < b; ++i) batch.ends.push_back(base + (ends[i] - begin));
    for (size_t r = 0; r < count; ++r) batch.row_ids.push_back(first_id + r);
}

namespace format {
namespace {

__extension__ using u128 = unsigned __int128;

// Ticks per second of a time unit.
int64_t ticks_of(reader::TimeUnit unit) {
    switch (unit) {
        case reader::TimeUnit::Milli:
            return 1000;
        case reader::TimeUnit::Micro:
            return 1000000;
        case reader::TimeUnit::Nano:
            return 1000000000;
    }
    return 1;
}

const char* unit_name(reader::TimeUnit unit) {
    switch (unit) {
        case reader::TimeUnit::Milli:
            return "ms";
        case reader::TimeUnit::Micro:
            return "µs";
        case reader::TimeUnit::Nano:
            return "ns";
    }
    return "s";
}

// Floor division for a positive divisor.
int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    if (a % b != 0 && a < 0) --q;
    return q;
}

// Binary values are not shown, only their size: "<12 octets>".
void write_length(int64_t n, std::string& out) {
    out += '<';
    write_i64(n, out);
    out += n > 1 ? " octets>" : " octet>";
}

// Decimal digits of a two's-complement value of `count` 64-bit words, least significant first.
std::string digits_of(const uint64_t* words, int count) {
    uint64_t w[4] = {0, 0, 0, 0};
    std::memcpy(w, words, sizeof(uint64_t) * count);
    const bool negative = (w[count - 1] >> 63) != 0;
    if (negative) {
        uint64_t carry = 1;
        for (int i = 0; i < count; ++i) {
            w[i] = ~w[i] + carry;
            carry = (carry != 0 && w[i] == 0) ? 1 : 0;
        }
    }
    // Repeated division by 10^19, most significant word first.
    constexpr uint64_t kBase = 10000000000000000000ULL;
    std::vector<uint64_t> parts;
    while (true) {
        bool zero = true;
        for (int i = 0; i < count; ++i) zero = zero && w[i] == 0;
        if (zero) break;
        u128 rem = 0;
        for (int i = count - 1; i >= 0; --i) {
            const u128 cur = (rem << 64) | w[i];
            w[i] = static_cast<uint64_t>(cur / kBase);
            rem = cur % kBase;
        }
        parts.push_back(static_cast<uint64_t>(rem));
    }
    std::string out;
    if (negative) out += '-';
    if (parts.empty()) {
        out += '0';
        return out;
    }
    write_u64(parts.back(), out);
    for (size_t i = parts.size() - 1; i-- > 0;) write_padded(parts[i], 19, out);
    return out;
}

// The shortest round-trip text of a double with up to 8 fractional digits, found without the
// general algorithm. K is the most fractional digits for which the value's magnitude keeps the
// spacing of doubles around it below 10^-K: then at most one K-digit decimal m / 10^K reads back
// as the value, and any shorter decimal that does is that one without its trailing zeros. So m is
// looked for once, at K, and its trailing zeros dropped. Division of two exact doubles rounds like
// parsing the decimal text does, so the test m / 10^K == value is exact; the product value * 10^K
// may be one off m, so both neighbours of its rounding are tried too. False when no K-digit
// decimal reads back (the caller then uses the general algorithm).
bool write_short_decimal(double value, std::string& out) {
    static constexpr double kPowers[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    // The magnitude below which the spacing of doubles, 2^(e - 53) under 2^e, is below 10^-k.
    static constexpr double kBounds[] = {0x1p52, 0x1p49, 0x1p46, 0x1p43, 0x1p39,
                                         0x1p36, 0x1p33, 0x1p29, 0x1p26};
    const double magnitude = value < 0 ? -value : value;
    if (!(magnitude > 0) || !(magnitude < kBounds[0])) return false;
    size_t k = std::size(kPowers) - 1;
    while (!(magnitude < kBounds[k])) --k;
    const double p = kPowers[k];
    const auto near = static_cast<int64_t>(magnitude * p + 0.5);
    int64_t m = near;
    if (static_cast<double>(m) / p != magnitude) {
        m = near + 1;
        if (static_cast<double>(m) / p != magnitude) {
            m = near - 1;
            if (m <= 0 || static_cast<double>(m) / p != magnitude) return false;
        }
    }
    // Trailing zeros dropped 4, 4, 2 and 1 at a time (any count up to 8), with constant divisors
    // the compiler turns into multiplications.
    auto digits_left = static_cast<uint64_t>(m);
    const auto drop = [&](size_t step, auto factor) {
        if (k >= step && digits_left % factor == 0) {
            digits_left /= factor;
            k -= step;
        }
    };
    drop(4, std::integral_constant<uint64_t, 10000>{});
    drop(4, std::integral_constant<uint64_t, 10000>{});
    drop(2, std::integral_constant<uint64_t, 100>{});
    drop(1, std::integral_constant<uint64_t, 10>{});
    // The digits right to left, the point k digits from the right (zeros added before them).
    char text[40];
    char* const end = text + sizeof text;
    char* first = end;
    size_t d = 0;
    do {
        if (d == k && k != 0) *--first = '.';
        *--first = static_cast<char>('0' + digits_left % 10);
        digits_left /= 10;
        ++d;
    } while (digits_left != 0 || d <= k);
    if (value < 0) *--first = '-';
    out.append(first, end);
    return true;
}

// Places shortest scientific text ("-d.ddde+XX", as std::to_chars writes it) in positional
// notation: the digits are the shortest that read back, and any zeros added around them only
// move the point. Writing the value itself positionally would instead print the exact binary
// expansion of large values (a float 1e21 as 1000000020040877342720).
void write_positional(std::string_view scientific, std::string& out) {
    if (!scientific.empty() && scientific.front() == '-') {
        out += '-';
        scientific.remove_prefix(1);
    }
    const size_t e = scientific.find('e');
    int exponent = 0;
    std::from_chars(scientific.data() + e + (scientific[e + 1] == '+' ? 2 : 1),
                    scientific.data() + scientific.size(), exponent);
    char digits[32];
    size_t count = 0;
    for (const char c : scientific.substr(0, e))
        if (c != '.') digits[count++] = c;
    const auto n = static_cast<int>(count);
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<size_t>(-exponent - 1), '0');
        out.append(digits, count);
    } else if (exponent + 1 >= n) {
        out.append(digits, count);
        out.append(static_cast<size_t>(exponent + 1 - n), '0');
    } else {
        out.append(digits, static_cast<size_t>(exponent + 1));
        out += '.';
        out.append(digits + exponent + 1, count - static_cast<size_t>(exponent + 1));
    }
}

template <class F>
void write_shortest(F value, std::string& out) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    if constexpr (std::is_same_v<F, double>) {
        if (write_short_decimal(value, out)) return;
    }
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    write_positional(std::string_view(buf, static_cast<size_t>(r.ptr - buf)), out);
}

}  // namespace

void write_u64(uint64_t value, std::string& out) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

void write_i64(int64_t value, std::string& out) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

void write_padded(uint64_t value, int width, std::string& out) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    const int n = static_cast<int>(r.ptr - buf);
    if (n < width) out.append(static_cast<size_t>(width - n), '0');
    out.append(buf, r.ptr);
}

void write_date(int64_t days, std::string& out) {
    // Days from 0000-03-01, in eras of 400 years (146,097 days) with years starting in March:
    // a leap day then ends its year, and the month lengths from March on follow one formula.
    const int64_t from_march_0000 = days + 719468;
    const int64_t era = floor_div(from_march_0000, 146097);
    const int64_t day_of_era = from_march_0000 - era * 146097;
    const int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const int64_t month_from_march = (5 * day_of_year + 2) / 153;
    const int64_t day = day_of_year - (153 * month_from_march + 2) / 5 + 1;
    const int64_t month = month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
    const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    if (year < 0) out += '-';
    write_padded(static_cast<uint64_t>(year < 0 ? -year : year), 4, out);
    out += '-';
    write_padded(static_cast<uint64_t>(month), 2, out);
    out += '-';
    write_padded(static_cast<uint64_t>(day), 2, out);
}

void write_time(int64_t seconds, std::string& out) {
    const uint64_t since_midnight = seconds < 0 ? 0 : static_cast<uint64_t>(seconds);
    write_padded(since_midnight / 3600, 2, out);
    out += ':';
    write_padded(since_midnight / 60 % 60, 2, out);
    out += ':';
    write_padded(since_midnight % 60, 2, out);
}

void write_fraction(int64_t remainder, int64_t ticks_per_second, std::string& out) {
    int width = 0;
    switch (ticks_per_second) {
        case 1000:
            width = 3;
            break;
        case 1000000:
            width = 6;
            break;
        case 1000000000:
            width = 9;
            break;
        default:
            return;
    }
    out += '.';
    write_padded(static_cast<uint64_t>(remainder), width, out);
}

void write_decimal(std::string_view digits, int8_t scale, std::string& out) {
    if (!digits.empty() && digits.front() == '-') {
        out += '-';
        digits.remove_prefix(1);
    }
    const int64_t n = static_cast<int64_t>(digits.size());
    if (scale <= 0) {
        out += digits;
        if (digits != "0") out.append(static_cast<size_t>(-scale), '0');
    } else if (scale < n) {
        out += digits.substr(0, static_cast<size_t>(n - scale));
        out += '.';
        out += digits.substr(static_cast<size_t>(n - scale));
    } else {
        out += "0.";
        out.append(static_cast<size_t>(scale - n), '0');
        out += digits;
    }
}

void write_double(double value, std::string& out) {
    write_shortest(value, out);
}
void write_float(float value, std::string& out) {
    write_shortest(value, out);
}

namespace {

using Kind = Cells::Kind;

// How cells of a type are written; FixedSizeBinary and Uuid values show as a UUID only when the
// schema says so (`uuid`) and they are 16 bytes long.
Kind kind_of(const reader::DataType& type, bool uuid) {
    switch (type.id) {
        case TypeId::Null:
            return Kind::Empty;
        case TypeId::Boolean:
            return Kind::Boolean;
        case TypeId::Int8:
        case TypeId::Int16:
        case TypeId::Int32:
        case TypeId::Int64:
            return Kind::Signed;
        case TypeId::UInt8:
        case TypeId::UInt16:
        case TypeId::UInt32:
        case TypeId::UInt64:
            return Kind::Unsigned;
        case TypeId::Float16:
            return Kind::Float16;
        case TypeId::Float32:
            return Kind::Float32;
        case TypeId::Float64:
            return Kind::Float64;
        case TypeId::Decimal128:
        case TypeId::Decimal256:
            return Kind::Decimal;
        case TypeId::Date32:
            return Kind::Date32;
        case TypeId::Time32:
        case TypeId::Time64:
            return Kind::Time;
        case TypeId::Timestamp:
            return Kind::Timestamp;
        case TypeId::String:
            return Kind::String;
        case TypeId::Binary:
            return Kind::Binary;
        case TypeId::FixedSizeBinary:
        case TypeId::Uuid:
            return (uuid && type.byte_width == 16) ? Kind::Uuid : Kind::Binary;
        case TypeId::List:
            return Kind::List;
        case TypeId::Map:
            return Kind::Map;
        case TypeId::Struct:
            return Kind::Struct;
        case TypeId::Unsupported:
            return Kind::Other;
    }
    return Kind::Other;
}

template <class T>
void write_signed_as(const Array& array, int64_t row, std::string& out) {
    write_i64(array.data<T>()[row], out);
}
template <class T>
void write_unsigned_as(const Array& array, int64_t row, std::string& out) {
    write_u64(array.data<T>()[row], out);
}

// An integer of `width` bytes.
void write_signed(const Array& array, int64_t row, int width, std::string& out) {
    switch (width) {
        case 1:
            return write_signed_as<int8_t>(array, row, out);
        case 2:
            return write_signed_as<int16_t>(array, row, out);
        case 4:
            return write_signed_as<int32_t>(array, row, out);
        default:
            return write_signed_as<int64_t>(array, row, out);
    }
}
void write_unsigned(const Array& array, int64_t row, int width, std::string& out) {
    switch (width) {
        case 1:
            return write_unsigned_as<uint8_t>(array, row, out);
        case 2:
            return write_unsigned_as<uint16_t>(array, row, out);
        case 4:
            return write_unsigned_as<uint32_t>(array, row, out);
        default:
            return write_unsigned_as<uint64_t>(array, row, out);
    }
}

// HH:MM:SS and its fraction, of `ticks` since midnight.
void write_time_of_day(int64_t ticks, int64_t ticks_per_second, std::string& out) {
    const int64_t seconds = floor_div(ticks, ticks_per_second);
    write_time(seconds, out);
    write_fraction(ticks - seconds * ticks_per_second, ticks_per_second, out);
}

// YYYY-MM-DDTHH:MM:SS with its fraction, of `ticks` since the epoch; Z when in UTC.
void write_timestamp(int64_t ticks, int64_t ticks_per_second, bool utc, std::string& out) {
    const int64_t seconds = floor_div(ticks, ticks_per_second);
    const int64_t day = floor_div(seconds, 86400);
    write_date(day, out);
    out += 'T';
    write_time(seconds - day * 86400, out);
    write_fraction(ticks - seconds * ticks_per_second, ticks_per_second, out);
    if (utc) out += 'Z';
}

// 8-4-4-4-12 lowercase hex digits, the bytes in stored order.
void write_uuid(std::string_view bytes, std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        const auto byte = static_cast<uint8_t>(bytes[i]);
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
    }
}

// A nested value is summarised, not shown: "[list · 3]", "{map · 2}".
void write_size_note(const char* open, int64_t size, char close, std::string& out) {
    out += open;
    write_i64(size, out);
    out += close;
}

// The type's name in lowercase ("<unsupported>").
void write_lowercase_name(TypeId id, std::string& out) {
    for (char c : reader::to_string(id))
        out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

}  // namespace

Cells::Cells(const Array& array, bool uuid) : array_(&array), kind_(kind_of(*array.type, uuid)) {
    const reader::DataType& type = *array.type;
    switch (kind_) {
        case Kind::Signed:
        case Kind::Unsigned:
            width_ = type.value_width();
            break;
        case Kind::Decimal:  // 64-bit words per value
            width_ = type.id == TypeId::Decimal128 ? 2 : 4;
            break;
        case Kind::Time:
            width_ = type.id == TypeId::Time32 ? 4 : 8;
            ticks_per_second_ = ticks_of(type.unit);
            break;
        case Kind::Timestamp:
            ticks_per_second_ = ticks_of(type.unit);
            zone_ = type.utc;
            break;
        default:
            break;
    }
}

void Cells::write(int64_t row, std::string& out) const {
    const Array& a = *array_;
    if (kind_ == Kind::Empty || !a.is_valid(row)) return;
    switch (kind_) {
        case Kind::Empty:
            return;
        case Kind::Boolean:
            out += a.data<uint8_t>()[row] != 0 ? "true" : "false";
            return;
        case Kind::Signed:
            return write_signed(a, row, width_, out);
        case Kind::Unsigned:
            return write_unsigned(a, row, width_, out);
        case Kind::Float16:
            return write_float(reader::float16_to_float(a.data<uint16_t>()[row]), out);
        case Kind::Float32:
            return write_float(a.data<float>()[row], out);
        case Kind::Float64:
            return write_double(a.data<double>()[row], out);
        case Kind::Decimal:
            return write_decimal(digits_of(a.data<uint64_t>() + row * width_, width_),
                                 static_cast<int8_t>(a.type->scale), out);
        case Kind::Date32:
            return write_date(a.data<int32_t>()[row], out);
        case Kind::Time:
            return write_time_of_day(
                width_ == 4 ? int64_t{a.data<int32_t>()[row]} : a.data<int64_t>()[row],
                ticks_per_second_, out);
        case Kind::Timestamp:
            return write_timestamp(a.data<int64_t>()[row], ticks_per_second_, zone_, out);
        case Kind::String:
            out += a.bytes_at(row);
            return;
        case Kind::Binary:
            return write_length(static_cast<int64_t>(a.bytes_at(row).size()), out);
        case Kind::Uuid:
            return write_uuid(a.bytes_at(row), out);
        case Kind::List:
            return write_size_note("[list · ", a.list_size(row), ']', out);
        case Kind::Map:
            return write_size_note("{map · ", a.list_size(row), '}', out);
        case Kind::Struct:
            out += "{struct}";
            return;
        case Kind::Other:
            out += '<';
            write_lowercase_name(a.type->id, out);
            out += '>';
            return;
    }
}

std::vector<Cells> cells_of(const reader::RecordBatch& batch, std::span<const bool> uuid) {
    std::vector<Cells> cells;
    cells.reserve(batch.columns.size());
    for (size_t i = 0; i < batch.columns.size(); ++i) {
        const int field = i < batch.fields.size() ? batch.fields[i] : static_cast<int>(i);
        const bool flag = field >= 0 && static_cast<size_t>(field) < uuid.size() && uuid[field];
        cells.emplace_back(batch.columns[i], flag);
    }
    return cells;
}

namespace {

// The note of a type whose note is its name alone; null for the types described with their
// parameters.
const char* plain_description(TypeId id) {
    switch (id) {
        case TypeId::Null:
            return "null";
        case TypeId::Boolean:
            return "boolean";
        case TypeId::Int8:
            return "int8";
        case TypeId::Int16:
            return "int16";
        case TypeId::Int32:
            return "int32";
        case TypeId::Int64:
            return "int64";
        case TypeId::UInt8:
            return "uint8";
        case TypeId::UInt16:
            return "uint16";
        case TypeId::UInt32:
            return "uint32";
        case TypeId::UInt64:
            return "uint64";
        case TypeId::Float16:
            return "float16";
        case TypeId::Float32:
            return "float";
        case TypeId::Float64:
            return "double";
        case TypeId::Date32:
            return "date";
        case TypeId::Binary:
            return "binary";
        case TypeId::String:
            return "string";
        case TypeId::List:
            return "list : aperçu non pris en charge";
        case TypeId::Struct:
            return "struct : aperçu non pris en charge";
        case TypeId::Map:
            return "map : aperçu non pris en charge";
        default:
            return nullptr;
    }
}

}  // namespace

std::string describe(const reader::DataType& type, bool uuid) {
    if (uuid) return "uuid";
    if (const char* plain = plain_description(type.id)) return plain;
    std::string out;
    switch (type.id) {
        case TypeId::Timestamp:
            out = "timestamp (";
            out += unit_name(type.unit);
            out += type.utc ? ", UTC)" : ")";
            return out;
        case TypeId::Time32:
        case TypeId::Time64:
            out = "time (";
            out += unit_name(type.unit);
            out += ')';
            return out;
        case TypeId::FixedSizeBinary:
        case TypeId::Uuid:
            out = "binary (";
            write_i64(type.byte_width, out);
            out += " octets)";
            return out;
        case TypeId::Decimal128:
        case TypeId::Decimal256:
            out = "decimal(";
            write_i64(type.precision, out);
            out += ", ";
            write_i64(type.scale, out);
            out += ')';
            return out;
        default:
            write_lowercase_name(type.id, out);
            return out;
    }
}

csv_core::Result<Chunk> collect(reader::BatchReader& reader, std::span<const bool> uuid,
                                std::span<const int> fields, size_t columns, int64_t rows_hint) {
    Chunk chunk;
    chunk.columns = columns;
    if (rows_hint > 0) chunk.ends.reserve(static_cast<size_t>(rows_hint) * columns);
    reader::RecordBatch batch;
    std::vector<const Cells*> shown(columns);
    while (true) {
        auto more = reader.next(batch);
        if (!more) return more.error();
        if (!more.value()) break;
        const auto cells = cells_of(batch, uuid);
        // Batches leave out the fields the reader cannot read: place each by its field.
        std::fill(shown.begin(), shown.end(), nullptr);
        for (size_t i = 0; i < cells.size(); ++i) {
            const int field = i < batch.fields.size() ? batch.fields[i] : static_cast<int>(i);
            size_t c = static_cast<size_t>(field);
            if (!fields.empty())
                c = static_cast<size_t>(std::find(fields.begin(), fields.end(), field) -
                                        fields.begin());
            if (c < columns) shown[c] = &cells[i];
        }
        for (int64_t r = 0; r < batch.num_rows; ++r) {
            for (size_t c = 0; c < columns; ++c) {
                if (shown[c]) shown[c]->write(r, chunk.text);
                // Cell ends are 32-bit: a chunk's text must stay below 4 GB.
                if (chunk.text.size() > std::numeric_limits<uint32_t>::max())
                    return csv_core::IoError{.message = "chunk of more than 4 GB of text",
                                             .kind = csv_core::ErrorKind::Unsupported};
                chunk.ends.push_back(static_cast<uint32_t>(chunk.text.size()));
            }
        }
    }
    return chunk;
}

}  // namespace format
}  // namespace tarnix_parquet
