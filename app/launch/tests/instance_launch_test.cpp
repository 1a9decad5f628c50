// A launch and the user's single instance: what it does, and what it logs, when it cannot listen
// on the socket because something else holds the socket's path.
#include "instance_launch.hpp"
#include "qt_test_main.hpp"
#include "single_instance.hpp"

#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using tarnix::handedToRunningInstance;
using tarnix::SingleInstance;

class InstanceLaunchTest : public QObject {
    Q_OBJECT

  private slots:
    // With no other process on the path, the launch keeps the instance for itself, is not handed
    // to anyone, and the log callback receives nothing.
    void aFreePathIsClaimedWithoutALogLine() {
        QTemporaryDir place;
        SingleInstance instance(place.filePath(QStringLiteral("instance.socket")));
        QStringList lines;
        // A false result means this launch goes on to open its own window rather than passing its
        // arguments to a running instance.
        QVERIFY(!handedToRunningInstance(instance, {}, [&](const QString& l) { lines << l; }));
        QVERIFY(instance.listening());
        QVERIFY(lines.isEmpty());
    }

    // Each row gives the occupant to put on the socket path and the reason text the log line must
    // end with. `%1` is filled with the path.
    void anOccupiedPathIsLoggedOnce_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("why");
        QTest::newRow("regular file")
            << QStringLiteral("file") << QStringLiteral("%1 n'est pas un socket");
        QTest::newRow("another user's socket")
            << QStringLiteral("foreign socket")
            << QStringLiteral("le socket %1 appartient à un autre utilisateur");
    }
    void anOccupiedPathIsLoggedOnce() {
        QFETCH(QString, kind);
        QFETCH(QString, why);
        QTemporaryDir place;
        const QString path = place.filePath(QStringLiteral("instance.socket"));
        QLocalServer foreign;
        // A plain file on the socket path must be reported, and its bytes must still be intact
        // afterwards.
        if (kind == u"file") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a socket");
        } else {
            // Only root can give a file to another owner, so without root this row is skipped
            // rather than failed.
            if (geteuid() != 0) QSKIP("giving a socket to another user needs root");
            QVERIFY(foreign.listen(path));
            // Gives the listening socket to a different uid and gid, so the path holds a real
            // socket that the current user does not own.
            QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
        }
        SingleInstance instance(path);
        QStringList lines;
        // Even with a file to hand over, an occupied path means no hand-over and no listening.
        QVERIFY(!handedToRunningInstance(instance, {QStringLiteral("/tmp/a.csv")},
                                         [&](const QString& l) { lines << l; }));
        QVERIFY(!instance.listening());
        // Exactly one line is logged: the shared prefix followed by the reason for this row.
        QCOMPARE(lines,
                 QStringList{QStringLiteral("[tables] instance unique indisponible, les lancements "
                                            "suivants ouvriront leur propre fenêtre : ") +
                             why.arg(path)});
        // The instance must not delete or overwrite a path it could not claim.
        if (kind == u"file") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("not a socket"));
        }
    }
};

TARNIX_QTEST_GUILESS_MAIN(InstanceLaunchTest)
#include "instance_launch_test.moc"
