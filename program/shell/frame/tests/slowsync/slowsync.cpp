// Preloaded into the program by the end tests (LD_PRELOAD): slow storage, and a user who saves
// or exports.
//   Q7_SLOW_SYNC     fsync (or fdatasync) of a file whose path holds this text is held ...
//   Q7_SLOW_RELEASE  ... until this file exists;
//   Q7_SLOW_BEGAN    this file is made when such an fsync begins;
//   Q7_SLOW_SAVE     once this file exists, the main window's "Zapi&sz" runs (as Ctrl+S);
//   Q7_SLOW_EXPORT   once this file exists, "&Eksport" of the main window's menu opens its
//                    dialog, which runs with "Uruchom przeglądarkę" and "Wyślij pocztą" ticked.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMetaObject>
#include <QPushButton>
#include <QTimer>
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

// Triggers the main window's menu item once the trigger file exists.
void* waitForTrigger(void* arg)
{
    const char* trigger = std::getenv(static_cast<const char*>(arg));
    const bool exporting = std::strcmp(static_cast<const char*>(arg), "Q7_SLOW_EXPORT") == 0;
    while (!exists(trigger) || !qApp)
        ::usleep(20000);
    QMetaObject::invokeMethod(
        qApp,
        [exporting] {
            if (exporting) {
                // The dialog is modal: it is filled and run from within its own loop.
                auto* look = new QTimer(qApp);
                QObject::connect(look, &QTimer::timeout, qApp, [look] {
                    for (QWidget* w : QApplication::topLevelWidgets()) {
                        if (w->objectName() != QLatin1String("FQ7CPrnPB") || !w->isVisible())
                            continue;
                        look->stop();
                        look->deleteLater();
                        for (const char* name : {"cbRunExplorer", "cbSendMail"})
                            if (auto* check = w->findChild<QCheckBox*>(QLatin1String(name)))
                                check->setChecked(true);
                        if (auto* run = w->findChild<QPushButton*>(QStringLiteral("bnPrint")))
                            run->click();
                        return;
                    }
                });
                look->start(20);
            }
            const QString item = exporting ? QStringLiteral("mnuExport") : QStringLiteral("mnuSave");
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* action = w->findChild<QAction*>(item)) {
                    action->trigger();
                    return;
                }
        },
        Qt::QueuedConnection);
    return nullptr;
}

__attribute__((constructor)) void start()
{
    // Signals go to the program's own threads.
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    for (const char* name : {"Q7_SLOW_SAVE", "Q7_SLOW_EXPORT"}) {
        const char* trigger = std::getenv(name);
        if (!trigger || !*trigger)
            continue;
        pthread_t thread;
        if (::pthread_create(&thread, nullptr, waitForTrigger, const_cast<char*>(name)) == 0)
            ::pthread_detach(thread);
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void holdIfSlow(int fd)
{
    if (held(fd)) {
        touch(std::getenv("Q7_SLOW_BEGAN"));
        while (!exists(std::getenv("Q7_SLOW_RELEASE")))
            ::usleep(10000);
    }
}

}

extern "C" int fsync(int fd)
{
    using Sync = int (*)(int);
    static const Sync next = reinterpret_cast<Sync>(::dlsym(RTLD_NEXT, "fsync"));
    holdIfSlow(fd);
    return next(fd);
}

// Qt's files (a page put in place through QSaveFile) are synced so.
extern "C" int fdatasync(int fd)
{
    using Sync = int (*)(int);
    static const Sync next = reinterpret_cast<Sync>(::dlsym(RTLD_NEXT, "fdatasync"));
    holdIfSlow(fd);
    return next(fd);
}
