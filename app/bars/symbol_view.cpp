/*
 * Fixes the widget to the square a symbol takes for the point size and paints it in the ink's
 * colour from the current palette.
 */
#include "symbol_view.hpp"

#include <QPainter>

namespace tarnix {

SymbolView::SymbolView(const QString& symbol, int pointSize, Ink ink, QWidget* parent)
    : QWidget(parent), symbol_(symbol), side_(Symbol::side(pointSize)), ink_(ink) {
    setFixedSize(side_, side_);
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Symbol::paint(painter, rect(), symbol_, side_, color());
}

}  // namespace tarnix
