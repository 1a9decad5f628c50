// The window over the real store and engine: what it shows with and without a document, the
// menus' shortcuts and the header's buttons changing the store, the command sink's life, and the
// window rendered at scale 2 in both looks.
#include <QAction>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "csv_document_store.hpp"
#include "empty_tables_state.hpp"
#include "fake_platform.hpp"
#include "filter_bar.hpp"
#include "find_bar.hpp"
#include "go_to_bar.hpp"
#include "grid_test_support.hpp"
#include "qt_test_main.hpp"
#include "shell_text.hpp"
#include "store_harness.hpp"
#include "table_grid_view.hpp"
#include "table_tool_button.hpp"
#include "tables_commands.hpp"
#include "tables_content_view.hpp"
#include "tables_header_view.hpp"
#include "tables_status_bar.hpp"
#include "tables_window.hpp"
#include "tarnix_theme.hpp"

using namespace tarnix;
using namespace tarnix::testing;

namespace {

// A shown window over a store of its own.
struct Window {
    // The window points at harness.store, which is constructed first because harness is declared
    // before window.
    Window() : window(&harness.store) {
        window.show();
        // Window shortcuts answer only in the active window.
        window.activateWindow();
        // Recorded rather than asserted here, so each test can check it before relying on
        // shortcuts.
        active = QTest::qWaitForWindowActive(&window);
    }
    bool open(const QString& path) {
        // Waits until a grid exists and indexing has finished, so that sizes and status texts read
        // afterwards are final.
        return harness.open(path) && StoreHarness::waitUntil([this] {
                   return content()->grid() != nullptr && !harness.store.isIndexing();
               });
    }
    TablesContentView* content() const { return window.content(); }
    TablesHeaderView* header() const { return content()->header(); }
    TablesStatusBar* status() const { return content()->statusBar(); }
    CsvDocumentStore& store() { return harness.store; }
    void keys(QKeySequence sequence) {
        // Events are processed after the keys so that queued reactions, such as the encoding menu
        // refresh, have landed before the test checks anything.
        QTest::keySequence(&window, sequence);
        QCoreApplication::processEvents();
    }

    // Destroyed after window, so the store outlives the widgets that refer to it.
    StoreHarness harness;
    TablesWindow window;
    bool active = false;
};

}  // namespace

class TablesWindowTest : public QObject {
    Q_OBJECT

  private slots:
    // Each test starts and ends in the light look; only rendersInBothLooks switches to dark.
    void initTestCase() { useLook(false); }
    void cleanup() { useLook(false); }
    void withoutDocument();
    void withDocument();
    void shortcutsDriveTheStore();
    void statisticsCommandNeedsAColumn();
    void exportCommandAndButton();
    void escapeCancelsAnExport();
    void sinkLivesWhileTheContentIsShown();
    void secondOpenBuildsAFreshGrid();
    void offersToReopenAFileChangedOnDisk();
    void aFileReadInPartSaysSoInTheStatusLine();
    void encodingBadgeAndMenuFollowTheFile();
    void rendersInBothLooks_data();
    void rendersInBothLooks();

  private:
    QTemporaryDir dir_;
};

void TablesWindowTest::withoutDocument() {
    Window w;
    QVERIFY(w.active);
    QCOMPARE(w.window.windowTitle(), QStringLiteral("TarnixTables"));
    // The defaultWidth and defaultHeight that the constructor passes to resize.
    QCOMPARE(w.window.size(), QSize(1280, 800));
    QCOMPARE(w.header()->title()->text(), QStringLiteral("Aucun document"));
    QCOMPARE(w.header()->subtitle()->text(), QStringLiteral("Lecteur de fichiers CSV et Parquet"));
    QVERIFY(!w.header()->badge()->isVisible());
    QVERIFY(!w.header()->statsButton()->isEnabled());
    QVERIFY(!w.header()->editButton()->isEnabled());
    QVERIFY(!w.header()->saveButton()->isVisible());
    QVERIFY(!w.status()->size()->isVisible());
    QVERIFY(!w.status()->progress()->isVisible());
    QVERIFY(w.content()->emptyState()->isVisible());
    QVERIFY(!w.content()->grid());
    // Commands that need a document do nothing.
    w.keys(QKeySequence(Qt::CTRL | Qt::Key_F));
    w.keys(QKeySequence(Qt::CTRL | Qt::Key_L));
    QCOMPARE(w.store().barMode(), SearchBarMode::Hidden);
    QVERIFY(!w.content()->searchBar());
    // The empty state's link asks for a file.
    w.harness.platform->panelAnswer = std::nullopt;
    QTest::mouseClick(w.content()->emptyState()->openButton(), Qt::LeftButton);
    QCOMPARE(w.harness.platform->panelsShown, 1);
}

void TablesWindowTest::withDocument() {
    Window w;
    QVERIFY(w.open(writePeopleCsv(dir_)));
    QCOMPARE(w.header()->title()->text(), QStringLiteral("people.csv"));
    // The subtitle is the absolute path of the file's folder, not of the file.
    QCOMPARE(w.header()->subtitle()->text(), QFileInfo(dir_.path()).absoluteFilePath());
    QCOMPARE(w.header()->badge()->text(), QStringLiteral("Lecture seule"));
    QVERIFY(w.header()->statsButton()->isEnabled());
    // Enabled but dimmed until a cell is selected; the selection below removes the dimming.
    QVERIFY(w.header()->statsButton()->isDimmed());
    QCOMPARE(w.header()->editButton()->label(), QStringLiteral("Modifier (⌘E)"));
    QCOMPARE(w.status()->size()->text(), QStringLiteral("12 lignes × 4 colonnes"));
    QVERIFY(!w.content()->emptyState()->isVisible());

    w.store().setSelectedCell(CsvCellAddress{2, 1});
    QCoreApplication::processEvents();
    QCOMPARE(w.status()->size()->text(), QStringLiteral("Ligne 3 · name"));
    QVERIFY(!w.header()->statsButton()->isDimmed());

    // Editing: the badge, the save button and the edit button's label follow.
    QTest::mouseClick(w.header()->editButton(), Qt::LeftButton);
    QVERIFY(StoreHarness::waitUntil([&] { return w.store().isEditing(); }));
    QCoreApplication::processEvents();
    QCOMPARE(w.header()->badge()->text(), QStringLiteral("Édition"));
    QVERIFY(w.header()->badgeFilled());
    QVERIFY(w.header()->saveButton()->isVisible());
    // The save button appears dimmed, and becomes active only after the edit below makes the
    // document modified.
    QVERIFY(w.header()->saveButton()->isDimmed());
    QCOMPARE(w.header()->editButton()->label(), QStringLiteral("Terminer l'édition (⌘E)"));
    w.store().setCell(0, 1, QStringLiteral("Zoé"));
    QCoreApplication::processEvents();
    QCOMPARE(w.header()->badge()->text(), QStringLiteral("Édition · modifié"));
    QVERIFY(!w.header()->saveButton()->isDimmed());
}

void TablesWindowTest::shortcutsDriveTheStore() {
    Window w;
    QVERIFY(w.open(writePeopleCsv(dir_)));
    w.keys(QKeySequence(Qt::CTRL | Qt::Key_F));
    QCOMPARE(w.store().barMode(), SearchBarMode::Find);
    auto* find = dynamic_cast<FindBar*>(w.content()->searchBar());
    QVERIFY(find);
    QVERIFY(StoreHarness::waitUntil([&] { return find->field()->hasFocus(); }));

    // Ctrl+L twice empties the go-to field each time.
    w.keys(QKeySequence(Qt::CTRL | Qt::Key_L));
    QCOMPARE(w.store().barMode(), SearchBarMode::GoTo);
    QVERIFY(dynamic_cast<GoToBar*>(w.content()->searchBar()));
    // The second Ctrl+L empties the "7" set here.
    w.store().setGoToText(QStringLiteral("7"));
    w.keys(QKeySequence(Qt::CTRL | Qt::Key_L));
    QCOMPARE(w.store().goToText(), QString());

    // Ctrl+G with no find opens the find bar.
    w.store().closeBar();
    QCoreApplication::processEvents();
    QVERIFY(!w.content()->searchBar());
    w.keys(QKeySequence(Qt::CTRL | Qt::Key_G));
    QCOMPARE(w.store().barMode(), SearchBarMode::Find);

    // A filter shows the filter bar; Ctrl+Alt+F clears it.
    w.store().addFilter(2, FilterKind::contains(QStringLiteral("Lyon")));
    QVERIFY(StoreHarness::waitUntil([&] { return w.content()->filterBar() != nullptr; }));
    QVERIFY(StoreHarness::waitUntil([&] { return w.store().filterShown(); }));
    QVERIFY(StoreHarness::waitUntil(
        [&] { return w.status()->size()->text().contains(QStringLiteral(" sur 12 lignes")); }));
    w.keys(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F));
    // Predicates are cleared at once, while the bar is removed later, hence the wait.
    QVERIFY(w.store().filterPredicates().isEmpty());
    QVERIFY(StoreHarness::waitUntil([&] { return w.content()->filterBar() == nullptr; }));

    // Ctrl+E unlocks editing.
    w.keys(QKeySequence(Qt::CTRL | Qt::Key_E));
    QVERIFY(w.store().isEditing());
}

void TablesWindowTest::statisticsCommandNeedsAColumn() {
    Window w;
    QVERIFY(w.open(writePeopleCsv(dir_)));
    // Inline, the panel sits in the table area's top right corner (the pop-up would take the
    // keyboard while open).
    w.store().setStatsInline(true);
    // No cell selected and no find column set: the command only sets a status text and opens no
    // statistics.
    w.keys(QKeySequence(Qt::CTRL | Qt::Key_I));
    QCOMPARE(w.store().statusText(),
             QStringLiteral("Sélectionnez une cellule pour voir les statistiques de sa colonne"));
    QVERIFY(!w.store().statsColumn());
    w.store().setFindColumn(2);
    w.keys(QKeySequence(Qt::CTRL | Qt::Key_I));
    QCOMPARE(w.store().statsColumn(), std::optional<qint64>(2));
    QVERIFY(StoreHarness::waitUntil([&] { return w.content()->inlineStats() != nullptr; }));
    const QRect panel = w.content()->inlineStats()->geometry();
    const QWidget* area = w.content()->inlineStats()->parentWidget();
    QCOMPARE(panel.top(), 14);
    // QRect::right() is left + width − 1, so this expression measures the gap to the right edge:
    // 14 pixels, matching the top inset.
    QCOMPARE(area->width() - panel.right() - 1, 14);
    QCOMPARE(panel.width(), 380);
    w.store().closeStats();
    w.store().setSelectedCell(CsvCellAddress{1, 3});
    w.keys(QKeySequence(Qt::CTRL | Qt::Key_I));
    // On failure, the store's status text is printed with the error to explain the refusal.
    QVERIFY2(StoreHarness::waitUntil([&] { return w.store().statsColumn() == 3; }),
             qPrintable(w.store().statusText()));
}

void TablesWindowTest::exportCommandAndButton() {
    Window w;
    QAction* command = w.window.action(QStringLiteral("Exporter la vue…"));
    QVERIFY(command);
    QCOMPARE(command->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    // Nothing to export yet.
    QVERIFY(!command->isEnabled());
    QVERIFY(!w.header()->exportButton()->isEnabled());
    w.keys(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    QVERIFY(w.harness.platform->exportSuggestions.isEmpty());

    QVERIFY(w.open(writePeopleCsv(dir_)));
    QVERIFY(command->isEnabled());
    QVERIFY(w.header()->exportButton()->isEnabled());
    QCOMPARE(w.header()->exportButton()->label(), QStringLiteral("Exporter la vue (⇧⌘E)"));
    // The shortcut asks the panel, which proposes the view beside the file; cancelled, nothing.
    w.keys(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    QCOMPARE(w.harness.platform->exportSuggestions,
             QStringList{dir_.filePath(QStringLiteral("people (vue).csv"))});
    QVERIFY(!w.store().exportActive());

    // The button exports; the status line says how it went.
    const QString target = dir_.filePath(QStringLiteral("bouton.csv"));
    w.harness.platform->exportAnswer = target;
    QTest::mouseClick(w.header()->exportButton(), Qt::LeftButton);
    // The button asks the panel a second time, this time with a target set.
    QCOMPARE(w.harness.platform->exportSuggestions.size(), 2);
    // All 12 rows of people.csv are written.
    QVERIFY(StoreHarness::waitUntil([&] { return w.store().exportedRows() == 12; }));
    QVERIFY(StoreHarness::waitUntil([&] {
        return w.status()->status()->text().startsWith(
            QStringLiteral("Vue exportée dans « bouton.csv » : 12 lignes en "));
    }));
    QVERIFY(QFileInfo::exists(target));
    // The progress bar is hidden again once the export has ended.
    QVERIFY(!w.status()->progress()->isVisible());
}

// A second command or Escape cancels an export under way; Escape does nothing more then.
void TablesWindowTest::escapeCancelsAnExport() {
    Window w;
    // 400,000 rows make the sort below last long enough for the export to queue behind it.
    QVERIFY(w.open(writeNumberedCsv(dir_, QStringLiteral("escape.csv"), 400'000)));
    struct Case {
        const char* name;
        QKeySequence cancel;
    };
    const Case cases[] = {
        {"escape", QKeySequence(Qt::Key_Escape)},
        {"second command", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E)},
    };
    w.harness.platform->exportAnswer = dir_.filePath(QStringLiteral("jamais.csv"));
    bool ascending = true;
    for (const Case& c : cases) {
        // A sort still running keeps the export waiting until the cancel.
        w.store().applySort(CsvSort{1, ascending});
        ascending = !ascending;
        QVERIFY(w.store().pendingSort());
        w.keys(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
        // The export waits behind the pending sort instead of starting.
        QVERIFY2(w.store().exportWaiting(), c.name);
        QCoreApplication::processEvents();
        QVERIFY(w.header()->exportButton()->isActive());
        // While waiting, the header button switches to its cancel label, with the same shortcut.
        QCOMPARE(w.header()->exportButton()->label(), QStringLiteral("Annuler l'export (⇧⌘E)"));
        w.keys(c.cancel);
        QVERIFY2(!w.store().exportActive(), c.name);
        QCOMPARE(w.store().statusText(), QStringLiteral("Export annulé"));
        // The sort continues after the cancel; waiting for it lets the next case start with
        // nothing pending.
        QVERIFY(StoreHarness::waitUntil([&] { return !w.store().pendingSort(); }));
        QVERIFY(!QFileInfo::exists(dir_.filePath(QStringLiteral("jamais.csv"))));
    }
    // One panel per case: neither Escape nor the second command opens another.
    QCOMPARE(w.harness.platform->exportSuggestions.size(), 2);
}

void TablesWindowTest::sinkLivesWhileTheContentIsShown() {
    Window w;
    QVERIFY(w.open(writePeopleCsv(dir_)));
    QVERIFY(w.content()->sink());
    QCOMPARE(w.content()->sink()->observerCount(), 13);  // one per command of the center
    // Hiding the content drops the sink, so a command emitted now leaves the store unchanged.
    w.content()->hide();
    QVERIFY(!w.content()->sink());
    emit w.window.commands()->tablesFind();
    QCOMPARE(w.store().barMode(), SearchBarMode::Hidden);
    // Showing it again restores a sink that answers commands.
    w.content()->show();
    emit w.window.commands()->tablesFind();
    QCOMPARE(w.store().barMode(), SearchBarMode::Find);
}

void TablesWindowTest::secondOpenBuildsAFreshGrid() {
    Window w;
    QVERIFY(w.open(writePeopleCsv(dir_)));
    // The QPointer becomes null when the first grid is deleted, which shows the second open built
    // a new one.
    const QPointer<TableGridView> first = w.content()->grid();
    QVERIFY(w.open(writeNumberedCsv(dir_, QStringLiteral("numbers.csv"), 100)));
    QVERIFY(StoreHarness::waitUntil([&] { return first.isNull(); }));
    QVERIFY(w.content()->grid());
    QCOMPARE(w.status()->size()->text(), QStringLiteral("100 lignes × 2 colonnes"));
}

void TablesWindowTest::offersToReopenAFileChangedOnDisk() {
    Window w;
    const QString path = writePeopleCsv(dir_, QStringLiteral("changing.csv"));
    QVERIFY(w.open(path));
    // Another program writes a new version over the file.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The new contents have 2 columns and 3 rows, against 4 columns and 12 rows before.
    file.write("id,name\n1,Ana\n2,Bo\n3,Cy\n");
    file.close();
    // Answer 0 picks the first button, "Rouvrir".
    w.harness.platform->alertAnswers = {0};
    // The change is noticed when a job is asked for.
    w.store().toggleSort(0);
    QVERIFY(StoreHarness::waitUntil([&] { return !w.harness.platform->alerts.isEmpty(); }));
    QCOMPARE(w.harness.platform->alerts.first().buttons,
             (QStringList{QStringLiteral("Rouvrir"), QStringLiteral("Plus tard")}));
    QVERIFY(StoreHarness::waitUntil([&] {
        // Reopening is complete once the store reports the 2 columns of the new version.
        return w.store().hasDocument() && !w.store().isLoading() && w.store().columnCount() == 2;
    }));
    QVERIFY(!w.store().changedOnDisk());
    QCOMPARE(w.store().rowCount(), 3);
}

void TablesWindowTest::aFileReadInPartSaysSoInTheStatusLine() {
    const PrivateCacheHome cache;
    const QString path = writeCjkUtf16(dir_, QStringLiteral("cjk.txt"), 3000);
    Window w;
    {
        // The copy of the UTF-16 file stops part way, as it would on a full disk.
        const FileSizeLimit limit(40000);
        QVERIFY(w.open(path));
        QVERIFY(w.harness.settle());
    }
    // The store's reason is expected verbatim as the status text and as the size note's tooltip.
    const QString reason = w.store().sourceError();
    QVERIFY2(reason.startsWith(QStringLiteral("Lecture incomplète de ") + path),
             qPrintable(reason));
    QCoreApplication::processEvents();
    QCOMPARE(w.status()->status()->text(), reason);
    const QString size = w.status()->size()->text();
    QVERIFY2(size.endsWith(QStringLiteral(" colonnes · fichier lu en partie")), qPrintable(size));
    QCOMPARE(w.status()->size()->toolTip(), reason);
    // The note stays after the status line has moved on.
    w.store().toggleSort(0);
    QVERIFY(w.harness.settle());
    QCoreApplication::processEvents();
    QVERIFY(w.status()->status()->text() != reason);
    QVERIFY(w.status()->size()->text().endsWith(QStringLiteral(" · fichier lu en partie")));
    // A partial read is reported in the status line only, never by an alert.
    QVERIFY(w.harness.platform->alerts.isEmpty());
}

void TablesWindowTest::encodingBadgeAndMenuFollowTheFile() {
    Window w;
    QAction* utf8 = w.window.action(QStringLiteral("UTF-8"));
    QAction* windows1252 = w.window.action(QStringLiteral("Windows-1252"));
    QVERIFY(utf8 && windows1252);
    QVERIFY(!w.window.encodingMenu()->isEnabled());
    // Processes events, then checks that the badge is visible exactly when its text is non-empty,
    // that the menu and the UTF-8 item are enabled as expected, and that only the given action is
    // checked; nullptr means neither is.
    const auto shows = [&](const QString& badge, bool menu, QAction* checked) {
        QCoreApplication::processEvents();
        const ShellText* b = w.header()->encodingBadge();
        return b->isVisible() == !badge.isEmpty() && b->text() == badge &&
               w.window.encodingMenu()->isEnabled() == menu && utf8->isEnabled() == menu &&
               utf8->isChecked() == (checked == utf8) &&
               windows1252->isChecked() == (checked == windows1252);
    };

    // A spreadsheet's "CSV (séparateur : point-virgule)": read as written, said beside the name.
    const QByteArray exported = QByteArray("nom;ville\nH") + char(0xE9) + "l" + char(0xE8) +
                                "ne;Orl" + char(0xE9) + "ans\n";
    QVERIFY(w.open(writeFile(dir_, QStringLiteral("export.csv"), exported)));
    QVERIFY(shows(QStringLiteral("Windows-1252"), true, windows1252));
    // The file is read as Windows-1252, which gives "Hélène" for the first cell.
    QCOMPARE(w.store().cellText(0, 0), QStringLiteral("Hélène"));
    // Switching from the menu reads the rows again.
    utf8->trigger();
    QVERIFY(StoreHarness::waitUntil([&] { return shows(QString(), true, utf8); }));
    // Read as UTF-8, each of those lone bytes becomes U+FFFD, the replacement character.
    QCOMPARE(w.store().cellText(0, 0), QStringLiteral("H\uFFFDl\uFFFDne"));
    windows1252->trigger();
    QVERIFY(StoreHarness::waitUntil(
        [&] { return shows(QStringLiteral("Windows-1252"), true, windows1252); }));

    // With unsaved edits the switch is refused and the check stays where the store reads.
    w.store().toggleEditing();
    // An unsaved edit makes the store refuse the switch triggered next.
    w.store().setCell(0, 1, QStringLiteral("Tours"));
    utf8->trigger();
    QVERIFY(StoreHarness::waitUntil(
        [&] { return shows(QStringLiteral("Windows-1252"), true, windows1252); }));
    QCOMPARE(w.store().encoding(), QStringLiteral("windows-1252"));
    // Discarding and leaving edit mode lets the following open go ahead without unsaved edits.
    w.store().discardEdits();
    w.store().toggleEditing();

    // UTF-8: no badge, the menu offers the other reading.
    QVERIFY(w.open(writePeopleCsv(dir_)));
    QVERIFY(shows(QString(), true, utf8));

    // A "Unicode text" export: read-only, nothing to choose.
    QByteArray utf16("\xFF\xFE", 2);
    // FF FE is the UTF-16 little-endian byte order mark, and each ASCII byte is followed by a zero
    // byte.
    for (const char c : QByteArray("a\tb\n1\t2\n")) utf16.append(c).append('\0');
    QVERIFY(w.open(writeFile(dir_, QStringLiteral("unicode.txt"), utf16)));
    // UTF-16 shows its badge but offers no choice: the menu is disabled and nothing is checked.
    QVERIFY(shows(QStringLiteral("UTF-16 LE"), false, nullptr));
    QCOMPARE(w.header()->badge()->text(), QStringLiteral("Lecture seule"));

    QVERIFY(w.open(testDataPath(QStringLiteral("parquet/types_zstd.parquet"))));
    // Parquet has neither an encoding badge nor a choice.
    QVERIFY(shows(QString(), false, nullptr));
    QCOMPARE(w.header()->badge()->text(), QStringLiteral("Parquet · lecture seule"));
}

void TablesWindowTest::rendersInBothLooks_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TablesWindowTest::rendersInBothLooks() {
    QFETCH(bool, dark);
    useLook(dark);
    Window w;
    QVERIFY(w.open(writePeopleCsv(dir_)));
    w.keys(QKeySequence(Qt::CTRL | Qt::Key_F));
    w.store().addFilter(2, FilterKind::contains(QStringLiteral("Lyon")));
    QVERIFY(StoreHarness::waitUntil([&] { return w.store().filterShown(); }));
    w.store().setSelectedCell(CsvCellAddress{0, 1});
    QCoreApplication::processEvents();
    const QImage image = renderAtScale2(w.content());
    savePicture(image, dark ? QStringLiteral("window-dark") : QStringLiteral("window-light"));
    // At scale 2 the 1280 × 800 window becomes 2560 × 1600 pixels, less twice the menu bar's
    // height, because only the content view is rendered.
    QCOMPARE(image.size(), QSize(2560, 1600 - 2 * w.window.menuBar()->height()));
    // The header's background, left of the title.
    QVERIFY(near(pixelAt(image, 4, 4), TarnixTheme::background()));
    // The divider under the header.
    const int dividerY = w.header()->height();
    // The divider sits just under the header, so it is sampled at the header's height.
    QVERIFY(near(pixelAt(image, 640, dividerY + 0.25), TarnixTheme::divider()));
    // The status line at the bottom.
    QVERIFY(near(pixelAt(image, 640, image.height() / 2.0 - 2), TarnixTheme::background()));
}

TARNIX_QTEST_MAIN(TablesWindowTest)
#include "tables_window_test.moc"
