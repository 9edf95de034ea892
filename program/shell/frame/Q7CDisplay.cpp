#include "Q7CDisplay.h"

#include <QDeadlineTimer>
#include <QThread>

#include <dlfcn.h>

namespace {

struct XcbConnection;
using ConnectFn = XcbConnection* (*)(const char*, int*);
using HasErrorFn = int (*)(XcbConnection*);
using DisconnectFn = void (*)(XcbConnection*);

}

QString DisplayProblem(int waitMs)
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // Another platform, or the X11 plug-in with options of its own: Qt's to judge.
    if (!platform.isEmpty() && platform != "xcb")
        return {};
    if (platform.isEmpty() && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return {};
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        return QStringLiteral("Brak ekranu: zmienna DISPLAY nie jest ustawiona - program nie może działać bez ekranu.");
    // The library Qt's X11 plug-in connects through (the program does not link it).
    void* xcb = ::dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (!xcb)
        return {};
    const auto connect = reinterpret_cast<ConnectFn>(::dlsym(xcb, "xcb_connect"));
    const auto hasError = reinterpret_cast<HasErrorFn>(::dlsym(xcb, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<DisconnectFn>(::dlsym(xcb, "xcb_disconnect"));
    QString problem;
    if (connect && hasError && disconnect) {
        const QDeadlineTimer deadline(waitMs);
        for (;;) {
            XcbConnection* c = connect(display.constData(), nullptr);
            const bool refused = hasError(c) != 0;
            disconnect(c);
            if (!refused)
                break;
            if (deadline.hasExpired()) {
                problem = QStringLiteral("Nie można połączyć się z ekranem \"%1\" (zmienna DISPLAY) - program nie może działać bez ekranu.")
                              .arg(QString::fromLocal8Bit(display));
                break;
            }
            QThread::msleep(100);
        }
    }
    ::dlclose(xcb);
    return problem;
}
