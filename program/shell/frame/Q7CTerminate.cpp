#include "Q7CTerminate.h"

#include <Q7CUtil.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <ibase.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The signal handler only writes a byte here; the GUI thread reads it through a notifier.
int g_pipe[2] = {-1, -1};
volatile std::sig_atomic_t g_requested = 0;
QPointer<QTimer> g_repeat;
bool g_kept = false;

void wake()
{
    g_requested = 1;
    if (g_pipe[1] >= 0) {
        const int saved = errno;
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
        errno = saved;
    }
}

extern "C" void onSignal(int)
{
    wake();
}

void takeSignals()
{
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT})
        ::sigaction(sig, &action, nullptr);
}

// Should the client library still shut the engine down on a signal, the program ends the
// same way (called on the library's thread: only the pipe is touched).
int onEngineShutDown(const int reason, const int, void*)
{
    if (reason == fb_shutrsn_signal)
        wake();
    return 0;
}

// Modal boxes end with their escape answer where they have one (Cancel, No), else rejected.
void closeModalWidgets()
{
    for (int guard = 0; guard < 64; ++guard) {
        QWidget* w = QApplication::activeModalWidget();
        if (!w)
            return;
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->escapeButton())
            box->escapeButton()->click();
        else if (auto* dialog = qobject_cast<QDialog*>(w))
            dialog->reject();
        else
            w->close();
        if (QApplication::activeModalWidget() == w)
            w->hide();
    }
}

void endNow()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        closeModalWidgets();
    // Leaves every running event loop; loops started later (another box on the way out)
    // return at once.
    QCoreApplication::exit(0);
}

}

void RequestTermination()
{
    g_requested = 1;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (!g_repeat) {
        TraceOut(QStringLiteral("Zakończenie programu na sygnał"));
        // The main loop may not run yet (the signal came during the start): the request
        // stands until it does and ends.
        g_repeat = new QTimer(app);
        QObject::connect(g_repeat, &QTimer::timeout, app, endNow);
        g_repeat->start(100);
    }
    endNow();
}

bool TerminationRequested()
{
    return g_requested != 0;
}

void InstallTerminationHandler()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || g_pipe[0] >= 0)
        return;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        TraceOut(QStringLiteral("Brak obsługi sygnału zakończenia: pipe"));
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
        char bytes[64];
        while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
        }
        RequestTermination();
    });
    ISC_STATUS_ARRAY status;
    fb_shutdown_callback(status, onEngineShutDown, fb_shut_finish, nullptr);
    takeSignals();
}

void KeepTerminationSignals()
{
    if (g_pipe[0] < 0 || g_kept)
        return;
    g_kept = true;
    // The client library takes these signals at its first attach and then shuts the engine
    // down on a thread of its own while the program is still closing its files (and an engine
    // unloaded under the exit handlers can crash the exit). One attach to nothing makes it
    // take them now, so that ours replace its own: the program then closes its databases
    // itself, as on a normal exit.
    const QByteArray nowhere = QFile::encodeName(QDir::tempPath() + QStringLiteral("/q7-no-folder-%1/none").arg(::getpid()));
    ISC_STATUS_ARRAY status;
    isc_db_handle handle = 0;
    isc_attach_database(status, short(nowhere.size()), nowhere.constData(), &handle, 0, nullptr);
    if (handle)
        isc_detach_database(status, &handle);
    takeSignals();
}
