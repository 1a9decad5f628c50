/*
 * Sets the test environment: the platform only when unset, while the locale and cache folder are
 * always overwritten.
 */
#include "qt_test_main.hpp"

#include <QByteArray>
#include <QtGlobal>

namespace tarnix::testing {

void prepareQtTest(const char* cacheHome) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LC_ALL", "C.UTF-8");
    qputenv("XDG_CACHE_HOME", QByteArray(cacheHome));
}

}  // namespace tarnix::testing
