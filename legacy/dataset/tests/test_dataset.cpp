/*
 * Drives the TBTFVSet dataset over real fileblocks and checks both what it shows and what its
 * indexes hold. A test takes a set from people or peopleWith, moves it or changes it through Edit
 * or Append, SetFieldValue and Post, then compares names and fields, often with the key and record
 * pairs that entries reads from an index. After a Post that fails, Cancel comes before the next
 * walk. Layout, events and extensions are set before the CreateTable or Open that uses them. The
 * key failure and write fault hooks outlive a single call, so tests that set them clear them
 * again.
 */
#include "datasettest.h"

#include "IsamFile.h"

using namespace btf;

namespace {
// Index 1 is ordered by Name and index 2 by Grp; Code is in neither, so an edit of Code moves no
// key.
const QString Name = QStringLiteral("Name");
const QString Code = QStringLiteral("Code");
const QString Grp = QStringLiteral("Grp");
}

class Dataset : public DatasetTest {};

TEST_F(Dataset, EmptySet)
{
    TBTFVSet& d = peopleWith({});
    EXPECT_TRUE(d.Eof());
    EXPECT_TRUE(d.Bof());
    EXPECT_TRUE(d.IsEmpty());
    EXPECT_EQ(d.RecNo(), 0);
    EXPECT_EQ(d.RecordCount(), 0);
    d.First();
    EXPECT_TRUE(d.Eof());
    EXPECT_FALSE(d.FieldValue(Name).isValid());
}

TEST_F(Dataset, WalksInTheOrderOfTheCurrentIndex)
{
    // Kowal and Marek share group B; index 2 gives them in the order they were added: A Zenon, B
    // Kowal, B Marek, C Adam.
    TBTFVSet& d = peopleWith({{"Kowal", 1, "B"}, {"Adam", 2, "C"}, {"Zenon", 3, "A"}, {"Marek", 4, "B"}});
    EXPECT_EQ(allNames(d), (Names{"Adam", "Kowal", "Marek", "Zenon"}));
    EXPECT_EQ(d.RecordCount(), 4);
    d.SetCurIndex(2);
    EXPECT_EQ(allNames(d), (Names{"Zenon", "Kowal", "Marek", "Adam"}));
    // Backwards from the end.
    d.Last();
    EXPECT_TRUE(d.Eof());
    Names back;
    // Last sets Eof while standing on a record, so a backward loop tests Bof, which turns true
    // when a Prior finds nothing more. Zenon, the first record, is therefore collected too.
    for (; !d.Bof(); d.Prior())
        back.push_back(d.FieldValue(Name).toByteArray().toStdString());
    EXPECT_EQ(back, (Names{"Adam", "Marek", "Kowal", "Zenon"}));
    // After running off the end, Prior steps back from the last record.
    d.First();
    while (!d.Eof())
        d.Next();
    EXPECT_EQ(d.FieldValue(Name).toByteArray(), QByteArray("Adam"));
    d.Prior();
    EXPECT_EQ(d.FieldValue(Name).toByteArray(), QByteArray("Marek"));
    EXPECT_EQ(d.FieldValue(Code).toInt(), 4);
}

TEST_F(Dataset, CurIndexOutsideTheIndexesIsIgnored)
{
    TBTFVSet& d = peopleWith({{"B", 1, "Y"}, {"A", 2, "Z"}});
    d.SetCurIndex(3);
    EXPECT_EQ(d.CurIndex(), 1);
    d.SetCurIndex(0);
    EXPECT_EQ(d.CurIndex(), 1);
    EXPECT_EQ(allNames(d), (Names{"A", "B"}));
    // Changing the index keeps the current record.
    d.First();
    // Index 2 runs Y (B), Z (A), so record A is first in index 1 and last in index 2. A switch
    // that went to the start would leave B current.
    d.SetCurIndex(2);
    EXPECT_EQ(d.FieldValue(Name).toByteArray(), QByteArray("A"));
    d.Next();
    EXPECT_TRUE(d.Eof()) << "A (group Z) is the last record in index 2";
    d.Prior();
    EXPECT_EQ(d.FieldValue(Name).toByteArray(), QByteArray("B"));
}

TEST_F(Dataset, RangeBounds)
{
    TBTFVSet& d = peopleWith({{"AB", 1, "x"}, {"ABC", 2, "x"}, {"ABD", 3, "x"}, {"AC", 4, "x"}, {"B", 5, "x"}});
    struct Case {
        const char* low;
        const char* high;
        Names names;
    };
    // LowKey need not be stored: ABA starts the range at ABC, the next key above it. An empty
    // bound leaves that side open, and a LowKey above B gives an empty set, not an error.
    const Case cases[] = {
        // HighKey is padded with character 255: every key that begins with it is admitted.
        {"", "AB", {"AB", "ABC", "ABD"}},
        // In the unique index a key equal to LowKey belongs to the range.
        {"ABC", "", {"ABC", "ABD", "AC", "B"}},
        {"ABA", "AC", {"ABC", "ABD", "AC"}},
        {"A", "A", {"AB", "ABC", "ABD", "AC"}},
        {"C", "", {}},
        {"", "", {"AB", "ABC", "ABD", "AC", "B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.low) + ".." + c.high);
        d.SetRange(c.low, c.high);
        EXPECT_EQ(namesToEnd(d), c.names);
        Names back;
        d.Last();
        // The IsEmpty test covers the range from C, which has no record to read. Names go in at
        // the front so that they compare in forward order.
        for (; !d.Bof() && !d.IsEmpty(); d.Prior())
            back.insert(back.begin(), d.FieldValue(Name).toByteArray().toStdString());
        EXPECT_EQ(back, c.names);
    }
    d.SetRange("", "AB");
    // The padded bound is 60 characters long, 2 + 58, well past the 10 of a key in index 1; AB
    // followed by FFh sorts after ABD, so ABD is admitted.
    EXPECT_EQ(d.HighKey(), QByteArray("AB") + QByteArray(58, char(0xFF)));
}

TEST_F(Dataset, RangeInAnIndexWithDuplicates)
{
    TBTFVSet& d = peopleWith({{"P1", 1, "B"}, {"P2", 2, "A"}, {"P3", 3, "B"}, {"P4", 4, "C"}});
    d.SetCurIndex(2);
    d.SetRange("B", "B");
    EXPECT_EQ(namesToEnd(d), (Names{"P1", "P3"}));
}

TEST_F(Dataset, CollidingEditLeavesEveryIndexUnchanged)
{
    TBTFVSet& d = peopleWith({{"Adam", 1, "G1"}, {"Ewa", 2, "G2"}});
    const auto before1 = entries(1);
    const auto before2 = entries(2);
    ASSERT_TRUE(d.Locate(Name, QByteArray("Ewa"), false, false));
    d.Edit();
    // The group changes first (index 2 is rewritten), then the name collides in index 1.
    d.SetFieldValue(Grp, QByteArray("G9"));
    d.SetFieldValue(Name, QByteArray("Adam"));
    // Index 1 is checked before index 2, so make index 2 the one changed first.
    const auto err = btreeError([&] { d.Post(); });
    EXPECT_EQ(err.first, 10230);
    EXPECT_EQ(err.second, QStringLiteral("Cannot add duplicate key"));
    EXPECT_EQ(entries(1), before1);
    EXPECT_EQ(entries(2), before2);
    d.Cancel();
    EXPECT_EQ(allNames(d), (Names{"Adam", "Ewa"}));
}

TEST_F(Dataset, CollisionInALaterIndexUndoesTheEarlierOnes)
{
    // Index 2 unique here, so that the second index collides after the first has changed.
    TBTFVSet& d = people();
    // iid[0] describes index 1 and iid[1] index 2: key length, then whether duplicates are
    // allowed. CreateTable builds the indexes from these, so the event is set first.
    d.OnGetIID = [](TBTFVSet&, isam::IsamIndDescr& iid) {
        iid[0] = {10, false};
        iid[1] = {5, false};
    };
    d.CreateTable();
    d.Open();
    for (auto [n, g] : {std::pair{"Adam", "G1"}, std::pair{"Ewa", "G2"}}) {
        d.Append();
        d.SetFieldValue(Name, QByteArray(n));
        d.SetFieldValue(Grp, QByteArray(g));
        d.Post();
    }
    const auto before1 = entries(1);
    const auto before2 = entries(2);
    ASSERT_TRUE(d.Locate(Name, QByteArray("Ewa"), false, false));
    d.Edit();
    // Ola is free in index 1, so that key is already replaced when G1 collides with Adam's in
    // index 2; the undo has to put Ewa's key back.
    d.SetFieldValue(Name, QByteArray("Ola"));
    d.SetFieldValue(Grp, QByteArray("G1"));
    EXPECT_EQ(btreeError([&] { d.Post(); }).first, 10230);
    EXPECT_EQ(entries(1), before1);
    EXPECT_EQ(entries(2), before2);
    // The stored record is unchanged too.
    d.Cancel();
    d.First();
    d.Next();
    EXPECT_EQ(d.FieldValue(Name).toByteArray(), QByteArray("Ewa"));
    EXPECT_EQ(d.FieldValue(Grp).toByteArray(), QByteArray("G2"));
}

TEST_F(Dataset, CollidingAddRemovesTheRecordAgain)
{
    TBTFVSet& d = peopleWith({{"Adam", 1, "G1"}});
    // The failed add below costs one new slot. If the undo did not free it, Bea would take yet
    // another and the count would grow by 2, not 1.
    const int32_t slotCount = eng.FileSlotCount(d.Handle());
    d.Append();
    d.SetFieldValue(Name, QByteArray("Adam"));
    EXPECT_EQ(btreeError([&] { d.Post(); }).first, 10230);
    d.Cancel();
    EXPECT_EQ(d.RecordCount(), 1);
    EXPECT_EQ(entries(2).size(), 1u);
    // The slot went back to the free chain: the next add takes it.
    d.Append();
    d.SetFieldValue(Name, QByteArray("Bea"));
    d.Post();
    EXPECT_EQ(eng.FileSlotCount(d.Handle()), slotCount + 1);
}

TEST_F(Dataset, FailingUndoReports8103WithAnEmptyMessage)
{
    TBTFVSet& d = peopleWith({{"Adam", 1, "G1"}});
    // Index 2's key fails, and so does index 1's when the undo builds it again.
    int index1Calls = 0;
    // Post builds index 1's key (call 1, which passes), then index 2's, which fails. The undo
    // needs index 1's key again to remove it, and call 2 fails. The && stops early, so the counter
    // goes up for index 1 alone.
    failKey = [&](int keyNr) { return keyNr == 2 || (keyNr == 1 && ++index1Calls > 1); };
    d.Append();
    d.SetFieldValue(Name, QByteArray("Bea"));
    const auto err = btreeError([&] { d.Post(); });
    // 8103 takes the place of the key builder's own exception: the record was refused and its key
    // in index 1 could not be taken out.
    EXPECT_EQ(err.first, 8103);
    EXPECT_TRUE(err.second.isEmpty());
    // The hook refers to the local index1Calls, so it has to go before the test returns.
    failKey = nullptr;
}

TEST_F(Dataset, FailingKeyBuilderUndoesTheAdd)
{
    TBTFVSet& d = peopleWith({{"Adam", 1, "G1"}});
    // Index 1's key can be built again here, so the undo succeeds and the builder's
    // std::runtime_error reaches the caller instead of 8103.
    failKey = [](int keyNr) { return keyNr == 2; };
    d.Append();
    d.SetFieldValue(Name, QByteArray("Bea"));
    EXPECT_THROW(d.Post(), std::runtime_error);
    failKey = nullptr;
    d.Cancel();
    EXPECT_EQ(entries(1), (std::vector<std::pair<std::string, int32_t>>{{"Adam", 1}}));
    EXPECT_EQ(allNames(d), (Names{"Adam"}));
}

TEST_F(Dataset, DeleteStandsOnTheNextRecordAndTheLastGoesToTheEnd)
{
    TBTFVSet& d = peopleWith({{"A", 1, "x"}, {"B", 2, "x"}, {"C", 3, "x"}});
    ASSERT_TRUE(d.Locate(Name, QByteArray("B"), false, false));
    d.Delete();
    EXPECT_EQ(d.FieldValue(Name).toByteArray(), QByteArray("C"));
    EXPECT_FALSE(d.Eof());
    // C is last, so Delete has no next record: it sets Eof and steps back to A, which stays
    // readable and can be deleted in turn.
    d.Delete();
    EXPECT_TRUE(d.Eof());
    EXPECT_EQ(d.FieldValue(Name).toByteArray(), QByteArray("A"));
    d.Delete();
    EXPECT_TRUE(d.Eof());
    EXPECT_TRUE(d.IsEmpty());
    EXPECT_EQ(d.RecordCount(), 0);
    EXPECT_TRUE(entries(2).empty());
}

TEST_F(Dataset, LocateSearchesTheCurrentIndex)
{
    TBTFVSet& d = peopleWith({{"Adam", 1, "ZZ"}, {"Ewa", 2, "AA"}});
    // The key fields named are not looked at: the value is looked up in CurIndex.
    EXPECT_TRUE(d.Locate(Grp, QByteArray("Ewa"), false, false));
    EXPECT_EQ(d.FieldValue(Code).toInt(), 2);
    // AA is a group and not a name, so index 1 has no such key.
    EXPECT_FALSE(d.Locate(Name, QByteArray("AA"), false, false));
    EXPECT_EQ(d.FieldValue(Code).toInt(), 2) << "a failed search stays put";
    EXPECT_TRUE(d.Locate(Name, QByteArray("ad"), true, true));
    EXPECT_EQ(d.FieldValue(Name).toByteArray(), QByteArray("Adam"));
    d.SetCurIndex(2);
    EXPECT_TRUE(d.Locate(Name, QByteArray("AA"), false, false));
    EXPECT_EQ(d.FieldValue(Name).toByteArray(), QByteArray("Ewa"));
    EXPECT_EQ(d.FieldValue(Code).toInt(), 2);
}

TEST_F(Dataset, BookmarkInsideADuplicateGroup)
{
    TBTFVSet& d = peopleWith({{"P1", 1, "G"}, {"P2", 2, "G"}, {"P3", 3, "G"}, {"P4", 4, "H"}});
    d.SetCurIndex(2);
    d.First();
    d.Next();
    // The bookmark is a record number. Key G stands for three records, so the number is what leads
    // back to P2 and not to P1.
    const auto mark = d.GetBookmark();
    EXPECT_EQ(d.FieldValue(Name).toByteArray(), QByteArray("P2"));
    d.Last();
    d.GotoBookmark(mark);
    EXPECT_EQ(d.FieldValue(Name).toByteArray(), QByteArray("P2"));
    d.Next();
    EXPECT_EQ(d.FieldValue(Name).toByteArray(), QByteArray("P3")) << "the walk goes on from the bookmark";
    // After an edit inside the group the dataset stays on the edited record.
    d.GotoBookmark(mark);
    d.Edit();
    d.SetFieldValue(Code, 22);
    d.Post();
    EXPECT_EQ(d.FieldValue(Name).toByteArray(), QByteArray("P2"));
    d.Next();
    EXPECT_EQ(d.FieldValue(Name).toByteArray(), QByteArray("P3"));
    // And after an add to the group, on the added one.
    d.Append();
    // P0 goes behind P3 in group G although its name sorts first, since index 2 does not look at
    // names; Next therefore leaves the group.
    d.SetFieldValue(Name, QByteArray("P0"));
    d.SetFieldValue(Grp, QByteArray("G"));
    d.Post();
    EXPECT_EQ(d.FieldValue(Name).toByteArray(), QByteArray("P0"));
    d.Next();
    EXPECT_EQ(d.FieldValue(Name).toByteArray(), QByteArray("P4"));
}

TEST_F(Dataset, RecNoFollowsThePosition)
{
    TBTFVSet& d = peopleWith({{"A", 1, "x"}, {"B", 2, "x"}, {"C", 3, "x"}, {"D", 4, "x"}});
    d.First();
    EXPECT_EQ(d.RecNo(), 1) << "before any step";
    // Positions are approximate; they keep the order of the records.
    QByteArray previous;
    // Index 1 is in name order, so names stand for positions: neither they nor RecNo may go back
    // as n grows, though two numbers may give the same record.
    int previousNo = 0;
    for (int n = 0; n <= 4; ++n) {
        d.SetRecNo(n);
        const QByteArray name = d.FieldValue(Name).toByteArray();
        EXPECT_GE(name, previous) << n;
        EXPECT_GE(d.RecNo(), previousNo) << n;
        previous = name;
        previousNo = d.RecNo();
    }
    d.Last();
    EXPECT_EQ(d.RecNo(), 4);
    d.SetRecNo(1);
    const QByteArray at1 = d.FieldValue(Name).toByteArray();
    // 9 is dropped, not clamped to 4, which would move the dataset to the end.
    d.SetRecNo(9);
    EXPECT_EQ(d.FieldValue(Name).toByteArray(), at1) << "beyond the count is ignored";
    d.SetRecNo(-1);
    EXPECT_EQ(d.FieldValue(Name).toByteArray(), at1);
}

TEST_F(Dataset, LongStringIsCutAndLeavesTheNextFieldIntact)
{
    TBTFVSet& d = people();
    // 4 bytes ahead of the fields + 26 for Name (length byte and 25 characters) + 6 for Price =
    // 36.
    d.RecordLength = 36;
    d.IndexCount = 1;
    d.OnGetSchema = [](TBTFVSet& s) {
        s.AddField(QStringLiteral("Name"), ftString, 25);
        s.AddField(QStringLiteral("Price"), ftReal, 0);
    };
    d.CreateTable();
    d.Open();
    d.Append();
    // Price goes in first so that an overlong Name would spoil it: Name's characters start at
    // offset 5, so 30 of them would reach 34, and Price starts at 30.
    d.SetFieldValue(QStringLiteral("Price"), 2.5);
    d.SetFieldValue(QStringLiteral("Name"), QByteArray(30, 'x'));
    d.Post();
    d.Close();
    d.Open();
    EXPECT_EQ(d.FieldValue(QStringLiteral("Name")).toByteArray(), QByteArray(25, 'x'));
    EXPECT_DOUBLE_EQ(d.FieldValue(QStringLiteral("Price")).toDouble(), 2.5);
}

TEST_F(Dataset, CalculatedFieldsAreComputedPerRecord)
{
    TBTFVSet& d = people();
    // The function reads fields through the set, so its result follows the current record or the
    // pending edit. Without a Code it gives an invalid QVariant, not 0.
    d.AddCalculatedField(QStringLiteral("Twice"), [](const TBTFVSet& s) {
        const QVariant c = s.FieldValue(QStringLiteral("Code"));
        return c.isValid() ? QVariant(c.toInt() * 2) : QVariant();
    });
    d.CreateTable();
    d.Open();
    for (auto [n, c] : {std::pair{"A", 5}, std::pair{"B", 7}}) {
        d.Append();
        d.SetFieldValue(Name, QByteArray(n));
        d.SetFieldValue(Code, c);
        EXPECT_EQ(d.FieldValue(QStringLiteral("Twice")).toInt(), c * 2) << "recomputed while editing";
        d.Post();
    }
    d.First();
    EXPECT_EQ(d.FieldValue(QStringLiteral("Twice")).toInt(), 10);
    d.Next();
    EXPECT_EQ(d.FieldValue(QStringLiteral("Twice")).toInt(), 14);
}

TEST_F(Dataset, RecordsShorterOrLongerThanTheSchema)
{
    // The file holds 40-byte slots; the schema describes 25 bytes: the tail is kept on edit.
    TBTFVSet& d = people();
    d.RecordLength = 40;
    d.CreateTable();
    d.Open();
    d.Append();
    d.SetFieldValue(Name, QByteArray("A"));
    d.Post();
    std::vector<uint8_t> slot(40);
    eng.ReadRecord(d.Handle(), d.GetBookmark(), slot.data());
    // Byte 39 is in the part no field covers, 25 to 39; Post must carry it over and not fill the
    // slot up with zeros.
    slot[39] = 0x5A;
    eng.WriteRecord(d.Handle(), d.GetBookmark(), slot.data());
    d.First();
    d.Edit();
    d.SetFieldValue(Code, 9);
    d.Post();
    eng.ReadRecord(d.Handle(), d.GetBookmark(), slot.data());
    EXPECT_EQ(slot[39], 0x5A);
    EXPECT_EQ(d.ActiveRecord().size(), 25);
}

TEST_F(Dataset, PropertyRules)
{
    TBTFVSet& d = people();
    struct Case {
        std::function<void()> set;
        const char* message;
    };
    d.CreateTable();
    d.Open();
    const Case cases[] = {
        {[&] { d.SetReadOnly(true); }, "You cannot set ReadOnly when the database is open"},
        {[&] { d.SetAllReadOnly(true); }, "You cannot set AllReadOnly when the database is open"},
        {[&] { d.SetSaveMode(true); }, "You cannot set SaveMode when the database is open"},
        {[&] { d.SetNet(true); }, "You cannot set Net when the database is open"},
        {[&] { d.SetVariableRec(true); }, "You cannot set VariableRec when the database is open"},
        {[&] { d.SetIsamPages(50); }, "You cannot set the number of ISAM pages after BTree Filer has been initialized."},
        {[&] { d.CreateTable(); }, "You cannot create the database when it is open"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(btreeError(c.set).second, QLatin1String(c.message));
    // Unchanged values are accepted silently.
    d.SetReadOnly(false);
    d.SetNet(false);
    d.SetIsamPages(100);
    d.Close();

    // A set with nothing filled in runs into the checks one by one; the assignments between the
    // calls lead from one error to the next.
    TBTFVSet other(eng);
    other.FileName = path(QStringLiteral("other"));
    EXPECT_EQ(btreeError([&] { other.CreateTable(); }).second, QStringLiteral("Record length is not set"));
    other.RecordLength = 30;
    other.SetVariableRec(true);
    EXPECT_EQ(btreeError([&] { other.CreateTable(); }).second, QStringLiteral("Section length is not set"));
    other.SetVariableRec(false);
    EXPECT_EQ(btreeError([&] { other.Open(); }).first, 9903);
    EXPECT_EQ(btreeError([&] { other.Open(); }).second, QStringLiteral("File not found"));
    other.IndexCount = 1;
    other.OnGetIID = [](TBTFVSet&, isam::IsamIndDescr& iid) { iid[0] = {4, false}; };
    other.CreateTable();
    other.OnGetSchema = [](TBTFVSet&) {};
    other.Open();
    other.Append();
    EXPECT_EQ(btreeError([&] { other.Post(); }).second, QStringLiteral("OnGenerateKey must be assigned"));
}

TEST_F(Dataset, VariableLengthRecords)
{
    TBTFVSet& d = people();
    d.SetVariableRec(true);
    d.SectionLength = 30;
    d.IndexCount = 1;
    // Name takes offsets 4 to 14 and Text starts at 15 with its length byte, the b[15] that
    // OnRecLen adds. The stored length is thus 4 + 11 + 1 + the characters used: 16 for an empty
    // Text, 176 for 160 characters, which needs several sections of 30.
    d.OnGetSchema = [](TBTFVSet& s) {
        s.AddField(QStringLiteral("Name"), ftString, 10);
        s.AddField(QStringLiteral("Text"), ftString, 200);
    };
    // The stored length covers the text as far as it is used.
    d.OnRecLen = [](TBTFVSet&, const uint8_t* b) { return uint16_t(4 + 11 + 1 + b[15]); };
    d.CreateTable();
    d.Open();
    for (int i = 0; i < 5; ++i) {
        d.Append();
        d.SetFieldValue(Name, QByteArray("R") + QByteArray::number(i));
        d.SetFieldValue(QStringLiteral("Text"), QByteArray(40 * i, char('a' + i)));
        d.Post();
        EXPECT_EQ(d.LastVarLength(), 0) << "nothing read yet";
    }
    d.Close();
    d.Open();
    for (int i = 0; i < 5; ++i, d.Next()) {
        ASSERT_FALSE(d.Eof());
        EXPECT_EQ(d.FieldValue(QStringLiteral("Text")).toByteArray(), QByteArray(40 * i, char('a' + i)));
        EXPECT_EQ(d.LastVarLength(), 16 + 40 * i);
    }
}

TEST_F(Dataset, OwnExtensionsPerOpen)
{
    TBTFVSet& d = people(QStringLiteral("list"));
    // The order counts: data file, index file, save-mode journal. CreateTable names the files from
    // this list, so it is set first.
    d.Extensions = {QStringLiteral("LRO"), QStringLiteral("LRX"), QStringLiteral("DIA")};
    d.CreateTable();
    d.Open();
    d.Append();
    d.SetFieldValue(Name, QByteArray("A"));
    d.Post();
    d.Close();
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("list.LRO"))));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("list.LRX"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("list.DAT"))));
    // The default extensions of another open in the same engine are untouched.
    TBTFVSet& p = people();
    p.CreateTable();
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("people.DAT"))));
    // The engine works from the file name and not from the dataset, so it has to be given the same
    // three extensions again.
    eng.EraseFileblock(path(QStringLiteral("list")), {QStringLiteral("LRO"), QStringLiteral("LRX"), QStringLiteral("DIA")});
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("list.LRO"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("list.LRX"))));
}

TEST_F(Dataset, RebuildInPlaceTellsWhatItRemoved)
{
    TBTFVSet& d = peopleWith({{"A", 1, "x"}, {"B", 2, "y"}, {"C", 3, "x"}});
    // Make record C collide with A in the unique index behind the dataset's back.
    ASSERT_TRUE(d.Locate(Name, QByteArray("C"), false, false));
    const int32_t ref = d.GetBookmark();
    std::vector<uint8_t> slot(25);
    eng.ReadRecord(d.Handle(), ref, slot.data());
    // Name's length byte is at offset 4, so 5 is its first character: C becomes A in the data file
    // while index 1 still holds the key C.
    slot[5] = 'A';
    eng.WriteRecord(d.Handle(), ref, slot.data());
    std::vector<std::tuple<int, int, int>> status;
    d.OnRebuildStatus = [&](TBTFVSet&, int k, int read, int written, const uint8_t*, uint16_t) {
        status.emplace_back(k, read, written);
    };
    const RebuildOutcome out = d.Rebuild();
    EXPECT_TRUE(d.Active()) << "open again as before";
    EXPECT_EQ(out.removedRecords, 1);
    EXPECT_EQ(out.reportFile, path(QStringLiteral("people.MSG")));
    EXPECT_EQ(allNames(d), (Names{"A", "B"}));
    // The handler ran 8 times; the last 2 match the records left once the colliding one was
    // removed.
    EXPECT_EQ(status.size(), 3u + 3u + 2u);
    d.SetCurIndex(2);
    EXPECT_EQ(allNames(d), (Names{"A", "B"}));

    // A status handler that throws stops the rebuild; the data file comes back whole.
    d.Close();
    // The handler's exception does not pass through: Rebuild reports its own error, 10460,
    // instead.
    d.OnRebuildStatus = [](TBTFVSet&, int, int, int, const uint8_t*, uint16_t) { throw std::runtime_error("stop"); };
    EXPECT_EQ(btreeError([&] { d.Rebuild(); }).first, 10460);
    d.OnRebuildStatus = nullptr;
    d.Open();
    EXPECT_EQ(allNames(d), (Names{"A", "B"}));
}

TEST_F(Dataset, SharedFileblockLocksOnlyForChanges)
{
    // Two stations (each its own engine under network locking) on the same file.
    eng.StopIsamEngine();
    ASSERT_EQ(eng.StartIsamEngine(2, 32), 32);
    isam::IsamEngine otherEngine;
    ASSERT_EQ(otherEngine.StartIsamEngine(2, 32), 32);
    TBTFVSet& a = people();
    a.SetNet(true);
    a.CreateTable();
    a.Open();
    // Declared after otherEngine, b is destroyed before the engine it uses.
    TBTFVSet b(otherEngine);
    b.FileName = a.FileName;
    b.IndexCount = 2;
    b.SetNet(true);
    // Taking a's events gives both stations the same fields and keys; with another key builder b
    // would put keys into the shared index that do not fit a's.
    b.OnGetSchema = a.OnGetSchema;
    b.OnGenerateKey = a.OnGenerateKey;
    b.Open();
    EXPECT_TRUE(b.IsEmpty());
    a.Append();
    a.SetFieldValue(Name, QByteArray("Ala"));
    a.Post();
    // B browses without holding a lock, so A could change the file; B sees the change.
    b.First();
    EXPECT_EQ(b.FieldValue(Name).toByteArray(), QByteArray("Ala"));
    b.Edit();
    b.SetFieldValue(Code, 7);
    b.Post();
    a.First();
    EXPECT_EQ(a.FieldValue(Code).toInt(), 7);
    // Both sets close before the engine stops, since closing still goes through it.
    b.Close();
    a.Close();
    otherEngine.StopIsamEngine();
}

TEST_F(Dataset, SaveModeFailureLeavesTheTableAsItWas)
{
    TBTFVSet& d = people();
    d.CreateTable();
    d.SetSaveMode(true);
    d.Open();
    for (const char* n : {"Kowal", "Adam", "Zenon"}) {
        d.Append();
        d.SetFieldValue(Name, QByteArray(n));
        d.Post();
        // Written through: the journal is empty between changes.
        EXPECT_EQ(QFileInfo(path(QStringLiteral("people.DIA"))).size(), 1);
    }
    // The first write to the index file fails while the next row's key goes in.
    int ixWrites = 0;
    // Returning true makes the write fail. The conditions run left to right, so ixWrites counts
    // writes to the index file alone and just the first of them fails; the writes that put the
    // files back go through.
    isam::isamSetFaultHook([&](const QString& name, int64_t, int64_t len) {
        return len > 0 && name.endsWith(QLatin1String(".IX")) && ixWrites++ == 0;
    });
    d.Append();
    d.SetFieldValue(Name, QByteArray("Marek"));
    const auto [err, text] = btreeError([&] { d.Post(); });
    // The hook belongs to the isam layer, not to this set, and refers to the local ixWrites, so it
    // is removed before the checks.
    isam::isamSetFaultHook({});
    EXPECT_EQ(err, isam::ErrSaveModeAddKey);
    EXPECT_EQ(text, QStringLiteral("Serious I/O error occurred while in save mode"));
    d.Cancel();
    EXPECT_EQ(allNames(d), (Names{"Adam", "Kowal", "Zenon"}));
    EXPECT_EQ(d.RecordCount(), 3);
    d.Close();
    // A plain open finds the same table and every index whole.
    d.SetSaveMode(false);
    d.Open();
    EXPECT_EQ(allNames(d), (Names{"Adam", "Kowal", "Zenon"}));
    EXPECT_EQ(entries(2).size(), 3u);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("people.DIA"))));
}
