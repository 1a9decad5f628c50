/*
 * Implements the shared store core: each property change emits its own signal at once and queues
 * at most one changed() per event-loop turn, log lines go to a sink or standard output, and rows
 * are mapped between display and source order through the engine's sort positions.
 */
#include "store_core.hpp"

#include <cstdio>

#include "csv_document_store.hpp"
#include "engine_client.hpp"

namespace tarnix {

StoreCore::StoreCore(CsvDocumentStore& store, StoreState& values) : state(values), store_(store) {}

// The pending flag coalesces changed(): three assigns in one turn emit three property signals but
// queue only one changed().
void StoreCore::announce(StoreSignal signal) {
    emit(store_.*signal)();
    if (changedPending_) return;
    changedPending_ = true;
    QMetaObject::invokeMethod(
        &store_,
        [this] {
            // Cleared before emitting, so an assign made by a changed() handler queues a fresh
            // changed() for the next turn.
            changedPending_ = false;
            emit store_.changed();
        },
        Qt::QueuedConnection);
}

void StoreCore::setStatus(const QString& text) {
    assign(state.view.statusText, text, &CsvDocumentStore::statusTextChanged);
}

void StoreCore::log(const QString& line) const {
    if (logSink) {
        logSink(line);
        return;
    }
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool StoreCore::checkChangedOnDisk() {
    if (!handle) return false;
    DocumentState& doc = state.doc;
    const bool first = !doc.changedOnDisk;
    // Once changedOnDisk is set the engine is not asked again; the status is still repeated below.
    if (first && tarnix_table_changed_on_disk(handle.get()) == 0) return false;
    assign(doc.changedOnDisk, true, &CsvDocumentStore::changedOnDiskChanged);
    // Said again on every refusal, so that a click that starts nothing is explained.
    setStatus(doc.isDirty ? QStringLiteral("Fichier modifié sur le disque : rouvrez-le ; les "
                                           "modifications non enregistrées ne peuvent plus y être "
                                           "écrites")
                          : QStringLiteral("Fichier modifié sur le disque : rouvrez-le pour lire "
                                           "la version actuelle"));
    // Logged only on the first detection, not on each refusal.
    if (first)
        log(QStringLiteral("[tables] fichier modifié sur le disque : %1")
                .arg(documentPath.value_or(QString())));
    return true;
}

qint64 StoreCore::sourceRowOf(qint64 displayRow) const {
    if (!isOrdered() || !handle || displayRow < 0) return displayRow;
    const qint64 row = tarnix_table_sort_row(handle.get(), displayRow);
    // A negative answer from the engine falls back to the display row itself.
    return row < 0 ? displayRow : row;
}

std::optional<qint64> StoreCore::displayRowIfShown(qint64 sourceRow) const {
    if (!isOrdered() || !handle || sourceRow < 0) return sourceRow;
    const qint64 p = tarnix_table_sort_position(handle.get(), sourceRow);
    // A negative position means the source row is not among those shown.
    if (p < 0) return std::nullopt;
    return p;
}

QString StoreCore::columnName(qint64 column, const QString& fallback) const {
    const QStringList& headers = state.doc.headers;
    if (column >= 0 && column < headers.size() && !headers.at(column).isEmpty()) {
        return headers.at(column);
    }
    // For example column 2 with an empty header and fallback "C" gives "C3".
    return fallback + QString::number(column + 1);
}

void StoreCore::requestScroll(qint64 row, std::optional<qint64> column) {
    const std::optional<GridScrollRequest>& last = state.view.scrollRequest;
    // Tokens start at 1 and rise by one, so asking again for the same cell still differs from the
    // last request and is announced.
    const qint64 token = last ? last->token + 1 : 1;
    assign(state.view.scrollRequest, GridScrollRequest{row, column, token},
           &CsvDocumentStore::scrollRequestChanged);
}

}  // namespace tarnix
