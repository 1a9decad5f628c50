// TablesDelegate: the application's one document store and its window, for the life of the
// process. It opens the file named on the command line and the files other launches hand over,
// and asks before quitting with unsaved edits. With TARNIX_TABLES_RENDER=1 it runs the scripted
// render instead (RenderAutomation).
#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

#include "render_automation.hpp"

namespace tarnix {

class CsvDocumentStore;
class DesktopPlatform;
class TablesWindow;

class TablesDelegate : public QObject {
  public:
    // `platform` answers the alerts and the open panel (the desktop's own, or a test's).
    explicit TablesDelegate(std::shared_ptr<DesktopPlatform> platform, QObject* parent = nullptr);
    ~TablesDelegate() override;

    CsvDocumentStore& store() const { return *store_; }
    TablesWindow& window() const { return *window_; }

    // Start-up: the log file when asked for, then either the scripted render when the
    // environment asks for it, or the file named among `arguments` (the first one is the
    // program), if any.
    void start(const QStringList& arguments);
    // How the scripted render switches the look and quits; set before start().
    void setRenderHooks(RenderHooks hooks) { renderHooks_ = std::move(hooks); }
    // The scripted render while one runs, else null.
    RenderAutomation* renderAutomation() const { return render_.get(); }
    // Whether the environment asks for the scripted render.
    static bool renderRequested();
    // Files handed over by the desktop or another launch: each opens in turn, the last one
    // staying open; the window comes to the front.
    void openFiles(const QStringList& paths);
    // Whether the application may quit now; with unsaved edits the user is asked first.
    bool shouldTerminate();

    // A line of the delegate's log: to the log file when TARNIX_TABLES_RENDER_LOG names one, and
    // to standard output.
    static void log(const QString& line);
    // Appends `line` and a line feed to the file at `path`, creating it; errors are ignored.
    static void appendLog(const QString& line, const QString& path);

  private:
    std::shared_ptr<DesktopPlatform> platform_;
    std::unique_ptr<CsvDocumentStore> store_;
    std::unique_ptr<TablesWindow> window_;
    RenderHooks renderHooks_;
    std::unique_ptr<RenderAutomation> render_;
};

}  // namespace tarnix
