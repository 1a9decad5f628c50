/*
 * Turns the go-to bar's text into a line number and moves the selection there. submit() parses the
 * text and, for a valid number, hides the bar, or returns it to the find bar when a search is
 * active. It then jumps at once or keeps the line in pending_, and resume() runs that jump once
 * enough rows are indexed. jump() clamps to the last row and selects through the find controller.
 */
#include "go_to_line.hpp"

#include <QList>

#include <algorithm>
#include <limits>

#include "csv_document_store.hpp"
#include "store_text.hpp"

namespace tarnix {
namespace {

constexpr qint64 kLargest = std::numeric_limits<qint64>::max();

// A line number made of the numerals in `text`, all of them ASCII digits; none when there is
// none, when another kind of numeral is among them, or on overflow.
std::optional<qint64> lineNumberIn(const QString& text) {
    // Every numeral is kept and every other character dropped, so "ligne 1 200" reads as 1200; a
    // non-ASCII numeral then makes the whole text fail below instead of being skipped.
    QList<char32_t> digits;
    for (const char32_t scalar : text.toUcs4()) {
        if (QChar::isNumber(scalar)) digits.append(scalar);
    }
    if (digits.isEmpty()) return std::nullopt;
    qint64 value = 0;
    for (const char32_t digit : digits) {
        if (digit < U'0' || digit > U'9') return std::nullopt;
        const qint64 d = static_cast<qint64>(digit - U'0');
        // Checked before multiplying: value * 10 + d exceeds the largest qint64 exactly when value
        // is above (max - d) / 10 in integer division.
        if (value > (kLargest - d) / 10) return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

}  // namespace

GoToLine::GoToLine(StoreCore& core, FindController& find) : core_(core), find_(find) {}

void GoToLine::showBar() {
    if (!core_.table()) return;
    ViewState& view = core_.state.view;
    core_.assign(view.barMode, SearchBarMode::GoTo, &CsvDocumentStore::barModeChanged);
    core_.assign(view.goToText, QString(), &CsvDocumentStore::goToTextChanged);
    core_.increment(view.focusToken, &CsvDocumentStore::focusTokenChanged);
}

void GoToLine::submit() {
    const std::optional<qint64> n = lineNumberIn(core_.state.view.goToText);
    if (!n || *n < 1) {
        core_.setStatus(QStringLiteral("Numéro de ligne attendu"));
        return;
    }
    core_.assign(core_.state.view.barMode,
                 core_.state.find.active ? SearchBarMode::Find : SearchBarMode::Hidden,
                 &CsvDocumentStore::barModeChanged);
    // Jumps now when the line is already indexed or no index is running; in the second case a line
    // past the end lands on the last row.
    if (core_.state.doc.rowCount >= *n || !core_.state.index.running) {
        jump(*n);
        return;
    }
    // The index poller performs the jump once the line is indexed.
    pending_ = *n;
    core_.setStatus(
        QStringLiteral("Ligne %1 : en attente de l'indexation…").arg(groupedInteger(*n)));
}

void GoToLine::resume(bool indexComplete) {
    if (!pending_ || (core_.state.doc.rowCount < *pending_ && !indexComplete)) return;
    jump(*std::exchange(pending_, std::nullopt));
}

void GoToLine::jump(qint64 n) {
    const qint64 rows = core_.state.doc.rowCount;
    if (rows < 1) return;
    const qint64 line = std::min(rows, n);
    const std::optional<qint64> d = core_.displayRowIfShown(line - 1);
    if (!d) {
        core_.setStatus(
            QStringLiteral("Ligne %1 : masquée par le filtre").arg(groupedInteger(line)));
        return;
    }
    const std::optional<CsvCellAddress>& selected = core_.state.view.selectedCell;
    // Keeps the selected column, or the first column when nothing is selected.
    find_.select(CsvCellAddress{*d, selected ? selected->column : 0});
    core_.requestScroll(*d, std::nullopt);
    core_.setStatus(rows >= n ? QStringLiteral("Ligne %1").arg(groupedInteger(line))
                              : QStringLiteral("Le fichier compte %1 lignes : dernière ligne")
                                    .arg(groupedInteger(rows)));
}

}  // namespace tarnix
