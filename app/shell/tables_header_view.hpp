// TablesHeaderView: the top of the window: the document's name, its encoding when it is not UTF-8
// and its state as badges, its folder, and the tool buttons to open a file, show a column's
// statistics, export the view, save and edit. It keeps no
// state: it shows the store after each of its changes.
#pragma once

#include <QWidget>

namespace tarnix {

class CsvDocumentStore;
class ShellText;
class TablesCommandCenter;
class TableToolButton;

class TablesHeaderView : public QWidget {
  public:
    TablesHeaderView(CsvDocumentStore* store, TablesCommandCenter* commands,
                     QWidget* parent = nullptr);

    ShellText* title() const { return title_; }
    ShellText* badge() const { return badge_; }
    // The file's encoding beside its name, shown when it is not UTF-8.
    ShellText* encodingBadge() const { return encodingBadge_; }
    ShellText* subtitle() const { return subtitle_; }
    TableToolButton* openButton() const { return open_; }
    TableToolButton* statsButton() const { return stats_; }
    TableToolButton* saveButton() const { return save_; }
    TableToolButton* exportButton() const { return export_; }
    TableToolButton* editButton() const { return edit_; }
    // Whether the badge has the accent background (while editing).
    bool badgeFilled() const { return badgeFilled_; }

    void refresh();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    CsvDocumentStore* store_;
    QWidget* titleBlock_;
    ShellText* title_;
    ShellText* badge_;
    ShellText* encodingBadge_;
    ShellText* subtitle_;
    TableToolButton* open_;
    TableToolButton* stats_;
    TableToolButton* save_;
    TableToolButton* export_;
    TableToolButton* edit_;
    bool badgeFilled_ = false;
};

}  // namespace tarnix
