#include "argument_path.hpp"

#include <QFileInfo>

namespace tarnix {

namespace {

bool namesFile(const QString& argument) {
    if (argument.startsWith(u'-')) return false;
    // exists() and isDir() follow symbolic links: a dangling link names nothing, and a link to a
    // directory is a directory.
    const QFileInfo entry(argument);
    return entry.exists() && !entry.isDir();
}

}  // namespace

std::optional<QString> argumentPath(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (namesFile(arguments[i])) return arguments[i];
    }
    return std::nullopt;
}

QStringList argumentPaths(const QStringList& arguments) {
    QStringList paths;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (namesFile(arguments[i])) paths.append(arguments[i]);
    }
    return paths;
}

}  // namespace tarnix
