#include "engine_json.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <simdjson.h>

namespace tarnix {
namespace {

qint64 integerMember(const QJsonObject& object, QLatin1StringView key, qint64 fallback) {
    const QJsonValue value = object.value(key);
    return value.isDouble() ? value.toInteger(fallback) : fallback;
}

bool boolMember(const QJsonObject& object, QLatin1StringView key, bool fallback) {
    const QJsonValue value = object.value(key);
    return value.isBool() ? value.toBool() : fallback;
}

std::optional<QString> optionalString(const QJsonObject& object, QLatin1StringView key) {
    const QJsonValue value = object.value(key);
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

QList<FrequentValue> frequentValues(const QJsonValue& member) {
    QList<FrequentValue> values;
    if (!member.isArray()) return values;
    for (const QJsonValue& element : member.toArray()) {
        if (!element.isObject()) return {};
        const QJsonObject object = element.toObject();
        const QJsonValue text = object.value(QLatin1StringView("value"));
        values.append({text.isString() ? text.toString() : QString(),
                       integerMember(object, QLatin1StringView("count"), 0),
                       integerMember(object, QLatin1StringView("row"), 0)});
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
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    ColumnStatistics stats;
    stats.column = integerMember(object, QLatin1StringView("column"), requestedColumn);
    stats.rows = integerMember(object, QLatin1StringView("rows"), 0);
    stats.count = integerMember(object, QLatin1StringView("count"), 0);
    stats.empty = integerMember(object, QLatin1StringView("empty"), 0);
    stats.distinct = integerMember(object, QLatin1StringView("distinct"), 0);
    stats.distinctExact = boolMember(object, QLatin1StringView("distinctExact"), true);
    stats.min = optionalString(object, QLatin1StringView("min"));
    stats.max = optionalString(object, QLatin1StringView("max"));
    stats.top = frequentValues(object.value(QLatin1StringView("top")));
    stats.topExact = boolMember(object, QLatin1StringView("topExact"), true);
    return stats;
}

}  // namespace tarnix
