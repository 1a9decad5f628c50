// FindScopePicker: the find bar's choice between searching all columns and searching one column.
// The column offered is the find's column when it has one, else the selected cell's column; with
// neither, the column segment reads "Colonne" and cannot be chosen.
#pragma once

#include <optional>

#include "focus_ring_button.hpp"

namespace tarnix {

class CsvDocumentStore;

// One segment: a title shortened in the middle beyond 190 points, drawn on a raised surface when
// selected. A disabled segment ignores clicks.
class FindScopeSegment : public FocusRingButton {
  public:
    static constexpr int maximumWidth = 190;
    static constexpr int segmentHeight = 22;
    static constexpr int horizontalPadding = 9;

    explicit FindScopeSegment(QWidget* parent = nullptr);

    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    void setTitle(const QString& title);
    // The title as drawn (shortened when too wide).
    QString shownTitle() const;
    // The title's colour now: text when selected, secondary when usable, tertiary when not.
    QColor titleColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

  private:
    QFont titleFont() const;

    bool selected_ = false;
};

class FindScopePicker : public QWidget {
  public:
    FindScopePicker(CsvDocumentStore* store, QWidget* parent = nullptr);

    // The column the column segment stands for, if any.
    static std::optional<qint64> candidate(const CsvDocumentStore& store);
    // The column segment's title.
    static QString columnTitle(const CsvDocumentStore& store);

    FindScopeSegment* allColumnsSegment() const { return all_; }
    FindScopeSegment* columnSegment() const { return column_; }

    // Reads the store again (done on every change of the store).
    void refresh();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void chooseAllColumns();
    void chooseColumn();

    CsvDocumentStore* store_;
    FindScopeSegment* all_;
    FindScopeSegment* column_;
};

}  // namespace tarnix
