/*
 * Builds the filter bar and keeps it in step with the store. Each changed signal calls refresh,
 * which reconciles the chips with the store's filter predicates by id, then sets the status text
 * and the bottom line's progress. Chips sit in a row inside a scroll area without scroll bars,
 * packed to the left by a trailing stretch. After the set of chips changes, orderTabs threads
 * their remove buttons into the tab chain just before the clear button. Clicks on a chip or on the
 * clear button only call the store.
 */
#include "filter_bar.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>

#include <cmath>

#include "bar_paint.hpp"
#include "bar_text.hpp"
#include "csv_document_store.hpp"
#include "filter_chip.hpp"
#include "focus_ring_button.hpp"
#include "store_text.hpp"
#include "symbol_view.hpp"
#include "tarnix_theme.hpp"

namespace tarnix {
namespace {

// A button that is only its text, in theme font 11 and the secondary colour.
class PlainTextButton : public FocusRingButton {
  public:
    PlainTextButton(const QString& text, const QString& toolTip, QWidget* parent)
        : FocusRingButton(parent) {
        setText(text);
        setToolTip(toolTip);
        setAccessibleName(text);
        setAccessibleDescription(toolTip);
        setFont(TarnixTheme::font(11));
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override {
        const qreal width = QFontMetricsF(font()).horizontalAdvance(text());
        // A little room around the text, for the focus ring.
        return {static_cast<int>(std::ceil(width)) + 8, 22};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintFocusRing(painter, rect(), 5);
        painter.setPen(TarnixTheme::secondary(palette()));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    }
    // Any point inside the widget's rectangle counts as a press.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

}  // namespace

FilterBar::FilterBar(CsvDocumentStore* store, QWidget* parent)
    : BarFrame(8, parent),
      store_(store),
      area_(new QScrollArea(this)),
      chipRow_(new QWidget),
      status_(new BarText(
          TarnixTheme::font(11), [](const QPalette& p) { return TarnixTheme::secondary(p); },
          this)),
      clear_(new PlainTextButton(QStringLiteral("Tout effacer"),
                                 QStringLiteral("Retirer tous les filtres"), this)) {
    auto* chipLayout = new QHBoxLayout(chipRow_);
    chipLayout->setContentsMargins(0, 0, 0, 0);
    chipLayout->setSpacing(6);
    // The stretch stays last; chips are inserted at indices before it, so they pack from the left.
    chipLayout->addStretch(1);
    chipRow_->setAutoFillBackground(false);
    area_->setWidget(chipRow_);
    area_->setWidgetResizable(true);
    area_->setFrameShape(QFrame::NoFrame);
    // With both bars off, chips that do not fit are clipped; QScrollArea still scrolls to a
    // focused child when Tab moves through it.
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_->setFixedHeight(barHeight);
    area_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The bar's background shows through.
    area_->viewport()->setAutoFillBackground(false);
    // The area never takes focus itself; only the controls inside it do.
    area_->setFocusPolicy(Qt::NoFocus);
    QPalette transparent;
    transparent.setColor(QPalette::Window, Qt::transparent);
    area_->setPalette(transparent);
    area_->viewport()->setPalette(transparent);

    status_->setTabularDigits(true);
    row()->addWidget(new SymbolView(
        QStringLiteral("line.3.horizontal.decrease.circle"), 11,
        [](const QPalette&) { return TarnixTheme::accent(); }, this));
    row()->addWidget(area_, 1);
    row()->addWidget(status_);
    row()->addSpacing(8);
    row()->addWidget(clear_);
    connect(clear_, &QAbstractButton::clicked, this, [this] { store_->clearFilters(); });
    connect(store_, &CsvDocumentStore::changed, this, [this] { refresh(); });
    // Done once here so the bar matches the store before any change signal arrives.
    refresh();
}

QString FilterBar::statusText() const {
    // A queued filter is checked first, so the waiting message wins over the percentage.
    if (store_->filterRunning() && store_->filterQueued()) {
        return QStringLiteral("En attente de l'index…");
    }
    if (store_->filterRunning()) {
        return QStringLiteral("Filtre… %1 %").arg(truncatedPercent(store_->filterProgress()));
    }
    if (store_->filterShown()) {
        // Example: with 1200 of 50000 rows shown, this joins the grouped forms of 1200 and 50000
        // with " sur ".
        return groupedInteger(store_->shownRowCount()) + QStringLiteral(" sur ") +
               groupedInteger(store_->rowCount());
    }
    // An empty string when no filter result is shown; BarText then measures zero width.
    return {};
}

void FilterBar::refresh() {
    refreshChips();
    status_->setText(statusText());
    // A queued filter shows no progress, which matches the waiting text.
    const bool running = store_->filterRunning() && !store_->filterQueued();
    setProgress(running ? std::optional<double>(store_->filterProgress()) : std::nullopt);
}

void FilterBar::refreshChips() {
    const QList<FilterPredicate>& predicates = store_->filterPredicates();
    QList<qint64> ids;
    for (const FilterPredicate& predicate : predicates) ids.append(predicate.id);

    // An unchanged id list skips the rebuild entirely, so only the titles below are updated.
    if (ids != chipIds_) {
        // Chips of filters that are gone leave; a kept filter keeps its chip (and its focus).
        auto* layout = static_cast<QHBoxLayout*>(chipRow_->layout());
        for (qsizetype i = 0; i < chipIds_.size(); ++i) {
            if (ids.contains(chipIds_[i])) continue;
            chips_[i]->hide();
            // deleteLater waits for the event loop, so a chip is not destroyed while its own click
            // handler is still running if removal reaches here synchronously.
            chips_[i]->deleteLater();
            chips_[i] = nullptr;
        }
        QList<FilterChip*> ordered;
        for (const FilterPredicate& predicate : predicates) {
            // Example: old ids [3, 5] and new ids [5, 7] drop the chip of 3, move the chip of 5 to
            // position 0 and create a chip for 7.
            const qsizetype at = chipIds_.indexOf(predicate.id);
            FilterChip* chip = at >= 0 ? chips_[at] : nullptr;
            if (chip == nullptr) {
                const qint64 id = predicate.id;
                // Created without a parent; insertWidget below reparents it to the chip row. The
                // title is filled in afterwards, and the id is captured by value, so the chip
                // removes its own filter even after reordering.
                chip = new FilterChip(QString(), [this, id] { store_->removeFilter(id); });
            }
            ordered.append(chip);
        }
        // All kept and new chips are taken out, then reinserted at 0..n-1, so the layout order
        // follows the store ahead of the stretch; removeWidget does nothing for a chip not yet in
        // the layout.
        for (FilterChip* chip : ordered) layout->removeWidget(chip);
        for (qsizetype i = 0; i < ordered.size(); ++i) {
            layout->insertWidget(static_cast<int>(i), ordered[i], 0, Qt::AlignVCenter);
            // A widget added to a shown parent stays hidden until told otherwise.
            ordered[i]->show();
        }
        chips_ = ordered;
        chipIds_ = ids;
        orderTabs();
    }
    // Titles are set on every refresh, because a filter's title may change while its id stays;
    // chips_ is index-aligned with predicates here.
    for (qsizetype i = 0; i < predicates.size(); ++i) {
        chips_[i]->setTitle(store_->filterTitle(predicates[i]));
    }
}

void FilterBar::orderTabs() {
    // New chips join the end of the window's tab order; Tab must instead meet them in the bar,
    // left to right, just before the clear button. They go after the control that Tab reached
    // before the clear button (tab order can only be tied to controls that take focus).
    QWidget* before = clear_->previousInFocusChain();
    // Walks back past the chips' own buttons and past controls that take no Tab focus, stopping at
    // clear_ if the chain wraps all the way around.
    while (before != clear_ && (chipRow_->isAncestorOf(before) ||
                                (before->focusPolicy() & Qt::TabFocus) != Qt::TabFocus)) {
        before = before->previousInFocusChain();
    }
    // With no suitable control before the chips, the first chip's button is only linked forward.
    QWidget* previous = before != clear_ ? before : nullptr;
    for (FilterChip* chip : chips_) {
        // Example: for a preceding field F and chips A and B, Tab goes F, A's button, B's button,
        // then clear.
        if (previous != nullptr) QWidget::setTabOrder(previous, chip->removeButton());
        previous = chip->removeButton();
    }
    // With no chips, this relinks the preceding control straight to clear_.
    if (previous != nullptr) QWidget::setTabOrder(previous, clear_);
}

}  // namespace tarnix
