// How a launch meets the user's single instance: it becomes that instance, or hands its files to
// the running one and ends.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace tarnix {

class SingleInstance;

// Claims `instance` for this launch, or hands `paths` to the instance already running. True when
// the running instance took them: this launch has nothing left to do. A launch that goes on
// without listening on the socket (a file or another user's socket in its place, a folder others
// can write to, an instance that does not answer) says why in one line to `log`, since later
// launches will then open windows of their own.
bool handedToRunningInstance(SingleInstance& instance, const QStringList& paths,
                             const std::function<void(const QString&)>& log);

}  // namespace tarnix
