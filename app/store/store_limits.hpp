// The sizes and bounds the document store works with, shared by its caches and controllers and
// read by the grid as CsvDocumentStore's own constants (the store derives from this).
#pragma once

#include <QtGlobal>

namespace tarnix {

struct StoreLimits {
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
};

}  // namespace tarnix
