// A store wired to a fake platform and a log sink, with helpers that wait on the event loop for
// what the store does in the background, and writers of test files.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "csv_document_store.hpp"
#include "fake_platform.hpp"

namespace tarnix::testing {

// Generous: sanitizer builds on a busy machine are slow, and every wait ends as soon as its
// condition holds.
constexpr int kWaitMs = 60'000;

class StoreHarness {
  public:
    StoreHarness();

    // Opens the file and waits until the open has finished (successfully or not).
    [[nodiscard]] bool open(const QString& path);
    // Waits on the event loop until `condition` holds.
    [[nodiscard]] static bool waitUntil(const std::function<bool()>& condition,
                                        int timeoutMs = kWaitMs);
    // Waits until no sort, filter, find, statistics or export job is being polled and the index is
    // done.
    [[nodiscard]] bool settle();
    // Log lines that start with `prefix`.
    QStringList logsStartingWith(const QString& prefix) const;

    std::shared_ptr<FakePlatform> platform;
    CsvDocumentStore store;
    QStringList logLines;
};

// Writes `content` to `name` in `dir` and returns the path.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content);
// A CSV file "id,value" with `rows` rows: id = row number, value = (row * 7919) % 100003.
QString writeNumberedCsv(const QTemporaryDir& dir, const QString& name, qint64 rows);
// A small CSV of people used by most tests (12 rows, columns id, name, city, score).
QString writePeopleCsv(const QTemporaryDir& dir,
                       const QString& name = QStringLiteral("people.csv"));
// The fixture directory of the repository.
QString testDataPath(const QString& relative);
// `text` as the bytes of a UTF-16 little-endian file, byte-order mark first.
QByteArray utf16le(const QString& text);
// A UTF-16 table "n<TAB>texte" of `rows` rows of CJK text (about 40 bytes a row in UTF-8).
QString writeCjkUtf16(const QTemporaryDir& dir, const QString& name, int rows);

// While it lives, files this process writes stop at `bytes`: a write past that fails (EFBIG), as
// writes fail on a full disk.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(quint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    quint64 savedSoft_ = 0;
    void (*savedHandler_)(int) = nullptr;
};

// Points XDG_CACHE_HOME at a folder of its own while it lives.
class PrivateCacheHome {
  public:
    PrivateCacheHome();
    ~PrivateCacheHome();
    PrivateCacheHome(const PrivateCacheHome&) = delete;
    PrivateCacheHome& operator=(const PrivateCacheHome&) = delete;
    QString path() const { return dir_.path(); }

  private:
    QTemporaryDir dir_;
    QByteArray saved_;
    bool had_ = false;
};

}  // namespace tarnix::testing
