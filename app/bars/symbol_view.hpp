// SymbolView: a symbol standing alone in a row, at the size of text of a given point size, in a
// theme colour looked up when painted.
#pragma once

#include <QWidget>

#include "symbol.hpp"

namespace tarnix {

class SymbolView : public QWidget {
  public:
    using Ink = QColor (*)(const QPalette&);

    SymbolView(const QString& symbol, int pointSize, Ink ink, QWidget* parent = nullptr);

    const QString& symbol() const { return symbol_; }
    QColor color() const { return ink_(palette()); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString symbol_;
    int side_;
    Ink ink_;
};

}  // namespace tarnix
