#include "Q7CTerminate.h"

#include "Q7CDisplay.h"

#include <Q7CUtil.h>
#include <q7/prompts.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QSemaphore>
#include <QSocketNotifier>
#include <QTimer>

#include <ibase.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <link.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <utility>
#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

namespace {

// The signal handler only writes a byte here; the GUI thread reads it through a notifier.
int g_pipe[2] = {-1, -1};
volatile std::sig_atomic_t g_requested = 0;
QPointer<QTimer> g_repeat;
bool g_kept = false;

// ---- The watch: an end once begun is over within EndLimitSeconds ------------------------------
// BeginEnd runs in signal handlers and exit handlers: async-signal-safe calls only.

sem_t g_endBegun;
bool g_watching = false;
std::atomic<bool> g_begun{false};
std::atomic<int> g_endCode{0};
timespec g_beganAt{};

// Files being put in place, and when the last one was done (monotonic nanoseconds).
std::atomic<int> g_holds{0};
std::atomic<int64_t> g_holdDoneAt{0};
thread_local int t_holds = 0;

constexpr int64_t kSecond = 1000000000;

int64_t nanosOf(const timespec& t)
{
    return int64_t(t.tv_sec) * kSecond + t.tv_nsec;
}

int64_t monotonicNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return nanosOf(now);
}

void sleepUntil(const int64_t when)
{
    const timespec until{time_t(when / kSecond), long(when % kSecond)};
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

void BeginEnd(const int code)
{
    bool expected = false;
    if (!g_begun.compare_exchange_strong(expected, true))
        return;
    // What finishes now (a page, a PDF, a save) shows no box and opens no browser or mail.
    q7::setEndBegun();
    g_endCode.store(code);
    ::clock_gettime(CLOCK_MONOTONIC, &g_beganAt);
    if (g_watching)
        ::sem_post(&g_endBegun);
}

void writeError(const char* text)
{
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, std::strlen(text));
}

// When the end is due: EndLimitSeconds after it began or after the last file put in place
// meanwhile was done; while one is still being put in place, not before the hold's limit.
void* watchEnd(void*)
{
    while (::sem_wait(&g_endBegun) != 0) {
    }
    const int64_t began = nanosOf(g_beganAt);
    const int64_t holdLimit = began + EndHoldLimitSeconds * kSecond;
    // Looked at again now and then: a file may begin or end being put in place meanwhile.
    constexpr int64_t step = kSecond / 20;
    for (;;) {
        const int64_t now = monotonicNow();
        if (g_holds.load() > 0) {
            if (now >= holdLimit)
                break;
            sleepUntil(std::min(holdLimit, now + step));
            continue;
        }
        const int64_t due = std::max(began, g_holdDoneAt.load()) + EndLimitSeconds * kSecond;
        if (now >= due)
            break;
        sleepUntil(std::min(due, now + step));
    }
    // An end begun by the display's loss says so first, should nothing have told it yet.
    TellDisplayLoss();
    writeError("Q7Ctrl: zakończenie trwa zbyt długo - program przerwany\n");
    ::_exit(g_endCode.load());
}

// Waits while another thread puts a file in place, within the hold's limit.
void waitForHolds()
{
    const int64_t holdLimit = nanosOf(g_beganAt) + EndHoldLimitSeconds * kSecond;
    while (g_holds.load() - t_holds > 0 && monotonicNow() < holdLimit)
        sleepUntil(monotonicNow() + kSecond / 50);
}

// A thread of the watch takes no signal: they go to the threads that handle them.
bool startDetached(void* (*run)(void*), void* arg)
{
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    pthread_attr_t attr;
    ::pthread_attr_init(&attr);
    ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const bool started = ::pthread_create(&thread, &attr, run, arg) == 0;
    ::pthread_attr_destroy(&attr);
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return started;
}

void startEndWatch()
{
    if (::sem_init(&g_endBegun, 0, 0) == 0)
        g_watching = startDetached(watchEnd, nullptr);
}

// The display connection broken while the GUI thread is busy (a first start making its
// database): Qt ends the program only once its event loop runs again, which may be long after.
// The loss is told at once: whichever way the end then comes, it has been said.
void* watchDisplay(void* arg)
{
    pollfd p{int(intptr_t(arg)), POLLRDHUP, 0};
    for (;;) {
        const int n = ::poll(&p, 1, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n > 0 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR))) {
            TellDisplayLoss();
            BeginEnd(1);
        }
        if (n != 0)
            break;
    }
    ::close(p.fd);
    return nullptr;
}

void startDisplayWatch()
{
    const int fd = DuplicateDisplayConnection();
    if (fd >= 0 && !startDetached(watchDisplay, reinterpret_cast<void*>(intptr_t(fd))))
        ::close(fd);
}

// ---- The exit handler ----------------------------------------------------------------------

bool g_installed = false;
pthread_t g_guiThread;
// Set and cleared on the GUI thread, taken by the exit handler on the thread that called exit().
std::mutex g_closeLock;
std::function<void()> g_close;
std::atomic<bool> g_abnormal{false};
std::atomic<bool> g_exitHandled{false};

void closeOnGuiThread()
{
    const std::function<void()> close = AbnormalEndClose();
    if (!close)
        return;
    const auto guarded = [close] {
        try {
            close();
        } catch (...) {
        }
    };
    if (::pthread_equal(::pthread_self(), g_guiThread)) {
        guarded();
        return;
    }
    // The program's objects belong to the GUI thread: it closes them, if it still runs its loop.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    auto done = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        app, [guarded, done] {
            guarded();
            done->release();
        },
        Qt::QueuedConnection);
    // A running event loop takes it at once; a GUI thread stuck elsewhere is given 2 s, well
    // within the watch, and the process ends without it.
    done->tryAcquire(1, 2000);
}

void atExit(const int status, void*)
{
    // Placed more than once: the latest placement runs first, the others find it done.
    if (g_exitHandled.exchange(true))
        return;
    BeginEnd(status);
    // After the normal close the libraries' handlers run, under the watch.
    if (!g_abnormal.load())
        return;
    TraceOut(QStringLiteral("Zakończenie programu bez jego zamknięcia (kod %1)").arg(status));
    // A file another thread is putting in place is let finish first.
    waitForHolds();
    closeOnGuiThread();
    std::fflush(nullptr);
    ::_exit(status);
}

int countLoads(dl_phdr_info* info, size_t, void* data)
{
    *static_cast<unsigned long long*>(data) = info->dlpi_adds;
    return 1;
}

// ---- Signals ----------------------------------------------------------------------------------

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

extern "C" void onSignal(int sig)
{
    wake();
    BeginEnd(128 + sig);
}

void takeSignals()
{
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction old {};
        // A hang-up ignored by whoever started the program (nohup) stays ignored.
        if (sig == SIGHUP && ::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        ::sigaction(sig, &action, nullptr);
    }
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

extern "C" __attribute__((visibility("default"))) void Q7EndHoldChange(const int delta)
{
    t_holds += delta;
    if (delta < 0)
        g_holdDoneAt.store(monotonicNow());
    g_holds.fetch_add(delta);
}

void ExitBegins(const int status)
{
    if (!g_installed)
        return;
    BeginEnd(status);
    // The latest placement runs first; the earlier ones find the handler done.
    ::on_exit(atExit, nullptr);
}

void RequestTermination()
{
    g_requested = 1;
    q7::setEndBegun();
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

void SetAbnormalEndClose(std::function<void()> close)
{
    // The one set before goes outside the lock (what it holds is the caller's).
    std::function<void()> before;
    std::lock_guard lock(g_closeLock);
    g_abnormal = bool(close);
    before = std::exchange(g_close, std::move(close));
}

std::function<void()> AbnormalEndClose()
{
    std::lock_guard lock(g_closeLock);
    return g_close;
}

void KeepExitHandlerFirst()
{
    // Only in the program (and what runs its body), not in a main window made by a test.
    if (!g_installed)
        return;
    static unsigned long long placedAfter = 0;
    unsigned long long loads = 0;
    ::dl_iterate_phdr(countLoads, &loads);
    if (placedAfter != 0 && loads == placedAfter)
        return;
    placedAfter = loads;
    ::on_exit(atExit, nullptr);
}

void InstallTerminationHandler()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || g_installed)
        return;
    g_installed = true;
    g_guiThread = ::pthread_self();
    startEndWatch();
    KeepExitHandlerFirst();
    startDisplayWatch();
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
    // itself, as on a normal exit. It asks the network client alone: the embedded engine,
    // once loaded, maps its tables from files of its lock folder, whose room is looked at
    // before the first database of this machine attaches (on a full disk the engine ends the
    // process). The engine is loaded by that attachment; its exit handlers are put after ours
    // once the start has attached its databases, and at every exit().
    const QByteArray nowhere = QFile::encodeName(QDir::tempPath() + QStringLiteral("/q7-no-folder-%1/none").arg(::getpid()));
    QByteArray dpb(1, char(isc_dpb_version1));
    const QByteArray remoteOnly = "Providers = Remote";
    dpb += char(isc_dpb_config);
    dpb += char(remoteOnly.size());
    dpb += remoteOnly;
    ISC_STATUS_ARRAY status;
    isc_db_handle handle = 0;
    isc_attach_database(status, short(nowhere.size()), nowhere.constData(), &handle, short(dpb.size()), dpb.constData());
    if (handle)
        isc_detach_database(status, &handle);
    takeSignals();
    KeepExitHandlerFirst();
}
