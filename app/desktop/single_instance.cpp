#include "single_instance.hpp"

#include "hand_over_message.hpp"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tarnix {

namespace {

// How long a launch waits for the running instance, and how long the running instance keeps a
// connection that sends nothing useful.
constexpr int answerWaitMs = 5000;
constexpr int connectWaitMs = 2000;
constexpr int lockWaitMs = 3000;
constexpr int idleClientMs = 10000;

constexpr char accepted = 1;
constexpr char refused = 0;

QString systemError(const char* what, const QString& path) {
    return QStringLiteral("%1 %2 : %3")
        .arg(QString::fromUtf8(what), path, QString::fromLocal8Bit(std::strerror(errno)));
}

int remainingMs(const QDeadlineTimer& deadline) {
    return static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 0, answerWaitMs));
}

// Per connection: the bytes received so far, until the one answer is sent.
struct Pending {
    QByteArray received;
    bool answered = false;
};

}  // namespace

QString SingleInstance::defaultSocketPath() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QDir(runtime).filePath(QStringLiteral("tarnix-tables-%1.socket").arg(geteuid()));
}

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::listening() const {
    return server_ && server_->isListening();
}

// A socket is trusted when this user owns it and its directory, and nobody else can write to
// that directory (so nobody else can replace the socket between the check and its use).
SingleInstance::SocketState SingleInstance::inspectSocket() {
    const QString directory = QFileInfo(socketPath_).absolutePath();
    const QByteArray directoryBytes = QFile::encodeName(directory);
    struct stat info {};
    if (stat(directoryBytes.constData(), &info) != 0) {
        errorText_ = systemError("dossier inaccessible", directory);
        return SocketState::Untrusted;
    }
    const bool ownDirectory = info.st_uid == geteuid() && S_ISDIR(info.st_mode);
    const bool othersCannotWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    if (!ownDirectory || !othersCannotWrite) {
        errorText_ =
            QStringLiteral("dossier partagé avec d'autres utilisateurs : %1").arg(directory);
        return SocketState::Untrusted;
    }

    const QByteArray socketBytes = QFile::encodeName(socketPath_);
    if (lstat(socketBytes.constData(), &info) != 0) {
        if (errno == ENOENT) return SocketState::Absent;
        errorText_ = systemError("socket inaccessible", socketPath_);
        return SocketState::Untrusted;
    }
    if (!S_ISSOCK(info.st_mode) || info.st_uid != geteuid()) {
        errorText_ = QStringLiteral("%1 n'est pas un socket de cet utilisateur").arg(socketPath_);
        return SocketState::Untrusted;
    }
    return SocketState::Trusted;
}

bool SingleInstance::otherInstanceAnswers() {
    QLocalSocket probe;
    probe.connectToServer(socketPath_);
    const bool answers = probe.waitForConnected(connectWaitMs);
    probe.abort();
    return answers;
}

bool SingleInstance::claim() {
    errorText_.clear();
    if (listening()) return true;
    if (inspectSocket() == SocketState::Untrusted) return true;

    // Two launches at the same moment would otherwise both find no instance and both listen; the
    // lock makes the second one find the first one's socket. A lock that cannot be taken only
    // brings that race back.
    QLockFile lock(socketPath_ + QStringLiteral(".lock"));
    lock.tryLock(lockWaitMs);

    switch (inspectSocket()) {
        case SocketState::Untrusted:
            return true;
        case SocketState::Trusted:
            if (otherInstanceAnswers()) return false;
            // Left behind by an instance that ended without closing it.
            QFile::remove(socketPath_);
            break;
        case SocketState::Absent:
            break;
    }
    listen();
    return true;
}

bool SingleInstance::listen() {
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketPath_)) {
        errorText_ = server->errorString();
        return false;
    }
    connect(server.get(), &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    server_ = std::move(server);
    return true;
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket* client = server_->nextPendingConnection()) serve(client);
}

void SingleInstance::serve(QLocalSocket* client) {
    connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    // A client that stays silent must not hold its connection for the life of the program.
    QTimer::singleShot(idleClientMs, client, [client] { client->abort(); });
    client->setReadBufferSize(64 * 1024);

    auto pending = std::make_shared<Pending>();
    connect(client, &QLocalSocket::readyRead, this, [this, client, pending] {
        if (pending->answered) {
            client->readAll();
            return;
        }
        pending->received.append(client->readAll());
        HandOverMessage::Reading reading = HandOverMessage::read(pending->received);
        if (reading.status == HandOverMessage::Status::Incomplete) return;

        const bool complete = reading.status == HandOverMessage::Status::Complete;
        pending->answered = true;
        pending->received.clear();
        client->putChar(complete ? accepted : refused);
        client->disconnectFromServer();
        // Answered first, so the other launch can exit while the files open here.
        if (complete) emit filesReceived(reading.paths);
    });
}

bool SingleInstance::handOver(const QStringList& paths) {
    errorText_.clear();
    if (inspectSocket() != SocketState::Trusted) {
        if (errorText_.isEmpty()) errorText_ = QStringLiteral("aucune instance n'écoute");
        return false;
    }
    QStringList absolute;
    absolute.reserve(paths.size());
    const QDir here = QDir::current();
    for (const QString& path : paths) absolute.append(here.absoluteFilePath(path));

    const QDeadlineTimer deadline(answerWaitMs);
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(connectWaitMs)) {
        errorText_ = socket.errorString();
        return false;
    }
    socket.write(HandOverMessage::encode(absolute));
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(remainingMs(deadline))) {
            errorText_ = socket.errorString();
            return false;
        }
    }
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(remainingMs(deadline))) {
            errorText_ = QStringLiteral("l'instance en cours n'a pas répondu");
            return false;
        }
    }
    char answer = refused;
    socket.getChar(&answer);
    if (answer != accepted)
        errorText_ = QStringLiteral("l'instance en cours a refusé les fichiers");
    return answer == accepted;
}

}  // namespace tarnix
