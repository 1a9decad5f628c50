// StoreDocument: the open document's table and columns. Opens a file on a pool thread and
// installs the table on the main thread; reads the counts, names, types and encoding; reads the
// names and types of a very wide table again off the main thread; follows the rows and columns
// the background index adds. Private to the store.
#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "engine_json.hpp"
#include "row_cache.hpp"
#include "store_core.hpp"

namespace tarnix {

// What the store reads of a table's columns at one moment, on any thread.
struct ColumnMetadata {
    // Whether the index was complete when the read began.
    bool indexComplete = false;
    qint64 columnCount = 0;
    QStringList headers;
    std::optional<ColumnInfo> info;
};

// The result of the engine's open, carried from the pool thread to the main thread.
struct OpenOutcome;

class StoreDocument {
  public:
    // Results coming back from the pool are dropped once `owner` (the store) is gone.
    StoreDocument(StoreCore& core, RowCache& rows, QObject& owner);

    // Starts opening `url` (the document before is closed); afterOpen runs once the table is
    // installed. A later open supersedes this one.
    void open(const QUrl& url);
    // The status line and the log of a finished open; reads whether the index is running.
    void sayOpened(double elapsedMillis);
    // Asks the engine why the table holds less than its file; once it says, the status line and
    // the log say it too.
    void readSourceError();
    // The rows and columns the index counts now: caches and counts follow.
    void followIndex(qint64 rows, qint64 columns);
    // The column types once the index is complete (a wide table's later, off the main thread).
    void finishIndex();
    // Reads the types again (after an edit); a wide table's later, off the main thread.
    void refreshColumnTypes();
    // Reads the headers again (another encoding).
    void readHeaders();
    // Releases the table (once the reads off the main thread let go of it), forgets its rows and
    // the document's values.
    void close();

    // Runs on the main thread once an open has installed its table, with whether the index was
    // already complete and how long the engine's open took.
    std::function<void(bool indexComplete, double elapsedMillis)> afterOpen;

  private:
    void finishOpen(const std::shared_ptr<OpenOutcome>& outcome, const QUrl& url, quint64 ticket);
    // Installs the table and reads its values; true when its index was complete.
    bool install(OpenOutcome& outcome, const QUrl& url);
    void sayFailure(const QUrl& url, const QString& failure);
    void readEncoding();
    // Reads the counts, and installs the names and types `opened` read when the table was
    // opened; when the column count has moved since, or the index completed, they are read again.
    void readMetadata(ColumnMetadata opened, bool indexComplete);
    void installColumns(ColumnMetadata metadata, bool announceTypes);
    // Reads the column count, names and types on a pool thread and installs them; with
    // `announceTypes`, new types count as a new types revision.
    void readColumnsInBackground(bool announceTypes);
    void columnsRead(const std::shared_ptr<TarnixTable>& table, quint64 ticket, bool announceTypes,
                     ColumnMetadata metadata);
    void setColumnsReading(bool reading);
    bool wideOrReading() const;

    StoreCore& core_;
    RowCache& rows_;
    QObject& owner_;
    // Each open takes a ticket; a result whose ticket is no longer the latest is dropped.
    quint64 openTicket_ = 0;
    // The same for the reads of column metadata.
    quint64 columnsTicket_ = 0;
    bool columnsReadAgain_ = false;
    bool columnsAnnounce_ = false;
};

}  // namespace tarnix
