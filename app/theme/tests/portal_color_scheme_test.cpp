// The desktop portal's colour scheme: values as the portal sends them, and the whole exchange with
// a stand-in portal over a private peer-to-peer D-Bus connection (no message bus needed).

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusServer>
#include <QDBusVariant>
#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "portal_color_scheme.hpp"
#include "qt_test_main.hpp"

namespace {

const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");

QVariant wrapped(const QVariant& value) {
    return QVariant::fromValue(QDBusVariant(value));
}

}  // namespace

// A portal that answers ReadOne with `scheme`.
class CurrentPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

  public:
    uint scheme = 0;
    QStringList asked;

  public slots:
    QDBusVariant ReadOne(const QString& group, const QString& key) {
        asked << group + QLatin1Char('/') + key;
        return QDBusVariant(scheme);
    }
};

// A portal that answers ReadOne only when told to.
class SlowPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

  public:
    QDBusMessage question;
    QDBusConnection link{QString()};

    void answer(uint scheme) {
        link.send(question.createReply(QVariant::fromValue(QDBusVariant(scheme))));
    }

  public slots:
    QDBusVariant ReadOne(const QString&, const QString&) {
        setDelayedReply(true);
        question = message();
        link = connection();
        return {};
    }
};

// A portal from before ReadOne: Read wraps the value in one more variant.
class OlderPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

  public:
    uint scheme = 0;

  public slots:
    QDBusVariant Read(const QString&, const QString&) { return QDBusVariant(wrapped(scheme)); }
};

// A server and a client joined directly; the server side carries the stand-in portal.
class PeerLink {
  public:
    explicit PeerLink(QObject* portal)
        : server_(QStringLiteral("unix:tmpdir=") + QDir::tempPath()), portal_(portal) {
        QObject::connect(
            &server_, &QDBusServer::newConnection, [this](const QDBusConnection& connection) {
                serverSide_ = std::make_unique<QDBusConnection>(connection);
                serverSide_->registerObject(portalPath, portal_, QDBusConnection::ExportAllSlots);
            });
        client_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToPeer(server_.address(), QStringLiteral("theme-client")));
    }
    ~PeerLink() {
        QDBusConnection::disconnectFromPeer(QStringLiteral("theme-client"));
        if (serverSide_) {
            QDBusConnection::disconnectFromPeer(serverSide_->name());
        }
    }

    const QDBusConnection& client() const { return *client_; }
    bool serverReady() const { return serverSide_ != nullptr; }

    // The portal announcing a new value of a setting.
    void announce(const QString& group, const QString& key, const QVariant& value) {
        QDBusMessage signal = QDBusMessage::createSignal(portalPath, settingsInterface,
                                                         QStringLiteral("SettingChanged"));
        signal << group << key << wrapped(value);
        serverSide_->send(signal);
    }

  private:
    QDBusServer server_;
    QObject* portal_;
    std::unique_ptr<QDBusConnection> serverSide_;
    std::unique_ptr<QDBusConnection> client_;
};

class PortalColorSchemeTest : public QObject {
    Q_OBJECT

  private slots:
    // The exchanges come first: they must work before anything in the process has used the D-Bus
    // value types, as at the start of the program.
    void asksOnceThenFollowsChanges() {
        CurrentPortal portal;
        portal.scheme = 1;
        PeerLink link(&portal);
        QVERIFY(link.client().isConnected());
        PortalColorScheme watcher(link.client(), QString());
        QSignalSpy schemes(&watcher, &PortalColorScheme::schemeChanged);
        watcher.start();
        QTRY_COMPARE_WITH_TIMEOUT(schemes.count(), 1, 10000);
        QCOMPARE(schemes.at(0).at(0).toUInt(), 1u);
        QCOMPARE(portal.asked,
                 QStringList{QStringLiteral("org.freedesktop.appearance/color-scheme")});
        QVERIFY(link.serverReady());

        // Other settings are not the colour scheme; only the last announcement is.
        link.announce(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"),
                      2u);
        link.announce(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"),
                      2u);
        link.announce(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                      2u);
        QTRY_COMPARE_WITH_TIMEOUT(schemes.count(), 2, 10000);
        QCOMPARE(schemes.at(1).at(0).toUInt(), 2u);
    }

    // The answer to the first question can arrive after a change the portal announced later: the
    // change wins.
    void lateFirstAnswerDoesNotUndoAChange() {
        SlowPortal portal;
        PeerLink link(&portal);
        PortalColorScheme watcher(link.client(), QString());
        QSignalSpy schemes(&watcher, &PortalColorScheme::schemeChanged);
        watcher.start();
        QTRY_VERIFY_WITH_TIMEOUT(portal.question.type() == QDBusMessage::MethodCallMessage, 10000);
        link.announce(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                      1u);
        QTRY_COMPARE_WITH_TIMEOUT(schemes.count(), 1, 10000);
        portal.answer(2);
        // Messages of one connection keep their order, so this one comes after the answer.
        link.announce(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                      0u);
        QTRY_COMPARE_WITH_TIMEOUT(schemes.count(), 2, 10000);
        QCOMPARE(schemes.at(0).at(0).toUInt(), 1u);
        QCOMPARE(schemes.at(1).at(0).toUInt(), 0u);
    }

    void olderPortalIsAskedWithRead() {
        OlderPortal portal;
        portal.scheme = 1;
        PeerLink link(&portal);
        PortalColorScheme watcher(link.client(), QString());
        QSignalSpy schemes(&watcher, &PortalColorScheme::schemeChanged);
        watcher.start();
        QTRY_COMPARE_WITH_TIMEOUT(schemes.count(), 1, 10000);
        QCOMPARE(schemes.at(0).at(0).toUInt(), 1u);
    }

    void noConnectionMeansNoAnswer() {
        const QDBusConnection none(QStringLiteral("never-connected"));
        PortalColorScheme watcher(none, PortalColorScheme::desktopService());
        QSignalSpy schemes(&watcher, &PortalColorScheme::schemeChanged);
        watcher.start();
        QCoreApplication::processEvents();
        QCOMPARE(schemes.count(), 0);
    }

    void schemeFromValue_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("scheme");  // -1: not a scheme
        QTest::newRow("plain unsigned") << QVariant(1u) << 1;
        QTest::newRow("inside a variant") << wrapped(2u) << 2;
        QTest::newRow("inside two variants") << wrapped(wrapped(1u)) << 1;
        QTest::newRow("signed, no preference") << wrapped(0) << 0;
        QTest::newRow("negative") << wrapped(-1) << -1;
        QTest::newRow("text") << wrapped(QStringLiteral("1")) << -1;
        QTest::newRow("boolean") << wrapped(true) << -1;
        QTest::newRow("floating") << wrapped(1.0) << -1;
        QTest::newRow("empty variant") << wrapped(QVariant()) << -1;
        QTest::newRow("nothing") << QVariant() << -1;
        QTest::newRow("nested too deep") << wrapped(wrapped(wrapped(wrapped(wrapped(1u))))) << -1;
    }
    void schemeFromValue() {
        QFETCH(QVariant, value);
        QFETCH(int, scheme);
        const std::optional<uint> expected =
            scheme < 0 ? std::nullopt : std::optional<uint>(static_cast<uint>(scheme));
        QCOMPARE(PortalColorScheme::schemeFromValue(value), expected);
    }
};

TARNIX_QTEST_GUILESS_MAIN(PortalColorSchemeTest)
#include "portal_color_scheme_test.moc"
