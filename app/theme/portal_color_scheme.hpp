#pragma once
// PortalColorScheme: the desktop's preferred colour scheme, as the XDG desktop portal publishes it
// (setting "color-scheme" of the namespace "org.freedesktop.appearance": 0 no preference, 1 prefer
// dark, 2 prefer light). It asks once without blocking and then reports every change.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariant>
#include <optional>

class QDBusVariant;

class PortalColorScheme : public QObject {
    Q_OBJECT

  public:
    // The portal's name on the session bus.
    static QString desktopService() { return QStringLiteral("org.freedesktop.portal.Desktop"); }

    // Talks to `service` over `connection`; an empty service suits a peer-to-peer connection.
    PortalColorScheme(const QDBusConnection& connection, QString service,
                      QObject* parent = nullptr);

    // Subscribes to changes and sends the first question. Does nothing without a connection; a
    // portal that does not answer only means schemeChanged never comes.
    void start();

    // The scheme inside a portal value: an unsigned or non-negative integer, possibly inside one or
    // more D-Bus variants (older portals wrap the answer of Read once more).
    static std::optional<uint> schemeFromValue(const QVariant& value);

  signals:
    void schemeChanged(uint scheme);

  private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

  private:
    void ask(const QString& method);

    QDBusConnection connection_;
    QString service_;
    // A change announced while the first question was out is newer than its answer.
    bool heardChange_ = false;
};
