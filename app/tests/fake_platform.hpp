// A desktop platform for tests: alerts answer with chosen buttons, the open and export panels
// with chosen files, and the clipboard records what it is given.
#pragma once

#include <QList>

#include "desktop_platform.hpp"

namespace tarnix::testing {

class FakePlatform final : public DesktopPlatform {
  public:
    // Answers of the coming alerts, used in order; -1 (dismissed) once they run out.
    QList<int> alertAnswers;
    // Every alert shown, in order.
    QList<AlertRequest> alerts;
    // What the open panel answers; none is a cancelled panel.
    std::optional<QUrl> panelAnswer;
    int panelsShown = 0;
    // What the save panel of an export answers; none is a cancelled panel.
    std::optional<QString> exportAnswer;
    // The path each export panel proposed, in order.
    QStringList exportSuggestions;
    // Every text put on the clipboard, in order.
    QStringList clipboard;

    int runAlert(const AlertRequest& alert) override {
        alerts.append(alert);
        return alertAnswers.isEmpty() ? -1 : alertAnswers.takeFirst();
    }
    std::optional<QUrl> chooseFileToOpen() override {
        ++panelsShown;
        return panelAnswer;
    }
    std::optional<QString> chooseExportTarget(const QString& suggested) override {
        exportSuggestions.append(suggested);
        return exportAnswer;
    }
    void setClipboardText(const QString& text) override { clipboard.append(text); }
};

}  // namespace tarnix::testing
