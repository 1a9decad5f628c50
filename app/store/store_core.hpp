// StoreCore: what every part of the document store shares: the open engine table, the observable
// state, and the way a change is announced (the property's own signal at once, the store's
// changed() once per event-loop turn). Private to the store.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "store_state.hpp"

struct TarnixTable;

namespace tarnix {

class CsvDocumentStore;
class DesktopPlatform;

// A change signal of the store's properties.
using StoreSignal = void (CsvDocumentStore::*)();

class StoreCore {
  public:
    // `store` announces the changes of `state`, which it owns; both outlive this.
    StoreCore(CsvDocumentStore& store, StoreState& state);
    StoreCore(const StoreCore&) = delete;
    StoreCore& operator=(const StoreCore&) = delete;

    // Sets a property and announces it when the value differs.
    template <typename T, typename U>
    void assign(T& field, U&& value, StoreSignal signal) {
        if (field == value) return;
        field = std::forward<U>(value);
        announce(signal);
    }
    template <typename T>
    void increment(T& counter, StoreSignal signal) {
        assign(counter, counter + 1, signal);
    }
    void setStatus(const QString& text);
    // One line to the log sink, or to standard output without one.
    void log(const QString& line) const;
    bool hasLogSink() const { return static_cast<bool>(logSink); }

    // The open table, or null: borrowed, valid until the document closes.
    TarnixTable* table() const { return handle.get(); }
    // Asks the engine whether the file changed on disk (once it has, the answer stays) and, when
    // it has, says so in the status line. True when it has: the caller then starts nothing.
    bool checkChangedOnDisk();
    // Whether the grid shows a sort or a filter result rather than the file's own order.
    bool isOrdered() const { return state.sort.applied.has_value() || state.filter.shown; }
    // The source row of a display row (the display row itself when there is no better answer),
    // and the display row of a source row when it is shown.
    qint64 sourceRowOf(qint64 displayRow) const;
    std::optional<qint64> displayRowIfShown(qint64 sourceRow) const;
    // The header of `column` when present and not empty, else `fallback` followed by the
    // column's 1-based number.
    QString columnName(qint64 column, const QString& fallback) const;
    // Asks the grid to reveal a row (and a column).
    void requestScroll(qint64 row, std::optional<qint64> column);

    StoreState& state;
    // Shared with the reads of column metadata that run off the main thread: the table is freed
    // once the last of them lets go.
    std::shared_ptr<TarnixTable> handle;
    std::optional<QString> documentPath;
    std::shared_ptr<DesktopPlatform> platform;
    std::function<void(const QString&)> logSink;
    std::function<void()> onOpen;
    std::function<qint64()> topVisibleRow;

  private:
    void announce(StoreSignal signal);

    CsvDocumentStore& store_;
    bool changedPending_ = false;
};

}  // namespace tarnix
