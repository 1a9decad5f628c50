// Rows painted by the worker thread together with the calling thread must be the rows the
// calling thread alone paints, pixel for pixel: same font, same texts, same tints. A row seen
// painted is painted; a worker that never gets to a list, many lists in a row and a worker
// destroyed while idle must all leave every row painted and nothing waiting; a row the caller
// takes for itself is left to it.
#include <QApplication>
#include <QTest>

#include <deque>
#include <vector>

#include "qt_test_main.hpp"
#include "row_paint_worker.hpp"
#include "table_color.hpp"
#include "table_font.hpp"
#include "tarnix_theme.hpp"

using namespace tarnix;

namespace {

constexpr int rowHeight = 26;

RowScene scene() {
    RowScene scene;
    scene.palette = QGuiApplication::palette();
    scene.surface = TarnixTheme::surface(scene.palette);
    scene.hairline = TableColor::hairline(scene.palette);
    scene.width = 420;
    scene.rowHeight = rowHeight;
    scene.firstColumn = 0;
    scene.spans = {{0, 60}, {60, 120}, {180, 240}};
    scene.numeric = {true, false, false};
    return scene;
}

// Looks of `count` rows: numbers, accented names, a text long enough to be cut, an empty cell,
// and now and then a hovered, selected or matching row.
std::deque<RowImageCache::Look> looks(int count) {
    std::deque<RowImageCache::Look> looks;
    for (int i = 0; i < count; ++i) {
        RowImageCache::Look look;
        look.texts = {QString::number(i * 137 - 20),
                      i % 3 == 0 ? QStringLiteral("Hélène Œuvre") : QString(),
                      QStringLiteral("note %1 — ").arg(i).repeated(1 + i % 5)};
        look.tint.hovered = i % 7 == 1;
        if (i % 5 == 2) look.tint.selectedColumn = 1;
        if (i % 6 == 3) look.tint.match = RowMatch::Match;
        looks.push_back(std::move(look));
    }
    return looks;
}

std::vector<QImage> blankImages(int count) {
    std::vector<QImage> images;
    for (int i = 0; i < count; ++i) {
        QImage image(420 * 2, rowHeight * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        images.push_back(std::move(image));
    }
    return images;
}

std::vector<RowJob> jobsFor(const std::deque<RowImageCache::Look>& looks,
                            std::vector<QImage>& images) {
    std::vector<RowJob> jobs;
    for (size_t i = 0; i < looks.size(); ++i) {
        std::optional<ColumnSpan> span;
        if (looks[i].tint.selectedColumn) span = ColumnSpan{60, 120};
        jobs.push_back(RowJob{&looks[i], span, &images[i]});
    }
    return jobs;
}

}  // namespace

class RowPaintWorkerTest : public QObject {
    Q_OBJECT

  private slots:
    void sharedPaintsEqualTheCallersAlone();
    void manyBatchesAndOneRowBatchesFinish();
    void rowsTakenByTheCallerAreLeftToIt();
    void destroyedIdleOrUnused();
};

void RowPaintWorkerTest::sharedPaintsEqualTheCallersAlone() {
    const RowScene rows = scene();
    const std::deque<RowImageCache::Look> rowLooks = looks(40);

    std::vector<QImage> alone = blankImages(40);
    RowPainter own(TableFont::cell());
    for (const RowJob& job : jobsFor(rowLooks, alone)) own.paint(job, rows);

    // The rows hold text: the name cell of row 0 has pixels far from the surface.
    int inked = 0;
    for (int x = 2 * 60; x < 2 * 180; ++x) {
        for (int y = 0; y < 2 * rowHeight - 4; ++y)
            inked += alone[0].pixelColor(x, y).lightness() < 128 ? 1 : 0;
    }
    QVERIFY(inked > 20);

    std::vector<QImage> shared = blankImages(40);
    RowPaintWorker worker(TableFont::unsharedCell());
    RowPainter caller(TableFont::cell());
    // Twice: the second time the worker's shaped texts come from its cache.
    for (int round = 0; round < 2; ++round) {
        const std::vector<RowJob> jobs = jobsFor(rowLooks, shared);
        RowPaintWorker::Session session(worker, jobs, rows, caller, 1000);
        // What the grid does meanwhile: read each row as soon as it is seen painted.
        std::vector<bool> seen(jobs.size(), false);
        const auto readPainted = [&] {
            for (size_t i = 0; i < jobs.size(); ++i) {
                if (seen[i] || !session.painted(i)) continue;
                seen[i] = true;
                QVERIFY2(shared[i] == alone[i], qPrintable(QStringLiteral("row %1").arg(i)));
            }
        };
        readPainted();
        while (session.paintNext()) readPainted();
        session.finish();
        readPainted();
        for (int i = 0; i < 40; ++i) {
            QVERIFY2(shared[static_cast<size_t>(i)] == alone[static_cast<size_t>(i)],
                     qPrintable(QStringLiteral("row %1, round %2").arg(i).arg(round)));
        }
    }
}

void RowPaintWorkerTest::manyBatchesAndOneRowBatchesFinish() {
    const RowScene rows = scene();
    RowPaintWorker worker(TableFont::unsharedCell());
    RowPainter caller(TableFont::cell());
    // Batches of every size from empty up, back to back: the worker is sometimes still asleep,
    // sometimes just done, when the next one comes.
    for (int size = 0; size < 60; ++size) {
        const std::deque<RowImageCache::Look> rowLooks = looks(size % 12);
        std::vector<QImage> images = blankImages(size % 12);
        const std::vector<RowJob> jobs = jobsFor(rowLooks, images);
        {
            RowPaintWorker::Session session(worker, jobs, rows, caller, 1000);
            // Every other list is left to the session's end alone.
            if (size % 2 == 0) {
                while (session.paintNext()) {
                }
            }
        }
        for (const QImage& image : images) {
            // Painted: the surface covers the transparent start.
            QCOMPARE(image.pixelColor(2, 2).alpha(), 255);
        }
    }
}

// The caller may take rows to paint its own way (the grid paints them through its painter): each
// row goes either to it or to a painter, never to both, and one it took is never painted.
void RowPaintWorkerTest::rowsTakenByTheCallerAreLeftToIt() {
    const RowScene rows = scene();
    const std::deque<RowImageCache::Look> rowLooks = looks(40);
    std::vector<QImage> images = blankImages(40);
    RowPaintWorker worker(TableFont::unsharedCell());
    RowPainter caller(TableFont::cell());
    const std::vector<RowJob> jobs = jobsFor(rowLooks, images);
    std::vector<bool> taken(jobs.size(), false);
    {
        RowPaintWorker::Session session(worker, jobs, rows, caller, 1000);
        while (const std::optional<size_t> index = session.takeNext()) {
            QVERIFY(*index < jobs.size());
            QVERIFY(!taken[*index]);
            taken[*index] = true;
        }
        session.finish();
        for (size_t i = 0; i < jobs.size(); ++i) {
            QCOMPARE(session.painted(i), !taken[i]);
            QCOMPARE(images[i].pixelColor(2, 2).alpha(), taken[i] ? 0 : 255);
        }
    }
}

void RowPaintWorkerTest::destroyedIdleOrUnused() {
    { RowPaintWorker unused(TableFont::unsharedCell()); }
    const RowScene rows = scene();
    const std::deque<RowImageCache::Look> rowLooks = looks(8);
    std::vector<QImage> images = blankImages(8);
    {
        RowPaintWorker worker(TableFont::unsharedCell());
        RowPainter caller(TableFont::cell());
        const std::vector<RowJob> jobs = jobsFor(rowLooks, images);
        RowPaintWorker::Session session(worker, jobs, rows, caller, 1000);
        session.finish();
    }
    QCOMPARE(images.back().pixelColor(2, 2).alpha(), 255);
}

TARNIX_QTEST_MAIN(RowPaintWorkerTest)
#include "row_paint_worker_test.moc"
