// Preloaded into the program by the end tests (LD_PRELOAD): slow storage, and a user who saves.
//   Q7_SLOW_SYNC     fsync of a file whose path holds this text is held ...
//   Q7_SLOW_RELEASE  ... until this file exists;
//   Q7_SLOW_BEGAN    this file is made when such an fsync begins;
//   Q7_SLOW_SAVE     once this file exists, the main window's "Zapi&sz" runs (as Ctrl+S).
#include <QAction>
#include <QApplication>
#include <QMetaObject>
#include <QWidget>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

bool exists(const char* file) { return file && *file && ::access(file, F_OK) == 0; }

void touch(const char* file)
{
    if (!file || !*file)
        return;
    const int fd = ::open(file, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
        ::close(fd);
}

bool held(int fd)
{
    const char* text = std::getenv("Q7_SLOW_SYNC");
    if (!text || !*text)
        return false;
    char link[64], path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return false;
    path[n] = 0;
    return std::strstr(path, text) != nullptr;
}

void* waitForSave(void*)
{
    const char* trigger = std::getenv("Q7_SLOW_SAVE");
    while (!exists(trigger) || !qApp)
        ::usleep(20000);
    QMetaObject::invokeMethod(
        qApp,
        [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* save = w->findChild<QAction*>(QStringLiteral("mnuSave"))) {
                    save->trigger();
                    return;
                }
        },
        Qt::QueuedConnection);
    return nullptr;
}

__attribute__((constructor)) void start()
{
    const char* trigger = std::getenv("Q7_SLOW_SAVE");
    if (!trigger || !*trigger)
        return;
    // Signals go to the program's own threads.
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    pthread_t thread;
    if (::pthread_create(&thread, nullptr, waitForSave, nullptr) == 0)
        ::pthread_detach(thread);
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}

extern "C" int fsync(int fd)
{
    using Sync = int (*)(int);
    static const Sync next = reinterpret_cast<Sync>(::dlsym(RTLD_NEXT, "fsync"));
    if (held(fd)) {
        touch(std::getenv("Q7_SLOW_BEGAN"));
        while (!exists(std::getenv("Q7_SLOW_RELEASE")))
            ::usleep(10000);
    }
    return next(fd);
}
