// Number, duration and line-break formatting shared by the store's status texts.
#pragma once

#include <QString>

namespace tarnix {

// `value` with the user's digit grouping (French grouping when the system locale is C/POSIX,
// which has none, since every text of the interface is French).
QString groupedInteger(qint64 value);
// `value` with exactly one decimal and a point as separator ("%.1f").
QString oneDecimal(double value);
// A duration: integer milliseconds and " ms" below one second, else seconds with one decimal
// and " s".
QString durationText(double seconds);
// The integer part of a duration in milliseconds.
qint64 wholeMillis(double seconds);
// The truncated percentage of a fraction in [0, 1].
qint64 truncatedPercent(double fraction);

// U+000A to U+000D, U+0085, U+2028 and U+2029.
bool isNewlineScalar(char32_t scalar);
// `text` without the newline characters at either end (inner ones, spaces and tabs stay).
QString trimmedOfNewlines(const QString& text);
// The one-line form of a cell text: the pieces between line breaks, empty pieces dropped,
// joined by " ↵ ". A text without line breaks is returned unchanged.
QString oneLineText(const QString& text);

}  // namespace tarnix
