// Decoding of the engine's JSON payloads into the store's values, all of them with simdjson: the
// application reads JSON nowhere else. Every decoder accepts only the expected shape; anything
// else (including an empty text) is a failure.
#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <optional>

#include "store_types.hpp"

namespace tarnix {

// Rows as the engine sends them: each row a list of cell texts.
using RowBlock = QList<QStringList>;

// Per column, from the column information payload: the known types (entries with another type
// are left out, so later entries shift) and one note, or none, per entry.
struct ColumnInfo {
    QList<CsvColumnType> types;
    QList<std::optional<QString>> notes;
};

// A JSON array of strings, or none.
std::optional<QStringList> decodeStringArray(const QByteArray& json);
// A JSON array of arrays of strings; an empty block on any other shape.
RowBlock decodeRows(const QByteArray& json);
// A JSON array of objects with a "type" and an optional "note" string member, or none.
std::optional<ColumnInfo> decodeColumnInfo(const QByteArray& json);
// The statistics object; members that are missing or of another type take their defaults, the
// column defaulting to `requestedColumn`; counts are whole numbers (2.0 and 1e3 count, 2.5 does
// not), and a member given twice counts as its last. None when the text is not a JSON object.
std::optional<ColumnStatistics> decodeStatistics(const QByteArray& json, qint64 requestedColumn);

}  // namespace tarnix
