// The export of the shown view: start with its refusals, status, progress, cancel and results.

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "csv_core/file_identity.hpp"
#include "csv_core/utf8.hpp"
#include "ffi_support.hpp"

namespace tarnix_tables {
namespace {

using csv_core::exporting::ExportRows;

bool names_directory(const std::string& path) {
    // A trailing slash counts as a directory without touching the disk. Otherwise stat follows
    // links, and a path that does not exist is not a directory. The caller must pass non-empty
    // text, since back() is read first.
    if (path.back() == '/') return true;
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True when `path` names the file the table reads: replacing it would pull the rows from under
// the open table.
bool is_own_file(Table& table, const std::string& path) {
    // Matching the table's path text is enough. Otherwise both paths are compared by file
    // identity, which catches links and other spellings of the same file.
    if (path == table.current_path()) return true;
    const std::optional<csv_core::FileIdentity> target = csv_core::FileIdentity::of_path(path);
    // A target that does not exist yet cannot be the table's file.
    if (!target) return false;
    const std::optional<csv_core::FileIdentity> ours = table.read()->file_identity();
    return ours && target->same_file(*ours);
}

// Copies the view's choice of rows: all rows in file order, a filter mask, or an explicit row
// order.
ExportRows rows_of(const Shown& shown) {
    ExportRows rows;
    switch (shown.kind) {
        case ShownKind::FileOrder:
            rows.kind = ExportRows::Kind::All;
            break;
        case ShownKind::Filtered:
            rows.kind = ExportRows::Kind::Masked;
            rows.mask = shown.mask;
            break;
        case ShownKind::Ordered:
            rows.kind = ExportRows::Kind::Ordered;
            rows.order = shown.order;
            break;
    }
    return rows;
}

int32_t start_export(Table& table, const char* path) {
    if (path == nullptr) return TARNIX_EXPORT_INVALID_PATH;
    const std::string target(path, std::strlen(path));
    // The empty check must stay before names_directory, which reads the last character.
    if (target.empty() || !csv_core::utf8::valid(target) || names_directory(target)) {
        return TARNIX_EXPORT_INVALID_PATH;
    }
    // Exporting onto the table's own file is refused before any job is created.
    if (is_own_file(table, target)) return TARNIX_EXPORT_OWN_FILE;
    // The job receives the shown rows as they stand at this call.
    table.exports.start(ExportJob::start(table.source, rows_of(table.shown()), target));
    return TARNIX_EXPORT_STARTED;
}

// Why the export failed, for people, naming the file concerned: a system error is said of the
// target (the temporary file beside it is the engine's own affair) and a change under the table
// of the table's file.
std::string failure_text(Table& table, const ExportJob& job, const csv_core::IoError& error) {
    using csv_core::ErrorKind;
    // A change under the table names the table's own file rather than the target.
    if (error.kind == ErrorKind::ChangedOnDisk) {
        return table.current_path() +
               " a été modifié sur le disque pendant l'export : rien n'a été écrit";
    }
    // A nonzero error code is described with the system's text for that code, said of the target.
    if (error.code != 0) return job.target() + " : " + csv_core::system_error_text(error.code);
    if (error.kind == ErrorKind::OutOfMemory) return job.target() + " : mémoire insuffisante";
    // Any other error keeps the engine's own message.
    return error.message;
}

}  // namespace
}  // namespace tarnix_tables

using namespace tarnix_tables;

extern "C" {

int32_t tarnix_table_export_start(TarnixTable* table, const char* path) {
    // A null table has its own code, distinct from a bad path.
    if (table == nullptr) return TARNIX_EXPORT_NO_TABLE;
    return guarded<int32_t>(TARNIX_EXPORT_INVALID_PATH, [&] { return start_export(*table, path); });
}

int32_t tarnix_table_export_status(TarnixTable* table) {
    if (table == nullptr) return TARNIX_JOB_NONE;
    return guarded<int32_t>(TARNIX_JOB_NONE, [&]() -> int32_t {
        const auto job = table->exports.running();
        // With no job the result is TARNIX_JOB_NONE; otherwise the job's status is translated by
        // job_status_code.
        return job ? job_status_code(job->status()) : TARNIX_JOB_NONE;
    });
}

double tarnix_table_export_progress(TarnixTable* table) {
    if (table == nullptr) return 0.0;
    return guarded<double>(0.0, [&] {
        const auto job = table->exports.running();
        return job ? job->progress() : 0.0;
    });
}

void tarnix_table_export_cancel(TarnixTable* table) {
    if (table == nullptr) return;
    guarded<int>(0, [&] {
        if (const auto job = table->exports.running()) job->cancel();
        return 0;
    });
}

int64_t tarnix_table_export_rows(TarnixTable* table) {
    if (table == nullptr) return -1;
    return guarded<int64_t>(-1, [&]() -> int64_t {
        const auto job = table->exports.running();
        // The result is -1 when there is no job or the job reports no row count.
        const auto rows = job ? job->rows_written() : std::nullopt;
        return rows ? static_cast<int64_t>(*rows) : -1;
    });
}

char* tarnix_table_export_error(TarnixTable* table) {
    if (table == nullptr) return nullptr;
    return guarded<char*>(nullptr, [&]() -> char* {
        const auto job = table->exports.running();
        const auto error = job ? job->error() : std::nullopt;
        // The result is nullptr when there is no job or no error; otherwise it is failure_text
        // turned into a C string.
        return error ? to_c_string(failure_text(*table, *job, *error)) : nullptr;
    });
}

}  // extern "C"
