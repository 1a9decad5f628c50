// EmptyTablesState: what the table area shows with no document: the program's name, a hint and
// a link-styled button that opens a file.
#pragma once

#include <QWidget>

class QPushButton;

namespace tarnix {

class TablesCommandCenter;

class EmptyTablesState : public QWidget {
  public:
    explicit EmptyTablesState(TablesCommandCenter* commands, QWidget* parent = nullptr);
    QPushButton* openButton() const { return open_; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void applyColors();
    QPushButton* open_;
};

}  // namespace tarnix
