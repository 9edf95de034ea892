#pragma once
// While a RefusedPlace lives, a file written aside (q7::TReplaceFile) cannot take the name it
// guards: just before it would, the file at that name is made immutable (which binds the superuser too), or,
// where that cannot be done (not the superuser, a file system without the flag, no file yet),
// its folder is made read-only. Undone when it goes. For tests of writers only: they link the
// files layer.
#include "testenv.h"

#include <q7/replacefile.h>

#include <QFile>
#include <QFileInfo>

#include <memory>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace q7test {

class RefusedPlace {
public:
    explicit RefusedPlace(const QString& fileName)
    {
        state().target = QFile::encodeName(QFileInfo(fileName).absoluteFilePath());
        m_previous = q7::TReplaceFile::SetPutInPlaceHook(&refuse);
    }
    ~RefusedPlace()
    {
        q7::TReplaceFile::SetPutInPlaceHook(m_previous);
        State& s = state();
        if (!s.immutable.isEmpty())
            setImmutable(s.immutable, false);
        if (!s.folder.isEmpty())
            ::chmod(s.folder.constData(), s.folderMode);
        s = State{};
    }
    RefusedPlace(const RefusedPlace&) = delete;
    RefusedPlace& operator=(const RefusedPlace&) = delete;

    // How the last refusal was made: the earlier file immutable, else the folder read-only.
    static bool MadeImmutable() { return !state().immutable.isEmpty(); }

private:
    struct State {
        QByteArray target;      // the name refused
        QByteArray immutable;   // the file made immutable
        QByteArray folder;      // the folder made read-only, and its mode before
        mode_t folderMode = 0;
        std::shared_ptr<PermissionsBind> bind;
    };
    static State& state()
    {
        static State s;
        return s;
    }
    static bool setImmutable(const QByteArray& path, bool on)
    {
        const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }
    static void refuse(const QString& fileName)
    {
        State& s = state();
        if (QFile::encodeName(QFileInfo(fileName).absoluteFilePath()) != s.target || !s.immutable.isEmpty() || !s.folder.isEmpty())
            return;
        QFileInfo real(fileName);
        for (int depth = 0; depth < 40 && real.isSymLink(); ++depth)
            real.setFile(real.symLinkTarget());
        const QByteArray path = QFile::encodeName(real.absoluteFilePath());
        struct stat st;
        if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && setImmutable(path, true)) {
            s.immutable = path;
            return;
        }
        const QByteArray folder = QFile::encodeName(real.absolutePath());
        if (::stat(folder.constData(), &st) != 0)
            return;
        s.bind = std::make_shared<PermissionsBind>();
        s.folder = folder;
        s.folderMode = st.st_mode & 07777;
        ::chmod(folder.constData(), 0555);
    }
    q7::TReplaceFile::PutInPlaceHook m_previous = nullptr;
};

}

namespace q7test {

// The ways a writer is refused in the tests of every writer: the disk takes no byte of the new
// file, the disk takes part of it, the whole new file may not take the earlier one's name.
enum class Refusal { NoRoom, RoomForPart, PlaceRefused };

inline constexpr Refusal kRefusals[] = {Refusal::NoRoom, Refusal::RoomForPart, Refusal::PlaceRefused};

inline const char* RefusalName(Refusal r)
{
    switch (r) {
    case Refusal::NoRoom: return "NoRoomAtTheFirstByte";
    case Refusal::RoomForPart: return "RoomForPartOfTheFile";
    case Refusal::PlaceRefused: return "TheRenameFails";
    }
    return "?";
}

// The reason the writer is told, in the program's words.
inline QString RefusalReason(Refusal r)
{
    return r == Refusal::PlaceRefused
               ? QStringLiteral("brak uprawnień")
               : QStringLiteral("brak miejsca na plik tej wielkości (przekroczony największy dozwolony rozmiar pliku)");
}

// What a writer tells of a write of file refused so: the routine's words (the step, the file and
// the reason), the same from every writer, and that the earlier file stayed.
inline QString RefusedText(Refusal r, const QString& file)
{
    return (r == Refusal::PlaceRefused ? QStringLiteral("Nie można zastąpić pliku <%1> nowym: %2.")
                                       : QStringLiteral("Nie można zapisać nowej treści pliku <%1>: %2."))
               .arg(file, RefusalReason(r))
           + QStringLiteral(" Poprzedni plik pozostał bez zmian.");
}

// What a writer tells when a folder stands at the file's name: there was no earlier file to keep.
inline QString FolderAtTheNameText(const QString& file)
{
    return QStringLiteral("Nie można zastąpić pliku <%1> nowym: pod tą nazwą jest folder.").arg(file);
}

// While it lives, a write of target is refused the given way; room is how many bytes of a file
// the disk takes for RoomForPart (a file size limit stands for the full disk).
class RefusedWrite {
public:
    RefusedWrite(Refusal r, const QString& target, long long room)
    {
        if (r == Refusal::NoRoom)
            m_limit = std::make_unique<FileSizeLimit>(0);
        else if (r == Refusal::RoomForPart)
            m_limit = std::make_unique<FileSizeLimit>(room);
        else
            m_place = std::make_unique<RefusedPlace>(target);
    }

private:
    std::unique_ptr<FileSizeLimit> m_limit;
    std::unique_ptr<RefusedPlace> m_place;
};

}

namespace q7test {

// A small file system of the test's own (tmpfs) on a folder, for writers whose process writes
// other files meanwhile (a database): a file size limit would refuse those too. Mounting needs
// the superuser: mounted() tells whether there is one; it goes when the object goes.
class SmallDisk {
public:
    explicit SmallDisk(const QString& folder, const char* size = "size=1m") : m_path(QFile::encodeName(folder))
    {
        if (::mount("tmpfs", m_path.constData(), "tmpfs", MS_NOSUID | MS_NODEV, size) == 0)
            m_mounted = true;
        else
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    const QString& error() const { return m_error; }
    // Fills the disk with a hidden file of its own so that room bytes (whole pages) are left;
    // false when that could not be done.
    bool Fill(long long room)
    {
        const QByteArray filler = m_path + "/.filler";
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        static const char page[4096] = {1};
        off_t size = 0;
        for (;;) {
            const ssize_t n = ::write(fd, page, sizeof page);
            if (n <= 0)
                break;
            size += n;
        }
        const off_t keep = size - ((room + 4095) / 4096) * 4096;
        const bool done = keep >= 0 && ::ftruncate(fd, keep) == 0;
        ::close(fd);
        return done;
    }
    // The room the filler takes, given back.
    void Empty() { ::unlink((m_path + "/.filler").constData()); }

private:
    QByteArray m_path;
    bool m_mounted = false;
    QString m_error;
};

}
