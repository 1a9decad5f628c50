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

}  // namespace tarnix::testing
