// RowCache: the rows the grid reads, in two bounded caches of chunks: file order, and the shown
// order of a sort or a filter. A chunk is read from the engine the first time one of its cells is
// asked for; the oldest chunk goes when a cache is full. Private to the store.
#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include "engine_json.hpp"
#include "store_core.hpp"

namespace tarnix {

class RowCache {
  public:
    explicit RowCache(StoreCore& core);

    // The cell's text as the caches hold it (cut after StoreLimits::cellBytes bytes), in the
    // order the grid shows; empty outside the table.
    QString cellText(qint64 row, qint64 column);
    // The cell's whole text: cellText, read again in full when it may have been cut.
    QString fullCellText(qint64 row, qint64 column);
    // Rows per file-order chunk: chunkSize, fewer for a table wider than chunkColumns.
    qint64 chunkRows() const;

    // Forgets the file-order chunks of one block of rows (a tail the index has grown).
    void dropRowBlock(qint64 rowBlock);
    // Forgets every chunk.
    void clear();
    // Forgets the file-order chunks of the document before, and logs the next fetch as the first.
    void startDocument();
    // Forgets the shown-order chunks (a new order).
    void clearShown();
    // Brings the cached copy of an edited cell (a source row) up to date.
    void cellEdited(qint64 sourceRow, qint64 column, const QString& value);

    // The cached chunk keys in insertion order (for tests and benchmarks).
    const QList<qint64>& fileOrderKeys() const { return keys_; }
    const QList<qint64>& shownKeys() const { return shownKeys_; }

  private:
    qint64 columnBlocks() const;
    // The cache key of the chunk of row block `rowBlock` that holds `column`.
    qint64 chunkKey(qint64 rowBlock, qint64 column) const;
    void fetch(qint64 key);
    QString shownCell(qint64 row, qint64 column);

    StoreCore& core_;
    QHash<qint64, RowBlock> chunks_;
    QList<qint64> keys_;
    bool firstChunk_ = true;
    QHash<qint64, RowBlock> shownChunks_;
    QList<qint64> shownKeys_;
};

}  // namespace tarnix
