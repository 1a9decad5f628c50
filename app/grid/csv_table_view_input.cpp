// CsvTableView: pointer, keys, hover, the header menu and the inline cell editor.
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>

#include "csv_cell_view.hpp"
#include "csv_header_view.hpp"
#include "csv_table_view.hpp"
#include "table_font.hpp"
#include "tarnix_theme.hpp"

namespace tarnix {

namespace {

// QLineEdit draws its text this far inside its own edge.
constexpr int lineEditTextMargin = 2;
// Pixels of one wheel notch's line, sideways.
constexpr int horizontalWheelLine = 20;

}  // namespace

// Hover --------------------------------------------------------------------------------------

void CsvTableView::setHoveredRow(qint64 row) {
    // The hover tint is drawn in the rows, so both are repainted; redisplayRow ignores rows out of
    // view, so a -1 on either side costs nothing.
    if (row == hoveredRow_) return;
    const qint64 previous = hoveredRow_;
    hoveredRow_ = row;
    redisplayRow(previous);
    redisplayRow(row);
}

void CsvTableView::updateHoverAfterScroll() {
    // The pointer stays where it is while the rows move under it.
    if (hoveredRow_ < 0 || !window()) return;
    const QPoint pointer = viewport()->mapFromGlobal(QCursor::pos());
    setHoveredRow(viewport()->rect().contains(pointer) ? rowAt(pointer.y()) : -1);
}

void CsvTableView::mouseMoveEvent(QMouseEvent* event) {
    QAbstractScrollArea::mouseMoveEvent(event);
    setHoveredRow(rowAt(event->position().toPoint().y()));
}

bool CsvTableView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Leave) setHoveredRow(-1);
    return QAbstractScrollArea::viewportEvent(event);
}

// Selection and clicks -----------------------------------------------------------------------

void CsvTableView::selectRow(qint64 row) {
    // Out-of-range rows become -1 (with 10 rows, selectRow(10) deselects). It emits no
    // selectionChanged and repaints nothing, so the coordinator can mirror the document's
    // selection without hearing it back.
    selectedRow_ = row >= 0 && row < rowCount_ ? row : -1;
}

void CsvTableView::deselectAll() {
    selectedRow_ = -1;
}

void CsvTableView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    // A press below the rows gives row -1, which deselects.
    clickedRow_ = rowAt(at.y());
    clickedColumn_ = columnAt(at.x());
    // pressed_ pairs the press with its release: the release after a double-click finds it cleared
    // and emits no second clicked().
    pressed_ = true;
    if (clickedRow_ != selectedRow_) {
        selectedRow_ = clickedRow_;
        emit selectionChanged();
    }
    event->accept();
}

void CsvTableView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    pressed_ = false;
    event->accept();
    emit clicked();
}

void CsvTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    clickedRow_ = rowAt(at.y());
    clickedColumn_ = columnAt(at.x());
    event->accept();
    emit doubleClicked();
}

void CsvTableView::setHeaderMenu(QMenu* menu) {
    // A different previous menu is deleted later. Reparenting keeps the menu's own window flags,
    // which setParent would otherwise reset, so it stays a popup; as the view's child it goes away
    // with the view.
    if (headerMenu_ && headerMenu_ != menu) headerMenu_->deleteLater();
    headerMenu_ = menu;
    if (menu) menu->setParent(this, menu->windowFlags());
}

QMenu* CsvTableView::headerMenu() const {
    return headerMenu_;
}

void CsvTableView::showHeaderMenu(const QPoint& position) {
    // Row -1 marks a header click; the column is stored before the popup opens so the menu's
    // actions can read clickedColumn.
    clickedRow_ = -1;
    clickedColumn_ = header_->logicalIndexAt(position);
    if (headerMenu_) headerMenu_->popup(header_->viewport()->mapToGlobal(position));
}

// Scrolling and keys -------------------------------------------------------------------------

void CsvTableView::wheelEvent(QWheelEvent* event) {
    QPoint pixels = event->pixelDelta();
    // Without a pixel delta, each notch of 120 scrolls the desktop's line count: with 3 lines, 3 ×
    // 26 = 78 pixels up or down, or 3 × 20 = 60 sideways.
    if (pixels.isNull()) {
        // Notches of 120 eighths of a degree, each the desktop's number of lines.
        const QPoint angle = event->angleDelta();
        const int lines = QApplication::wheelScrollLines();
        pixels = QPoint(angle.x() * lines * horizontalWheelLine / 120,
                        angle.y() * lines * rowHeight / 120);
    }
    // A positive delta (wheel turned away) lowers the offset, scrolling towards the first row.
    if (pixels.y() != 0) setVerticalOffset(verticalOffset_ - pixels.y());
    if (pixels.x() != 0) setHorizontalOffset(horizontalOffset() - pixels.x());
    event->accept();
}

void CsvTableView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        if (onCopy_) onCopy_();
        event->accept();
        return;
    }
    // A page keeps one row of overlap and is at least one row: a 300-pixel viewport gives 274, a
    // 40-pixel one gives 26.
    const qint64 page = std::max(rowHeight, viewport()->height() - rowHeight);
    switch (event->key()) {
        case Qt::Key_Up:
            moveSelection(-1);
            break;
        case Qt::Key_Down:
            moveSelection(1);
            break;
        case Qt::Key_PageUp:
            setVerticalOffset(verticalOffset_ - page);
            break;
        case Qt::Key_PageDown:
            setVerticalOffset(verticalOffset_ + page);
            break;
        case Qt::Key_Home:
            setVerticalOffset(0);
            break;
        case Qt::Key_End:
            setVerticalOffset(scale_.maxOffset());
            break;
        default:
            QAbstractScrollArea::keyPressEvent(event);
            return;
    }
    event->accept();
}

void CsvTableView::moveSelection(qint64 delta) {
    if (rowCount_ == 0) return;
    // With no selection, the first arrow selects the first visible row; otherwise the move is
    // clamped, so Down on the last of 5 rows stays on 4, yet that row is still scrolled into view.
    const qint64 target = selectedRow_ < 0
                              ? firstVisibleRow()
                              : std::clamp<qint64>(selectedRow_ + delta, 0, rowCount_ - 1);
    scrollRowToVisible(target);
    if (target == selectedRow_) return;
    selectedRow_ = target;
    emit selectionChanged();
}

// Inline editing -----------------------------------------------------------------------------

bool CsvTableView::beginEditing(qint64 row, int column, const QString& text) {
    // The editor is placed from the cell's viewport rectangle, so the cell must be in view; a
    // refused request leaves any current edit running.
    if (row < 0 || row >= rowCount_ || column < 0 || column >= columnCount()) return false;
    if (row < firstVisibleRow() || row > lastVisibleRow()) return false;
    // Cancels, and reports through editingEnded, any current edit before the new editor exists.
    endEditing(true);

    auto* editor = new QLineEdit(viewport());
    editor->setFrame(false);
    editor->setFont(TableFont::cell());
    editor->setTextMargins(0, 0, 0, 0);
    // Right-aligned like the painted number, so the text does not jump when editing starts.
    if (source_ && source_->isNumeric(column)) editor->setAlignment(Qt::AlignRight);
    // The row's tints stay visible behind the text being edited.
    QPalette colors = editor->palette();
    colors.setColor(QPalette::Base, Qt::transparent);
    colors.setColor(QPalette::Text, TarnixTheme::text(palette()));
    editor->setPalette(colors);
    editor->setText(text);
    editor->installEventFilter(this);

    editor_ = editor;
    editRow_ = row;
    editColumn_ = column;
    layoutEditor();
    editor->show();
    editor->selectAll();
    editor->setFocus(Qt::OtherFocusReason);
    redisplayRow(row);
    return true;
}

QLineEdit* CsvTableView::cellEditor() const {
    return editor_;
}

std::optional<CsvCellAddress> CsvTableView::editedCell() const {
    if (!editor_) return std::nullopt;
    return CsvCellAddress{editRow_, editColumn_};
}

void CsvTableView::endEditing(bool cancelled) {
    // Doing nothing without an editor lets Escape and the focus loss that follows it end the edit
    // only once.
    if (!editor_) return;
    QLineEdit* editor = editor_;
    const qint64 row = editRow_;
    const int column = editColumn_;
    const QString text = editor->text();
    const bool hadFocus = editor->hasFocus();
    // Forget the editor first: hiding it moves the focus, which must not end the edit again.
    editor_ = nullptr;
    editRow_ = -1;
    editColumn_ = -1;
    editor->removeEventFilter(this);
    editor->hide();
    // Deleted later because this may run inside the editor's own event filter, while it is still
    // handling the key.
    editor->deleteLater();
    // Focus returns to the table only if the editor had it, so a click elsewhere keeps its focus.
    if (hadFocus) setFocus(Qt::OtherFocusReason);
    redisplayRow(row);
    emit editingEnded(row, column, text, cancelled);
}

void CsvTableView::layoutEditor() {
    if (!editor_) return;
    const QRect cell = cellRect(editRow_, editColumn_);
    if (cell.isEmpty()) return;
    const QRectF text = CsvCellView::textRect(cell);
    // Widened by QLineEdit's margin on each side so the edited text lines up with the painted
    // text: a text rect at 86, 60 wide, gives an editor at 84, 64 wide.
    editor_->setGeometry(static_cast<int>(text.left()) - lineEditTextMargin, cell.top(),
                         static_cast<int>(text.width()) + 2 * lineEditTextMargin, cell.height());
}

bool CsvTableView::eventFilter(QObject* watched, QEvent* event) {
    if (!editor_ || watched != editor_) return QAbstractScrollArea::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
            endEditing(key == Qt::Key_Escape);
            // Return and Enter keep the text, Escape cancels; returning true keeps the key from
            // reaching the line edit.
            return true;
        }
    } else if (event->type() == QEvent::FocusOut) {
        // The editor's own context menu takes the focus for a while; anything else ends the edit.
        if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
            endEditing(false);
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

}  // namespace tarnix
