// BarBottomLine: the hairline under a bar, which doubles as its progress bar. Without progress it
// is one point high in the divider colour; with progress it is two points high and filled from
// the leading edge in the accent, for the fraction clamped to 0..1.
#pragma once

#include <QWidget>

#include <optional>

namespace tarnix {

class BarBottomLine : public QWidget {
  public:
    explicit BarBottomLine(QWidget* parent = nullptr);

    std::optional<double> progress() const { return progress_; }
    void setProgress(std::optional<double> progress);
    // The width of the accent part for the current width: the fraction clamped to 0..1.
    qreal filledWidth() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::optional<double> progress_;
};

}  // namespace tarnix
