// FilterChip: one filter of the filter bar, as a capsule with its title and a small button that
// removes it. Pointing at the chip darkens its fill and its button's cross.
#pragma once

#include <QAbstractButton>

#include <functional>

namespace tarnix {

class BarText;

class FilterChip : public QWidget {
  public:
    static constexpr int chipHeight = 22;
    static constexpr int maximumTitleWidth = 260;

    // `remove` runs when the chip's button is clicked.
    FilterChip(const QString& title, std::function<void()> remove, QWidget* parent = nullptr);

    QString title() const;
    void setTitle(const QString& title);
    // The title as drawn (shortened in the middle when too wide).
    QString shownTitle() const;
    bool isHovering() const { return hovering_; }
    QAbstractButton* removeButton() const { return removeButton_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    BarText* title_;
    QAbstractButton* removeButton_;
    bool hovering_ = false;
};

}  // namespace tarnix
