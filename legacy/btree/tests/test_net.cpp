#include "btreetest.h"

#include "IsamFile.h"

#include <sys/wait.h>
#include <unistd.h>

using namespace isam;

namespace {

// A lock clock that only moves when the engine pauses.
struct FakeClock {
    int64_t now = 0;
    int pauses = 0;
    void install(IsamEngine& e)
    {
        e.SetLockClock([this] { return now; }, [this](int ms) {
            now += ms;
            ++pauses;
        });
    }
};

}

class Net : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        eng.StopIsamEngine();
        ASSERT_EQ(eng.StartIsamEngine(2, 16), 16);
        ASSERT_EQ(other.StartIsamEngine(2, 16), 16);
    }
    void TearDown() override
    {
        if (other.IsamEngineStarted())
            other.StopIsamEngine();
        EngineTest::TearDown();
    }
    Fileblock open(IsamEngine& e, const QString& name, bool readOnly = false, bool allReadOnly = false, bool net = true)
    {
        Fileblock fb;
        e.OpenFileblock(fb, path(name), readOnly, allReadOnly, false, net);
        return fb;
    }
    qint64 sizeOf(const QString& name) const { return QFileInfo(path(name)).size(); }

    IsamEngine other;
};

TEST_F(Net, DialogFileHoldsASlotPerStation)
{
    struct Case {
        int keys;
        qint64 bytes; // 3 + 51 slots
    };
    for (const Case c : {Case{2, 3 + 51}, Case{7, 3 + 51 * 2}, Case{0, 3 + 51}, Case{15, 3 + 51 * 3}}) {
        SCOPED_TRACE(c.keys);
        IsamIndDescr iid{};
        for (int k = 0; k < c.keys; ++k)
            iid[size_t(k)] = {4, false};
        eng.CreateFileblock(path(QStringLiteral("s")), 24, uint16_t(c.keys), iid);
        Fileblock fb = open(eng, QStringLiteral("s"));
        ASSERT_ISAM_OK(eng);
        EXPECT_EQ(sizeOf(QStringLiteral("s.DIA")), c.bytes);
        const fx::Bytes dia = fx::readFile(file(QStringLiteral("s.DIA")));
        EXPECT_EQ(dia[1] | dia[2] << 8, 2000);
        eng.CloseFileblock(fb);
        QFile::remove(path(QStringLiteral("s.DIA")));
    }
}

TEST_F(Net, AllReadOnlyAndReadOnlyOpens)
{
    eng.CreateFileblock(path(QStringLiteral("r")), 24, 2, indexes({{4, false}, {4, true}}));
    // All read-only makes no dialog file and holds no station.
    Fileblock fb = open(eng, QStringLiteral("r"), false, true);
    ASSERT_ISAM_OK(eng);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("r.DIA"))));
    eng.CloseFileblock(fb);
    // A read-only open beside a dialog file that is neither fresh nor a station file.
    fx::writeFile(file(QStringLiteral("r.DIA")), fx::pattern(7, 3));
    const fx::Bytes junk = fx::readFile(file(QStringLiteral("r.DIA")));
    for (bool net : {true, false}) {
        fb = open(eng, QStringLiteral("r"), true, false, net);
        EXPECT_ISAM_ERROR(eng, 10440);
        EXPECT_EQ(fx::readFile(file(QStringLiteral("r.DIA"))), junk);
    }
    // A writable open takes it for a journal, whose first word is no journal word.
    fb = open(eng, QStringLiteral("r"));
    EXPECT_ISAM_ERROR(eng, ErrRepair);
    // A journal with nothing to replay is mended into a station file, which a read-only
    // open accepts.
    fx::writeFile(file(QStringLiteral("r.DIA")), fx::Bytes{0, 0xD0, 0x07});
    fb = open(eng, QStringLiteral("r"));
    ASSERT_ISAM_OK(eng);
    EXPECT_EQ(sizeOf(QStringLiteral("r.DIA")), 54);
    Fileblock ro = open(other, QStringLiteral("r"), true);
    EXPECT_ISAM_OK(other);
    other.CloseFileblock(ro);
    eng.CloseFileblock(fb);
    // A fresh one-byte file becomes a station file.
    fx::writeFile(file(QStringLiteral("r.DIA")), fx::Bytes{0});
    fb = open(eng, QStringLiteral("r"));
    ASSERT_ISAM_OK(eng);
    EXPECT_EQ(sizeOf(QStringLiteral("r.DIA")), 54);
    eng.CloseFileblock(fb);
}

TEST_F(Net, WriterExcludesWritersAndReaders)
{
    eng.CreateFileblock(path(QStringLiteral("w")), 24, 1, indexes({{4, false}}));
    Fileblock a = open(eng, QStringLiteral("w"));
    Fileblock b = open(other, QStringLiteral("w"));
    ASSERT_ISAM_OK(other);
    FakeClock clock;
    clock.install(other);

    eng.LockFileblock(a);
    ASSERT_ISAM_OK(eng);
    other.LockFileblock(b);
    EXPECT_ISAM_ERROR(other, 10330);
    EXPECT_EQ(clock.now, 3072 - 64) << "48 tries, 64 ms apart";
    EXPECT_EQ(clock.pauses, 47);
    clock = {};
    clock.install(other);
    EXPECT_EQ(other.KeyEntryCount(b, 1), 0);
    EXPECT_ISAM_ERROR(other, 10399);
    EXPECT_EQ(clock.pauses, 11) << "12 tries within 768 ms";
    std::vector<uint8_t> rec(24, 0);
    int32_t ref = 0;
    other.AddRecord(b, ref, rec.data());
    EXPECT_ISAM_ERROR(other, 10398) << "a change needs the write lock";

    eng.AddRecord(a, ref, rec.data());
    ASSERT_ISAM_OK(eng);
    eng.InsertKey(a, 1, ref, key("K1"));
    eng.UnlockFileblock(a);
    ASSERT_ISAM_OK(eng);

    // B sees A's new record count after its next lock.
    other.LockFileblock(b);
    ASSERT_ISAM_OK(other);
    EXPECT_EQ(other.FileSlotCount(b), eng.FileSlotCount(a));
    int32_t ref2 = 0;
    other.AddRecord(b, ref2, rec.data());
    EXPECT_EQ(ref2, 2) << "not the slot A took";
    other.InsertKey(b, 1, ref2, key("K2"));
    other.UnlockFileblock(b);
    ASSERT_ISAM_OK(other);
    EXPECT_EQ(walkForward(eng, a, 1), (std::vector<fx::KeyEntry>{{"K1", 1}, {"K2", 2}}));
    // Readers of different stations do not exclude each other.
    EXPECT_EQ(eng.KeyEntryCount(a, 1), 2);
    EXPECT_EQ(other.KeyEntryCount(b, 1), 2);
    eng.CloseFileblock(a);
    other.CloseFileblock(b);
    ASSERT_ISAM_OK(other);
    // Both stations' changes are in the files.
    const fx::Bytes dat = fx::readFile(file(QStringLiteral("w.DAT")));
    EXPECT_EQ(fx::readDataHeader(dat).numRec, 2);
    EXPECT_EQ(fx::readIndex(fx::readFile(file(QStringLiteral("w.IX"))), 1, 1).entries.size(), 2u);
}

TEST_F(Net, SecondProcessWaitsForTheWriteLock)
{
    eng.CreateFileblock(path(QStringLiteral("p")), 24, 1, indexes({{4, false}}));
    int toChild[2];
    int toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    // This station opens first: an open waits for a writer's lock.
    Fileblock fb = open(eng, QStringLiteral("p"));
    ASSERT_ISAM_OK(eng);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child: another station that adds a record under its write lock and holds it
        // until told. A closed pipe (the parent gone) ends it as well.
        ::close(toChild[1]);
        ::close(toParent[0]);
        IsamEngine e;
        e.StartIsamEngine(2, 16);
        Fileblock cfb;
        e.OpenFileblock(cfb, path(QStringLiteral("p")), false, false, false, true);
        e.LockFileblock(cfb);
        std::vector<uint8_t> rec(24, 0);
        int32_t ref = 0;
        e.AddRecord(cfb, ref, rec.data());
        e.InsertKey(cfb, 1, ref, IsamKeyStr("C1"));
        char c = e.IsamStatusOK() ? 'L' : 'E';
        (void)!write(toParent[1], &c, 1);
        (void)!read(toChild[0], &c, 1);
        e.UnlockFileblock(cfb);
        c = e.IsamStatusOK() ? 'U' : 'E';
        (void)!write(toParent[1], &c, 1);
        (void)!read(toChild[0], &c, 1);
        e.CloseFileblock(cfb);
        _exit(0);
    }
    ::close(toChild[0]);
    ::close(toParent[1]);
    struct Reap {
        pid_t pid;
        int fd;
        ~Reap()
        {
            ::close(fd);
            int status = 0;
            waitpid(pid, &status, 0);
        }
    } reap{pid, toChild[1]};
    char c = 0;
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    ASSERT_EQ(c, 'L');
    FakeClock clock;
    clock.install(eng);
    eng.LockFileblock(fb);
    EXPECT_ISAM_ERROR(eng, 10330);
    EXPECT_EQ(clock.pauses, 47);
    EXPECT_EQ(eng.KeyEntryCount(fb, 1), 0);
    EXPECT_ISAM_ERROR(eng, 10399);
    c = 'u';
    ASSERT_EQ(write(toChild[1], &c, 1), 1);
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    EXPECT_EQ(c, 'U');
    // The child's record is seen after the next lock.
    eng.LockFileblock(fb);
    ASSERT_ISAM_OK(eng);
    EXPECT_EQ(eng.FileSlotCount(fb), 2) << "slot 0 and the child's record";
    EXPECT_EQ(eng.KeyEntryCount(fb, 1), 1);
    eng.UnlockFileblock(fb);
    eng.CloseFileblock(fb);
    EXPECT_ISAM_OK(eng);
}

TEST_F(Net, StationNumbersRunOut)
{
    eng.CreateFileblock(path(QStringLiteral("m")), 24, 1, indexes({{4, false}}));
    std::vector<std::unique_ptr<IsamEngine>> engines;
    std::vector<Fileblock> handles;
    for (int i = 0; i < 50; ++i) {
        engines.push_back(std::make_unique<IsamEngine>());
        engines.back()->StartIsamEngine(2, 8);
        handles.push_back(open(*engines.back(), QStringLiteral("m")));
        ASSERT_ISAM_OK(*engines.back()) << i;
    }
    open(other, QStringLiteral("m"));
    EXPECT_ISAM_ERROR(other, 10306);
    engines.back()->CloseFileblock(handles.back());
    open(other, QStringLiteral("m"));
    EXPECT_ISAM_OK(other);
    for (size_t i = 0; i + 1 < engines.size(); ++i)
        engines[i]->CloseFileblock(handles[i]);
}

namespace {

// Writes over a file in place, so that the stations' open descriptors and locks stay on it.
void overwrite(const QString& name, const fx::Bytes& bytes)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
}

}

TEST_F(Net, SaveModeJournalsUnderTheWriteLock)
{
    eng.CreateFileblock(path(QStringLiteral("v")), 24, 2, indexes({{4, false}, {4, true}}));
    Fileblock a;
    eng.OpenFileblock(a, path(QStringLiteral("v")), false, false, true, true);
    ASSERT_ISAM_OK(eng);
    Fileblock b = open(other, QStringLiteral("v"));
    ASSERT_ISAM_OK(other);
    const fx::Bytes before = fx::readFile(file(QStringLiteral("v.IX")));
    const fx::Bytes beforeDat = fx::readFile(file(QStringLiteral("v.DAT")));

    // While A holds the lock its dialog file is the journal, empty between operations.
    eng.LockFileblock(a);
    ASSERT_ISAM_OK(eng);
    EXPECT_EQ(sizeOf(QStringLiteral("v.DIA")), 1);
    std::vector<uint8_t> rec(24, 0);
    int32_t ref = 0;
    eng.AddRecord(a, ref, rec.data());
    ASSERT_ISAM_OK(eng);
    EXPECT_EQ(sizeOf(QStringLiteral("v.DIA")), 1);
    // The files as a stop of A before the last write of the key would leave them.
    fx::Bytes dat;
    fx::Bytes ix;
    fx::Bytes dia;
    isamSetFaultHook([&](const QString& name, int64_t, int64_t len) {
        if (len > 0 && name.endsWith(QLatin1String(".IX"))) {
            dat = fx::readFile(file(QStringLiteral("v.DAT")));
            ix = fx::readFile(file(QStringLiteral("v.IX")));
            dia = fx::readFile(file(QStringLiteral("v.DIA")));
        }
        return false;
    });
    eng.InsertKey(a, 1, ref, key("K1"));
    isamSetFaultHook({});
    ASSERT_ISAM_OK(eng);
    ASSERT_GT(dia.size(), 1u);
    // The unlock writes the station slots anew, every bit set for the others.
    eng.UnlockFileblock(a);
    ASSERT_ISAM_OK(eng);
    const fx::Bytes slotFile = fx::readFile(file(QStringLiteral("v.DIA")));
    ASSERT_EQ(slotFile.size(), 54u);
    EXPECT_EQ(slotFile[1] | slotFile[2] << 8, 2000);

    // B sees the change at its next lock.
    other.LockFileblock(b);
    ASSERT_ISAM_OK(other);
    int32_t found = 0;
    other.FindExactKey(b, 1, found, key("K1"));
    EXPECT_ISAM_OK(other);
    EXPECT_EQ(found, ref);
    other.UnlockFileblock(b);

    // Had A stopped halfway, B finds the journal at its lock and puts the files back.
    overwrite(path(QStringLiteral("v.DAT")), beforeDat);
    overwrite(path(QStringLiteral("v.IX")), ix);
    overwrite(path(QStringLiteral("v.DIA")), dia);
    other.LockFileblock(b);
    ASSERT_ISAM_OK(other);
    other.FindExactKey(b, 1, found, key("K1"));
    EXPECT_ISAM_ERROR(other, ErrNoMatch);
    EXPECT_EQ(other.KeyEntryCount(b, 1), 0);
    other.UnlockFileblock(b);
    // The headers are as before; the page the key took lies beyond the index's pages.
    const fx::Bytes after = fx::readFile(file(QStringLiteral("v.IX")));
    ASSERT_GE(after.size(), before.size());
    EXPECT_EQ(fx::Bytes(after.begin(), after.begin() + ptrdiff_t(before.size())), before);
    EXPECT_EQ(sizeOf(QStringLiteral("v.DIA")), 54);
    other.CloseFileblock(b);
    eng.CloseFileblock(a);
}
