// The estimate document: state, ids, calculation thread seam, saving, whole-estimate
// calculation, tree filling and title-page values.
#include "test_document_fakes.h"

#include "Q7CKjs.h"
#include "Q7CScaf.h"

#include <testenv.h>

#include <QDate>
#include <QDir>
#include <QFile>

using namespace h7test;

namespace {

// Base for the document tests below. The saving and title-page fixtures extend it with their own
// set-up or clean-up.
class DocumentTest : public EstimateTest {};

TEST_F(DocumentTest, ANewDocumentIsEmptyUnmodifiedWithPricesActive)
{
    EXPECT_EQ(data->Flags, 20);
    EXPECT_TRUE(data->PricesActive());
    EXPECT_FALSE(data->IsModified());
    EXPECT_EQ(data->Nodes->Root, nullptr);
    EXPECT_EQ(data->RmsCache->ViewOrder, 1);
    EXPECT_EQ(data->RmsCache->ViewKind, 20);
    EXPECT_EQ(data->RmsCache->Prices, data->Prices.get());
    EXPECT_EQ(data->Semaphore.available(), 0);
    data->SetPricesActive(false);
    // 20 is 16 + 4: switching prices off leaves 4, so the prices bit is 16 and the other bit must
    // survive both switches.
    EXPECT_EQ(data->Flags, 4);
    data->SetPricesActive(true);
    EXPECT_EQ(data->Flags, 20);
}

TEST_F(DocumentTest, IdsCountUpAndMovePastIdsReadFromAFile)
{
    EXPECT_EQ(data->NextId(), 1);
    EXPECT_EQ(data->NextId(), 2);
    // NoteId only raises the last id: after 40, noting 12 leaves it at 40, so the next id is 41.
    data->NoteId(40);
    data->NoteId(12);
    EXPECT_EQ(data->NextId(), 41);
    // At the top of the range NextId must throw rather than wrap to a negative id, and the failed
    // call must leave LastId as it was.
    data->LastId = std::numeric_limits<int32_t>::max();
    EXPECT_THROW(data->NextId(), q7::Exception);
    EXPECT_EQ(data->LastId, std::numeric_limits<int32_t>::max());
}

struct BackgroundCase {
    const char* text;
    bool on;
};

void PrintTo(const BackgroundCase& c, std::ostream* os)
{
    *os << c.text;
}


class BackgroundCalcTest : public EstimateTest, public ::testing::WithParamInterface<BackgroundCase> {};

TEST_P(BackgroundCalcTest, OnlyTheIntegerOneTurnsItOn)
{
    // The setting is stored before a new document is built. The fixture's own document already
    // exists by now, so it is not the one checked.
    SetSetting(QStringLiteral("Obliczenia (w tle)"), QString::fromLatin1(GetParam().text));
    TQ7Data doc;
    EXPECT_EQ(doc.BackgroundCalc, GetParam().on);
}

// A leading space is accepted, but the whole text must read as the integer 1: "1.0" is not an
// integer and "2" is the wrong one.
INSTANTIATE_TEST_SUITE_P(Settings, BackgroundCalcTest,
                         ::testing::Values(BackgroundCase{"1", true}, BackgroundCase{" 1", true},
                                           BackgroundCase{"0", false}, BackgroundCase{"", false},
                                           BackgroundCase{"tak", false}, BackgroundCase{"2", false},
                                           BackgroundCase{"1.0", false}));

TEST_F(DocumentTest, ModifiedStateShowsInTheStatusBarExceptWhileLoading)
{
    data->SetModified(true);
    EXPECT_TRUE(data->Modified);
    EXPECT_EQ(window.Status.value(0), QStringLiteral("Zmieniony"));
    data->SetModified(false);
    EXPECT_EQ(window.Status.value(0), QString());

    data->Loading = true;
    // Counting the writes catches even a write of the same text, which comparing the status text
    // would miss.
    const int writes = window.StatusWrites;
    data->SetModified(true);
    EXPECT_FALSE(data->Modified);
    EXPECT_EQ(window.StatusWrites, writes);
    // The description marks the document even while loading, without the status bar.
    data->SetDescription(QStringLiteral("Opis\r\ndrugi wiersz\n"));
    EXPECT_TRUE(data->Modified);
    EXPECT_EQ(window.StatusWrites, writes);
    // Both \r\n and a lone \n end a line, and the break at the very end adds no empty third line.
    EXPECT_EQ(data->Description, (QStringList{QStringLiteral("Opis"), QStringLiteral("drugi wiersz")}));
    data->Loading = false;
}

TEST_F(DocumentTest, APriceListChangeCountsAsModifiedUntilSaved)
{
    data->Prices->Changed = true;
    // The document's own flag stays false; IsModified also looks at the price list's Changed.
    // SetModified(false) therefore has to clear both, or a saved document would still count as
    // modified.
    EXPECT_FALSE(data->Modified);
    EXPECT_TRUE(data->IsModified());
    data->SetModified(false);
    EXPECT_FALSE(data->Prices->Changed);
    EXPECT_FALSE(data->IsModified());
}

TEST_F(DocumentTest, TheSemaphoreNeverCountsPastItsMaximum)
{
    // From 0, SemaphoreMax - 1 leaves room for one more, so releasing 5 adds just 1. The negative
    // release must change nothing.
    data->ReleaseSemaphore(TQ7Data::SemaphoreMax - 1);
    data->ReleaseSemaphore(5);
    data->ReleaseSemaphore(-3);
    EXPECT_EQ(data->Semaphore.available(), TQ7Data::SemaphoreMax);
}

// ---- Calculation thread seam ----

TEST_F(DocumentTest, WithoutAThreadSuspendAndResumeDoNothing)
{
    EXPECT_EQ(data->CalcThread, nullptr);
    data->SuspendCalc();
    data->ResumeCalc();
    // This second resume has no suspend to match, and the count must stay at 0 instead of going to
    // -1.
    data->ResumeCalc();
    EXPECT_EQ(data->SuspendCount(), 0);
}

TEST_F(DocumentTest, SuspensionsNestAndTheThreadStartsOnTheFirstResume)
{
    // The factory has to be in place before the document is built, since the document gets its
    // thread from it.
    SetModelCalcThreadFactory(&FakeCalcThread::Create);
    {
        // The inner block makes the document's destructor run before the termination counts are
        // checked.
        TQ7Data doc;
        doc.SetChild(&window);
        EXPECT_EQ(ThreadLog().Created, 1);
        EXPECT_EQ(ThreadLog().Data, &doc);
        // Created suspended: a suspend/resume pair around work does not start it.
        doc.SuspendCalc();
        doc.ResumeCalc();
        EXPECT_EQ(ThreadLog().Resumes, 0);
        EXPECT_EQ(ThreadLog().Suspends, 0);

        doc.ResumeCalc();   // the main window starts it
        // Only the outermost steps reach the thread. The new document acts as if it held one
        // suspension already: the pair above goes to two and back to one, and this resume brings
        // it to zero and wakes the thread.
        EXPECT_EQ(ThreadLog().Resumes, 1);
        doc.SuspendCalc();
        doc.SuspendCalc();
        // Two suspends are open, so this resume only lowers the count from 2 to 1 and the thread
        // stays asleep. The next one reaches 0 and gives the second Resume.
        doc.ResumeCalc();
        EXPECT_EQ(ThreadLog().Suspends, 1);
        EXPECT_EQ(ThreadLog().Resumes, 1);
        doc.ResumeCalc();
        EXPECT_EQ(ThreadLog().Resumes, 2);
        doc.ResumeCalc();   // more resumes than suspends change nothing
        EXPECT_EQ(ThreadLog().Resumes, 2);
        EXPECT_EQ(doc.SuspendCount(), 0);
    }
    // Destroying the document ends the thread after waking it from its wait.
    EXPECT_EQ(ThreadLog().Terminations, 1);
    // One unit was available when the thread was told to end, so a thread waiting on the semaphore
    // can wake and finish. Terminating first could leave it blocked.
    EXPECT_EQ(ThreadLog().SemaphoreAtTermination, 1);
}

TEST_F(DocumentTest, InvalidateRunsWithTheThreadSuspended)
{
    SetModelCalcThreadFactory(&FakeCalcThread::Create);
    // The fixture's document was made before the factory was set, so it is replaced by one that
    // has a thread.
    data = std::make_unique<TQ7Data>();
    data->SetChild(&window);
    data->ResumeCalc();
    TQ7TopNode* root = MakeRoot();
    AddPosition(root, QStringLiteral("p"));
    root->Invalidate();
    EXPECT_EQ(ThreadLog().Suspends, 1);
    // One of the two resumes is the starting ResumeCalc above; the other closes the suspension
    // made around the invalidation.
    EXPECT_EQ(ThreadLog().Resumes, 2);
    EXPECT_EQ(data->SuspendCount(), 0);
}

// ---- Saving ----

void WriteSymbol(TQ7Data& doc, QIODevice& stream)
{
    // The writer runs with the calculation suspended.
    stream.write(QByteArray("<KOSZTORYS symbol=\"") + doc.Symbol.toUtf8() + "\" suspended=\""
                 + QByteArray::number(doc.SuspendCount()) + "\"/>\r");
}

// Stands in for a writer that breaks off with a message, which the save must pass on to the user.
void FailingWriter(TQ7Data&, QIODevice&)
{
    throw q7::Exception(QStringLiteral("Błąd zapisu"));
}

class SavingTest : public DocumentTest {
protected:
    void TearDown() override
    {
        // The writer is set through a free function and would outlast the test, so it is taken out
        // before the base fixture cleans up.
        SetModelEstimateWriter(nullptr);
        DocumentTest::TearDown();
    }
};

TEST_F(SavingTest, SaveToFileWritesThroughTheEstimateWriterAndClearsModified)
{
    // A thread is needed here: without one SuspendCount stays 0 and the writer could not show that
    // saving suspends the calculation.
    SetModelCalcThreadFactory(&FakeCalcThread::Create);
    data = std::make_unique<TQ7Data>();
    data->SetChild(&window);
    data->ResumeCalc();
    data->Symbol = QStringLiteral("K1");
    data->SetModified(true);
    SetModelEstimateWriter(&WriteSymbol);
    const QString name = QDir(q7test::freshDir(QStringLiteral("save"))).filePath(QStringLiteral("a.q7x"));
    {
        QFile old(name);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // The old content is longer than the new, so any x left at the end would show that the
        // file was not cut to its new length.
        old.write(QByteArray(200, 'x'));
    }
    ASSERT_TRUE(data->SaveToFile(name));
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The writer saw a count of 1 while it ran, and the count is back to 0 after the save.
    EXPECT_EQ(f.readAll(), QByteArray("<KOSZTORYS symbol=\"K1\" suspended=\"1\"/>\r"));
    EXPECT_FALSE(data->IsModified());
    EXPECT_EQ(data->SuspendCount(), 0);
    EXPECT_TRUE(BoxTexts().isEmpty());
}

enum class Writer { Works, Fails };

struct SaveFailureCase {
    const char* name;
    Writer writer;
    bool badPath;
    const char* message;  // after "Niepowodzenie zapisu pliku kosztorysu.\n\r"; empty: any system text
};

void PrintTo(const SaveFailureCase& c, std::ostream* os)
{
    *os << c.name;
}


// Covers a file that cannot be created and a writer that throws. In both, SaveToFile must return
// false and report the failure itself, not let an exception out.
class SaveFailureTest : public SavingTest, public ::testing::WithParamInterface<SaveFailureCase> {};

TEST_P(SaveFailureTest, AFailedSaveIsReportedAndTheDocumentStaysModified)
{
    const SaveFailureCase c = GetParam();
    SetModelEstimateWriter(c.writer == Writer::Works ? &WriteSymbol : &FailingWriter);
    data->SetModified(true);
    const QString dir = q7test::freshDir(QStringLiteral("fail"));
    // The folders nie and ma do not exist in the fresh directory, so creating the file fails
    // although the writer itself works.
    const QString name = c.badPath ? dir + QStringLiteral("/nie/ma/a.q7x") : dir + QStringLiteral("/a.q7x");
    EXPECT_FALSE(data->SaveToFile(name));
    // The flag must survive a failed save, or the document would pass for saved while its changes
    // are not on disk.
    EXPECT_TRUE(data->IsModified());
    ASSERT_EQ(BoxTexts().size(), 1);
    const QString text = BoxTexts().first();
    // The fixed sentence ends in \n\r, in this order, and the reason for the failure follows
    // directly.
    const QString head = QStringLiteral("Niepowodzenie zapisu pliku kosztorysu.\n\r");
    ASSERT_TRUE(text.startsWith(head)) << text.toStdString();
    // The text for a path that cannot be created comes from the system and may differ between
    // platforms, so only its presence is checked.
    if (*c.message)
        EXPECT_EQ(text.mid(head.size()), QString::fromUtf8(c.message));
    else
        EXPECT_GT(text.size(), head.size());
    EXPECT_EQ(prompts->boxes.first().caption, QStringLiteral("Błąd"));
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveFailureTest,
                         ::testing::Values(SaveFailureCase{"PathCannotBeCreated", Writer::Works, true, ""},
                                           SaveFailureCase{"WriterFails", Writer::Fails, false, "Błąd zapisu"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Whole-estimate calculation ----

TEST_F(DocumentTest, CalculateEstimateSumsTheTreeWithAWorkingCopyOfTheCharges)
{
    // One position sits in a chapter and one directly under the root, so the sum has to cover both
    // depths. The kind 10 row gives R = 10 * 3 = 30 and the kind 40 row gives S = 50 * 2 = 100.
    TQ7TopNode* root = MakeRoot();
    TQ7TopNode* chapter = AddChapter(root, QStringLiteral("A"));
    TQ7DatNode* a = AddPosition(chapter, QStringLiteral("a"));
    TQ7DatNode* b = AddPosition(root, QStringLiteral("b"));
    AddRow(a, 10, QStringLiteral("999-1"), 10.0, 3.0);
    AddRow(b, 40, QStringLiteral("12345-2"), 50.0, 2.0);
    TQ7Scaf* scaf = data->Scafs->Add();
    // Values left from an earlier run: the calculation must start by setting the hours to 0 and
    // the settled mark to false.
    scaf->RunHours = 12;
    scaf->Settled = true;

    TChgsRec charges;
    InitCharges(charges);
    // The 99 is a marker that must stay in the caller's set, while the working copy starts with
    // its accumulators at 0.
    charges.Item(1).Accumulator = 99;
    TChgsResults results;
    // A stale symbol, to show that the results are set up afresh and not added to what the caller
    // passed in.
    results.Row(1).RowSymbol = QStringLiteral("XX");
    data->CalculateEstimate(charges, *data->Variant, results);
    EXPECT_DOUBLE_EQ(BaseOf(results, QStringLiteral("R")), 30.0);
    EXPECT_DOUBLE_EQ(BaseOf(results, QStringLiteral("S")), 100.0);
    EXPECT_EQ(results.Row(1).RowSymbol, QStringLiteral("R"));
    EXPECT_EQ(charges.Item(1).Accumulator, 99);   // the caller's set is not touched
    // The calculation is reached twice, once for each position. The address shows that it was
    // given another set than the caller's, and the stored copy shows what that set held at the
    // first call.
    ASSERT_EQ(calculation.ChargesSeen.size(), 2);
    EXPECT_NE(calculation.ChargesSeen.first(), &charges);
    EXPECT_EQ(calculation.ChargesCopies.first().Item(1).Accumulator, 0);
    EXPECT_EQ(scaf->RunHours, 0);
    EXPECT_FALSE(scaf->Settled);
    // The nodes' own tables are left alone.
    EXPECT_DOUBLE_EQ(BaseOf(a->Results, QStringLiteral("R")), 0.0);
}

// ---- Tree view ----

TEST_F(DocumentTest, FillTreeGivesEveryNodeAnItemWithCaptionAndOverlay)
{
    TQ7TopNode* root = MakeRoot(QStringLiteral("Dom"));
    TQ7TopNode* chapter = AddChapter(root, QStringLiteral("Ściany"));
    TQ7DatNode* p = AddPosition(chapter, QStringLiteral("Mur"));
    TQ7DatNode* q = AddPosition(root, QStringLiteral("Dach"));
    // Made inactive before the tree is filled, so its item must get overlay 0, where the active
    // position gets 3.
    q->SetActive(false);
    FakeTreeItems items;
    data->FillTree(items);
    ASSERT_EQ(items.TopLevel.size(), 1);
    FakeTreeItem* top = items.TopLevel.first();
    EXPECT_EQ(top->ItemText, QStringLiteral("Dom"));
    EXPECT_EQ(top->Node, root);
    ASSERT_EQ(top->Children.size(), 2);
    // The caption joins the position's number, its basis and its title. The chapter is 1, so its
    // first position is 1.1.
    EXPECT_EQ(top->Children.at(0)->Children.at(0)->ItemText, QStringLiteral("1.1. KNR 2-02 0101-01 Mur"));
    // The link goes both ways: the node keeps its item in TreeNode, and the item keeps its node.
    EXPECT_EQ(static_cast<FakeTreeItem*>(p->TreeNode)->Node, p);
    EXPECT_EQ(static_cast<FakeTreeItem*>(p->TreeNode)->Overlay, 3);
    EXPECT_EQ(static_cast<FakeTreeItem*>(q->TreeNode)->Overlay, 0);

    // A node added in front of another item.
    TQ7DatNode* r = AddPosition(root, QStringLiteral("Nowa"));
    // The new node is last among the root's children, but its item goes in front of the given one:
    // the items were chapter, q and become chapter, r, q, so r is at index 1.
    data->AddTreeItems(items, top, r, q->TreeNode);
    EXPECT_EQ(top->Children.at(1)->Node, r);

    chapter->SetTitle(QStringLiteral("Ściany nośne"));
    // The new title reaches the existing item without another FillTree, and the number in front of
    // it is kept.
    EXPECT_EQ(chapter->TreeNode->Text(), QStringLiteral("1. Ściany nośne"));
}

TEST_F(DocumentTest, OneOffEquipmentRowsAreCopiedOut)
{
    const int i = data->Kjs->Add();
    data->Kjs->Rows[i].Quantity = 3;
    TQ7KjsRow row = data->GetKjsRow(i);
    // The row is returned by value, so setting 9 here must leave 3 in the document. Changes have
    // to be made in Kjs itself.
    row.Quantity = 9;
    EXPECT_EQ(data->Kjs->Rows.at(i).Quantity, 3);
    // With a single row only index 0 is valid. Both the index just past the end and a negative one
    // must throw.
    EXPECT_THROW(data->GetKjsRow(1), q7::ERangeError);
    EXPECT_THROW(data->GetKjsRow(-1), q7::ERangeError);
}

// ---- Title-page values ----

class TitleTest : public DocumentTest {
protected:
    // One field of each kind. The order matters: the form test below expects the values in the
    // order in which the fields are added here.
    void SetUp() override
    {
        DocumentTest::SetUp();
        data->TitleValues.AddField(QStringLiteral("edNazwa"), TQ7TitleKind::Text);
        data->TitleValues.AddField(QStringLiteral("meOpis"), TQ7TitleKind::Memo);
        data->TitleValues.AddField(QStringLiteral("dtData"), TQ7TitleKind::Date);
        data->TitleValues.AddField(QStringLiteral("ceKwota"), TQ7TitleKind::Number);
        data->TitleValues.AddField(QStringLiteral("cbInne"), TQ7TitleKind::Other);
    }
};

// One call of SetTitleValue on a field with a known earlier value. Where before and after are the
// same, the new value must have been refused.
struct SetValueCase {
    const char* name;
    const char* field;
    QVariant value;
    QVariant before;   // the field's value first
    QVariant after;    // what GetTitleValue gives then
};

void PrintTo(const SetValueCase& c, std::ostream* os)
{
    *os << c.name;
}


class SetTitleValueTest : public TitleTest, public ::testing::WithParamInterface<SetValueCase> {};

TEST_P(SetTitleValueTest, EachKindTakesTheValueInItsOwnWay)
{
    const SetValueCase c = GetParam();
    const QString field = QString::fromLatin1(c.field);
    // The earlier value is put straight into the field, past the conversions of SetTitleValue, so
    // that only the call under test is judged.
    data->TitleValues.Find(field)->Value = c.before;
    data->SetTitleValue(field, c.value);
    EXPECT_EQ(data->GetTitleValue(field), c.after);
}

// Text keeps its outer spaces, while a memo trims each line and turns a lone \n or \r into \r\n.
// An unusable date or number leaves the old value, but a blank or invalid date clears it. Numbers
// take a point, not a comma, and are rounded to two decimals: 12.345 gives 12.35.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetTitleValueTest,
    ::testing::Values(
        SetValueCase{"TextTakesText", "edNazwa", QStringLiteral(" Szkoła "), QVariant(), QStringLiteral(" Szkoła ")},
        SetValueCase{"NameIgnoresCase", "EDNAZWA", QStringLiteral("x"), QVariant(), QStringLiteral("x")},
        SetValueCase{"MemoNormalisesAndTrimsLines", "meOpis", QStringLiteral(" a \nb  \r c"), QVariant(),
                     QStringLiteral("a\r\nb\r\nc")},
        SetValueCase{"DateFromText", "dtData", QStringLiteral(" 2024-02-29 "), QVariant(), QDate(2024, 2, 29)},
        SetValueCase{"DateDirect", "dtData", QDate(2023, 1, 5), QVariant(), QDate(2023, 1, 5)},
        SetValueCase{"UnreadableDateIgnored", "dtData", QStringLiteral("29.02.2024"), QDate(2020, 5, 1),
                     QDate(2020, 5, 1)},
        SetValueCase{"ImpossibleDateIgnored", "dtData", QStringLiteral("2023-02-30"), QDate(2020, 5, 1),
                     QDate(2020, 5, 1)},
        // No date is no date: once the field kept the one it had (a new page's today).
        SetValueCase{"EmptyDateTextEmptiesTheField", "dtData", QStringLiteral("  "), QDate(2020, 5, 1), QVariant()},
        SetValueCase{"InvalidDateEmptiesTheField", "dtData", QDate(), QDate(2020, 5, 1), QVariant()},
        SetValueCase{"DateBeyondThePageIgnored", "dtData", QDate(999, 12, 31), QDate(2020, 5, 1), QDate(2020, 5, 1)},
        SetValueCase{"NumberFromText", "ceKwota", QStringLiteral("1234.5"), QVariant(), 1234.5},
        SetValueCase{"NumberDirect", "ceKwota", 17, QVariant(), 17.0},
        // Once 0 without a word; now left as it was, as an unreadable date is.
        SetValueCase{"NumberNotConvertingIgnored", "ceKwota", QStringLiteral("12,5"), 3.0, 3.0},
        SetValueCase{"NumberBeyondAnyAmountIgnored", "ceKwota", 1e15, 3.0, 3.0},
        SetValueCase{"NumberKeptInTwoDecimals", "ceKwota", QStringLiteral("12.345"), 3.0, 12.35},
        SetValueCase{"OtherGivesNothing", "cbInne", QStringLiteral("x"), QVariant(), QVariant()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TitleTest, AnUnknownNameIsIgnoredAndGivesNothing)
{
    data->SetTitleValue(QStringLiteral("brak"), QStringLiteral("x"));
    // Still the five fields of SetUp: setting an unknown name must not add a field.
    EXPECT_EQ(data->TitleValues.Count(), 5);
    EXPECT_FALSE(data->GetTitleValue(QStringLiteral("brak")).isValid());
}

TEST_F(TitleTest, ValuesWrittenAsWartosciReadBackIncludingLineBreaks)
{
    // Quotes, an ampersand, angle brackets and Polish letters each have to survive being written
    // into an attribute and read back.
    data->SetTitleValue(QStringLiteral("edNazwa"), QStringLiteral("Firma \"Ąś\" & <syn>"));
    data->SetTitleValue(QStringLiteral("meOpis"), QStringLiteral("pierwszy\r\ndrugi\r\n\r\nczwarty"));
    data->SetTitleValue(QStringLiteral("dtData"), QDate(2024, 12, 31));
    data->SetTitleValue(QStringLiteral("ceKwota"), 1500.25);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The text expected below starts its fields with two spaces, so indenting is set here and not
    // left to whatever was in force.
    SetXmlIndent(true, 2);
    data->WriteTitleValues(buffer);
    const QString text = BytesText(bytes);
    EXPECT_TRUE(text.startsWith(QStringLiteral("<WARTOSCI>\r  <edNazwa wartosc=\"Firma &quot;Ąś&quot; &amp; &lt;syn&gt;\">\r"
                                               "  </edNazwa>\r")))
        << text.toStdString();
    // Line breaks are written as character references because an XML parser turns raw ones in an
    // attribute into spaces. The empty third line shows up as two pairs in a row.
    EXPECT_TRUE(text.contains(QStringLiteral("<meOpis wartosc=\"pierwszy&#13;&#10;drugi&#13;&#10;&#13;&#10;czwarty\">")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("<dtData wartosc=\"2024-12-31\">")));
    EXPECT_TRUE(text.contains(QStringLiteral("<ceKwota wartosc=\"1500.25\">")));
    // A field without a value is still written, with an empty attribute.
    EXPECT_TRUE(text.contains(QStringLiteral("<cbInne wartosc=\"\">")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("</WARTOSCI>\r")));

    TQ7Data fresh;
    fresh.TitleValues = data->TitleValues;
    for (qsizetype i = 0; i < fresh.TitleValues.Count(); ++i)
        fresh.TitleValues.AddField(fresh.TitleValues.Item(i).Name, fresh.TitleValues.Item(i).Kind);
    FQ7CXml().LoadFromXml(bytes);
    fresh.ReadTitleValues(FQ7CXml().DocumentElement());
    // cbInne is left out, since a field of the Other kind gives no value to compare.
    for (const char* name : {"edNazwa", "meOpis", "dtData", "ceKwota"})
        EXPECT_EQ(fresh.GetTitleValue(QString::fromLatin1(name)), data->GetTitleValue(QString::fromLatin1(name))) << name;
    EXPECT_EQ(fresh.GetTitleValue(QStringLiteral("meOpis")).toString(),
              QStringLiteral("pierwszy\r\ndrugi\r\n\r\nczwarty"));
}

// With Beta on, title values are read from and written to the window's title document instead of
// the TitleValues fields.
TEST_F(TitleTest, BetaModeUsesTheTitlePageDocument)
{
    SetSetting(QStringLiteral("Beta"), QStringLiteral("1"));
    FakeTitleDoc doc;
    doc.Fields.insert(QStringLiteral("KOSZTORYS_NAZWA"), QStringLiteral("stara"));
    // With no title document attached the value is dropped without an error; it is not kept for a
    // document that comes later.
    data->SetTitleValue(QStringLiteral("KOSZTORYS_NAZWA"), QStringLiteral("nowa"));   // no document yet
    EXPECT_EQ(doc.Fields.value(QStringLiteral("KOSZTORYS_NAZWA")), QStringLiteral("stara"));
    window.Doc = &doc;
    data->SetTitleValue(QStringLiteral("KOSZTORYS_NAZWA"), QStringLiteral("nowa"));
    // This name is a TitleValues field but not one of the title document's. Beta mode must not
    // fall back to the field, so both checks below find nothing.
    data->SetTitleValue(QStringLiteral("edNazwa"), QStringLiteral("pole okna"));
    EXPECT_EQ(data->GetTitleValue(QStringLiteral("KOSZTORYS_NAZWA")), QVariant(QStringLiteral("nowa")));
    EXPECT_EQ(data->TitleValues.Find(QStringLiteral("edNazwa"))->Value, QVariant());
    EXPECT_FALSE(data->GetTitleValue(QStringLiteral("edNazwa")).isValid());
}

// Records each call in order, so a test can check the sequence of the fields as well as their
// values.
class FakeForm : public TQ7FormValues {
public:
    QList<QPair<QString, QVariant>> Values;
    void SetValue(const QString& fieldName, const QVariant& value) override { Values.append({fieldName, value}); }
};

TEST_F(TitleTest, TitleValuesGoToAFormInFieldOrder)
{
    data->SetTitleValue(QStringLiteral("edNazwa"), QStringLiteral("A"));
    data->SetTitleValue(QStringLiteral("dtData"), QStringLiteral("2024-01-02"));
    data->SetTitleValue(QStringLiteral("ceKwota"), QStringLiteral("7"));
    FakeForm form;
    data->TitleValuesToDoc(form);
    // All five fields are sent, including meOpis and cbInne, which were not set. That is why the
    // date is at index 2 and the number at 3.
    ASSERT_EQ(form.Values.size(), 5);
    EXPECT_EQ(form.Values.at(0), (QPair<QString, QVariant>(QStringLiteral("edNazwa"), QStringLiteral("A"))));
    // The form gets the converted values: the text "2024-01-02" arrives as a QDate, and "7" as the
    // number 7.0.
    EXPECT_EQ(form.Values.at(2).second, QVariant(QDate(2024, 1, 2)));
    EXPECT_EQ(form.Values.at(3).second, QVariant(7.0));
    // A field of the Other kind has no value to give, so the form gets a row of seven asterisks in
    // its place.
    EXPECT_EQ(form.Values.at(4), (QPair<QString, QVariant>(QStringLiteral("cbInne"), QStringLiteral("*******"))));
}

}
