// CsvTableView: rows, columns, geometry, scrolling and painting. Input and editing are in
// csv_table_view_input.cpp.
#include "csv_table_view.hpp"

#include <QLineEdit>
#include <QMenu>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>

#include "csv_cell_view.hpp"
#include "csv_header_view.hpp"
#include "grid_scroll_bar.hpp"
#include "row_paint_worker.hpp"
#include "table_color.hpp"
#include "table_font.hpp"
#include "tarnix_theme.hpp"

namespace tarnix {

namespace {

// Single step of the horizontal bar, in pixels.
constexpr int horizontalStep = 20;

// The scale of a painter that only scales and moves, by the same factor across and down; none
// for one that rotates or stretches, whose pixels no row image would match.
std::optional<qreal> uniformScale(const QPainter& painter) {
    // m11 is taken as the scale. Rotation, shear, a non-positive scale or a different vertical
    // scale all reject it, while a plain 2x device transform gives 2.
    const QTransform& device = painter.deviceTransform();
    const qreal scale = device.m11();
    if (device.type() > QTransform::TxScale || scale <= 0 || device.m22() != scale) return {};
    return scale;
}

bool isWhole(qreal value) {
    // The tolerance absorbs floating-point error left by mapping through the device transform.
    return std::abs(value - std::round(value)) < 1e-6;
}

// Whether a row painted through `painter` with its top at `top` comes out as its image would,
// copied into place: under a raster painter, at whole device pixels (an image copied between
// pixels is shifted).
bool paintsAsImageCopied(const QPainter& painter, int top) {
    const QPaintEngine* engine = painter.paintEngine();
    // The row's top-left corner in device pixels. At scale 1.5 a top of 3 maps to 4.5, which is
    // not whole, so the row is not painted in place.
    const QPointF corner = painter.deviceTransform().map(QPointF(0, top));
    return engine && engine->type() == QPaintEngine::Raster && isWhole(corner.x()) &&
           isWhole(corner.y());
}

}  // namespace

CsvTableView::CsvTableView(QWidget* parent)
    : QAbstractScrollArea(parent),
      header_(new CsvHeaderView(this)),
      rowPainter_(TableFont::cell()) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // Both bars are replaced by GridScrollBar before any range is set on them.
    setVerticalScrollBar(new GridScrollBar(Qt::Vertical, this));
    setHorizontalScrollBar(new GridScrollBar(Qt::Horizontal, this));
    // Where both bars meet: the bars' surface, not the window's.
    auto* corner = new QWidget(this);
    corner->setBackgroundRole(QPalette::Base);
    corner->setAutoFillBackground(true);
    setCornerWidget(corner);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Reserves a strip above the viewport for the header, which updateGeometries places there.
    setViewportMargins(0, CsvHeaderView::preferredHeight, 0, 0);
    // Every pixel of the rows is painted here, on the grid's own background.
    viewport()->setAutoFillBackground(false);
    // Qt does not clear the viewport before painting, so every dirty pixel must be covered by
    // paintAroundRows, a surface fill or a row image.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Hover is tracked without a button held.
    viewport()->setMouseTracking(true);

    header_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header_, &QHeaderView::sectionClicked, this, &CsvTableView::headerClicked);
    connect(header_, &QHeaderView::customContextMenuRequested, this, &CsvTableView::showHeaderMenu);
    // A new width changes the horizontal range, the editor's position and every painted row.
    connect(header_, &QHeaderView::sectionResized, this, [this] {
        updateScrollBars();
        layoutEditor();
        viewport()->update();
    });
    updateGeometries();
}

CsvTableView::~CsvTableView() = default;

void CsvTableView::setSource(GridSource* source) {
    source_ = source;
    reloadData();
}

void CsvTableView::reloadData() {
    // Any open edit is ended before the row count, which it may refer to, changes.
    endEditing(true);
    rowCount_ = source_ ? std::max<qint64>(0, source_->rowCount()) : 0;
    // A selection or hover past the new end is dropped.
    if (selectedRow_ >= rowCount_) selectedRow_ = -1;
    if (hoveredRow_ >= rowCount_) hoveredRow_ = -1;
    updateScrollBars();
    viewport()->update();
}

void CsvTableView::noteNumberOfRowsChanged() {
    const qint64 before = rowCount_;
    const qint64 offsetBefore = verticalOffset_;
    rowCount_ = source_ ? std::max<qint64>(0, source_->rowCount()) : 0;
    // An unchanged count needs neither bars nor repaint.
    if (rowCount_ == before) return;
    if (selectedRow_ >= rowCount_) selectedRow_ = -1;
    if (hoveredRow_ >= rowCount_) hoveredRow_ = -1;
    if (editRow_ >= rowCount_) endEditing(true);
    updateScrollBars();
    // updateScrollBars clamps the offset when rows shrink below the view. That shift is then
    // handled as a scroll.
    if (verticalOffset_ != offsetBefore) {
        afterScroll(0, offsetBefore - verticalOffset_);
        return;
    }
    // Only the rows that came or went may be in view.
    const qint64 changedTop = std::min(before, rowCount_) * rowHeight - verticalOffset_;
    if (changedTop < viewport()->height()) {
        const int top = static_cast<int>(std::max<qint64>(0, changedTop));
        viewport()->update(QRect(0, top, viewport()->width(), viewport()->height() - top));
    }
}

void CsvTableView::setColumns(const QList<Column>& columns) {
    ColumnSet set;
    // Flattens the column descriptions into the parallel lists the header stores.
    set.count = columns.size();
    for (const Column& column : columns) {
        set.titles.append(column.header.title);
        set.toolTips.append(column.toolTip);
        set.numeric.append(column.header.numeric);
        set.widths.append(column.width);
    }
    setColumns(std::move(set));
}

void CsvTableView::setColumns(ColumnSet columns) {
    endEditing(true);
    columnCount_ = static_cast<int>(columns.count);
    header_->setSections(columns.count, std::move(columns.titles), std::move(columns.toolTips),
                         std::move(columns.numeric), columns.widths);
    // A remembered clicked column past the new count is forgotten.
    if (clickedColumn_ >= columnCount()) clickedColumn_ = -1;
    updateScrollBars();
    viewport()->update();
}

std::optional<ColumnSpan> CsvTableView::columnSpan(int column) const {
    // The header spans the viewport's width and left edge, so its viewport positions serve as row
    // coordinates.
    if (column < 0 || column >= header_->count()) return std::nullopt;
    return ColumnSpan{static_cast<qreal>(header_->sectionViewportPosition(column)),
                      static_cast<qreal>(header_->sectionSize(column))};
}

int CsvTableView::horizontalOffset() const {
    return horizontalScrollBar()->value();
}

void CsvTableView::setHorizontalOffset(int offset) {
    horizontalScrollBar()->setValue(offset);
}

void CsvTableView::setVerticalOffset(qint64 offset) {
    // scale_ maps the 64-bit pixel offset to the bar's int range. Setting the bar quietly keeps
    // scrollContentsBy from applying it again.
    const qint64 clamped = scale_.clamp(offset);
    if (clamped == verticalOffset_) return;
    // Positive when moving up. Going from 100 to 60 gives 40, and the contents shift down 40.
    const qint64 moved = verticalOffset_ - clamped;
    verticalOffset_ = clamped;
    setVerticalBarQuietly(scale_.valueFor(verticalOffset_));
    afterScroll(0, moved);
}

qint64 CsvTableView::rowAt(int y) const {
    if (y < 0) return -1;
    // With rowHeight 20 and offset 35, y 10 lands at pixel 45, which is row 2.
    const qint64 row = (verticalOffset_ + y) / rowHeight;
    return row < rowCount_ ? row : -1;
}

int CsvTableView::columnAt(int x) const {
    return header_->logicalIndexAt(x);
}

qint64 CsvTableView::firstVisibleRow() const {
    return std::max<qint64>(0, verticalOffset_ / rowHeight);
}

qint64 CsvTableView::lastVisibleRow() const {
    if (rowCount_ == 0 || viewport()->height() <= 0) return -1;
    // The viewport's last pixel is height minus one, so a row only touching the bottom edge is not
    // counted.
    const qint64 last = (verticalOffset_ + viewport()->height() - 1) / rowHeight;
    return std::min(last, rowCount_ - 1);
}

void CsvTableView::scrollRowToVisible(qint64 row) {
    if (row < 0 || row >= rowCount_) return;
    const qint64 top = row * rowHeight;
    const qint64 height = viewport()->height();
    if (top < verticalOffset_) {
        // Scrolls as little as needed: aligns the row's top, or its bottom with the viewport's
        // bottom.
        setVerticalOffset(top);
    } else if (top + rowHeight > verticalOffset_ + height) {
        setVerticalOffset(top + rowHeight - height);
    }
}

void CsvTableView::scrollColumnToVisible(int column) {
    if (column < 0 || column >= header_->count()) return;
    // sectionPosition is in content coordinates, matching the scroll offset.
    const int left = header_->sectionPosition(column);
    const int right = left + header_->sectionSize(column);
    const int width = viewport()->width();
    const int offset = horizontalOffset();
    if (left < offset) {
        setHorizontalOffset(left);
    } else if (right > offset + width) {
        // A column wider than the view shows its left edge: left 500, right 1700 and width 800
        // give min(500, 900) = 500.
        setHorizontalOffset(std::min(left, right - width));
    }
}

void CsvTableView::redisplayRow(qint64 row) {
    if (row < 0 || row >= rowCount_) return;
    const qint64 top = row * rowHeight - verticalOffset_;
    // Rows outside the view need no repaint.
    if (top + rowHeight <= 0 || top >= viewport()->height()) return;
    viewport()->update(QRect(0, static_cast<int>(top), viewport()->width(), rowHeight));
}

void CsvTableView::redisplayRows() {
    viewport()->update();
}

void CsvTableView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateGeometries();
}

void CsvTableView::updateGeometries() {
    // The header sits in the top margin, directly above the viewport and exactly as wide.
    const QRect area = viewport()->geometry();
    header_->setGeometry(area.left(), area.top() - CsvHeaderView::preferredHeight, area.width(),
                         CsvHeaderView::preferredHeight);
    updateScrollBars();
    layoutEditor();
}

void CsvTableView::updateScrollBars() {
    const int height = viewport()->height();
    // The largest offset is the rows' height less the viewport. The page passed is the viewport
    // less one row, but never under one row.
    scale_ = ScrollScale(rowCount_ * rowHeight - height, std::max(rowHeight, height - rowHeight),
                         rowHeight);
    verticalOffset_ = scale_.clamp(verticalOffset_);
    // Bar changes made here must not come back through scrollContentsBy as user scrolls.
    settingBar_ = true;
    QScrollBar* vertical = verticalScrollBar();
    vertical->setRange(0, scale_.maximum());
    vertical->setPageStep(scale_.pageStep());
    vertical->setSingleStep(scale_.singleStep());
    vertical->setValue(scale_.valueFor(verticalOffset_));
    settingBar_ = false;

    const int width = viewport()->width();
    QScrollBar* horizontal = horizontalScrollBar();
    // The bar runs up to the section total less the viewport width, or 0 when all columns fit.
    horizontal->setRange(0, std::max(0, header_->length() - width));
    horizontal->setPageStep(width);
    horizontal->setSingleStep(horizontalStep);
    // Resyncs the header with the bar, whose value the new range may have clamped.
    header_->setOffset(horizontal->value());
}

void CsvTableView::setVerticalBarQuietly(int value) {
    settingBar_ = true;
    verticalScrollBar()->setValue(value);
    settingBar_ = false;
}

void CsvTableView::scrollContentsBy(int dx, int dy) {
    // A bar value set from here follows the offset; one the user gives sets it.
    if (settingBar_) return;
    qint64 moved = 0;
    if (dy != 0) {
        // dy is in bar units, not pixels, so the offset is recomputed from the bar's value through
        // scale_.
        const qint64 offset = scale_.offsetFor(verticalScrollBar()->value());
        moved = verticalOffset_ - offset;
        verticalOffset_ = offset;
    }
    // Columns are moved by scrolling the header, from whose offset all column spans are derived.
    if (dx != 0) header_->setOffset(horizontalScrollBar()->value());
    afterScroll(dx, moved);
}

void CsvTableView::afterScroll(int dx, qint64 dy) {
    // A short move keeps the pixels still in view and paints only the rows or columns it
    // uncovers; a long one paints everything.
    const QSize size = viewport()->size();
    const bool shortMove =
        (dx == 0) != (dy == 0) && std::abs(dx) < size.width() && std::abs(dy) < size.height();
    if (shortMove) {
        viewport()->scroll(dx, static_cast<int>(dy));
    } else {
        viewport()->update();
    }
    layoutEditor();
    // The editor and hovered row follow the contents after every scroll.
    updateHoverAfterScroll();
}

QRect CsvTableView::cellRect(qint64 row, int column) const {
    const std::optional<ColumnSpan> span = columnSpan(column);
    if (!span || row < 0 || row >= rowCount_) return {};
    const qint64 top = row * rowHeight - verticalOffset_;
    // Far off screen: any rectangle outside the viewport will do.
    const int y = static_cast<int>(
        std::clamp<qint64>(top, -4 * rowHeight, viewport()->height() + 4 * rowHeight));
    return QRect(static_cast<int>(span->left), y, static_cast<int>(span->width), rowHeight);
}

// Callers must have checked that source_ is set; sectionsCrossing's indices are always valid
// sections, so each span exists.
CsvTableView::PaintedColumns CsvTableView::paintedColumns(const QRect& area) const {
    PaintedColumns columns;
    const std::pair<int, int> crossing = sectionsCrossing(*header_, area);
    columns.first = crossing.first;
    for (int column = crossing.first; column <= crossing.second; ++column) {
        columns.spans.append(*columnSpan(column));
        columns.numeric.append(source_->isNumeric(column));
    }
    return columns;
}

RowImageCache::Look CsvTableView::rowLook(qint64 row, const PaintedColumns& columns,
                                          const std::optional<CsvCellAddress>& selected) const {
    RowImageCache::Look look;
    look.tint.hovered = row == hoveredRow_;
    if (selected && selected->row == row) look.tint.selectedColumn = selected->column;
    look.tint.match = source_->rowMatch(row);
    // An edited column is recorded only while an editor exists, so the row's image differs from an
    // unedited one.
    if (row == editRow_ && editor_) look.editedColumn = editColumn_;
    look.texts.reserve(columns.spans.size());
    // One text per painted column, starting at columns.first.
    for (int i = 0; i < columns.spans.size(); ++i)
        look.texts.append(source_->cellText(row, columns.first + i));
    return look;
}

// The rows of a paint from images, in view order: where each goes, its image, and the rows
// still to paint (their images are copied once painted).
struct CsvTableView::RowPlan {
    struct Shown {
        int top;
        const QImage* image;
        // Its index among the jobs, when it is painted in this paint.
        qsizetype job;
    };
    QVarLengthArray<RowJob, 64> jobs;
    QVarLengthArray<Shown, 64> shown;
    // The index among the shown rows of each job's row.
    QVarLengthArray<qsizetype, 64> shownOfJob;
    // No later paint finds these rows (a jump).
    bool passing = false;
};

void CsvTableView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect dirty = event->rect();
    // Fills what lies outside the rows; no range means nothing else to paint.
    const std::optional<RowRange> rows = paintAroundRows(painter, dirty);
    if (!rows) return;

    // Rows are painted whole, across every column in view, so that their images serve later
    // paints of any part of them.
    const PaintedColumns columns = paintedColumns(viewport()->rect());
    const RowScene scene = rowScene(columns);
    const std::optional<CsvCellAddress> selected = source_->selectedCell();
    // A transform with no single scale cannot use row images and is painted straight through the
    // painter.
    if (const std::optional<qreal> scale = uniformScale(painter)) {
        paintRowsFromImages(painter, *rows, columns, scene, selected, *scale);
    } else {
        paintRowsDirectly(painter, dirty, *rows, columns, scene, selected);
    }
    // Sizes the text cache to the current scene after every paint.
    rowPainter_.endPaint(textCacheCapacity(scene));
}

std::optional<CsvTableView::RowRange> CsvTableView::paintAroundRows(QPainter& painter,
                                                                    const QRect& dirty) const {
    const QColor surface = TarnixTheme::surface(palette());
    if (!source_ || rowCount_ == 0) {
        painter.fillRect(dirty, surface);
        return std::nullopt;
    }
    // With rowHeight 20, offset 0, three rows and dirty y 0 to 99: first is 0, last is min(2, 4) =
    // 2, belowRows is 60, and y 60 to 99 is filled with the surface.
    const qint64 first = (verticalOffset_ + std::max(0, dirty.top())) / rowHeight;
    const qint64 last =
        std::min(rowCount_ - 1, (verticalOffset_ + std::max(0, dirty.bottom())) / rowHeight);
    const qint64 belowRows = (rowCount_ * rowHeight) - verticalOffset_;
    if (belowRows <= dirty.bottom()) {
        const int top = static_cast<int>(std::max<qint64>(dirty.top(), belowRows));
        painter.fillRect(QRect(dirty.left(), top, dirty.width(), dirty.bottom() + 1 - top),
                         surface);
    }
    // A dirty area lying wholly below the last row leaves no rows.
    if (first > last) return std::nullopt;
    return RowRange{first, last};
}

void CsvTableView::paintRowsDirectly(QPainter& painter, const QRect& dirty, RowRange rows,
                                     const PaintedColumns& columns, const RowScene& scene,
                                     const std::optional<CsvCellAddress>& selected) {
    // The whole dirty area is filled first, because the viewport is painted opaque and rows are
    // drawn over it.
    painter.fillRect(dirty, scene.surface);
    for (qint64 row = rows.first; row <= rows.last; ++row) {
        const RowImageCache::Look look = rowLook(row, columns, selected);
        rowPainter_.paint(painter, rowTop(row), scene, look, selectedSpan(look));
    }
}

void CsvTableView::paintRowsFromImages(QPainter& painter, RowRange rows,
                                       const PaintedColumns& columns, const RowScene& scene,
                                       const std::optional<CsvCellAddress>& selected, qreal scale) {
    // The frame holds everything besides a row's look that shapes its pixels. A change in width,
    // scale, palette or column layout therefore keeps old images from matching.
    rowImages_.beginPaint(imageFrame(columns, scale), firstVisibleRow(), lastVisibleRow());
    const RowPlan plan = planRows(rows, columns, scene, selected);
    // Row images are opaque: copying them needs no blending.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // With every row found in the cache, painting is just copying.
    if (plan.jobs.isEmpty()) {
        for (const RowPlan::Shown& row : plan.shown)
            painter.drawImage(QPoint(0, row.top), *row.image);
    } else {
        paintAndCopyRows(painter, plan, scene);
    }
    rowImages_.endPaint();
}

RowImageCache::Frame CsvTableView::imageFrame(const PaintedColumns& columns, qreal scale) const {
    RowImageCache::Frame frame;
    frame.width = viewport()->width();
    frame.scale = scale;
    frame.paletteKey = palette().cacheKey();
    frame.firstColumn = columns.first;
    for (const ColumnSpan& span : columns.spans) {
        frame.lefts.append(span.left);
        frame.widths.append(span.width);
    }
    frame.numeric = columns.numeric;
    return frame;
}

CsvTableView::RowPlan CsvTableView::planRows(RowRange rows, const PaintedColumns& columns,
                                             const RowScene& scene,
                                             const std::optional<CsvCellAddress>& selected) {
    // After a jump every row is new and none is kept: no later paint would find it.
    const bool passing = rowImages_.isJump() && scene.surface.alpha() == 255;
    RowPlan plan;
    plan.passing = passing;
    for (qint64 row = rows.first; row <= rows.last; ++row) {
        const int top = rowTop(row);
        RowImageCache::Look look = rowLook(row, columns, selected);
        if (!passing) {
            // A cached image serves only a row whose look is equal to the one it was painted with.
            if (const QImage* image = rowImages_.find(row, look)) {
                plan.shown.append({top, image, -1});
                continue;
            }
        }
        const RowImageCache::Stored stored =
            passing ? rowImages_.pass(std::move(look), rowHeight)
                    : rowImages_.store(row, std::move(look), rowHeight);
        // Links the job back to its place in view order.
        plan.shownOfJob.append(plan.shown.size());
        // The image's slot in view order is kept now, even though it is painted later.
        plan.shown.append({top, &stored.image, plan.jobs.size()});
        plan.jobs.append(RowJob{&stored.look, selectedSpan(stored.look), &stored.image});
    }
    return plan;
}

void CsvTableView::paintAndCopyRows(QPainter& painter, const RowPlan& plan, const RowScene& scene) {
    // The worker thread paints rows with this one while this one copies the rows at hand into
    // place.
    if (!rowWorker_) rowWorker_ = std::make_unique<RowPaintWorker>(TableFont::unsharedCell());
    RowPaintWorker::Session session(
        *rowWorker_,
        std::span<const RowJob>(plan.jobs.data(), static_cast<size_t>(plan.jobs.size())), scene,
        rowPainter_, textCacheCapacity(scene));
    // One flag per shown row, so each is copied only once.
    QVarLengthArray<bool, 64> copied(plan.shown.size(), false);
    // Copies every uncopied row that is ready, in view order. Cached rows are ready at once, and
    // job rows once the session reports them painted.
    const auto copyReady = [&] {
        for (qsizetype i = 0; i < plan.shown.size(); ++i) {
            const RowPlan::Shown& row = plan.shown[i];
            if (copied[i] || (row.job >= 0 && !session.painted(static_cast<size_t>(row.job))))
                continue;
            painter.drawImage(QPoint(0, row.top), *row.image);
            copied[i] = true;
        }
    };
    copyReady();
    if (plan.passing) {
        // Rows kept nowhere need no image: those this thread takes go straight through its
        // painter where that gives the same pixels, which saves copying them.
        while (const std::optional<size_t> job = session.takeNext()) {
            const RowJob& taken = plan.jobs[static_cast<qsizetype>(*job)];
            const qsizetype shown = plan.shownOfJob[static_cast<qsizetype>(*job)];
            const RowPlan::Shown& row = plan.shown[shown];
            if (paintsAsImageCopied(painter, row.top)) {
                paintRowInPlace(painter, taken, row.top, scene);
            } else {
                // Not pixel-aligned: the row is painted into its image and copied, so it matches
                // the rows the worker paints.
                rowPainter_.paint(taken, scene);
                painter.drawImage(QPoint(0, row.top), *row.image);
            }
            copied[shown] = true;
            copyReady();
        }
    } else {
        while (session.paintNext()) copyReady();
    }
    session.finish();
    // Copies any rows reported painted since the previous pass.
    copyReady();
}

void CsvTableView::paintRowInPlace(QPainter& painter, const RowJob& job, int top,
                                   const RowScene& scene) {
    // Row images are copied over what lies below them; a row painted in place covers it with
    // the surface first, like the painting of an image.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.fillRect(QRectF(0, top, scene.width, scene.rowHeight), scene.surface);
    rowPainter_.paint(painter, top, scene, *job.look, job.selectedSpan);
    // The rest of the rows are copied in Source mode, which is restored here.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
}

int CsvTableView::rowTop(qint64 row) const {
    // Callers use rows in view, whose tops fit in int.
    return static_cast<int>(row * rowHeight - verticalOffset_);
}

RowScene CsvTableView::rowScene(const PaintedColumns& columns) const {
    RowScene scene;
    scene.palette = palette();
    scene.surface = TarnixTheme::surface(scene.palette);
    scene.hairline = TableColor::hairline(scene.palette);
    scene.width = viewport()->width();
    scene.rowHeight = rowHeight;
    scene.firstColumn = columns.first;
    scene.spans = columns.spans;
    scene.numeric = columns.numeric;
    return scene;
}

std::optional<ColumnSpan> CsvTableView::selectedSpan(const RowImageCache::Look& look) const {
    if (!look.tint.selectedColumn || *look.tint.selectedColumn >= header_->count()) return {};
    return columnSpan(static_cast<int>(*look.tint.selectedColumn));
}

qsizetype CsvTableView::textCacheCapacity(const RowScene& scene) const {
    // Room for the shapes of three views' worth of cells.
    const qsizetype rowsInView = viewport()->height() / rowHeight + 2;
    return 3 * rowsInView * (scene.spans.size() + 1);
}

}  // namespace tarnix
