#pragma once
// FocusRingButton: the base of the window's own flat buttons, which show focus only when it came
// from the keyboard, never when a click or the window's opening handed it out. A subclass paints
// itself: it calls paintFocusRing where its ring goes, or reads focusCameFromKeyboard for a look
// of its own.

#include <QAbstractButton>

class QPainter;

class FocusRingButton : public QAbstractButton {
    Q_OBJECT

  public:
    // The focus reasons that count as the keyboard's: Tab and Backtab, with or without a
    // shortcut that hands focus to a control.
    enum class KeyboardReasons { TabAndShortcut, TabOnly };

    explicit FocusRingButton(QWidget* parent = nullptr,
                             KeyboardReasons reasons = KeyboardReasons::TabAndShortcut);

  protected:
    // The focus came from the keyboard and has not left since.
    bool focusCameFromKeyboard() const { return keyboardFocus_; }
    // While keyboard focus is here, paints the ring inside the rounded `rect`: the accent at
    // 60 %, 1.5 points wide.
    void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius) const;

    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    bool isKeyboardReason(Qt::FocusReason reason) const;

    KeyboardReasons reasons_;
    bool keyboardFocus_ = false;
};
