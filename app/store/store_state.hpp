// The store's observable values, grouped by the part of the store that writes them. Plain data:
// the store's getters read them and every part may read any group. A job's group is written by
// its controller only, the document's by the store and its document (and the shown row count by
// the filter while one is shown), the view's by whichever part acts on it; always through
// StoreCore::assign, so that each change is announced.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "store_types.hpp"

namespace tarnix {

// The open document: its file, its columns and counts, editing, and the order of its rows.
struct DocumentState {
    QStringList headers;
    QList<CsvColumnType> columnTypes;
    QList<std::optional<QString>> columnNotes;
    bool isEditable = true;
    qint64 rowCount = 0;
    qint64 columnCount = 0;
    // Rows the grid shows: every row, or the filter's once one is shown (the filter writes it
    // then).
    qint64 shownRowCount = 0;
    QString fileName;
    QString folderPath;
    bool isDirty = false;
    bool changedOnDisk = false;
    QString sourceError;
    bool isLoading = false;
    qint64 fileSize = 0;
    QString detectedEncoding;
    QString encoding;
    bool canChooseEncoding = false;
    bool isEditing = false;
    qint64 generation = 0;
    // Grows whenever the shown order changes (a sort or a filter applied or dropped).
    qint64 revision = 0;
    qint64 typesRevision = 0;
    qint64 contentRevision = 0;
    double lastOpenMillis = 0;
    double lastChunkMillis = 0;
    // Whether names and types are being read again off the main thread.
    bool columnsReading = false;
};

// What the views show around the grid and hand back to the store.
struct ViewState {
    QString statusText;
    std::optional<CsvCellAddress> selectedCell;
    SearchBarMode barMode = SearchBarMode::Hidden;
    QString findQuery;
    QString goToText;
    qint64 focusToken = 0;
    std::optional<GridScrollRequest> scrollRequest;
    bool statsInline = false;
};

// The background row index.
struct IndexState {
    bool running = false;
    double progress = 1.0;
};

// The sort applied to the grid and the one being computed.
struct SortState {
    std::optional<CsvSort> applied;
    std::optional<CsvSort> pending;
    bool queued = false;
    double progress = 0;
};

// The filter's predicates and its job.
struct FilterState {
    QList<FilterPredicate> predicates;
    bool shown = false;
    bool running = false;
    bool queued = false;
    double progress = 0;
};

// The find job and the match the user stands on.
struct FindState {
    std::optional<qint64> column;
    bool active = false;
    bool running = false;
    qint64 count = 0;
    double progress = 0;
    std::optional<qint64> currentMatch;
    std::optional<qint64> currentRank;
    qint64 revision = 0;
};

// The statistics of one column.
struct StatsState {
    std::optional<qint64> column;
    bool running = false;
    double progress = 0;
    std::optional<ColumnStatistics> result;
    qint64 token = 0;
};

// The export of the shown view to a file.
struct ExportState {
    bool running = false;
    bool waiting = false;
    double progress = 0;
    // Rows written by the last export that finished, or -1.
    qint64 exportedRows = -1;
};

struct StoreState {
    DocumentState doc;
    ViewState view;
    IndexState index;
    SortState sort;
    FilterState filter;
    FindState find;
    StatsState stats;
    ExportState exports;
};

}  // namespace tarnix
