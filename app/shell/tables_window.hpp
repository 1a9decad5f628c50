// TablesWindow: the program's one window: its menus with their shortcuts, and the content view.
// The menus only emit the command center's signals; the content's sink carries them out.
#pragma once

#include <QMainWindow>

#include <functional>

class QAction;
class QMenu;
class QMimeData;

namespace tarnix {

class CsvDocumentStore;
class TablesCommandCenter;
class TablesContentView;

class TablesWindow : public QMainWindow {
  public:
    static constexpr int defaultWidth = 1280;
    static constexpr int defaultHeight = 800;

    explicit TablesWindow(CsvDocumentStore* store, QWidget* parent = nullptr);
    ~TablesWindow() override;

    TablesCommandCenter* commands() const { return commands_; }
    TablesContentView* content() const { return content_; }
    // The menu item whose text is `text`, or null.
    QAction* action(const QString& text) const;
    // The file menu's "Encodage" submenu.
    QMenu* encodingMenu() const { return encodingMenu_; }
    // Asked before the window closes; false keeps it open (the unsaved-edits question).
    void setCloseGuard(std::function<bool()> guard) { closeGuard_ = std::move(guard); }
    // Receives the local files dropped on the window, in order.
    void setOnDrop(std::function<void(const QStringList&)> onDrop) { onDrop_ = std::move(onDrop); }
    // The local files a drop carries.
    static QStringList droppedFiles(const QMimeData* data);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void buildMenus();
    void buildEncodingMenu(QMenu* file);
    // The encoding items follow the store: the one in use checked, all disabled where the file's
    // encoding cannot be chosen.
    void refreshEncodingMenu();
    // Enables the export command while it can act and the cancel key while an export runs.
    void refreshActions();

    CsvDocumentStore* store_;
    TablesCommandCenter* commands_;
    TablesContentView* content_;
    QMenu* encodingMenu_ = nullptr;
    QAction* readUtf8_ = nullptr;
    QAction* readWindows1252_ = nullptr;
    QAction* exportAction_ = nullptr;
    QAction* cancelExportAction_ = nullptr;
    std::function<bool()> closeGuard_;
    std::function<void(const QStringList&)> onDrop_;
};

}  // namespace tarnix
