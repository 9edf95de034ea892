/*
 * Gives tests a private folder, a wait that keeps events running, and guards that change state of
 * the process or thread and put it back. A guard saves the old state in its constructor and
 * restores it in its destructor, so guards of one kind must end in reverse order of creation. Test
 * folders come from freshDir(), which works below the folder behind tempDir().
 */
#include "testenv.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <sys/resource.h>

namespace q7test {

static QTemporaryDir& dir()
{
    static QTemporaryDir d(QDir::tempPath() + "/q7test-XXXXXX");
    return d;
}

QString tempDir() { return dir().path(); }

QString freshDir(const QString& name)
{
    QDir root(tempDir());
    QString path = root.filePath(name);
    QDir(path).removeRecursively();
    root.mkpath(name);
    return path;
}

bool WaitUntil(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    for (;;) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // Asked at least once, even with ms 0. The time is looked at only after a failed answer,
        // so a condition met during the last sleep still counts.
        if (done())
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(2);
    }
}

}

#include <gtest/gtest.h>
#include <QFile>
#include <sys/stat.h>

namespace q7test {

ScopedRegistryDir::ScopedRegistryDir() : m_saved(qgetenv("Q7_REGISTRY_DIR"))
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    QString name = QStringLiteral("registry");
    if (info)
        name = QString::fromUtf8(info->test_suite_name()) + u'_' + QString::fromUtf8(info->name());
    // A parameterised test has slashes in its names, which would make nested folders: Files/Case
    // and Reads/0 give Files_Case_Reads_0.
    name.replace(u'/', u'_');
    m_dir = freshDir(name);
    qputenv("Q7_REGISTRY_DIR", QFile::encodeName(m_dir));
}

ScopedRegistryDir::~ScopedRegistryDir()
{
    ::chmod(QFile::encodeName(m_dir).constData(), 0755);
    for (const char* hive : {"/machine.reg", "/user.reg"})
        ::chmod(QFile::encodeName(m_dir + QLatin1String(hive)).constData(), 0644);
    qputenv("Q7_REGISTRY_DIR", m_saved);
}

}

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace q7test {

PermissionsBind::PermissionsBind()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return;
    m_effective[0] = data[0].effective;
    m_effective[1] = data[1].effective;
    const unsigned pass = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
    if ((data[0].effective & pass) == 0)
        return;
    // Only the effective rights are dropped; the permitted ones stay, which lets the destructor
    // raise them again.
    data[0].effective &= ~pass;
    m_changed = ::syscall(SYS_capset, &header, data) == 0;
}

PermissionsBind::~PermissionsBind()
{
    if (!m_changed)
        return;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return;
    data[0].effective = m_effective[0];
    data[1].effective = m_effective[1];
    ::syscall(SYS_capset, &header, data);
}

}

namespace q7test {

FileSizeLimit::FileSizeLimit(long long bytes)
{
    // Unless ignored, this signal would end the process at an oversized write, before the write
    // could return its error.
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    m_previous = limit.rlim_cur;
    // The hard limit stays as it was, so the destructor can raise the soft one again without
    // special rights.
    limit.rlim_cur = rlim_t(bytes);
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(m_previous);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, m_handler);
}

}
