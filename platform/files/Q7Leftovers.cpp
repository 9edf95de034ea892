/*
 * Names files as prefix, process id and number, and clears a folder of such files once their
 * process is gone. The removal reads the process id back out of the name, so both functions must
 * keep to one format.
 */
#include "Q7Leftovers.h"

#include <cerrno>
#include <csignal>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace q7 {

namespace {

bool allDigits(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

}

QByteArray LeftoverName(const QByteArray& prefix, const unsigned n)
{
    return prefix + '.' + QByteArray::number(::getpid()) + '.' + QByteArray::number(n);
}

void RemoveLeftovers(const QByteArray& folder, const QList<QByteArray>& prefixes)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return;
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        for (const QByteArray& prefix : prefixes) {
            if (name.size() <= prefix.size() + 1 || !name.startsWith(prefix) || name.at(prefix.size()) != '.')
                continue;
            const QList<QByteArray> parts = name.mid(prefix.size() + 1).split('.');
            // With the prefix "a", "a.123.4" splits into 123 and 4. Nine digits at most keep the
            // id within a 32-bit pid_t.
            if (parts.size() != 2 || !allDigits(parts.at(0)) || !allDigits(parts.at(1)) || parts.at(0).size() > 9)
                continue;
            const pid_t pid = pid_t(parts.at(0).toLong());
            // A process that still runs (or that this user may not signal) may still be writing it.
            if (pid <= 0 || pid == self || ::kill(pid, 0) == 0 || errno != ESRCH)
                continue;
            // Links are not followed, and anything but a regular file is left alone.
            struct stat st;
            if (::fstatat(::dirfd(dir), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
                ::unlinkat(::dirfd(dir), name.constData(), 0);
        }
    }
    ::closedir(dir);
}

}
