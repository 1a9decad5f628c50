#pragma once
// SansFamily: the sans-serif family every font of the application uses, picked once among the
// families installed on the machine, and the one way fonts are made from it.

#include <QFont>
#include <QString>
#include <QStringList>
#include <optional>

class SansFamily {
  public:
    // The families wanted, best first.
    static const QStringList& preferences();

    // The first preference that is exactly one of `installed`, or nothing. Membership is checked by
    // name because asking the font system for a missing family silently gives another one.
    static std::optional<QString> choose(const QStringList& installed);

    // choose() over the installed families, computed on first use (after the QGuiApplication
    // exists) and kept for the life of the process; safe to call from any thread.
    static const std::optional<QString>& installed();

    // A font of `family` at `pixelSize` logical pixels and `weight`; without a family, the
    // application's font at that size and weight.
    static QFont font(const std::optional<QString>& family, int pixelSize, QFont::Weight weight);
};
