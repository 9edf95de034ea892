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

// Under ThreadSanitizer (gcc's), a process the test starts through QProcess is started as a fork
// child that ThreadSanitizer knows.
//
// QProcess starts its child with clone(CLONE_VM | CLONE_VFORK): the child shares the parent's
// memory until it runs the program. The sanitizer's clone() takes every clone for a fork: the
// child, running in the parent's memory and on the parent thread's own state, unlocks the
// sanitizer's locks that the parent holds, and when the parent had other threads it marks the
// process as forked with threads, turning off every check of the calling thread for good; the
// parent's next new thread ends the process ("starting new threads after multi-threaded fork is
// not supported"). So a helper (the tests' Firebird server, isql) started while any other
// thread ran made the test fail at its next thread, or quietly stopped checking it.
//
// The sanitizer treats vfork() as fork() for the same reason; here such a clone is one too: a
// real fork (through the sanitizer's fork(), which keeps the parent's state and gives the child
// its own), the child running the same function, the parent getting the child's pidfd where
// clone would have put it. The child runs the program at once or ends, so the parent waiting
// for it (CLONE_VFORK) is not needed: QProcess learns of a failed start through its pipe.
#if defined(__SANITIZE_THREAD__)
#include <dlfcn.h>
#include <errno.h>
#include <sched.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) noexcept
{
    va_list more;
    va_start(more, arg);
    pid_t* parentTid = va_arg(more, pid_t*);
    void* tls = va_arg(more, void*);
    pid_t* childTid = va_arg(more, pid_t*);
    va_end(more);
    if ((flags & (CLONE_VM | CLONE_VFORK)) != (CLONE_VM | CLONE_VFORK) || (flags & ~(CLONE_VM | CLONE_VFORK | CLONE_PIDFD | CSIGNAL)) != 0
        || (flags & CSIGNAL) != SIGCHLD) {
        using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
        static const Clone next = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
        return next(fn, stack, flags, arg, parentTid, tls, childTid);
    }
    const pid_t pid = fork();
    if (pid == 0)
        _exit(fn(arg));
    if (pid < 0 || !(flags & CLONE_PIDFD))
        return pid;
    const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        const int error = errno;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        errno = error;
        return -1;
    }
    *parentTid = pidfd;
    return pid;
}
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
