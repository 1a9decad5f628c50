#include "store_document.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include "csv_document_store.hpp"
#include "engine_client.hpp"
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

// Runs `work` on the main thread once the pool thread that calls this is done, unless `owner` is
// gone by then. The application object lives until the pool has drained.
template <typename Work>
void backOnMainThread(QPointer<QObject> owner, Work work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;
    QMetaObject::invokeMethod(
        app,
        [owner, work = std::move(work)]() mutable {
            if (owner) work();
        },
        Qt::QueuedConnection);
}

}  // namespace

StoreDocument::StoreDocument(StoreCore& core, RowCache& rows, QObject& owner)
    : core_(core), rows_(rows), owner_(owner) {}

void StoreDocument::open(const QUrl& url) {
    const QString path = localPath(url);
    core_.assign(core_.state.doc.isLoading, true, &CsvDocumentStore::isLoadingChanged);
    core_.setStatus(QStringLiteral("Ouverture de %1…").arg(QFileInfo(path).fileName()));
    const quint64 ticket = ++openTicket_;
    QPointer<QObject> owner(&owner_);
    // If the store is gone when the result arrives, the outcome (and its handle) is simply
    // released.
    QThreadPool::globalInstance()->start([this, owner, url, ticket, bytes = path.toUtf8()] {
        std::shared_ptr<OpenOutcome> outcome = openOnEngine(bytes);
        backOnMainThread(owner, [this, url, ticket, outcome] { finishOpen(outcome, url, ticket); });
    });
}

void StoreDocument::finishOpen(const std::shared_ptr<OpenOutcome>& outcome, const QUrl& url,
                               quint64 ticket) {
    // A later open supersedes this one; its handle is released with the outcome.
    if (ticket != openTicket_) return;
    if (!outcome->handle) {
        sayFailure(url, outcome->failure);
        return;
    }
    const bool indexComplete = install(*outcome, url);
    if (afterOpen) afterOpen(indexComplete, outcome->elapsedMillis);
}

bool StoreDocument::install(OpenOutcome& outcome, const QUrl& url) {
    const QString path = localPath(url);
    DocumentState& doc = core_.state.doc;
    core_.handle = std::move(outcome.handle);
    core_.documentPath = path;
    TarnixTable* h = core_.table();
    // Asked before the counts: an index that completes while the metadata is read would leave
    // counts read before its end looking final.
    const bool indexComplete = tarnix_csv_index_complete(h) != 0;
    readEncoding();
    readMetadata(std::move(outcome.metadata), indexComplete);
    core_.assign(doc.shownRowCount, doc.rowCount, &CsvDocumentStore::shownRowCountChanged);
    core_.assign(doc.fileName, QFileInfo(path).fileName(), &CsvDocumentStore::fileNameChanged);
    core_.assign(doc.folderPath, abbreviatedFolder(path), &CsvDocumentStore::folderPathChanged);
    core_.assign(doc.lastOpenMillis, outcome.elapsedMillis,
                 &CsvDocumentStore::lastOpenMillisChanged);
    core_.assign(doc.isDirty, false, &CsvDocumentStore::isDirtyChanged);
    core_.assign(doc.isEditing, false, &CsvDocumentStore::isEditingChanged);
    core_.assign(doc.fileSize, tarnix_csv_file_size(h), &CsvDocumentStore::fileSizeChanged);
    const bool editable = (tarnix_table_capabilities(h) & TARNIX_CAP_EDITABLE) != 0;
    core_.assign(doc.isEditable, editable, &CsvDocumentStore::isEditableChanged);
    core_.increment(doc.generation, &CsvDocumentStore::generationChanged);
    core_.assign(doc.isLoading, false, &CsvDocumentStore::isLoadingChanged);
    return indexComplete;
}

void StoreDocument::sayOpened(double elapsed) {
    const DocumentState& doc = core_.state.doc;
    const QString& name = doc.fileName;
    const QString ms = oneDecimal(elapsed);
    if (core_.state.index.running) {
        core_.setStatus(QStringLiteral("Ouvert en %1 ms, indexation en cours…").arg(ms));
        core_.log(QStringLiteral("[tables] %1 : ouvert en %2 ms, %3 lignes déjà prêtes × %4 "
                                 "colonnes, %5 octets, index en cours")
                      .arg(name, ms, QString::number(doc.rowCount),
                           QString::number(doc.columnCount), QString::number(doc.fileSize)));
        return;
    }
    const QString readOnly = doc.detectedEncoding.startsWith(QLatin1String("utf-16"))
                                 ? QStringLiteral("UTF-16")
                                 : QStringLiteral("Parquet");
    core_.setStatus(doc.isEditable
                        ? QStringLiteral("Ouvert en %1 ms").arg(ms)
                        : QStringLiteral("Ouvert en %1 ms · %2, lecture seule").arg(ms, readOnly));
    core_.log(QStringLiteral("[tables] %1 : %2 lignes × %3 colonnes en %4 ms%5")
                  .arg(name, QString::number(doc.rowCount), QString::number(doc.columnCount), ms,
                       doc.isEditable ? QString() : QStringLiteral(", lecture seule")));
}

void StoreDocument::sayFailure(const QUrl& url, const QString& failure) {
    const QString name = QFileInfo(localPath(url)).fileName();
    core_.assign(core_.state.doc.isLoading, false, &CsvDocumentStore::isLoadingChanged);
    core_.setStatus(failure.isEmpty()
                        ? QStringLiteral("Impossible d'ouvrir %1").arg(name)
                        : QStringLiteral("Impossible d'ouvrir %1 : %2").arg(name, failure));
    core_.log(QStringLiteral("[tables] %1 : échec d'ouverture, %2").arg(name, failure));
}

void StoreDocument::readSourceError() {
    DocumentState& doc = core_.state.doc;
    if (!core_.table() || !doc.sourceError.isEmpty()) return;
    const EngineText reason(tarnix_csv_source_error(core_.table()));
    if (reason.isNull()) return;
    core_.assign(doc.sourceError, QString::fromUtf8(reason.bytes()),
                 &CsvDocumentStore::sourceErrorChanged);
    core_.setStatus(doc.sourceError);
    core_.log(QStringLiteral("[tables] %1").arg(doc.sourceError));
}

void StoreDocument::readEncoding() {
    TarnixTable* h = core_.table();
    if (!h) return;
    const QString utf8 = QStringLiteral("utf-8");
    const QString windows1252 = QStringLiteral("windows-1252");
    const EngineText found(tarnix_csv_detected_encoding(h));
    const QString detected = QString::fromUtf8(found.bytes());
    // Only a CSV file read from its own bytes can be read another way: Parquet and the UTF-8 copy
    // of a UTF-16 file are UTF-8 already.
    const bool csv = (tarnix_table_capabilities(h) & TARNIX_CAP_CSV) != 0;
    const bool ownBytes = detected == utf8 || detected == windows1252;
    DocumentState& doc = core_.state.doc;
    core_.assign(doc.detectedEncoding, detected, &CsvDocumentStore::detectedEncodingChanged);
    core_.assign(doc.encoding, detected == windows1252 ? windows1252 : utf8,
                 &CsvDocumentStore::encodingChanged);
    core_.assign(doc.canChooseEncoding, csv && ownBytes,
                 &CsvDocumentStore::canChooseEncodingChanged);
}

void StoreDocument::readMetadata(ColumnMetadata opened, bool indexComplete) {
    TarnixTable* h = core_.table();
    if (!h) return;
    core_.assign(core_.state.doc.rowCount, tarnix_csv_row_count(h),
                 &CsvDocumentStore::rowCountChanged);
    const qint64 columns = tarnix_csv_column_count(h);
    // Rows wider than those seen when the table opened, or an index completed since: the names
    // and types are read again, a wide table's later; until then the document shows the columns
    // it opened with.
    const bool moved = opened.columnCount != columns || (indexComplete && !opened.indexComplete);
    const bool later = moved && columns >= StoreLimits::backgroundColumns;
    installColumns(moved && !later ? readColumnMetadata(h) : std::move(opened), false);
    rows_.startDocument();
    if (later) readColumnsInBackground(true);
}

void StoreDocument::installColumns(ColumnMetadata metadata, bool announceTypes) {
    DocumentState& doc = core_.state.doc;
    const bool wider = metadata.columnCount != doc.columnCount;
    // Wider rows: the chunks hold fewer cells than a row has, and their keys number column
    // blocks of the old width.
    if (wider) rows_.clear();
    core_.assign(doc.columnCount, metadata.columnCount, &CsvDocumentStore::columnCountChanged);
    core_.assign(doc.headers, std::move(metadata.headers), &CsvDocumentStore::headersChanged);
    const QList<CsvColumnType> before = doc.columnTypes;
    std::optional<ColumnInfo>& info = metadata.info;
    core_.assign(doc.columnTypes, info ? std::move(info->types) : QList<CsvColumnType>(),
                 &CsvDocumentStore::columnTypesChanged);
    core_.assign(doc.columnNotes, info ? std::move(info->notes) : QList<std::optional<QString>>(),
                 &CsvDocumentStore::columnNotesChanged);
    if (announceTypes && !wider && doc.columnTypes != before)
        core_.increment(doc.typesRevision, &CsvDocumentStore::typesRevisionChanged);
}

void StoreDocument::readColumnsInBackground(bool announceTypes) {
    if (!core_.table()) return;
    if (core_.state.doc.columnsReading) {
        // Asked again while a read runs: what it reads may already be stale. The next one
        // announces its types if this request wanted it.
        columnsReadAgain_ = true;
        columnsAnnounce_ = columnsAnnounce_ || announceTypes;
        return;
    }
    setColumnsReading(true);
    const bool announce = std::exchange(columnsAnnounce_, false) || announceTypes;
    const quint64 ticket = ++columnsTicket_;
    // The read holds the table: closing the document meanwhile frees it once the read is over.
    std::shared_ptr<TarnixTable> table = core_.handle;
    QPointer<QObject> owner(&owner_);
    QThreadPool::globalInstance()->start([this, owner, table, ticket, announce] {
        auto metadata = std::make_shared<ColumnMetadata>(readColumnMetadata(table.get()));
        backOnMainThread(owner, [this, table, ticket, announce, metadata] {
            columnsRead(table, ticket, announce, std::move(*metadata));
        });
    });
}

void StoreDocument::columnsRead(const std::shared_ptr<TarnixTable>& table, quint64 ticket,
                                bool announceTypes, ColumnMetadata metadata) {
    // Another document, or the same one closed and opened again, since the read began.
    if (ticket != columnsTicket_ || table != core_.handle) return;
    setColumnsReading(false);
    installColumns(std::move(metadata), announceTypes);
    const bool stale = tarnix_csv_column_count(table.get()) != core_.state.doc.columnCount;
    if (std::exchange(columnsReadAgain_, false) || stale) readColumnsInBackground(false);
}

void StoreDocument::setColumnsReading(bool reading) {
    core_.state.doc.columnsReading = reading;
}

bool StoreDocument::wideOrReading() const {
    const DocumentState& doc = core_.state.doc;
    return doc.columnCount >= StoreLimits::backgroundColumns || doc.columnsReading;
}

void StoreDocument::refreshColumnTypes() {
    TarnixTable* h = core_.table();
    if (!h) return;
    if (wideOrReading()) {
        readColumnsInBackground(false);
        return;
    }
    const EngineText infoText(tarnix_csv_column_info(h));
    if (const std::optional<ColumnInfo> info = decodeColumnInfo(infoText.bytes())) {
        core_.assign(core_.state.doc.columnTypes, info->types,
                     &CsvDocumentStore::columnTypesChanged);
    }
}

void StoreDocument::readHeaders() {
    const EngineText headers(tarnix_csv_headers(core_.table()));
    core_.assign(core_.state.doc.headers,
                 decodeStringArray(headers.bytes()).value_or(QStringList()),
                 &CsvDocumentStore::headersChanged);
}

void StoreDocument::followIndex(qint64 n, qint64 c) {
    DocumentState& doc = core_.state.doc;
    if (n != doc.rowCount) {
        // Only the chunk that held the partial tail can be stale.
        rows_.dropRowBlock(doc.rowCount / rows_.chunkRows());
        core_.assign(doc.rowCount, n, &CsvDocumentStore::rowCountChanged);
        if (!core_.state.filter.shown)
            core_.assign(doc.shownRowCount, n, &CsvDocumentStore::shownRowCountChanged);
    }
    if (c == doc.columnCount) return;
    if (c >= StoreLimits::backgroundColumns || doc.columnsReading) {
        // A wide table's names and types come from a read off this thread; one that runs reads
        // again when it lands, if the count moved on meanwhile.
        if (!doc.columnsReading) readColumnsInBackground(false);
        return;
    }
    // Wider rows: the chunks hold fewer cells than a row has, and their keys number column
    // blocks of the old width.
    rows_.clear();
    core_.assign(doc.columnCount, c, &CsvDocumentStore::columnCountChanged);
    readHeaders();
    refreshColumnTypes();
}

void StoreDocument::finishIndex() {
    DocumentState& doc = core_.state.doc;
    if (wideOrReading()) {
        // The types of the whole index, announced when they land.
        readColumnsInBackground(true);
        return;
    }
    const QList<CsvColumnType> before = doc.columnTypes;
    refreshColumnTypes();
    if (doc.columnTypes != before)
        core_.increment(doc.typesRevision, &CsvDocumentStore::typesRevisionChanged);
}

void StoreDocument::close() {
    ++columnsTicket_;
    setColumnsReading(false);
    columnsReadAgain_ = false;
    columnsAnnounce_ = false;
    core_.handle.reset();
    core_.documentPath.reset();
    rows_.clear();
    DocumentState& doc = core_.state.doc;
    core_.assign(doc.isEditing, false, &CsvDocumentStore::isEditingChanged);
    core_.assign(doc.fileSize, 0, &CsvDocumentStore::fileSizeChanged);
    core_.assign(doc.detectedEncoding, QString(), &CsvDocumentStore::detectedEncodingChanged);
    core_.assign(doc.encoding, QString(), &CsvDocumentStore::encodingChanged);
    core_.assign(doc.canChooseEncoding, false, &CsvDocumentStore::canChooseEncodingChanged);
    core_.assign(doc.shownRowCount, 0, &CsvDocumentStore::shownRowCountChanged);
    core_.assign(doc.rowCount, 0, &CsvDocumentStore::rowCountChanged);
    core_.assign(doc.columnCount, 0, &CsvDocumentStore::columnCountChanged);
    core_.assign(doc.headers, QStringList(), &CsvDocumentStore::headersChanged);
    core_.assign(doc.columnTypes, QList<CsvColumnType>(), &CsvDocumentStore::columnTypesChanged);
    core_.assign(doc.columnNotes, QList<std::optional<QString>>(),
                 &CsvDocumentStore::columnNotesChanged);
    core_.assign(doc.isEditable, true, &CsvDocumentStore::isEditableChanged);
    core_.assign(doc.fileName, QString(), &CsvDocumentStore::fileNameChanged);
    core_.assign(doc.folderPath, QString(), &CsvDocumentStore::folderPathChanged);
    core_.assign(doc.isDirty, false, &CsvDocumentStore::isDirtyChanged);
    core_.assign(doc.changedOnDisk, false, &CsvDocumentStore::changedOnDiskChanged);
    core_.assign(doc.sourceError, QString(), &CsvDocumentStore::sourceErrorChanged);
}

}  // namespace tarnix
