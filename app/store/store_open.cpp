// Opening a document on a pool thread, finishing the open on the main thread, reading the
// metadata and following the background row index.

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include "csv_document_store.hpp"
#include "process_clock.hpp"
#include "store_text.hpp"

namespace tarnix {

struct OpenOutcome {
    TableHandle handle;
    double elapsedMillis = 0;
    QString failure;
    // Read beside the open: a table of millions of columns has tens of megabytes of them to
    // decode, which the main thread then only takes over.
    ColumnMetadata metadata;
};

namespace {

// A path relative to the working directory (a command-line argument) is made absolute here, so
// the folder shown, saving and reopening never depend on where the program was started.
QString localPath(const QUrl& url) {
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    return path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
}

// The folder of `path` as people read it: macOS-style /private prefixes dropped and the home
// folder written "~".
QString abbreviatedFolder(const QString& path) {
    QString folder = QFileInfo(path).path();
    if (folder.startsWith(QLatin1String("/private/tmp")) ||
        folder.startsWith(QLatin1String("/private/var"))) {
        folder.remove(0, 8);
    }
    const QString home = QDir::homePath();
    if (home.isEmpty() || home == QLatin1String("/")) return folder;
    if (folder == home) return QStringLiteral("~");
    if (folder.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + folder.mid(home.size());
    return folder;
}

// The column count, names and types of `table`, on any thread.
ColumnMetadata readColumnMetadata(TarnixTable* table) {
    ColumnMetadata metadata;
    // Asked first: types inferred once the index is complete are final.
    metadata.indexComplete = tarnix_csv_index_complete(table) != 0;
    metadata.columnCount = tarnix_csv_column_count(table);
    const EngineText headers(tarnix_csv_headers(table));
    metadata.headers = decodeStringArray(headers.bytes()).value_or(QStringList());
    const EngineText info(tarnix_csv_column_info(table));
    metadata.info = decodeColumnInfo(info.bytes());
    return metadata;
}

// The engine's open and its error text, read on the thread that opened.
std::shared_ptr<OpenOutcome> openOnEngine(const QByteArray& path) {
    auto outcome = std::make_shared<OpenOutcome>();
    const double t0 = nowSeconds();
    outcome->handle.reset(tarnix_table_open(path.constData()));
    const double t1 = nowSeconds();
    outcome->elapsedMillis = (t1 - t0) * 1000.0;
    if (!outcome->handle) {
        const EngineText error(tarnix_table_open_error());
        outcome->failure = QString::fromUtf8(error.bytes());
        return outcome;
    }
    // A Windows-1252 file is read as written from the first rows on.
    const EngineText found(tarnix_csv_detected_encoding(outcome->handle.get()));
    if (found.bytes() == "windows-1252")
        tarnix_csv_set_encoding(outcome->handle.get(), "windows-1252");
    // The engine infers the column types on the first metadata read and keeps them: doing that
    // read here spares the main thread tens of milliseconds on a large file, and decoding the
    // names and types here spares it more on a wide one. The main thread installs them, unless
    // the columns changed in between.
    outcome->metadata = readColumnMetadata(outcome->handle.get());
    return outcome;
}

}  // namespace

void CsvDocumentStore::open(const QUrl& url) {
    if (!resolveUnsavedEdits()) return;
    close();
    const QString path = localPath(url);
    assign(isLoading_, true, &CsvDocumentStore::isLoadingChanged);
    setStatus(QStringLiteral("Ouverture de %1…").arg(QFileInfo(path).fileName()));
    const quint64 ticket = ++openTicket_;
    QPointer<CsvDocumentStore> self(this);
    QThreadPool::globalInstance()->start([self, url, ticket, bytes = path.toUtf8()] {
        std::shared_ptr<OpenOutcome> outcome = openOnEngine(bytes);
        // The application object lives until the pool has drained; if the store is gone when
        // the result arrives, the outcome (and its handle) is simply released.
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr) return;
        QMetaObject::invokeMethod(
            app,
            [self, url, ticket, outcome] {
                if (self) self->finishOpen(outcome, url, ticket);
            },
            Qt::QueuedConnection);
    });
}

void CsvDocumentStore::reopen() {
    if (!handle_ || !documentPath_) return;
    open(QUrl::fromLocalFile(*documentPath_));
}

void CsvDocumentStore::offerReopen() {
    if (!handle_ || !changedOnDisk_ || !platform_) return;
    const int answer = platform_->runAlert(
        {QStringLiteral("Le fichier a été modifié sur le disque"),
         QStringLiteral("Un autre programme a modifié %1 depuis son ouverture. Le rouvrir pour "
                        "lire sa version actuelle ?")
             .arg(fileName_),
         {QStringLiteral("Rouvrir"), QStringLiteral("Plus tard")}});
    if (answer == 0) reopen();
}

void CsvDocumentStore::readSourceError() {
    if (!handle_ || !sourceError_.isEmpty()) return;
    const EngineText reason(tarnix_csv_source_error(handle_.get()));
    if (reason.isNull()) return;
    assign(sourceError_, QString::fromUtf8(reason.bytes()), &CsvDocumentStore::sourceErrorChanged);
    setStatus(sourceError_);
    log(QStringLiteral("[tables] %1").arg(sourceError_));
}

bool CsvDocumentStore::checkChangedOnDisk() {
    if (!handle_) return false;
    const bool first = !changedOnDisk_;
    if (first && tarnix_table_changed_on_disk(handle_.get()) == 0) return false;
    assign(changedOnDisk_, true, &CsvDocumentStore::changedOnDiskChanged);
    // Said again on every refusal, so that a click that starts nothing is explained.
    setStatus(isDirty_ ? QStringLiteral("Fichier modifié sur le disque : rouvrez-le ; les "
                                        "modifications non enregistrées ne peuvent plus y être "
                                        "écrites")
                       : QStringLiteral("Fichier modifié sur le disque : rouvrez-le pour lire "
                                        "la version actuelle"));
    if (first)
        log(QStringLiteral("[tables] fichier modifié sur le disque : %1")
                .arg(documentPath_.value_or(QString())));
    return true;
}

void CsvDocumentStore::openPanel() {
    if (!platform_) return;
    if (const std::optional<QUrl> url = platform_->chooseFileToOpen()) open(*url);
}

// Opening another file would drop unsaved edits: ask first, as leaving edit mode does.
bool CsvDocumentStore::resolveUnsavedEdits() {
    if (!isDirty_) return true;
    const AlertRequest alert{
        QStringLiteral("Enregistrer les modifications ?"),
        QStringLiteral("%1 comporte des modifications non enregistrées.").arg(fileName_),
        {QStringLiteral("Enregistrer"), QStringLiteral("Abandonner les modifications"),
         QStringLiteral("Annuler")}};
    const int choice = platform_ ? platform_->runAlert(alert) : -1;
    if (choice == 0) {
        save();
        return !isDirty_;
    }
    if (choice == 1) {
        discardEdits();
        return true;
    }
    return false;
}

void CsvDocumentStore::finishOpen(std::shared_ptr<OpenOutcome> outcome, const QUrl& url,
                                  quint64 ticket) {
    // A later open supersedes this one; its handle is released with the outcome.
    if (ticket != openTicket_) return;
    if (outcome->handle) {
        finishOpenSucceeded(std::move(outcome->handle), std::move(outcome->metadata), url,
                            outcome->elapsedMillis);
    } else {
        finishOpenFailed(url, outcome->failure);
    }
}

void CsvDocumentStore::finishOpenSucceeded(TableHandle handle, ColumnMetadata metadata,
                                           const QUrl& url, double elapsed) {
    const QString path = localPath(url);
    const QString name = QFileInfo(path).fileName();
    handle_ = std::move(handle);
    documentPath_ = path;
    // Asked before the counts: an index that completes while the metadata is read would leave
    // counts read before its end looking final.
    const bool indexComplete = tarnix_csv_index_complete(handle_.get()) != 0;
    readEncoding();
    readMetadata(std::move(metadata), indexComplete);
    assign(shownRowCount_, rowCount_, &CsvDocumentStore::shownRowCountChanged);
    assign(fileName_, name, &CsvDocumentStore::fileNameChanged);
    assign(folderPath_, abbreviatedFolder(path), &CsvDocumentStore::folderPathChanged);
    assign(lastOpenMillis_, elapsed, &CsvDocumentStore::lastOpenMillisChanged);
    assign(isDirty_, false, &CsvDocumentStore::isDirtyChanged);
    assign(isEditing_, false, &CsvDocumentStore::isEditingChanged);
    assign(fileSize_, tarnix_csv_file_size(handle_.get()), &CsvDocumentStore::fileSizeChanged);
    const bool editable = (tarnix_table_capabilities(handle_.get()) & TARNIX_CAP_EDITABLE) != 0;
    assign(isEditable_, editable, &CsvDocumentStore::isEditableChanged);
    increment(generation_, &CsvDocumentStore::generationChanged);
    assign(isLoading_, false, &CsvDocumentStore::isLoadingChanged);
    assign(isIndexing_, !indexComplete, &CsvDocumentStore::isIndexingChanged);
    assign(indexProgress_, tarnix_csv_index_progress(handle_.get()),
           &CsvDocumentStore::indexProgressChanged);

    const QString ms = oneDecimal(elapsed);
    if (isIndexing_) {
        setStatus(QStringLiteral("Ouvert en %1 ms, indexation en cours…").arg(ms));
        log(QStringLiteral("[tables] %1 : ouvert en %2 ms, %3 lignes déjà prêtes × %4 colonnes, "
                           "%5 octets, index en cours")
                .arg(name, ms, QString::number(rowCount_), QString::number(columnCount_),
                     QString::number(fileSize_)));
        startIndexPolling();
    } else {
        const QString readOnly = detectedEncoding_.startsWith(QLatin1String("utf-16"))
                                     ? QStringLiteral("UTF-16")
                                     : QStringLiteral("Parquet");
        setStatus(isEditable_
                      ? QStringLiteral("Ouvert en %1 ms").arg(ms)
                      : QStringLiteral("Ouvert en %1 ms · %2, lecture seule").arg(ms, readOnly));
        log(QStringLiteral("[tables] %1 : %2 lignes × %3 colonnes en %4 ms%5")
                .arg(name, QString::number(rowCount_), QString::number(columnCount_), ms,
                     isEditable_ ? QString() : QStringLiteral(", lecture seule")));
    }
    // A table already complete may already know it holds less than its file.
    if (!isIndexing_) readSourceError();
    if (barMode_ == SearchBarMode::Find) startFind();
    std::function<void()> hook = std::exchange(onOpen_, nullptr);
    if (hook) hook();
}

void CsvDocumentStore::finishOpenFailed(const QUrl& url, const QString& failure) {
    const QString name = QFileInfo(localPath(url)).fileName();
    assign(isLoading_, false, &CsvDocumentStore::isLoadingChanged);
    setStatus(failure.isEmpty() ? QStringLiteral("Impossible d'ouvrir %1").arg(name)
                                : QStringLiteral("Impossible d'ouvrir %1 : %2").arg(name, failure));
    log(QStringLiteral("[tables] %1 : échec d'ouverture, %2").arg(name, failure));
}

void CsvDocumentStore::readMetadata(ColumnMetadata opened, bool indexComplete) {
    if (!handle_) return;
    TarnixTable* h = handle_.get();
    assign(rowCount_, tarnix_csv_row_count(h), &CsvDocumentStore::rowCountChanged);
    const qint64 columns = tarnix_csv_column_count(h);
    // Rows wider than those seen when the table opened, or an index completed since: the names
    // and types are read again, a wide table's later; until then the document shows the columns
    // it opened with.
    const bool moved = opened.columnCount != columns || (indexComplete && !opened.indexComplete);
    const bool later = moved && columns >= backgroundColumns;
    installColumns(moved && !later ? readColumnMetadata(h) : std::move(opened), false);
    chunks_.clear();
    chunkKeys_.clear();
    isFirstChunk_ = true;
    if (later) readColumnsInBackground(true);
}

void CsvDocumentStore::installColumns(ColumnMetadata metadata, bool announceTypes) {
    const bool wider = metadata.columnCount != columnCount_;
    // Wider rows: the chunks hold fewer cells than a row has, and their keys number column
    // blocks of the old width.
    if (wider) clearRowCaches();
    assign(columnCount_, metadata.columnCount, &CsvDocumentStore::columnCountChanged);
    assign(headers_, std::move(metadata.headers), &CsvDocumentStore::headersChanged);
    const QList<CsvColumnType> before = columnTypes_;
    std::optional<ColumnInfo>& info = metadata.info;
    assign(columnTypes_, info ? std::move(info->types) : QList<CsvColumnType>(),
           &CsvDocumentStore::columnTypesChanged);
    assign(columnNotes_, info ? std::move(info->notes) : QList<std::optional<QString>>(),
           &CsvDocumentStore::columnNotesChanged);
    if (announceTypes && !wider && columnTypes_ != before)
        increment(typesRevision_, &CsvDocumentStore::typesRevisionChanged);
}

void CsvDocumentStore::readColumnsInBackground(bool announceTypes) {
    if (!handle_) return;
    if (columnsReading_) {
        // Asked again while a read runs: what it reads may already be stale. The next one
        // announces its types if this request wanted it.
        columnsReadAgain_ = true;
        columnsAnnounce_ = columnsAnnounce_ || announceTypes;
        return;
    }
    columnsReading_ = true;
    const bool announce = std::exchange(columnsAnnounce_, false) || announceTypes;
    const quint64 ticket = ++columnsTicket_;
    // The read holds the table: closing the document meanwhile frees it once the read is over.
    std::shared_ptr<TarnixTable> table = handle_;
    QPointer<CsvDocumentStore> self(this);
    QThreadPool::globalInstance()->start([self, table, ticket, announce] {
        auto metadata = std::make_shared<ColumnMetadata>(readColumnMetadata(table.get()));
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr) return;
        QMetaObject::invokeMethod(
            app,
            [self, table, ticket, announce, metadata] {
                if (self) self->columnsRead(table, ticket, announce, std::move(*metadata));
            },
            Qt::QueuedConnection);
    });
}

void CsvDocumentStore::columnsRead(const std::shared_ptr<TarnixTable>& table, quint64 ticket,
                                   bool announceTypes, ColumnMetadata metadata) {
    // Another document, or the same one closed and opened again, since the read began.
    if (ticket != columnsTicket_ || table != handle_) return;
    columnsReading_ = false;
    installColumns(std::move(metadata), announceTypes);
    const bool stale = tarnix_csv_column_count(handle_.get()) != columnCount_;
    if (std::exchange(columnsReadAgain_, false) || stale) readColumnsInBackground(false);
}

void CsvDocumentStore::forgetColumnReads() {
    ++columnsTicket_;
    columnsReading_ = false;
    columnsReadAgain_ = false;
    columnsAnnounce_ = false;
}

void CsvDocumentStore::refreshColumnTypes() {
    if (!handle_) return;
    if (columnCount_ >= backgroundColumns || columnsReading_) {
        readColumnsInBackground(false);
        return;
    }
    const EngineText infoText(tarnix_csv_column_info(handle_.get()));
    if (const std::optional<ColumnInfo> info = decodeColumnInfo(infoText.bytes())) {
        assign(columnTypes_, info->types, &CsvDocumentStore::columnTypesChanged);
    }
}

void CsvDocumentStore::startIndexPolling() {
    indexStarted_ = nowSeconds();
    indexTimer_.start();
}

void CsvDocumentStore::pollIndex() {
    if (!handle_) {
        indexTimer_.stop();
        return;
    }
    // A file changed under the indexer: its counts no longer describe the file, and the status
    // line says so instead of the progress.
    if (checkChangedOnDisk()) {
        indexTimer_.stop();
        assign(isIndexing_, false, &CsvDocumentStore::isIndexingChanged);
        return;
    }
    TarnixTable* h = handle_.get();
    const bool complete = tarnix_csv_index_complete(h) != 0;
    const qint64 n = tarnix_csv_row_count(h);
    const qint64 c = tarnix_csv_column_count(h);
    if (n != rowCount_) {
        // Only the chunk that held the partial tail can be stale.
        dropRowBlock(rowCount_ / chunkRows());
        assign(rowCount_, n, &CsvDocumentStore::rowCountChanged);
        if (!filterShown_) assign(shownRowCount_, n, &CsvDocumentStore::shownRowCountChanged);
    }
    if (c != columnCount_ && (c >= backgroundColumns || columnsReading_)) {
        // A wide table's names and types come from a read off this thread; one that runs reads
        // again when it lands, if the count moved on meanwhile.
        if (!columnsReading_) readColumnsInBackground(false);
    } else if (c != columnCount_) {
        // Wider rows: the chunks hold fewer cells than a row has, and their keys number column
        // blocks of the old width.
        clearRowCaches();
        assign(columnCount_, c, &CsvDocumentStore::columnCountChanged);
        const EngineText headers(tarnix_csv_headers(h));
        assign(headers_, decodeStringArray(headers.bytes()).value_or(QStringList()),
               &CsvDocumentStore::headersChanged);
        refreshColumnTypes();
    }
    assign(indexProgress_, tarnix_csv_index_progress(h), &CsvDocumentStore::indexProgressChanged);
    if (complete) {
        readSourceError();
        finishIndexing(nowSeconds() - indexStarted_);
    } else {
        const qint64 p = truncatedPercent(indexProgress_);
        setStatus(QStringLiteral("Indexation %1 %").arg(p) +
                  (pendingSort_ ? QStringLiteral(" · tri en attente") : QString()));
        pollTicks_ += 1;
        if (logSink_ && pollTicks_ % 10 == 0) {
            log(QStringLiteral("[tables] index %1 % : %2 lignes").arg(p).arg(rowCount_));
        }
    }
    // The waiting go-to runs after the index status is written, so that its own message (the
    // line reached, or the clamp to the last line) is what the user reads.
    if (pendingGoTo_ && (rowCount_ >= *pendingGoTo_ || complete)) {
        const qint64 line = *std::exchange(pendingGoTo_, std::nullopt);
        jumpToLine(line);
    }
}

void CsvDocumentStore::finishIndexing(double seconds) {
    indexTimer_.stop();
    assign(isIndexing_, false, &CsvDocumentStore::isIndexingChanged);
    assign(indexProgress_, 1.0, &CsvDocumentStore::indexProgressChanged);
    if (columnCount_ >= backgroundColumns || columnsReading_) {
        // The types of the whole index, announced when they land.
        readColumnsInBackground(true);
    } else {
        const QList<CsvColumnType> before = columnTypes_;
        refreshColumnTypes();
        if (columnTypes_ != before)
            increment(typesRevision_, &CsvDocumentStore::typesRevisionChanged);
    }
    // The reason a table holds less than its file outlasts the count of what it holds.
    setStatus(sourceError_.isEmpty() ? QStringLiteral("%1 lignes indexées en %2 s")
                                           .arg(groupedInteger(rowCount_), oneDecimal(seconds))
                                     : sourceError_);
    log(QStringLiteral("[tables] index complet : %1 lignes × %2 colonnes en %3 s")
            .arg(QString::number(rowCount_), QString::number(columnCount_), oneDecimal(seconds)));
}

}  // namespace tarnix
