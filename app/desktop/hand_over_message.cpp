/*
 * Encodes and reads hand-over messages. encode writes the tag, the payload length in big-endian
 * order and the paths, each followed by NUL. read checks the bytes received so far in a fixed
 * order: tag, then length against maxPayload, then exact size. Only then does it split the payload
 * through decodePayload, which passes each slice to decodePath. While the bytes could still become
 * a message, read answers Incomplete, so a caller hands it the whole buffer again after each
 * arrival.
 */
#include "hand_over_message.hpp"

#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>
#include <optional>

namespace tarnix {

namespace {

constexpr char tag[4] = {'T', 'X', 'H', '1'};

// One path of the payload, or an empty string when the bytes are not a usable absolute path.
QString decodePath(QByteArrayView bytes) {
    // The leading '/' test refuses empty and relative paths before any decoding. The Stateless
    // decoder carries nothing between calls, so hasError judges this slice alone.
    if (bytes.isEmpty() || bytes.front() != '/') return {};
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString path = decoder.decode(bytes);
    if (decoder.hasError()) return {};
    return path;
}

std::optional<QStringList> decodePayload(QByteArrayView payload) {
    QStringList paths;
    if (payload.isEmpty()) return paths;
    // This test means indexOf below always finds a terminator, so end is never -1. An empty
    // segment, as in "a\0\0", reaches decodePath empty and makes the whole payload fail.
    if (payload.back() != '\0') return std::nullopt;
    qsizetype start = 0;
    while (start < payload.size()) {
        const qsizetype end = payload.indexOf('\0', start);
        QString path = decodePath(payload.sliced(start, end - start));
        if (path.isEmpty()) return std::nullopt;
        paths.append(std::move(path));
        start = end + 1;
    }
    return paths;
}

}  // namespace

QByteArray HandOverMessage::encode(const QStringList& paths) {
    QByteArray payload;
    for (const QString& path : paths) {
        payload.append(path.toUtf8());
        payload.append('\0');
    }
    QByteArray message(tag, sizeof tag);
    char length[4];
    qToBigEndian(static_cast<quint32>(payload.size()), length);
    message.append(length, sizeof length);
    message.append(payload);
    return message;
}

HandOverMessage::Reading HandOverMessage::read(QByteArrayView received) {
    // Only as many tag bytes as have arrived are compared, so a lone "T" stays Incomplete while a
    // lone "Q" is Malformed at once.
    const QByteArrayView tagSeen = received.first(std::min<qsizetype>(received.size(), 4));
    if (tagSeen != QByteArrayView(tag, tagSeen.size())) return {Status::Malformed, {}};
    if (received.size() < headerSize) return {};

    const auto length = qFromBigEndian<quint32>(received.data() + 4);
    // The length is checked before the payload is waited for, so an oversized length is refused
    // without buffering it. A length of 0 gives total 8 and, once exactly 8 bytes are in, Complete
    // with no paths.
    if (length > static_cast<quint32>(maxPayload)) return {Status::Malformed, {}};
    const qsizetype total = headerSize + static_cast<qsizetype>(length);
    if (received.size() < total) return {};
    if (received.size() > total) return {Status::Malformed, {}};

    std::optional<QStringList> paths = decodePayload(received.sliced(headerSize));
    if (!paths) return {Status::Malformed, {}};
    return {Status::Complete, std::move(*paths)};
}

}  // namespace tarnix
