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

#include "tarnix_tables.h"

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

// The engine's French text for the system error in errno.
QString systemErrorText() {
    char* text = tarnix_system_error_text(errno);
    const QString out =
        text != nullptr ? QString::fromUtf8(text) : QStringLiteral("erreur système");
    tarnix_csv_str_free(text);
    return out;
}

QString systemError(const char* what, const QString& path) {
    return QStringLiteral("%1 %2 : %3").arg(QString::fromUtf8(what), path, systemErrorText());
}

// Qt's socket errors in French (its own texts are English), after the socket's path.
QString socketError(QLocalSocket::LocalSocketError error, const QString& path) {
    const char* text = nullptr;
    switch (error) {
        case QLocalSocket::ConnectionRefusedError:
            text = "connexion refusée";
            break;
        case QLocalSocket::PeerClosedError:
            text = "connexion fermée par l'autre instance";
            break;
        case QLocalSocket::ServerNotFoundError:
            text = "aucune instance n'écoute";
            break;
        case QLocalSocket::SocketAccessError:
            text = "permission refusée";
            break;
        case QLocalSocket::SocketResourceError:
            text = "ressources du système épuisées";
            break;
        case QLocalSocket::SocketTimeoutError:
            text = "délai dépassé";
            break;
        default:
            break;
    }
    // Listening reports a taken address and a name the system refuses with codes of its own.
    const auto code = static_cast<int>(error);
    if (code == QAbstractSocket::AddressInUseError) text = "adresse déjà utilisée";
    if (code == QAbstractSocket::HostNotFoundError)
        text = "nom de socket refusé (chemin trop long ?)";
    const QString reason =
        text != nullptr ? QString::fromUtf8(text) : QStringLiteral("erreur de socket %1").arg(code);
    return QStringLiteral("%1 : %2").arg(path, reason);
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
    if (!S_ISSOCK(info.st_mode)) {
        errorText_ = QStringLiteral("%1 n'est pas un socket").arg(socketPath_);
        return SocketState::Untrusted;
    }
    if (info.st_uid != geteuid()) {
        errorText_ =
            QStringLiteral("le socket %1 appartient à un autre utilisateur").arg(socketPath_);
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
        errorText_ = socketError(static_cast<QLocalSocket::LocalSocketError>(server->serverError()),
                                 socketPath_);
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
        errorText_ = socketError(socket.error(), socketPath_);
        return false;
    }
    socket.write(HandOverMessage::encode(absolute));
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(remainingMs(deadline))) {
            errorText_ = socketError(socket.error(), socketPath_);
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
