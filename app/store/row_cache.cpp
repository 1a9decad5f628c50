/*
 * Caches cell text in chunks, each one block of rows by up to chunkColumns columns, keyed by row
 * block and column block. cellText() serves the grid. In file order it reads chunks_ and fetches a
 * missing chunk through tarnix_csv_rows_part. In a sort or filter order it goes to shownCell(),
 * which fills a separate cache through tarnix_table_sort_rows_part. Each cache keeps its keys in
 * insertion order beside the hash and drops the earliest once it is over its limit.
 */
#include "row_cache.hpp"

#include <algorithm>

#include "csv_document_store.hpp"
#include "engine_client.hpp"
#include "process_clock.hpp"
#include "store_text.hpp"

namespace tarnix {

RowCache::RowCache(StoreCore& core) : core_(core) {}

qint64 RowCache::columnBlocks() const {
    const qint64 columns = core_.state.doc.columnCount;
    // Rounds up: 1 to chunkColumns columns make one block and chunkColumns + 1 make two; a table
    // with no columns still counts one.
    return std::max<qint64>(1,
                            (columns + StoreLimits::chunkColumns - 1) / StoreLimits::chunkColumns);
}

qint64 RowCache::chunkRows() const {
    const qint64 columns = core_.state.doc.columnCount;
    if (columns <= StoreLimits::chunkColumns) return StoreLimits::chunkSize;
    // Wider tables get fewer rows per chunk, so a whole row block keeps about chunkSize ×
    // chunkColumns cells. Twice chunkColumns columns give chunkSize / 2 rows, never fewer than
    // minimumChunkRows.
    return std::max(StoreLimits::minimumChunkRows,
                    StoreLimits::chunkSize * StoreLimits::chunkColumns / columns);
}

qint64 RowCache::chunkKey(qint64 rowBlock, qint64 column) const {
    // With 2 column blocks, row block 3 at a column in the second block has key 3 × 2 + 1 = 7;
    // dropRowBlock() builds the same keys.
    return rowBlock * columnBlocks() + column / StoreLimits::chunkColumns;
}

QString RowCache::cellText(qint64 row, qint64 column) {
    const qint64 columns = core_.state.doc.columnCount;
    if (!core_.table() || columns < 1 || row < 0 || column < 0 || column >= columns) return {};
    if (core_.isOrdered()) return shownCell(row, column);
    const qint64 rows = chunkRows();
    const qint64 k = chunkKey(row / rows, column);
    if (!chunks_.contains(k)) fetch(k);
    const auto chunk = chunks_.constFind(k);
    if (chunk == chunks_.constEnd()) return {};
    const qint64 i = row % rows;
    const qint64 c = column % StoreLimits::chunkColumns;
    // The last chunk of the file may hold fewer rows than chunkRows, and a row fewer cells, so
    // both indexes are checked before reading.
    if (i >= chunk->size() || c >= chunk->at(i).size()) return {};
    return chunk->at(i).at(c);
}

QString RowCache::fullCellText(qint64 row, qint64 column) {
    QString text = cellText(row, column);
    // A cut text holds at least cellBytes - 3 bytes of UTF-8, so at least a third as many
    // UTF-16 units: anything shorter is whole.
    TarnixTable* h = core_.table();
    if (text.size() < (StoreLimits::cellBytes - 3) / 3 || !h) return text;
    // In a sort or filter order the row is a display row, so the single cell is read through the
    // shown order as well; a reply that is not one row of one cell keeps the cut text.
    const EngineText whole(core_.isOrdered() ? tarnix_table_sort_rows_part(h, row, 1, column, 1, 0)
                                             : tarnix_csv_rows_part(h, row, 1, column, 1, 0));
    const RowBlock rows = decodeRows(whole.bytes());
    if (rows.size() == 1 && rows.first().size() == 1) return rows.first().first();
    return text;
}

void RowCache::fetch(qint64 k) {
    TarnixTable* h = core_.table();
    if (!h) return;
    const double started = nowSeconds();
    const qint64 blocks = columnBlocks();
    RowBlock rows;
    {
        const qint64 count = chunkRows();
        // Key k covers rows from (k / blocks) × count and columns from (k % blocks) ×
        // chunkColumns, undoing chunkKey().
        const EngineText text(tarnix_csv_rows_part(
            h, (k / blocks) * count, count, (k % blocks) * StoreLimits::chunkColumns,
            StoreLimits::chunkColumns, StoreLimits::cellBytes));
        rows = decodeRows(text.bytes());
    }
    DocumentState& doc = core_.state.doc;
    core_.assign(doc.lastChunkMillis, (nowSeconds() - started) * 1000.0,
                 &CsvDocumentStore::lastChunkMillisChanged);
    // Logged once per document, because startDocument() sets the flag again.
    if (firstChunk_) {
        firstChunk_ = false;
        core_.log(QStringLiteral("[tables] première plage de %1 lignes lue en %2 ms, %3 ms après "
                                 "le démarrage du processus")
                      .arg(QString::number(chunkRows()), oneDecimal(doc.lastChunkMillis),
                           QString::number(millisSinceLaunch())));
    }
    chunks_.insert(k, std::move(rows));
    // Eviction follows insertion order, not use: a chunk that is read often still leaves once
    // maxChunks newer chunks have followed it.
    keys_.append(k);
    while (keys_.size() > StoreLimits::maxChunks) chunks_.remove(keys_.takeFirst());
}

void RowCache::dropRowBlock(qint64 rowBlock) {
    const qint64 blocks = columnBlocks();
    for (qint64 b = 0; b < blocks; ++b) {
        const qint64 k = rowBlock * blocks + b;
        if (chunks_.remove(k)) keys_.removeOne(k);
    }
}

QString RowCache::shownCell(qint64 row, qint64 column) {
    // Shown-order chunks take sortedChunkSize rows, or chunkRows when that is smaller.
    const qint64 rows = std::min(StoreLimits::sortedChunkSize, chunkRows());
    const qint64 k = chunkKey(row / rows, column);
    if (!shownChunks_.contains(k)) {
        TarnixTable* h = core_.table();
        if (!h) return {};
        const qint64 blocks = columnBlocks();
        const EngineText text(tarnix_table_sort_rows_part(
            h, (k / blocks) * rows, rows, (k % blocks) * StoreLimits::chunkColumns,
            StoreLimits::chunkColumns, StoreLimits::cellBytes));
        shownChunks_.insert(k, decodeRows(text.bytes()));
        shownKeys_.append(k);
        while (shownKeys_.size() > StoreLimits::maxSortedChunks) {
            shownChunks_.remove(shownKeys_.takeFirst());
        }
    }
    const RowBlock& chunk = *shownChunks_.constFind(k);
    const qint64 i = row % rows;
    const qint64 c = column % StoreLimits::chunkColumns;
    if (i >= chunk.size() || c >= chunk.at(i).size()) return {};
    return chunk.at(i).at(c);
}

void RowCache::clear() {
    chunks_.clear();
    keys_.clear();
    clearShown();
}

// Unlike clear(), this leaves the shown-order chunks in place.
void RowCache::startDocument() {
    chunks_.clear();
    keys_.clear();
    firstChunk_ = true;
}

void RowCache::clearShown() {
    shownChunks_.clear();
    shownKeys_.clear();
}

void RowCache::cellEdited(qint64 r, qint64 column, const QString& value) {
    const qint64 k = chunkKey(r / chunkRows(), column);
    const auto chunk = chunks_.find(k);
    if (chunk == chunks_.end()) return;
    const qint64 i = r % chunkRows();
    const qint64 c = column % StoreLimits::chunkColumns;
    // A value the cache would hold cut is read back from the engine, which cuts it.
    if (value.size() >= (StoreLimits::cellBytes - 3) / 3) {
        chunks_.erase(chunk);
        keys_.removeOne(k);
    } else if (i < chunk->size() && c < chunk->at(i).size()) {
        (*chunk)[i][c] = value;
    }
}

}  // namespace tarnix
