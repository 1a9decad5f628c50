/*
 * Builds a fixed-size rounded well that lays out a tertiary symbol and a caller-given content
 * widget in one row, reparenting the content through that row. Focus sent to the well is forwarded
 * to the content. makeLineEdit produces a frameless field whose background is transparent, so the
 * well's own fill and border show behind its text.
 */
#include "bar_field.hpp"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

#include "bar_paint.hpp"
#include "symbol_view.hpp"
#include "tarnix_theme.hpp"

namespace tarnix {

BarField::BarField(const QString& symbol, int width, QWidget* content, QWidget* parent)
    : QWidget(parent), content_(content) {
    auto* symbolView = new SymbolView(
        symbol, 11, [](const QPalette& p) { return TarnixTheme::tertiary(p); }, this);
    setFixedSize(width, fieldHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(9, 0, 9, 0);
    row->setSpacing(7);
    row->addWidget(symbolView, 0, Qt::AlignVCenter);
    // Stretch 1 gives the content all width left over: at width 300, that is 300 minus 18 of
    // margins, 7 of spacing and the symbol's width.
    row->addWidget(content_, 1, Qt::AlignVCenter);
    // A click on the well, beside the field, still lands in the field.
    setFocusProxy(content_);
}

QLineEdit* BarField::makeLineEdit(const QString& placeholder) {
    auto* field = new QLineEdit;
    field->setFrame(false);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(placeholder);
    field->setFont(TarnixTheme::font(12));
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The well draws the background; the field only its text.
    QPalette palette;
    palette.setColor(QPalette::Base, Qt::transparent);
    field->setPalette(palette);
    field->setAutoFillBackground(false);
    return field;
}

void BarField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Filled first, so the border is drawn over the fill's edge.
    fillRounded(painter, rect(), cornerRadius, TarnixTheme::surface(palette()));
    strokeRoundedInside(painter, rect(), cornerRadius, TarnixTheme::divider(palette()));
}

}  // namespace tarnix
