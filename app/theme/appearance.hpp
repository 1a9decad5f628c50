#pragma once
// Appearance: whether the application looks light or dark. Make one after the QApplication: it
// switches the application to the "fusion" style, installs the palette of the chosen look and,
// unless the look is forced, keeps following the desktop's colour scheme. The accent colour reads
// the current look whenever it is painted, so a switch needs no restart.
//
// The look is chosen, in this order, by TARNIX_TABLES_APPEARANCE=light|dark (forced: the desktop
// is then ignored), by the desktop portal's colour scheme (answered asynchronously, so start-up
// never waits for it), and by the lightness of the palette the application started with.

#include <QObject>
#include <QPalette>
#include <QStringView>
#include <optional>

class Appearance : public QObject {
    Q_OBJECT

  public:
    enum class Desktop { Follow, Ignore };

    explicit Appearance(Desktop desktop = Desktop::Follow, QObject* parent = nullptr);

    bool isDark() const { return dark_; }
    // The look was set by TARNIX_TABLES_APPEARANCE.
    bool isForced() const { return forced_; }
    // Switches the look now (tests and the render mode), forced or not.
    void setDark(bool dark);

    // The look being drawn, for colours resolved while painting: the last one an Appearance
    // installed, light before any did. Safe from any thread.
    static bool currentIsDark();

    // The forced look of a TARNIX_TABLES_APPEARANCE value ("light" or "dark", any letter case);
    // nothing for anything else.
    static std::optional<bool> parseForced(QStringView value);
    // The look for the portal's colour-scheme value (1 prefers dark, 2 prefers light); no value,
    // 0 (no preference) or an unknown one leaves it to the palette's lightness.
    static bool darkFromDesktop(std::optional<uint> scheme, bool paletteDark);
    // A palette whose window colour is darker than mid-grey.
    static bool looksDark(const QPalette& palette);

  public slots:
    // A colour-scheme value from the desktop; ignored while the look is forced.
    void applyDesktopScheme(uint scheme);

  signals:
    void changed(bool dark);

  private:
    void install();

    bool dark_ = false;
    bool forced_ = false;
    bool startedDark_ = false;
};
