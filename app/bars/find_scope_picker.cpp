/*
 * Shows two segments in a row on a rounded, hover-tinted background: one always means all columns,
 * the other stands for a single column. The picker reads the store when built and on each changed
 * signal. It selects the all-columns segment when the store has no find column and the column
 * segment when it has one. The column segment's title, enabled state and tool tip come from
 * candidate(). Clicks only write the find column into the store; the look follows once the store's
 * changed signal brings refresh() back.
 */
#include "find_scope_picker.hpp"

#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

#include "bar_paint.hpp"
#include "csv_document_store.hpp"
#include "tarnix_theme.hpp"

namespace tarnix {

FindScopeSegment::FindScopeSegment(QWidget* parent) : FocusRingButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void FindScopeSegment::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    // The font weight follows the selection (Medium when selected), so the title's width and the
    // size hint change with it.
    updateGeometry();
    update();
}

void FindScopeSegment::setTitle(const QString& title) {
    if (text() == title) return;
    setText(title);
    setAccessibleName(title);
    updateGeometry();
}

QFont FindScopeSegment::titleFont() const {
    return TarnixTheme::font(11, selected_ ? QFont::Medium : QFont::Normal);
}

QString FindScopeSegment::shownTitle() const {
    // Text room is 190 - 2 × 9 = 172 points; a longer title loses its middle to an ellipsis, so
    // both ends stay readable.
    const int room = maximumWidth - 2 * horizontalPadding;
    return QFontMetrics(titleFont()).elidedText(text(), Qt::ElideMiddle, room);
}

QColor FindScopeSegment::titleColor() const {
    if (selected_) return TarnixTheme::text(palette());
    return isEnabled() ? TarnixTheme::secondary(palette()) : TarnixTheme::tertiary(palette());
}

QSize FindScopeSegment::sizeHint() const {
    const qreal textWidth = QFontMetricsF(titleFont()).horizontalAdvance(shownTitle());
    // Rounding up keeps a fractional advance from clipping the last glyph: an advance of 80.3
    // gives 81 + 18 = 99 points.
    const int width = static_cast<int>(std::ceil(textWidth)) + 2 * horizontalPadding;
    return {std::min(width, maximumWidth), segmentHeight};
}

void FindScopeSegment::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = rect();
    const qreal radius = 5;
    if (selected_) {
        // A faint shadow half a point below, then the raised surface.
        fillRounded(painter, frame.translated(0, 0.5), radius, QColor(0, 0, 0, 26));
        fillRounded(painter, frame, radius, TarnixTheme::surface(palette()));
    }
    paintFocusRing(painter, frame, radius);
    painter.setFont(titleFont());
    painter.setPen(titleColor());
    // The text box is inset by the same padding that shownTitle() subtracts, so the elided title
    // fits inside it.
    painter.drawText(frame.adjusted(horizontalPadding, 0, -horizontalPadding, 0),
                     Qt::AlignCenter | Qt::TextSingleLine, shownTitle());
}

void FindScopeSegment::changeEvent(QEvent* event) {
    FocusRingButton::changeEvent(event);
    // The title colour depends on isEnabled(), so a change of enabled state needs a repaint.
    if (event->type() == QEvent::EnabledChange) update();
}

FindScopePicker::FindScopePicker(CsvDocumentStore* store, QWidget* parent)
    : QWidget(parent),
      store_(store),
      all_(new FindScopeSegment(this)),
      column_(new FindScopeSegment(this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    row->addWidget(all_);
    row->addWidget(column_);
    all_->setTitle(QStringLiteral("Toutes les colonnes"));
    connect(all_, &QAbstractButton::clicked, this, [this] { chooseAllColumns(); });
    connect(column_, &QAbstractButton::clicked, this, [this] { chooseColumn(); });
    // Every store change runs refresh(); the direct call below sets the first state, since no
    // change has been signalled yet.
    connect(store_, &CsvDocumentStore::changed, this, [this] { refresh(); });
    refresh();
}

std::optional<qint64> FindScopePicker::candidate(const CsvDocumentStore& store) {
    // The find column takes precedence, so while one is chosen, selecting a cell in another column
    // leaves the segment unchanged.
    if (store.findColumn()) return store.findColumn();
    if (store.selectedCell()) return store.selectedCell()->column;
    return std::nullopt;
}

QString FindScopePicker::columnTitle(const CsvDocumentStore& store) {
    const std::optional<qint64> column = candidate(store);
    if (!column) return QStringLiteral("Colonne");
    const QStringList& headers = store.headers();
    // The column may lie past the headers or have an empty header; both fall back to a 1-based
    // number, e.g. index 3 with an empty header reads "Colonne 4".
    if (*column >= 0 && *column < headers.size() && !headers[*column].isEmpty()) {
        return headers[*column];
    }
    return QStringLiteral("Colonne %1").arg(*column + 1);
}

void FindScopePicker::refresh() {
    const bool oneColumn = store_->findColumn().has_value();
    const bool hasCandidate = candidate(*store_).has_value();
    const QString title = columnTitle(*store_);
    all_->setSelected(!oneColumn);
    column_->setSelected(oneColumn);
    column_->setTitle(title);
    column_->setEnabled(hasCandidate);
    column_->setToolTip(
        hasCandidate ? QStringLiteral("Chercher dans la colonne %1").arg(title)
                     : QStringLiteral("Sélectionnez une cellule pour chercher dans sa colonne"));
    update();
}

void FindScopePicker::chooseAllColumns() {
    // Setting the scope to all columns starts the find again; choosing it again changes nothing.
    if (store_->findColumn()) store_->setFindColumn(std::nullopt);
}

void FindScopePicker::chooseColumn() {
    if (const std::optional<qint64> column = candidate(*store_)) store_->setFindColumn(column);
}

void FindScopePicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, rect(), cornerRadius, TarnixTheme::hover(palette()));
}

}  // namespace tarnix
