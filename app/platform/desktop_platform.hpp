// What the application asks of the desktop beyond its own windows: modal alerts, the open and
// save panels and the clipboard. The store depends only on this interface; the Qt Widgets
// implementation lives in QtPlatform, and tests answer with a fake.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace tarnix {

// A modal alert: a message, an informative text and buttons, shown in this order.
struct AlertRequest {
    QString message;
    QString informativeText;
    QStringList buttons;
};

class DesktopPlatform {
  public:
    virtual ~DesktopPlatform() = default;

    // Shows the alert and waits for the answer: the index of the button chosen, or -1 when the
    // alert was dismissed another way.
    virtual int runAlert(const AlertRequest& alert) = 0;
    // Shows the modal open panel (one file; delimited text, plain text and Parquet files): the
    // file chosen, or none when the user cancelled.
    virtual std::optional<QUrl> chooseFileToOpen() = 0;
    // Shows the modal save panel for an exported CSV file, proposing `suggested` (a full path:
    // folder and file name): the path chosen, or none when the user cancelled. Replacing an
    // existing file is confirmed by the panel itself.
    virtual std::optional<QString> chooseExportTarget(const QString& suggested) = 0;
    // Replaces the clipboard's contents with one plain text.
    virtual void setClipboardText(const QString& text) = 0;
};

}  // namespace tarnix
