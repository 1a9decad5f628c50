// BarFrame: what the find, go-to and filter bars have in common: a 40-point row on the window
// background with 22 points of padding at each end, and the bottom line laid over its lower edge.
// Escape pressed anywhere in the bar (its field or one of its buttons) reaches escapePressed().
#pragma once

#include <QWidget>

#include <optional>

class QHBoxLayout;

namespace tarnix {

class BarBottomLine;

class BarFrame : public QWidget {
  public:
    static constexpr int barHeight = 40;
    static constexpr int horizontalPadding = 22;

    BarFrame(int spacing, QWidget* parent);

    BarBottomLine* bottomLine() const { return bottomLine_; }

  protected:
    // The row the bar's items go into, left to right.
    QHBoxLayout* row() const { return row_; }
    void setProgress(std::optional<double> progress);
    // Escape in the bar; answers whether it was used (else it goes on to the parent).
    virtual bool escapePressed() { return false; }

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void placeBottomLine();

    QHBoxLayout* row_;
    BarBottomLine* bottomLine_;
};

}  // namespace tarnix
