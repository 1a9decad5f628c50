// The column statistics panel over the real document store and engine: its wording, the filters
// its figures and frequent values add, its states while the job runs, and what it draws in the
// light and dark looks, checked on chosen pixels of scale-2 renders.
#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "appearance.hpp"
#include "column_stats_panel.hpp"
#include "frequent_row.hpp"
#include "qt_test_main.hpp"
#include "stat_value.hpp"
#include "stats_progress_bar.hpp"
#include "store_harness.hpp"
#include "store_text.hpp"
#include "tarnix_theme.hpp"

using namespace tarnix;
using namespace tarnix::testing;

namespace {

// Divides by 6 and by 3 with no remainder, so every residue class has exactly 500 rows (for 6) or
// 1000 rows (for 3).
constexpr qint64 cityRows = 3000;

// id, city, memo and an untitled float column. City: one empty cell (the first), then Paris,
// Lyon and Nice in the ratio 3:2:1. Memo: a two-line text, "simple" and empty cells in turn.
QString writeCityCsv(const QTemporaryDir& dir) {
    // The trailing comma in the header creates a fourth column with an empty name, which the panel
    // titles "Colonne 4".
    QByteArray text = "id,city,memo,\n";
    for (qint64 row = 0; row < cityRows; ++row) {
        static const char* const cities[] = {"Paris", "Paris", "Paris", "Lyon", "Lyon", "Nice"};
        // The first memo is quoted, so its line break stays inside one cell and the row count does
        // not change.
        static const char* const memos[] = {"\"ligne un\nligne deux\"", "simple", ""};
        // Row 0 leaves the city empty, so Paris (residues 0, 1 and 2) has 1499 rows, Lyon
        // (residues 3 and 4) 1000 and Nice (residue 5) 500.
        const char* city = row == 0 ? "" : cities[row % 6];
        // Ids run from 1 to 3000, and the last column holds 0.5 to 6.5, so it is typed as floats.
        text += QByteArray::number(row + 1) + ',' + city + ',' + memos[row % 3] + ',' +
                QByteArray::number(row % 7) + ".5\n";
    }
    return writeFile(dir, QStringLiteral("cities.csv"), text);
}

enum Column : qint64 { Id = 0, City = 1, Memo = 2, Unnamed = 3 };

void useLook(bool dark) {
    // Created on the first call and kept for the whole run, so each call switches the same object
    // between the light and dark looks.
    static Appearance* appearance = new Appearance(Appearance::Desktop::Ignore);
    appearance->setDark(dark);
}

// `widget` rendered into a transparent image at device pixel ratio 2; with `ownPaintOnly`, without
// the background a window gets from the platform.
QImage renderAtScale2(QWidget* widget, bool ownPaintOnly = false) {
    // The image has twice the widget's pixel size at ratio 2, so the widget paints in its usual
    // logical coordinates.
    QImage image(widget->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    // Leaving out DrawWindowBackground keeps pixels the panel does not paint transparent, which is
    // how the rounded corners are checked.
    widget->render(&image, {}, {},
                   ownPaintOnly ? QWidget::DrawChildren
                                : QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return image;
}

void savePicture(const QImage& image, const QString& name) {
    image.save(QDir(QStringLiteral(PANEL_TEST_OUTPUT_DIR)).filePath(name + ".png"));
}

QColor pixelAt(const QImage& image, qreal x, qreal y) {
    // Logical coordinates are doubled and truncated, so (0.25, y) reads device column 0 and 14.25
    // reads device column 28.
    return image.pixelColor(static_cast<int>(x * 2), static_cast<int>(y * 2));
}

// Source-over blending of `over` onto `under`; `under` is treated as opaque and the result has
// full alpha.
QColor blend(const QColor& under, const QColor& over) {
    const double a = over.alphaF();
    const auto mix = [a](double below, double above) { return above * a + below * (1 - a); };
    return QColor::fromRgbF(static_cast<float>(mix(under.redF(), over.redF())),
                            static_cast<float>(mix(under.greenF(), over.greenF())),
                            static_cast<float>(mix(under.blueF(), over.blueF())));
}

// Sum of the absolute RGB differences; alpha is ignored.
int distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

// Each channel must be within `tolerance` on its own, unlike distance(), which adds the channels
// up.
bool near(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QByteArray describe(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha())
        .toUtf8();
}

// The pixel of a logical rectangle that differs most from `background`: the full ink of text.
QColor strongestIn(const QImage& image, const QRect& logical, const QColor& background) {
    // Starts at -1 so the first pixel is always taken; with a uniform area the result is the
    // background itself.
    QColor strongest = background;
    int most = -1;
    // QRect::right() is left + width - 1, hence the + 1 before doubling to reach the last device
    // column.
    for (int x = logical.left() * 2; x < (logical.right() + 1) * 2; ++x) {
        for (int y = logical.top() * 2; y < (logical.bottom() + 1) * 2; ++y) {
            const QColor c = image.pixelColor(x, y);
            if (distance(c, background) > most) {
                most = distance(c, background);
                strongest = c;
            }
        }
    }
    return strongest;
}

// The longest horizontal run of pixels near `colour` in a logical rectangle, in device pixels.
int longestRunOf(const QImage& image, const QRect& logical, const QColor& colour) {
    int longest = 0;
    for (int y = logical.top() * 2; y < (logical.bottom() + 1) * 2; ++y) {
        int run = 0;
        for (int x = logical.left() * 2; x < (logical.right() + 1) * 2; ++x) {
            // Any pixel farther than 6 per channel from `colour` resets the run.
            run = near(image.pixelColor(x, y), colour, 6) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

void hover(QWidget* widget) {
    // Local, window and global positions are all (2, 2), inside any widget the test hovers.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(widget, &enter);
}

void unhover(QWidget* widget) {
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &leave);
}

QStringList figureLabels(const StatsPanelModel& model) {
    QStringList labels;
    for (const StatsFigure& figure : model.figures) labels.append(figure.label);
    return labels;
}

// The figure labelled `label` (a failed lookup gives an empty figure).
StatsFigure figure(const StatsPanelModel& model, const QString& label) {
    for (const StatsFigure& f : model.figures) {
        if (f.label == label) return f;
    }
    return {};
}

// A store over the city file, its statistics for `column` computed, and a shown panel on it.
struct Fixture {
    explicit Fixture(const QString& path, std::optional<qint64> column = City) {
        // `ok` records whether the file opened, whether each asynchronous step settled and, with a
        // column, whether statistics arrived; the tests check it first.
        ok = h.open(path) && h.settle();
        if (ok && column) {
            h.store.showStats(*column);
            ok = h.settle() && h.store.stats().has_value();
        }
        // The panel is shown even when an earlier step failed, so the test still gets past
        // QVERIFY(f.ok) to a clear failure message.
        panel.show();
        ok = ok && QTest::qWaitForWindowExposed(&panel);
    }
    // Declared before the panel, so the store exists when the panel is built from it and outlives
    // it when the fixture is destroyed.
    StoreHarness h;
    ColumnStatsPanel panel{&h.store};
    bool ok = false;
};

}  // namespace

class ColumnStatsPanelTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs each private slot as a test, feeds each *_data slot's rows to the slot of the
    // same name, and runs initTestCase first.
    void initTestCase();
    void shareNotes_data();
    void shareNotes();
    void titleAndKind_data();
    void titleAndKind();
    void aColumnNoteNamesTheKind();
    void figuresOfAColumnWithOneEmptyCell();
    void aColumnWithoutEmptyCellsOffersNoFilter();
    void lineBreaksAreFoldedForDisplayOnly();
    void clickingFiguresAddsTheirFilters();
    void clickingAFrequentValueFiltersAndRecounts();
    void theKeyboardReachesEveryClickableValue();
    void estimatesAndSamplesAreSaidSo();
    void theEmptyValueReadsVide();
    void noStatisticsAndNoRows();
    void whileTheJobRuns();
    void drawing_data();
    void drawing();
    void inlineBorderAndShadow_data();
    void inlineBorderAndShadow();

  private:
    // Shared by the two drawing data functions: each of those tests runs once in the light look
    // and once in the dark one.
    static void looks() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    QTemporaryDir dir_;
    QString cities_;
};

void ColumnStatsPanelTest::initTestCase() {
    // Starts in the light look; the tests that switch to dark switch back at their end.
    useLook(false);
    // Written once into the temporary directory, which lives as long as the test object.
    cities_ = writeCityCsv(dir_);
}

void ColumnStatsPanelTest::shareNotes_data() {
    QTest::addColumn<qint64>("part");
    QTest::addColumn<qint64>("rows");
    QTest::addColumn<QString>("note");
    // 1 out of 1,000,000 is 0.0001 %; it is not zero, so it must not read "0,0 %".
    QTest::newRow("one in a million is not a rounded zero") << 1LL << 1'000'000LL << "< 0,1 %";
    QTest::newRow("one in three thousand") << 1LL << 3000LL << "< 0,1 %";
    // 1/1999 is 0.05003 %, just at or above the 0.05 % threshold, so it prints with one decimal as
    // "0,1 %".
    QTest::newRow("just above the threshold rounds up") << 1LL << 1999LL << "0,1 %";
    QTest::newRow("nothing reads zero") << 0LL << 1'000'000LL << "0,0 %";
    QTest::newRow("one decimal with a comma") << 1LL << 8LL << "12,5 %";
    QTest::newRow("almost all rounds to a hundred") << 2999LL << 3000LL << "100,0 %";
    QTest::newRow("all") << 12LL << 12LL << "100,0 %";
    // With rows = 0 the result is std::nullopt, which value_or turns into the empty string
    // compared here.
    QTest::newRow("no rows, no note") << 0LL << 0LL << QString();
}

void ColumnStatsPanelTest::shareNotes() {
    QFETCH(qint64, part);
    QFETCH(qint64, rows);
    QFETCH(QString, note);
    QCOMPARE(StatsPanelModel::shareNote(part, rows).value_or(QString()), note);
    // Checks separately that a note exists exactly when there are rows, since an empty string
    // alone cannot tell "no note" from "empty note".
    QCOMPARE(StatsPanelModel::shareNote(part, rows).has_value(), rows > 0);
}

void ColumnStatsPanelTest::titleAndKind_data() {
    QTest::addColumn<qint64>("column");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("kind");
    QTest::newRow("integers") << qint64{Id} << "id"
                              << "entiers";
    QTest::newRow("text") << qint64{City} << "city"
                          << "texte";
    // The fourth column has no header, so its title is its 1-based number.
    QTest::newRow("untitled floats") << qint64{Unnamed} << "Colonne 4"
                                     << "nombres";
}

void ColumnStatsPanelTest::titleAndKind() {
    QFETCH(qint64, column);
    QFETCH(QString, title);
    QFETCH(QString, kind);
    Fixture f(cities_, column);
    QVERIFY(f.ok);
    QCOMPARE(f.panel.model().title, title);
    QCOMPARE(f.panel.model().kind, kind);
    // The panel also gives the title to assistive tools as its accessible name.
    QCOMPARE(f.panel.accessibleName(), title);
}

void ColumnStatsPanelTest::aColumnNoteNamesTheKind() {
    // Opened without statistics, so the column is picked only after its notes have been read.
    Fixture f(testDataPath(QStringLiteral("parquet/types_zstd.parquet")), std::nullopt);
    QVERIFY(f.ok);
    const QList<std::optional<QString>>& notes = f.h.store.columnNotes();
    const auto noted = std::find_if(notes.begin(), notes.end(),
                                    [](const std::optional<QString>& note) { return note; });
    QVERIFY(noted != notes.end());
    // The distance between the iterators is the index of the first column that has a note.
    f.h.store.showStats(noted - notes.begin());
    QVERIFY(f.h.settle());
    // Two dereferences: the iterator gives the optional, and the optional gives the note text.
    QCOMPARE(f.panel.model().kind, **noted);
}

void ColumnStatsPanelTest::figuresOfAColumnWithOneEmptyCell() {
    Fixture f(cities_);
    QVERIFY(f.ok);
    const StatsPanelModel& model = f.panel.model();
    QCOMPARE(figureLabels(model),
             QStringList({"Lignes", "Renseignées", "Vides", "Distinctes", "Min", "Max"}));
    QCOMPARE(figure(model, "Lignes").value, groupedInteger(cityRows));
    QCOMPARE(figure(model, "Lignes").note, std::nullopt);
    QCOMPARE(figure(model, "Renseignées").value, groupedInteger(cityRows - 1));
    // 2999 out of 3000 is 99.97 %, which rounds to "100,0 %".
    QCOMPARE(figure(model, "Renseignées").note, QStringLiteral("100,0 %"));
    QCOMPARE(figure(model, "Vides").value, QStringLiteral("1"));
    // 1 out of 3000 is 0.033 %, below the rounding threshold.
    QCOMPARE(figure(model, "Vides").note, QStringLiteral("< 0,1 %"));
    QCOMPARE(figure(model, "Distinctes").value, QStringLiteral("3"));
    QCOMPARE(figure(model, "Distinctes").note, std::nullopt);
    // Min and Max of the text column come from text order: "Lyon" comes before "Nice", which comes
    // before "Paris".
    QCOMPARE(figure(model, "Min").value, QStringLiteral("Lyon"));
    QCOMPARE(figure(model, "Max").value, QStringLiteral("Paris"));
    QCOMPARE(model.frequentNote, QStringLiteral("clic : filtrer"));

    // Bars against the largest count, shares of all rows beside them.
    const QList<FrequentRow*> rows = f.panel.frequentRows();
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0]->value(), QStringLiteral("Paris"));
    // Row 0's empty city takes one row away from Paris: 1500 - 1 = 1499.
    QCOMPARE(rows[0]->count(), 1499);
    QCOMPARE(rows[0]->share(), 1.0);
    QCOMPARE(rows[0]->percent(), QStringLiteral("50,0 %"));
    QCOMPARE(rows[1]->value(), QStringLiteral("Lyon"));
    // Lyon's 1000 is measured against Paris's 1499, not against the row count.
    QCOMPARE(rows[1]->share(), 1000.0 / 1499.0);
    QCOMPARE(rows[1]->percent(), QStringLiteral("33,3 %"));
    QCOMPARE(rows[2]->value(), QStringLiteral("Nice"));
    QCOMPARE(rows[2]->percent(), QStringLiteral("16,7 %"));
    // The filled part is Nice's share of the track: 500/1499, about a third.
    QCOMPARE(rows[2]->barWidth(), rows[2]->trackRect().width() * 500.0 / 1499.0);
    QCOMPARE(rows[0]->toolTip(), QStringLiteral("Garder les lignes où la colonne vaut « Paris »"));
    QCOMPARE(rows[0]->accessibleName(), rows[0]->toolTip());

    // Both cell counts are clickable, with their tool tip and accessible names.
    const QList<StatValue*> values = f.panel.values();
    // One value per figure in model order; indices 1 and 2 are Renseignées and Vides, the only
    // clickable ones.
    QCOMPARE(values.size(), 6);
    for (int i : {1, 2}) {
        QVERIFY(values[i]->hasAction());
        QCOMPARE(values[i]->toolTip(), QStringLiteral("Garder ces lignes"));
        QCOMPARE(values[i]->focusPolicy(), Qt::TabFocus);
    }
    // The accessible name joins the label and the value with " : ".
    QCOMPARE(values[2]->accessibleName(), QStringLiteral("Vides : 1"));
    for (int i : {0, 3, 4, 5}) {
        QVERIFY(!values[i]->hasAction());
        QVERIFY(values[i]->toolTip().isEmpty());
    }
    // Width 380; the figures start after the labels' column.
    QCOMPARE(f.panel.width(), ColumnStatsPanel::panelWidth);
    QCOMPARE(values[0]->x(), ColumnStatsPanel::valueLeft);
    // 348 = 380 - 2 × 16 side padding, and the height is FrequentRow::rowHeight.
    QCOMPARE(rows[0]->geometry(), QRect(16, rows[0]->y(), 348, 22));
    QVERIFY(!f.panel.progressBar()->isVisible());
}

void ColumnStatsPanelTest::aColumnWithoutEmptyCellsOffersNoFilter() {
    Fixture f(cities_, Id);
    QVERIFY(f.ok);
    const StatsPanelModel& model = f.panel.model();
    // Ids fill every cell, so Vides is 0 and neither cell count offers a filter.
    QCOMPARE(figure(model, "Vides").value, QStringLiteral("0"));
    QCOMPARE(figure(model, "Vides").note, QStringLiteral("0,0 %"));
    QCOMPARE(figure(model, "Renseignées").filter, std::nullopt);
    QCOMPARE(figure(model, "Vides").filter, std::nullopt);
    // A click on a value without action does nothing.
    QTest::mouseClick(f.panel.values()[2], Qt::LeftButton, {}, QPoint(2, 4));
    QVERIFY(f.h.store.filterPredicates().isEmpty());

    // Every value occurs once: each bar fills its track.
    const QList<FrequentRow*> rows = f.panel.frequentRows();
    QVERIFY(!rows.isEmpty());
    for (const FrequentRow* row : rows) {
        // Every id is unique, so each count is 1 and the scale of 1 makes every bar full.
        QCOMPARE(row->count(), 1);
        QCOMPARE(row->share(), 1.0);
        QCOMPARE(row->barWidth(), row->trackRect().width());
    }
}

void ColumnStatsPanelTest::lineBreaksAreFoldedForDisplayOnly() {
    Fixture f(cities_, Memo);
    QVERIFY(f.ok);
    // Line breaks are folded to " ↵ " for display, while the filter keeps the raw "\n".
    const QString folded = QStringLiteral("ligne un \u21b5 ligne deux");
    QCOMPARE(figure(f.panel.model(), "Min").value, folded);
    const QList<FrequentRow*> rows = f.panel.frequentRows();
    QVERIFY(!rows.isEmpty());
    QCOMPARE(rows[0]->value(), folded);
    QCOMPARE(rows[0]->toolTip(),
             QStringLiteral("Garder les lignes où la colonne vaut « %1 »").arg(folded));
    QTest::mouseClick(rows[0], Qt::LeftButton);
    QCOMPARE(f.h.store.filterPredicates().size(), 1);
    QCOMPARE(f.h.store.filterPredicates()[0].column, qint64{Memo});
    QCOMPARE(f.h.store.filterPredicates()[0].kind,
             FilterKind::oneOf({QStringLiteral("ligne un\nligne deux")}));
    QVERIFY(f.h.settle());
    // Every third row carries the two-line memo: 3000 / 3 = 1000 rows.
    QCOMPARE(f.h.store.shownRowCount(), cityRows / 3);
}

void ColumnStatsPanelTest::clickingFiguresAddsTheirFilters() {
    Fixture f(cities_);
    QVERIFY(f.ok);
    // values[2] is Vides, the count of the one empty city cell.
    QTest::mouseClick(f.panel.values()[2], Qt::LeftButton, {}, QPoint(2, 4));
    QCOMPARE(f.h.store.filterPredicates().size(), 1);
    QCOMPARE(f.h.store.filterPredicates()[0].column, qint64{City});
    QCOMPARE(f.h.store.filterPredicates()[0].kind, FilterKind::empty());
    QVERIFY(f.h.settle());
    // The statistics now describe the one empty row, and say they are filtered.
    QVERIFY(f.h.store.filterShown());
    // After filtering on empty cells, the statistics are recomputed over that single row.
    QCOMPARE(figure(f.panel.model(), "Lignes").value, QStringLiteral("1"));
    QCOMPARE(figure(f.panel.model(), "Lignes").note, QStringLiteral("lignes filtrées"));

    f.h.store.clearFilters();
    QVERIFY(f.h.settle());
    QCOMPARE(figure(f.panel.model(), "Lignes").note, std::nullopt);
    QTest::mouseClick(f.panel.values()[1], Qt::LeftButton, {}, QPoint(2, 4));
    QCOMPARE(f.h.store.filterPredicates().size(), 1);
    QCOMPARE(f.h.store.filterPredicates()[0].kind, FilterKind::notEmpty());
    QVERIFY(f.h.settle());
    QCOMPARE(figure(f.panel.model(), "Lignes").value, groupedInteger(cityRows - 1));

    // Once the statistics are closed, a click that was still possible adds nothing.
    f.h.store.clearFilters();
    QVERIFY(f.h.settle());
    StatValue* filled = f.panel.values()[1];
    // Once the statistics are closed, the store no longer serves them; the panel is then given a
    // model that still holds clickable values.
    f.h.store.closeStats();
    ColumnStatistics stale;
    stale.rows = 4;
    stale.count = 3;
    // 1 empty cell makes Renseignées and Vides clickable in this model.
    stale.empty = 1;
    f.panel.present(StatsPanelModel::of(f.h.store, stale));
    QVERIFY(filled->hasAction());
    // The button still has its action, yet the click must not add a filter while no statistics are
    // shown.
    QTest::mouseClick(filled, Qt::LeftButton, {}, QPoint(2, 4));
    QVERIFY(f.h.store.filterPredicates().isEmpty());
}

void ColumnStatsPanelTest::clickingAFrequentValueFiltersAndRecounts() {
    Fixture f(cities_);
    QVERIFY(f.ok);
    FrequentRow* lyon = f.panel.frequentRows()[1];
    // Clicking near the right edge at half of the 22-pixel height shows that the whole row, not
    // only its text, is the button.
    QTest::mouseClick(lyon, Qt::LeftButton, {}, QPoint(lyon->width() - 4, 11));
    QCOMPARE(f.h.store.filterPredicates().size(), 1);
    QCOMPARE(f.h.store.filterPredicates()[0].kind, FilterKind::oneOf({QStringLiteral("Lyon")}));
    QVERIFY(f.h.settle());
    const StatsPanelModel& model = f.panel.model();
    QCOMPARE(figure(model, "Lignes").value, groupedInteger(1000));
    QCOMPARE(figure(model, "Lignes").note, QStringLiteral("lignes filtrées"));
    // Among Lyon's rows no city cell is empty, so Vides loses its filter.
    QCOMPARE(figure(model, "Vides").filter, std::nullopt);
    QCOMPARE(f.panel.frequentRows().size(), 1);
    // With only Lyon left, its one frequent row covers every row.
    QCOMPARE(f.panel.frequentRows()[0]->percent(), QStringLiteral("100,0 %"));
}

void ColumnStatsPanelTest::theKeyboardReachesEveryClickableValue() {
    Fixture f(cities_);
    QVERIFY(f.ok);
    f.panel.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.panel));
    const QList<StatValue*> values = f.panel.values();
    const QList<FrequentRow*> rows = f.panel.frequentRows();
    // Focus given with the active-window reason, as an opening window gives it; it must not light
    // the value.
    values[1]->setFocus(Qt::ActiveWindowFocusReason);
    // Focus handed out by the window does not look like the pointer; focus from Tab does.
    QImage image = renderAtScale2(&f.panel);
    QCOMPARE(longestRunOf(image, values[1]->geometry(), TarnixTheme::accent()), 0);

    // Values without an action have Qt::NoFocus and are skipped, so Tab goes from Renseignées to
    // Vides, then through the three rows, and wraps back to Renseignées.
    const QList<QWidget*> expected = {values[2], rows[0], rows[1], rows[2], values[1]};
    for (QWidget* next : expected) {
        // Sent each time to whichever widget has focus now, so every step starts from where the
        // previous one left it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    image = renderAtScale2(&f.panel);
    // Focus reached with Tab lights the value: an accent underline across the value's width, minus
    // 2 device pixels for antialiased ends.
    QVERIFY(longestRunOf(image, values[1]->geometry(), TarnixTheme::accent()) >=
            values[1]->width() * 2 - 2);

    // From values[1], the first Backtab reaches rows[2] and the second rows[1], the Lyon row.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), rows[1]);
    // Space activates the focused button, just like a click.
    QTest::keyClick(rows[1], Qt::Key_Space);
    QCOMPARE(f.h.store.filterPredicates().size(), 1);
    QCOMPARE(f.h.store.filterPredicates()[0].kind, FilterKind::oneOf({QStringLiteral("Lyon")}));
    QVERIFY(f.h.settle());
}

void ColumnStatsPanelTest::estimatesAndSamplesAreSaidSo() {
    // An estimate needs millions of distinct values from the engine; the panel is given one.
    Fixture f(cities_);
    QVERIFY(f.ok);
    ColumnStatistics stats = *f.h.store.stats();
    // A copy of the real statistics is changed and handed to the panel, since the 3000-row file
    // never produces an estimate.
    stats.distinct = 12345;
    stats.distinctExact = false;
    stats.topExact = false;
    f.panel.present(StatsPanelModel::of(f.h.store, stats));
    const StatsFigure distinct = figure(f.panel.model(), "Distinctes");
    QCOMPARE(distinct.value, QStringLiteral("\u2248 ") + groupedInteger(12345));
    QCOMPARE(distinct.note, QStringLiteral("estimation"));
    QCOMPARE(distinct.filter, std::nullopt);
    QCOMPARE(f.panel.model().frequentNote, QStringLiteral("parmi les premières vues"));
    // values[3] is Distinctes, and its text equals the model's value.
    QCOMPARE(f.panel.values()[3]->text(), distinct.value);
}

void ColumnStatsPanelTest::theEmptyValueReadsVide() {
    Fixture f(cities_);
    QVERIFY(f.ok);
    ColumnStatistics stats = *f.h.store.stats();
    // An empty value with 1600 rows becomes the largest count, so its bar fills and Paris's share
    // drops to 1499/1600.
    stats.top.prepend({QString(), 1600, 0});
    f.panel.present(StatsPanelModel::of(f.h.store, stats));
    FrequentRow* empty = f.panel.frequentRows()[0];
    QCOMPARE(empty->value(), QString());
    // value() keeps the empty string, while the button's text reads "(vide)".
    QCOMPARE(empty->text(), QStringLiteral("(vide)"));
    QCOMPARE(empty->share(), 1.0);
    QCOMPARE(f.panel.frequentRows()[1]->share(), 1499.0 / 1600.0);
    QTest::mouseClick(empty, Qt::LeftButton);
    QCOMPARE(f.h.store.filterPredicates().size(), 1);
    // The filter matches the empty string itself, not the label "(vide)".
    QCOMPARE(f.h.store.filterPredicates()[0].kind, FilterKind::oneOf({QString()}));
    QVERIFY(f.h.settle());
}

void ColumnStatsPanelTest::noStatisticsAndNoRows() {
    StoreHarness h;
    // Nothing has been opened, so there is neither a column nor statistics, and the waiting text
    // is "Aucune donnée".
    ColumnStatsPanel panel(&h.store);
    QCOMPARE(panel.model().title, QString());
    QCOMPARE(panel.model().kind, QString());
    QCOMPARE(panel.model().waitingText, QStringLiteral("Aucune donnée"));
    QVERIFY(panel.values().isEmpty());
    QVERIFY(panel.frequentRows().isEmpty());
    QCOMPARE(panel.width(), ColumnStatsPanel::panelWidth);

    // No rows: no shares, empty percents, nothing divided by zero.
    ColumnStatistics stats;
    // Statistics with 0 rows and a single value counted 0.
    stats.top = {{QStringLiteral("x"), 0, 0}};
    panel.present(StatsPanelModel::of(h.store, stats));
    // With 0 rows shareNote gives nothing, so no figure carries a note, including the two cell
    // counts.
    for (const StatsFigure& f : panel.model().figures) QCOMPARE(f.note, std::nullopt);
    QCOMPARE(panel.frequentRows()[0]->percent(), QString());
    QCOMPARE(panel.frequentRows()[0]->barWidth(), 2.0);

    // A store that goes away leaves the panel as it was.
    auto store = std::make_unique<CsvDocumentStore>();
    ColumnStatsPanel orphan(store.get());
    // The store is destroyed before the refresh; the panel must keep its last model without
    // touching the store.
    store.reset();
    orphan.refresh();
    QCOMPARE(orphan.model().waitingText, QStringLiteral("Aucune donnée"));
}

void ColumnStatsPanelTest::whileTheJobRuns() {
    QTemporaryDir dir;
    StoreHarness h;
    // 400,000 rows keep the job running long enough to observe it right after showStats().
    QVERIFY(h.open(writeNumberedCsv(dir, QStringLiteral("medium.csv"), 400'000)));
    QVERIFY(h.settle());
    ColumnStatsPanel panel(&h.store);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));

    h.store.showStats(1);
    QVERIFY(h.store.statsRunning());
    QCOMPARE(panel.model().waitingText, QStringLiteral("Analyse de la colonne\u2026"));
    QVERIFY(panel.values().isEmpty());
    QVERIFY(panel.progressBar()->isVisible());
    // The bar sits above the panel's bottom margin rather than at the very edge.
    QVERIFY(panel.progressBar()->geometry().bottom() < panel.height() - 15);
    savePicture(renderAtScale2(&panel, true), "stats-panel-waiting");
    QVERIFY(h.settle());
    QVERIFY(!panel.progressBar()->isVisible());
    QCOMPARE(figure(panel.model(), "Lignes").value, groupedInteger(400'000));
    // The height with figures and no bar, for comparison once a new run starts.
    const int figuresHeight = panel.height();

    // Asked again: the figures stay, the new run's bar closes the panel beneath them.
    h.store.showStats(1);
    QVERIFY(h.store.statsRunning());
    QCOMPARE(figure(panel.model(), "Lignes").value, groupedInteger(400'000));
    QVERIFY(panel.progressBar()->isVisible());
    QVERIFY(panel.progressBar()->y() > panel.frequentRows().last()->geometry().bottom());
    // A second run keeps the figures and adds 10 of spacing plus the bar's height beneath them.
    QCOMPARE(panel.height(), figuresHeight + 10 + StatsProgressBar::barHeight);
    // Waits until the bar has moved or the job has already ended, whichever comes first.
    QVERIFY(h.waitUntil(
        [&] { return panel.progressBar()->fraction() > 0 || !h.store.statsRunning(); }));
    QVERIFY(h.settle());
    // Once the run settles, the bar is hidden and the panel returns to its height with figures
    // only.
    QCOMPARE(panel.height(), figuresHeight);

    // Another column empties the panel first.
    h.store.showStats(0);
    // The job on the new column may already be over, so any of the three states passes.
    QVERIFY(panel.values().isEmpty() || figure(panel.model(), "Lignes").value.isEmpty() ||
            !h.store.statsRunning());
    QVERIFY(h.settle());
}

void ColumnStatsPanelTest::drawing_data() {
    looks();
}

void ColumnStatsPanelTest::drawing() {
    QFETCH(bool, dark);
    useLook(dark);
    Fixture f(cities_);
    QVERIFY(f.ok);
    ColumnStatsPanel& panel = f.panel;
    const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
    const QPalette colours = panel.palette();
    const QColor background = TarnixTheme::background(colours);

    QImage image = renderAtScale2(&panel, true);
    savePicture(image, "stats-panel-" + look);
    // Rounded corners, no border of its own in the pop-up.
    QCOMPARE(pixelAt(image, 0.5, 0.5).alpha(), 0);
    // Device column 0 at mid-height is already background, so the pop-up has no border of its own.
    QVERIFY2(near(pixelAt(image, 0.25, panel.height() / 2.0), background),
             describe(pixelAt(image, 0.25, panel.height() / 2.0)));
    QVERIFY(near(pixelAt(image, 8, panel.height() / 2.0), background));

    // Plain figures in the text colour, labels in the secondary one.
    const QList<StatValue*> values = panel.values();
    // The strongest pixel stands for the text ink; the tolerance of 40 absorbs antialiasing and
    // hinting.
    const QColor rowsInk = strongestIn(image, values[0]->geometry(), background);
    QVERIFY2(near(rowsInk, TarnixTheme::text(colours), 40), describe(rowsInk));
    // The first clickable value is not lit by the focus the opening window gives it.
    const QColor filledInk = strongestIn(image, values[1]->geometry(), background);
    QVERIFY2(near(filledInk, TarnixTheme::text(colours), 40), describe(filledInk));
    const QRect label(16, values[0]->y(), ColumnStatsPanel::labelWidth, values[0]->height());
    const QColor labelInk = strongestIn(image, label, background);
    // The secondary colour is blended over the background before the comparison, which allows for
    // it being translucent.
    QVERIFY2(near(labelInk, blend(background, TarnixTheme::secondary(colours)), 40),
             describe(labelInk));

    // The divider spans the content above the frequent values.
    QVERIFY(panel.dividerTop());
    const QColor divider = TarnixTheme::divider(colours);
    // x = 20 and x = 360 lie just inside the 16-pixel padding on both sides, so the divider spans
    // the content width.
    QVERIFY(near(pixelAt(image, 20, *panel.dividerTop() + 0.5), divider));
    QVERIFY(near(pixelAt(image, 360, *panel.dividerTop() + 0.5), divider));

    // Bars: the largest fills its track with the accent at 0.55 over the track's tint; a third
    // of it leaves the rest of the track bare.
    const QColor track = blend(background, TarnixTheme::hover(colours));
    QColor quiet = TarnixTheme::accent();
    quiet.setAlphaF(0.55F);
    const QList<FrequentRow*> rows = panel.frequentRows();
    // Maps a fraction along a row's track to panel coordinates and reads the pixel at the track's
    // vertical centre.
    const auto barPoint = [&](int row, double at) {
        const QRectF t = rows[row]->trackRect().translated(rows[row]->pos());
        return pixelAt(image, t.left() + t.width() * at, t.center().y());
    };
    QVERIFY2(near(barPoint(0, 0.9), blend(track, quiet), 4), describe(barPoint(0, 0.9)));
    // Nice fills about 0.334 of its track, so 0.15 falls inside the filled part and 0.8 falls on
    // the bare track.
    QVERIFY2(near(barPoint(2, 0.15), blend(track, quiet), 4), describe(barPoint(2, 0.15)));
    QVERIFY2(near(barPoint(2, 0.8), track, 3), describe(barPoint(2, 0.8)));

    // Pointer over "Vides": accent, underlined in accent. Over a frequent row: the row tints,
    // and its bar deepens.
    hover(values[2]);
    hover(rows[0]);
    QVERIFY(values[2]->hovering());
    QVERIFY(rows[0]->hovering());
    image = renderAtScale2(&panel);
    savePicture(image, "stats-panel-hover-" + look);
    QVERIFY(longestRunOf(image, values[2]->geometry(), TarnixTheme::accent()) >=
            values[2]->width() * 2 - 2);
    const QColor lit = blend(background, TarnixTheme::hover(colours));
    const QRect litRow = rows[0]->geometry();
    // A hovered row is tinted with the hover colour over the background; 3 pixels in from its left
    // edge is outside its text and bar.
    QVERIFY2(near(pixelAt(image, litRow.left() + 3, litRow.center().y()), lit, 2),
             describe(pixelAt(image, litRow.left() + 3, litRow.center().y())));
    QColor deep = TarnixTheme::accent();
    deep.setAlphaF(0.75F);
    // Over the row's tint the track adds another hover layer, and the bar deepens to alpha 0.75 on
    // top of both.
    QVERIFY2(near(barPoint(0, 0.5), blend(blend(lit, TarnixTheme::hover(colours)), deep), 4),
             describe(barPoint(0, 0.5)));
    // A value without action never lights up.
    hover(values[0]);
    // enterEvent sets hovering only when there is an action, so the plain Lignes value stays
    // unlit.
    QVERIFY(!values[0]->hovering());
    unhover(values[2]);
    unhover(rows[0]);
    QVERIFY(!values[2]->hovering());

    // "(vide)" in the tertiary colour, and a running analysis's bar under the figures.
    ColumnStatistics stats = *f.h.store.stats();
    stats.top.prepend({QString(), 1600, 0});
    StatsPanelModel model = StatsPanelModel::of(f.h.store, stats);
    // Forces the running state with the bar half done: the accent at a quarter of its width, the
    // divider at three quarters.
    model.running = true;
    model.progress = 0.5;
    panel.present(model);
    image = renderAtScale2(&panel);
    savePicture(image, "stats-panel-vide-running-" + look);
    // A 40 × 14 area starting at the row's padding, where "(vide)" is drawn.
    const QRect vide(panel.frequentRows()[0]->x() + FrequentRow::padding,
                     panel.frequentRows()[0]->y() + 4, 40, 14);
    const QColor videInk = strongestIn(image, vide, background);
    QVERIFY2(near(videInk, blend(background, TarnixTheme::tertiary(colours)), 30),
             describe(videInk));
    const QRect bar = panel.progressBar()->geometry();
    QVERIFY(near(pixelAt(image, bar.left() + bar.width() * 0.25, bar.center().y() + 0.5),
                 TarnixTheme::accent(), 3));
    QVERIFY(
        near(pixelAt(image, bar.left() + bar.width() * 0.75, bar.center().y() + 0.5), divider, 3));

    // Long texts are shortened in the middle and leave the right padding bare.
    stats.min = QStringLiteral("Aaaaaa, une valeur bien trop longue pour tenir sur la ligne, zzz");
    stats.top[1].value = QStringLiteral("Une ville au nom interminable, vraiment très long");
    model = StatsPanelModel::of(f.h.store, stats);
    model.title =
        QStringLiteral("Une colonne au titre vraiment long, qui ne tient pas sur une ligne");
    panel.present(model);
    image = renderAtScale2(&panel, true);
    savePicture(image, "stats-panel-long-" + look);
    // text() keeps the whole value, while its geometry stays clear of the 16-pixel right padding.
    QVERIFY(panel.values()[4]->text().size() > 40);
    QVERIFY(panel.values()[4]->geometry().right() < ColumnStatsPanel::panelWidth - 16);
    // A 10-pixel strip inside the right padding, clear of the top and bottom 16, must hold nothing
    // but background.
    const QRect rightPadding(ColumnStatsPanel::panelWidth - 15, 16, 10, panel.height() - 32);
    const QColor stray = strongestIn(image, rightPadding, background);
    QVERIFY2(near(stray, background, 2), describe(stray));
    // Restores the light look that the other tests expect.
    useLook(false);
}

void ColumnStatsPanelTest::inlineBorderAndShadow_data() {
    looks();
}

void ColumnStatsPanelTest::inlineBorderAndShadow() {
    QFETCH(bool, dark);
    useLook(dark);
    StoreHarness h;
    QVERIFY(h.open(cities_));
    // Switched to inline before the panel is built, so the panel starts with its border and
    // shadow.
    h.store.setStatsInline(true);
    h.store.showStats(City);
    QVERIFY(h.settle());
    // The window keeps the panel 14 from its edges.
    QWidget host;
    host.setAutoFillBackground(true);
    auto* panel = new ColumnStatsPanel(&h.store, &host);
    panel->move(14, 14);
    // A margin of 14 on each side leaves room for the shadow and for reading the host's own
    // colour.
    host.resize(panel->width() + 28, panel->height() + 28);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    const QImage image = renderAtScale2(&host);
    savePicture(image, dark ? "stats-panel-inline-dark" : "stats-panel-inline-light");
    const QPalette colours = panel->palette();
    const QColor around = host.palette().color(QPalette::Window);
    const qreal middle = 14 + panel->height() / 2.0;
    // 14.25 reads device column 28, the panel's first device column, which carries the
    // divider-coloured border.
    QVERIFY2(near(pixelAt(image, 14.25, middle), TarnixTheme::divider(colours), 3),
             describe(pixelAt(image, 14.25, middle)));
    // Just inside the border, the panel's own background.
    QVERIFY(near(pixelAt(image, 15.5 + 2, middle), TarnixTheme::background(colours)));
    // Shadow: darker below the panel than far to its side.
    const QColor below = pixelAt(image, 14 + panel->width() / 2.0, 14 + panel->height() + 4);
    QVERIFY2(distance(below, around) >= 6 && below.lightness() < around.lightness(),
             describe(below) + " around " + describe(around));
    // The host's corner at (2, 2) is far from the panel and keeps the plain window colour.
    QVERIFY(near(pixelAt(image, 2, 2), around, 2));

    // Back in the pop-up: no border, no shadow.
    h.store.setStatsInline(false);
    // Leaving inline mode removes the graphics effect that draws the shadow.
    QVERIFY(!panel->graphicsEffect());
    const QImage plain = renderAtScale2(&host);
    QVERIFY(near(pixelAt(plain, 14.25, middle), TarnixTheme::background(colours)));
    // Without the effect, the area below the panel goes back to the host's colour.
    QVERIFY(near(pixelAt(plain, 14 + panel->width() / 2.0, 14 + panel->height() + 4), around, 2));
    useLook(false);
}

TARNIX_QTEST_MAIN(ColumnStatsPanelTest)
#include "column_stats_panel_test.moc"
