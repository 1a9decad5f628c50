// Opening tables, the per-thread open error, and releasing handles and strings.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "csv_core/cache_file.hpp"
#include "csv_core/document.hpp"
#include "csv_core/unique_fd.hpp"
#include "csv_core/utf16.hpp"
#include "csv_core/utf16_source.hpp"
#include "csv_core/utf8.hpp"
#include "ffi_support.hpp"
#include "tarnix_parquet/parquet_source.hpp"

namespace tarnix_tables {
namespace {

thread_local std::string last_open_error;

// The open error as callers show it, after the name of the file they asked for: a message about
// that file leaves out its path, one about another file or folder (the cache) names it.
std::string display(const csv_core::IoError& error, const char* path) {
    if (path == nullptr) return error.message;
    const std::string own = std::string(path) + " : ";
    if (error.message.starts_with(own)) return error.message.substr(own.size());
    return error.message;
}

enum class FileKind { Csv, Parquet, Utf16 };

constexpr const char* kUtf16CopyPrefix = "utf16-";
constexpr const char* kParquetCopyPrefix = "parquet-windows-";
// Room left on the cache's file system beyond a Parquet table's decompressed size.
constexpr uint64_t kSpareBytes = uint64_t{1} << 30;

// Only regular files are read. A FIFO would block the open or hand over bytes its writer meant
// for another reader, and opening a device can act on the device: the path is looked at before
// anything is opened, and the descriptor once more in case the path changed in between.
csv_core::Status refuse_special_file(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return csv_core::IoError::from_errno(errno, path);
    if (!S_ISREG(st.st_mode)) return csv_core::IoError::not_regular(st.st_mode, path);
    return csv_core::Ok{};
}

// Reads up to the first four bytes: "PAR1" or "PARE" mark a Parquet file, a UTF-16 byte-order
// mark a text to read through its UTF-8 copy.
csv_core::Result<FileKind> sniff(const std::string& path) {
    if (csv_core::Status regular = refuse_special_file(path); !regular.ok()) return regular.error();
    const csv_core::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) return csv_core::IoError::from_errno(errno, path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return csv_core::IoError::from_errno(errno, path);
    if (!S_ISREG(st.st_mode)) return csv_core::IoError::not_regular(st.st_mode, path);
    char head[4] = {};
    ssize_t n = 0;
    do {
        n = ::read(fd.get(), head, sizeof head);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return csv_core::IoError::from_errno(errno, path);
    const bool parquet =
        n == 4 && (std::memcmp(head, "PAR1", 4) == 0 || std::memcmp(head, "PARE", 4) == 0);
    if (parquet) return FileKind::Parquet;
    const bool utf16 = csv_core::utf16::byte_order_mark(
                           {reinterpret_cast<const uint8_t*>(head), static_cast<size_t>(n)})
                           .has_value();
    return utf16 ? FileKind::Utf16 : FileKind::Csv;
}

// The cache directory, checked, for a copy about to be made: the copies that processes which
// ended left behind are removed first, so that the space they took counts as free.
csv_core::Result<csv_core::CacheDirectory> cache_for_a_copy() {
    auto cache = csv_core::CacheDirectory::open(csv_core::cache_directory());
    if (!cache.ok()) return cache.error();
    cache.value().remove_stale(kUtf16CopyPrefix);
    cache.value().remove_stale(kParquetCopyPrefix);
    return cache;
}

// A scratch file of the cache directory, for a Parquet table's window copy.
class CacheScratch final : public tarnix_parquet::ScratchFile {
  public:
    explicit CacheScratch(csv_core::CacheFile file) : file_(std::move(file)) {}
    int fd() const override { return file_.fd(); }

  private:
    csv_core::CacheFile file_;
};

// A file cut in huge pages is slow to read at random rows: its windows are copied, compressed,
// into the cache directory when its file system has room for the whole table decompressed and a
// margin. Otherwise, or when the file cannot be made, the windows are read as they are.
void copy_slow_windows(tarnix_parquet::ParquetSource& source) {
    if (!source.windows_slow()) return;
    const auto cache = cache_for_a_copy();
    if (!cache.ok()) return;
    const auto room = cache.value().free_space();
    if (!room.ok() || room.value() < source.uncompressed_bytes() + kSpareBytes) return;
    auto file = csv_core::CacheFile::create(cache.value(), kParquetCopyPrefix, ".zst");
    if (!file.ok()) return;
    source.copy_windows(std::make_unique<CacheScratch>(std::move(file).value()));
}

csv_core::Result<std::unique_ptr<csv_core::TableSource>> open_csv(const std::string& path,
                                                                  bool has_header,
                                                                  uint8_t delimiter = 0) {
    auto kind = sniff(path);
    if (!kind.ok()) return kind.error();
    if (kind.value() == FileKind::Utf16) {
        const auto cache = cache_for_a_copy();
        if (!cache.ok()) return cache.error();
        auto utf16 = csv_core::Utf16Source::open(path, has_header, cache.value(), kUtf16CopyPrefix,
                                                 delimiter);
        if (!utf16.ok()) return utf16.error();
        return std::unique_ptr<csv_core::TableSource>(std::move(utf16).value());
    }
    auto doc = csv_core::CsvDocument::open_progressive(path, has_header, delimiter);
    if (!doc.ok()) return doc.error();
    return std::unique_ptr<csv_core::TableSource>(std::move(doc).value());
}

csv_core::Result<std::unique_ptr<csv_core::TableSource>> open_any(const char* path) {
    using csv_core::ErrorKind;
    using csv_core::IoError;
    if (path == nullptr) {
        return IoError{.message = "chemin manquant", .kind = ErrorKind::InvalidInput};
    }
    if (!csv_core::utf8::valid(path)) {
        return IoError{.message = "chemin non UTF-8", .kind = ErrorKind::InvalidInput};
    }
    auto kind = sniff(path);
    if (!kind.ok()) return kind.error();
    if (kind.value() == FileKind::Parquet) {
        auto parquet = tarnix_parquet::ParquetSource::open(path);
        if (!parquet.ok()) return parquet.error();
        copy_slow_windows(*parquet.value());
        return std::unique_ptr<csv_core::TableSource>(std::move(parquet).value());
    }
    return open_csv(path, true);
}

}  // namespace
}  // namespace tarnix_tables

using namespace tarnix_tables;

extern "C" {

TarnixTable* tarnix_table_open(const char* path) {
    return guarded<TarnixTable*>(nullptr, [&]() -> TarnixTable* {
        auto source = open_any(path);
        if (!source.ok()) {
            last_open_error = display(source.error(), path);
            return nullptr;
        }
        auto* table = new TarnixTable(std::move(source).value(), path);
        last_open_error.clear();
        return table;
    });
}

TarnixTable* tarnix_csv_open(const char* path, int32_t has_header) {
    return guarded<TarnixTable*>(nullptr, [&]() -> TarnixTable* {
        if (path == nullptr || !csv_core::utf8::valid(path)) return nullptr;
        auto source = open_csv(path, has_header != 0);
        if (!source.ok()) return nullptr;
        return new TarnixTable(std::move(source).value(), path);
    });
}

TarnixTable* tarnix_csv_open_with(const char* path, int32_t has_header, int32_t delimiter) {
    return guarded<TarnixTable*>(nullptr, [&]() -> TarnixTable* {
        using csv_core::IoError;
        if (path == nullptr || !csv_core::utf8::valid(path)) {
            last_open_error = path == nullptr ? "chemin manquant" : "chemin non UTF-8";
            return nullptr;
        }
        const bool chosen =
            delimiter == 0 || (delimiter > 0 && delimiter < 256 &&
                               csv_core::is_delimiter_choice(static_cast<uint8_t>(delimiter)));
        auto source = chosen ? open_csv(path, has_header != 0, static_cast<uint8_t>(delimiter))
                             : csv_core::Result<std::unique_ptr<csv_core::TableSource>>(
                                   IoError{.message = csv_core::kDelimiterRefused,
                                           .kind = csv_core::ErrorKind::InvalidInput});
        if (!source.ok()) {
            last_open_error = display(source.error(), path);
            return nullptr;
        }
        last_open_error.clear();
        return new TarnixTable(std::move(source).value(), path);
    });
}

char* tarnix_table_open_error(void) {
    return guarded<char*>(nullptr, [] { return to_c_string(last_open_error); });
}

char* tarnix_system_error_text(int32_t code) {
    return guarded<char*>(nullptr, [&] { return to_c_string(csv_core::system_error_text(code)); });
}

void tarnix_csv_free(TarnixTable* table) {
    if (table == nullptr) return;
    guarded<int>(0, [&] {
        table->cancel_jobs();
        delete table;  // jobs keep their own reference to the source
        return 0;
    });
}

void tarnix_csv_str_free(char* text) {
    std::free(text);
}

}  // extern "C"
