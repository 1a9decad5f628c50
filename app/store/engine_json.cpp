#include "engine_json.hpp"

#include <simdjson.h>

#include <cmath>

namespace tarnix {
namespace {

// A JSON number as an integer: an integer, or a number with no fraction within qint64 ("1e3",
// "2.0"); none for anything else.
std::optional<qint64> integerOf(simdjson::dom::element value) {
    int64_t integer = 0;
    if (value.is_int64() && value.get_int64().get(integer) == simdjson::SUCCESS) return integer;
    double number = 0;
    if (!value.is_double() || value.get_double().get(number) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    // 2^63: a double this large or larger is out of range.
    constexpr double kLimit = 9223372036854775808.0;
    if (std::trunc(number) != number || number < -kLimit || number >= kLimit) return std::nullopt;
    return static_cast<qint64>(number);
}

qint64 integerOr(simdjson::dom::element value, qint64 fallback) {
    return integerOf(value).value_or(fallback);
}

bool boolOr(simdjson::dom::element value, bool fallback) {
    bool flag = false;
    return value.get_bool().get(flag) == simdjson::SUCCESS ? flag : fallback;
}

std::optional<QString> stringOf(simdjson::dom::element value) {
    std::string_view text;
    if (value.get_string().get(text) != simdjson::SUCCESS) return std::nullopt;
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The frequent values: empty unless an array of objects. Within an object, as everywhere in the
// statistics, a member given twice counts as its last value.
QList<FrequentValue> frequentValues(simdjson::dom::element member) {
    QList<FrequentValue> values;
    simdjson::dom::array array;
    if (member.get_array().get(array) != simdjson::SUCCESS) return values;
    for (const simdjson::dom::element element : array) {
        simdjson::dom::object object;
        if (element.get_object().get(object) != simdjson::SUCCESS) return {};
        FrequentValue frequent;
        for (const simdjson::dom::key_value_pair field : object) {
            if (field.key == "value") {
                frequent.value = stringOf(field.value).value_or(QString());
            } else if (field.key == "count") {
                frequent.count = integerOr(field.value, 0);
            } else if (field.key == "row") {
                frequent.row = integerOr(field.value, 0);
            }
        }
        values.append(std::move(frequent));
    }
    return values;
}

// The column type of an engine type name; a table of millions of columns has as many to read.
std::optional<CsvColumnType> typeNamed(std::string_view name) {
    if (name == "int") return CsvColumnType::Integer;
    if (name == "float") return CsvColumnType::Float;
    if (name == "text") return CsvColumnType::Text;
    if (name == "empty") return CsvColumnType::Empty;
    return std::nullopt;
}

// Whether nothing but white space follows what was read of `document`.
bool atEnd(simdjson::ondemand::document& document) {
    return document.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

}  // namespace

// The headers and column information of a table of millions of columns run to tens of
// megabytes: they are read in one pass, without a document model, as rows are.
std::optional<QStringList> decodeStringArray(const QByteArray& json) {
    simdjson::ondemand::parser parser;
    const simdjson::padded_string padded(json.constData(), static_cast<size_t>(json.size()));
    simdjson::ondemand::document document;
    simdjson::ondemand::array array;
    if (parser.iterate(padded).get(document) || document.get_array().get(array)) {
        return std::nullopt;
    }
    QStringList strings;
    for (auto element : array) {
        std::string_view text;
        if (element.get_string().get(text)) return std::nullopt;
        strings.append(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
    if (!atEnd(document)) return std::nullopt;
    return strings;
}

RowBlock decodeRows(const QByteArray& json) {
    // Every fetched chunk of rows comes through here while the user scrolls: the strings go
    // from the engine's text to QStrings with no document model in between.
    simdjson::dom::parser parser;
    const simdjson::padded_string padded(json.constData(), static_cast<size_t>(json.size()));
    simdjson::dom::array rows;
    if (parser.parse(padded).get_array().get(rows)) return {};
    RowBlock block;
    block.reserve(static_cast<qsizetype>(rows.size()));
    for (const simdjson::dom::element row : rows) {
        simdjson::dom::array cells;
        if (row.get_array().get(cells)) return {};
        QStringList strings;
        strings.reserve(static_cast<qsizetype>(cells.size()));
        for (const simdjson::dom::element cell : cells) {
            std::string_view text;
            if (cell.get_string().get(text)) return {};
            strings.append(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        }
        block.append(std::move(strings));
    }
    return block;
}

std::optional<ColumnInfo> decodeColumnInfo(const QByteArray& json) {
    simdjson::ondemand::parser parser;
    const simdjson::padded_string padded(json.constData(), static_cast<size_t>(json.size()));
    simdjson::ondemand::document document;
    simdjson::ondemand::array array;
    if (parser.iterate(padded).get(document) || document.get_array().get(array)) {
        return std::nullopt;
    }
    ColumnInfo info;
    for (auto element : array) {
        simdjson::ondemand::object object;
        if (element.get_object().get(object)) return std::nullopt;
        std::optional<QString> note;
        for (auto field : object) {
            std::string_view key;
            if (field.unescaped_key().get(key)) return std::nullopt;
            std::string_view text;
            if (key == "type") {
                if (field.value().get_string().get(text)) continue;
                if (const auto known = typeNamed(text)) info.types.append(*known);
            } else if (key == "note") {
                if (field.value().get_string().get(text)) continue;
                note = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
            }
        }
        info.notes.append(std::move(note));
    }
    if (!atEnd(document)) return std::nullopt;
    return info;
}

std::optional<ColumnStatistics> decodeStatistics(const QByteArray& json, qint64 requestedColumn) {
    simdjson::dom::parser parser;
    const simdjson::padded_string padded(json.constData(), static_cast<size_t>(json.size()));
    simdjson::dom::object object;
    if (parser.parse(padded).get_object().get(object)) return std::nullopt;
    ColumnStatistics stats;
    stats.column = requestedColumn;
    for (const simdjson::dom::key_value_pair field : object) {
        const std::string_view key = field.key;
        const simdjson::dom::element value = field.value;
        if (key == "column") {
            stats.column = integerOr(value, requestedColumn);
        } else if (key == "rows") {
            stats.rows = integerOr(value, 0);
        } else if (key == "count") {
            stats.count = integerOr(value, 0);
        } else if (key == "empty") {
            stats.empty = integerOr(value, 0);
        } else if (key == "distinct") {
            stats.distinct = integerOr(value, 0);
        } else if (key == "distinctExact") {
            stats.distinctExact = boolOr(value, true);
        } else if (key == "min") {
            stats.min = stringOf(value);
        } else if (key == "max") {
            stats.max = stringOf(value);
        } else if (key == "top") {
            stats.top = frequentValues(value);
        } else if (key == "topExact") {
            stats.topExact = boolOr(value, true);
        }
    }
    return stats;
}

}  // namespace tarnix
