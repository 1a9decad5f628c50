// StoreTestAccess: what tests and benchmarks read of a document store's insides, which the
// views never need: the cached chunk keys, the find cursor and a go-to waiting for the index.
// Borrows the store; create one where it is used.
#pragma once

#include <QList>

#include <optional>

#include "csv_document_store.hpp"

namespace tarnix {

class StoreTestAccess {
  public:
    explicit StoreTestAccess(const CsvDocumentStore& store) : store_(store) {}

    // The cached chunk keys in insertion order: file order, and the shown order of a sort or a
    // filter.
    const QList<qint64>& cachedChunkKeys() const;
    const QList<qint64>& cachedSortedChunkKeys() const;
    // Where the next step or search starts: a source row, and its display row when known.
    std::optional<qint64> findCursor() const;
    std::optional<qint64> cursorPosition() const;
    // The line a go-to waits for the index to reach.
    std::optional<qint64> pendingGoTo() const;

  private:
    const CsvDocumentStore& store_;
};

}  // namespace tarnix
