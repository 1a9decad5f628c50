/*
 * Tries to claim the instance first and hands the paths over only when that fails; a launch left
 * not listening logs the instance's error text before going on alone.
 */
#include "instance_launch.hpp"

#include "single_instance.hpp"

namespace tarnix {

bool handedToRunningInstance(SingleInstance& instance, const QStringList& paths,
                             const std::function<void(const QString&)>& log) {
    if (!instance.claim() && instance.handOver(paths)) return true;
    if (!instance.listening()) {
        log(QStringLiteral("[tables] instance unique indisponible, les lancements suivants "
                           "ouvriront leur propre fenêtre : %1")
                .arg(instance.errorText()));
    }
    return false;
}

}  // namespace tarnix
