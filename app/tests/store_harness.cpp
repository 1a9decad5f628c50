/*
 * Builds a store around a shared fake platform, captures its log lines in a list, and gives tests
 * blocking waits that spin the Qt event loop until the store's background work reports idle. Tests
 * call open, then settle or waitUntil, before they read store state. The file writers put CSV and
 * UTF-16 fixtures in a temporary directory. Two scoped guards change state for the whole process,
 * the file size limit and XDG_CACHE_HOME, and put it back in their destructors.
 */
#include "store_harness.hpp"

#include <sys/resource.h>

#include <QFile>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <vector>

namespace tarnix::testing {

// Members are initialized in declaration order and platform is declared before store, so the store
// receives an already constructed pointer. It shares that pointer with tests, which set panel and
// alert answers through `platform`.
StoreHarness::StoreHarness() : platform(std::make_shared<FakePlatform>()), store(platform) {
    // The sink captures `this` and appends each line in arrival order. Tests read or clear
    // logLines directly.
    store.setLogSink([this](const QString& line) { logLines.append(line); });
}

bool StoreHarness::open(const QString& path) {
    // Returns true once the loading flag clears, whether the file opened or failed. False means
    // only that kWaitMs ran out first.
    store.open(QUrl::fromLocalFile(path));
    return waitUntil([this] { return !store.isLoading(); });
}

bool StoreHarness::waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    // qWaitFor processes events while it polls, so results posted from worker threads reach the
    // store during the wait. It returns false on timeout.
    return QTest::qWaitFor(condition, timeoutMs);
}

bool StoreHarness::settle() {
    return waitUntil([this] {
        // All eight flags must be false at the same poll. A job that is still queued or running
        // keeps the wait going.
        return !store.isLoading() && !store.isIndexing() && !store.pendingSort() &&
               !store.filterRunning() && !store.findRunning() && !store.statsRunning() &&
               !store.findStartPending() && !store.exportActive();
    });
}

QStringList StoreHarness::logsStartingWith(const QString& prefix) const {
    QStringList lines;
    for (const QString& line : logLines) {
        // Case-sensitive prefix match; the lines keep the order in which they were logged.
        if (line.startsWith(prefix)) lines.append(line);
    }
    return lines;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
    const QString path = dir.filePath(name);
    QFile file(path);
    // qFatal ends the whole run, so a fixture that cannot be created stops here. The number of
    // bytes written is not checked.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(content);
    return path;
}

QString writeNumberedCsv(const QTemporaryDir& dir, const QString& name, qint64 rows) {
    const QString path = dir.filePath(name);
    // stdio with a 1 MiB buffer writes millions of short rows in large blocks. "wb" keeps the
    // newlines as "\n".
    std::FILE* file = std::fopen(path.toLocal8Bit().constData(), "wb");
    if (file == nullptr) qFatal("cannot write %s", qPrintable(path));
    std::vector<char> buffer(1 << 20);
    // The buffer must outlive the stream; fclose runs while the vector is still in scope.
    std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
    std::fputs("id,value\n", file);
    for (qint64 row = 0; row < rows; ++row) {
        // Example: row 2 gives "2,15838", and row 13 gives 102947 % 100003, so "13,2944". Every
        // value is below 100003.
        std::fprintf(file, "%lld,%lld\n", static_cast<long long>(row),
                     static_cast<long long>((row * 7919) % 100003));
    }
    std::fclose(file);
    return path;
}

QString writePeopleCsv(const QTemporaryDir& dir, const QString& name) {
    // Tests depend on this content: accented names, a lowercase "paris" for id 3, and empty cities
    // for ids 5 and 11.
    return writeFile(dir, name,
                     "id,name,city,score\n"
                     "1,Alice,Paris,10\n"
                     "2,Bob,Lyon,7\n"
                     "3,Élodie,paris,12\n"
                     "4,Chloé,Marseille,3\n"
                     "5,David,,8\n"
                     "6,Emma,Lyon,15\n"
                     "7,François,Paris,1\n"
                     "8,Gaëlle,Nantes,9\n"
                     "9,Hugo,Lille,11\n"
                     "10,Inès,Paris,4\n"
                     "11,Jules,,6\n"
                     "12,Karim,Lyon,13\n");
}

QString testDataPath(const QString& relative) {
    // The macro is a string literal, joined with "/" at compile time.
    return QStringLiteral(TARNIX_TESTDATA_DIR "/") + relative;
}

QByteArray utf16le(const QString& text) {
    // FF FE comes first, then each UTF-16 code unit low byte first. Iterating a QString yields
    // code units, so characters beyond the BMP come out as their two surrogates.
    QByteArray out("\xFF\xFE", 2);
    for (const QChar c : text) {
        out += static_cast<char>(c.unicode() & 0xFF);
        out += static_cast<char>(c.unicode() >> 8);
    }
    return out;
}

QString writeCjkUtf16(const QTemporaryDir& dir, const QString& name, int rows) {
    QString text = QStringLiteral("n\ttexte\n");
    for (int r = 0; r < rows; ++r) {
        text += QString::number(r) + QLatin1Char('\t');
        // Twelve characters per row from a window of 500 code points starting at U+4E00, shifted
        // by the row number. Row 0 uses U+4E00 to U+4E0B; row 495 runs up to U+4FF3 and then wraps
        // back to U+4E00.
        for (int i = 0; i < 12; ++i) text += QChar(0x4E00 + (r + i) % 500);
        text += QLatin1Char('\n');
    }
    return writeFile(dir, name, utf16le(text));
}

FileSizeLimit::FileSizeLimit(quint64 bytes) {
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit changes. The hard limit read here is passed back unchanged, and the old
    // soft value is kept for the destructor.
    savedSoft_ = limit.rlim_cur;
    // The failed write, not the signal that would end the process, is what is wanted.
    savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    // The return value of setrlimit is not checked.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
    // The limits are read again so the current hard limit is kept. The soft limit is restored
    // before the old signal handler, so no write past the lowered limit can happen while the
    // default action is back in place.
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = savedSoft_;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, savedHandler_);
}

// had_ tells an unset variable apart from one set to an empty value, so the destructor can unset
// it instead of leaving it empty.
PrivateCacheHome::PrivateCacheHome() : had_(qEnvironmentVariableIsSet("XDG_CACHE_HOME")) {
    saved_ = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", dir_.path().toUtf8());
}

PrivateCacheHome::~PrivateCacheHome() {
    if (had_) {
        qputenv("XDG_CACHE_HOME", saved_);
    } else {
        qunsetenv("XDG_CACHE_HOME");
    }
}

}  // namespace tarnix::testing
