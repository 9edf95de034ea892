/*
 * Tests the engine start and stop helpers, the text of engine errors, the save-mode flag and the
 * number keys. The engine test runs one sequence in which each step builds on the state left by
 * the one before: start, refused second start, failed open, stop, refused call, new start.
 */
#include "NumberKeys.h"
#include "Q7CBTree.h"

#include <gtest/gtest.h>

#include <QDir>

#include <algorithm>
#include <limits>

TEST(CBTree, ErrorNamesTheFileAndTheNumber)
{
    const cbtree::EBTreeError e(QStringLiteral("/old/RMS.DAT"), 9903);
    EXPECT_EQ(e.message(), QStringLiteral("File not found [/old/RMS.DAT] błąd: 9903"));
    EXPECT_EQ(e.Place, QStringLiteral("/old/RMS.DAT"));
    EXPECT_EQ(e.ErrNo, 9903);
}

TEST(CBTree, StartTwiceAndCheck)
{
    // A local engine keeps the shared default one out of this test.
    isam::IsamEngine eng;
    cbtree::StartBTree(eng);
    EXPECT_TRUE(eng.IsNetEngine());
    EXPECT_EQ(cbtree::PageCount(), 100);
    try {
        // The refused start must throw before it touches the running engine, which is checked
        // after the catch.
        cbtree::StartBTree(eng);
        ADD_FAILURE() << "second start accepted";
    } catch (const q7::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Błąd (10450) inicjowanie BTree Filer'a"));
    }
    EXPECT_TRUE(eng.IsamEngineStarted()) << "the running engine stays";

    // A successful status passes; a failed open names the data file.
    eng.ResetIsamStatus();
    // With no failure pending, the fileblock is not looked up, so None will do.
    EXPECT_TRUE(cbtree::CheckBTree(false, isam::Fileblock::None, eng));
    isam::Fileblock fb;
    const QString missing = QDir::temp().filePath(QStringLiteral("q7-no-such-dir/RMS"));
    // The folder does not exist, so the open fails and leaves its error in the engine for
    // CheckBTree to find.
    eng.OpenFileblock(fb, missing, true, false, false, false);
    try {
        cbtree::CheckBTree(true, fb, eng);
        ADD_FAILURE() << "failure not raised";
    } catch (const cbtree::EBTreeError& e) {
        // The exact number is left open; only its presence at the end of the message is checked.
        EXPECT_NE(e.ErrNo, 0);
        EXPECT_TRUE(e.message().endsWith(QStringLiteral(" błąd: %1").arg(e.ErrNo))) << e.message().toStdString();
    }
    EXPECT_TRUE(eng.IsamStatusOK()) << "reset on request";
    cbtree::StopBTree(eng);
    EXPECT_FALSE(eng.IsamEngineStarted());
    // Without a start the engine refuses calls, and a start works again after a stop.
    eng.OpenFileblock(fb, missing, true, false, false, false);
    EXPECT_EQ(eng.IsamErrorNo(), 10455);
    cbtree::StartBTree(eng);
    cbtree::StopBTree(eng);
}

TEST(CBTree, OldFileSaveModeIsOffUntilSet)
{
    EXPECT_FALSE(cbtree::OldFileSaveMode());
    cbtree::SetOldFileSaveMode(true);
    EXPECT_TRUE(cbtree::OldFileSaveMode());
    // The flag outlives the test, so it is put back to its default for the tests that follow.
    cbtree::SetOldFileSaveMode(false);
}

TEST(NumberKeys, BytesAndOrder)
{
    struct Case {
        int32_t v;
        QByteArray key;
    };
    // The explicit length 4 is needed because these keys contain zero bytes, which would otherwise
    // end the literal early.
    const Case cases[] = {
        {0, QByteArray("\x80\x00\x00\x00", 4)},
        {-1, QByteArray("\x7F\xFF\xFF\xFF", 4)},
        {std::numeric_limits<int32_t>::min(), QByteArray("\x00\x00\x00\x00", 4)},
        {std::numeric_limits<int32_t>::max(), QByteArray("\xFF\xFF\xFF\xFF", 4)},
        {0x01020304, QByteArray("\x81\x02\x03\x04", 4)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(btf::LongIntToKey(c.v), c.key) << c.v;
    // Byte order is numeric order, across the sign and byte boundaries.
    std::vector<int32_t> values{std::numeric_limits<int32_t>::min(), -65536, -256, -255, -2, -1, 0, 1, 255,
                                256, 65535, 65536, 16777216, std::numeric_limits<int32_t>::max()};
    // QByteArray compares bytes as unsigned, so 0x80 sorts above 0x7F; checking neighbours is
    // enough because the list is ascending.
    for (size_t i = 1; i < values.size(); ++i)
        EXPECT_LT(btf::LongIntToKey(values[i - 1]), btf::LongIntToKey(values[i])) << values[i];
}
