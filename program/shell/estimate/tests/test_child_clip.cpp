// Chapters and positions moved between estimate windows through the clipboard, and whole
// estimates merged in at the current node.
#include "childtest.h"

#include <Q7CCalcThread.h>
#include <Q7CChildRms.h>
#include <Q7CPosPanel.h>
#include <Q7CRmsModel.h>
#include <q7/codec.h>
#include <q7/modal.h>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTextEdit>

using namespace childtest;

namespace {

// Fixture for tests that move nodes by two routes: Copy or Cut followed by Paste through the
// clipboard, and a merge whose file and text choice come from services->merge. Each test builds
// its files in dir, opens them as windows, selects a node by title and then compares results.
// Shape strings show where nodes landed, Ids shows whether ids clash, and prompts->boxes holds the
// messages raised.
class ClipTest : public ChildTest {
protected:
    void SetUp() override
    {
        ChildTest::SetUp();
        // Text left on the clipboard by other code in the process would make CanPaste depend on
        // the order of the tests.
        QGuiApplication::clipboard()->clear();
    }
    // The clipboard is the process's: the next tests find it empty.
    void TearDown() override
    {
        QGuiApplication::clipboard()->clear();
        ChildTest::TearDown();
    }
    TMDIChild* OpenSample(const QString& name)
    {
        return Open(WriteSample(dir + u'/' + name + QStringLiteral(".q7x")));
    }
    static TQ7CTreeItem* Item(TMDIChild* w, const char* title) { return ItemTitled(w->TreeView(), QString::fromUtf8(title)); }
    // An ASSERT in a helper leaves the helper alone, which is also why it must return void: after
    // a failed selection the calling test runs on with the old current node.
    static void Select(TMDIChild* w, const char* title) { ASSERT_TRUE(w->SelectItem(Item(w, title))); }
    // Puts arbitrary bytes under the estimate format, with the decoded text beside it, so a test
    // can hand Paste content that Copy would not produce. The clipboard takes ownership of the
    // mime object, so it must not be deleted here.
    static void PutEstimateText(const QByteArray& cp1250)
    {
        auto* mime = new QMimeData;
        mime->setData(QLatin1String(kEstimateMime), cp1250);
        mime->setText(q7::fromCp1250(cp1250));
        QGuiApplication::clipboard()->setMimeData(mime);
    }
    // A set swallows duplicates, so its size equals that of Nodes->List exactly when no two nodes
    // share an id. The tests compare the two sizes for that reason.
    static QSet<int32_t> Ids(TQ7Data& data)
    {
        QSet<int32_t> ids;
        for (TQ7Node* n : std::as_const(data.Nodes->List))
            ids.insert(n->Id);
        return ids;
    }
};

TEST_F(ClipTest, CopiedSubtreeArrivesInAnotherWindowWithItsLinesAndInputs)
{
    struct Case {
        const char* name;
        const char* copied;
        const char* at;     // selected in the receiving window
        const char* shape;  // of the receiving estimate
    };
    // The node selected in the receiving window decides the place: a chapter or the root takes the
    // copy as its last child, a position gets it inserted before itself. With B1 pasted at a2,
    // A(a1,a2) becomes A(a1,B1(c1),a2).
    const Case cases[] = {
        {"chapter into a chapter: last child", "B", "A", "Kosztorys(A(a1,a2,B(b1,B1(c1))),B(b1,B1(c1)))"},
        {"chapter at a position: before it", "B1", "a2", "Kosztorys(A(a1,B1(c1),a2),B(b1,B1(c1)))"},
        {"position into the root: last child", "a1", "Kosztorys", "Kosztorys(A(a1,a2),B(b1,B1(c1)),a1)"},
    };
    // Numbers the files, so that each case opens a pair of its own: z1 and do1, then z2 and do2.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case left its copy here, and CanPaste is expected to be false before this
        // case copies.
        QGuiApplication::clipboard()->clear();
        TMDIChild* from = OpenSample(QStringLiteral("z%1").arg(++n));
        TMDIChild* to = OpenSample(QStringLiteral("do%1").arg(n));
        ASSERT_TRUE(from && to);
        Select(from, c.copied);
        EXPECT_FALSE(from->CanPaste());
        from->Copy();
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        ASSERT_TRUE(mime && mime->hasFormat(QLatin1String(kEstimateMime)));
        // The payload is a whole XML document that names its encoding, since the bytes are
        // Windows-1250 and not the UTF-8 a parser would assume without a declaration.
        EXPECT_TRUE(mime->data(QLatin1String(kEstimateMime)).startsWith("<?xml version=\"1.0\" encoding=\"Windows-1250\""));
        EXPECT_TRUE(mime->text().contains(QStringLiteral("Długość")));   // readable text beside it
        Select(to, c.at);
        EXPECT_TRUE(to->CanPaste());
        to->Paste();
        EXPECT_TRUE(prompts->boxes.isEmpty()) << S(Boxes().join(u'|'));
        EXPECT_EQ(Shape(to->Data().Nodes->Root), QString::fromUtf8(c.shape));
        // The tree view is compared as well as the data: a paste has to add the items to both, and
        // either could be right without the other.
        EXPECT_EQ(ItemShape(to->TreeView()->topLevelItem(0)), QString::fromUtf8(c.shape));
        EXPECT_TRUE(to->Data().IsModified());
        // Every pasted position came with its measurement line and its input.
        int positions = 0;
        // Nodes->List is flat and holds chapters too; the cast picks out the positions, old and
        // pasted alike.
        for (TQ7Node* node : std::as_const(to->Data().Nodes->List))
            if (auto* pos = dynamic_cast<TQ7DatNode*>(node)) {
                ++positions;
                EXPECT_EQ(pos->Survays->GetCount(), 1) << S(pos->Title);
                EXPECT_EQ(pos->Naks->List.size(), 1) << S(pos->Title);
            }
        // The expected count is read from the shape itself. The pattern is case sensitive, so b1
        // counts and the chapter B1 does not: the first case has a1, a2, b1, c1, b1, c1, which
        // makes 6.
        EXPECT_EQ(positions, QString::fromUtf8(c.shape).count(QRegularExpression(QStringLiteral("[a-c]1|a2"))));
        EXPECT_EQ(Ids(to->Data()).size(), to->Data().Nodes->List.size());
        EXPECT_EQ(RunningTotals(to->Data()), WholeTotals(to->Data()));
        // Both flags are cleared so that Close meets estimates with nothing left to save.
        from->Data().SetModified(false);
        to->Data().SetModified(false);
        EXPECT_TRUE(Close(from));
        EXPECT_TRUE(Close(to));
    }
}

TEST_F(ClipTest, PastingIntoTheSourceGivesFreshIds)
{
    TMDIChild* w = OpenSample(QStringLiteral("zrodlo"));
    ASSERT_NE(w, nullptr);
    Select(w, "B");
    w->Copy();
    Select(w, "A");
    w->Paste();
    // Nothing is selected again between the two pastes, so the expected shape also requires the
    // first to leave A current. Were the pasted B current, the second copy would land inside it
    // instead of beside it.
    w->Paste();
    EXPECT_EQ(Shape(w->Data().Nodes->Root), "Kosztorys(A(a1,a2,B(b1,B1(c1)),B(b1,B1(c1))),B(b1,B1(c1)))");
    // The sample has 8 nodes with the root, and B brings 4 (B, b1, B1, c1), so two pastes make 16
    // nodes that need 16 different ids.
    EXPECT_EQ(Ids(w->Data()).size(), w->Data().Nodes->List.size());
    // The saved file reads back with the same, still unique, ids.
    const QString file = dir + QStringLiteral("/ids.q7x");
    ASSERT_TRUE(w->Save(file));
    TMDIChild* again = Open(file);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Ids(again->Data()), Ids(w->Data()));
}

// The clipboard's XML held a character outside Windows-1250 as "?": a position titled with "m²",
// an emoji or another script, with such a calculation text and input name, is pasted as it was.
TEST_F(ClipTest, CharactersOutsideTheCodePageArePastedAsTheyWere)
{
    TMDIChild* w = OpenSample(QStringLiteral("znaki"));
    ASSERT_NE(w, nullptr);
    // Characters the test fonts hold: a window drawing one no font holds has fontconfig look
    // through every font, which the leak check then finds cached.
    const QString title = QStringLiteral("Tynk 12 m² ") + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral(" Стена τοίχος");
    // The pointer is kept because the title is about to change; later it also tells the original
    // from its pasted twin.
    auto* a2 = static_cast<TQ7DatNode*>(Item(w, "a2")->Node);
    {
        // The fields are changed directly, past the window's own methods, so the data lock is
        // taken here. The block ends it before the window is asked to select and copy.
        QMutexLocker locker(&w->Data().Lock);
        a2->Title = title;
        // Each part is hard to carry in XML: "³" is not in Windows-1250, "]]>" would end a CDATA
        // section early, and a parser turns a literal CR LF into a single LF. The text survives
        // only if these are escaped on writing.
        a2->CalcText = QStringLiteral("Ściana m³ ]]>\r\n");
        a2->Naks->List.at(0)->RmsNode->RmsName = QStringLiteral("Robotnik Ω");
    }
    ASSERT_TRUE(w->SelectItem(ItemTitled(w->TreeView(), title)));
    w->Copy();
    const QByteArray copied = QGuiApplication::clipboard()->mimeData()->data(QLatin1String(kEstimateMime));
    // Characters outside the code page travel as decimal references by code point. The emoji is
    // one reference, 128512 (U+1F600), not one for each half of its UTF-16 pair, which XML does
    // not allow.
    EXPECT_TRUE(copied.contains("Tynk 12 m&#178; &#128512; &#1057;&#1090;&#1077;&#1085;&#1072; &#964;&#959;&#943;&#967;&#959;&#962;"));
    Select(w, "B1");
    w->Paste();
    EXPECT_TRUE(prompts->boxes.isEmpty()) << S(Boxes().join(u'|'));
    TQ7DatNode* pasted = nullptr;
    // Two nodes now bear the title, so the original is ruled out by address.
    for (TQ7Node* node : std::as_const(w->Data().Nodes->List))
        if (node != a2 && node->Title == title)
            pasted = dynamic_cast<TQ7DatNode*>(node);
    ASSERT_NE(pasted, nullptr) << S(Shape(w->Data().Nodes->Root));
    EXPECT_EQ(pasted->CalcText, a2->CalcText);
    ASSERT_EQ(pasted->Naks->List.size(), 1);
    EXPECT_EQ(pasted->Naks->List.at(0)->RmsNode->RmsName, QStringLiteral("Robotnik Ω"));
}

TEST_F(ClipTest, CutTakesTheNodeAwayAndThePasteBringsItBack)
{
    TMDIChild* w = OpenSample(QStringLiteral("wytnij"));
    ASSERT_NE(w, nullptr);
    Select(w, "a2");
    ASSERT_TRUE(w->CanCut());
    w->Cut();
    // Cut removes the node without asking, as the clipboard still holds it; the paste below
    // depends on that copy.
    EXPECT_TRUE(prompts->boxes.isEmpty());   // no question
    EXPECT_EQ(Shape(w->Data().Nodes->Root), "Kosztorys(A(a1),B(b1,B1(c1)))");
    Select(w, "B1");
    w->Paste();
    EXPECT_EQ(Shape(w->Data().Nodes->Root), "Kosztorys(A(a1),B(b1,B1(c1,a2)))");
}

TEST_F(ClipTest, ClipboardWithoutTheMarkerOrWithBadTextChangesNothingButSays)
{
    TMDIChild* w = OpenSample(QStringLiteral("tekst"));
    ASSERT_NE(w, nullptr);
    Select(w, "A");
    const QByteArray element = "<ELEMENT id=\"1\" typ=\"POZYCJA\" warianty=\"\"><TYTUL><![CDATA[obca]]></TYTUL></ELEMENT>";
    // Valid estimate XML as plain text only: ignored.
    QGuiApplication::clipboard()->setText(QString::fromLatin1(element));
    EXPECT_FALSE(w->CanPaste());
    w->Paste();
    // Called directly as well, so the refusal is checked at this entry too and not just behind
    // Paste.
    w->PasteNode();
    EXPECT_EQ(Shape(w->Data().Nodes->Root), "Kosztorys(A(a1,a2),B(b1,B1(c1)))");
    EXPECT_FALSE(w->Data().IsModified());
    EXPECT_TRUE(prompts->boxes.isEmpty());

    struct Case {
        const char* name;
        QByteArray bytes;
        QString message;   // start of the one message
    };
    // These carry the estimate format, so Paste does try to read them and has to report the
    // failure. An empty message here means that the wording is not checked, only that one box came
    // up.
    const Case cases[] = {
        {"unknown typ", "<ELEMENT id=\"1\" typ=\"WIERSZ\"/>", QStringLiteral("Nieznany typ węzła <WIERSZ>")},
        {"not well-formed", "<ELEMENT typ=\"POZYCJA\"><TYTUL>", QString()},
        {"empty", "", QString()},
        {"not markup", "kosztorys", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag has to be cleared for each case, because a failed paste is itself expected to
        // set it.
        w->Data().SetModified(false);
        prompts->boxes.clear();
        PutEstimateText(c.bytes);
        w->Paste();
        EXPECT_EQ(Shape(w->Data().Nodes->Root), "Kosztorys(A(a1,a2),B(b1,B1(c1)))");
        ASSERT_EQ(prompts->boxes.size(), 1);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(prompts->boxes[0].text, c.message);
        }
        EXPECT_TRUE(w->Data().IsModified());
        // Shape follows the tree down from the root, so a node left in the list but not hung in
        // the tree would escape it. The sample's 8 nodes must be the whole list.
        EXPECT_EQ(w->Data().Nodes->List.size(), 8);
    }
    // Without the declaration line the element itself is taken.
    PutEstimateText(element);
    prompts->boxes.clear();
    w->Paste();
    EXPECT_TRUE(prompts->boxes.isEmpty()) << S(Boxes().join(u'|'));
    EXPECT_EQ(Shape(w->Data().Nodes->Root), "Kosztorys(A(a1,a2,obca),B(b1,B1(c1)))");
}

// A file to merge: description, scaffolding, one-off costs and a root chapter, in that order.
QString WriteMergeFile(const QString& file)
{
    Estimate e(QStringLiteral("dolaczany"));
    e.Position(e.root, QStringLiteral("m1"), 1, 3);
    e.data.Description = {QStringLiteral("pierwsza"), QStringLiteral("druga"), QStringLiteral("trzecia")};
    e.data.Scafs->Add()->Symbol = QStringLiteral("R9");
    e.root->AssignIds();
    EXPECT_TRUE(e.Save(file));
    // The saved file is patched as raw bytes. The added element goes right before the closing tag
    // and so follows everything Save wrote, which puts the one-off costs after the scaffolding.
    QByteArray bytes = ReadBytes(file);
    // One-off costs as an element of their own (the estimate has none to write).
    bytes.replace("</KOSZTORYS>", "<KOSZTY_JEDNORAZOWE_SPRZETU></KOSZTY_JEDNORAZOWE_SPRZETU></KOSZTORYS>");
    WriteBytes(file, bytes);
    return file;
}

TEST_F(ClipTest, MergeAddsTheTreeAndTellsWhatWasSkippedInFileOrder)
{
    struct Case {
        const char* name;
        TQ7CMergeText text;
        QString description;
    };
    // The window's own description is "własny" and the file brings three lines. Skip keeps the
    // first, Append puts the file's lines after it from a new line, and Replace leaves the file's
    // lines alone.
    const Case cases[] = {
        {"skip", TQ7CMergeText::Skip, QStringLiteral("własny")},
        {"append", TQ7CMergeText::Append, QStringLiteral("własny\npierwsza\ndruga\ntrzecia")},
        {"replace", TQ7CMergeText::Replace, QStringLiteral("pierwsza\ndruga\ntrzecia")},
    };
    const QString mergeFile = WriteMergeFile(dir + QStringLiteral("/dolacz.q7x"));
    const QByteArray text = ReadBytes(mergeFile);
    // The order of the boxes expected below rests on this order in the file, so it is checked
    // before any merge.
    ASSERT_LT(text.indexOf("<RUSZTOWANIA"), text.indexOf("<KOSZTY_JEDNORAZOWE_SPRZETU"));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMDIChild* w = OpenSample(QStringLiteral("cel%1").arg(++n));
        ASSERT_NE(w, nullptr);
        w->DescEdit()->setPlainText(QStringLiteral("własny"));
        // Typing the description counts as a change; the flag is cleared so that the later check
        // sees what the merge did.
        w->Data().SetModified(false);
        const QString symbol = w->Data().Symbol;
        Select(w, "B");
        prompts->boxes.clear();
        // This is the answer the merge dialog would give, so it has to be in place before the
        // action is triggered.
        services->merge = TQ7CMergeChoice{mergeFile, c.text};
        w->Action(QStringLiteral("mnuMerge"))->trigger();
        EXPECT_EQ(Boxes(), (QStringList{"Pominięto rusztowania", "Pominięto koszty jednorazowe sprzętu"}));
        // The file's root does not dissolve into the receiving one: it arrives as a chapter named
        // Kosztorys, the last child of the selected B, with m1 under it.
        EXPECT_EQ(Shape(w->Data().Nodes->Root), "Kosztorys(A(a1,a2),B(b1,B1(c1),Kosztorys(m1)))");
        EXPECT_EQ(w->DescEdit()->toPlainText(), c.description);
        // The merged file has a symbol of its own, which must not replace that of the receiving
        // estimate.
        EXPECT_EQ(w->Data().Symbol, symbol);
        EXPECT_TRUE(w->Data().IsModified());
        EXPECT_EQ(Ids(w->Data()).size(), w->Data().Nodes->List.size());
        w->Data().SetModified(false);
        EXPECT_TRUE(Close(w));
    }
}

TEST_F(ClipTest, FailedMergeSaysWhyAndStillMarksTheEstimate)
{
    struct Case {
        const char* name;
        QByteArray bytes;   // empty: no file
        QString message;
    };
    const Case cases[] = {
        {"no file", QByteArray(), QString()},
        {"empty estimate", "<?xml version=\"1.0\"?><KOSZTORYS symbol=\"x\"/>", QStringLiteral("Pusty kosztorys")},
        {"two estimates", "<R><KOSZTORYS><A/></KOSZTORYS><KOSZTORYS><A/></KOSZTORYS></R>",
         QStringLiteral("Dokument zawiera kilka węzłów o nazwie <KOSZTORYS>")},
        {"unknown typ", "<KOSZTORYS><ELEMENT typ=\"X\"/></KOSZTORYS>", QStringLiteral("Nieznany typ węzła <X>")},
        // A byte Windows-1250 leaves undefined is no text, as one that is no UTF-8 is none.
        {"an undefined byte", "<?xml version=\"1.0\" encoding=\"Windows-1250\"?>\r<KOSZTORYS><ELEMENT id=\"1\" "
                              "typ=\"ROZDZIAL\"><TYTUL>X\x98</TYTUL></ELEMENT></KOSZTORYS>",
         QStringLiteral("Niepoprawny plik XML <%1>: bajty niepoprawne w kodowaniu Windows-1250 (wiersz 2, znak 51)")},
        {"a byte that is no UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r<KOSZTORYS><ELEMENT id=\"1\" "
                                    "typ=\"ROZDZIAL\"><TYTUL>X\x98</TYTUL></ELEMENT></KOSZTORYS>",
         QStringLiteral("Niepoprawny plik XML <%1>: bajty niepoprawne w kodowaniu UTF-8 (wiersz 2, znak 51)")},
    };
    TMDIChild* w = OpenSample(QStringLiteral("nieudany"));
    ASSERT_NE(w, nullptr);
    Select(w, "A");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new path for each case; the first case writes nothing, so m1.q7x does not exist when
        // the merge asks for it.
        const QString file = dir + QStringLiteral("/m%1.q7x").arg(++n);
        if (!c.bytes.isEmpty())
            WriteBytes(file, c.bytes);
        w->Data().SetModified(false);
        prompts->boxes.clear();
        services->merge = TQ7CMergeChoice{file, TQ7CMergeText::Skip};
        w->MergeEstimate();
        ASSERT_EQ(prompts->boxes.size(), 1);
        if (!c.message.isEmpty()) {
            // The path is filled in only where the message has a place for it, as QString::arg
            // warns when there is no marker to replace.
            EXPECT_EQ(prompts->boxes[0].text, c.message.contains(QLatin1String("%1")) ? c.message.arg(file) : c.message);
        }
        EXPECT_EQ(Shape(w->Data().Nodes->Root), "Kosztorys(A(a1,a2),B(b1,B1(c1)))");
        // A merge that fails after the file was chosen leaves the tree as it was and yet marks the
        // estimate modified; a change to the error path has to keep both.
        EXPECT_TRUE(w->Data().IsModified());
    }
    // A refused dialog does nothing at all.
    w->Data().SetModified(false);
    prompts->boxes.clear();
    // An empty choice stands for a cancelled dialog, and the merge must then stop before it marks
    // anything.
    services->merge.reset();
    w->MergeEstimate();
    EXPECT_TRUE(prompts->boxes.isEmpty());
    EXPECT_FALSE(w->Data().IsModified());
}

// A local material "9000001-0 cegła" (szt.) on a new row of the position, priced by the input.
void AddCegla(Estimate& e, TQ7DatNode* pos, double price)
{
    TRmsCode key;
    ParseNakCodeOfKind(20, QStringLiteral("9000001-0"), key);
    const q7::Currency p = q7::Currency::fromDouble(price);
    auto* row = new TQ7NakEx(&e.data);
    row->Code = key;
    row->OldCode = key;
    row->Node = pos;
    row->Norm = 1;
    row->OldNorm = 1;
    row->Flags = NakFlagActive;
    row->Group = 1;
    row->Mark = u' ';
    row->Price = p;
    // Held to the end of the function, since the input cache, the input's users and the position's
    // rows change together.
    QMutexLocker locker(&e.data.Lock);
    TRmsNode* cached = e.data.RmsCache->FindOrAdd(key, u' ', 0, true, false, 2, p);
    // Name and unit are set by code, so the input has to be in the cache first.
    e.data.RmsCache->SetNameAndUnit(key, UnitCode(QStringLiteral("szt.")), QStringLiteral("cegła"));
    // A local input has no list to take a price from: the estimate's own.
    cached->Owner->ChangePrice(cached, p);
    // The link runs both ways: the row points to its input and the input lists the row among its
    // users. Setting one side alone would leave the pair inconsistent, and the join test checks
    // both.
    row->SetRmsNode(cached);
    cached->Users->Add(row);
    pos->Naks->InsertSorted(row);
}

// Kosztorys: A (a1, a2), B (b1), where a1 uses cegła at the price.
QString WriteWithCegla(const QString& file, double price)
{
    Estimate e(QStringLiteral("cegla"));
    TQ7TopNode* a = e.Chapter(e.root, QStringLiteral("A"));
    // Only a1 gets the input, so an estimate written here and joined with another has exactly two
    // rows of this code.
    AddCegla(e, e.Position(a, QStringLiteral("a1"), 2, 10), price);
    e.Position(a, QStringLiteral("a2"), 3, 20);
    TQ7TopNode* b = e.Chapter(e.root, QStringLiteral("B"));
    e.Position(b, QStringLiteral("b1"), 4, 5);
    EXPECT_TRUE(e.Save(file));
    return file;
}

// A merged or pasted input joins the estimate's own of its code: one input, every row of the
// code on it, at the estimate's price, and the saved file holds it once. The position shown, now one place
// further down, shows its new number.
TEST_F(ClipTest, MergedAndPastedInputsJoinTheEstimatesOwn)
{
    struct Case {
        const char* name;
        const char* input;   // the name of the input merged
        // Makes the receiving window; the merge file (empty: a paste from the clipboard).
        std::function<std::pair<TMDIChild*, QString>()> setUp;
        double inputPrice;   // of the one input afterwards; < 0: not compared
        double rowPrice;     // of every row of its code afterwards
    };
    const Case cases[] = {
        // A row price of its own beside the input's estimate price of 0.
        {"added through the input dialog, merged from its own saved file", "murarz",
         [this] {
             TMDIChild* w = Open(WriteSample(dir + QStringLiteral("/dialog.q7x")));
             Select(w, "a1");
             q7::ScriptedModalGuard modal;
             // The step has to be queued before the action is triggered, because the dialog is
             // modal and the trigger does not come back until it closes.
             modal.steps << [](QDialog& d) {
                 d.findChild<QRadioButton*>(QStringLiteral("rbLocal"))->click();
                 auto* edCode = d.findChild<QLineEdit*>(QStringLiteral("edCode"));
                 edCode->setText(QStringLiteral("91"));
                 // setText does not emit textEdited, which Qt keeps for typing by the user, so the
                 // signal is sent by hand for the dialog to react to the code.
                 emit edCode->textEdited(QStringLiteral("91"));
                 d.findChild<QLineEdit*>(QStringLiteral("edUnit"))->setText(QStringLiteral("r-g"));
                 d.findChild<QPlainTextEdit*>(QStringLiteral("edName"))->setPlainText(QStringLiteral("murarz"));
                 d.findChild<QLineEdit*>(QStringLiteral("edNakPrice"))->setText(QStringLiteral("30,00"));
                 d.findChild<QCheckBox*>(QStringLiteral("cbNakPriceFix"))->setChecked(true);
                 d.accept();
             };
             w->Action(QStringLiteral("mnuNakAddR"))->trigger();
             EXPECT_EQ(modal.names, QStringList{QStringLiteral("FQ7CLocalAdd")});
             const QString saved = dir + QStringLiteral("/dialog-saved.q7x");
             EXPECT_TRUE(w->Save(saved));
             // The window merges the file it has just written, so the input coming in has the very
             // code of the one already there.
             return std::make_pair(w, saved);
         },
         -1, 30},
        {"merged at another price", "cegła",
         [this] {
             TMDIChild* w = Open(WriteWithCegla(dir + QStringLiteral("/own.q7x"), 30));
             // The two estimates hold the same code at 30 and at 25. The expected 30 shows that
             // the receiving estimate's price wins and that the merged row is repriced to it.
             return std::make_pair(w, WriteWithCegla(dir + QStringLiteral("/other.q7x"), 25));
         },
         30, 30},
        {"pasted from another estimate at another price", "cegła",
         [this] {
             TMDIChild* from = Open(WriteWithCegla(dir + QStringLiteral("/from.q7x"), 25));
             Select(from, "a1");
             // The copy is taken before the receiving window is even opened; the clipboard alone
             // carries it across. The source window stays open until the clean-up at the end.
             from->Copy();
             TMDIChild* w = Open(WriteWithCegla(dir + QStringLiteral("/to.q7x"), 30));
             return std::make_pair(w, QString());
         },
         30, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QGuiApplication::clipboard()->clear();
        const auto [w, mergeFile] = c.setUp();
        ASSERT_NE(w, nullptr);
        Select(w, "a2");
        // a2 is a position, so the new node goes in before it and its number changes. The panel
        // must stay on the same node and still show the new number.
        TQ7Node* shown = Item(w, "a2")->Node;
        const QString numberBefore = w->PosPanel()->edPos->text();
        prompts->boxes.clear();
        if (mergeFile.isEmpty()) {
            w->Action(QStringLiteral("mnuPaste"))->trigger();
        } else {
            services->merge = TQ7CMergeChoice{mergeFile, TQ7CMergeText::Skip};
            w->Action(QStringLiteral("mnuMerge"))->trigger();
        }
        // The sample's scaffolding is told, nothing else.
        for (const QString& box : Boxes())
            EXPECT_EQ(box, QStringLiteral("Pominięto rusztowania"));
        EXPECT_EQ(w->PosPanel()->CurNode(), shown);
        EXPECT_NE(shown->GetNumberToRoot(), numberBefore);
        EXPECT_EQ(w->PosPanel()->edPos->text(), shown->GetNumberToRoot());

        const QString input = QString::fromUtf8(c.input);
        QList<TRmsNode*> named;
        for (const auto& sub : w->Data().RmsCache->Subs)
            for (TRmsNode* n : sub->ByNumber.Items())
                if (n->RmsName == input)
                    named << n;
        // Searched by name through the caches of every kind, so a second input is found even if it
        // were filed under another code. A failure here does not stop the test, hence the check
        // for an empty list below.
        EXPECT_EQ(named.size(), 1);
        if (!named.isEmpty()) {
            TRmsNode* one = named.first();
            if (c.inputPrice >= 0) {
                EXPECT_EQ(one->RmsPrice, q7::Currency::fromDouble(c.inputPrice));
            }
            int rows = 0;
            for (TQ7Node* node : std::as_const(w->Data().Nodes->List))
                if (auto* pos = dynamic_cast<TQ7DatNode*>(node))
                    for (TQ7NakEx* row : std::as_const(pos->Naks->List))
                        if (row->Kind() == one->RmsKey.Kind && SameNakCode(row->Code, one->RmsKey)) {
                            ++rows;
                            EXPECT_EQ(row->GetRmsNode(), one);
                            EXPECT_GE(row->GetRmsNode()->Users->IndexOf(row), 0);
                            EXPECT_EQ(row->Price, q7::Currency::fromDouble(c.rowPrice));
                        }
            // One row is the estimate's own and the other came with the merged or pasted a1; both
            // must hang on the single input.
            EXPECT_EQ(rows, 2);
            // The "RMS" tab lists it once.
            w->PageControl()->setCurrentWidget(w->RmsPage());
            // The tab shows one kind at a time, so the right one is picked first: labour for
            // "murarz", materials for "cegła".
            w->RmsPage()->KindTabs()->setCurrentIndex(one->RmsKey.Kind == NakKindR ? 0 : 1);
            w->RmsPage()->Refresh();
            int listed = 0;
            for (int r = 0; r < w->RmsPage()->Model()->rowCount(); ++r)
                listed += w->RmsPage()->Model()->Row(r).Name == input;
            EXPECT_EQ(listed, 1);
        }
        const QString saved = dir + QStringLiteral("/merged.q7x");
        ASSERT_TRUE(w->Save(saved));
        // The file is in Windows-1250, so the name is converted before the bytes are searched. The
        // quotes on both sides keep a longer name from matching.
        EXPECT_EQ(ReadBytes(saved).count("nazwa=\"" + q7::toCp1250(input) + '"'), 1);
        EXPECT_EQ(RunningTotals(w->Data()), WholeTotals(w->Data()));
        // Every open window is cleared before any is closed, as the paste case leaves its source
        // window open beside the receiving one.
        for (TQ7CEstimateWindow* open : main->EstimateWindows())
            open->Data().SetModified(false);
        for (TQ7CEstimateWindow* open : main->EstimateWindows())
            EXPECT_TRUE(Close(static_cast<TMDIChild*>(open)));
    }
}

}
