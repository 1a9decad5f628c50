/*
 * Chooses the light or dark look once at construction and, unless it is forced or the desktop is
 * ignored, keeps updating it from the portal's colour-scheme signals. The order of precedence is
 * fixed: the environment variable, then the portal's answer, then the palette the application
 * started with. Every change goes through install, which publishes the look to a process-wide
 * atomic before setting the palette. The atomic is there because colours resolved during painting
 * read the look through currentIsDark rather than through an Appearance object.
 */
#include "appearance.hpp"

#include <QApplication>
#include <QDBusConnection>
#include <QGuiApplication>
#include <atomic>

#include "portal_color_scheme.hpp"
#include "tarnix_palette.hpp"

namespace {

std::atomic<bool> currentDark{false};

// The palette the application had before any of ours replaced it.
bool startingPaletteIsDark() {
    // The static is evaluated only on the first call, so an Appearance built after ours was
    // installed still measures the original palette, not ours.
    static const bool dark = Appearance::looksDark(QGuiApplication::palette());
    return dark;
}

}  // namespace

Appearance::Appearance(Desktop desktop, QObject* parent)
    : QObject(parent), startedDark_(startingPaletteIsDark()) {
    const std::optional<bool> forced =
        parseForced(qEnvironmentVariable("TARNIX_TABLES_APPEARANCE"));
    forced_ = forced.has_value();
    // Unforced, the look starts from the starting palette until the portal answers; with the
    // variable unset and a dark window colour, dark_ starts true.
    dark_ = forced.value_or(startedDark_);
    // Changing the style resets the application palette, so it comes before ours.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        QApplication::setStyle(QStringLiteral("fusion"));
    }
    install();
    // A forced look or Desktop::Ignore never creates the portal. The portal is parented to this
    // object, so it is deleted along with it.
    if (forced_ || desktop == Desktop::Ignore) return;
    auto* portal = new PortalColorScheme(QDBusConnection::sessionBus(),
                                         PortalColorScheme::desktopService(), this);
    connect(portal, &PortalColorScheme::schemeChanged, this, &Appearance::applyDesktopScheme);
    portal->start();
}

void Appearance::setDark(bool dark) {
    // An unchanged look returns early: no reinstall and no changed signal.
    if (dark == dark_) return;
    dark_ = dark;
    install();
    emit changed(dark_);
}

bool Appearance::currentIsDark() {
    return currentDark.load(std::memory_order_relaxed);
}

std::optional<bool> Appearance::parseForced(QStringView value) {
    const QString word = value.trimmed().toString().toLower();
    if (word == QLatin1String("dark")) return true;
    if (word == QLatin1String("light")) return false;
    return std::nullopt;
}

bool Appearance::darkFromDesktop(std::optional<uint> scheme, bool paletteDark) {
    // A std::optional compared with a value is false when empty, so nullopt, 0 or 3 all fall
    // through to paletteDark.
    if (scheme == 1u) return true;
    if (scheme == 2u) return false;
    return paletteDark;
}

bool Appearance::looksDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightnessF() < 0.5f;
}

void Appearance::applyDesktopScheme(uint scheme) {
    if (forced_) return;
    // The fallback is startedDark_, not the current dark_. For example, with a light start, scheme
    // 1 then scheme 0 goes dark and then back to light.
    setDark(darkFromDesktop(scheme, startedDark_));
}

void Appearance::install() {
    // The accent is read while painting, and installing the palette schedules that painting.
    currentDark.store(dark_, std::memory_order_relaxed);
    const QPalette palette = TarnixPalette::forLook(dark_);
    // Under a plain QGuiApplication only the GUI palette is set; with no application object, only
    // the atomic is updated.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        QApplication::setPalette(palette);
    } else if (QGuiApplication::instance() != nullptr) {
        QGuiApplication::setPalette(palette);
    }
}
