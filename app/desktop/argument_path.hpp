// The file to open at launch, taken from the command line.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tarnix {

// The first of `arguments` after the program's own name that does not begin with "-" and names an
// existing file system entry that is not a directory, unchanged (a relative path stays relative
// to the working directory). None when no argument qualifies; nothing is reported, since options
// and stray words on a command line are not errors.
std::optional<QString> argumentPath(const QStringList& arguments);

// Every argument that qualifies by the same rule, in order: what a second launch hands over to the
// running instance, which opens each in turn.
QStringList argumentPaths(const QStringList& arguments);

}  // namespace tarnix
