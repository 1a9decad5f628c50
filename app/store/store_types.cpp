/*
 * Converts between column types and the engine's raw names. Also gives FilterKind an equality that
 * compares only the payload of the case in use.
 */
#include "store_types.hpp"

namespace tarnix {

QString rawValue(CsvColumnType type) {
    switch (type) {
        case CsvColumnType::Integer:
            return QStringLiteral("int");
        case CsvColumnType::Float:
            return QStringLiteral("float");
        case CsvColumnType::Text:
            return QStringLiteral("text");
        case CsvColumnType::Empty:
            return QStringLiteral("empty");
    }
    // Reached only by a value outside the four enumerators; it returns an empty string.
    return {};
}

std::optional<CsvColumnType> columnTypeFromRaw(const QString& raw) {
    // The names match exactly and with case, so "Int" or " int" gives none.
    for (const CsvColumnType type : {CsvColumnType::Integer, CsvColumnType::Float,
                                     CsvColumnType::Text, CsvColumnType::Empty}) {
        if (rawValue(type) == raw) return type;
    }
    return std::nullopt;
}

bool isNumeric(CsvColumnType type) {
    return type == CsvColumnType::Integer || type == CsvColumnType::Float;
}

bool operator==(const FilterKind& a, const FilterKind& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case FilterKind::Case::OneOf:
            return a.values == b.values;
        case FilterKind::Case::Contains:
            return a.text == b.text;
        case FilterKind::Case::Empty:
        case FilterKind::Case::NotEmpty:
            return true;
    }
    // Only reachable for a kind value outside the enumerators.
    return false;
}

}  // namespace tarnix
