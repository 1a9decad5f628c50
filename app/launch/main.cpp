// tarnix-tables: the program. One instance per user: a launch while another runs hands its files
// over to it and ends.
#include <QApplication>

#include <memory>

#include "appearance.hpp"
#include "argument_path.hpp"
#include "process_clock.hpp"
#include "qt_platform.hpp"
#include "single_instance.hpp"
#include "tables_delegate.hpp"
#include "tables_window.hpp"

using namespace tarnix;

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TarnixTables"));
    QApplication::setDesktopFileName(QStringLiteral("tarnix-tables"));
    const QStringList arguments = QApplication::arguments();

    SingleInstance instance;
    if (!instance.claim()) {
        if (instance.handOver(argumentPaths(arguments))) return 0;
        // The other instance did not answer: run on our own.
    }

    Appearance appearance;
    auto platform = std::make_shared<QtPlatform>();
    TablesDelegate delegate(platform);
    platform->setWindow(&delegate.window());
    QObject::connect(&instance, &SingleInstance::filesReceived, &delegate,
                     [&delegate](const QStringList& paths) { delegate.openFiles(paths); });
    delegate.window().setOnDrop(
        [&delegate](const QStringList& paths) { delegate.openFiles(paths); });
    delegate.window().show();
    delegate.start(arguments);
    return QApplication::exec();
}
