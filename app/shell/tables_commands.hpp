// The window's commands. Menu items never call the store: each emits one signal of the
// TablesCommandCenter, and a TablesCommandSink, alive exactly while the window content is shown,
// turns those signals into store operations. With the content gone the commands do nothing.
#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

namespace tarnix {

class CsvDocumentStore;

class TablesCommandCenter : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

  signals:
    void tablesOpen();
    void tablesSave();
    // Exports the shown view, or cancels the export under way.
    void tablesExport();
    void tablesCancelExport();
    void tablesToggleEdit();
    void tablesFind();
    void tablesFindNext();
    void tablesFindPrevious();
    void tablesGoTo();
    void tablesColumnStats();
    void tablesClearFilters();
    void tablesReadUtf8();
    void tablesReadWindows1252();
};

class TablesCommandSink {
  public:
    // Starts receiving every command of `center`, in the order the center declares them.
    TablesCommandSink(CsvDocumentStore* store, TablesCommandCenter* center);
    ~TablesCommandSink() { stop(); }
    TablesCommandSink(const TablesCommandSink&) = delete;
    TablesCommandSink& operator=(const TablesCommandSink&) = delete;

    // Stops receiving commands.
    void stop();
    qsizetype observerCount() const { return observers_.size(); }

    // The statistics command: the selected cell's column, else the find column; without either,
    // the status line says what to do.
    static void showColumnStats(CsvDocumentStore& store);

  private:
    QPointer<CsvDocumentStore> store_;
    QList<QMetaObject::Connection> observers_;
};

}  // namespace tarnix
