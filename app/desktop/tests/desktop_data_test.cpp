// The files the desktop reads, as the desktop reads them: the Parquet media type compiled into a
// scratch MIME database beside the system's, then files recognised by name and by content, and
// the launcher entry's media types all known to that database.
#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include "qt_test_main.hpp"

namespace {

// The one name every check here expects Parquet to resolve to, whether found by extension, by
// content, through its alias or from the launcher entry.
const QString parquetType = QStringLiteral("application/vnd.apache.parquet");

// Resolves a name in the data directory the build passes as TARNIX_DESKTOP_DATA_DIR, so the checks
// read the files that ship rather than copies of them.
QString dataFile(const char* name) {
    return QDir(QStringLiteral(TARNIX_DESKTOP_DATA_DIR)).filePath(QString::fromUtf8(name));
}

// True only when the file opened and every byte went out; a short write counts as a failure.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The media types a launcher entry declares.
QStringList entryMimeTypes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    const QString prefix = QStringLiteral("MimeType=");
    // Only the first line starting with MimeType= counts. SkipEmptyParts drops the empty piece
    // after a trailing semicolon, so "text/csv;text/tab-separated-values;" gives two types, not
    // three.
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.startsWith(prefix)) return line.mid(prefix.size()).split(u';', Qt::SkipEmptyParts);
    }
    // A missing or unreadable entry, or one without that line, gives an empty list, and the
    // contains checks in launcherTypesAreKnown then fail.
    return {};
}

}  // namespace

class DesktopDataTest : public QObject {
    Q_OBJECT

  private:
    // Holds the scratch MIME tree, the empty home and the files the recognition rows write; all of
    // it goes when the test object is destroyed.
    QTemporaryDir dir_;

  private slots:
    // Before the first QMimeDatabase: it reads the data directories once.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        const QDir root(dir_.path());
        QVERIFY(root.mkpath(QStringLiteral("share/mime/packages")));
        QVERIFY(root.mkpath(QStringLiteral("home")));
        QVERIFY(
            QFile::copy(dataFile("tarnix-tables.xml"),
                        root.filePath(QStringLiteral("share/mime/packages/tarnix-tables.xml"))));
        // Runs the update-mime-database tool chosen at build time on the scratch share/mime,
        // compiling the copied package into the lookup files QMimeDatabase reads. Merged channels
        // make the tool's own output the failure message.
        QProcess update;
        update.setProcessChannelMode(QProcess::MergedChannels);
        update.start(QStringLiteral(TARNIX_UPDATE_MIME_DATABASE),
                     {root.filePath(QStringLiteral("share/mime"))});
        QVERIFY(update.waitForFinished(60000));
        QVERIFY2(update.exitCode() == 0, update.readAll().constData());

        // An empty XDG_DATA_HOME keeps the user's own MIME additions out. XDG_DATA_DIRS puts the
        // scratch share first, and /usr/share still supplies text/csv and text/plain.
        qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath(QStringLiteral("home"))));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(root.filePath(QStringLiteral("share")) +
                                                   QStringLiteral(":/usr/share")));
    }

    void parquetFilesAreRecognised_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        // PAR1 at both ends with filler between. The row using it has no extension, so only its
        // content can match.
        const QByteArray parquetBytes = QByteArray("PAR1") + QByteArray(60, '\x15') + "PAR1";
        // The one-byte content has no magic, so the glob alone decides.
        QTest::newRow("by extension") << "ventes.parquet" << QByteArray("x") << parquetType;
        QTest::newRow("by content, no extension") << "ventes" << parquetBytes << parquetType;
        QTest::newRow("CSV untouched")
            << "ventes.csv" << QByteArray("a,b\n1,2\n") << QStringLiteral("text/csv");
        // PAR1 occurs in the text but not at offset 0, so detection must fall back to text/plain.
        QTest::newRow("magic only at the start")
            << "notes" << QByteArray("no PAR1 at the start\n") << QStringLiteral("text/plain");
    }
    void parquetFilesAreRecognised() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        const QString path = QDir(dir_.path()).filePath(name);
        QVERIFY(writeFile(path, content));
        QCOMPARE(QMimeDatabase().mimeTypeForFile(path).name(), expected);
    }

    void parquetAliasResolves() {
        const QMimeType type =
            QMimeDatabase().mimeTypeForName(QStringLiteral("application/x-parquet"));
        QCOMPARE(type.name(), parquetType);
        // The alias resolves to the canonical type itself, which must still carry the *.parquet
        // glob.
        QVERIFY(type.globPatterns().contains(QStringLiteral("*.parquet")));
    }

    void launcherTypesAreKnown() {
        const QStringList types = entryMimeTypes(dataFile("tarnix-tables.desktop"));
        QVERIFY(types.contains(QStringLiteral("text/csv")));
        QVERIFY(types.contains(QStringLiteral("text/tab-separated-values")));
        QVERIFY(types.contains(parquetType));
        const QMimeDatabase database;
        // Every type the entry declares, not only the three checked above, must be known to the
        // database; a failing type is named in the message.
        for (const QString& type : types)
            QVERIFY2(database.mimeTypeForName(type).isValid(), qPrintable(type));
    }
};

TARNIX_QTEST_GUILESS_MAIN(DesktopDataTest)
#include "desktop_data_test.moc"
