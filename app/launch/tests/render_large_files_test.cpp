// The real program in its render mode on files the engine opens in milliseconds however large
// their parts: a header of a million columns, one cell of 200 MB, and a row of 20 million fields
// under a two-column header. Each run writes its picture and stays under 1 GiB of memory; the
// time each takes is printed, not checked.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "qt_test_main.hpp"

extern char** environ;

namespace {

// The memory bound is 1 GiB, which is 1,073,741,824 bytes of peak resident memory in the child.
constexpr qint64 kMemoryBound = qint64{1} << 30;

// Writes a file piece by piece, through a buffer of a few megabytes.
class FileWriter {
  public:
    // Whether the open succeeded is kept, so `flush` can skip writes and `ok` can report the
    // failure.
    explicit FileWriter(const QString& path) : file_(path) {
        opened_ = file_.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    // The destructor flushes, so data appended after the last `ok()` still reaches the file.
    ~FileWriter() { flush(); }
    void append(const QByteArray& bytes) {
        buffer_ += bytes;
        // Once 4 MiB (4,194,304 bytes) are buffered, they are written in one call, so the file is
        // built from a few large writes instead of millions of small ones.
        if (buffer_.size() >= (4 << 20)) flush();
    }
    // `ok` flushes first, so errors from the last write are counted in the result.
    bool ok() {
        flush();
        return opened_ && file_.error() == QFileDevice::NoError;
    }

  private:
    void flush() {
        // A failed open drops the buffered data instead of writing it.
        if (opened_ && !buffer_.isEmpty()) file_.write(buffer_);
        buffer_.clear();
    }
    QFile file_;
    QByteArray buffer_;
    bool opened_ = false;
};

// The header is c0, c1, … c999999, followed by three data rows of a million values and a final
// newline.
bool writeMillionColumns(const QString& path) {
    FileWriter out(path);
    // Only the first cell has no leading comma. The header's last name is "c999999".
    for (int c = 0; c < 1'000'000; ++c) out.append((c ? ",c" : "c") + QByteArray::number(c));
    for (int r = 0; r < 3; ++r) {
        out.append("\n");
        // Each value is `(c * 7 + r) % 1000`. For example, c = 2 and r = 1 give 15.
        for (int c = 0; c < 1'000'000; ++c)
            out.append((c ? "," : "") + QByteArray::number((c * 7 + r) % 1000));
    }
    out.append("\n");
    return out.ok();
}

bool writeHugeCell(const QString& path) {
    FileWriter out(path);
    // Row 1 starts here, so the huge text becomes its middle cell.
    out.append("id,texte,fin\n1,");
    // Each chunk is 27 bytes × 1000 = 27,000 bytes.
    const QByteArray words = QByteArray("Lorem ipsum dolor sit amet ").repeated(1000);
    // The loop stops after the first chunk that reaches 200,000,000 bytes: 7408 chunks make
    // 200,016,000 bytes.
    for (qint64 written = 0; written < 200'000'000; written += words.size()) out.append(words);
    // A last field closes row 1, and a short row 2 follows, so the grid shows 2 rows.
    out.append(",x\n2,court,y\n");
    return out.ok();
}

bool writeLongRow(const QString& path) {
    FileWriter out(path);
    // The header has two columns, and the single data row starts with its first field.
    out.append("a,b\n7");
    // 200 writes × 100,000 copies of ",7" add 20,000,000 fields after the first one.
    const QByteArray fields = QByteArray(",7").repeated(100'000);
    for (int i = 0; i < 200; ++i) out.append(fields);
    out.append("\n");
    return out.ok();
}

// `status` stays -1 when the spawn or the wait fails, or when the child does not exit normally.
struct Run {
    int status = -1;
    qint64 maxRssBytes = 0;
    qint64 millis = 0;
};

// Runs `program` on `file` in render mode, with the picture and the log in `dir`.
Run render(const QString& program, const QString& file, const QString& png, const QString& log) {
    // The forced variables come first: offscreen platform, render mode, picture and log paths.
    std::vector<std::string> variables = {"QT_QPA_PLATFORM=offscreen", "TARNIX_TABLES_RENDER=1",
                                          "TARNIX_TABLES_RENDER_OUT=" + png.toStdString(),
                                          "TARNIX_TABLES_RENDER_LOG=" + log.toStdString()};
    // Inherited TARNIX_TABLES_ and QT_QPA_PLATFORM entries are left out, so only the values above
    // reach the child.
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        // `rfind(prefix, 0) == 0` is a starts-with test.
        if (text.rfind("TARNIX_TABLES_", 0) != 0 && text.rfind("QT_QPA_PLATFORM=", 0) != 0)
            variables.push_back(text);
    }
    std::vector<char*> envp;
    // `envp` points into `variables`' strings, which must outlive the spawn below.
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string programText = program.toStdString();
    std::string fileText = file.toStdString();
    // The file path is the only argument after the program name.
    char* argv[] = {programText.data(), fileText.data(), nullptr};

    Run run;
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    // `posix_spawn` takes the program as a path and does not search PATH.
    if (posix_spawn(&pid, programText.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        return run;
    int status = 0;
    rusage usage{};
    // `wait4` both waits for the child and fills in its resource usage.
    if (wait4(pid, &status, 0, &usage) != pid) return run;
    run.millis = timer.elapsed();
    // A child killed by a signal reports -1, not an exit code.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // `ru_maxrss` is taken as kibibytes and turned into bytes.
    run.maxRssBytes = static_cast<qint64>(usage.ru_maxrss) * 1024;
    return run;
}

}  // namespace

class RenderLargeFilesTest : public QObject {
    Q_OBJECT

  private slots:
    void writesItsPictureWithinBoundedMemory_data();
    void writesItsPictureWithinBoundedMemory();

  private:
    QTemporaryDir dir_;
};

void RenderLargeFilesTest::writesItsPictureWithinBoundedMemory_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("grid");
    QTest::newRow("a million columns")
        << QStringLiteral("columns.csv")
        << QStringLiteral("[tables] grille réelle : 3 lignes, visibles 0..<3, largeurs [c0=");
    QTest::newRow("a cell of 200 MB")
        << QStringLiteral("cell.csv")
        << QStringLiteral("[tables] grille réelle : 2 lignes, visibles 0..<2, largeurs [id=");
    QTest::newRow("a row of 20 million fields")
        << QStringLiteral("fields.csv")
        << QStringLiteral("[tables] grille réelle : 1 lignes, visibles 0..<1, largeurs [a=");
}

void RenderLargeFilesTest::writesItsPictureWithinBoundedMemory() {
    QFETCH(QString, name);
    QFETCH(QString, grid);
    const QString file = dir_.filePath(name);
    // Any file left from an earlier run is removed first, so the file is written fresh.
    QFile::remove(file);
    if (name == QStringLiteral("columns.csv")) QVERIFY(writeMillionColumns(file));
    if (name == QStringLiteral("cell.csv")) QVERIFY(writeHugeCell(file));
    if (name == QStringLiteral("fields.csv")) QVERIFY(writeLongRow(file));

    const QString png = dir_.filePath(name + QStringLiteral(".png"));
    const QString log = dir_.filePath(name + QStringLiteral(".log"));
    // `TARNIX_TABLES_PROGRAM` names the program to spawn.
    const Run run = render(QStringLiteral(TARNIX_TABLES_PROGRAM), file, png, log);
    // The input file, up to 200 MB, is deleted as soon as the run ends.
    QFile::remove(file);
    // Timing is only printed, and the peak memory is shown in MiB.
    qInfo("%s: %lld ms, %lld MiB at most", qPrintable(name), run.millis, run.maxRssBytes >> 20);
    QCOMPARE(run.status, 0);
    // On failure the message is the measured peak in bytes.
    QVERIFY2(run.maxRssBytes < kMemoryBound, qPrintable(QString::number(run.maxRssBytes)));
    // `QImageReader` reads only the header for the size, without decoding the picture.
    QCOMPARE(QImageReader(png).size(), QSize(2560, 1600));
    QFile logFile(log);
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = logFile.readAll();
    // The log names a few hundred columns at most, whatever the table's width.
    QVERIFY2(bytes.size() < 64 * 1024, qPrintable(QString::number(bytes.size())));
    const QString lines = QString::fromUtf8(bytes);
    // The preceding newline means the grid line must start a line and cannot be the first line of
    // the log.
    QVERIFY2(lines.contains(QLatin1Char('\n') + grid), qPrintable(lines.left(2000)));
    QVERIFY(lines.contains(QStringLiteral("[tables] rendu écrit : ") + png));
    // A run the watchdog abandoned fails here, even if a picture exists.
    QVERIFY(!lines.contains(QStringLiteral("rendu abandonné")));
}

TARNIX_QTEST_GUILESS_MAIN(RenderLargeFilesTest)
#include "render_large_files_test.moc"
