// The main function of every Qt test of the application, and the environment it sets before the
// application object reads it, so that a test binary run by hand behaves as it does under CTest.
//   TARNIX_QTEST_MAIN(TestClass)          the application object of the linked Qt modules
//   TARNIX_QTEST_GUILESS_MAIN(TestClass)  a QCoreApplication
// TARNIX_TEST_CACHE_HOME (the test's scratch cache folder) comes from tarnix_qt_test() in CMake.
#pragma once

#include <QTest>

#if defined(QT_WIDGETS_LIB)
#include <QApplication>
#define TARNIX_QTEST_APPLICATION QApplication
#elif defined(QT_GUI_LIB)
#include <QGuiApplication>
#define TARNIX_QTEST_APPLICATION QGuiApplication
#else
#include <QCoreApplication>
#define TARNIX_QTEST_APPLICATION QCoreApplication
#endif

namespace tarnix::testing {

// Sets, before any application object exists: Qt's offscreen platform, unless the caller's
// environment names another (to watch a test on a display); the C locale, so that numbers take
// the store's own French grouping whatever the machine's locale; and `cacheHome` as the user's
// cache folder, so that the copies the engine writes there stay in the build tree.
void prepareQtTest(const char* cacheHome);

}  // namespace tarnix::testing

#define TARNIX_QTEST_MAIN_WITH(Application, TestObject)           \
    int main(int argc, char* argv[]) {                            \
        ::tarnix::testing::prepareQtTest(TARNIX_TEST_CACHE_HOME); \
        Application app(argc, argv);                              \
        Application::setAttribute(Qt::AA_Use96Dpi, true);         \
        TestObject test;                                          \
        QTEST_SET_MAIN_SOURCE_PATH                                \
        return QTest::qExec(&test, argc, argv);                   \
    }

#define TARNIX_QTEST_MAIN(TestObject) TARNIX_QTEST_MAIN_WITH(TARNIX_QTEST_APPLICATION, TestObject)
#define TARNIX_QTEST_GUILESS_MAIN(TestObject) TARNIX_QTEST_MAIN_WITH(QCoreApplication, TestObject)
