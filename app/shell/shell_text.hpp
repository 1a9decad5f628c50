// ShellText: one line of text of the window's header and status line, in a theme font and a
// colour looked up when painted. It asks for its natural width but accepts less, then shortens
// the text where its elide mode says (the folder path loses its head, a status its tail).
#pragma once

#include <QWidget>

namespace tarnix {

class ShellText : public QWidget {
  public:
    using Ink = QColor (*)(const QPalette&);

    ShellText(const QFont& font, Ink ink, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    QColor color() const { return ink_(palette()); }
    void setInk(Ink ink);
    void setTextFont(const QFont& font);
    void setElideMode(Qt::TextElideMode mode) { elide_ = mode; }
    // The text as it fits the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
    Ink ink_;
    Qt::TextElideMode elide_ = Qt::ElideRight;
};

}  // namespace tarnix
