#pragma once
// The widgets application a bench needs, made once, offscreen unless QT_QPA_PLATFORM says
// otherwise; with ownRegistry, settings are read from a registry of the bench's own, never the
// user's.
#include <QApplication>
#include <QTemporaryDir>

namespace bench {

inline void EnsureApplication(bool ownRegistry = false)
{
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (ownRegistry) {
        static QTemporaryDir registry;
        qputenv("Q7_REGISTRY_DIR", registry.path().toLocal8Bit());
    }
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

}
