/*
 * Draws one filter as a capsule holding a width-capped title and a small remove button. The chip
 * tracks hover in its enter and leave events and repaints itself and the button, which asks the
 * chip's isHovering to choose the colour of its cross. The remove callback runs on the button's
 * clicked signal.
 */
#include "filter_chip.hpp"

#include <QHBoxLayout>
#include <QPainter>

#include "bar_paint.hpp"
#include "bar_text.hpp"
#include "focus_ring_button.hpp"
#include "symbol.hpp"
#include "tarnix_theme.hpp"

namespace tarnix {
namespace {

// The chip's cross: strong while the pointer is over the chip, faint otherwise.
class ChipRemoveButton : public FocusRingButton {
  public:
    ChipRemoveButton(const FilterChip* chip, QWidget* parent)
        : FocusRingButton(parent), chip_(chip) {
        setFixedSize(14, 14);
        setFocusPolicy(Qt::StrongFocus);
        setToolTip(QStringLiteral("Retirer ce filtre"));
        setAccessibleName(QStringLiteral("Retirer ce filtre"));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintFocusRing(painter, rect(), 7);
        const QColor ink =
            chip_->isHovering() ? TarnixTheme::text(palette()) : TarnixTheme::tertiary(palette());
        Symbol::paint(painter, rect(), QStringLiteral("xmark"), Symbol::side(8), ink,
                      Symbol::Weight::Bold);
    }
    // The whole 14×14 square counts as a hit, not only the drawn cross.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

  private:
    const FilterChip* chip_;
};

}  // namespace

FilterChip::FilterChip(const QString& title, std::function<void()> remove, QWidget* parent)
    : QWidget(parent),
      title_(new BarText(
          TarnixTheme::font(11, QFont::Medium),
          [](const QPalette& p) { return TarnixTheme::text(p); }, this)),
      removeButton_(new ChipRemoveButton(this, this)) {
    setFixedHeight(chipHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Titles wider than 260 points are elided in the middle.
    title_->setMaximumTextWidth(maximumTitleWidth);
    title_->setText(title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(9, 0, 5, 0);
    row->setSpacing(5);
    row->addWidget(title_, 0, Qt::AlignVCenter);
    row->addWidget(removeButton_, 0, Qt::AlignVCenter);
    // The callback is moved into the slot; an empty std::function is skipped, so such a chip
    // ignores clicks.
    connect(removeButton_, &QAbstractButton::clicked, this, [remove = std::move(remove)] {
        if (remove) remove();
    });
}

QString FilterChip::title() const {
    return title_->text();
}

void FilterChip::setTitle(const QString& title) {
    title_->setText(title);
}

QString FilterChip::shownTitle() const {
    return title_->shownText();
}

void FilterChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = rect();
    // Half the height makes the ends semicircles: a 22-high chip gets a radius of 11.
    const qreal radius = capsule.height() / 2;
    const QColor accent = TarnixTheme::accent();
    // The accent's own alpha is scaled: 0.16 while hovered, 0.1 otherwise, with a border at 0.35.
    fillRounded(painter, capsule, radius, withAlpha(accent, hovering_ ? 0.16 : 0.1));
    strokeRoundedInside(painter, capsule, radius, withAlpha(accent, 0.35));
}

void FilterChip::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    hovering_ = true;
    update();
    // The button is repainted too, since the ink of its cross depends on hovering_.
    removeButton_->update();
}

void FilterChip::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    hovering_ = false;
    update();
    removeButton_->update();
}

}  // namespace tarnix
