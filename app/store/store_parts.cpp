#include "store_parts.hpp"

#include "engine_client.hpp"

namespace tarnix {

CsvDocumentStore::Parts::Parts(CsvDocumentStore& store, StoreState& state)
    : core(store, state),
      rows(core),
      document(core, rows, store),
      index(core, document),
      find(core),
      goTo(core, find),
      sort(core),
      filter(core),
      stats(core),
      exports(core) {
    document.afterOpen = [this](bool complete, double elapsed) { opened(complete, elapsed); };
    index.afterPoll = [this](bool complete) { goTo.resume(complete); };
    sort.orderChanged = [this] { orderChanged(); };
    filter.orderChanged = [this] { orderChanged(); };
    filter.shownRowsChanged = [this](int kind, bool newResult) {
        shownRowsChanged(kind, newResult);
    };
}

void CsvDocumentStore::Parts::opened(bool indexComplete, double elapsedMillis) {
    index.begin(indexComplete);
    document.sayOpened(elapsedMillis);
    // A table already complete may already know it holds less than its file.
    if (indexComplete) document.readSourceError();
    if (core.state.view.barMode == SearchBarMode::Find) find.start();
    std::function<void()> hook = std::exchange(core.onOpen, nullptr);
    if (hook) hook();
}

void CsvDocumentStore::Parts::orderChanged() {
    rows.clearShown();
    find.leaveShownPosition();
    core.increment(core.state.doc.revision, &CsvDocumentStore::revisionChanged);
    find.refreshCurrentRank();
}

void CsvDocumentStore::Parts::shownRowsChanged(int shownKind, bool newResult) {
    // The engine keeps an order only over the rows it was computed for: sort the new rows again.
    const std::optional<CsvSort> applied = core.state.sort.applied;
    if (applied && shownKind != TARNIX_SHOWN_ORDERED) sort.apply(applied);
    if (core.state.stats.column) stats.start();
    if (newResult) find.recount();
}

void CsvDocumentStore::Parts::close() {
    index.close();
    find.close();
    goTo.cancel();
    sort.close();
    filter.close();
    exports.close();
    stats.close();
    core.assign(core.state.view.scrollRequest, std::nullopt,
                &CsvDocumentStore::scrollRequestChanged);
    find.select(std::nullopt);
    // Last: the jobs above were cancelled on the table this releases.
    document.close();
}

}  // namespace tarnix
