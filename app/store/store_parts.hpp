// CsvDocumentStore::Parts: what the store facade is made of (the shared core, the row caches, the
// document, one controller per long operation) and how a change in one part carries to the
// others. Private to the store and its test access.
#pragma once

#include "csv_document_store.hpp"
#include "export_controller.hpp"
#include "filter_controller.hpp"
#include "find_controller.hpp"
#include "go_to_line.hpp"
#include "index_controller.hpp"
#include "row_cache.hpp"
#include "sort_controller.hpp"
#include "stats_controller.hpp"
#include "store_core.hpp"
#include "store_document.hpp"

namespace tarnix {

struct CsvDocumentStore::Parts {
    // `store` owns `state` and these parts, and announces the changes.
    Parts(CsvDocumentStore& store, StoreState& state);

    // An open installed its table: the index, the status line, a find bar left open, the hook.
    void opened(bool indexComplete, double elapsedMillis);
    // The shown order changed (a sort or a filter applied or dropped): the shown-order rows, the
    // selection and the find's rank no longer hold.
    void orderChanged();
    // The filter showed new rows or stopped filtering: what was computed over the rows shown
    // before is computed again.
    void shownRowsChanged(int shownKind, bool newResult);
    // Forgets the document: every job, every cache, every value (the status line stays).
    void close();

    StoreCore core;
    RowCache rows;
    StoreDocument document;
    IndexController index;
    FindController find;
    GoToLine goTo;
    SortController sort;
    FilterController filter;
    StatsController stats;
    ExportController exports;
};

}  // namespace tarnix
