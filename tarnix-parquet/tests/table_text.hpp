#pragma once
// Test helpers: the canonical text of array values (as testdata/parquet/generate.mjs writes the
// expected values), the expected-value files, and reading whole row groups.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tarnix_parquet/reader/parquet_file.hpp"

namespace tarnix_parquet::testing {

using namespace tarnix_parquet::reader;

inline std::string hex(std::string_view bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

template <class T>
std::string shortest(T v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// The value at row i in the generator's canonical text.
inline std::string canonical(const Array& a, int64_t i) {
    if (!a.is_valid(i)) return "\\N";
    const DataType& t = *a.type;
    auto join = [](const std::vector<std::string>& parts) {
        std::string s;
        for (size_t k = 0; k < parts.size(); ++k) s += (k ? "," : "") + parts[k];
        return s;
    };
    switch (t.id) {
        case TypeId::Null:
            return "\\N";
        case TypeId::Boolean:
            return a.data<uint8_t>()[i] ? "true" : "false";
        case TypeId::Int8:
            return std::to_string(a.data<int8_t>()[i]);
        case TypeId::Int16:
            return std::to_string(a.data<int16_t>()[i]);
        case TypeId::Int32:
            return std::to_string(a.data<int32_t>()[i]);
        case TypeId::Int64:
            return std::to_string(a.data<int64_t>()[i]);
        case TypeId::UInt8:
            return std::to_string(a.data<uint8_t>()[i]);
        case TypeId::UInt16:
            return std::to_string(a.data<uint16_t>()[i]);
        case TypeId::UInt32:
            return std::to_string(a.data<uint32_t>()[i]);
        case TypeId::UInt64:
            return std::to_string(a.data<uint64_t>()[i]);
        case TypeId::Float16:
            return std::to_string(a.data<uint16_t>()[i]);
        case TypeId::Float32:
            return shortest(a.data<float>()[i]);
        case TypeId::Float64:
            return shortest(a.data<double>()[i]);
        case TypeId::Decimal128:
            return decimal_to_string(a.data<uint64_t>() + 2 * i, 2, t.scale);
        case TypeId::Decimal256:
            return decimal_to_string(a.data<uint64_t>() + 4 * i, 4, t.scale);
        case TypeId::Date32:
        case TypeId::Time32:
            return std::to_string(a.data<int32_t>()[i]);
        case TypeId::Time64:
        case TypeId::Timestamp:
            return std::to_string(a.data<int64_t>()[i]);
        case TypeId::String:
        case TypeId::Binary:
        case TypeId::FixedSizeBinary:
        case TypeId::Uuid:
            return hex(a.bytes_at(i));
        case TypeId::List:
        case TypeId::Map: {
            std::vector<std::string> parts;
            for (int64_t j = a.list_begin(i); j < a.list_begin(i) + a.list_size(i); ++j) {
                parts.push_back(canonical(a.children[0], j));
            }
            return "[" + join(parts) + "]";
        }
        case TypeId::Struct: {
            std::vector<std::string> parts;
            for (const Array& c : a.children) parts.push_back(canonical(c, i));
            return "{" + join(parts) + "}";
        }
        default:
            return "?";
    }
}

// Whether `value` (read) matches `expected` (generator text) for a column of `kind`.
inline bool matches(const Array& a, int64_t i, const std::string& kind, const std::string& expected,
                    std::string& got) {
    got = canonical(a, i);
    if (expected == "\\N" || got == "\\N") return got == expected;
    if (kind == "float" || kind == "double") {
        const double want = std::strtod(expected.c_str(), nullptr);
        const double have = kind == "float" ? a.data<float>()[i] : a.data<double>()[i];
        if (std::isnan(want)) return std::isnan(have);
        if (kind == "float") return static_cast<float>(want) == static_cast<float>(have);
        return want == have && std::signbit(want) == std::signbit(have);
    }
    if (kind == "interval") {
        uint32_t parts[3];
        std::memcpy(parts, a.bytes_at(i).data(), 12);
        got = std::to_string(parts[0]) + "," + std::to_string(parts[1]) + "," +
              std::to_string(parts[2]);
    }
    return got == expected;
}

struct ExpectedTable {
    std::vector<std::string> names;
    std::vector<std::string> kinds;
    std::vector<std::vector<std::string>> rows;
};

inline ExpectedTable load_expected(const std::string& path) {
    ExpectedTable t;
    std::ifstream in(path);
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, '\t')) cells.push_back(cell);
        if (!line.empty() && line.back() == '\t') cells.emplace_back();
        if (header) {
            for (auto& c : cells) {
                const auto colon = c.find(':');
                t.names.push_back(c.substr(0, colon));
                t.kinds.push_back(colon == std::string::npos ? "text" : c.substr(colon + 1));
            }
            header = false;
        } else {
            cells.resize(t.names.size());
            t.rows.push_back(std::move(cells));
        }
    }
    return t;
}

inline int field_index(const Schema& s, const std::string& name) {
    for (size_t i = 0; i < s.fields.size(); ++i) {
        if (s.fields[i].name == name) return static_cast<int>(i);
    }
    return -1;
}

// Every batch of one row group; fails the test on an error.
inline std::vector<RecordBatch> read_batches(const ParquetFile& f, int row_group,
                                             const ReadOptions& options, std::string& error) {
    std::vector<RecordBatch> out;
    auto r = f.read_row_group(row_group, options);
    if (!r) {
        error = r.error().message;
        return out;
    }
    while (true) {
        RecordBatch b;
        auto more = r.value()->next(b);
        if (!more) {
            error = more.error().message;
            return out;
        }
        if (!more.value()) break;
        out.push_back(std::move(b));
    }
    return out;
}

}  // namespace tarnix_parquet::testing
