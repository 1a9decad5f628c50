// LoadingOverlay: a rounded card with a turning spinner and "Chargement…", shown over the table
// area while a file opens.
#pragma once

#include <QTimer>
#include <QWidget>

namespace tarnix {

class LoadingOverlay : public QWidget {
  public:
    static constexpr int inset = 28;
    static constexpr int spacing = 12;
    static constexpr int radius = 12;
    static constexpr int spinnerSide = 32;

    explicit LoadingOverlay(QWidget* parent = nullptr);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QTimer turn_;
    int step_ = 0;
};

}  // namespace tarnix
