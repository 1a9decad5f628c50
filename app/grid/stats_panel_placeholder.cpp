/*
 * Fixes the widget at the panel's size so the popover sizes itself to it.
 */
#include "stats_panel_placeholder.hpp"

namespace tarnix {

StatsPanelPlaceholder::StatsPanelPlaceholder(QWidget* parent) : QWidget(parent) {
    setFixedSize(panelWidth, panelHeight);
}

}  // namespace tarnix
