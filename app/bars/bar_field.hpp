// BarField: the rounded well of a bar's text field: a leading symbol, then the field itself, on
// the surface colour with a hairline border, at a fixed width and 26 points high.
#pragma once

#include <QWidget>

class QLineEdit;

namespace tarnix {

class BarField : public QWidget {
  public:
    static constexpr int fieldHeight = 26;

    // Takes `content` as a child, after the symbol.
    BarField(const QString& symbol, int width, QWidget* content, QWidget* parent = nullptr);

    // A borderless single-line field for a well: theme font 12, transparent background, the
    // placeholder also serving as its accessible name.
    static QLineEdit* makeLineEdit(const QString& placeholder);

    QWidget* content() const { return content_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QWidget* content_;
};

}  // namespace tarnix
