/*
 * Assembles the program's main window: the content view in the centre, and menus whose items are
 * window actions that only emit TablesCommandCenter signals, which the content view receives. The
 * encoding submenu and the export and cancel actions mirror the store. Their refresh methods are
 * connected to the store's signals and also run once while the menus are built, so they start in
 * step. Close and drop behaviour come from callbacks that callers install later; until then a
 * close goes ahead and drops are refused.
 */
#include "tables_window.hpp"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenuBar>
#include <QMimeData>

#include "csv_document_store.hpp"
#include "tables_commands.hpp"
#include "tables_content_view.hpp"

namespace tarnix {

TablesWindow::TablesWindow(CsvDocumentStore* store, QWidget* parent)
    : QMainWindow(parent), store_(store), commands_(new TablesCommandCenter(this)) {
    setWindowTitle(QStringLiteral("TarnixTables"));
    setObjectName(QStringLiteral("main"));
    resize(defaultWidth, defaultHeight);
    // The content view gets the same command center that the menus emit on, so it has to be built
    // after commands_ exists.
    content_ = new TablesContentView(store, commands_, this);
    setCentralWidget(content_);
    setAcceptDrops(true);
    // Built last: buildMenus connects to store_ and commands_ and reads the store's state straight
    // away through refreshActions and refreshEncodingMenu.
    buildMenus();
}

TablesWindow::~TablesWindow() = default;

void TablesWindow::buildMenus() {
    using C = TablesCommandCenter;
    // Each item is added both to its menu and to the window, and returns the action so that
    // callers can keep it, as the export item does.
    const auto item = [this](QMenu* menu, const QString& title, const QKeySequence& keys,
                             void (C::*signal)()) {
        QAction* action = menu->addAction(title);
        action->setShortcut(keys);
        // Menus of a hidden menu bar (a render, a test) still answer their shortcuts.
        action->setShortcutContext(Qt::WindowShortcut);
        // Registering the action on the window as well lets its WindowShortcut fire whenever the
        // window is active, whatever the menu bar's state.
        addAction(action);
        connect(action, &QAction::triggered, commands_, signal);
        return action;
    };
    QMenu* file = menuBar()->addMenu(QStringLiteral("&Fichier"));
    item(file, QStringLiteral("Ouvrir un fichier…"), QKeySequence(Qt::CTRL | Qt::Key_O),
         &C::tablesOpen);
    item(file, QStringLiteral("Enregistrer"), QKeySequence(Qt::CTRL | Qt::Key_S), &C::tablesSave);
    exportAction_ = item(file, QStringLiteral("Exporter la vue…"),
                         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), &C::tablesExport);
    file->addSeparator();
    item(file, QStringLiteral("Modifier / terminer l'édition"), QKeySequence(Qt::CTRL | Qt::Key_E),
         &C::tablesToggleEdit);
    buildEncodingMenu(file);
    file->addSeparator();
    // Quit calls QWidget::close, so it goes through closeEvent and the close guard, like any other
    // close.
    QAction* quit = file->addAction(QStringLiteral("Quitter"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    addAction(quit);
    connect(quit, &QAction::triggered, this, &QWidget::close);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("É&dition"));
    // Copy bypasses the command center and goes straight to the store's copySelection.
    QAction* copy = edit->addAction(QStringLiteral("Copier"));
    copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    addAction(copy);
    // A text field with focus copies its own selection before this shortcut is looked at.
    connect(copy, &QAction::triggered, store_, &CsvDocumentStore::copySelection);
    edit->addSeparator();
    item(edit, QStringLiteral("Rechercher…"), QKeySequence(Qt::CTRL | Qt::Key_F), &C::tablesFind);
    item(edit, QStringLiteral("Rechercher le suivant"), QKeySequence(Qt::CTRL | Qt::Key_G),
         &C::tablesFindNext);
    item(edit, QStringLiteral("Rechercher le précédent"),
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G), &C::tablesFindPrevious);
    edit->addSeparator();
    item(edit, QStringLiteral("Aller à la ligne…"), QKeySequence(Qt::CTRL | Qt::Key_L),
         &C::tablesGoTo);

    QMenu* columns = menuBar()->addMenu(QStringLiteral("&Colonnes"));
    item(columns, QStringLiteral("Statistiques de la colonne…"), QKeySequence(Qt::CTRL | Qt::Key_I),
         &C::tablesColumnStats);
    item(columns, QStringLiteral("Effacer les filtres"),
         QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F), &C::tablesClearFilters);

    // Escape cancels an export; enabled only while one is under way, so that otherwise Escape
    // reaches the bars and the grid as before.
    cancelExportAction_ = new QAction(QStringLiteral("Annuler l'export"), this);
    // This action belongs to no menu; the window's action list is the only place it lives, so it
    // is reached only by its key.
    cancelExportAction_->setShortcut(QKeySequence(Qt::Key_Escape));
    cancelExportAction_->setShortcutContext(Qt::WindowShortcut);
    addAction(cancelExportAction_);
    connect(cancelExportAction_, &QAction::triggered, commands_, &C::tablesCancelExport);
    // Any store change can start or end an export, or make one possible, so both actions are
    // refreshed on each changed signal.
    connect(store_, &CsvDocumentStore::changed, this, &TablesWindow::refreshActions);
    refreshActions();
}

void TablesWindow::refreshActions() {
    // The export command stays enabled while an export is running, because triggering it again
    // then cancels that export (see the tests).
    exportAction_->setEnabled(store_->canExport() || store_->exportActive());
    cancelExportAction_->setEnabled(store_->exportActive());
}

void TablesWindow::buildEncodingMenu(QMenu* file) {
    encodingMenu_ = file->addMenu(QStringLiteral("Encodage"));
    auto* group = new QActionGroup(this);
    // Neither item is checked while the choice does not apply.
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    // Each choice is checkable, joins the group so that at most one is checked, and is added to
    // the window so action() can find it by its text.
    const auto choice = [this, group](const QString& title, void (TablesCommandCenter::*signal)()) {
        QAction* action = encodingMenu_->addAction(title);
        action->setCheckable(true);
        group->addAction(action);
        addAction(action);
        connect(action, &QAction::triggered, commands_, signal);
        return action;
    };
    readUtf8_ = choice(QStringLiteral("UTF-8"), &TablesCommandCenter::tablesReadUtf8);
    readWindows1252_ =
        choice(QStringLiteral("Windows-1252"), &TablesCommandCenter::tablesReadWindows1252);
    // A refused switch (unsaved edits) leaves the check where the store still reads.
    connect(group, &QActionGroup::triggered, this, &TablesWindow::refreshEncodingMenu,
            Qt::QueuedConnection);
    connect(store_, &CsvDocumentStore::encodingChanged, this, &TablesWindow::refreshEncodingMenu);
    connect(store_, &CsvDocumentStore::canChooseEncodingChanged, this,
            &TablesWindow::refreshEncodingMenu);
    refreshEncodingMenu();
}

void TablesWindow::refreshEncodingMenu() {
    const bool can = store_->canChooseEncoding();
    encodingMenu_->setEnabled(can);
    for (QAction* action : {readUtf8_, readWindows1252_}) action->setEnabled(can);
    // Any encoding other than "windows-1252" counts as UTF-8 here, so with can true exactly one
    // item is checked.
    const bool windows1252 = store_->encoding() == QLatin1String("windows-1252");
    // When the choice is unavailable both items are unchecked, which ExclusiveOptional allows.
    readWindows1252_->setChecked(can && windows1252);
    readUtf8_->setChecked(can && !windows1252);
}

// Linear search over the window's own actions, the first match winning; this covers every item
// added through addAction, the encoding choices and the cancel action included.
QAction* TablesWindow::action(const QString& text) const {
    for (QAction* action : actions()) {
        if (action->text() == text) return action;
    }
    return nullptr;
}

QStringList TablesWindow::droppedFiles(const QMimeData* data) {
    QStringList files;
    // A null mime data, or one without URLs, gives an empty list.
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls()) {
        // Non-local URLs are skipped, so a drop of web links alone yields nothing.
        if (url.isLocalFile()) files.append(url.toLocalFile());
    }
    return files;
}

void TablesWindow::dragEnterEvent(QDragEnterEvent* event) {
    // The drag is accepted only when a drop handler is installed and at least one local file is
    // carried; otherwise the drop is never offered.
    if (onDrop_ && !droppedFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TablesWindow::dropEvent(QDropEvent* event) {
    const QStringList files = droppedFiles(event->mimeData());
    if (!onDrop_ || files.isEmpty()) return;
    event->acceptProposedAction();
    onDrop_(files);
}

void TablesWindow::closeEvent(QCloseEvent* event) {
    // With no guard installed the window closes normally; a guard returning false ignores the
    // event and keeps the window open.
    if (closeGuard_ && !closeGuard_()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

}  // namespace tarnix
