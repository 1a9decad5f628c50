/*
 * Builds the find bar as a view of the store. refresh runs on every changed signal and sets the
 * filter button's label, the dimming of the buttons, the summary text and colour, and the bottom
 * line's progress. User actions call store operations directly. The field pushes its text to the
 * store on user edits and takes the store's query back when it changes. Focus goes to the field on
 * programmatic shows and on focusTokenChanged.
 */
#include "find_bar.hpp"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QShowEvent>

#include <iterator>

#include "bar_field.hpp"
#include "bar_text.hpp"
#include "csv_document_store.hpp"
#include "find_scope_picker.hpp"
#include "table_tool_button.hpp"
#include "tarnix_theme.hpp"

namespace tarnix {
namespace {

// Named functions give refresh the same Ink pointers each time, so setInk's equality check can
// skip needless repaints.
QColor secondaryInk(const QPalette& palette) {
    return TarnixTheme::secondary(palette);
}

QColor tertiaryInk(const QPalette& palette) {
    return TarnixTheme::tertiary(palette);
}

}  // namespace

FindBar::FindBar(CsvDocumentStore* store, QWidget* parent)
    : BarFrame(10, parent),
      store_(store),
      field_(BarField::makeLineEdit(QStringLiteral("Rechercher"))),
      scope_(new FindScopePicker(store, this)),
      summary_(new BarText(TarnixTheme::font(11), secondaryInk, this)),
      filter_(new TableToolButton(QString(), QStringLiteral("line.3.horizontal.decrease.circle"),
                                  true, this)),
      previous_(new TableToolButton(QStringLiteral("Précédent (⇧⌘G)"), QStringLiteral("chevron.up"),
                                    true, this)),
      next_(new TableToolButton(QStringLiteral("Suivant (⌘G)"), QStringLiteral("chevron.down"),
                                true, this)),
      close_(new TableToolButton(QStringLiteral("Fermer la recherche (Échap)"),
                                 QStringLiteral("xmark"), true, this)) {
    summary_->setTabularDigits(true);
    // BarField takes field_ into its row, reparenting it.
    row()->addWidget(new BarField(QStringLiteral("magnifyingglass"), fieldWidth, field_, this));
    row()->addWidget(scope_);
    row()->addWidget(summary_);
    row()->addStretch(1);
    row()->addSpacing(8);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    for (TableToolButton* button : {filter_, previous_, next_, close_}) buttons->addWidget(button);
    row()->addLayout(buttons);

    filter_->setAction([this] { store_->filterFromFind(); });
    // Previous and next differ only in step's first argument.
    previous_->setAction([this] { store_->step(false, true); });
    next_->setAction([this] { store_->step(true, true); });
    close_->setAction([this] { store_->closeBar(); });
    // Tab meets the controls left to right (the field joined the bar last).
    QWidget* order[] = {
        field_, scope_->allColumnsSegment(), scope_->columnSegment(), filter_, previous_, next_,
        close_};
    // Seven controls give six links, each tying one control to the next.
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    field_->setText(store_->findQuery());
    // textEdited fires only for user edits, so the setText calls here and below never echo back
    // into the store.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) { typed(text); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { returnPressed(); });
    connect(store_, &CsvDocumentStore::findQueryUpdated, this, [this] {
        // Compared first because setText moves the cursor and clears undo even for identical text.
        if (field_->text() != store_->findQuery()) field_->setText(store_->findQuery());
    });
    connect(store_, &CsvDocumentStore::focusTokenChanged, this, [this] { takeFocus(); });
    connect(store_, &CsvDocumentStore::changed, this, [this] { refresh(); });
    refresh();
}

void FindBar::refresh() {
    const std::optional<qint64> column = store_->findColumn();
    filter_->setLabel(column ? QStringLiteral("Garder les lignes qui contiennent ce texte")
                             : QStringLiteral("Filtrer : choisissez une colonne"));
    // Filtering needs both a chosen column and a non-empty query.
    filter_->setDimmed(!column || store_->findQuery().isEmpty());
    const bool nothingToStep = store_->findCount() == 0;
    previous_->setDimmed(nothingToStep);
    next_->setDimmed(nothingToStep);

    summary_->setText(store_->findSummary());
    // The tertiary ink is used only when a finished, active find has zero matches; while the find
    // is still running, the summary stays secondary.
    const bool foundNothing =
        store_->findActive() && store_->findCount() == 0 && !store_->findRunning();
    summary_->setInk(foundNothing ? tertiaryInk : secondaryInk);

    setProgress(store_->findRunning() ? std::optional<double>(store_->findProgress())
                                      : std::nullopt);
}

bool FindBar::escapePressed() {
    store_->closeBar();
    // Escape is always consumed here, so it never reaches the parent.
    return true;
}

void FindBar::showEvent(QShowEvent* event) {
    BarFrame::showEvent(event);
    // Spontaneous shows, which come from the window system, do not move focus; only shows
    // requested by the program do.
    if (!event->spontaneous()) takeFocus();
}

void FindBar::typed(const QString& text) {
    store_->setFindQuery(text);
    // The query is stored before findQueryChanged is called, so that call sees the new text.
    store_->findQueryChanged();
}

void FindBar::returnPressed() {
    // Return right after typing does not wait for the delay: the find the user asked for starts.
    if (store_->findStartPending()) {
        store_->startFind();
    } else {
        store_->step(true, true);
    }
}

void FindBar::takeFocus() {
    // Requests that arrive while the bar is hidden are dropped; the next programmatic show takes
    // focus instead.
    if (!isVisible()) return;
    field_->setFocus(Qt::ShortcutFocusReason);
    // Everything is selected, so typing replaces the previous query.
    field_->selectAll();
}

}  // namespace tarnix
