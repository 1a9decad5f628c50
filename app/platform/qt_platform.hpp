// The desktop operations on Qt Widgets: QMessageBox, QFileDialog and the application clipboard.
#pragma once

#include <QPointer>
#include <QWidget>

#include "desktop_platform.hpp"

namespace tarnix {

class QtPlatform final : public DesktopPlatform {
  public:
    // Dialogs are centred on `window` while it exists (none: on the screen).
    explicit QtPlatform(QWidget* window = nullptr) : window_(window) {}

    void setWindow(QWidget* window) { window_ = window; }

    int runAlert(const AlertRequest& alert) override;
    std::optional<QUrl> chooseFileToOpen() override;
    std::optional<QString> chooseExportTarget(const QString& suggested) override;
    void setClipboardText(const QString& text) override;

    // The open panel's name filters, the first one taking every kind at once.
    static QStringList openFilters();

  private:
    QPointer<QWidget> window_;
};

}  // namespace tarnix
