#pragma once
// The background indexer: extends a document's row index to the end of the file.

#include <memory>
#include <thread>

#include "csv_core/document.hpp"

namespace csv_core::detail {

// Starts the "csv-index" thread scanning from `start` with `scanner`'s state; it owns `fd` and
// closes it. Returns a thread that is not joinable when the thread could not be started.
std::thread start_indexer(std::shared_ptr<DocumentCore> core, int fd, uint64_t start,
                          RowScanner scanner);

}  // namespace csv_core::detail
