// StatValue: a figure of the statistics panel. Without an action it is plain text; with one it
// is a flat button that keeps the rows the figure counts: accent and underlined while the pointer
// is over it, with the tool tip "Garder ces lignes".
#pragma once

#include <functional>

#include "focus_ring_button.hpp"

namespace tarnix {

class StatValue : public FocusRingButton {
    Q_OBJECT

  public:
    static const QString toolTipText;

    explicit StatValue(QWidget* parent = nullptr);

    // The figure and what a click does (nothing, and no button look, when empty).
    void setValue(const QString& text, std::function<void()> action);
    bool hasAction() const { return static_cast<bool>(action_); }
    bool hovering() const { return hovering_; }

    // The width the whole text takes.
    qreal naturalWidth() const;
    // The line's height and the baseline's distance from the top.
    int lineHeight() const;
    qreal ascent() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

  private:
    void setHovering(bool hovering);

    std::function<void()> action_;
    bool hovering_ = false;
};

}  // namespace tarnix
