// BarText: one line of text in a theme font and colour, as the bars show their counts, titles
// and summaries. Its size is the text's own (it is never wrapped); it can cap its width and then
// shorten the text in the middle, or give every digit the same width so that counts do not
// jiggle while they grow. The colour is looked up in the palette at paint time.
#pragma once

#include <QWidget>

namespace tarnix {

class BarText : public QWidget {
  public:
    // Picks the colour from the palette being painted with.
    using Ink = QColor (*)(const QPalette&);

    BarText(const QFont& font, Ink ink, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    // The colour the text is drawn in now.
    QColor color() const { return ink_(palette()); }
    void setInk(Ink ink);
    void setTextFont(const QFont& font);
    // Every digit takes the width of the widest one.
    void setTabularDigits(bool tabular);
    // Above this width the text is shortened in the middle with an ellipsis; 0 for no cap.
    void setMaximumTextWidth(int width);
    // The text as drawn (shortened when capped).
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int naturalWidth() const;

    QString text_;
    Ink ink_;
    bool tabular_ = false;
    int maximumTextWidth_ = 0;
};

}  // namespace tarnix
