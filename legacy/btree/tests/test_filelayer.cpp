// The file layer: operating-system failures mapped to engine numbers, the first failure
// kept, sharing rules, names found without regard to letter case; the error texts.
#include "btreetest.h"

#include "IsamFile.h"

using namespace isam;

// Each listed number must give exactly its text, spelling and spacing included. A number that has
// no text gives an empty string.
TEST(ErrorText, TextsOfTheTable)
{
    struct Case {
        int32_t no;
        const char* text;
    };
    // Numbers from 9500 carry an operating-system code in the text, the number less 9500: 9502
    // gives 2 and 9899 gives 399. From 9903 on the texts are fixed ones, and 10001 and 10009 share
    // one.
    const Case cases[] = {
        {9502, "DOS error code <2>"},
        {9500, "DOS error code <0>"},
        {9899, "DOS error code <399>"},
        {9903, "File not found"},
        {10001, "Serious I/O error occurred while in save mode"},
        {10009, "Serious I/O error occurred while in save mode"},
        {10020, "Record length less than 22 or more than 2147483647 bytes"},
        {10040, "Insufficient memory"},
        {10100, "Insufficient memory to allocate Fileblock"},
        {10125, "Key too long"},
        {10250, "No larger key found"},
        {10265, "Sequential access not allowed"},
        {10323, "Close of Fileblock not possible because of a non-removeable lock"},
        {10341, "Fileblock unlock attempt failed"},
        {10360, "No repair during open, because theFileblock is not exclusively used"},
        {10445, "Invalid Fileblock"},
        {10480, "Fileblock cannot be opened in net mode"},
        // Numbers without a text.
        {8103, ""},
        {10451, ""},
        {0, ""},
        {9900 + 1000, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsamErrorText(c.no), QString::fromLatin1(c.text)) << c.no;
}

class FileLayer : public EngineTest {};

TEST_F(FileLayer, OpenFailuresMapToEngineNumbers)
{
    IsamStatusRec st;
    IsamFile f;
    EXPECT_FALSE(f.openExisting(path("missing.dat"), true, false, st));
    EXPECT_EQ(st.errorNo, ErrFileNotFound);
    EXPECT_EQ(st.osError, 2);
    EXPECT_EQ(st.osFunc, 0x6C00);

    // The reset is needed because osError keeps the first failure. Without it the check below
    // would still see 2 from the missing file instead of 3 from the missing folder.
    st.reset();
    EXPECT_FALSE(f.openExisting(path("no-folder/x.dat"), true, false, st));
    EXPECT_EQ(st.errorNo, ErrInvalidPath);
    EXPECT_EQ(st.osError, 3);

    st.reset();
    EXPECT_FALSE(f.create(path("no-folder/x.dat"), st));
    EXPECT_EQ(st.errorNo, ErrInvalidPath);

    st.reset();
    EXPECT_FALSE(IsamFile::remove(path("missing.dat"), st));
    EXPECT_EQ(st.errorNo, ErrFileNotFound);
    EXPECT_EQ(st.osFunc, 0x4100);
}

// Two failures without a reset between them leave a mixed record: errorNo belongs to the second
// call, osError and osFunc to the first. Code that reads the OS fields has to reset the record
// before the call it asks about.
TEST_F(FileLayer, FirstFailureStaysUntilReset)
{
    IsamStatusRec st;
    IsamFile f;
    EXPECT_FALSE(f.openExisting(path("missing.dat"), true, false, st));
    EXPECT_FALSE(f.openExisting(path("no-folder/x.dat"), true, false, st));
    EXPECT_EQ(st.errorNo, ErrInvalidPath); // the number is the last one
    EXPECT_EQ(st.osError, 2);              // the OS failure the first
    EXPECT_EQ(st.osFunc, 0x6C00);
}

TEST_F(FileLayer, ShortReadAndWrites)
{
    IsamStatusRec st;
    IsamFile f;
    ASSERT_TRUE(f.create(path("a.bin"), st));
    const char text[] = "0123456789";
    ASSERT_TRUE(f.writeAt(0, text, 10, st));
    char buf[16];
    // Past the end the system answers with fewer bytes, which is the engine's read error.
    EXPECT_FALSE(f.readAt(5, buf, 10, st));
    // Only 5 of the 10 bytes asked for exist from offset 5. An osError of 0 tells this short read
    // from a failure the system itself reported.
    EXPECT_EQ(st.errorNo, ErrRead);
    EXPECT_EQ(st.osError, 0);

    st.reset();
    // The file ends at 10, so writing from 20 leaves a gap, and the size becomes 20 + 3000 = 3020.
    ASSERT_TRUE(f.writeZeros(20, 3000, st));
    int64_t size = 0;
    ASSERT_TRUE(f.size(size, st));
    EXPECT_EQ(size, 3020);
    // A write of length 0 truncates.
    ASSERT_TRUE(f.writeAt(4, nullptr, 0, st));
    ASSERT_TRUE(f.size(size, st));
    EXPECT_EQ(size, 4);
    ASSERT_TRUE(f.close(st));
    // Closing is not repeatable: the second call finds no open handle and reports it.
    EXPECT_FALSE(f.close(st));
    EXPECT_EQ(st.errorNo, ErrInvalidHandle);
}

TEST_F(FileLayer, ExclusiveUseRefusesEveryOtherOpen)
{
    IsamStatusRec st;
    IsamFile a;
    IsamFile b;
    ASSERT_TRUE(a.create(path("x.dat"), st));
    // The handle from create holds the file alone, so b is refused although it asks for shared use
    // through its last flag.
    EXPECT_FALSE(b.openExisting(path("x.dat"), true, true, st));
    EXPECT_EQ(st.errorNo, ErrAccess);
    EXPECT_EQ(st.osError, 32);
    st.reset();
    // Nor can it be deleted while held.
    EXPECT_FALSE(IsamFile::remove(path("x.dat"), st));
    EXPECT_EQ(st.errorNo, ErrAccess);
    ASSERT_TRUE(a.close(st));

    st.reset();
    // This works only after the close above, and a now opens shared. That lets b in as a second
    // shared user, while c, which wants the file alone, is turned away.
    ASSERT_TRUE(a.openExisting(path("x.dat"), false, true, st));
    EXPECT_TRUE(b.openExisting(path("x.dat"), true, true, st)) << "two shared opens";
    IsamFile c;
    EXPECT_FALSE(c.openExisting(path("x.dat"), true, false, st)) << "exclusive beside shared";
}

TEST_F(FileLayer, ByteRangeLocksExcludeOtherHandles)
{
    IsamStatusRec st;
    IsamFile a;
    IsamFile b;
    // The handle from create would keep b out, so the file is closed and both handles open it
    // shared.
    ASSERT_TRUE(a.create(path("l.dia"), st));
    ASSERT_TRUE(a.close(st));
    ASSERT_TRUE(a.openExisting(path("l.dia"), false, true, st));
    ASSERT_TRUE(b.openExisting(path("l.dia"), false, true, st));
    // The lock covers ten bytes from 3, that is 3 to 12. Byte 5 is therefore refused to b, while
    // 13 is the first byte outside and can be locked. After the unlock byte 5 is free for b.
    ASSERT_TRUE(a.lockRange(3, 10, st));
    EXPECT_FALSE(b.lockRange(5, 1, st));
    EXPECT_EQ(st.osFunc, 0x5C00);
    st.reset();
    EXPECT_TRUE(b.lockRange(13, 1, st));
    ASSERT_TRUE(a.unlockRange(3, 10, st));
    EXPECT_TRUE(b.lockRange(5, 1, st));
}

TEST_F(FileLayer, NamesFoundWithoutRegardToCase)
{
    QDir().mkpath(path("Kosztorys/Dane"));
    fx::writeFile(file("Kosztorys/Dane/Rms.Dat"), {1, 2, 3});
    const QString found = isamResolvePath(path("KOSZTORYS/dane/RMS.DAT"));
    EXPECT_EQ(found, path("Kosztorys/Dane/Rms.Dat"));
    // Backslashes separate folders too.
    EXPECT_EQ(isamResolvePath(path("kosztorys\\DANE\\rms.dat")), path("Kosztorys/Dane/Rms.Dat"));
    // A missing last part keeps its spelling, behind the folders that were found.
    EXPECT_EQ(isamResolvePath(path("KOSZTORYS/DANE/New.IX")), path("Kosztorys/Dane/New.IX"));

    // Opening goes through the same lookup, so a name in the wrong case reaches the file. The
    // third byte read back shows that it is the one written above.
    IsamStatusRec st;
    IsamFile f;
    ASSERT_TRUE(f.openExisting(path("kosztorys/dane/rms.dat"), true, false, st));
    uint8_t b[3];
    ASSERT_TRUE(f.readAt(0, b, 3, st));
    EXPECT_EQ(b[2], 3);
}
