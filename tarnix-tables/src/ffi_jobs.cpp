// Sort, filter and statistics jobs: start, cancel, status with adoption, progress, results.

#include <charconv>
#include <cstring>
#include <string>

#include "csv_core/json.hpp"
#include "csv_core/utf8.hpp"
#include "ffi_support.hpp"
#include "filter_spec.hpp"

namespace tarnix_tables {
namespace {

// Gives the running job's progress, or 0.0 when the slot holds no job. The local shared_ptr keeps
// the job alive while progress() runs.
template <class Job>
double running_progress(const JobSlot<Job>& slot) {
    const std::shared_ptr<Job> job = slot.running();
    return job ? job->progress() : 0.0;
}

// Takes the source through table.read() for a single call. The int64_t result lets callers compare
// it directly with the signed column argument.
int64_t column_count(Table& table) {
    return static_cast<int64_t>(table.read()->column_count());
}

// Starts a filter from its text form; a TARNIX_FILTER_ code.
int32_t start_filter(Table& table, std::string_view spec) {
    // parse_filter_spec yields either a SpecError or the predicates. Any parse error becomes
    // TARNIX_FILTER_INVALID before any column is looked at.
    auto parsed = parse_filter_spec(spec);
    if (std::holds_alternative<SpecError>(parsed)) return TARNIX_FILTER_INVALID;
    auto predicates = std::get<std::vector<csv_core::filter::Predicate>>(std::move(parsed));
    // Every predicate's column must be below the current column count. With 3 columns, a predicate
    // on column 3 refuses the whole spec.
    const auto columns = static_cast<uint64_t>(column_count(table));
    for (const auto& predicate : predicates) {
        if (predicate.column >= columns) return TARNIX_FILTER_INVALID;
    }
    csv_core::filter::Started started = csv_core::filter::FilterJob::start_with(
        table.source, std::move(predicates), csv_core::kSliceRows, 0);
    // Only StartError::NoPredicates maps to TARNIX_FILTER_EMPTY; every other start error is
    // reported as TARNIX_FILTER_TOO_MANY.
    if (!started.ok()) {
        return started.error() == csv_core::filter::StartError::NoPredicates
                   ? TARNIX_FILTER_EMPTY
                   : TARNIX_FILTER_TOO_MANY;
    }
    // The slot gets the job only after a successful start, so an invalid or refused spec leaves
    // table.filter as it was.
    table.filter.start(started.job());
    return TARNIX_FILTER_STARTED;
}

// An absent value is written as the JSON literal null; a present one is written as a string in the
// table's encoding.
void write_optional_text(const std::optional<std::string>& text, std::string& out,
                         csv_core::TextEncoding encoding) {
    if (text) {
        csv_core::write_string(*text, out, encoding);
    } else {
        out += "null";
    }
}

// A finite double as the shortest JSON number that reads back as it.
void write_number(double value, std::string& out) {
    char digits[32];
    // to_chars with no format gives the shortest text that reads back to the same double, such as
    // "0.1" for 0.1. The returned ptr marks where that text ends, and 32 bytes hold the longest
    // such form.
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void write_sum(const csv_core::stats::StatsResult::Sum& sum, std::string& out) {
    // A column with no numeric cells reports sum and mean as null rather than 0.
    if (sum.numbers == 0) {
        out += ",\"sum\":null,\"mean\":null";
        return;
    }
    out += ",\"sum\":";
    // An integer total is written from the exact value. This keeps sums such as 9007199254740993,
    // which a double cannot hold, digit for digit.
    if (sum.integer) {
        out += std::to_string(sum.exact);
    } else {
        write_number(sum.sum, out);
    }
    out += ",\"mean\":";
    write_number(sum.mean, out);
}

// Builds the object in a fixed key order: column, rows, count, empty, distinct, distinctExact,
// min, max, top and topExact, then sum and mean.
std::string stats_json(const csv_core::stats::StatsResult& r, csv_core::TextEncoding encoding) {
    std::string out =
        "{\"column\":" + std::to_string(r.column) + ",\"rows\":" + std::to_string(r.rows) +
        ",\"count\":" + std::to_string(r.count) + ",\"empty\":" + std::to_string(r.empty) +
        ",\"distinct\":" + std::to_string(r.distinct) +
        ",\"distinctExact\":" + (r.distinct_exact ? "true" : "false") + ",\"min\":";
    write_optional_text(r.min, out, encoding);
    out += ",\"max\":";
    write_optional_text(r.max, out, encoding);
    out += ",\"top\":[";
    // Each top entry becomes {value, count, row}, with row taken from first_row. Commas go only
    // between entries, so an empty top gives [].
    for (size_t i = 0; i < r.top.size(); ++i) {
        if (i > 0) out.push_back(',');
        out += "{\"value\":";
        csv_core::write_string(r.top[i].value, out, encoding);
        out += ",\"count\":" + std::to_string(r.top[i].count) +
               ",\"row\":" + std::to_string(r.top[i].first_row) + "}";
    }
    out += "],\"topExact\":";
    out += r.top_exact ? "true" : "false";
    // Without r.sum the sum and mean keys are left out entirely. This differs from the nulls
    // written when a sum exists but has no numbers.
    if (r.sum) write_sum(*r.sum, out);
    out.push_back('}');
    return out;
}

}  // namespace
}  // namespace tarnix_tables

using namespace tarnix_tables;

extern "C" {

// A null table or a negative column is refused before any work. Any exception thrown while
// starting also yields TARNIX_START_REFUSED, and the job gets the table's current shown_mask().
int32_t tarnix_table_sort_start(TarnixTable* table, int64_t column, int32_t ascending) {
    if (table == nullptr || column < 0) return TARNIX_START_REFUSED;
    return guarded<int32_t>(TARNIX_START_REFUSED, [&] {
        table->sort.start(csv_core::sort::SortJob::start_with(
            table->source, static_cast<uint64_t>(column), ascending != 0,
            csv_core::sort::KeyKind::Auto, table->shown_mask(), csv_core::sort::SortConfig{}));
        return TARNIX_START_OK;
    });
}

// The exported function returns void, so guarded carries a dummy 0 only to swallow exceptions.
void tarnix_table_sort_cancel(TarnixTable* table) {
    if (table == nullptr) return;
    guarded<int>(0, [&] {
        table->sort.cancel_all();
        return 0;
    });
}

// Sort status goes through table->poll_sort(), unlike stats status, which reads the slot's running
// job directly.
int32_t tarnix_table_sort_status(TarnixTable* table) {
    if (table == nullptr) return TARNIX_JOB_NONE;
    return guarded<int32_t>(TARNIX_JOB_NONE, [&] { return table->poll_sort(); });
}

double tarnix_table_sort_progress(TarnixTable* table) {
    if (table == nullptr) return 0.0;
    return guarded<double>(0.0, [&] { return running_progress(table->sort); });
}

// spec must be NUL-terminated. Its bytes are checked as UTF-8 before parsing, so invalid text
// never reaches parse_filter_spec.
int32_t tarnix_table_filter_start(TarnixTable* table, const char* spec) {
    if (table == nullptr || spec == nullptr) return TARNIX_FILTER_INVALID;
    return guarded<int32_t>(TARNIX_FILTER_INVALID, [&]() -> int32_t {
        const std::string_view text(spec, std::strlen(spec));
        if (!csv_core::utf8::valid(text)) return TARNIX_FILTER_INVALID;
        return start_filter(*table, text);
    });
}

void tarnix_table_filter_cancel(TarnixTable* table) {
    if (table == nullptr) return;
    guarded<int>(0, [&] {
        table->filter.cancel_all();
        return 0;
    });
}

int32_t tarnix_table_filter_status(TarnixTable* table) {
    if (table == nullptr) return TARNIX_JOB_NONE;
    return guarded<int32_t>(TARNIX_JOB_NONE, [&] { return table->poll_filter(); });
}

double tarnix_table_filter_progress(TarnixTable* table) {
    if (table == nullptr) return 0.0;
    return guarded<double>(0.0, [&] { return running_progress(table->filter); });
}

// Unlike sort, stats also checks the upper bound: with 4 columns, column 4 returns
// TARNIX_START_REFUSED without touching the slot.
int32_t tarnix_table_stats_start(TarnixTable* table, int64_t column) {
    if (table == nullptr || column < 0) return TARNIX_START_REFUSED;
    return guarded<int32_t>(TARNIX_START_REFUSED, [&]() -> int32_t {
        if (column >= column_count(*table)) return TARNIX_START_REFUSED;
        table->stats.start(csv_core::stats::StatsJob::start_with(
            table->source, static_cast<uint64_t>(column), table->shown_mask(),
            csv_core::stats::StatsConfig{}));
        return TARNIX_START_OK;
    });
}

void tarnix_table_stats_cancel(TarnixTable* table) {
    if (table == nullptr) return;
    guarded<int>(0, [&] {
        table->stats.cancel_all();
        return 0;
    });
}

// With no running job this returns TARNIX_JOB_NONE, the same code as for a null table or an
// exception.
int32_t tarnix_table_stats_status(TarnixTable* table) {
    if (table == nullptr) return TARNIX_JOB_NONE;
    return guarded<int32_t>(TARNIX_JOB_NONE, [&]() -> int32_t {
        const auto job = table->stats.running();
        return job ? job_status_code(job->status()) : TARNIX_JOB_NONE;
    });
}

double tarnix_table_stats_progress(TarnixTable* table) {
    if (table == nullptr) return 0.0;
    return guarded<double>(0.0, [&] { return running_progress(table->stats); });
}

// Returns the text "null" while no job or no result exists. A null pointer means a null table, an
// exception or a failed copy, and the caller frees the string with tarnix_csv_str_free.
char* tarnix_table_stats_json(TarnixTable* table) {
    if (table == nullptr) return nullptr;
    return guarded<char*>(nullptr, [&] {
        const auto job = table->stats.running();
        const auto result = job ? job->result() : nullptr;
        return to_c_string(result ? stats_json(*result, table->encoding) : "null");
    });
}

}  // extern "C"
