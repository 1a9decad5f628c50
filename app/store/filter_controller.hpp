// FilterController: the filter's predicates (merging value filters, refusing duplicates, at most
// filterLimit), and the engine's filter job that computes the rows they keep.
#pragma once

#include <QByteArray>

#include <functional>

#include "polled_job.hpp"

namespace tarnix {

class FilterController final : public PolledJob {
  public:
    explicit FilterController(StoreCore& core);

    void add(qint64 column, const FilterKind& kind);
    void remove(qint64 id);
    void clear();
    // A "contains" filter on the find's column with the find's text.
    void addFromFind();
    // The chip title of a predicate: "<column> = a, b", "<column> ∋ text", ...
    QString title(const FilterPredicate& predicate) const;
    // Forgets the filter of a closing document.
    void close() override;

    // Run when the rows shown changed: orderChanged first, then shownRowsChanged with the
    // engine's kind of shown view and whether the filter has a new result (rather than none).
    std::function<void()> orderChanged;
    std::function<void(int shownKind, bool newResult)> shownRowsChanged;

  private:
    enum class Said {
        Duplicate,
        ValueThere,
        TooMany,
        Refused,
        Running,
        Waiting,
        Cancelled,
        Filtered,
        Cleared,
        NoFindColumn
    };

    void apply();
    void poll() override;
    void finish();
    void stopPolling();
    void setPredicates(QList<FilterPredicate> predicates);
    QByteArray encoded() const;
    // The status line of each moment of the filter, built here only.
    void say(Said what, double seconds = 0, const QString& query = {});

    FilterState& state_;
    // Predicate ids are never reused in the life of the process.
    qint64 nextId_ = 0;
};

}  // namespace tarnix
