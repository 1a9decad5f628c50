// CsvDocumentStore: the application's one model of the open document.
//
// A facade: the store owns the engine table of the open file and small caches of its rows, and
// one controller per long engine operation (index, sort, filter, find, statistics, export) that
// starts it through the C interface and polls it on a main-thread timer. Views read its
// properties and call its operations; everything here runs on the main thread, except the
// engine's open call and the reading of a wide table's columns, which run on a pool thread and
// hand their result back before any state changes. Nothing of the engine's C interface shows here.
//
// Every property has a getter and a change signal; in addition `changed()` is emitted once per
// event-loop turn in which anything changed, so a view can redraw once for many changes.
#pragma once

#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "desktop_platform.hpp"
#include "store_limits.hpp"
#include "store_property.hpp"
#include "store_state.hpp"
#include "store_types.hpp"

class QFont;

namespace tarnix {

class StoreTestAccess;

class CsvDocumentStore : public QObject, public StoreLimits {
    Q_OBJECT
    TARNIX_STORE_SHARED(QStringList, headers, doc.headers)
    TARNIX_STORE_SHARED(QList<tarnix::CsvColumnType>, columnTypes, doc.columnTypes)
    TARNIX_STORE_SHARED(QList<std::optional<QString>>, columnNotes, doc.columnNotes)
    TARNIX_STORE_VALUE(bool, isEditable, doc.isEditable)
    TARNIX_STORE_VALUE(qint64, rowCount, doc.rowCount)
    TARNIX_STORE_VALUE(qint64, columnCount, doc.columnCount)
    TARNIX_STORE_SHARED(QString, fileName, doc.fileName)
    TARNIX_STORE_SHARED(QString, folderPath, doc.folderPath)
    TARNIX_STORE_VALUE(bool, isDirty, doc.isDirty)
    // True once the open file changed on disk under the document (another program truncated,
    // rewrote or replaced it): what is shown may be stale, jobs are refused and saving in place
    // is refused. Checked by the index poll, before each job and on a refused save.
    TARNIX_STORE_VALUE(bool, changedOnDisk, doc.changedOnDisk)
    // Why the open table holds less than its file, in the engine's words (French, naming the file
    // and the cause: a UTF-16 file whose copy could not be written whole, say); empty while it
    // reads its file whole. Read at the open and when the index completes; said in the status
    // line and the log when it appears.
    TARNIX_STORE_SHARED(QString, sourceError, doc.sourceError)
    TARNIX_STORE_VALUE(bool, isLoading, doc.isLoading)
    TARNIX_STORE_VALUE(bool, isIndexing, index.running)
    TARNIX_STORE_VALUE(double, indexProgress, index.progress)
    TARNIX_STORE_VALUE(qint64, fileSize, doc.fileSize)
    // The engine's names: "utf-8", "windows-1252", "utf-16le", "utf-16be"; empty without a file.
    TARNIX_STORE_SHARED(QString, detectedEncoding, doc.detectedEncoding)
    // How the table's bytes are read now: "utf-8" or "windows-1252"; empty without a file.
    TARNIX_STORE_SHARED(QString, encoding, doc.encoding)
    TARNIX_STORE_VALUE(bool, canChooseEncoding, doc.canChooseEncoding)
    TARNIX_STORE_VALUE(bool, isEditing, doc.isEditing)
    TARNIX_STORE_VALUE(qint64, generation, doc.generation)
    TARNIX_STORE_SHARED(QString, statusText, view.statusText)
    TARNIX_STORE_VALUE(std::optional<tarnix::CsvSort>, sort, sort.applied)
    TARNIX_STORE_VALUE(std::optional<tarnix::CsvSort>, pendingSort, sort.pending)
    TARNIX_STORE_VALUE(bool, sortQueued, sort.queued)
    TARNIX_STORE_VALUE(double, sortProgress, sort.progress)
    TARNIX_STORE_VALUE(qint64, revision, doc.revision)
    TARNIX_STORE_SHARED(QList<tarnix::FilterPredicate>, filterPredicates, filter.predicates)
    TARNIX_STORE_VALUE(bool, filterShown, filter.shown)
    TARNIX_STORE_VALUE(bool, filterRunning, filter.running)
    TARNIX_STORE_VALUE(bool, filterQueued, filter.queued)
    TARNIX_STORE_VALUE(double, filterProgress, filter.progress)
    TARNIX_STORE_VALUE(qint64, shownRowCount, doc.shownRowCount)
    TARNIX_STORE_VALUE(std::optional<qint64>, statsColumn, stats.column)
    TARNIX_STORE_VALUE(bool, statsRunning, stats.running)
    TARNIX_STORE_VALUE(double, statsProgress, stats.progress)
    TARNIX_STORE_SHARED(std::optional<tarnix::ColumnStatistics>, stats, stats.result)
    TARNIX_STORE_VALUE(qint64, statsToken, stats.token)
    TARNIX_STORE_WRITABLE(bool, statsInline, view.statsInline, setStatsInline)
    TARNIX_STORE_VALUE(bool, exportRunning, exports.running)
    TARNIX_STORE_VALUE(bool, exportWaiting, exports.waiting)
    TARNIX_STORE_VALUE(double, exportProgress, exports.progress)
    // Rows written by the last export that finished, or -1.
    TARNIX_STORE_VALUE(qint64, exportedRows, exports.exportedRows)
    TARNIX_STORE_VALUE(qint64, typesRevision, doc.typesRevision)
    TARNIX_STORE_VALUE(qint64, contentRevision, doc.contentRevision)
    TARNIX_STORE_WRITABLE(std::optional<tarnix::CsvCellAddress>, selectedCell, view.selectedCell,
                          setSelectedCell)
    TARNIX_STORE_WRITABLE(tarnix::SearchBarMode, barMode, view.barMode, setBarMode)
    // The find text; findQueryUpdated() announces it (findQueryChanged() is the operation the find
    // bar calls).
    Q_PROPERTY(QString findQuery READ findQuery WRITE setFindQuery NOTIFY findQueryUpdated)
    TARNIX_STORE_WRITABLE(std::optional<qint64>, findColumn, find.column, setFindColumn)
    TARNIX_STORE_VALUE(bool, findActive, find.active)
    TARNIX_STORE_VALUE(bool, findRunning, find.running)
    TARNIX_STORE_VALUE(qint64, findCount, find.count)
    TARNIX_STORE_VALUE(double, findProgress, find.progress)
    TARNIX_STORE_VALUE(std::optional<qint64>, currentMatch, find.currentMatch)
    TARNIX_STORE_VALUE(std::optional<qint64>, currentRank, find.currentRank)
    TARNIX_STORE_VALUE(qint64, findRevision, find.revision)
    TARNIX_STORE_VALUE(std::optional<tarnix::GridScrollRequest>, scrollRequest, view.scrollRequest)
    Q_PROPERTY(QString goToText READ goToText WRITE setGoToText NOTIFY goToTextChanged)
    TARNIX_STORE_VALUE(qint64, focusToken, view.focusToken)
    TARNIX_STORE_VALUE(double, lastOpenMillis, doc.lastOpenMillis)
    TARNIX_STORE_VALUE(double, lastChunkMillis, doc.lastChunkMillis)
    // Derived values, announced by changed().
    Q_PROPERTY(qint64 displayRowCount READ displayRowCount NOTIFY changed)
    Q_PROPERTY(bool isFiltering READ isFiltering NOTIFY changed)
    Q_PROPERTY(bool canEdit READ canEdit NOTIFY changed)
    Q_PROPERTY(QString findSummary READ findSummary NOTIFY changed)

  public:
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
    void setOnOpen(std::function<void()> hook);
    void setLogSink(std::function<void(const QString&)> sink);
    void setTopVisibleRow(std::function<qint64()> provider);
    void setPlatform(std::shared_ptr<DesktopPlatform> platform);

    // Opening and closing. `reopen` reads the current file afresh (unsaved edits go through the
    // same question as opening another file); `offerReopen` asks whether to reopen a file another
    // program changed on disk, and reopens it when the user says so.
    void open(const QUrl& url);
    void openPanel();
    void close();
    void reopen();
    void offerReopen();
    // Whether a document is open (the store holds an engine table).
    bool hasDocument() const;
    // Whether names and types are being read again off the main thread (see backgroundColumns).
    bool columnsReading() const { return state_.doc.columnsReading; }

    // Rows and cells. cellText is the text as the caches hold it, cut after cellBytes bytes;
    // fullCellText the whole text, for copying or editing it, read again when it may be cut.
    qint64 displayRowCount() const {
        return state_.filter.shown ? state_.doc.shownRowCount : state_.doc.rowCount;
    }
    QString cellText(qint64 row, qint64 column);
    QString fullCellText(qint64 row, qint64 column);
    static QString displayText(const QString& text);
    double columnWidth(qint64 column, const QFont& font, const QFont& headerFont);

    // Sorting.
    void toggleSort(qint64 column);
    void applySort(std::optional<CsvSort> sort);

    // Find and go-to. showFind and showGoTo (this one with an empty field), with a document
    // open, show their bar and ask its field to take focus. findStartPending: whether a debounced
    // find start waits.
    void findQueryChanged();
    void startFind();
    bool findStartPending() const;
    void step(bool forward, bool announceWrap);
    RowMatch rowMatch(qint64 row) const;
    QString findSummary() const;
    void closeBar();
    void showFind();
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
        return state_.filter.shown || state_.filter.running || !state_.filter.predicates.isEmpty();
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

    // Exporting the shown view to a new CSV file. exportView: while an export runs or waits,
    // cancels it; else, with a document open and loaded, asks the export panel for a target
    // (proposing suggestedExportPath()) and exports there. exportViewTo exports to `path`
    // without a panel; a sort or a filter still running is waited for, so that what it shows once
    // applied is what gets written. suggestedExportPath: "<name> (vue).csv" in the open file's
    // folder, empty without a document.
    void exportView();
    void exportViewTo(const QString& path);
    void cancelExport();
    bool canExport() const { return hasDocument() && !state_.doc.isLoading; }
    bool exportActive() const { return state_.exports.running || state_.exports.waiting; }
    QString suggestedExportPath() const;

    // Editing.
    bool canEdit() const;
    void toggleEditing();
    void setCell(qint64 row, qint64 column, const QString& value);
    void save();
    void discardEdits();
    void copySelection();

    // Properties written by the views; setStatusText is for the views' own messages (the grid's
    // refusals to edit, for one).
    const QString& findQuery() const { return state_.view.findQuery; }
    void setFindQuery(const QString& query);
    const QString& goToText() const { return state_.view.goToText; }
    void setGoToText(const QString& text);
    void setStatusText(const QString& text);

  signals:
    // Once per event-loop turn in which any property changed.
    void changed();
    void findQueryUpdated();
    void goToTextChanged();

  private:
    friend class StoreTestAccess;
    // The controllers, the caches and the engine table (store_parts.hpp).
    struct Parts;

    StoreState state_;
    std::unique_ptr<Parts> parts_;
};

}  // namespace tarnix
