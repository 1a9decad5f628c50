// StatsPanelPlaceholder: stands in the statistics popover, at the panel's size, until the
// statistics panel itself exists.
#pragma once

#include <QWidget>

namespace tarnix {

class StatsPanelPlaceholder : public QWidget {
  public:
    static constexpr int panelWidth = 380;
    static constexpr int panelHeight = 340;

    explicit StatsPanelPlaceholder(QWidget* parent = nullptr);
};

}  // namespace tarnix
