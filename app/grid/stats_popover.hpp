// StatsPopover: the frameless pop-up under a column title that hosts the statistics panel. It
// closes when the user clicks elsewhere or presses Escape, and says so with closed().
#pragma once

#include <QPointer>
#include <QWidget>

namespace tarnix {

class StatsPopover : public QWidget {
    Q_OBJECT

  public:
    // The frame drawn around the hosted widget.
    static constexpr int frameWidth = 1;

    explicit StatsPopover(QWidget* parent = nullptr);

    // Replaces the hosted widget; the popover takes ownership and sizes itself to it.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    // Shows the popover below `anchor` (in `anchorWidget`'s coordinates), centred on it and
    // kept on the anchor's screen.
    void showBelow(QWidget* anchorWidget, const QRect& anchor);

  signals:
    void closed();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QPointer<QWidget> content_;
};

}  // namespace tarnix
