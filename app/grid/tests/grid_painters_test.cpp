// The row, header and cell painters, drawn at scale 2 in the light and the dark look: chosen
// pixels must have the stated tints, lines, outline and text placement.
#include <QApplication>
#include <QPainter>
#include <QTest>

#include "csv_cell_view.hpp"
#include "csv_header_cell.hpp"
#include "csv_row_view.hpp"
#include "grid_test_support.hpp"
#include "qt_test_main.hpp"
#include "table_color.hpp"
#include "tarnix_theme.hpp"

using namespace tarnix;
using namespace tarnix::testing;

namespace {

// Logical size of every painted row; canvas() doubles it, so a row is a 480 by 52 device-pixel
// image.
constexpr int rowWidth = 240;
constexpr int rowHeight = 26;
// Start 60 and width 100, so a selected column covers logical x 60 to 160, which is device columns
// 120 to 319 at scale 2.
constexpr ColumnSpan selectedSpan{60, 100};

// Makes an image twice the logical size with device pixel ratio 2, so painters that work in
// logical coordinates draw at scale 2. It is filled with the surface colour, which every test
// treats as the background that untouched pixels keep.
QImage canvas(int width, int height) {
    QImage image(width * 2, height * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(TarnixTheme::surface());
    return image;
}

// Paints a row over its whole logical rectangle. The span depends only on whether selectedColumn
// is set, not on its value, so any selected column paints at logical 60 to 160.
QImage paintedRow(const CsvRowView& row) {
    QImage image = canvas(rowWidth, rowHeight);
    QPainter painter(&image);
    const std::optional<ColumnSpan> span =
        row.selectedColumn ? std::optional<ColumnSpan>(selectedSpan) : std::nullopt;
    row.paint(painter, QRectF(0, 0, rowWidth, rowHeight), span, QGuiApplication::palette());
    return image;
}

// Headers are painted 28 logical pixels tall, at the width the caller gives.
QImage paintedHeader(const CsvHeaderCell& cell, int width) {
    QImage image = canvas(width, 28);
    QPainter painter(&image);
    cell.paint(painter, QRectF(0, 0, width, 28), QGuiApplication::palette());
    return image;
}

// Cells use the row height, so the vertical placement checks match a cell drawn inside a row.
QImage paintedCell(const CsvCellView& cell, int width) {
    QImage image = canvas(width, rowHeight);
    QPainter painter(&image);
    cell.paint(painter, QRectF(0, 0, width, rowHeight), QGuiApplication::palette());
    return image;
}

// The accent with its alpha replaced, for example by CsvRowView::matchAlpha. The tests then blend
// it over the surface to get the colour a painted tint should leave.
QColor accentAt(qreal alpha) {
    QColor color = TableColor::accent();
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

// Sum of channel differences.
int distance(const QColor& a, const QColor& b) {
    // Alpha is ignored. For example, (10, 20, 30) against (13, 18, 30) gives 3 + 2 + 0 = 5. The
    // tests use it only to ask which of two candidate colours an ink is closer to.
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

// Stacks pictures into one, for looking at them.
class Gallery {
  public:
    void add(const QImage& image) { images_.append(image); }
    // The sheet is as wide as the widest image and as tall as all of them plus an 8 pixel gap
    // after each one; the gray fill shows the gaps.
    QImage picture() const {
        int width = 0;
        int height = 0;
        for (const QImage& image : images_) {
            width = std::max(width, image.width());
            height += image.height() + 8;
        }
        QImage sheet(width, height, QImage::Format_ARGB32_Premultiplied);
        sheet.fill(Qt::gray);
        QPainter painter(&sheet);
        int y = 0;
        for (QImage image : images_) {
            // The loop variable is a copy, so the stored images keep ratio 2. With ratio 1,
            // drawImage places each image at its device size, pixel for pixel, instead of
            // shrinking it to its logical size.
            image.setDevicePixelRatio(1);
            painter.drawImage(0, y, image);
            y += image.height() + 8;
        }
        return sheet;
    }

  private:
    QList<QImage> images_;
};

}  // namespace

// Qt runs each *_data slot to build the rows of the matching test, then runs the test once per
// row. QFETCH reads that row's columns.
class GridPaintersTest : public QObject {
    Q_OBJECT

  private slots:
    void rowTints_data();
    void rowTints();
    void currentMatchLines_data() { looks(); }
    void currentMatchLines();
    void selectedCellOutline_data();
    void selectedCellOutline();
    void headerArrowAndColours_data();
    void headerArrowAndColours();
    void headerTruncatesWithinInsets_data() { looks(); }
    void headerTruncatesWithinInsets();
    void cellTextPlacement_data();
    void cellTextPlacement();
    void gallery_data() { looks(); }
    void gallery();

  private:
    // Supplies only the dark column, with one light row and one dark row, for tests that vary
    // nothing but the look.
    static void looks() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
};

// The fill a row test expects at a point outside any outline and line.
enum class Tint { None, Hover, Selection, Match, Current };
// Needed so Tint and std::optional<bool> can be used as QTest columns and read back by QFETCH.
Q_DECLARE_METATYPE(Tint)
Q_DECLARE_METATYPE(std::optional<bool>)

void GridPaintersTest::rowTints_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<RowMatch>("match");
    QTest::addColumn<Tint>("tint");
    struct Case {
        const char* name;
        bool hovered;
        bool selected;
        RowMatch match;
        Tint tint;
    };
    // The cases encode precedence. Selection beats hover, a match beats both hover and selection,
    // and the current match beats hover.
    const Case cases[] = {
        {"plain", false, false, RowMatch::None, Tint::None},
        {"hovered", true, false, RowMatch::None, Tint::Hover},
        {"selected", false, true, RowMatch::None, Tint::Selection},
        {"selected and hovered", true, true, RowMatch::None, Tint::Selection},
        {"match", false, false, RowMatch::Match, Tint::Match},
        {"match beats hover", true, false, RowMatch::Match, Tint::Match},
        {"match beats selection", false, true, RowMatch::Match, Tint::Match},
        {"current match", false, false, RowMatch::Current, Tint::Current},
        {"current match beats hover", true, false, RowMatch::Current, Tint::Current},
    };
    // Each case runs in both looks, giving 18 rows named, for example, "dark, match beats hover".
    for (const bool dark : {false, true}) {
        for (const Case& c : cases) {
            QTest::addRow("%s, %s", dark ? "dark" : "light", c.name)
                << dark << c.hovered << c.selected << c.match << c.tint;
        }
    }
}

void GridPaintersTest::rowTints() {
    QFETCH(bool, dark);
    QFETCH(bool, hovered);
    QFETCH(bool, selected);
    QFETCH(RowMatch, match);
    QFETCH(Tint, tint);
    useLook(dark);
    CsvRowView row;
    row.hovered = hovered;
    // Column 2 only marks the row as selected; paintedRow always uses the fixed span.
    if (selected) row.selectedColumn = 2;
    row.match = match;
    const QImage image = paintedRow(row);

    const QColor surface = TarnixTheme::surface();
    // None keeps the plain surface. Every other tint is its colour blended over the surface.
    QColor expected = surface;
    switch (tint) {
        case Tint::None:
            break;
        case Tint::Hover:
            expected = blend(surface, TableColor::hover());
            break;
        case Tint::Selection:
            expected = blend(surface, TableColor::selection());
            break;
        case Tint::Match:
            expected = blend(surface, accentAt(CsvRowView::matchAlpha));
            break;
        case Tint::Current:
            expected = blend(surface, accentAt(CsvRowView::currentAlpha));
            break;
    }
    // Away from the outline and from the current match's lines.
    const QColor seen = pixelAt(image, rowWidth - 20, rowHeight / 2);
    QVERIFY2(near(seen, expected), qPrintable(describe(seen) + " != " + describe(expected)));
}

void GridPaintersTest::currentMatchLines() {
    QFETCH(bool, dark);
    useLook(dark);
    CsvRowView row;
    row.match = RowMatch::Current;
    const QImage image = paintedRow(row);
    const QColor fill = blend(TarnixTheme::surface(), accentAt(CsvRowView::currentAlpha));
    const QColor line = blend(fill, accentAt(CsvRowView::currentLineAlpha));
    // Logical 0, 100 and 239.5 map to device columns 0, 200 and 479, which are the first, a middle
    // and the last pixel column.
    for (const qreal x : {0.0, 100.0, rowWidth - 0.5}) {
        // One logical pixel (two device rows) at the top and at the bottom.
        QVERIFY(near(image.pixelColor(static_cast<int>(x * 2), 0), line));
        QVERIFY(near(image.pixelColor(static_cast<int>(x * 2), 1), line));
        QVERIFY(near(image.pixelColor(static_cast<int>(x * 2), rowHeight * 2 - 1), line));
        QVERIFY(near(image.pixelColor(static_cast<int>(x * 2), rowHeight * 2 - 2), line));
        // Device rows 2 and 49 already show the fill, so each line is exactly one logical pixel
        // thick.
        QVERIFY(near(image.pixelColor(static_cast<int>(x * 2), 2), fill));
        QVERIFY(near(image.pixelColor(static_cast<int>(x * 2), rowHeight * 2 - 3), fill));
    }
}

// One look column and one match column, three rows per look. It checks that the outline stays the
// same whatever tint lies under the row.
void GridPaintersTest::selectedCellOutline_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<RowMatch>("match");
    for (const bool dark : {false, true}) {
        QTest::addRow("%s, selected row", dark ? "dark" : "light") << dark << RowMatch::None;
        QTest::addRow("%s, on a match", dark ? "dark" : "light") << dark << RowMatch::Match;
        QTest::addRow("%s, on the current match", dark ? "dark" : "light")
            << dark << RowMatch::Current;
    }
}

void GridPaintersTest::selectedCellOutline() {
    QFETCH(bool, dark);
    QFETCH(RowMatch, match);
    useLook(dark);
    CsvRowView row;
    row.selectedColumn = 2;
    row.match = match;
    const QImage image = paintedRow(row);

    const QColor surface = TarnixTheme::surface();
    QColor tint = blend(surface, TableColor::selection());
    // The expected tint follows the same precedence as rowTints: a match or current match replaces
    // the selection tint.
    if (match == RowMatch::Match) tint = blend(surface, accentAt(CsvRowView::matchAlpha));
    if (match == RowMatch::Current) tint = blend(surface, accentAt(CsvRowView::currentAlpha));
    // The cell's inside is the outline fill blended over the row's tint, not over the bare
    // surface.
    const QColor inside = blend(tint, accentAt(CsvRowView::outlineFillAlpha));
    const QColor accent = TableColor::accent();
    const int mid = rowHeight;  // device row in the middle

    // The stroke, 1.5 wide, centred 1.5 inside the column's edges: device columns 122-123 on
    // the left (logical 60.75-62.25) and 316-317 on the right (logical 158.25-159.75).
    QVERIFY2(near(image.pixelColor(122, mid), accent, 6),
             qPrintable(describe(image.pixelColor(122, mid))));
    QVERIFY(near(image.pixelColor(317, mid), accent, 6));
    // Device column 220 is logical 110, the middle of the column. The stroke runs from logical
    // 0.75 to 2.25, which is device 1.5 to 4.5, so device row 2 is inside it; by the same sum, row
    // 49 is inside the bottom stroke. A tolerance of 6 allows for edge blending.
    QVERIFY(near(image.pixelColor(220, 2), accent, 6));
    QVERIFY(near(image.pixelColor(220, rowHeight * 2 - 3), accent, 6));
    // The cell's inside carries the outline's fill over the row's tint.
    QVERIFY2(near(pixelAt(image, 110, rowHeight / 2), inside),
             qPrintable(describe(pixelAt(image, 110, rowHeight / 2)) + " != " + describe(inside)));
    // Outside the column: the row's tint only.
    QVERIFY(near(pixelAt(image, 30, rowHeight / 2), tint));
    QVERIFY(near(pixelAt(image, 200, rowHeight / 2), tint));
    // The corners are rounded (radius 4): the outline's bounding corner stays the row's tint.
    QVERIFY(near(image.pixelColor(123, 3), tint, 6));
    QVERIFY(near(image.pixelColor(316, rowHeight * 2 - 4), tint, 6));
}

void GridPaintersTest::headerArrowAndColours_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("numeric");
    // An empty optional means this column has no sort. Together with pending it is the case where
    // another column's sort is pending.
    QTest::addColumn<std::optional<bool>>("ascending");
    QTest::addColumn<bool>("pending");
    for (const bool dark : {false, true}) {
        const char* look = dark ? "dark" : "light";
        QTest::addRow("%s, numeric, applied", look) << dark << true << std::optional(true) << false;
        QTest::addRow("%s, text, applied", look) << dark << false << std::optional(false) << false;
        QTest::addRow("%s, numeric, pending", look) << dark << true << std::optional(false) << true;
        QTest::addRow("%s, text, pending", look) << dark << false << std::optional(true) << true;
        QTest::addRow("%s, text, other column pending", look)
            << dark << false << std::optional<bool>() << true;
        QTest::addRow("%s, numeric, unsorted", look)
            << dark << true << std::optional<bool>() << false;
    }
}

void GridPaintersTest::headerArrowAndColours() {
    QFETCH(bool, dark);
    QFETCH(bool, numeric);
    QFETCH(std::optional<bool>, ascending);
    QFETCH(bool, pending);
    useLook(dark);
    constexpr int width = 200;
    CsvHeaderCell cell;
    cell.title = QStringLiteral("Montant");
    cell.numeric = numeric;
    cell.sortAscending = ascending;
    cell.sortPending = pending;
    const QImage image = paintedHeader(cell, width);
    const QColor surface = TarnixTheme::surface();
    // The test treats the runs as groups of non-surface device columns, using their first and last
    // columns for alignment and for telling the arrow from the title.
    const QList<InkRun> runs = inkRuns(image, 0, image.height(), surface);
    QVERIFY(!runs.isEmpty());

    // Alignment within the insets: right for numeric columns, left for the others.
    if (numeric) {
        // With a 12 logical-pixel inset, a numeric title must end between device 370 and 376 on a
        // 200 wide header. A text title must start between device 24 and 30.
        QVERIFY2(runs.last().last <= (width - 12) * 2 && runs.last().last >= (width - 15) * 2,
                 qPrintable(QString::number(runs.last().last)));
    } else {
        QVERIFY2(runs.first().first >= 12 * 2 && runs.first().first <= 15 * 2,
                 qPrintable(QString::number(runs.first().first)));
    }

    const QColor secondary = blend(surface, TarnixTheme::secondary());
    const QColor label = blend(surface, TarnixTheme::text());
    const int top = 0;
    const int bottom = image.height();
    // An empty optional converts to false, so both the unsorted row and the "other column pending"
    // row take this branch.
    if (!ascending) {
        // The title alone, in the secondary colour.
        QCOMPARE(runs.size(), 1);
        const QColor ink = strongestIn(image, runs[0].first, runs[0].last, top, bottom, surface);
        QVERIFY2(distance(ink, secondary) < distance(ink, label), qPrintable(describe(ink)));
        // No bluish pixel anywhere means no arrow is drawn at all.
        QVERIFY(!hasBluishPixel(image, 0, image.width() - 1, top, bottom));
        return;
    }
    // Two groups: the arrow first for numeric columns, last for the others.
    QCOMPARE(runs.size(), 2);
    const InkRun arrow = numeric ? runs.first() : runs.last();
    const InkRun title = numeric ? runs.last() : runs.first();
    // The arrow must also be the narrower group, which checks that the left-or-right choice above
    // picked the right group.
    QVERIFY(arrow.last - arrow.first < title.last - title.first);
    const QColor titleInk = strongestIn(image, title.first, title.last, top, bottom, surface);
    if (pending) {
        // Pending: a tertiary arrow and a secondary title.
        const QColor tertiary = blend(surface, TarnixTheme::tertiary());
        const QColor arrowInk = strongestIn(image, arrow.first, arrow.last, top, bottom, surface);
        QVERIFY2(distance(arrowInk, tertiary) < distance(arrowInk, secondary),
                 qPrintable(describe(arrowInk)));
        QVERIFY2(distance(titleInk, secondary) < distance(titleInk, tertiary),
                 qPrintable(describe(titleInk)));
        QVERIFY(!hasBluishPixel(image, 0, image.width() - 1, top, bottom));
    } else {
        // Applied: an accent arrow and a title in the label colour.
        QVERIFY(hasBluishPixel(image, arrow.first, arrow.last, top, bottom));
        QVERIFY(!hasBluishPixel(image, title.first, title.last, top, bottom));
        QVERIFY2(distance(titleInk, label) < distance(titleInk, secondary),
                 qPrintable(describe(titleInk)));
    }
}

void GridPaintersTest::headerTruncatesWithinInsets() {
    QFETCH(bool, dark);
    useLook(dark);
    // At 100 logical wide, the ink must stay within device 24 to 175. It must reach past device
    // 152 on the right and start before device 32.
    constexpr int width = 100;
    for (const bool numeric : {false, true}) {
        CsvHeaderCell cell;
        cell.title = QStringLiteral("Une colonne au titre vraiment très long");
        cell.numeric = numeric;
        // Each cell is sorted ascending and applied, so an arrow would be accent coloured. The
        // QCOMPARE below uses that to tell whether the arrow survived.
        cell.sortAscending = true;
        const QImage image = paintedHeader(cell, width);
        const QList<InkRun> runs = inkRuns(image, 0, image.height(), TarnixTheme::surface(), 1);
        QVERIFY(!runs.isEmpty());
        QVERIFY2(runs.first().first >= 12 * 2, qPrintable(QString::number(runs.first().first)));
        QVERIFY2(runs.last().last < (width - 12) * 2,
                 qPrintable(QString::number(runs.last().last)));
        // The text fills the room it has: it is cut, not dropped.
        QVERIFY(runs.last().last > (width - 24) * 2);
        QVERIFY(runs.first().first < 16 * 2);
        // A numeric column keeps its leading arrow; a text column loses its trailing one.
        QCOMPARE(hasBluishPixel(image, 0, image.width() - 1, 0, image.height()), numeric);
    }
    // No room at all draws nothing and does not fail.
    CsvHeaderCell tiny;
    tiny.title = QStringLiteral("Titre");
    // Width 20 minus two 12-pixel insets leaves -4 logical pixels of room.
    const QImage image = paintedHeader(tiny, 20);
    QVERIFY(inkRuns(image, 0, image.height(), TarnixTheme::surface()).isEmpty());
}

void GridPaintersTest::cellTextPlacement_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("numeric");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("cut");
    // Five rows per look, ten in all. The 200000-character row pushes the cutting to a very long
    // input.
    for (const bool dark : {false, true}) {
        const char* look = dark ? "dark" : "light";
        QTest::addRow("%s, text at the left", look) << dark << "Paris" << false << 200 << false;
        QTest::addRow("%s, number at the right", look) << dark << "1234.50" << true << 200 << false;
        QTest::addRow("%s, long text cut", look)
            << dark << QString("Une note bien trop longue pour sa colonne, et plus encore") << false
            << 120 << true;
        QTest::addRow("%s, long number cut", look)
            << dark << "123456789012345678901234567890" << true << 100 << true;
        QTest::addRow("%s, huge text", look)
            << dark << QString(200000, QChar('w')) << false << 150 << true;
    }
}

void GridPaintersTest::cellTextPlacement() {
    QFETCH(bool, dark);
    QFETCH(QString, text);
    QFETCH(bool, numeric);
    QFETCH(int, width);
    QFETCH(bool, cut);
    useLook(dark);
    CsvCellView cell;
    cell.text = text;
    cell.numeric = numeric;
    const QImage image = paintedCell(cell, width);
    const QColor surface = TarnixTheme::surface();
    const QList<InkRun> runs = inkRuns(image, 0, image.height(), surface, 1);
    QVERIFY(!runs.isEmpty());
    const int left = runs.first().first;
    const int right = runs.last().last;
    // Every row, cut or not, must keep its ink inside the 12 logical-pixel insets on both sides.
    QVERIFY2(left >= 12 * 2 && right < (width - 12) * 2,
             qPrintable(QStringLiteral("%1..%2").arg(left).arg(right)));
    if (numeric) {
        // A number ends in the last two logical pixels before the right inset. At width 200 that
        // is device 372 to 375.
        QVERIFY2(right >= (width - 14) * 2, qPrintable(QString::number(right)));
    } else {
        QVERIFY2(left <= 14 * 2, qPrintable(QString::number(left)));
    }
    // A cut text fills its room but for the last character it could not fit.
    if (cut)
        QVERIFY2(right - left >= (width - 24 - 12) * 2, qPrintable(QString::number(right - left)));
    // One line, centred: ink stays off the row's top and bottom edges.
    for (int x = left; x <= right; ++x) {
        QVERIFY(near(image.pixelColor(x, 2), surface, 24));
        QVERIFY(near(image.pixelColor(x, image.height() - 3), surface, 24));
    }
    const QColor ink = strongestIn(image, left, right, 0, image.height(), surface);
    const QColor label = blend(surface, TarnixTheme::text());
    // The tolerance of 40 covers edge blending in the strongest pixel found.
    QVERIFY2(near(ink, label, 40), qPrintable(describe(ink) + " vs " + describe(label)));
}

void GridPaintersTest::gallery() {
    QFETCH(bool, dark);
    useLook(dark);
    Gallery sheet;
    // Three match states, two hover states, and each row drawn unselected then selected: 12 rows.
    // The same row object is reused, so selectedColumn is set only for the second add.
    for (const RowMatch match : {RowMatch::None, RowMatch::Match, RowMatch::Current}) {
        for (const bool hovered : {false, true}) {
            CsvRowView row;
            row.hovered = hovered;
            row.match = match;
            sheet.add(paintedRow(row));
            row.selectedColumn = 2;
            sheet.add(paintedRow(row));
        }
    }
    for (const bool numeric : {false, true}) {
        for (const bool pending : {false, true}) {
            CsvHeaderCell cell;
            cell.title = numeric ? QStringLiteral("Montant") : QStringLiteral("Ville");
            cell.numeric = numeric;
            // Applied headers sort ascending; pending ones sort descending.
            cell.sortAscending = !pending;
            cell.sortPending = pending;
            sheet.add(paintedHeader(cell, 160));
        }
    }
    CsvCellView text;
    text.text = QStringLiteral("Une note bien trop longue pour sa colonne");
    sheet.add(paintedCell(text, 160));
    CsvCellView number;
    number.text = QStringLiteral("-1234.50");
    number.numeric = true;
    sheet.add(paintedCell(number, 160));
    // The sheet holds 18 pictures for a person to look at. The test checks only that the file
    // exists; no pixel is compared here.
    const QString path = savePicture(sheet.picture(), dark ? "painters-dark" : "painters-light");
    QVERIFY(QFile::exists(path));
}

TARNIX_QTEST_MAIN(GridPaintersTest)
#include "grid_painters_test.moc"
