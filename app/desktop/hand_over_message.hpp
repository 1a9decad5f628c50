// HandOverMessage: the bytes a second launch sends to the running instance to have it open files.
// A message is the four bytes "TXH1", the payload length as a 32-bit big-endian integer, then the
// payload: each absolute path in UTF-8 followed by one NUL byte (a path on Linux never holds a
// NUL, so no escaping is needed). An empty payload asks only to bring the window to the front.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>

namespace tarnix {

struct HandOverMessage {
    // Larger messages are refused before they are read (a few thousand long paths fit).
    static constexpr qsizetype maxPayload = 4 * 1024 * 1024;
    static constexpr qsizetype headerSize = 8;

    enum class Status { Incomplete, Complete, Malformed };
    struct Reading {
        Status status = Status::Incomplete;
        QStringList paths;  // set when complete
    };

    // The message for `paths`, which the caller has made absolute.
    static QByteArray encode(const QStringList& paths);

    // Reads the bytes received so far on one connection: incomplete while more can come,
    // malformed as soon as they can no longer become a message (wrong tag, payload too large,
    // bytes past the payload, a path that is empty, relative or not UTF-8, a payload that does
    // not end with NUL).
    static Reading read(QByteArrayView received);
};

}  // namespace tarnix
