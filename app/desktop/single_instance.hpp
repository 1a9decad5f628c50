// SingleInstance: one running TarnixTables per user. The first launch listens on a local socket
// in the user's runtime directory; a later launch finds it there, hands its files over and exits,
// and the running instance opens them.
//
//   SingleInstance instance;
//   if (!instance.claim() && instance.handOver(absolutePaths)) return 0;
//   connect(&instance, &SingleInstance::filesReceived, ...);
//
// Make it once the application object exists (the server needs its event loop). Runs that must
// stay independent of a user's window, such as scripted renders, do not claim at all; a test that
// launches the program gives it a private XDG_RUNTIME_DIR instead.
//
// The socket is trusted only when it belongs to this user and sits in a directory nobody else can
// write to; a socket left behind by a crashed instance is removed and taken over.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalSocket;

namespace tarnix {

class SingleInstance : public QObject {
    Q_OBJECT

  public:
    // The socket of this user: "tarnix-tables-<uid>.socket" in the runtime directory (the
    // directory Qt makes sure is private to the user, XDG_RUNTIME_DIR when it is set).
    static QString defaultSocketPath();

    // Uses the socket at `socketPath`; tests give a path of their own.
    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is to run as the instance of its user: no other instance answers,
    // and this one now listens (see listening(); a socket path that cannot be trusted or used
    // leaves it running without listening rather than not at all). False when another instance
    // of this user answers on the socket: hand the files over to it.
    bool claim();

    // Sends `paths` (made absolute against the working directory) to the running instance and
    // waits for its answer: true when it took them. An empty list only brings its window to the
    // front. Blocks for at most a few seconds when the other instance does not answer.
    bool handOver(const QStringList& paths);

    bool listening() const;
    QString socketPath() const { return socketPath_; }
    // Why the last claim() or handOver() could not use the socket, empty when nothing failed.
    QString errorText() const { return errorText_; }

  signals:
    // Paths another launch handed over, absolute, in the order given; empty when that launch
    // named no file and only asks for the window.
    void filesReceived(const QStringList& paths);

  private:
    enum class SocketState { Absent, Trusted, Untrusted };
    SocketState inspectSocket();
    bool otherInstanceAnswers();
    bool listen();
    void acceptConnections();
    void serve(QLocalSocket* client);

    QString socketPath_;
    QString errorText_;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace tarnix
