#include "portal_color_scheme.hpp"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <utility>

namespace {

const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString schemeKey = QStringLiteral("color-scheme");
const QString readOne = QStringLiteral("ReadOne");
const QString readLegacy = QStringLiteral("Read");
// The portal may be started on demand by the first question; never wait longer than this for it.
constexpr int answerTimeoutMs = 3000;

}  // namespace

PortalColorScheme::PortalColorScheme(const QDBusConnection& connection, QString service,
                                     QObject* parent)
    : QObject(parent), connection_(connection), service_(std::move(service)) {}

void PortalColorScheme::start() {
    if (!connection_.isConnected()) return;
    // The subscription finds the slot's argument types by name: a type nothing has registered
    // yet would make it fail without a word.
    qRegisterMetaType<QDBusVariant>();
    connection_.connect(service_, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                        this, SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    ask(readOne);
}

std::optional<uint> PortalColorScheme::schemeFromValue(const QVariant& value) {
    QVariant inner = value;
    // Bounded: a value can only nest so deep, and a hostile one must not loop us.
    for (int depth = 0; depth < 4 && inner.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth) {
        inner = qvariant_cast<QDBusVariant>(inner).variant();
    }
    switch (inner.metaType().id()) {
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::UChar:
            return inner.toUInt();
        case QMetaType::Int:
        case QMetaType::Short: {
            const int signedValue = inner.toInt();
            if (signedValue < 0) return std::nullopt;
            return static_cast<uint>(signedValue);
        }
        default:
            return std::nullopt;
    }
}

void PortalColorScheme::onSettingChanged(const QString& group, const QString& key,
                                         const QDBusVariant& value) {
    if (group != appearanceGroup || key != schemeKey) return;
    heardChange_ = true;
    if (const std::optional<uint> scheme = schemeFromValue(value.variant())) {
        emit schemeChanged(*scheme);
    }
}

void PortalColorScheme::ask(const QString& method) {
    QDBusMessage question =
        QDBusMessage::createMethodCall(service_, portalPath, settingsInterface, method);
    question << appearanceGroup << schemeKey;
    auto* watcher =
        new QDBusPendingCallWatcher(connection_.asyncCall(question, answerTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, method] {
        watcher->deleteLater();
        const QDBusMessage answer = watcher->reply();
        if (answer.type() != QDBusMessage::ReplyMessage) {
            // Portals older than ReadOne only have Read; any other failure ends the question.
            const bool noSuchMethod =
                answer.errorName() == QDBusError::errorString(QDBusError::UnknownMethod);
            if (method == readOne && noSuchMethod) ask(readLegacy);
            return;
        }
        if (answer.arguments().isEmpty() || heardChange_) return;
        if (const std::optional<uint> scheme = schemeFromValue(answer.arguments().first())) {
            emit schemeChanged(*scheme);
        }
    });
}
