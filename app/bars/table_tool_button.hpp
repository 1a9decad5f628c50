// TableToolButton: a square icon button of the bars and the window header. Its label is shown as
// the tool tip and read by assistive tools; `dimmed` only changes the look (a dimmed button still
// clicks); `active` tints it with the accent; `compact` makes it smaller.
#pragma once

#include "focus_ring_button.hpp"

#include <functional>

namespace tarnix {

class TableToolButton : public FocusRingButton {
    Q_OBJECT

  public:
    static constexpr int compactSide = 26;
    static constexpr int regularSide = 30;

    // The action, when given, runs on every click (besides the clicked() signal).
    TableToolButton(const QString& label, const QString& symbol, bool compact = false,
                    QWidget* parent = nullptr);

    QString label() const { return toolTip(); }
    void setLabel(const QString& label);
    const QString& symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    bool isDimmed() const { return dimmed_; }
    void setDimmed(bool dimmed);
    bool isActive() const { return active_; }
    void setActive(bool active);
    void setCompact(bool compact);
    void setAction(std::function<void()> action) { action_ = std::move(action); }
    // The pointer is over the button.
    bool isHovering() const { return hovering_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

  private:
    void setHovering(bool hovering);

    QString symbol_;
    bool dimmed_ = false;
    bool active_ = false;
    bool compact_ = false;
    bool hovering_ = false;
    std::function<void()> action_;
};

}  // namespace tarnix
