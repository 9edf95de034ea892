#include "testenv.h"

#include <gtest/gtest.h>

#include <QDir>
#ifdef Q7_TEST_GUI
#include "screenshots.h"

#include <QApplication>
#else
#include <QCoreApplication>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define Q7_LEAK_CHECK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define Q7_LEAK_CHECK 1
#endif
#ifdef Q7_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace {

int runTests(int argc, char** argv)
{
    // Tests never touch the user's real settings.
    qputenv("Q7_REGISTRY_DIR", QDir(q7test::tempDir()).filePath("registry").toUtf8());
    QDir().mkpath(QDir(q7test::tempDir()).filePath("registry"));
#ifdef Q7_TEST_GUI
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    q7test::InstallScreenshotWatcher();
#else
    QCoreApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}

int main(int argc, char** argv)
{
    const int result = runTests(argc, argv);
#ifdef Q7_LEAK_CHECK
    // Leaks are looked for now, with the tests and the application over and every thread
    // idle. Left to the exit, the check ran while the database client's own thread was
    // ending, and its tracer crashed now and then although every test had passed.
    __lsan_do_leak_check();
#endif
    return result;
}
