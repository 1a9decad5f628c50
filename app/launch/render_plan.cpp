/*
 * Turns the TARNIX_TABLES_RENDER_* environment variables into a RenderPlan. fromEnvironment reads
 * each variable through small lambdas that tell an unset variable from a set one, then hands the
 * text to the exposed parsers. Every number goes through parseWhole, which accepts a value only
 * when the whole text is consumed. Sorts, selections and filters are split on separators, and
 * pieces or predicates that fail to parse are dropped instead of failing the whole plan.
 */
#include "render_plan.hpp"

#include <charconv>
#include <system_error>

namespace tarnix {

namespace {

// The whole of `text` as a number of type T; `from_chars` takes no "+", so one is skipped here.
template <typename T>
std::optional<T> parseWhole(QStringView text) {
    QByteArray bytes = text.toUtf8();
    const char* first = bytes.constData();
    const char* last = first + bytes.size();
    // A leading '+' is skipped, but "+-5" must still fail, so a minus right after it is rejected;
    // "+" alone falls through to the empty check below.
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-') return std::nullopt;
    }
    if (first == last) return std::nullopt;
    T value{};
    // from_chars stops at the first character it cannot use, so "12x" parses 12 but ends before
    // 'x' and is refused by the end check; leading spaces fail outright.
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last) return std::nullopt;
    return value;
}

// Empty parts are skipped, so "a||b" gives two pieces and an empty text gives none.
QList<QStringView> nonEmptyPieces(QStringView text, QChar separator) {
    return text.split(separator, Qt::SkipEmptyParts);
}

std::optional<FilterKind> filterKind(QStringView kind, std::optional<QStringView> argument) {
    // With no argument, "in" gets an empty list; "0:in:a||b" gives the values a and b.
    if (kind == u"in") {
        QStringList values;
        if (argument) {
            for (QStringView piece : nonEmptyPieces(*argument, QLatin1Char('|'))) {
                values.append(piece.toString());
            }
        }
        return FilterKind::oneOf(values);
    }
    if (kind == u"contains")
        return FilterKind::contains(argument ? argument->toString() : QString());
    if (kind == u"empty") return FilterKind::empty();
    if (kind == u"notempty") return FilterKind::notEmpty();
    return std::nullopt;
}

std::optional<RenderFilter> parseFilter(QStringView predicate) {
    // Only the first two colons separate fields, so the argument keeps any later ones:
    // "3:contains:a:b" gives column 3, kind contains, argument "a:b".
    const qsizetype firstColon = predicate.indexOf(QLatin1Char(':'));
    if (firstColon < 0) return std::nullopt;
    const std::optional<qint64> column = parseRenderInteger(predicate.left(firstColon));
    if (!column) return std::nullopt;
    QStringView rest = predicate.mid(firstColon + 1);
    std::optional<QStringView> argument;
    const qsizetype secondColon = rest.indexOf(QLatin1Char(':'));
    if (secondColon >= 0) {
        argument = rest.mid(secondColon + 1);
        rest = rest.left(secondColon);
    }
    // An empty kind, as in "3:" or "3::x", is refused before the kind lookup.
    if (rest.isEmpty()) return std::nullopt;
    const std::optional<FilterKind> kind = filterKind(rest, argument);
    if (!kind) return std::nullopt;
    return RenderFilter{*column, *kind};
}

}  // namespace

std::optional<qint64> parseRenderInteger(QStringView text) {
    const std::optional<long long> value = parseWhole<long long>(text);
    if (!value) return std::nullopt;
    return static_cast<qint64>(*value);
}

std::optional<double> parseRenderDecimal(QStringView text) {
    return parseWhole<double>(text);
}

std::optional<CsvSort> parseRenderSort(QStringView text) {
    // Empty pieces are skipped, so "2::desc" reads like "2:desc". Middle pieces are ignored, and
    // the flag passed with the column is false only when the last piece is "desc": "4" and "4:foo"
    // give true, "4:x:desc" gives false.
    const QList<QStringView> pieces = nonEmptyPieces(text, QLatin1Char(':'));
    if (pieces.isEmpty()) return std::nullopt;
    const std::optional<qint64> column = parseRenderInteger(pieces.first());
    if (!column) return std::nullopt;
    return CsvSort{*column, pieces.last() != u"desc"};
}

std::optional<CsvCellAddress> parseRenderSelection(QStringView text) {
    QList<qint64> numbers;
    // Non-integer pieces are dropped before counting: "5,x,7" gives (5, 7), while "5,6,7" and "5"
    // fail.
    for (QStringView piece : nonEmptyPieces(text, QLatin1Char(','))) {
        if (const std::optional<qint64> n = parseRenderInteger(piece)) numbers.append(*n);
    }
    if (numbers.size() != 2) return std::nullopt;
    return CsvCellAddress{numbers.at(0), numbers.at(1)};
}

QList<RenderFilter> parseRenderFilters(QStringView text) {
    QList<RenderFilter> filters;
    // This split keeps empty predicates, which parseFilter refuses for want of a colon, so
    // "1:empty;;2:notempty" yields two filters.
    for (QStringView predicate : text.split(QLatin1Char(';'))) {
        if (const std::optional<RenderFilter> filter = parseFilter(predicate)) {
            filters.append(*filter);
        }
    }
    return filters;
}

RenderPlan RenderPlan::fromEnvironment(const QProcessEnvironment& environment) {
    // An unset variable is absent, while one set to an empty string is an empty text; the other
    // helpers build on this.
    const auto text = [&](const char* name) -> std::optional<QString> {
        const QString key = QLatin1String(name);
        if (!environment.contains(key)) return std::nullopt;
        return environment.value(key);
    };
    // Only the exact text "1" counts; an unset variable compares unequal.
    const auto isOne = [&](const char* name) { return text(name) == QStringLiteral("1"); };
    const auto integer = [&](const char* name) -> std::optional<qint64> {
        const std::optional<QString> value = text(name);
        return value ? parseRenderInteger(*value) : std::nullopt;
    };
    const auto decimal = [&](const char* name) -> std::optional<double> {
        const std::optional<QString> value = text(name);
        return value ? parseRenderDecimal(*value) : std::nullopt;
    };

    RenderPlan plan;
    if (const std::optional<QString> out = text("TARNIX_TABLES_RENDER_OUT")) plan.outputPath = *out;
    plan.dark = text("TARNIX_TABLES_RENDER_THEME") == QStringLiteral("dark");
    // A sort variable that is set but does not parse leaves the sort absent.
    if (const std::optional<QString> sort = text("TARNIX_TABLES_RENDER_SORT")) {
        plan.sort = parseRenderSort(*sort);
    }
    plan.sortAt = decimal("TARNIX_TABLES_RENDER_SORT_AT");
    plan.sortEarly = isOne("TARNIX_TABLES_RENDER_SORT_EARLY");
    plan.waitForIndex = text("TARNIX_TABLES_RENDER_WAIT") == QStringLiteral("index");
    if (const std::optional<QString> select = text("TARNIX_TABLES_RENDER_SELECT")) {
        plan.selection = parseRenderSelection(*select);
    }
    plan.jumpRow = integer("TARNIX_TABLES_RENDER_ROW");
    // The row to centre is also the selected row, in the requested column or the third one.
    if (plan.jumpRow) {
        const qint64 column = plan.selection ? plan.selection->column : 2;
        plan.selection = CsvCellAddress{*plan.jumpRow, column};
    }
    if (const std::optional<QString> filters = text("TARNIX_TABLES_RENDER_FILTER")) {
        plan.filters = parseRenderFilters(*filters);
    }
    plan.edit = isOne("TARNIX_TABLES_RENDER_EDIT");
    // An empty go-to text is kept as given, unlike an empty export path.
    plan.goTo = text("TARNIX_TABLES_RENDER_GOTO");
    plan.goToSubmit = isOne("TARNIX_TABLES_RENDER_GOTO_SUBMIT");
    plan.find = text("TARNIX_TABLES_RENDER_FIND");
    plan.findColumn = integer("TARNIX_TABLES_RENDER_FIND_COLUMN");
    plan.findAt = decimal("TARNIX_TABLES_RENDER_FIND_AT");
    // Unset or unparsable, the count of extra find steps is 0.
    plan.findNext = integer("TARNIX_TABLES_RENDER_FIND_NEXT").value_or(0);
    plan.statsColumn = integer("TARNIX_TABLES_RENDER_STATS");
    plan.exportPath = text("TARNIX_TABLES_RENDER_EXPORT");
    if (plan.exportPath && plan.exportPath->isEmpty()) plan.exportPath.reset();
    return plan;
}

}  // namespace tarnix
