/*
 * Draws the status line: an icon, the store's status text, a progress bar, then right-hand text
 * giving the size or the selected cell's position. The progress bar shows only while some activity
 * reports progress. refresh rebuilds everything from the store on each change. activityProgress
 * and trailingText depend only on the store they are given. StatusProgress clamps its value and
 * repaints only when it changes.
 */
#include "tables_status_bar.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "csv_document_store.hpp"
#include "shell_text.hpp"
#include "store_text.hpp"
#include "symbol_view.hpp"
#include "tarnix_theme.hpp"

namespace tarnix {

StatusProgress::StatusProgress(QWidget* parent) : QWidget(parent) {
    setFixedSize(barWidth, barHeight);
    setAccessibleName(QStringLiteral("Progression"));
}

void StatusProgress::setValue(double value) {
    // NaN and infinities become 0, and other values are clamped: 1.4 gives 1.0 and −0.2 gives 0.
    const double clamped = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
    // An equal clamped value skips the repaint.
    if (clamped == value_) return;
    value_ = clamped;
    update();
}

void StatusProgress::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(rect());
    // A radius of half the height gives the track round ends.
    const qreal radius = track.height() / 2;
    QPainterPath trackShape;
    trackShape.addRoundedRect(track, radius, radius);
    painter.fillPath(trackShape, TarnixTheme::hover(palette()));
    // At zero only the track is drawn, with no zero-width fill shape.
    if (value_ <= 0) return;
    QPainterPath done;
    // The filled width scales with the value. At 0.25 it covers a quarter of barWidth, with the
    // same rounded ends.
    done.addRoundedRect(QRectF(track.left(), track.top(), track.width() * value_, track.height()),
                        radius, radius);
    painter.fillPath(done, TarnixTheme::accent());
}

TablesStatusBar::TablesStatusBar(CsvDocumentStore* store, QWidget* parent)
    : QWidget(parent), store_(store) {
    auto* row = new QHBoxLayout(this);
    row->setSpacing(8);
    row->setContentsMargins(18, 8, 18, 8);
    symbol_ = new SymbolView(QStringLiteral("tablecells"), 10, &TarnixTheme::secondary, this);
    status_ = new ShellText(TarnixTheme::font(10), &TarnixTheme::secondary, this);
    progress_ = new StatusProgress(this);
    size_ = new ShellText(TarnixTheme::font(10), &TarnixTheme::tertiary, this);
    size_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(symbol_);
    row->addWidget(status_);
    row->addWidget(progress_);
    row->addStretch(1);
    row->addWidget(size_);
    connect(store, &CsvDocumentStore::changed, this, &TablesStatusBar::refresh);
    refresh();
}

std::optional<double> TablesStatusBar::activityProgress(const CsvDocumentStore& s) {
    // Only one activity's progress is shown, by priority: indexing, a running sort, a running
    // filter, then export. A queued sort or filter is passed over, and the checks move on to the
    // next activity.
    if (s.isIndexing()) return s.indexProgress();
    if (s.pendingSort() && !s.sortQueued()) return s.sortProgress();
    if (s.filterRunning() && !s.filterQueued()) return s.filterProgress();
    if (s.exportRunning()) return s.exportProgress();
    return std::nullopt;
}

QString TablesStatusBar::trailingText(const CsvDocumentStore& s) {
    if (!s.hasDocument()) return {};
    // The status line says once why the table holds less than its file; this stays while the
    // table is open.
    const QString partial =
        s.sourceError().isEmpty() ? QString() : QStringLiteral(" · fichier lu en partie");
    if (const std::optional<CsvCellAddress> cell = s.selectedCell()) {
        QString text = QStringLiteral("Ligne ") + groupedInteger(s.sourceRowOf(cell->row) + 1);
        const QStringList& headers = s.headers();
        // A column name is added only for an in-range column with a non-empty header.
        if (cell->column >= 0 && cell->column < headers.size() &&
            !headers.at(cell->column).isEmpty()) {
            text += QStringLiteral(" · ") + headers.at(cell->column);
        }
        return text + partial;
    }
    QString size;
    // With a filter shown, both counts appear, for example 12 of 500 rows.
    if (s.filterShown()) {
        size = groupedInteger(s.shownRowCount()) + QStringLiteral(" sur ") +
               groupedInteger(s.rowCount()) + QStringLiteral(" lignes");
    } else if (s.isIndexing()) {
        // During indexing the row count is still growing, so it is given as a lower bound.
        size = groupedInteger(s.rowCount()) + QStringLiteral(" lignes et plus");
    } else {
        size = groupedInteger(s.rowCount()) + QStringLiteral(" lignes");
    }
    return size + QStringLiteral(" × %1 colonnes").arg(s.columnCount()) + partial;
}

void TablesStatusBar::refresh() {
    status_->setText(store_->statusText());
    const std::optional<double> progress = activityProgress(*store_);
    progress_->setVisible(progress.has_value());
    // The value is set only when present; a hidden bar keeps its last value until shown again.
    if (progress) progress_->setValue(*progress);
    size_->setText(trailingText(*store_));
    // The tooltip holds the full error text behind the short partial-read suffix.
    size_->setToolTip(store_->sourceError());
    size_->setVisible(store_->hasDocument());
}

void TablesStatusBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), TarnixTheme::background(palette()));
}

}  // namespace tarnix
