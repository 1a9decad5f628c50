/*
 * Each accessor returns straight from the store's parts_: key lists as references into the rows
 * part, and cursors and the waiting go-to as copies.
 */
#include "store_test_access.hpp"

#include "store_parts.hpp"

namespace tarnix {

const QList<qint64>& StoreTestAccess::cachedChunkKeys() const {
    return store_.parts_->rows.fileOrderKeys();
}

const QList<qint64>& StoreTestAccess::cachedSortedChunkKeys() const {
    return store_.parts_->rows.shownKeys();
}

std::optional<qint64> StoreTestAccess::findCursor() const {
    return store_.parts_->find.cursor();
}

std::optional<qint64> StoreTestAccess::cursorPosition() const {
    return store_.parts_->find.cursorPosition();
}

std::optional<qint64> StoreTestAccess::pendingGoTo() const {
    return store_.parts_->goTo.pending();
}

}  // namespace tarnix
