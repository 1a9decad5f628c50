#include "table.hpp"

namespace tarnix_tables {

void JobSlot::cancel_all() {
    std::lock_guard lock(mutex);
    if (running) running->cancel();
    if (applied) applied->cancel();
    running.reset();
    applied.reset();
}

Table::Table(std::unique_ptr<csv_core::TableSource> s, std::string p)
    : source(std::make_shared<csv_core::LockedSource>(std::move(s))), path(std::move(p)) {}

std::string Table::current_path() {
    std::lock_guard lock(path_mutex);
    return path;
}

void Table::set_path(std::string new_path) {
    std::lock_guard lock(path_mutex);
    path = std::move(new_path);
}

void Table::cancel_jobs() {
    find.cancel_all();
    sort.cancel_all();
    filter.cancel_all();
    stats.cancel_all();
}

}  // namespace tarnix_tables
