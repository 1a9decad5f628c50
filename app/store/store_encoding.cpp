// The text encoding of the open file: what the engine recognised, how the table reads its bytes,
// and switching between UTF-8 and Windows-1252.

#include "csv_document_store.hpp"
#include "engine_json.hpp"

namespace tarnix {
namespace {

const QString kUtf8 = QStringLiteral("utf-8");
const QString kWindows1252 = QStringLiteral("windows-1252");

QString displayName(const QString& encoding) {
    return encoding == kWindows1252 ? QStringLiteral("Windows-1252") : QStringLiteral("UTF-8");
}

}  // namespace

void CsvDocumentStore::readEncoding() {
    if (!handle_) return;
    TarnixTable* h = handle_.get();
    const EngineText found(tarnix_csv_detected_encoding(h));
    const QString detected = QString::fromUtf8(found.bytes());
    // Only a CSV file read from its own bytes can be read another way: Parquet and the UTF-8 copy
    // of a UTF-16 file are UTF-8 already.
    const bool csv = (tarnix_table_capabilities(h) & TARNIX_CAP_CSV) != 0;
    const bool ownBytes = detected == kUtf8 || detected == kWindows1252;
    assign(detectedEncoding_, detected, &CsvDocumentStore::detectedEncodingChanged);
    assign(encoding_, detected == kWindows1252 ? kWindows1252 : kUtf8,
           &CsvDocumentStore::encodingChanged);
    assign(canChooseEncoding_, csv && ownBytes, &CsvDocumentStore::canChooseEncodingChanged);
}

void CsvDocumentStore::setEncoding(const QString& name) {
    if (!handle_ || !canChooseEncoding_ || name == encoding_) return;
    if (name != kUtf8 && name != kWindows1252) return;
    // Pending edits are stored in the encoding they were typed under.
    if (isDirty_) {
        setStatus(
            QStringLiteral("Enregistrez ou abandonnez les modifications avant de changer "
                           "d'encodage"));
        return;
    }
    TarnixTable* h = handle_.get();
    if (tarnix_csv_set_encoding(h, name.toUtf8().constData()) != 0) return;
    assign(encoding_, name, &CsvDocumentStore::encodingChanged);
    // The rows, headers and statistics texts read again; the sort, the filter and the find keep
    // their results, which do not depend on the encoding.
    clearRowCaches();
    const EngineText headers(tarnix_csv_headers(h));
    assign(headers_, decodeStringArray(headers.bytes()).value_or(QStringList()),
           &CsvDocumentStore::headersChanged);
    if (stats_ && !statsRunning_ && statsColumn_) {
        const EngineText text(tarnix_table_stats_json(h));
        if (std::optional<ColumnStatistics> decoded = decodeStatistics(text.bytes(), *statsColumn_))
            assign(stats_, std::move(decoded), &CsvDocumentStore::statsChanged);
    }
    increment(contentRevision_, &CsvDocumentStore::contentRevisionChanged);
    setStatus(QStringLiteral("Lecture en %1").arg(displayName(name)));
    log(QStringLiteral("[tables] %1 : lu en %2").arg(fileName_, displayName(name)));
}

}  // namespace tarnix
