#pragma once
#include "watchdog.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace q7test {
// A fresh temporary folder for this test process (removed at exit). The registry hives
// live in it: Q7_REGISTRY_DIR points here before any test runs.
QString tempDir();
// A new empty subfolder of tempDir() for one test.
QString freshDir(const QString& name);
// Handles this thread's events until done() holds; false when it still does not after ms (by
// default kPatience: only a hang gets there). For what another thread or process does.
bool WaitUntil(const std::function<bool()>& done, int ms = kPatienceMs);
}

namespace q7test {
// Points Q7_REGISTRY_DIR at a fresh folder named after the running test for the guard's
// lifetime, and puts the previous folder back afterwards (also making the folder writable
// again, for tests that took its write permission away).
class ScopedRegistryDir {
public:
    ScopedRegistryDir();
    ~ScopedRegistryDir();
    const QString& path() const { return m_dir; }

private:
    QByteArray m_saved;
    QString m_dir;
};
}

namespace q7test {
// While it lives, file permissions bind the calling thread also when the tests run as the
// superuser: its rights to pass over them are put aside (and given back at the end), so that
// read-only files and folders are tested the same way as root and as any other user.
class PermissionsBind {
public:
    PermissionsBind();
    ~PermissionsBind();
    PermissionsBind(const PermissionsBind&) = delete;
    PermissionsBind& operator=(const PermissionsBind&) = delete;

private:
    unsigned m_effective[2] = {0, 0};
    bool m_changed = false;
};
}

namespace q7test {
// While it lives, no file of this process may grow past the given size: writes beyond it fail
// as on a full disk (EFBIG; the signal an oversized file sends is ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(long long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    unsigned long long m_previous = 0;
    void (*m_handler)(int) = nullptr;
};
}
