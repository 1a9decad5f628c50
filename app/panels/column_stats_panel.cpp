/*
 * Shows a statistics model read from the store as pooled child widgets plus text lines the panel
 * paints itself. Store signals call refresh, which builds a fresh StatsPanelModel and hands it to
 * present. present grows the widget pools, then runs the layout steps from top to bottom, each
 * taking the running y and returning the next one, and finally fixes the panel's height to the
 * total. paintEvent draws the background, the inline border, the divider and the recorded lines,
 * while the value widgets, frequent rows and progress bar paint themselves. A progress-only change
 * touches just the bar and skips the layout.
 */
#include "column_stats_panel.hpp"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "csv_document_store.hpp"
#include "frequent_row.hpp"
#include "stat_value.hpp"
#include "stats_progress_bar.hpp"
#include "tarnix_theme.hpp"

namespace tarnix {
namespace {

// 380 - 2 × 16 = 348 points of room between the paddings.
constexpr int contentWidth = ColumnStatsPanel::panelWidth - 2 * ColumnStatsPanel::padding;
constexpr int titleGap = 8;
constexpr int titleBelow = 10;
constexpr int waitingPadding = 12;
constexpr int figureSpacing = 5;
constexpr int figureGap = 8;
constexpr int dividerPadding = 10;
constexpr int headerBelow = 2;
constexpr int frequentSpacing = 6;
constexpr int progressAbove = 10;

// The inline panel's shadow: black at 0.18, blurred over 14, dropped by 6.
constexpr int shadowBlur = 14;
constexpr int shadowDrop = 6;
// 46 out of 255 is the 0.18 opacity given above.
constexpr int shadowAlpha = 46;

int ceilToInt(qreal value) {
    return static_cast<int>(std::ceil(value - 1e-6));
}

// The height of a row of lines sharing a baseline, and that baseline's distance from its top.
struct BaselineRow {
    qreal ascent = 0;
    qreal descent = 0;
    void add(const PanelText& style) {
        ascent = std::max(ascent, style.ascent());
        descent = std::max(descent, style.descent());
    }
    int height() const { return ceilToInt(ascent + descent); }
};

}  // namespace

// With a null store, no connections are made and refresh does nothing, so the default model is
// never laid out. The bar starts hidden until layoutProgress shows it.
ColumnStatsPanel::ColumnStatsPanel(CsvDocumentStore* store, QWidget* parent)
    : QWidget(parent), store_(store), progress_(new StatsProgressBar(this)) {
    progress_->hide();
    if (store) {
        // Each of these signals triggers a full rebuild through refresh.
        for (const auto signal :
             {&CsvDocumentStore::statsChanged, &CsvDocumentStore::statsColumnChanged,
              &CsvDocumentStore::statsRunningChanged, &CsvDocumentStore::statsInlineChanged,
              &CsvDocumentStore::filterShownChanged, &CsvDocumentStore::headersChanged,
              &CsvDocumentStore::columnNotesChanged, &CsvDocumentStore::columnTypesChanged}) {
            connect(store, signal, this, &ColumnStatsPanel::refresh);
        }
        // Progress alone moves the bar and nothing else.
        connect(store, &CsvDocumentStore::statsProgressChanged, this, [this] {
            if (!store_) return;
            model_.progress = store_->statsProgress();
            progress_->setFraction(model_.progress);
        });
    }
    refresh();
}

ColumnStatsPanel::~ColumnStatsPanel() = default;

void ColumnStatsPanel::refresh() {
    if (store_) present(StatsPanelModel::of(*store_));
}

// The pool may hold more widgets than the current model uses; only the first figures.size() are
// live, and the rest are hidden.
QList<StatValue*> ColumnStatsPanel::values() const {
    return values_.mid(0, model_.figures.size());
}

QList<FrequentRow*> ColumnStatsPanel::frequentRows() const {
    return rows_.mid(0, model_.frequent.size());
}

// resizePools must run before the layout steps, because they index values_ and rows_ by position.
// lines_ is cleared first because each step appends to it. With no figures, the waiting text takes
// their place.
void ColumnStatsPanel::present(const StatsPanelModel& model) {
    model_ = model;
    applyInlineLook(model.inlineShown);
    setAccessibleName(model.title);
    resizePools();
    lines_.clear();
    int y = padding;
    y = layoutTitle(y);
    y = model_.figures.isEmpty() ? layoutWaiting(y) : layoutFigures(y);
    y = layoutFrequent(y);
    y = layoutProgress(y);
    setFixedSize(panelWidth, y + padding);
    update();
}

// Returning early when nothing changed avoids installing a new shadow on every refresh. Setting a
// null effect removes the shadow, and QWidget deletes the effect it replaces.
void ColumnStatsPanel::applyInlineLook(bool inlineShown) {
    if (inlineShown == inlineLook_) return;
    inlineLook_ = inlineShown;
    if (!inlineShown) {
        setGraphicsEffect(nullptr);
        return;
    }
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(shadowBlur);
    shadow->setOffset(0, shadowDrop);
    shadow->setColor(QColor(0, 0, 0, shadowAlpha));
    setGraphicsEffect(shadow);
}

// Does nothing when the store is gone or has no statistics column.
void ColumnStatsPanel::addFilter(FilterKind kind) {
    if (!store_) return;
    if (const std::optional<qint64> column = store_->statsColumn()) {
        store_->addFilter(*column, kind);
    }
}

// Pools only ever grow. Tab order is chained again only after growth, since new widgets land at
// the end, and widgets beyond what the model needs are hidden.
void ColumnStatsPanel::resizePools() {
    const bool grows =
        values_.size() < model_.figures.size() || rows_.size() < model_.frequent.size();
    while (values_.size() < model_.figures.size()) values_.append(new StatValue(this));
    while (rows_.size() < model_.frequent.size()) rows_.append(new FrequentRow(this));
    if (grows) {
        // Tab goes down the panel: the figures, then the frequent values.
        QList<QWidget*> order(values_.begin(), values_.end());
        order.append(QList<QWidget*>(rows_.begin(), rows_.end()));
        for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order.at(i - 1), order.at(i));
    }
    for (qsizetype i = model_.figures.size(); i < values_.size(); ++i) values_.at(i)->hide();
    for (qsizetype i = model_.frequent.size(); i < rows_.size(); ++i) rows_.at(i)->hide();
}

// The title and the kind share one baseline. The title is shortened in the middle to the room left
// after the kind and its gap: a kind 40 wide leaves 348 - 48 = 300. The kind then starts just
// after the title's actual width, or at the padding when the title is empty.
int ColumnStatsPanel::layoutTitle(int top) {
    const PanelText title(TarnixTheme::font(13, QFont::Medium), false);
    const PanelText kind(TarnixTheme::font(10), false);
    BaselineRow row;
    row.add(title);
    row.add(kind);
    const qreal baseline = top + row.ascent;
    const qreal kindWidth = kind.width(model_.kind);
    const qreal titleRoom = contentWidth - (model_.kind.isEmpty() ? 0 : kindWidth + titleGap);
    const QString shown = title.elidedMiddle(CsvDocumentStore::displayText(model_.title),
                                             std::max<qreal>(titleRoom, 0));
    addLine(title, QPointF(padding, baseline), shown, Ink::Text);
    if (!model_.kind.isEmpty()) {
        const qreal kindLeft = shown.isEmpty() ? padding : padding + title.width(shown) + titleGap;
        addLine(kind, QPointF(kindLeft, baseline), model_.kind, Ink::Tertiary);
    }
    return top + row.height() + titleBelow;
}

// The waiting text sits 12 below the previous part with 12 below it, and is cut to the full
// content width.
int ColumnStatsPanel::layoutWaiting(int top) {
    const PanelText waiting(TarnixTheme::font(11), false);
    addLine(waiting, QPointF(padding, top + waitingPadding + waiting.ascent()),
            waiting.elidedMiddle(model_.waitingText, contentWidth), Ink::Tertiary);
    return top + waitingPadding + ceilToInt(waiting.lineHeight()) + waitingPadding;
}

// Each figure row shares one baseline across its label, its optional note and its value widget.
// The label is cut to 84 at the left, and the note is right-aligned to the content edge. The value
// starts at valueLeft (16 + 84 + 8 = 108) with at most 348 - 84 - 8 = 256 of room, less the note's
// width and a gap.
int ColumnStatsPanel::layoutFigures(int top) {
    const PanelText label(TarnixTheme::font(11), false);
    const PanelText note(TarnixTheme::font(10), true);
    int y = top;
    for (qsizetype i = 0; i < model_.figures.size(); ++i) {
        const StatsFigure& figure = model_.figures.at(i);
        StatValue* value = values_.at(i);
        std::function<void()> action;
        // The filter kind is copied into the action, so clicking does not reach back into a model
        // that present may already have replaced. Figures without a filter get an empty action.
        if (figure.filter) action = [this, kind = *figure.filter] { addFilter(kind); };
        value->setValue(figure.value, std::move(action));
        value->setAccessibleName(figure.label + QStringLiteral(" : ") + figure.value);
        value->setAccessibleDescription(value->hasAction() ? StatValue::toolTipText : QString());

        if (i > 0) y += figureSpacing;
        BaselineRow row;
        row.add(label);
        row.add(note);
        row.ascent = std::max(row.ascent, value->ascent());
        const qreal baseline = y + row.ascent;
        addLine(label, QPointF(padding, baseline), label.elidedMiddle(figure.label, labelWidth),
                Ink::Secondary);
        qreal valueRoom = contentWidth - labelWidth - figureGap;
        if (figure.note) {
            const qreal noteWidth = note.width(*figure.note);
            addLine(note, QPointF(padding + contentWidth - noteWidth, baseline), *figure.note,
                    Ink::Tertiary);
            valueRoom -= noteWidth + figureGap;
        }
        const int valueWidth =
            std::max(0, std::min(ceilToInt(value->naturalWidth()), static_cast<int>(valueRoom)));
        // Placing the widget's top one ascent above the row baseline makes its own text baseline
        // meet the labels'.
        const int valueTop = static_cast<int>(std::lround(baseline - value->ascent()));
        value->setGeometry(valueLeft, valueTop, valueWidth, value->lineHeight());
        value->show();
        // The row advances by whichever is lower, the text row or the widget's bottom. At y 50
        // with a row height of 16, a widget top of 51 and a line height of 18, it advances 51 - 50
        // + 18 = 19.
        y += std::max(row.height(), valueTop - y + value->lineHeight());
    }
    return y;
}

// dividerTop_ is reset first so a model without frequent values paints no leftover divider. The
// 1-point divider has 10 above and 10 below. Below it comes a header whose height is the taller of
// the heading and the hint, then one row per value, each 6 below the last.
int ColumnStatsPanel::layoutFrequent(int top) {
    dividerTop_.reset();
    if (model_.frequent.isEmpty()) return top;
    int y = top + dividerPadding;
    dividerTop_ = y;
    y += 1 + dividerPadding;

    const PanelText heading(TarnixTheme::font(11, QFont::Medium), false);
    const PanelText hint(TarnixTheme::font(10), false);
    const int headerHeight =
        std::max(ceilToInt(heading.lineHeight()), ceilToInt(hint.lineHeight()));
    // Centred in the header row, each on its own baseline.
    const auto baseline = [&](const PanelText& style) {
        return y + (headerHeight - style.lineHeight()) / 2 + style.ascent();
    };
    addLine(heading, QPointF(padding, baseline(heading)), QStringLiteral("Valeurs fréquentes"),
            Ink::Secondary);
    addLine(hint, QPointF(padding + contentWidth - hint.width(model_.frequentNote), baseline(hint)),
            model_.frequentNote, Ink::Tertiary);
    y += headerHeight + headerBelow;

    for (qsizetype i = 0; i < model_.frequent.size(); ++i) {
        const StatsFrequent& entry = model_.frequent.at(i);
        FrequentRow* row = rows_.at(i);
        row->setEntry(entry.value, entry.count, entry.share, entry.percent,
                      [this, raw = entry.raw] { addFilter(FilterKind::oneOf({raw})); });
        y += frequentSpacing;
        row->setGeometry(padding, y, contentWidth, FrequentRow::rowHeight);
        row->show();
        y += FrequentRow::rowHeight;
    }
    return y;
}

// The fraction and visibility are set on every pass, but space is reserved only while the analysis
// runs.
int ColumnStatsPanel::layoutProgress(int top) {
    progress_->setFraction(model_.progress);
    progress_->setVisible(model_.running);
    if (!model_.running) return top;
    const int y = top + progressAbove;
    progress_->setGeometry(padding, y, contentWidth, StatsProgressBar::barHeight);
    return y + StatsProgressBar::barHeight;
}

void ColumnStatsPanel::addLine(const PanelText& style, QPointF origin, const QString& text,
                               Ink ink) {
    // Empty text adds no line, so an empty kind, note or hint draws nothing.
    if (!text.isEmpty()) lines_.append({style, origin, text, ink});
}

QColor ColumnStatsPanel::colour(Ink ink) const {
    switch (ink) {
        case Ink::Text:
            return TarnixTheme::text(palette());
        case Ink::Secondary:
            return TarnixTheme::secondary(palette());
        case Ink::Tertiary:
            return TarnixTheme::tertiary(palette());
    }
    // Reached only for a value outside the three enumerators.
    return TarnixTheme::text(palette());
}

void ColumnStatsPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(frame, cornerRadius, cornerRadius);
    painter.fillPath(shape, TarnixTheme::background(palette()));
    // The half-point inset keeps the 1-wide stroke inside the filled shape. The radius shrinks by
    // the same half point so the stroke follows the outer curve.
    if (inlineLook_) {
        // The border lies inside the shape, as wide as one point.
        const QRectF inner = frame.adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(TarnixTheme::divider(palette()), 1));
        painter.drawRoundedRect(inner, cornerRadius - 0.5, cornerRadius - 0.5);
        painter.setPen(Qt::NoPen);
    }
    if (dividerTop_) {
        painter.fillRect(QRectF(padding, *dividerTop_, contentWidth, 1),
                         TarnixTheme::divider(palette()));
    }
    // Lines are painted in the order the layout steps added them, each with its own pen colour.
    for (const Line& line : lines_) {
        painter.setPen(colour(line.ink));
        line.style.draw(painter, line.origin, line.text);
    }
}

}  // namespace tarnix
