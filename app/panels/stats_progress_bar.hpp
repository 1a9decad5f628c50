// StatsProgressBar: the thin accent bar that closes the statistics panel while its column is being
// analysed. A QProgressBar underneath, so that assistive tools read its value; it draws itself
// without the style's frame or text.
#pragma once

#include <QProgressBar>

namespace tarnix {

class StatsProgressBar : public QProgressBar {
    Q_OBJECT

  public:
    static constexpr int barHeight = 4;
    static constexpr int steps = 1000;

    explicit StatsProgressBar(QWidget* parent = nullptr);

    // The fraction done, 0 to 1.
    void setFraction(double fraction);
    double fraction() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tarnix
