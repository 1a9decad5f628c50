// CsvDocumentStore: the application's one model of the open document.
//
// The store owns the engine table of the open file, keeps small caches of its rows, and drives
// every long engine operation (index, sort, filter, find, statistics) by starting it through the
// C interface and polling it on main-thread timers. Views read its properties and call its
// operations; everything here runs on the main thread, except the engine's open call, which runs
// on a pool thread and hands its result back before any state changes.
//
// Every property has a getter and a change signal; in addition `changed()` is emitted once per
// event-loop turn in which anything changed, so a view can redraw once for many changes.
#pragma once

#include <QFont>
#include <QHash>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "desktop_platform.hpp"
#include "engine_client.hpp"
#include "engine_json.hpp"
#include "store_types.hpp"

namespace tarnix {

// The result of the engine's open, carried from the pool thread to the main thread.
struct OpenOutcome;

// What the store reads of a table's columns at one moment, on any thread.
struct ColumnMetadata {
    // Whether the index was complete when the read began.
    bool indexComplete = false;
    qint64 columnCount = 0;
    QStringList headers;
    std::optional<ColumnInfo> info;
};

class CsvDocumentStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList headers READ headers NOTIFY headersChanged)
    Q_PROPERTY(QList<tarnix::CsvColumnType> columnTypes READ columnTypes NOTIFY columnTypesChanged)
    Q_PROPERTY(QList<std::optional<QString>> columnNotes READ columnNotes NOTIFY columnNotesChanged)
    Q_PROPERTY(bool isEditable READ isEditable NOTIFY isEditableChanged)
    Q_PROPERTY(qint64 rowCount READ rowCount NOTIFY rowCountChanged)
    Q_PROPERTY(qint64 columnCount READ columnCount NOTIFY columnCountChanged)
    Q_PROPERTY(QString fileName READ fileName NOTIFY fileNameChanged)
    Q_PROPERTY(QString folderPath READ folderPath NOTIFY folderPathChanged)
    Q_PROPERTY(bool isDirty READ isDirty NOTIFY isDirtyChanged)
    Q_PROPERTY(bool changedOnDisk READ changedOnDisk NOTIFY changedOnDiskChanged)
    Q_PROPERTY(QString sourceError READ sourceError NOTIFY sourceErrorChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isIndexing READ isIndexing NOTIFY isIndexingChanged)
    Q_PROPERTY(double indexProgress READ indexProgress NOTIFY indexProgressChanged)
    Q_PROPERTY(qint64 fileSize READ fileSize NOTIFY fileSizeChanged)
    Q_PROPERTY(QString detectedEncoding READ detectedEncoding NOTIFY detectedEncodingChanged)
    Q_PROPERTY(QString encoding READ encoding NOTIFY encodingChanged)
    Q_PROPERTY(bool canChooseEncoding READ canChooseEncoding NOTIFY canChooseEncodingChanged)
    Q_PROPERTY(bool isEditing READ isEditing NOTIFY isEditingChanged)
    Q_PROPERTY(qint64 generation READ generation NOTIFY generationChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(std::optional<tarnix::CsvSort> sort READ sort NOTIFY sortChanged)
    Q_PROPERTY(
        std::optional<tarnix::CsvSort> pendingSort READ pendingSort NOTIFY pendingSortChanged)
    Q_PROPERTY(bool sortQueued READ sortQueued NOTIFY sortQueuedChanged)
    Q_PROPERTY(double sortProgress READ sortProgress NOTIFY sortProgressChanged)
    Q_PROPERTY(qint64 revision READ revision NOTIFY revisionChanged)
    Q_PROPERTY(QList<tarnix::FilterPredicate> filterPredicates READ filterPredicates NOTIFY
                   filterPredicatesChanged)
    Q_PROPERTY(bool filterShown READ filterShown NOTIFY filterShownChanged)
    Q_PROPERTY(bool filterRunning READ filterRunning NOTIFY filterRunningChanged)
    Q_PROPERTY(bool filterQueued READ filterQueued NOTIFY filterQueuedChanged)
    Q_PROPERTY(double filterProgress READ filterProgress NOTIFY filterProgressChanged)
    Q_PROPERTY(qint64 shownRowCount READ shownRowCount NOTIFY shownRowCountChanged)
    Q_PROPERTY(std::optional<qint64> statsColumn READ statsColumn NOTIFY statsColumnChanged)
    Q_PROPERTY(bool statsRunning READ statsRunning NOTIFY statsRunningChanged)
    Q_PROPERTY(double statsProgress READ statsProgress NOTIFY statsProgressChanged)
    Q_PROPERTY(std::optional<tarnix::ColumnStatistics> stats READ stats NOTIFY statsChanged)
    Q_PROPERTY(qint64 statsToken READ statsToken NOTIFY statsTokenChanged)
    Q_PROPERTY(bool statsInline READ statsInline WRITE setStatsInline NOTIFY statsInlineChanged)
    Q_PROPERTY(bool exportRunning READ exportRunning NOTIFY exportRunningChanged)
    Q_PROPERTY(bool exportWaiting READ exportWaiting NOTIFY exportWaitingChanged)
    Q_PROPERTY(double exportProgress READ exportProgress NOTIFY exportProgressChanged)
    Q_PROPERTY(qint64 exportedRows READ exportedRows NOTIFY exportedRowsChanged)
    Q_PROPERTY(qint64 typesRevision READ typesRevision NOTIFY typesRevisionChanged)
    Q_PROPERTY(qint64 contentRevision READ contentRevision NOTIFY contentRevisionChanged)
    Q_PROPERTY(std::optional<tarnix::CsvCellAddress> selectedCell READ selectedCell WRITE
                   setSelectedCell NOTIFY selectedCellChanged)
    Q_PROPERTY(tarnix::SearchBarMode barMode READ barMode WRITE setBarMode NOTIFY barModeChanged)
    Q_PROPERTY(QString findQuery READ findQuery WRITE setFindQuery NOTIFY findQueryUpdated)
    Q_PROPERTY(std::optional<qint64> findColumn READ findColumn WRITE setFindColumn NOTIFY
                   findColumnChanged)
    Q_PROPERTY(bool findActive READ findActive NOTIFY findActiveChanged)
    Q_PROPERTY(bool findRunning READ findRunning NOTIFY findRunningChanged)
    Q_PROPERTY(qint64 findCount READ findCount NOTIFY findCountChanged)
    Q_PROPERTY(double findProgress READ findProgress NOTIFY findProgressChanged)
    Q_PROPERTY(std::optional<qint64> currentMatch READ currentMatch NOTIFY currentMatchChanged)
    Q_PROPERTY(std::optional<qint64> currentRank READ currentRank NOTIFY currentRankChanged)
    Q_PROPERTY(qint64 findRevision READ findRevision NOTIFY findRevisionChanged)
    Q_PROPERTY(std::optional<tarnix::GridScrollRequest> scrollRequest READ scrollRequest NOTIFY
                   scrollRequestChanged)
    Q_PROPERTY(QString goToText READ goToText WRITE setGoToText NOTIFY goToTextChanged)
    Q_PROPERTY(qint64 focusToken READ focusToken NOTIFY focusTokenChanged)
    Q_PROPERTY(double lastOpenMillis READ lastOpenMillis NOTIFY lastOpenMillisChanged)
    Q_PROPERTY(double lastChunkMillis READ lastChunkMillis NOTIFY lastChunkMillisChanged)
    // Derived values, announced by changed().
    Q_PROPERTY(qint64 displayRowCount READ displayRowCount NOTIFY changed)
    Q_PROPERTY(bool isFiltering READ isFiltering NOTIFY changed)
    Q_PROPERTY(bool canEdit READ canEdit NOTIFY changed)
    Q_PROPERTY(QString findSummary READ findSummary NOTIFY changed)

  public:
    // File-order rows per cached chunk, and the most chunks kept.
    static constexpr qint64 chunkSize = 512;
    static constexpr qsizetype maxChunks = 12;
    // Columns per cached chunk, file order and shown order alike: a table this wide or narrower
    // has one chunk per block of rows (its key is the block's index); a wider one has one per
    // block of rows and block of columns (key = row block × column blocks + column block), so a
    // table of millions of columns reads the columns it shows only. Its rows are long, and every
    // row read is walked to its end: its chunks hold fewer rows (chunkRows()), down to this many.
    static constexpr qint64 chunkColumns = 256;
    static constexpr qint64 minimumChunkRows = 32;
    // Bytes of a cell's text the caches keep: longer texts are cut (never inside a character), a
    // cell shows far less, and fullCellText reads the whole of one when it is wanted.
    static constexpr qint64 cellBytes = 16384;
    // Shown-order rows per cached chunk, and the most chunks kept.
    static constexpr qint64 sortedChunkSize = 64;
    static constexpr qsizetype maxSortedChunks = 48;
    // Above this many rows a new sort drops the applied order at once.
    static constexpr qint64 largeTableRows = 4'000'000;
    // At most this many filter predicates at once.
    static constexpr qsizetype filterLimit = 8;
    // From this many columns on, the names and types are read again off the main thread (rows
    // that widen the table while it is indexed, fresh types after the index or an edit): they
    // run to tens of megabytes. Meanwhile the document keeps the columns it had.
    static constexpr qint64 backgroundColumns = 65536;

    // `platform` answers alerts, the open panel and the clipboard; without one, alerts are
    // answered as dismissed, the open panel as cancelled, and copying does nothing.
    explicit CsvDocumentStore(std::shared_ptr<DesktopPlatform> platform = nullptr,
                              QObject* parent = nullptr);
    ~CsvDocumentStore() override;

    CsvDocumentStore(const CsvDocumentStore&) = delete;
    CsvDocumentStore& operator=(const CsvDocumentStore&) = delete;

    // Hooks. `onOpen` runs once, after the next successful open. `logSink` receives every log
    // line instead of standard output. `topVisibleRow` is installed by the grid: the first
    // display row it shows.
    void setOnOpen(std::function<void()> hook) { onOpen_ = std::move(hook); }
    void setLogSink(std::function<void(const QString&)> sink) { logSink_ = std::move(sink); }
    void setTopVisibleRow(std::function<qint64()> provider) {
        topVisibleRow_ = std::move(provider);
    }
    void setPlatform(std::shared_ptr<DesktopPlatform> platform) { platform_ = std::move(platform); }

    // Opening and closing.
    void open(const QUrl& url);
    void openPanel();
    void close();
    // Opens the current file again, so that a file changed on disk is read afresh; unsaved edits
    // go through the same question as opening another file.
    void reopen();
    // Asks whether to reopen the file another program changed on disk, and reopens it when the
    // user says so (unsaved edits are asked about by the open itself).
    void offerReopen();
    // Whether a document is open (the store holds an engine table).
    bool hasDocument() const { return handle_ != nullptr; }
    // Whether names and types are being read again off the main thread (see backgroundColumns).
    bool columnsReading() const { return columnsReading_; }

    // Rows and cells.
    qint64 displayRowCount() const { return filterShown_ ? shownRowCount_ : rowCount_; }
    // The cell's text as the caches hold it: cut after cellBytes bytes (see above).
    QString cellText(qint64 row, qint64 column);
    // The cell's whole text, for copying or editing it: cellText, read again in full when it may
    // have been cut.
    QString fullCellText(qint64 row, qint64 column);
    static QString displayText(const QString& text);
    double columnWidth(qint64 column, const QFont& font, const QFont& headerFont);

    // Sorting.
    void toggleSort(qint64 column);
    void applySort(std::optional<CsvSort> sort);

    // Find and go-to.
    void findQueryChanged();
    void startFind();
    void step(bool forward, bool announceWrap);
    RowMatch rowMatch(qint64 row) const;
    QString findSummary() const;
    void setFindColumn(std::optional<qint64> column);
    void closeBar();
    // With a document open: shows the find bar and asks its field to take focus.
    void showFind();
    // With a document open: shows the go-to bar with an empty field and asks it to take focus.
    void showGoTo();
    void submitGoTo();
    // The source row of a display row, or the display row itself when there is no better answer.
    qint64 sourceRowOf(qint64 displayRow) const;
    std::optional<qint64> displayRowIfShown(qint64 sourceRow) const;

    // Filters.
    void addFilter(qint64 column, const FilterKind& kind);
    void removeFilter(qint64 id);
    void clearFilters();
    void filterFromFind();
    QString filterTitle(const FilterPredicate& predicate) const;
    bool isFiltering() const {
        return filterShown_ || filterRunning_ || !filterPredicates_.isEmpty();
    }

    // Text encoding. After an open the table reads the encoding the engine recognised (a
    // Windows-1252 file as Windows-1252, anything else as UTF-8). `setEncoding` ("utf-8" or
    // "windows-1252") reads the file's bytes the other way: the rows shown, the headers and the
    // statistics are read again, the sort, the filter and the find stay. Refused for Parquet and
    // UTF-16 files (canChooseEncoding false) and while edits are unsaved.
    void setEncoding(const QString& name);

    // Column statistics.
    void showStats(qint64 column);
    void closeStats();

    // Exporting the shown view to a new CSV file.
    // The command: while an export runs or waits, cancels it; else, with a document open and
    // loaded, asks the export panel for a target (proposing suggestedExportPath()) and exports
    // there.
    void exportView();
    // Exports the shown view to `path` without a panel. A sort or a filter still running is
    // waited for, so that what it shows once applied is what gets written.
    void exportViewTo(const QString& path);
    void cancelExport();
    bool canExport() const { return handle_ && !isLoading_; }
    bool exportActive() const { return exportRunning_ || exportWaiting_; }
    // "<name> (vue).csv" in the open file's folder; empty without a document.
    QString suggestedExportPath() const;

    // Editing.
    bool canEdit() const;
    void toggleEditing();
    void setCell(qint64 row, qint64 column, const QString& value);
    void save();
    void discardEdits();
    void copySelection();

    // Properties written by the views.
    void setStatsInline(bool value);
    void setSelectedCell(std::optional<CsvCellAddress> cell);
    void setBarMode(SearchBarMode mode);
    void setFindQuery(const QString& query);
    void setGoToText(const QString& text);
    // The status line, for the views' own messages (the grid's refusals to edit, for one).
    void setStatusText(const QString& text) { setStatus(text); }

    // Getters.
    const QStringList& headers() const { return headers_; }
    const QList<CsvColumnType>& columnTypes() const { return columnTypes_; }
    const QList<std::optional<QString>>& columnNotes() const { return columnNotes_; }
    bool isEditable() const { return isEditable_; }
    qint64 rowCount() const { return rowCount_; }
    qint64 columnCount() const { return columnCount_; }
    const QString& fileName() const { return fileName_; }
    const QString& folderPath() const { return folderPath_; }
    bool isDirty() const { return isDirty_; }
    // True once the open file changed on disk under the document (another program truncated,
    // rewrote or replaced it): what is shown may be stale, jobs are refused and saving in place
    // is refused. Checked by the index poll, before each job and on a refused save.
    bool changedOnDisk() const { return changedOnDisk_; }
    // Why the open table holds less than its file, in the engine's words (French, naming the file
    // and the cause: a UTF-16 file whose copy could not be written whole, say); empty while it
    // reads its file whole. Read at the open and when the index completes; said in the status
    // line and the log when it appears.
    const QString& sourceError() const { return sourceError_; }
    bool isLoading() const { return isLoading_; }
    bool isIndexing() const { return isIndexing_; }
    double indexProgress() const { return indexProgress_; }
    qint64 fileSize() const { return fileSize_; }
    // The engine's names: "utf-8", "windows-1252", "utf-16le", "utf-16be"; empty without a file.
    const QString& detectedEncoding() const { return detectedEncoding_; }
    // How the table's bytes are read now: "utf-8" or "windows-1252"; empty without a file.
    const QString& encoding() const { return encoding_; }
    bool canChooseEncoding() const { return canChooseEncoding_; }
    bool isEditing() const { return isEditing_; }
    qint64 generation() const { return generation_; }
    const QString& statusText() const { return statusText_; }
    std::optional<CsvSort> sort() const { return sort_; }
    std::optional<CsvSort> pendingSort() const { return pendingSort_; }
    bool sortQueued() const { return sortQueued_; }
    double sortProgress() const { return sortProgress_; }
    qint64 revision() const { return revision_; }
    const QList<FilterPredicate>& filterPredicates() const { return filterPredicates_; }
    bool filterShown() const { return filterShown_; }
    bool filterRunning() const { return filterRunning_; }
    bool filterQueued() const { return filterQueued_; }
    double filterProgress() const { return filterProgress_; }
    qint64 shownRowCount() const { return shownRowCount_; }
    std::optional<qint64> statsColumn() const { return statsColumn_; }
    bool statsRunning() const { return statsRunning_; }
    double statsProgress() const { return statsProgress_; }
    const std::optional<ColumnStatistics>& stats() const { return stats_; }
    qint64 statsToken() const { return statsToken_; }
    bool statsInline() const { return statsInline_; }
    bool exportRunning() const { return exportRunning_; }
    bool exportWaiting() const { return exportWaiting_; }
    double exportProgress() const { return exportProgress_; }
    // Rows written by the last export that finished, or -1.
    qint64 exportedRows() const { return exportedRows_; }
    qint64 typesRevision() const { return typesRevision_; }
    qint64 contentRevision() const { return contentRevision_; }
    std::optional<CsvCellAddress> selectedCell() const { return selectedCell_; }
    SearchBarMode barMode() const { return barMode_; }
    const QString& findQuery() const { return findQuery_; }
    std::optional<qint64> findColumn() const { return findColumn_; }
    bool findActive() const { return findActive_; }
    bool findRunning() const { return findRunning_; }
    qint64 findCount() const { return findCount_; }
    double findProgress() const { return findProgress_; }
    std::optional<qint64> currentMatch() const { return currentMatch_; }
    std::optional<qint64> currentRank() const { return currentRank_; }
    qint64 findRevision() const { return findRevision_; }
    std::optional<GridScrollRequest> scrollRequest() const { return scrollRequest_; }
    const QString& goToText() const { return goToText_; }
    qint64 focusToken() const { return focusToken_; }
    double lastOpenMillis() const { return lastOpenMillis_; }
    double lastChunkMillis() const { return lastChunkMillis_; }

    // Diagnostics for tests and benchmarks: the cached chunk indexes in insertion order, the
    // find cursor, the pending go-to line, and whether a debounced find start is pending.
    const QList<qint64>& cachedChunkKeys() const { return chunkKeys_; }
    const QList<qint64>& cachedSortedChunkKeys() const { return sortedChunkKeys_; }
    std::optional<qint64> findCursor() const { return findCursor_; }
    std::optional<qint64> cursorPosition() const { return cursorPosition_; }
    std::optional<qint64> pendingGoTo() const { return pendingGoTo_; }
    bool findStartPending() const { return findDebounce_.isActive(); }

  signals:
    // Once per event-loop turn in which any property changed.
    void changed();

    void headersChanged();
    void columnTypesChanged();
    void columnNotesChanged();
    void isEditableChanged();
    void rowCountChanged();
    void columnCountChanged();
    void fileNameChanged();
    void folderPathChanged();
    void isDirtyChanged();
    void changedOnDiskChanged();
    void sourceErrorChanged();
    void isLoadingChanged();
    void isIndexingChanged();
    void indexProgressChanged();
    void fileSizeChanged();
    void detectedEncodingChanged();
    void encodingChanged();
    void canChooseEncodingChanged();
    void isEditingChanged();
    void generationChanged();
    void statusTextChanged();
    void sortChanged();
    void pendingSortChanged();
    void sortQueuedChanged();
    void sortProgressChanged();
    void revisionChanged();
    void filterPredicatesChanged();
    void filterShownChanged();
    void filterRunningChanged();
    void filterQueuedChanged();
    void filterProgressChanged();
    void shownRowCountChanged();
    void statsColumnChanged();
    void statsRunningChanged();
    void statsProgressChanged();
    void statsChanged();
    void statsTokenChanged();
    void statsInlineChanged();
    void exportRunningChanged();
    void exportWaitingChanged();
    void exportProgressChanged();
    void exportedRowsChanged();
    void typesRevisionChanged();
    void contentRevisionChanged();
    void selectedCellChanged();
    void barModeChanged();
    // The find text changed (findQueryChanged() is the operation the find bar calls).
    void findQueryUpdated();
    void findColumnChanged();
    void findActiveChanged();
    void findRunningChanged();
    void findCountChanged();
    void findProgressChanged();
    void currentMatchChanged();
    void currentRankChanged();
    void findRevisionChanged();
    void scrollRequestChanged();
    void goToTextChanged();
    void focusTokenChanged();
    void lastOpenMillisChanged();
    void lastChunkMillisChanged();

  private:
    // Sets a property and announces it when the value differs.
    template <typename T, typename U>
    void assign(T& field, U&& value, void (CsvDocumentStore::*signal)());
    template <typename T>
    void increment(T& counter, void (CsvDocumentStore::*signal)()) {
        assign(counter, counter + 1, signal);
    }
    void scheduleChanged();
    void setStatus(const QString& text) {
        assign(statusText_, text, &CsvDocumentStore::statusTextChanged);
    }
    void log(const QString& line) const;
    void connectPollTimer(QTimer& timer, void (CsvDocumentStore::*poll)());

    // Whether the grid shows a sort or a filter result rather than the file's own order.
    bool isOrdered() const { return sort_.has_value() || filterShown_; }
    // The header of `column` when present and not empty, else `fallback` followed by the
    // column's 1-based number.
    QString columnName(qint64 column, const QString& fallback) const;

    // Open and index.
    bool resolveUnsavedEdits();
    // Asks the engine whether the file changed on disk (once it has, the answer stays) and, when
    // it has, says so in the status line. True when it has: the caller then starts nothing.
    bool checkChangedOnDisk();
    void refuseSaveOfChangedFile();
    // Asks the engine why the table holds less than its file; once it says, the status line and
    // the log say it too.
    void readSourceError();
    void finishOpen(std::shared_ptr<OpenOutcome> outcome, const QUrl& url, quint64 ticket);
    void finishOpenSucceeded(TableHandle handle, ColumnMetadata metadata, const QUrl& url,
                             double elapsed);
    void finishOpenFailed(const QUrl& url, const QString& failure);
    // Reads the counts, and installs the names and types `opened` read when the table was
    // opened; when the column count has moved since, or the index completed, they are read again.
    void readMetadata(ColumnMetadata opened, bool indexComplete);
    void installColumns(ColumnMetadata metadata, bool announceTypes);
    // Reads the column count, names and types on a pool thread and installs them; with
    // `announceTypes`, new types count as a new types revision.
    void readColumnsInBackground(bool announceTypes);
    void columnsRead(const std::shared_ptr<TarnixTable>& table, quint64 ticket, bool announceTypes,
                     ColumnMetadata metadata);
    void forgetColumnReads();
    void readEncoding();
    void refreshColumnTypes();
    void startIndexPolling();
    void pollIndex();
    void finishIndexing(double seconds);

    // Rows.
    qint64 columnBlocks() const;
    // Rows per file-order chunk: chunkSize, fewer for a table wider than chunkColumns.
    qint64 chunkRows() const;
    // The cache key of the chunk of row block `rowBlock` that holds `column`.
    qint64 chunkKey(qint64 rowBlock, qint64 column) const;
    void fetchChunk(qint64 k);
    // Forgets the file-order chunks of one block of rows.
    void dropRowBlock(qint64 rowBlock);
    QString sortedCell(qint64 row, qint64 column);
    void clearRowCaches();
    void clearSortedRows();

    // Sort.
    void pollSort();
    void stopSortPolling();
    void orderChanged();

    // Find.
    void pollFind();
    void finishFind();
    void clearFindResults();
    void restartFind();
    void refreshCurrentRank();
    void jumpToLine(qint64 line);
    void requestScroll(qint64 row, std::optional<qint64> column);
    std::optional<qint64> stepOrdered(bool forward, bool& wrapped, qint64& displayRow);
    std::optional<qint64> stepFileOrder(bool forward, bool& wrapped);

    // Filters.
    void applyFilters();
    void pollFilter();
    void finishFilter();
    void stopFilterPolling();
    QByteArray encodedFilters() const;

    // Statistics.
    void startStats();
    void pollStats();
    void finishStats(qint64 column);
    void stopStatsPolling();

    // Export.
    bool sortOrFilterRunning() const;
    // `text` followed by a note that an export waits, when one does.
    QString withExportWaiting(const QString& text) const;
    void startExportJob();
    void pollExport();
    void finishExport();
    void stopExportPolling();

    std::shared_ptr<DesktopPlatform> platform_;

    // Observable state.
    QStringList headers_;
    QList<CsvColumnType> columnTypes_;
    QList<std::optional<QString>> columnNotes_;
    bool isEditable_ = true;
    qint64 rowCount_ = 0;
    qint64 columnCount_ = 0;
    QString fileName_;
    QString folderPath_;
    bool isDirty_ = false;
    bool changedOnDisk_ = false;
    QString sourceError_;
    bool isLoading_ = false;
    bool isIndexing_ = false;
    double indexProgress_ = 1.0;
    qint64 fileSize_ = 0;
    QString detectedEncoding_;
    QString encoding_;
    bool canChooseEncoding_ = false;
    bool isEditing_ = false;
    qint64 generation_ = 0;
    QString statusText_;
    std::optional<CsvSort> sort_;
    std::optional<CsvSort> pendingSort_;
    bool sortQueued_ = false;
    double sortProgress_ = 0;
    qint64 revision_ = 0;
    QList<FilterPredicate> filterPredicates_;
    bool filterShown_ = false;
    bool filterRunning_ = false;
    bool filterQueued_ = false;
    double filterProgress_ = 0;
    qint64 shownRowCount_ = 0;
    std::optional<qint64> statsColumn_;
    bool statsRunning_ = false;
    double statsProgress_ = 0;
    std::optional<ColumnStatistics> stats_;
    qint64 statsToken_ = 0;
    bool statsInline_ = false;
    bool exportRunning_ = false;
    bool exportWaiting_ = false;
    double exportProgress_ = 0;
    qint64 exportedRows_ = -1;
    qint64 typesRevision_ = 0;
    qint64 contentRevision_ = 0;
    std::optional<CsvCellAddress> selectedCell_;
    SearchBarMode barMode_ = SearchBarMode::Hidden;
    QString findQuery_;
    std::optional<qint64> findColumn_;
    bool findActive_ = false;
    bool findRunning_ = false;
    qint64 findCount_ = 0;
    double findProgress_ = 0;
    std::optional<qint64> currentMatch_;
    std::optional<qint64> currentRank_;
    qint64 findRevision_ = 0;
    std::optional<GridScrollRequest> scrollRequest_;
    QString goToText_;
    qint64 focusToken_ = 0;
    double lastOpenMillis_ = 0;
    double lastChunkMillis_ = 0;

    // Private state.
    std::function<void()> onOpen_;
    std::function<void(const QString&)> logSink_;
    // Shared with the reads of column metadata that run off the main thread.
    std::shared_ptr<TarnixTable> handle_;
    std::optional<QString> documentPath_;
    QHash<qint64, RowBlock> chunks_;
    QList<qint64> chunkKeys_;
    bool isFirstChunk_ = true;
    QHash<qint64, RowBlock> sortedChunks_;
    QList<qint64> sortedChunkKeys_;
    QTimer sortTimer_;
    double sortStarted_ = 0;
    QTimer filterTimer_;
    double filterStarted_ = 0;
    QTimer statsTimer_;
    double statsStarted_ = 0;
    QTimer exportTimer_;
    double exportStarted_ = 0;
    QString exportTarget_;
    bool exportCancelling_ = false;
    qint64 nextPredicateId_ = 0;
    QTimer indexTimer_;
    double indexStarted_ = 0;
    qint64 pollTicks_ = 0;
    QTimer findTimer_;
    QTimer findDebounce_;
    double findStarted_ = 0;
    QString startedQuery_;
    std::optional<qint64> findCursor_;
    std::optional<qint64> cursorPosition_;
    bool findAwaitsFirst_ = false;
    std::optional<qint64> pendingGoTo_;
    std::function<qint64()> topVisibleRow_;

    // Each open takes a ticket; a result whose ticket is no longer the latest is dropped.
    quint64 openTicket_ = 0;
    // The same for the reads of column metadata.
    quint64 columnsTicket_ = 0;
    bool columnsReading_ = false;
    bool columnsReadAgain_ = false;
    bool columnsAnnounce_ = false;
    bool changedPending_ = false;
};

template <typename T, typename U>
void CsvDocumentStore::assign(T& field, U&& value, void (CsvDocumentStore::*signal)()) {
    if (field == value) return;
    field = std::forward<U>(value);
    emit(this->*signal)();
    scheduleChanged();
}

}  // namespace tarnix
