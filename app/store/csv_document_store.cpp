// The store's frame: construction, property plumbing, logging and closing a document.

#include "csv_document_store.hpp"

#include <QPointer>

#include <cstdio>

namespace tarnix {

CsvDocumentStore::CsvDocumentStore(std::shared_ptr<DesktopPlatform> platform, QObject* parent)
    : QObject(parent),
      platform_(std::move(platform)),
      statusText_(QStringLiteral("Ouvrez un fichier .csv ou .parquet (⌘O)")) {
    connectPollTimer(indexTimer_, &CsvDocumentStore::pollIndex);
    connectPollTimer(sortTimer_, &CsvDocumentStore::pollSort);
    connectPollTimer(filterTimer_, &CsvDocumentStore::pollFilter);
    connectPollTimer(findTimer_, &CsvDocumentStore::pollFind);
    connectPollTimer(statsTimer_, &CsvDocumentStore::pollStats);
    connectPollTimer(exportTimer_, &CsvDocumentStore::pollExport);
    indexTimer_.setInterval(100);
    sortTimer_.setInterval(50);
    filterTimer_.setInterval(50);
    findTimer_.setInterval(50);
    statsTimer_.setInterval(50);
    exportTimer_.setInterval(50);
    findDebounce_.setSingleShot(true);
    findDebounce_.setInterval(200);
    connectPollTimer(findDebounce_, &CsvDocumentStore::startFind);
    // Named so that diagnostics and benchmarks can tell the pollers apart.
    indexTimer_.setObjectName(QStringLiteral("indexTimer"));
    sortTimer_.setObjectName(QStringLiteral("sortTimer"));
    filterTimer_.setObjectName(QStringLiteral("filterTimer"));
    findTimer_.setObjectName(QStringLiteral("findTimer"));
    statsTimer_.setObjectName(QStringLiteral("statsTimer"));
    exportTimer_.setObjectName(QStringLiteral("exportTimer"));
    findDebounce_.setObjectName(QStringLiteral("findDebounce"));
}

CsvDocumentStore::~CsvDocumentStore() {
    // Views may still be connected; they must not read a store that is going away.
    blockSignals(true);
    close();
}

void CsvDocumentStore::connectPollTimer(QTimer& timer, void (CsvDocumentStore::*poll)()) {
    timer.setTimerType(Qt::PreciseTimer);
    QPointer<CsvDocumentStore> self(this);
    connect(&timer, &QTimer::timeout, [self, poll] {
        if (self) (self.data()->*poll)();
    });
}

void CsvDocumentStore::scheduleChanged() {
    if (changedPending_) return;
    changedPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            changedPending_ = false;
            emit changed();
        },
        Qt::QueuedConnection);
}

void CsvDocumentStore::log(const QString& line) const {
    if (logSink_) {
        logSink_(line);
        return;
    }
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

qint64 CsvDocumentStore::sourceRowOf(qint64 displayRow) const {
    if (!isOrdered() || !handle_ || displayRow < 0) return displayRow;
    const qint64 row = tarnix_table_sort_row(handle_.get(), displayRow);
    return row < 0 ? displayRow : row;
}

QString CsvDocumentStore::columnName(qint64 column, const QString& fallback) const {
    if (column >= 0 && column < headers_.size() && !headers_.at(column).isEmpty()) {
        return headers_.at(column);
    }
    return fallback + QString::number(column + 1);
}

void CsvDocumentStore::setStatsInline(bool value) {
    assign(statsInline_, value, &CsvDocumentStore::statsInlineChanged);
}

void CsvDocumentStore::setBarMode(SearchBarMode mode) {
    assign(barMode_, mode, &CsvDocumentStore::barModeChanged);
}

void CsvDocumentStore::setFindQuery(const QString& query) {
    assign(findQuery_, query, &CsvDocumentStore::findQueryUpdated);
}

void CsvDocumentStore::setGoToText(const QString& text) {
    assign(goToText_, text, &CsvDocumentStore::goToTextChanged);
}

// The find cursor follows every new selection, so the next step or search starts there.
void CsvDocumentStore::setSelectedCell(std::optional<CsvCellAddress> cell) {
    const std::optional<CsvCellAddress> previous = selectedCell_;
    assign(selectedCell_, cell, &CsvDocumentStore::selectedCellChanged);
    if (!cell || (previous && *previous == *cell)) return;
    cursorPosition_ = cell->row;
    findCursor_ = sourceRowOf(cell->row);
}

void CsvDocumentStore::close() {
    indexTimer_.stop();
    forgetColumnReads();
    clearFindResults();
    assign(findColumn_, std::nullopt, &CsvDocumentStore::findColumnChanged);
    findCursor_.reset();
    pendingGoTo_.reset();
    cursorPosition_.reset();
    stopSortPolling();
    stopFilterPolling();
    stopExportPolling();
    assign(filterPredicates_, QList<FilterPredicate>(), &CsvDocumentStore::filterPredicatesChanged);
    assign(filterShown_, false, &CsvDocumentStore::filterShownChanged);
    assign(shownRowCount_, 0, &CsvDocumentStore::shownRowCountChanged);
    closeStats();
    assign(scrollRequest_, std::nullopt, &CsvDocumentStore::scrollRequestChanged);
    assign(isIndexing_, false, &CsvDocumentStore::isIndexingChanged);
    assign(indexProgress_, 1.0, &CsvDocumentStore::indexProgressChanged);
    assign(isEditing_, false, &CsvDocumentStore::isEditingChanged);
    assign(fileSize_, 0, &CsvDocumentStore::fileSizeChanged);
    assign(detectedEncoding_, QString(), &CsvDocumentStore::detectedEncodingChanged);
    assign(encoding_, QString(), &CsvDocumentStore::encodingChanged);
    assign(canChooseEncoding_, false, &CsvDocumentStore::canChooseEncodingChanged);
    handle_.reset();
    documentPath_.reset();
    clearRowCaches();
    assign(sort_, std::nullopt, &CsvDocumentStore::sortChanged);
    setSelectedCell(std::nullopt);
    assign(rowCount_, 0, &CsvDocumentStore::rowCountChanged);
    assign(columnCount_, 0, &CsvDocumentStore::columnCountChanged);
    assign(headers_, QStringList(), &CsvDocumentStore::headersChanged);
    assign(columnTypes_, QList<CsvColumnType>(), &CsvDocumentStore::columnTypesChanged);
    assign(columnNotes_, QList<std::optional<QString>>(), &CsvDocumentStore::columnNotesChanged);
    assign(isEditable_, true, &CsvDocumentStore::isEditableChanged);
    assign(fileName_, QString(), &CsvDocumentStore::fileNameChanged);
    assign(folderPath_, QString(), &CsvDocumentStore::folderPathChanged);
    assign(isDirty_, false, &CsvDocumentStore::isDirtyChanged);
    assign(changedOnDisk_, false, &CsvDocumentStore::changedOnDiskChanged);
    assign(sourceError_, QString(), &CsvDocumentStore::sourceErrorChanged);
}

}  // namespace tarnix
