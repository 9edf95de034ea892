#include "Q7CDisplay.h"

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>

namespace {

struct XcbConnection;
using ConnectFn = XcbConnection* (*)(const char*, int*);
using HasErrorFn = int (*)(XcbConnection*);
using DisconnectFn = void (*)(XcbConnection*);

// A display that takes the connection is given this long to answer, whatever the wait.
constexpr int kLeastAnswerMs = 1000;

// One try to connect, on a thread of its own: a display that takes the connection and never
// answers holds the thread, not the start.
struct Attempt {
    std::mutex lock;
    std::condition_variable over;
    bool done = false;
    bool refused = false;
};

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
    bool abandoned = false;
    if (connect && hasError && disconnect) {
        const QDeadlineTimer deadline(waitMs);
        for (;;) {
            auto attempt = std::make_shared<Attempt>();
            const QDeadlineTimer answer(std::max<qint64>(deadline.remainingTime(), kLeastAnswerMs));
            // The thread takes no signal: they go to the program's own threads.
            sigset_t all, old;
            sigfillset(&all);
            ::pthread_sigmask(SIG_SETMASK, &all, &old);
            std::thread([attempt, connect, hasError, disconnect, display] {
                XcbConnection* c = connect(display.constData(), nullptr);
                const bool refused = hasError(c) != 0;
                disconnect(c);
                std::lock_guard lock(attempt->lock);
                attempt->refused = refused;
                attempt->done = true;
                attempt->over.notify_all();
            }).detach();
            ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
            std::unique_lock lock(attempt->lock);
            attempt->over.wait_for(lock, std::chrono::milliseconds(answer.remainingTime()), [&] { return attempt->done; });
            if (!attempt->done) {
                // Still waiting for the display's answer: the library stays loaded for that thread.
                abandoned = true;
                problem = QStringLiteral("Ekran \"%1\" (zmienna DISPLAY) nie odpowiada - program nie może działać bez ekranu.")
                              .arg(QString::fromLocal8Bit(display));
                break;
            }
            if (!attempt->refused)
                break;
            if (deadline.hasExpired()) {
                problem = QStringLiteral("Nie można połączyć się z ekranem \"%1\" (zmienna DISPLAY) - program nie może działać bez ekranu.")
                              .arg(QString::fromLocal8Bit(display));
                break;
            }
            lock.unlock();
            QThread::msleep(100);
        }
    }
    if (!abandoned)
        ::dlclose(xcb);
    return problem;
}

namespace {

QtMessageHandler g_before = nullptr;

void onStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg) {
        // The platform plug-in gave up: the display is gone since the program looked.
        if (const QString problem = DisplayProblem(0); !problem.isEmpty()) {
            std::fprintf(stderr, "Q7Ctrl: %s\n", problem.toLocal8Bit().constData());
            std::fflush(stderr);
            // Inside the application object's making: nothing of the program's is open yet.
            std::_Exit(1);
        }
    }
    if (g_before)
        g_before(type, context, message);
}

}

TDisplayLossAtStart::TDisplayLossAtStart()
{
    g_before = qInstallMessageHandler(onStartMessage);
}

TDisplayLossAtStart::~TDisplayLossAtStart()
{
    qInstallMessageHandler(g_before);
    g_before = nullptr;
}
