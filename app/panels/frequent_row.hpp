// FrequentRow: one of a column's most frequent values in the statistics panel, as a flat button
// the width of the panel that keeps the rows holding that value. It shows the value ("(vide)" for
// the empty one), a bar of its share of the largest count, its count and its share of the rows.
#pragma once

#include <functional>

#include "focus_ring_button.hpp"

namespace tarnix {

class FrequentRow : public FocusRingButton {
    Q_OBJECT

  public:
    static constexpr int rowHeight = 22;
    static constexpr int padding = 6;
    static constexpr int spacing = 8;
    static constexpr int valueWidth = 140;
    static constexpr int countWidth = 62;
    static constexpr int percentWidth = 46;
    static constexpr int barHeight = 8;

    explicit FrequentRow(QWidget* parent = nullptr);

    // `value` as shown, its count, its share of the largest count (0 to 1), its share of the
    // rows as text, and what a click does.
    void setEntry(const QString& value, qint64 count, double share, const QString& percent,
                  std::function<void()> action);

    const QString& value() const { return value_; }
    qint64 count() const { return count_; }
    double share() const { return share_; }
    const QString& percent() const { return percent_; }
    bool hovering() const { return hovering_; }

    // Where the bar's track lies, and the width of its filled part.
    QRectF trackRect() const;
    qreal barWidth() const;

    // "Garder les lignes où la colonne vaut « value »".
    static QString toolTipFor(const QString& value);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void setHovering(bool hovering);

    QString value_;
    qint64 count_ = 0;
    double share_ = 0;
    QString percent_;
    std::function<void()> action_;
    bool hovering_ = false;
};

}  // namespace tarnix
