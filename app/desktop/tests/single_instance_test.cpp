// One instance per user: two SingleInstance objects on a socket of the test's own, a second
// launch as a real child process, the wire format, and the sockets that must not be trusted.
#include "single_instance.hpp"
#include "hand_over_message.hpp"
#include "qt_test_main.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <chrono>
#include <cstring>
#include <future>

using tarnix::HandOverMessage;
using tarnix::SingleInstance;

namespace {

// Both the connect, write and read waits and the QTRY polls use this limit, in milliseconds.
constexpr int deadlineMs = 20000;

// A hand-over blocks until the instance answers, and the instance answers from this thread's event
// loop, so the sending side runs on a thread of its own.
std::future<bool> handOverFromThread(const QString& socketPath, const QStringList& paths) {
    // The values are captured by copy because the future outlives the caller's arguments. The
    // second instance is built and destroyed on the worker thread.
    return std::async(std::launch::async, [socketPath, paths] {
        SingleInstance second(socketPath);
        return second.handOver(paths);
    });
}

// Sends raw bytes and returns what came back before the instance closed the connection (empty
// when it closed without answering). `closeAfterSending` hangs up without waiting.
std::future<QByteArray> sendRawFromThread(const QString& socketPath, QByteArray bytes,
                                          bool closeAfterSending = false) {
    // A raw QLocalSocket with no framing, so the rows can send bytes no encoder would produce.
    return std::async(std::launch::async, [socketPath, bytes, closeAfterSending] {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        // A failed connection yields a marker no valid answer matches, so the caller's comparison
        // fails instead of hanging.
        if (!socket.waitForConnected(deadlineMs)) return QByteArray("no connection");
        socket.write(bytes);
        // Waits until the whole buffer has left, or a wait fails, before hanging up or reading.
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(deadlineMs)) {
        }
        if (closeAfterSending) return QByteArray();
        QByteArray answer;
        while (socket.waitForReadyRead(deadlineMs)) answer += socket.readAll();
        // Reading goes on until a wait times out or the peer closes; the last readAll picks up
        // bytes that arrived with the close.
        return answer + socket.readAll();
    });
}

// Polls without blocking, so QTRY can keep spinning the main thread's event loop, where the
// instance answers.
template <typename T>
bool isReady(const std::future<T>& future) {
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// A tag followed by a 32-bit big-endian length. For example, tag TXH1 with length 7 gives the four
// tag bytes, then 00 00 00 07.
QByteArray header(QByteArrayView tag, quint32 length) {
    QByteArray bytes(tag.data(), tag.size());
    char big[4];
    qToBigEndian(length, big);
    return bytes + QByteArray(big, 4);
}

QByteArray withPayload(QByteArrayView payload) {
    // The declared length always equals the payload size, so each malformed row differs from a
    // good message only in what its name says.
    return header("TXH1", static_cast<quint32>(payload.size())) + payload.toByteArray();
}

// A socket file nobody listens on, as an instance that crashed leaves it.
bool leaveStaleSocket(const QString& path) {
    // Binding creates the socket file on disk. Closing the descriptor without listening or
    // unlinking leaves a file that refuses connections.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), std::min<size_t>(name.size(), 100));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

}  // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

  private:
    // Sockets for most tests live here; untrustedSocketPaths and unusableSocketPathIsSaidInFrench
    // use folders of their own.
    QTemporaryDir dir_;
    QString socketPath() const { return dir_.filePath(QStringLiteral("instance.socket")); }

  private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }
    // Runs before each test function, so a socket left by an earlier test never decides the next
    // one's claim.
    void init() { QFile::remove(socketPath()); }

    void messageRoundTrip() {
        // Non-ASCII names, a newline inside a path, a character outside the BMP (a surrogate pair
        // in UTF-16) and the root itself must all round-trip unchanged.
        const QStringList paths = {QStringLiteral("/tmp/données été/ventes 2024.csv"),
                                   QStringLiteral("/a\nb/line break.tsv"),
                                   QStringLiteral("/x/\U0001F4CA.parquet"), QStringLiteral("/")};
        const QByteArray message = HandOverMessage::encode(paths);
        const HandOverMessage::Reading whole = HandOverMessage::read(message);
        QCOMPARE(whole.status, HandOverMessage::Status::Complete);
        QCOMPARE(whole.paths, paths);

        // Bytes arrive in pieces: every proper prefix is only incomplete.
        for (qsizetype n = 0; n < message.size(); ++n) {
            // Every prefix from zero bytes up to one short of the whole must be Incomplete, never
            // Malformed or Complete, so a reader can wait for more bytes at any split.
            const auto status = HandOverMessage::read(QByteArrayView(message).first(n)).status;
            QVERIFY2(status == HandOverMessage::Status::Incomplete, qPrintable(QString::number(n)));
        }
        // An empty list still encodes as a complete message, which is what a launch without files
        // sends.
        QCOMPARE(HandOverMessage::read(HandOverMessage::encode({})).status,
                 HandOverMessage::Status::Complete);
    }

    void malformedMessages_data() {
        QTest::addColumn<QByteArray>("bytes");
        // Only the first tag byte changes; the length and payload stay valid.
        QTest::newRow("other tag") << withPayload(QByteArray("/a.csv\0", 7)).replace(0, 1, "X");
        // One byte already unlike the tag is rejected at once, without waiting for the rest of the
        // header.
        QTest::newRow("wrong first byte alone") << QByteArray("G");
        // A header announcing one byte over the limit must be Malformed on its own, not
        // Incomplete, so no reader waits for or buffers such a payload.
        QTest::newRow("payload over the limit")
            << header("TXH1", static_cast<quint32>(HandOverMessage::maxPayload + 1));
        // One byte beyond the announced payload length.
        QTest::newRow("bytes past the payload") << withPayload(QByteArray("/a.csv\0", 7)) + "z";
        QTest::newRow("relative path") << withPayload(QByteArray("a.csv\0", 6));
        // Two NULs in a row enclose an empty path.
        QTest::newRow("empty path") << withPayload(QByteArray("/a.csv\0\0", 8));
        // Every path ends with a NUL, the last one included.
        QTest::newRow("no final NUL") << withPayload(QByteArray("/a.csv"));
        // 0xE9 begins a three-byte UTF-8 sequence but is followed by '.', so the payload is not
        // valid UTF-8.
        QTest::newRow("not UTF-8") << withPayload(QByteArray("/caf\xe9.csv\0", 10));
        // 0xC0 0xAF is an overlong two-byte form of '/', which strict UTF-8 decoding refuses.
        QTest::newRow("overlong UTF-8") << withPayload(QByteArray("/\xc0\xaf.csv\0", 8));
    }
    void malformedMessages() {
        QFETCH(QByteArray, bytes);
        QCOMPARE(HandOverMessage::read(bytes).status, HandOverMessage::Status::Malformed);
    }

    void secondInstanceHandsFilesToFirst() {
        SingleInstance first(socketPath());
        // A true claim makes this object the instance; the second object's false claim means it
        // found a live instance and listens on nothing.
        QVERIFY(first.claim());
        QVERIFY2(first.listening(), qPrintable(first.errorText()));
        QSignalSpy received(&first, &SingleInstance::filesReceived);

        SingleInstance second(socketPath());
        QVERIFY(!second.claim());
        QVERIFY(!second.listening());

        // Relative paths are made absolute on the sending side, against its working directory.
        auto accepted = handOverFromThread(
            socketPath(), {QStringLiteral("/data/b.csv"), QStringLiteral("rel/été.parquet")});
        // QTRY keeps processing events on this thread while it polls; without that, first would
        // never accept the connection and the worker would block.
        QTRY_VERIFY_WITH_TIMEOUT(isReady(accepted), deadlineMs);
        QVERIFY(accepted.get());
        QCOMPARE(received.size(), 1);
        // The worker thread shares the process's working directory, so the relative path comes
        // back against QDir::current().
        QCOMPARE(
            received[0][0].toStringList(),
            QStringList({QStringLiteral("/data/b.csv"),
                         QDir::current().absoluteFilePath(QStringLiteral("rel/été.parquet"))}));

        // A launch without files only asks for the window.
        auto empty = handOverFromThread(socketPath(), {});
        QTRY_VERIFY_WITH_TIMEOUT(isReady(empty), deadlineMs);
        QVERIFY(empty.get());
        QCOMPARE(received.size(), 2);
        // An empty launch still emits filesReceived once, with an empty list.
        QCOMPARE(received[1][0].toStringList(), QStringList());
    }

    void socketIsPrivateAndGoneAfterTheInstance() {
        {
            // Scoped, so the instance's destructor runs before the existence check below.
            SingleInstance first(socketPath());
            QVERIFY(first.claim());
            struct stat info {};
            QCOMPARE(lstat(QFile::encodeName(socketPath()).constData(), &info), 0);
            QVERIFY(S_ISSOCK(info.st_mode));
            QCOMPARE(info.st_uid, geteuid());
            // The socket belongs to the effective user and has no group or other permission bits.
            QCOMPARE(info.st_mode & (S_IRWXG | S_IRWXO), 0u);
        }
        // Destroying the instance removes its socket file, so the next claim starts afresh.
        QVERIFY(!QFile::exists(socketPath()));
        SingleInstance next(socketPath());
        QVERIFY(next.claim());
        QVERIFY(next.listening());
    }

    void staleSocketIsTakenOver() {
        // The dead file is in place before the claim; the claim must replace it and listen, and a
        // later claim must then see a live instance.
        QVERIFY(leaveStaleSocket(socketPath()));
        SingleInstance first(socketPath());
        QVERIFY(first.claim());
        QVERIFY2(first.listening(), qPrintable(first.errorText()));
        SingleInstance second(socketPath());
        QVERIFY(!second.claim());
    }

    void malformedConnectionsAreIgnored() {
        SingleInstance first(socketPath());
        QVERIFY(first.claim());
        QSignalSpy received(&first, &SingleInstance::filesReceived);

        // An HTTP request is not a hand-over message; the only reply is a single zero byte.
        auto garbage = sendRawFromThread(socketPath(), QByteArray("GET / HTTP/1.0\r\n\r\n"));
        QTRY_VERIFY_WITH_TIMEOUT(isReady(garbage), deadlineMs);
        QCOMPARE(garbage.get(), QByteArray(1, '\0'));

        // Half a message, then the sender goes away.
        const QByteArray message = HandOverMessage::encode({QStringLiteral("/half.csv")});
        // The message minus its last three bytes, then a hang-up. This must produce no signal; its
        // result is only waited for.
        auto half = sendRawFromThread(socketPath(), message.first(message.size() - 3), true);
        QTRY_VERIFY_WITH_TIMEOUT(isReady(half), deadlineMs);
        half.get();

        // A connection that stays silent holds nobody else up.
        QLocalSocket silent;
        // Connected but never writing, this socket stays open through the hand-over below.
        silent.connectToServer(socketPath());
        QVERIFY(silent.waitForConnected(deadlineMs));

        // A proper hand-over still completes while the silent connection is held open.
        auto accepted = handOverFromThread(socketPath(), {QStringLiteral("/after.csv")});
        QTRY_VERIFY_WITH_TIMEOUT(isReady(accepted), deadlineMs);
        QVERIFY(accepted.get());
        // Exactly one signal: neither the garbage, the half message nor the silent connection
        // emitted one.
        QCOMPARE(received.size(), 1);
        QCOMPARE(received[0][0].toStringList(), QStringList{QStringLiteral("/after.csv")});
    }

    void untrustedSocketPaths_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("why");  // <socket>: the socket's path, <folder>: its folder
        QTest::newRow("regular file in the way")
            << QStringLiteral("file") << QStringLiteral("<socket> n'est pas un socket");
        QTest::newRow("directory others can write")
            << QStringLiteral("shared directory")
            << QStringLiteral("dossier partagé avec d'autres utilisateurs : <folder>");
        QTest::newRow("socket of another user")
            << QStringLiteral("other owner")
            << QStringLiteral("le socket <socket> appartient à un autre utilisateur");
    }
    void untrustedSocketPaths() {
        QFETCH(QString, kind);
        QFETCH(QString, why);
        QTemporaryDir place;
        const QString path = place.filePath(QStringLiteral("instance.socket"));
        // Declared outside the branches so it lives for the whole row; only the other-owner row
        // makes it listen.
        QLocalServer otherUser;
        if (kind == u"file") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("keep me");
        } else if (kind == u"shared directory") {
            // Mode 0777 makes the folder writable by other users, which must keep the instance
            // from using a socket there.
            QVERIFY(::chmod(QFile::encodeName(place.path()).constData(), 0777) == 0);
        } else {
            // Changing a file's owner needs root, so this row is skipped for other users.
            if (geteuid() != 0) QSKIP("giving a socket to another user needs root");
            QVERIFY(otherUser.listen(path));
            // Gives the listening socket file to a different user and group.
            QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
        }

        // The program still runs, on its own, and leaves what it found alone.
        SingleInstance instance(path);
        // The claim still succeeds: the program runs as the only instance, but it does not listen.
        QVERIFY(instance.claim());
        QVERIFY(!instance.listening());
        // The row's French sentence, with the path and folder placeholders filled in.
        QCOMPARE(instance.errorText(), QString(why)
                                           .replace(QStringLiteral("<socket>"), path)
                                           .replace(QStringLiteral("<folder>"), place.path()));
        // The hand-over must refuse the untrusted path rather than send the file name there.
        QVERIFY(!instance.handOver({QStringLiteral("/secret.csv")}));
        if (kind == u"file") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("keep me"));
        }
        // Only the other-owner row listens. After pending events are processed, no connection may
        // be waiting, so the refused hand-over never reached it.
        if (otherUser.isListening()) {
            QCoreApplication::processEvents();
            QVERIFY(!otherUser.hasPendingConnections());
        }
    }

    // A path the system will not bind a socket to: the reason in French, naming the path.
    void unusableSocketPathIsSaidInFrench() {
        QTemporaryDir place;
        // A file name of over a hundred characters, plus its folder, is longer than a Unix socket
        // address can hold, so binding fails.
        const QString path = place.filePath(QString(120, u'n') + QStringLiteral(".socket"));
        SingleInstance instance(path);
        QVERIFY(instance.claim());
        QVERIFY(!instance.listening());
        QCOMPARE(instance.errorText(),
                 path + QStringLiteral(" : nom de socket refusé (chemin trop long ?)"));
    }

    // Launches this same executable as a second process, through the --second-launch branch of
    // main.
    void realSecondLaunchHandsOver() {
        SingleInstance first(socketPath());
        QVERIFY(first.claim());
        QSignalSpy received(&first, &SingleInstance::filesReceived);

        QProcess second;
        // The child's working directory makes x.csv come back as dir_/x.csv.
        second.setWorkingDirectory(dir_.path());
        // The child's output goes straight to this test's log.
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--second-launch"), socketPath(), QStringLiteral("x.csv"),
                      QStringLiteral("/y/z.tsv")});
        QVERIFY(second.waitForStarted(deadlineMs));
        // Events keep being processed while polling, which lets first accept and answer the child.
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, deadlineMs);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        // Zero means the child's handOver returned true; 3 means the child claimed the socket
        // itself, and 4 means the hand-over failed.
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(received.size(), 1);
        QCOMPARE(received[0][0].toStringList(),
                 QStringList({QDir(dir_.path()).filePath(QStringLiteral("x.csv")),
                              QStringLiteral("/y/z.tsv")}));
    }
};

// The child side of realSecondLaunchHandsOver: a launch that finds the instance and hands its
// files over. Exit status 0 when they were taken.
static int secondLaunch(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // argv holds the program, then --second-launch, then the socket path, then the files to hand
    // over.
    QStringList paths = QCoreApplication::arguments().mid(3);
    SingleInstance instance(QCoreApplication::arguments().at(2));
    // The child must find the parent's instance; becoming the instance itself is an error.
    if (instance.claim()) return 3;
    return instance.handOver(paths) ? 0 : 4;
}

int main(int argc, char** argv) {
    tarnix::testing::prepareQtTest(TARNIX_TEST_CACHE_HOME);
    // argc of at least 3 guarantees argv[2], the socket path, exists before secondLaunch reads it.
    if (argc >= 3 && std::strcmp(argv[1], "--second-launch") == 0) return secondLaunch(argc, argv);
    QCoreApplication application(argc, argv);
    SingleInstanceTest test;
    // qExec runs the private slots in declaration order, calling init before each test function.
    return QTest::qExec(&test, argc, argv);
}

#include "single_instance_test.moc"
