// tarnix-tables: the program. One instance per user: a launch while another runs hands its files
// over to it and ends. A scripted render (TARNIX_TABLES_RENDER=1) always runs on its own.
#include <QApplication>

#include <memory>

#include "appearance.hpp"
#include "argument_path.hpp"
#include "instance_launch.hpp"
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

    // Parallel renders would hand their files to each other: they claim nothing.
    const bool rendering = TablesDelegate::renderRequested();
    SingleInstance instance;
    if (!rendering &&
        handedToRunningInstance(instance, argumentPaths(arguments), TablesDelegate::log)) {
        return 0;
    }

    // A render's look is the script's, whatever the desktop prefers.
    Appearance appearance(rendering ? Appearance::Desktop::Ignore : Appearance::Desktop::Follow);
    auto platform = std::make_shared<QtPlatform>();
    TablesDelegate delegate(platform);
    delegate.setRenderHooks(
        {[&appearance](bool dark) { appearance.setDark(dark); }, nullptr, nullptr});
    platform->setWindow(&delegate.window());
    QObject::connect(&instance, &SingleInstance::filesReceived, &delegate,
                     [&delegate](const QStringList& paths) { delegate.openFiles(paths); });
    delegate.window().setOnDrop(
        [&delegate](const QStringList& paths) { delegate.openFiles(paths); });
    delegate.window().show();
    delegate.start(arguments);
    return QApplication::exec();
}
