// The file named on the command line, on a small tree: a file, a directory, a file whose name
// begins with "-", a link to the directory and a dangling link.
#include "argument_path.hpp"
#include "qt_test_main.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using tarnix::argumentPath;
using tarnix::argumentPaths;

// Each row feeds the same list to argumentPath and argumentPaths, so the single answer must always
// equal the head of the full list.
class ArgumentPathTest : public QObject {
    Q_OBJECT

  private:
    // Holds the tree for the whole run. initTestCase moves the working directory into it so that
    // relative rows resolve there.
    QTemporaryDir dir_;
    QString previous_;

  private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        const QDir root(dir_.path());
        // mkpath on each file's parent creates "folder" for "folder/inner.csv". Opening WriteOnly
        // leaves empty files, and those still count as files.
        for (const char* name : {"data.csv", "other.tsv", "-dash.csv", "folder/inner.csv"}) {
            QVERIFY(root.mkpath(QFileInfo(root.filePath(QString::fromUtf8(name))).path()));
            QFile file(root.filePath(QString::fromUtf8(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // QFile::link takes the target first. link-to-folder points at the directory, and
        // dangling.csv points at a file that is never created.
        QVERIFY(QFile::link(root.filePath("folder"), root.filePath("link-to-folder")));
        QVERIFY(QFile::link(root.filePath("missing.csv"), root.filePath("dangling.csv")));
        // Relative arguments resolve against the working directory.
        previous_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir_.path()));
    }
    // Restores the working directory so the process does not stay inside the temporary directory
    // once it is removed.
    void cleanupTestCase() { QDir::setCurrent(previous_); }

    void pathsFromArguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("first");  // empty: none
        QTest::addColumn<QStringList>("all");
        const QString absolute = QDir(dir_.path()).filePath("other.tsv");

        // With no arguments, only the prepended program name remains, and it is skipped.
        QTest::newRow("no argument") << QStringList{} << QString() << QStringList{};
        QTest::newRow("option, missing value, then the file")
            << QStringList{"--theme", "sombre", "data.csv"} << "data.csv"
            << QStringList{"data.csv"};
        QTest::newRow("directory alone") << QStringList{"folder"} << QString() << QStringList{};
        QTest::newRow("link to a directory")
            << QStringList{"link-to-folder"} << QString() << QStringList{};
        QTest::newRow("dangling link") << QStringList{"dangling.csv"} << QString() << QStringList{};
        // "-dash.csv" exists, yet it is refused because the dash test runs before any file system
        // check. A lone "-" is refused the same way, which lets the next argument win.
        QTest::newRow("existing file that looks like an option")
            << QStringList{"-dash.csv"} << QString() << QStringList{};
        QTest::newRow("lone dash")
            << QStringList{"-", "data.csv"} << "data.csv" << QStringList{"data.csv"};
        QTest::newRow("empty argument") << QStringList{""} << QString() << QStringList{};
        // Nothing is normalized: the ".." spelling comes back exactly as written, and so does the
        // absolute path.
        QTest::newRow("paths kept as written")
            << QStringList{"./folder/../data.csv", absolute} << "./folder/../data.csv"
            << QStringList{"./folder/../data.csv", absolute};
        QTest::newRow("several files, skipping a directory between them")
            << QStringList{"other.tsv", "folder", "folder/inner.csv"} << "other.tsv"
            << QStringList{"other.tsv", "folder/inner.csv"};
    }
    void pathsFromArguments() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, first);
        QFETCH(QStringList, all);
        // The program's own name comes first and is never a candidate, even when it is a file.
        arguments.prepend(QStringLiteral("data.csv"));
        // value_or(QString()) turns "none" into the empty string that the "first" column uses for
        // no match.
        QCOMPARE(argumentPath(arguments).value_or(QString()), first);
        QCOMPARE(argumentPaths(arguments), all);
    }
};

TARNIX_QTEST_GUILESS_MAIN(ArgumentPathTest)
#include "argument_path_test.moc"
