/*
 * Lays out the line field with its symbol, the line count, a stretch and the close button, and
 * keeps the field's text and the store's go-to text in step both ways. Return submits the jump;
 * Escape and the close button close the bar through the store. The field takes focus when the
 * program shows the bar and whenever the store's focus token changes.
 */
#include "go_to_bar.hpp"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QShowEvent>

#include "bar_field.hpp"
#include "bar_text.hpp"
#include "csv_document_store.hpp"
#include "store_text.hpp"
#include "table_tool_button.hpp"
#include "tarnix_theme.hpp"

namespace tarnix {

GoToBar::GoToBar(CsvDocumentStore* store, QWidget* parent)
    : BarFrame(10, parent),
      store_(store),
      field_(BarField::makeLineEdit(QStringLiteral("Aller à la ligne"))),
      count_(new BarText(
          TarnixTheme::font(11), [](const QPalette& p) { return TarnixTheme::tertiary(p); }, this)),
      close_(new TableToolButton(QStringLiteral("Fermer (Échap)"), QStringLiteral("xmark"), true,
                                 this)) {
    count_->setTabularDigits(true);
    row()->addWidget(new BarField(QStringLiteral("arrow.down.to.line"), fieldWidth, field_, this));
    row()->addWidget(count_);
    row()->addStretch(1);
    row()->addSpacing(8);
    row()->addWidget(close_);
    close_->setAction([this] { store_->closeBar(); });
    // The field joined the bar last; Tab still meets it first.
    setTabOrder(field_, close_);

    field_->setText(store_->goToText());
    // textEdited fires only for the user's edits, not for setText, so writing the store's text
    // back into the field does not loop into the store.
    connect(field_, &QLineEdit::textEdited, this,
            [this](const QString& text) { store_->setGoToText(text); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { store_->submitGoTo(); });
    connect(store_, &CsvDocumentStore::goToTextChanged, this, [this] {
        // Comparing first avoids resetting the caret when the store echoes the user's own edit.
        if (field_->text() != store_->goToText()) field_->setText(store_->goToText());
    });
    connect(store_, &CsvDocumentStore::focusTokenChanged, this, [this] { takeFocus(); });
    connect(store_, &CsvDocumentStore::changed, this, [this] { refresh(); });
    refresh();
}

void GoToBar::refresh() {
    QString text = QStringLiteral("sur ") + groupedInteger(store_->rowCount());
    if (store_->isIndexing()) text += QStringLiteral(" et plus (indexation en cours)");
    count_->setText(text);
}

bool GoToBar::escapePressed() {
    store_->closeBar();
    return true;
}

void GoToBar::showEvent(QShowEvent* event) {
    BarFrame::showEvent(event);
    // Spontaneous show events come from the window system, such as a restored window; only a show
    // by the program takes focus.
    if (!event->spontaneous()) takeFocus();
}

void GoToBar::takeFocus() {
    if (!isVisible()) return;
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
}

}  // namespace tarnix
