// The text encoding of the open file: switching how the table reads its bytes between UTF-8 and
// Windows-1252 (what the engine recognised is read when the document opens).

#include "csv_document_store.hpp"
#include "engine_client.hpp"
#include "store_parts.hpp"

namespace tarnix {
namespace {

const QString kUtf8 = QStringLiteral("utf-8");
const QString kWindows1252 = QStringLiteral("windows-1252");

QString displayName(const QString& encoding) {
    return encoding == kWindows1252 ? QStringLiteral("Windows-1252") : QStringLiteral("UTF-8");
}

}  // namespace

void CsvDocumentStore::setEncoding(const QString& name) {
    StoreCore& core = parts_->core;
    TarnixTable* h = core.table();
    DocumentState& doc = state_.doc;
    if (!h || !doc.canChooseEncoding || name == doc.encoding) return;
    if (name != kUtf8 && name != kWindows1252) return;
    // Pending edits are stored in the encoding they were typed under.
    if (doc.isDirty) {
        core.setStatus(
            QStringLiteral("Enregistrez ou abandonnez les modifications avant de changer "
                           "d'encodage"));
        return;
    }
    if (tarnix_csv_set_encoding(h, name.toUtf8().constData()) != 0) return;
    core.assign(doc.encoding, name, &CsvDocumentStore::encodingChanged);
    // The rows, headers and statistics texts read again; the sort, the filter and the find keep
    // their results, which do not depend on the encoding.
    parts_->rows.clear();
    parts_->document.readHeaders();
    parts_->stats.reread();
    core.increment(doc.contentRevision, &CsvDocumentStore::contentRevisionChanged);
    core.setStatus(QStringLiteral("Lecture en %1").arg(displayName(name)));
    core.log(QStringLiteral("[tables] %1 : lu en %2").arg(doc.fileName, displayName(name)));
}

}  // namespace tarnix
