#include "testenv.h"

#include <gtest/gtest.h>

#include <QDir>
#ifdef Q7_TEST_GUI
#include "screenshots.h"

#include <QApplication>
#else
#include <QCoreApplication>
#endif

int main(int argc, char** argv)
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
