// Every command that changes what a calculation gives ends with the window's totals equal to a
// whole calculation of the estimate: in the foreground (no thread) at once, with the thread once
// it has worked its queue off. Struck-out positions and those outside the calculation variant
// bring nothing to their chapters.
#include "childtest.h"

#include <OxGrids.h>
#include <Q7CChargesPanelPage.h>
#include <Q7CChildParts.h>
#include <Q7CChgs.h>
#include <Q7CCoefPanel.h>
#include <Q7CCoefs.h>
#include <Q7CPosPanel.h>
#include <Q7CPrices.h>
#include <Q7CVariantMod.h>
#include <Q7CVariantPage.h>
#include <SkCalc.h>
#include <q7/modal.h>

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTextEdit>

using namespace childtest;

namespace {

constexpr char kShared[] = "1500000-1";

// Kosztorys: A (a1, a2), B (b1, B1 (c1, x struck out)). a1 and b1 use the material kShared at
// a price that follows the input's price lists.
QString WriteRecalcSample(const QString& file)
{
    Estimate e(QStringLiteral("przelicz"));
    TQ7TopNode* a = e.Chapter(e.root, QStringLiteral("A"));
    TQ7DatNode* a1 = e.Position(a, QStringLiteral("a1"), 2, 10);
    e.Position(a, QStringLiteral("a2"), 3, 20);
    TQ7TopNode* b = e.Chapter(e.root, QStringLiteral("B"));
    TQ7DatNode* b1 = e.Position(b, QStringLiteral("b1"), 4, 5);
    for (TQ7DatNode* p : {a1, b1})
        e.AddRow(p, 20, QString::fromLatin1(kShared), 3)->Flags &= ~(NakFlagPriceFixed | NakFlagPriceFixedToo);
    TQ7TopNode* b1c = e.Chapter(b, QStringLiteral("B1"));
    e.Position(b1c, QStringLiteral("c1"), 1, 7);
    e.Position(b1c, QStringLiteral("x"), 5, 11)->VariantMask = 0;
    // Overheads that show in the value.
    TChgsItem& r = e.root->Charges->Item(1);
    r.IndirectCost = 60;
    r.Profit = 10;
    EXPECT_TRUE(e.Save(file));
    return file;
}

// "base / value" of a results table, as the value boxes and the status bar show them.
QString Shown(const TChgsResults& results)
{
    return TotalsText(CalcTotals(results, nullptr));
}

// A whole calculation of a chapter (the root: the estimate) under the document's variant.
TChgsResults WholeOf(TQ7Data& data, TQ7Node* chapter)
{
    StartEstimateRun(data);
    TChgsRec charges = *chapter->Charges;
    ClearChargeTotals(charges);
    TChgsResults results;
    ClearResults(results);
    InitResults(results, charges);
    static_cast<TQ7TopNode*>(chapter)->CalculateChapter(&charges, data.Variant.get(), results);
    return results;
}

// A coefficient dialog that gives R 1.5.
class CoefOfR : public TQ7CCoefEditor {
public:
    std::optional<TQ7CCoefRec> EditCoef(const TQ7CCoefs&, int) override
    {
        TQ7CCoefRec rec;
        rec.Value = 1.5;
        rec.Flags = CoefR;
        rec.Description = QStringLiteral("Utrudnienie");
        return rec;
    }
};

// The overheads page of "&Wariant obliczeń": the panel it docks.
TFQ7CChgs* DialogCharges(QDialog& d)
{
    auto& dialog = static_cast<TFQ7CVariantMod&>(d);
    if (!dialog.ChargesPage())
        return nullptr;
    QWidget* page = dialog.ChargesPage()->Widget();
    auto* panel = dynamic_cast<TFQ7CChgs*>(page);
    return panel ? panel : page->findChild<TFQ7CChgs*>();
}

void SetKp(TFQ7CChgs* panel, int row, const QString& value)
{
    TChgsGridModel* model = panel->GridModel();
    ASSERT_TRUE(model->setData(model->index(row, TChgsGridModel::ColKp), value, Qt::EditRole));
}

class RecalcTest : public ChildTest, public ::testing::WithParamInterface<bool> {
public:
    void SetUp() override
    {
        ChildTest::SetUp();
        previousPage = SetChargesPageFactory(MakeChargesPanelPage);
        if (GetParam())
            InstallCalcThread();
        SetSetting(QStringLiteral("Obliczenia (w tle)"), GetParam() ? QStringLiteral("1") : QStringLiteral("0"));
    }
    void TearDown() override
    {
        ChildTest::TearDown();
        SetChargesPageFactory(previousPage);
        SetModelCalcThreadFactory(nullptr);
    }
    // The answer of the next box, which is then taken as asked.
    void Answer(int answer)
    {
        prompts->answers = {answer};
        m_asked = prompts->boxes.size() + 1;
    }
    TQ7CTreeItem* Item(const char* title) { return ItemTitled(w->TreeView(), QString::fromUtf8(title)); }
    void Select(const char* title) { ASSERT_TRUE(w->SelectItem(Item(title))) << title; }
    void Popup(const char* action)
    {
        w->UpdatePopup();
        QAction* a = w->Action(QString::fromLatin1(action));
        ASSERT_TRUE(a && a->isEnabled()) << action;
        a->trigger();
    }
    // The window's totals against a whole calculation: every chapter's, the status bar's and
    // the root's value box. Without the thread nothing may wait for the event loop.
    void ExpectWhole(const char* step)
    {
        SCOPED_TRACE(step);
        TQ7Data& data = w->Data();
        TQ7Node* root = data.Nodes->Root;
        QString expected;
        {
            CalcSuspension suspension(&data);
            QMutexLocker locker(&data.Lock);
            expected = TotalsText(CalcTotals(WholeOf(data, root), root->Charges));
        }
        if (GetParam()) {
            ASSERT_TRUE(WaitDrained(data));
            EXPECT_TRUE(q7test::WaitUntil([&] {
                QCoreApplication::sendPostedEvents();
                return w->StatusText(2) == expected;
            }));
        }
        EXPECT_EQ(w->StatusText(2), expected);
        CalcSuspension suspension(&data);
        QMutexLocker locker(&data.Lock);
        for (TQ7Node* node : std::as_const(data.Nodes->List)) {
            if (node->Kind != NodeKindChapter)
                continue;
            const QString shown = Shown(node->Results);
            EXPECT_EQ(shown, Shown(WholeOf(data, node))) << S(node->Title);
        }
    }
    void ExpectRootBoxWhole()
    {
        Select("Kosztorys");
        // The thread's last reports reach the window through its events.
        if (GetParam())
            QCoreApplication::processEvents();
        QString whole;
        {
            CalcSuspension suspension(&w->Data());
            QMutexLocker locker(&w->Data().Lock);
            whole = NodeValueText(*w->Data().Nodes->Root);
        }
        EXPECT_EQ(w->PosPanel()->edTopValue->text(), whole);
    }

    // The boxes shown apart from the question answered.
    QStringList OtherBoxes()
    {
        QStringList boxes = Boxes();
        if (m_asked > 0 && m_asked <= boxes.size())
            boxes.removeAt(m_asked - 1);
        return boxes;
    }

    TQ7ChargesPageFactory previousPage = nullptr;
    TMDIChild* w = nullptr;
    qsizetype m_asked = 0;
};

struct Command {
    const char* name;
    std::function<void(RecalcTest&)> run;
};

}

TEST_P(RecalcTest, EveryCommandEndsWithTheTotalsOfAWholeCalculation)
{
    CoefOfR coefR;
    const std::vector<Command> commands = {
        {"przelicz-korzen", [](RecalcTest& t) {
             t.Select("Kosztorys");
             t.Popup("mnuRecalc");
         }},
        {"przelicz-rozdzial", [](RecalcTest& t) {
             t.Select("B");
             t.Popup("mnuRecalc");
         }},
        {"przelicz-pozycje", [](RecalcTest& t) {
             t.Select("b1");
             t.Popup("mnuRecalc");
         }},
        {"narzuty", [](RecalcTest& t) {
             q7::ScriptedModalGuard modal;
             modal.steps << [](QDialog& d) {
                 TFQ7CChgs* panel = DialogCharges(d);
                 ASSERT_NE(panel, nullptr);
                 SetKp(panel, 0, QStringLiteral("70"));
                 d.accept();
             };
             t.w->Action(QStringLiteral("mnuVariant"))->trigger();
         }},
        {"narzuty-vat", [](RecalcTest& t) {
             q7::ScriptedModalGuard modal;
             modal.steps << [](QDialog& d) {
                 TFQ7CChgs* panel = DialogCharges(d);
                 ASSERT_NE(panel, nullptr);
                 panel->findChild<QCheckBox*>(QStringLiteral("cbCalcVat"))->click();
                 auto* vat = panel->findChild<QLineEdit*>(QStringLiteral("edVat"));
                 vat->setText(QStringLiteral("23"));
                 emit vat->editingFinished();
                 q7test::SaveScreenshot(d);
                 d.accept();
             };
             t.w->Action(QStringLiteral("mnuVariant"))->trigger();
             if (!t.GetParam())
                 EXPECT_EQ(t.w->StatusText(2).count(QStringLiteral(" / ")), 2) << S(t.w->StatusText(2));
         }},
        {"wspolczynnik-rozdzialu", [&coefR](RecalcTest& t) {
             t.Select("B");
             t.w->PosPanel()->Coefs->Editor = &coefR;
             t.w->PosPanel()->Coefs->AddCoef();
         }},
        {"skreslenie", [](RecalcTest& t) {
             t.Select("a2");
             t.Popup("mnuStrike");
             t.ExpectWhole("skreślona a2");
             t.Popup("mnuStrike");
         }},
        {"wariant-ze-skreslonymi", [](RecalcTest& t) {
             q7::ScriptedModalGuard modal;
             modal.steps << [](QDialog& d) {
                 static_cast<TFQ7CVariantMod&>(d).VariantPage()->cbPosInactive->setChecked(true);
                 d.accept();
             };
             t.w->Action(QStringLiteral("mnuVariant"))->trigger();
         }},
        {"narzuty-wlasne-pozycji", [](RecalcTest& t) {
             t.Select("a1");
             t.Answer(q7::BtnYes);
             t.w->Action(QStringLiteral("mnuOwnCharges"))->trigger();
             auto* panel = t.w->findChild<TFQ7CChgs*>(QStringLiteral("tsCharges"));
             ASSERT_NE(panel, nullptr);
             ASSERT_TRUE(panel->Editable());
             const QString before = t.w->PosPanel()->edDatValue->text();
             SetKp(panel, 0, QStringLiteral("150"));
             // The position's value box follows at once, not when it is shown again (with the
             // thread: as soon as it has calculated the position).
             TQ7Node* a1 = t.w->CurNode();
             const auto value = [&] {
                 QMutexLocker locker(&t.w->Data().Lock);
                 return NodeValueText(*a1);
             };
             if (t.GetParam()) {
                 ASSERT_TRUE(WaitDrained(t.w->Data()));
                 EXPECT_TRUE(q7test::WaitUntil([&] { return t.w->PosPanel()->edDatValue->text() == value(); }));
             }
             EXPECT_NE(value(), before);
             EXPECT_EQ(t.w->PosPanel()->edDatValue->text(), value());
         }},
        {"cena-nakladu", [](RecalcTest& t) {
             TQ7Data& data = t.w->Data();
             {
                 QMutexLocker locker(&data.Lock);
                 data.Prices->List.append(TQ7CPriceEntry{QStringLiteral("CEN1"), 0});
                 data.RmsCache->InsertPriceColumn(0);
                 // The shared input is the register's (the test has none): its price follows
                 // the price lists.
                 for (TQ7NakEx* row : static_cast<TQ7DatNode*>(t.Item("a1")->Node)->Naks->List)
                     if (NakCodeToStr(row->Code) == QLatin1String(kShared))
                         row->GetRmsNode()->RmsLocal = 1;
             }
             t.Select("a2");
             t.Select("a1");
             const TQ7Node* b1 = t.Item("b1")->Node;
             const QString before = NodeValueText(*b1);
             auto* model = static_cast<TQ7CNaksModel*>(t.w->InputsGrid()->model());
             ASSERT_EQ(model->columnCount(), 10);
             int row = -1;
             for (int r = 0; r < model->rowCount(); ++r)
                 if (model->CellText(2, r) == QLatin1String(kShared))
                     row = r;
             ASSERT_GE(row, 0);
             ASSERT_TRUE(model->setData(model->index(row, 9), QStringLiteral("9"), Qt::EditRole));
             if (t.GetParam())
                 ASSERT_TRUE(WaitDrained(data));
             // The other user of the input takes its new price too.
             QMutexLocker locker(&data.Lock);
             EXPECT_NE(NodeValueText(*b1), before);
         }},
        {"usuniecie-pozycji", [](RecalcTest& t) {
             t.Select("b1");
             t.Answer(q7::BtnYes);
             t.w->DeletePosition();
             EXPECT_EQ(t.Item("b1"), nullptr);
         }},
    };
    for (const Command& c : commands) {
        SCOPED_TRACE(c.name);
        w = Open(WriteRecalcSample(dir + QStringLiteral("/%1.q7x").arg(QString::fromLatin1(c.name))));
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->Data().BackgroundCalc, GetParam());
        w->TreeView()->expandAll();
        ExpectWhole("otwarty");
        c.run(*this);
        if (HasFatalFailure())
            return;
        ExpectWhole(c.name);
        ExpectRootBoxWhole();
        q7test::SaveScreenshot(*main, QStringLiteral("przelicz-%1-%2").arg(QString::fromLatin1(c.name)).arg(GetParam() ? "w-tle" : "na-miejscu"));
        EXPECT_EQ(OtherBoxes(), QStringList());
        prompts->boxes.clear();
        m_asked = 0;
        w->Data().SetModified(false);
        ASSERT_TRUE(Close(w));
    }
}

INSTANTIATE_TEST_SUITE_P(Calculation, RecalcTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "WTle" : "NaMiejscu"; });

// A position without a measurement line is named once in the message list, however often the
// calculation meets it, and the others are calculated.
TEST_F(ChildTest, APositionWithoutMeasurementIsNamedOnceAndTheRestIsCalculated)
{
    SetSetting(QStringLiteral("Obliczenia (w tle)"), QStringLiteral("0"));
    const QString file = dir + QStringLiteral("/bez-obmiaru.q7x");
    QString good;
    {
        Estimate e;
        TQ7TopNode* a = e.Chapter(e.root, QStringLiteral("A"));
        TQ7DatNode* bad = e.Position(a, QStringLiteral("Bez obmiaru"), 1, 10);
        bad->Survays->Clear();
        TQ7DatNode* fine = e.Position(a, QStringLiteral("Dobra"), 2, 10);
        fine->Recalculate();
        good = TotalsText(CalcTotals(fine->Results, nullptr));
        ASSERT_TRUE(e.Save(file));
    }
    TMDIChild* w = Open(file);
    ASSERT_NE(w, nullptr);
    const auto told = [&] {
        return w->MsgsEdit()->toPlainText().count(QStringLiteral("Pozycja nie ma obmiaru [1.1. KNR 2-02 0101-01 Bez obmiaru]"));
    };
    EXPECT_EQ(told(), 1) << S(w->MsgsEdit()->toPlainText());
    EXPECT_EQ(w->StatusText(2), good);
    // Looked at, calculated again and again, it is not told again.
    ASSERT_TRUE(w->SelectItem(ItemTitled(w->TreeView(), QStringLiteral("Bez obmiaru"))));
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(w->SelectItem(w->TreeView()->topLevelItem(0)));
        w->UpdatePopup();
        w->Action(QStringLiteral("mnuRecalc"))->trigger();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(told(), 1) << S(w->MsgsEdit()->toPlainText());
    EXPECT_EQ(w->StatusText(2), good);
    EXPECT_TRUE(prompts->boxes.isEmpty()) << S(Boxes().join(u'|'));
    // Given its measurement, it is calculated and counts.
    auto* bad = static_cast<TQ7DatNode*>(ItemTitled(w->TreeView(), QStringLiteral("Bez obmiaru"))->Node);
    {
        QMutexLocker locker(&w->Data().Lock);
        auto* line = new TQ7Survay();
        line->Node = bad;
        line->UnitCode = 33;
        line->Normative = 1;
        line->SetMeasured(1);
        bad->Survays->Add(line);
    }
    ASSERT_TRUE(w->SelectItem(w->TreeView()->topLevelItem(0)));
    w->UpdatePopup();
    w->Action(QStringLiteral("mnuRecalc"))->trigger();
    EXPECT_EQ(CalcTotalsOf(*w->Data().Nodes->Root), WholeTotals(w->Data()));
    EXPECT_NE(w->StatusText(2), good);
    w->Data().SetModified(false);
}
