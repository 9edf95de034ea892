// The one routine through which every file is written aside and put in place.
#include <q7/replacefile.h>

#include "refusedwrite.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

// The program's count of files being put in place, as the program exports it: here the test's.
namespace {
int g_holds = 0;
int g_holdsSeen = 0;
}
extern "C" __attribute__((visibility("default"))) void Q7EndHoldChange(const int delta) { g_holds += delta; }

namespace {

using q7::TReplaceFile;

QByteArray readAll(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

void writeFile(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QStringList names(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The bytes of a file a writer makes: a few kilobytes of XML-like text.
QByteArray newBytes()
{
    QByteArray bytes = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<STRONA>\r\n";
    for (int i = 0; i < 120; ++i)
        bytes += "  <POLE nazwa=\"pole" + QByteArray::number(i) + "\" typ=\"T\" opis=\"Zażółć gęślą jaźń\"/>\r\n";
    return bytes + "</STRONA>\r\n";
}

// ---- Every way of writing × every way the disk or the folder refuses ----

// One way a writer hands its bytes to the routine.
struct Writer {
    const char* id;
    const char* name;
    // Writes bytes through file and commits; true when the file is in place.
    std::function<bool(TReplaceFile& file, const QByteArray& bytes, const QString& backup)> write;
    bool keepsBackup;   // the earlier file is kept under the backup name before the new one takes its place
    bool checked;       // bytes written by another writer, found short by the check of the whole
};

const Writer kWriters[] = {
    {"Bytes", "bytes in one call", [](TReplaceFile& f, const QByteArray& bytes, const QString&) { return f.Replace(bytes); }, false, false},
    {"Device", "a device in pieces",
     [](TReplaceFile& f, const QByteArray& bytes, const QString&) {
         if (!f.Open())
             return false;
         // Later writes after a failed one are refused too; the commit tells the first failure.
         for (qsizetype at = 0; at < bytes.size(); at += 100)
             f.Device().write(bytes.mid(at, 100));
         return f.Commit();
     },
     false, false},
    {"ByName", "another writer by name, checked as a whole",
     [](TReplaceFile& f, const QByteArray& bytes, const QString&) {
         if (!f.Open())
             return false;
         {
             // A buffered writer that does not tell of its failed writes.
             QFile other(f.WritePath());
             if (other.open(QIODevice::WriteOnly)) {
                 other.write(bytes);
                 other.close();
             }
         }
         return f.Commit([&bytes](int fd, qint64 size) {
             if (size != bytes.size())
                 return -1;
             QByteArray back(size, 0);
             return ::pread(fd, back.data(), size_t(size), 0) == size && back == bytes ? 0 : -1;
         });
     },
     false, true},
    {"Backup", "with the earlier file kept as its backup",
     [](TReplaceFile& f, const QByteArray& bytes, const QString& backup) {
         if (!f.Open() || !f.Write(bytes) || !f.Finish())
             return false;
         EXPECT_EQ(f.KeepPrevious(backup), 0);
         return f.PutInPlace();
     },
     true, false},
    {"Private", "readable by its owner only",
     [](TReplaceFile& f, const QByteArray& bytes, const QString&) {
         f.SetMode(0600);
         return f.Replace(bytes);
     },
     false, false},
};

using q7test::Refusal;

struct Combination {
    const Writer* writer;
    Refusal refusal;
    bool unnamed;
};

void PrintTo(const Combination& c, std::ostream* os)
{
    *os << c.writer->name << ", " << q7test::RefusalName(c.refusal) << (c.unnamed ? "" : ", under a hidden name");
}

std::vector<Combination> combinations()
{
    std::vector<Combination> all;
    for (const bool unnamed : {true, false})
        for (const Writer& w : kWriters)
            for (const Refusal r : q7test::kRefusals)
                all.push_back({&w, r, unnamed});
    return all;
}

class ReplaceRefused : public ::testing::TestWithParam<Combination> {
protected:
    void TearDown() override { TReplaceFile::SetUnnamedFiles(true); }
};

// Whatever refuses the new file, the earlier one stays byte for byte with nothing beside it
// (but the backup a writer asked for, holding the earlier bytes), the writer hears of it, and
// the failure names the step, the file and the reason in Polish.
TEST_P(ReplaceRefused, LeavesTheEarlierFileAndTellsWhy)
{
    const Combination& c = GetParam();
    TReplaceFile::SetUnnamedFiles(c.unnamed);
    const QString dir = q7test::freshDir(QStringLiteral("refused"));
    const QString target = dir + QStringLiteral("/Strona.xml");
    const QString backup = dir + QStringLiteral("/Strona.~xml");
    const QByteArray earlier = "<STRONA poprzednia=\"tak\"/>\r\n";
    writeFile(target, earlier);
    const QByteArray bytes = newBytes();

    bool written = true;
    QString failure;
    TReplaceFile::Step step = TReplaceFile::Step::None;
    int error = 0;
    {
        const q7test::RefusedWrite refused(c.refusal, target, bytes.size() / 2);
        TReplaceFile file(target);
        written = c.writer->write(file, bytes, backup);
        failure = file.ErrorString();
        step = file.FailedStep();
        error = file.Error();
        if (c.refusal == Refusal::PlaceRefused && !c.unnamed && !q7test::RefusedPlace::MadeImmutable())
            // A folder that refuses the name refuses taking the hidden name away too.
            GTEST_SKIP() << "the earlier file cannot be made immutable here (needs the superuser)";
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(readAll(target), earlier);
    QStringList expected = {QStringLiteral("Strona.xml")};
    const bool backupMade = c.writer->keepsBackup && c.refusal == Refusal::PlaceRefused;
    if (backupMade) {
        expected.append(QStringLiteral("Strona.~xml"));
        EXPECT_EQ(readAll(backup), earlier);
    }
    EXPECT_EQ(names(dir), expected);

    // What the writer is told.
    const bool checked = c.writer->checked;
    QString reason;
    switch (c.refusal) {
    case Refusal::NoRoom:
    case Refusal::RoomForPart:
        EXPECT_EQ(step, checked ? TReplaceFile::Step::Verify : TReplaceFile::Step::Write);
        EXPECT_EQ(error, checked ? -1 : EFBIG);
        reason = checked ? QStringLiteral("plik nie został zapisany w całości")
                         : QStringLiteral("brak miejsca na plik tej wielkości (przekroczony największy dozwolony rozmiar pliku)");
        EXPECT_EQ(failure, QStringLiteral("Nie można zapisać nowej treści pliku <%1>: %2. Poprzedni plik pozostał bez zmian.").arg(target, reason));
        break;
    case Refusal::PlaceRefused:
        EXPECT_EQ(step, TReplaceFile::Step::Replace);
        EXPECT_TRUE(error == EPERM || error == EACCES) << error;
        EXPECT_EQ(failure, QStringLiteral("Nie można zastąpić pliku <%1> nowym: brak uprawnień. Poprzedni plik pozostał bez zmian.").arg(target));
        break;
    }

    // Room again: the same writer puts the whole file in place and leaves nothing else.
    TReplaceFile again(target);
    ASSERT_TRUE(c.writer->write(again, bytes, backup)) << again.ErrorString().toStdString();
    EXPECT_EQ(readAll(target), bytes);
    if (c.writer->keepsBackup) {
        EXPECT_EQ(readAll(backup), earlier);
        EXPECT_EQ(names(dir), (QStringList{QStringLiteral("Strona.xml"), QStringLiteral("Strona.~xml")}));
    } else {
        EXPECT_EQ(names(dir), QStringList{QStringLiteral("Strona.xml")});
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWriterAndRefusal, ReplaceRefused, ::testing::ValuesIn(combinations()),
                         [](const ::testing::TestParamInfo<Combination>& info) {
                             return std::string(info.param.writer->id) + '_' + q7test::RefusalName(info.param.refusal)
                                    + (info.param.unnamed ? "" : "_HiddenName");
                         });

// ---- What a write that succeeds leaves ----

TEST(ReplaceFile, TheNewFileKeepsTheRightsOfTheEarlierAndALinkStaysALink)
{
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "hidden name");
        TReplaceFile::SetUnnamedFiles(unnamed);
        const QString dir = q7test::freshDir(QStringLiteral("rights"));
        const QString target = dir + QStringLiteral("/a.q7x");
        writeFile(target, "earlier");
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
        EXPECT_TRUE(TReplaceFile(target).Replace("second"));
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(readAll(target), "second");

        // A new file: the rights a new file gets; one readable by its owner only whatever it replaces.
        const mode_t mask = ::umask(022);
        const QString fresh = dir + QStringLiteral("/b.q7x");
        EXPECT_TRUE(TReplaceFile(fresh).Replace("new"));
        ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        TReplaceFile secret(target);
        secret.SetMode(0600);
        EXPECT_TRUE(secret.Replace("password"));
        ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        ::umask(mask);

        // Through a link: the file it names gets the bytes, the link stays.
        const QString link = dir + QStringLiteral("/link.q7x");
        ASSERT_TRUE(QFile::link(target, link));
        TReplaceFile through(link);
        EXPECT_TRUE(through.Replace("through the link"));
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_EQ(readAll(target), "through the link");
        EXPECT_EQ(names(dir), (QStringList{QStringLiteral("a.q7x"), QStringLiteral("b.q7x"), QStringLiteral("link.q7x")}));
    }
    TReplaceFile::SetUnnamedFiles(true);
}

// A file its user may not write is not replaced, whatever the folder allows: nor one marked
// read-only (no write bit at all), which holds for the superuser too. Nothing is made and the
// file stays as it was; its rights given back, it is saved.
TEST(ReplaceFile, AFileItsUserMayNotWriteIsNotReplaced)
{
    struct Case {
        const char* what;
        mode_t mode;
        bool bind;           // the superuser too bound by the rights
        const char* reason;
    };
    const Case cases[] = {
        {"marked read-only", 0444, false, "plik jest tylko do odczytu"},
        {"marked read-only, readable by its owner only", 0400, false, "plik jest tylko do odczytu"},
        {"writable by the others, not by its owner", 0466, true, "brak uprawnień"},
    };
    for (const bool unnamed : {true, false}) {
        TReplaceFile::SetUnnamedFiles(unnamed);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (unnamed ? "" : ", under a hidden name"));
            const QString dir = q7test::freshDir(QStringLiteral("unwritable"));
            const QString target = dir + QStringLiteral("/Budowa.html");
            const QByteArray path = QFile::encodeName(target);
            writeFile(target, "earlier");
            ASSERT_EQ(::chmod(path.constData(), c.mode), 0);
            for (const bool ownMode : {false, true}) {
                std::unique_ptr<q7test::PermissionsBind> bind;
                if (c.bind)
                    bind = std::make_unique<q7test::PermissionsBind>();
                TReplaceFile file(target);
                if (ownMode)
                    file.SetMode(0600);
                EXPECT_FALSE(file.Open());
                EXPECT_EQ(file.FailedStep(), TReplaceFile::Step::Replace);
                EXPECT_EQ(file.Error(), EACCES);
                EXPECT_EQ(file.ErrorString(), QStringLiteral("Nie można zastąpić pliku <%1> nowym: %2. Poprzedni plik pozostał bez zmian.")
                                                  .arg(target, QString::fromUtf8(c.reason)));
                EXPECT_TRUE(file.WritePath().isEmpty());
                EXPECT_FALSE(file.Write("new"));
                EXPECT_FALSE(file.Commit());
                EXPECT_EQ(readAll(target), "earlier");
                EXPECT_EQ(names(dir), QStringList{QStringLiteral("Budowa.html")});
            }
            struct stat st;
            ASSERT_EQ(::stat(path.constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.mode);
            ASSERT_EQ(::chmod(path.constData(), 0644), 0);
            EXPECT_TRUE(TReplaceFile(target).Replace("new"));
            EXPECT_EQ(readAll(target), "new");
        }
    }
    TReplaceFile::SetUnnamedFiles(true);
}

// The number of a process that has ended.
pid_t endedProcess()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// A write killed while it wrote under a hidden name leaves it behind; the next write of the
// same file removes it. Those of a process that still runs, of another file, or not so named stay.
TEST(ReplaceFile, WhatAKilledWriteLeftIsGoneAfterTheNextWrite)
{
    const QString dir = q7test::freshDir(QStringLiteral("leftovers"));
    const QString ended = QString::number(endedProcess());
    const QStringList left = {".a.xml." + ended + ".0", ".a.xml." + ended + ".12"};
    const QStringList kept = {".a.xml." + QString::number(::getppid()) + ".0", ".b.xml." + ended + ".0", "a.xml." + ended + ".0",
                              ".a.xml." + ended};
    for (const QString& name : left + kept)
        writeFile(dir + u'/' + name, "half");
    EXPECT_TRUE(TReplaceFile(dir + QStringLiteral("/a.xml")).Replace("whole"));
    QStringList expected = kept;
    expected << QStringLiteral("a.xml");
    expected.sort();
    QStringList now = names(dir);
    now.sort();
    EXPECT_EQ(now, expected);
}

// What refuses a new file before any byte of it is written is told at once, by its step: a
// folder that is not there or takes no new file, a folder under the file's name (so that a
// writer changes nothing on the way to a file it cannot make; no earlier file is said to stay,
// there was none). Nothing is made, and later writes and the commit fail with the same failure.
// Through a link, the folder told is the one that refused, where the link leads.
TEST(ReplaceFile, WhatRefusesANewFileIsToldBeforeItsBytes)
{
    const QString dir = q7test::freshDir(QStringLiteral("refused-at-once"));
    struct Case {
        const char* what;
        QString target;
        std::function<void()> prepare, undo;
        TReplaceFile::Step step;
        QString failure;
    };
    std::unique_ptr<q7test::PermissionsBind> bind;
    const Case cases[] = {
        {"a missing folder", dir + QStringLiteral("/brak/a.xml"), [] {}, [] {}, TReplaceFile::Step::Create,
         QStringLiteral("Nie można utworzyć nowego pliku w folderze <%1/brak>: brak takiego pliku lub folderu.").arg(dir)},
        {"a folder that takes no file", dir + QStringLiteral("/tylko/a.xml"),
         [&] {
             ASSERT_TRUE(QDir(dir).mkdir(QStringLiteral("tylko")));
             bind = std::make_unique<q7test::PermissionsBind>();
             ASSERT_EQ(::chmod(QFile::encodeName(dir + QStringLiteral("/tylko")).constData(), 0555), 0);
         },
         [&] {
             bind.reset();
             ::chmod(QFile::encodeName(dir + QStringLiteral("/tylko")).constData(), 0755);
         },
         TReplaceFile::Step::Create, QStringLiteral("Nie można utworzyć nowego pliku w folderze <%1/tylko>: brak uprawnień.").arg(dir)},
        {"a folder under the name", dir + QStringLiteral("/strona.html"),
         [&] { ASSERT_TRUE(QDir(dir).mkpath(QStringLiteral("strona.html/stara"))); }, [] {}, TReplaceFile::Step::Replace,
         QStringLiteral("Nie można zastąpić pliku <%1/strona.html> nowym: pod tą nazwą jest folder.").arg(dir)},
        {"a link to a name in a folder that takes no file", dir + QStringLiteral("/skrot.xml"),
         [&] {
             ASSERT_TRUE(QDir(dir).mkdir(QStringLiteral("zamkniety")));
             const QByteArray link = QFile::encodeName(dir + QStringLiteral("/skrot.xml"));
             ASSERT_EQ(::symlink("zamkniety/../zamkniety/a.xml", link.constData()), 0);
             bind = std::make_unique<q7test::PermissionsBind>();
             ASSERT_EQ(::chmod(QFile::encodeName(dir + QStringLiteral("/zamkniety")).constData(), 0555), 0);
         },
         [&] {
             bind.reset();
             ::chmod(QFile::encodeName(dir + QStringLiteral("/zamkniety")).constData(), 0755);
         },
         TReplaceFile::Step::Create,
         QStringLiteral("Nie można utworzyć nowego pliku w folderze <%1/zamkniety>: brak uprawnień.")
             .arg(QFileInfo(dir).canonicalFilePath())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        const QStringList before = names(dir);
        TReplaceFile file(c.target);
        EXPECT_FALSE(file.Open());
        c.undo();
        EXPECT_EQ(file.FailedStep(), c.step);
        EXPECT_EQ(file.ErrorString(), c.failure);
        EXPECT_FALSE(file.HadTarget());
        EXPECT_TRUE(file.WritePath().isEmpty());
        EXPECT_EQ(file.Device().write("x", 1), -1);
        EXPECT_FALSE(file.Commit());
        EXPECT_EQ(file.FailedStep(), c.step);
        EXPECT_EQ(file.ErrorString(), c.failure);
        EXPECT_EQ(names(dir), before);
    }
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/strona.html/stara")).isDir());
}

// A device write the disk refuses answers -1 with the reason, and so does every later one;
// the commit fails with the first failure and leaves the earlier file.
TEST(ReplaceFile, ADeviceWriteThatFailsStaysFailed)
{
    const QString dir = q7test::freshDir(QStringLiteral("device"));
    const QString target = dir + QStringLiteral("/r.q7r");
    writeFile(target, "earlier");
    TReplaceFile file(target);
    ASSERT_TRUE(file.Open());
    {
        const q7test::FileSizeLimit limit(10);
        EXPECT_EQ(file.Device().write("0123456789abcdef"), -1);
    }
    EXPECT_EQ(file.Device().errorString(), QStringLiteral("Nie można zapisać nowej treści pliku <%1>: brak miejsca na plik tej "
                                                          "wielkości (przekroczony największy dozwolony rozmiar pliku). "
                                                          "Poprzedni plik pozostał bez zmian.")
                                               .arg(target));
    EXPECT_EQ(file.Device().write("more"), -1);
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(file.FailedStep(), TReplaceFile::Step::Write);
    EXPECT_EQ(readAll(target), "earlier");
    EXPECT_EQ(names(dir), QStringList{QStringLiteral("r.q7r")});
}

// The backup is made once: a backup that already is the file (a save cut short between its
// two renames) stays, and so does the file it names.
TEST(ReplaceFile, ABackupThatIsAlreadyTheFileStays)
{
    const QString dir = q7test::freshDir(QStringLiteral("backup"));
    const QString target = dir + QStringLiteral("/k.q7x"), backup = dir + QStringLiteral("/k.~q7x");
    writeFile(target, "earlier");
    ASSERT_EQ(::link(QFile::encodeName(target).constData(), QFile::encodeName(backup).constData()), 0);
    TReplaceFile file(target);
    ASSERT_TRUE(file.Open() && file.Write("new") && file.Finish());
    TReplaceFile::Step step = TReplaceFile::Step::Write;
    EXPECT_EQ(file.KeepPrevious(backup, &step), 0);
    EXPECT_EQ(step, TReplaceFile::Step::None);
    ASSERT_TRUE(file.PutInPlace());
    EXPECT_EQ(readAll(target), "new");
    EXPECT_EQ(readAll(backup), "earlier");

    // A folder under the backup's name: the backup cannot take it, the file stays as it was.
    const QString other = dir + QStringLiteral("/f.q7x"), blocked = dir + QStringLiteral("/f.~q7x");
    writeFile(other, "earlier");
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/inside")));
    TReplaceFile second(other);
    ASSERT_TRUE(second.Open() && second.Write("new") && second.Finish());
    EXPECT_NE(second.KeepPrevious(blocked, &step), 0);
    EXPECT_EQ(step, TReplaceFile::Step::Replace);
    EXPECT_EQ(readAll(other), "earlier");
    EXPECT_EQ(names(dir), (QStringList{QStringLiteral("f.q7x"), QStringLiteral("f.~q7x"), QStringLiteral("k.q7x"), QStringLiteral("k.~q7x")}));
}

// An end of the program that begins while a file is synced, checked or put in place waits for
// it: the program's count of such files holds it meanwhile, and is given back after, also when
// the write fails.
TEST(ReplaceFile, AnEndWaitsWhileTheFileIsFinishedAndPutInPlace)
{
    const QString dir = q7test::freshDir(QStringLiteral("hold"));
    const QString target = dir + QStringLiteral("/h.html");
    TReplaceFile file(target);
    ASSERT_TRUE(file.Open() && file.Write("<html/>"));
    EXPECT_EQ(g_holds, 0);
    g_holdsSeen = -1;
    EXPECT_TRUE(file.Finish([](int, qint64) {
        g_holdsSeen = g_holds;
        return 0;
    }));
    EXPECT_EQ(g_holdsSeen, 1);
    const auto previous = TReplaceFile::SetPutInPlaceHook([](const QString&) { g_holdsSeen = g_holds; });
    g_holdsSeen = -1;
    EXPECT_TRUE(file.PutInPlace());
    EXPECT_EQ(g_holdsSeen, 1);
    EXPECT_EQ(g_holds, 0);
    {
        const q7test::RefusedPlace refused(target);
        TReplaceFile failing(target);
        EXPECT_FALSE(failing.Replace("<html>inne</html>"));
    }
    EXPECT_EQ(g_holds, 0);
    TReplaceFile::SetPutInPlaceHook(previous);
}

// A real disk with no room left: every way of writing keeps the earlier file and tells the
// disk's own reason; once there is room, the write succeeds.
TEST(ReplaceFile, AFullDiskKeepsTheEarlierFile)
{
    const QString dir = q7test::freshDir(QStringLiteral("fulldisk"));
    q7test::SmallDisk disk(dir, "size=64k");
    if (!disk.mounted())
        GTEST_SKIP() << "no file system of the test's own: mounting tmpfs needs the superuser: " << disk.error().toStdString();
    const QString target = dir + QStringLiteral("/Narzuty.xml");
    writeFile(target, "<NARZUTY/>");
    ASSERT_TRUE(disk.Fill(0));
    const QStringList before = names(dir);
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "hidden name");
        TReplaceFile::SetUnnamedFiles(unnamed);
        TReplaceFile file(target);
        EXPECT_FALSE(file.Replace(newBytes()));
        EXPECT_EQ(file.ErrorString(), QStringLiteral("Nie można zapisać nowej treści pliku <%1>: brak miejsca na dysku. "
                                                     "Poprzedni plik pozostał bez zmian.")
                                          .arg(target));
        EXPECT_EQ(readAll(target), "<NARZUTY/>");
        EXPECT_EQ(names(dir), before);
    }
    TReplaceFile::SetUnnamedFiles(true);
    disk.Empty();
    EXPECT_TRUE(TReplaceFile(target).Replace(newBytes()));
    EXPECT_EQ(readAll(target), newBytes());
}

// ---- The answers of the system a write rarely gets ----

TReplaceFile::Call g_failingCall = TReplaceFile::Call::SyncFolder;
int g_failingError = 0;

// While it lives, the routine's call of that kind fails with error.
class FailingCall {
public:
    FailingCall(TReplaceFile::Call call, int error)
    {
        g_failingCall = call;
        g_failingError = error;
        m_previous = TReplaceFile::SetCallHook([](TReplaceFile::Call c) { return c == g_failingCall ? g_failingError : 0; });
    }
    ~FailingCall()
    {
        TReplaceFile::SetCallHook(m_previous);
        g_failingError = 0;
    }
    FailingCall(const FailingCall&) = delete;
    FailingCall& operator=(const FailingCall&) = delete;

private:
    TReplaceFile::CallHook m_previous = nullptr;
};

// A folder whose sync fails leaves the new file at the name, but not known to stay there: the
// write fails, and says so without saying that the earlier file stayed. A close cut short by a
// signal closed the file, which is whole; a close that tells of a failed write fails it. An
// unnamed file that cannot be named takes the way of a file system without unnamed files.
TEST(ReplaceFile, TheSystemsRareAnswersAreToldAsTheyAre)
{
    using Call = TReplaceFile::Call;
    using Step = TReplaceFile::Step;
    struct Case {
        const char* what;
        Call call;
        int error;
        Step step;               // None: the write is whole
        const char* failure;     // %1 the file
        bool inPlace;            // the new bytes are at the name
    };
    const Case cases[] = {
        {"the folder's sync fails", Call::SyncFolder, EIO, Step::Sync,
         "Nie można utrwalić na dysku nowej nazwy pliku <%1>: błąd odczytu lub zapisu dysku. Nowy plik może nie przetrwać awarii "
         "zasilania.",
         true},
        {"a file system that does not sync folders", Call::SyncFolder, EINVAL, Step::None, "", true},
        {"the close is cut short by a signal", Call::Close, EINTR, Step::None, "", true},
        {"the close tells of a failed write", Call::Close, EIO, Step::Write,
         "Nie można zapisać nowej treści pliku <%1>: błąd odczytu lub zapisu dysku. Poprzedni plik pozostał bez zmian.", false},
        {"the unnamed file cannot be named", Call::Link, ENOENT, Step::None, "", true},
    };
    for (const bool unnamed : {true, false}) {
        TReplaceFile::SetUnnamedFiles(unnamed);
        for (const Case& c : cases) {
            if (c.call == Call::Link && !unnamed)
                continue;
            SCOPED_TRACE(std::string(c.what) + (unnamed ? "" : ", under a hidden name"));
            const QString dir = q7test::freshDir(QStringLiteral("rare"));
            const QString target = dir + QStringLiteral("/Narzuty.xml");
            writeFile(target, "earlier");
            ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
            bool written = false;
            TReplaceFile file(target);
            {
                const FailingCall failing(c.call, c.error);
                written = file.Replace(newBytes());
            }
            EXPECT_EQ(written, c.step == Step::None) << file.ErrorString().toStdString();
            EXPECT_EQ(file.FailedStep(), c.step);
            EXPECT_EQ(file.ErrorString().toStdString(), QString::fromUtf8(c.failure).arg(target).toStdString());
            EXPECT_TRUE(readAll(target) == (c.inPlace ? newBytes() : QByteArray("earlier")));
            struct stat st;
            ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0640u);
            EXPECT_EQ(names(dir), QStringList{QStringLiteral("Narzuty.xml")});
        }
    }
    TReplaceFile::SetUnnamedFiles(true);
}

// ---- Files of other users ----

// Who writes: a user, the user's own group, and the other groups the user belongs to.
struct Person {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};

constexpr gid_t kTeam = 2345;
const Person kOwner{1234, 1234, {kTeam}};       // made the file
const Person kColleague{3456, 3456, {kTeam}};   // of the same team
const Person kStranger{4567, 4567, {}};         // of none

// Runs work in a child process as person and answers what it answered; nothing when this process
// may not become another user (only the superuser may).
std::optional<std::string> runAs(const Person& person, const std::function<std::string()>& work)
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe[0]);
        const bool became = ::setgroups(person.groups.size(), person.groups.data()) == 0 && ::setgid(person.gid) == 0
                            && ::setuid(person.uid) == 0;
        const std::string answer = became ? "=" + work() : std::string("!");
        for (size_t at = 0; at < answer.size();) {
            const ssize_t n = ::write(pipe[1], answer.data() + at, answer.size() - at);
            if (n <= 0)
                break;
            at += size_t(n);
        }
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) != 0;)
        if (n > 0)
            answer.append(buffer, size_t(n));
        else if (errno != EINTR)
            break;
    ::close(pipe[0]);
    ::waitpid(pid, nullptr, 0);
    if (answer.empty() || answer[0] != '=')
        return std::nullopt;
    return answer.substr(1);
}

// A folder other users may reach (the tests' own folder is the superuser's alone), with folders
// of given owners and rights in it; removed at the end. It is made in the temporary folder where
// the others can enter that, else in the first common one they can (the temporary folder may be
// a private one, TMPDIR of rights 0700); none where they can enter none, or where this process
// may not become another user to find out.
class OpenFolder {
public:
    OpenFolder()
    {
        const QString bases[] = {QDir::tempPath(), QStringLiteral("/tmp"), QStringLiteral("/var/tmp"), QStringLiteral("/dev/shm")};
        for (const QString& base : bases) {
            auto dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/q7files-XXXXXX"));
            if (!dir->isValid())
                continue;
            const QByteArray path = QFile::encodeName(dir->path());
            ::chmod(path.constData(), 0755);
            const auto entered = runAs(kStranger, [&] { return std::string(::access(path.constData(), X_OK) == 0 ? "in" : "out"); });
            if (entered == "in") {
                m_dir = std::move(dir);
                return;
            }
        }
    }
    // There is one; else the test is skipped with Why().
    bool Made() const { return m_dir != nullptr; }
    static const char* Why() { return "no temporary folder other users can enter, or this process may not become another user"; }
    QString Make(const QString& name, uid_t uid, gid_t gid, mode_t mode) const
    {
        const QString path = m_dir->path() + u'/' + name;
        QDir().mkpath(path);
        const QByteArray p = QFile::encodeName(path);
        EXPECT_EQ(::chown(p.constData(), uid, gid), 0);
        EXPECT_EQ(::chmod(p.constData(), mode), 0);
        return path;
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void makeFile(const QString& name, const QByteArray& bytes, uid_t uid, gid_t gid, mode_t mode)
{
    writeFile(name, bytes);
    const QByteArray p = QFile::encodeName(name);
    ASSERT_EQ(::chown(p.constData(), uid, gid), 0);
    ASSERT_EQ(::chmod(p.constData(), mode), 0);
}

// "<owner>:<group> <rights>" of a file.
std::string ownedBy(const QString& name)
{
    struct stat st;
    if (::stat(QFile::encodeName(name).constData(), &st) != 0)
        return "none";
    char text[64];
    std::snprintf(text, sizeof text, "%u:%u %04o", unsigned(st.st_uid), unsigned(st.st_gid), unsigned(st.st_mode & 07777));
    return text;
}

std::string saved(TReplaceFile& file, const QByteArray& bytes)
{
    return file.Replace(bytes) ? "saved" : file.ErrorString().toStdString();
}

std::string readBack(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "refused";
}

// In a folder shared by a team, a file of the team saved by one of it stays the team's: the
// others read it and save it in turn. The owner cannot be given by a user (only the group), but
// the superuser's save keeps it, also of a file readable by its owner alone. One outside the team
// who may write the file still saves it, as his own.
TEST(ReplaceFileUsers, ASaveKeepsTheOwnerAndGroupOfTheEarlierFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the files of other users need the superuser to make them";
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "hidden name");
        const OpenFolder open;
        if (!open.Made())
            GTEST_SKIP() << OpenFolder::Why();
        const QString shared = open.Make(QStringLiteral("zespol"), 0, kTeam, 0770);
        const QString estimate = shared + QStringLiteral("/Budowa.q7x");
        makeFile(estimate, "earlier", kOwner.uid, kTeam, 0660);
        const auto save = [&](const Person& who, const QByteArray& bytes) {
            return runAs(who, [&] {
                TReplaceFile::SetUnnamedFiles(unnamed);
                TReplaceFile file(estimate);
                return saved(file, bytes);
            });
        };
        const std::optional<std::string> byOwner = save(kOwner, "by the owner");
        if (!byOwner)
            GTEST_SKIP() << "this process may not become another user";
        EXPECT_EQ(*byOwner, "saved");
        EXPECT_EQ(ownedBy(estimate), "1234:2345 0660");
        EXPECT_EQ(runAs(kColleague, [&] { return readBack(estimate); }), "by the owner");
        EXPECT_EQ(save(kColleague, "by a colleague"), "saved");
        EXPECT_EQ(ownedBy(estimate), "3456:2345 0660");
        EXPECT_EQ(runAs(kOwner, [&] { return readBack(estimate); }), "by a colleague");

        TReplaceFile::SetUnnamedFiles(unnamed);
        makeFile(estimate, "earlier", kOwner.uid, kTeam, 0660);
        TReplaceFile bySuperuser(estimate);
        EXPECT_EQ(saved(bySuperuser, "by the superuser"), "saved");
        EXPECT_EQ(ownedBy(estimate), "1234:2345 0660");
        const QString settings = shared + QStringLiteral("/user.reg");
        makeFile(settings, "[Ustawienia]", kOwner.uid, kOwner.gid, 0600);
        TReplaceFile hive(settings);
        hive.SetMode(0600);
        EXPECT_EQ(saved(hive, "[Ustawienia superużytkownika]"), "saved");
        EXPECT_EQ(ownedBy(settings), "1234:1234 0600");
        EXPECT_EQ(runAs(kOwner, [&] { return readBack(settings); }), "[Ustawienia superużytkownika]");
        TReplaceFile::SetUnnamedFiles(true);

        const QString common = open.Make(QStringLiteral("wszyscy"), 0, 0, 0777);
        const QString list = common + QStringLiteral("/lista.txt");
        makeFile(list, "earlier", kOwner.uid, kTeam, 0666);
        EXPECT_EQ(runAs(kStranger, [&] {
                      TReplaceFile::SetUnnamedFiles(unnamed);
                      TReplaceFile file(list);
                      return saved(file, "by a stranger");
                  }),
                  "saved");
        EXPECT_EQ(ownedBy(list), "4567:4567 0666");
        EXPECT_EQ(readAll(list), "by a stranger");
    }
}

// In a folder with the sticky bit another user's file, writable by all, cannot be replaced: the
// save is told so before anything is made, and no name of the file is made for its backup that
// could not be taken away again. The file, its backup and nothing else stay; the owner's save
// then keeps its backup as ever.
TEST(ReplaceFileUsers, ARefusedSaveInAStickyFolderLeavesNothingBesideTheFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the files of other users need the superuser to make them";
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "hidden name");
        const OpenFolder open;
        if (!open.Made())
            GTEST_SKIP() << OpenFolder::Why();
        const QString folder = open.Make(QStringLiteral("wspolny"), 0, 0, 01777);
        const QString estimate = folder + QStringLiteral("/est.q7x"), backup = folder + QStringLiteral("/est.~q7x");
        makeFile(estimate, "earlier", kOwner.uid, kOwner.gid, 0666);
        makeFile(backup, "older", kOwner.uid, kOwner.gid, 0666);
        // As an estimate is saved: written aside, the earlier file kept as the backup, put in place.
        const auto save = [&](const Person& who, const QByteArray& bytes) {
            return runAs(who, [&] {
                TReplaceFile::SetUnnamedFiles(unnamed);
                TReplaceFile file(estimate);
                if (!file.Open() || !file.Write(bytes) || !file.Finish())
                    return file.ErrorString().toStdString();
                TReplaceFile::Step step = TReplaceFile::Step::None;
                const int kept = file.KeepPrevious(backup, &step);
                const std::string told = file.PutInPlace() ? "saved" : file.ErrorString().toStdString();
                return told + (kept ? " (the backup: " + std::string(std::strerror(kept)) + ")" : std::string());
            });
        };
        const std::optional<std::string> byOther = save(kColleague, "by another");
        if (!byOther)
            GTEST_SKIP() << "this process may not become another user";
        EXPECT_EQ(QString::fromStdString(*byOther),
                  QStringLiteral("Nie można zastąpić pliku <%1> nowym: brak uprawnień. Poprzedni plik pozostał bez zmian.").arg(estimate));
        // The backup asked for alone.
        EXPECT_EQ(runAs(kColleague,
                        [&] {
                            TReplaceFile::Step step = TReplaceFile::Step::None;
                            const int error = TReplaceFile(estimate).KeepPrevious(backup, &step);
                            return std::string(error == EPERM && step == TReplaceFile::Step::Replace ? "refused" : "other")
                                   + ": " + std::strerror(error);
                        }),
                  "refused: " + std::string(std::strerror(EPERM)));
        EXPECT_EQ(names(folder), (QStringList{QStringLiteral("est.q7x"), QStringLiteral("est.~q7x")}));
        EXPECT_EQ(readAll(estimate), "earlier");
        EXPECT_EQ(readAll(backup), "older");

        EXPECT_EQ(save(kOwner, "by the owner"), "saved");
        EXPECT_EQ(names(folder), (QStringList{QStringLiteral("est.q7x"), QStringLiteral("est.~q7x")}));
        EXPECT_EQ(readAll(estimate), "by the owner");
        EXPECT_EQ(readAll(backup), "earlier");
        EXPECT_EQ(ownedBy(estimate), "1234:1234 0666");
    }
}

// A colleague's file the colleague alone may write, in a folder the team may write: another of
// the team may not replace it (the folder would let the new file take its name). Nothing is
// made; the file stays its owner's, who still saves it.
TEST(ReplaceFileUsers, AColleaguesFileTheUserMayNotWriteIsNotReplaced)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the files of other users need the superuser to make them";
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "hidden name");
        const OpenFolder open;
        if (!open.Made())
            GTEST_SKIP() << OpenFolder::Why();
        const QString shared = open.Make(QStringLiteral("zespol"), 0, kTeam, 0770);
        const QString page = shared + QStringLiteral("/Budowa.html");
        makeFile(page, "earlier", kOwner.uid, kTeam, 0640);
        const auto save = [&](const Person& who, const QByteArray& bytes) {
            return runAs(who, [&] {
                TReplaceFile::SetUnnamedFiles(unnamed);
                TReplaceFile file(page);
                return saved(file, bytes);
            });
        };
        const std::optional<std::string> byColleague = save(kColleague, "by a colleague");
        if (!byColleague)
            GTEST_SKIP() << "this process may not become another user";
        EXPECT_EQ(*byColleague,
                  QStringLiteral("Nie można zastąpić pliku <%1> nowym: brak uprawnień. Poprzedni plik pozostał bez zmian.")
                      .arg(page)
                      .toStdString());
        EXPECT_EQ(readAll(page), "earlier");
        EXPECT_EQ(ownedBy(page), "1234:2345 0640");
        EXPECT_EQ(names(shared), QStringList{QStringLiteral("Budowa.html")});
        EXPECT_EQ(save(kOwner, "by the owner"), "saved");
        EXPECT_EQ(readAll(page), "by the owner");
        EXPECT_EQ(ownedBy(page), "1234:2345 0640");
    }
}

// A link is followed only where the system follows one for an open (its rule against links
// planted in /tmp): in a folder all may write with the sticky bit, a link of the writer's own or
// of the folder's owner, never another user's, not even by the superuser; elsewhere any link.
// At every link of a chain. A link not followed is told by its name, and nothing is written
// anywhere: not at the file it names (one of the writer's, in the writer's private folder), nor
// under a name it names that is missing, nor beside it or the link.
TEST(ReplaceFileUsers, ALinkAnotherUserPutInASharedFolderIsNotFollowed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the files of other users need the superuser to make them";
    enum Folder { Shared, SharedOfColleague, Plain, Home };
    struct Link {
        const Person* by;
        Folder in;
        const char* name;
        const char* to;   // %1 the writer's private folder, %2 the shared folder
    };
    struct Case {
        const char* what;
        std::vector<Link> links;
        const Person* writer;   // nullptr: this process, the superuser
        const char* saved;      // the name saved to: the first link's
        const char* refused;    // the link not followed; nullptr where the file is saved
        const char* target;     // the file the bytes go to (or would), under the private folder
    };
    const Case cases[] = {
        {"a stranger's link to the writer's file", {{&kStranger, Shared, "est.q7x", "%1/dane.q7x"}}, &kOwner, "est.q7x",
         "est.q7x", "dane.q7x"},
        {"a stranger's link to a missing name", {{&kStranger, Shared, "nowy.q7x", "%1/nowy.q7x"}}, &kOwner, "nowy.q7x",
         "nowy.q7x", "nowy.q7x"},
        {"a stranger's link, saved by the superuser", {{&kStranger, Shared, "est.q7x", "%1/dane.q7x"}}, nullptr, "est.q7x",
         "est.q7x", "dane.q7x"},
        {"a chain through a stranger's link",
         {{&kOwner, Home, "skrot.q7x", "%2/est.q7x"}, {&kStranger, Shared, "est.q7x", "%1/dane.q7x"}}, &kOwner, "skrot.q7x",
         "est.q7x", "dane.q7x"},
        {"a relative link of the writer's own, then a stranger's",
         {{&kOwner, Home, "skrot.q7x", "../wspolny/est.q7x"}, {&kStranger, Shared, "est.q7x", "%1/dane.q7x"}}, &kOwner,
         "skrot.q7x", "est.q7x", "dane.q7x"},
        {"the writer's own link", {{&kOwner, Shared, "est.q7x", "%1/dane.q7x"}}, &kOwner, "est.q7x", nullptr, "dane.q7x"},
        {"the writer's own link to a missing name", {{&kOwner, Shared, "nowy.q7x", "%1/nowy.q7x"}}, &kOwner, "nowy.q7x",
         nullptr, "nowy.q7x"},
        {"the folder's owner's link", {{&kColleague, SharedOfColleague, "est.q7x", "%1/dane.q7x"}}, &kOwner, "est.q7x", nullptr,
         "dane.q7x"},
        {"a stranger's link in a folder of his own", {{&kStranger, Plain, "est.q7x", "%1/dane.q7x"}}, &kOwner, "est.q7x",
         nullptr, "dane.q7x"},
    };
    for (const bool unnamed : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (unnamed ? "" : ", under a hidden name"));
            const OpenFolder open;
            if (!open.Made())
                GTEST_SKIP() << OpenFolder::Why();
            const QString home = open.Make(QStringLiteral("dom"), kOwner.uid, kOwner.gid, 0700);
            const QString folders[] = {open.Make(QStringLiteral("wspolny"), 0, 0, 01777),
                                       open.Make(QStringLiteral("kolegi"), kColleague.uid, kColleague.gid, 01777),
                                       open.Make(QStringLiteral("obcy"), kStranger.uid, kStranger.gid, 0755), home};
            makeFile(home + QStringLiteral("/dane.q7x"), "earlier", kOwner.uid, kOwner.gid, 0600);
            for (const Link& link : c.links) {
                const QByteArray to = QFile::encodeName(
                    QString::fromUtf8(link.to).replace(QStringLiteral("%1"), home).replace(QStringLiteral("%2"), folders[Shared]));
                const QByteArray at = QFile::encodeName(folders[link.in] + u'/' + QString::fromUtf8(link.name));
                const auto planted = runAs(*link.by, [&] {
                    return std::string(::symlink(to.constData(), at.constData()) == 0 ? "planted" : std::strerror(errno));
                });
                if (!planted)
                    GTEST_SKIP() << "this process may not become another user";
                ASSERT_EQ(*planted, "planted");
            }
            const QString name = folders[c.links.front().in] + u'/' + QString::fromUtf8(c.saved);
            const QString target = home + u'/' + QString::fromUtf8(c.target);
            QStringList before[4];
            for (int f = 0; f < 4; ++f)
                before[f] = names(folders[f]);
            const auto save = [&] {
                TReplaceFile::SetUnnamedFiles(unnamed);
                TReplaceFile file(name);
                return saved(file, "new");
            };
            const std::optional<std::string> told = c.writer ? runAs(*c.writer, save) : std::optional<std::string>(save());
            TReplaceFile::SetUnnamedFiles(true);
            ASSERT_TRUE(told.has_value());
            if (c.refused) {
                const QString link = folders[Shared] + u'/' + QString::fromUtf8(c.refused);
                const QString why = QStringLiteral("dowiązanie w folderze, w którym każdy może tworzyć pliki, należy do innego użytkownika. "
                                                   "Poprzedni plik pozostał bez zmian.");
                const QString expected =
                    link == name ? QStringLiteral("Nie można zapisać pliku przez dowiązanie symboliczne <%1>: %2").arg(link, why)
                                 : QStringLiteral("Nie można zapisać pliku <%1> przez dowiązanie symboliczne <%2>: %3").arg(name, link, why);
                EXPECT_EQ(*told, expected.toStdString());
                // The writer's file as it was, or still missing; nothing new in any folder.
                EXPECT_EQ(readAll(target), c.target == std::string("dane.q7x") ? QByteArray("earlier") : QByteArray("<none>"));
                for (int f = 0; f < 4; ++f)
                    EXPECT_EQ(names(folders[f]).join(u' ').toStdString(), before[f].join(u' ').toStdString()) << f;
            } else {
                EXPECT_EQ(*told, "saved");
                EXPECT_EQ(readAll(target), "new");
                EXPECT_EQ(ownedBy(target).substr(0, 9), "1234:1234");
                if (c.target == std::string("dane.q7x"))
                    EXPECT_EQ(ownedBy(target), "1234:1234 0600");
                for (const Link& link : c.links)
                    EXPECT_TRUE(QFileInfo(folders[link.in] + u'/' + QString::fromUtf8(link.name)).isSymLink());
            }
        }
    }
}

// ---- Extended attributes ----

// The bytes of an access or default ACL as the system keeps them in its attribute
// (system.posix_acl_access, system.posix_acl_default): the version, 2, then each entry's tag,
// rights and id, little-endian, in the order the system asks: the owner, named users, the
// owning group, named groups, the mask, the others.
struct AclEntry {
    uint16_t tag;    // 0x01 owner, 0x02 user, 0x04 owning group, 0x08 group, 0x10 mask, 0x20 others
    uint16_t rights; // 4 read, 2 write, 1 run
    uint32_t id;     // a named user's or group's; none for the others
};

QByteArray aclBytes(std::initializer_list<AclEntry> entries)
{
    QByteArray bytes;
    const auto put = [&bytes](uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.append(char((value >> (8 * i)) & 0xff));
    };
    put(2, 4);
    for (const AclEntry& e : entries) {
        put(e.tag, 2);
        put(e.rights, 2);
        put(e.tag == 0x02 || e.tag == 0x08 ? e.id : 0xffffffffu, 4);
    }
    return bytes;
}

constexpr uint32_t kNone = 0xffffffffu;

// The value of an extended attribute of a file; "<none>" where it has none.
QByteArray attribute(const QString& file, const char* name)
{
    const QByteArray path = QFile::encodeName(file);
    QByteArray value(65536, 0);
    const ssize_t n = ::getxattr(path.constData(), name, value.data(), size_t(value.size()));
    return n < 0 ? QByteArray("<none>") : value.left(n);
}

mode_t modeOf(const QString& file)
{
    struct stat st;
    return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A file shared with a colleague by its ACL (the colleague reads and writes it; the owning group
// only reads it, as the rights' group bits, the mask, say), with a note of its user in an
// attribute of its own, keeps both through a save, byte for byte, and so its rights: by its
// owner, by the superuser saving another user's file, and by its owner being another user. The
// new file gets no ACL the folder's default would give it where the earlier file had none.
TEST(ReplaceFileUsers, ASaveKeepsTheFilesAclAndItsUsersAttributes)
{
    const QByteArray acl = aclBytes({{0x01, 6, kNone}, {0x02, 6, 2345}, {0x04, 4, kNone}, {0x10, 6, kNone}, {0x20, 0, kNone}});
    const QByteArray note = "Budowa szkoły, wersja dla inwestora";
    struct Case {
        const char* what;
        const Person* owner;    // nullptr: this process's own file
        bool savedByOwner;      // else by this process
    };
    const Case cases[] = {
        {"saved by its owner", nullptr, true},
        {"another user's file, saved by the superuser", &kOwner, false},
        {"saved by its owner, another user", &kOwner, true},
    };
    bool leftOut = false;
    for (const bool unnamed : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (unnamed ? "" : ", under a hidden name"));
            if (c.owner && ::geteuid() != 0) {
                leftOut = true;
                continue;
            }
            std::unique_ptr<OpenFolder> open;
            QString dir = q7test::freshDir(QStringLiteral("acl"));
            if (c.owner && c.savedByOwner) {
                open = std::make_unique<OpenFolder>();
                if (!open->Made())
                    GTEST_SKIP() << OpenFolder::Why();
                dir = open->Make(QStringLiteral("wlasciciel"), c.owner->uid, c.owner->gid, 0755);
            }
            const QString file = dir + QStringLiteral("/Budowa.q7x");
            const QByteArray path = QFile::encodeName(file);
            writeFile(file, "earlier");
            ASSERT_EQ(::chmod(path.constData(), 0640), 0);
            if (c.owner)
                ASSERT_EQ(::chown(path.constData(), c.owner->uid, c.owner->gid), 0);
            if (::setxattr(path.constData(), "system.posix_acl_access", acl.constData(), size_t(acl.size()), 0) != 0) {
                if (errno == ENOTSUP || errno == EOPNOTSUPP)
                    GTEST_SKIP() << "the test folder's file system keeps no ACL";
                FAIL() << std::strerror(errno);
            }
            ASSERT_EQ(::setxattr(path.constData(), "user.opis", note.constData(), size_t(note.size()), 0), 0)
                << std::strerror(errno);
            const QByteArray aclBefore = attribute(file, "system.posix_acl_access");
            const mode_t modeBefore = modeOf(file);
            ASSERT_EQ(modeBefore, 0660u);   // the mask's bits are the group's

            const auto save = [&] {
                TReplaceFile::SetUnnamedFiles(unnamed);
                TReplaceFile f(file);
                return saved(f, "new");
            };
            const bool inChild = c.owner && c.savedByOwner;
            const std::optional<std::string> told = inChild ? runAs(*c.owner, save) : std::optional<std::string>(save());
            TReplaceFile::SetUnnamedFiles(true);
            if (!told)
                GTEST_SKIP() << "this process may not become another user";
            EXPECT_EQ(*told, "saved");
            EXPECT_EQ(readAll(file), "new");
            EXPECT_EQ(attribute(file, "system.posix_acl_access").toHex(), aclBefore.toHex());
            EXPECT_EQ(attribute(file, "user.opis"), note);
            EXPECT_EQ(modeOf(file), modeBefore);
            if (c.owner)
                EXPECT_EQ(ownedBy(file), "1234:1234 0660");

            // The folder's default ACL would give a new file one; the earlier file had none.
            const QString plain = dir + QStringLiteral("/Narzuty.xml");
            writeFile(plain, "earlier");
            ASSERT_EQ(::chmod(QFile::encodeName(plain).constData(), 0644), 0);
            if (c.owner)
                ASSERT_EQ(::chown(QFile::encodeName(plain).constData(), c.owner->uid, c.owner->gid), 0);
            const QByteArray folderDefault =
                aclBytes({{0x01, 7, kNone}, {0x02, 7, 2345}, {0x04, 5, kNone}, {0x10, 7, kNone}, {0x20, 5, kNone}});
            ASSERT_EQ(::setxattr(QFile::encodeName(dir).constData(), "system.posix_acl_default", folderDefault.constData(),
                                 size_t(folderDefault.size()), 0),
                      0);
            const auto savePlain = [&] {
                TReplaceFile::SetUnnamedFiles(unnamed);
                TReplaceFile f(plain);
                return saved(f, "new");
            };
            EXPECT_EQ(inChild ? runAs(*c.owner, savePlain) : std::optional<std::string>(savePlain()), "saved");
            TReplaceFile::SetUnnamedFiles(true);
            EXPECT_EQ(attribute(plain, "system.posix_acl_access"), "<none>");
            EXPECT_EQ(modeOf(plain), 0644u);
        }
    }
    if (leftOut)
        GTEST_SKIP() << "the files of other users need the superuser to make them: only the own file's saves ran";
}

}
