// The inputs grid of the estimate window: what its cells show, editing prices in place, the
// pop-up menu's commands, adding, substituting and deleting inputs, and the position kinds,
// also while the calculation thread works.
#include "childtest.h"

#include <OxGrids.h>
#include <Q7CChildParts.h>
#include <Q7CLimits.h>
#include <Q7CLocalAdd.h>
#include <Q7CPosPanel.h>
#include <Q7CPrices.h>
#include <q7/modal.h>

#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>

using namespace childtest;

namespace {

// The register's picker: hands out the next code.
class FakePicker : public TQ7CInputPicker {
public:
    QStringList codes;
    int asked = 0;
    bool SelectRms(int kind, TQ7CRmsData& picked) override
    {
        if (codes.isEmpty())
            return false;
        ParseNakCodeOfKind(kind, codes.takeFirst(), picked.Key);
        picked.Name = QStringLiteral("Wybrany ") + NakCodeToStr(picked.Key);
        picked.Unit = 33;
        picked.RmsId = 7;
        ++asked;
        return true;
    }
    bool SelectSek(int, TQ7CRmsData&, TRmsPrice&) override { return false; }
};

// p: R 105-1 (12.50), M 1500000-1 (3.00, price not fixed), M 1600000-1 struck out,
// S 39500-1 and S 39600-1; the position works on the scaffolding "R1".
QString WriteInputs(const QString& file)
{
    Estimate e(QStringLiteral("naklady"));
    TQ7TopNode* a = e.Chapter(e.root, QStringLiteral("A"));
    TQ7DatNode* p = e.Position(a, QStringLiteral("p"), 10, 0);
    p->Naks->Delete(p->Naks->GetItem(0));
    p->ScafSymbol = QStringLiteral("R1");
    e.data.Scafs->Add()->Symbol = QStringLiteral("R1");
    e.AddRow(p, 10, QStringLiteral("105-1"), 12.5);
    TQ7NakEx* m = e.AddRow(p, 20, QStringLiteral("1500000-1"), 3);
    m->Flags &= ~(NakFlagPriceFixed | NakFlagPriceFixedToo);
    e.AddRow(p, 20, QStringLiteral("1600000-1"), 4)->SetActive(false);
    e.AddRow(p, 40, QStringLiteral("39500-1"), 5);
    e.AddRow(p, 40, QStringLiteral("39600-1"), 6);
    e.Position(a, QStringLiteral("q"), 2, 8);
    EXPECT_TRUE(e.Save(file));
    return file;
}

// Every row with a cached input is a user of that input alone, and each cached input's total
// is the counted quantity of its active users.
void ExpectUsersWhole(TQ7Data& data)
{
    QMutexLocker locker(&data.Lock);
    QHash<const TQ7NakEx*, int> lists;
    for (const auto& sub : data.RmsCache->Subs)
        for (const TRmsNode* n : sub->ByNumber.Items()) {
            double sum = 0;
            for (const TQ7NakEx* row : n->Users->List) {
                ++lists[row];
                EXPECT_EQ(row->GetRmsNode(), n);
                if (row->GetActive())
                    sum += row->CountedQuantity;
            }
            EXPECT_NEAR(n->RmsQnt, sum, 1e-6) << S(NakCodeToStr(n->RmsKey));
        }
    for (const TQ7Node* node : data.Nodes->List)
        if (node->Kind == NodeKindPosition)
            for (const TQ7NakEx* row : static_cast<const TQ7DatNode*>(node)->Naks->List)
                if (row->GetRmsNode())
                    EXPECT_EQ(lists.value(row), 1) << S(NakCodeToStr(row->Code));
}

// The register knows every code by the name "Wybrany <code>".
class AnyRegister : public TQ7CRmsLookup {
public:
    bool GetRmsBySymbol(const TRmsCode& key, TQ7CRmsData& out) override
    {
        out.Key = key;
        out.Name = QStringLiteral("Wybrany ") + NakCodeToStr(key);
        out.Unit = 33;
        out.RmsId = 7;
        return true;
    }
};

class NaksTest : public ChildTest {
protected:
    void OpenInputs()
    {
        w = Open(WriteInputs(dir + QStringLiteral("/naklady.q7x")));
        ASSERT_NE(w, nullptr);
        Select(QStringLiteral("p"));
        grid = w->InputsGrid();
        ASSERT_NE(grid, nullptr);
        model = static_cast<TQ7CNaksModel*>(grid->model());
    }
    void Select(const QString& title) { ASSERT_TRUE(w->SelectItem(ItemTitled(w->TreeView(), title))); }
    TQ7DatNode* Pos() const { return static_cast<TQ7DatNode*>(w->CurNode()); }
    // The grid row of the code.
    int RowOf(const QString& code) const
    {
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->CellText(2, r) == code)
                return r;
        return -1;
    }
    // Types into the cell's editor and presses Enter, as the user does.
    void TypeInto(int row, int column, const QString& text)
    {
        const QModelIndex at = model->index(row, column);
        grid->setCurrentIndex(at);
        grid->edit(at);
        auto* editor = grid->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        editor->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
        // The delegate commits and closes its editor through a queued call.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void Trigger(const char* name)
    {
        w->UpdateInputsMenu();
        QAction* a = w->Action(QLatin1String(name));
        ASSERT_TRUE(a->isEnabled()) << name;
        a->trigger();
    }

    TMDIChild* w = nullptr;
    TOxGridEx* grid = nullptr;
    TQ7CNaksModel* model = nullptr;
};

TEST_F(NaksTest, TheGridShowsTheRowsWithTheirColoursAndMarks)
{
    OpenInputs();
    ASSERT_EQ(model->rowCount(), 5);
    ASSERT_EQ(model->columnCount(), 9);
    QStringList titles;
    for (int c = 0; c < 9; ++c)
        titles << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_EQ(titles.join(u'|'), "|T|ETO|Nazwa nakładu|Norma|J.m.|Ilość|Cena|Wartość");
    EXPECT_EQ(grid->columnWidth(1), 12);
    EXPECT_EQ(grid->columnWidth(3), 300);
    const int r = RowOf(QStringLiteral("105-1"));
    EXPECT_EQ(model->CellText(1, r), "R");
    EXPECT_EQ(model->CellText(4, r), "1.000");
    EXPECT_EQ(model->CellText(7, r), "12.50");
    EXPECT_EQ(model->CellRole(7, r), 4);   // its price is fixed
    EXPECT_TRUE(model->Editable(7, r));
    EXPECT_FALSE(model->Editable(3, r));
    // The struck-out row: role 0 everywhere, nothing editable.
    const int off = RowOf(QStringLiteral("1600000-1"));
    for (int c = 1; c < 9; ++c)
        EXPECT_EQ(model->CellRole(c, off), 0) << c;
    EXPECT_FALSE(model->Editable(7, off));
    EXPECT_TRUE(model->data(model->index(off, 3), Qt::BackgroundRole).isValid());
    EXPECT_FALSE(model->data(model->index(r, 3), Qt::UserRole).isValid());
    q7test::SaveScreenshot(*main);
    // An investor's material shows its mark (not calculated here: the charges have no MI).
    const int m = RowOf(QStringLiteral("1500000-1"));
    model->Row(m)->Mark = u'I';
    EXPECT_EQ(model->data(model->index(m, 3), Qt::UserRole).toString(), "i");
    model->Row(m)->Mark = u' ';
}

TEST_F(NaksTest, APriceTypedAndEnteredIsFixedAndABadOneIsRefused)
{
    OpenInputs();
    const int r = RowOf(QStringLiteral("1500000-1"));
    TQ7NakEx* row = model->Row(r);
    ASSERT_FALSE(row->GetPriceFixed());
    EXPECT_NE(model->CellRole(7, r), 4);
    TypeInto(r, 7, QStringLiteral("33,25"));
    EXPECT_TRUE(row->GetPriceFixed());
    EXPECT_EQ(row->Price, q7::Currency::fromRaw(332500));
    EXPECT_EQ(model->CellRole(7, r), 4);
    EXPECT_EQ(model->CellText(7, r), "33.25");
    EXPECT_TRUE(w->Data().IsModified());
    // Letters never reach the editor; a number it cannot read is told and the price stays.
    TypeInto(r, 7, QStringLiteral("1e"));
    EXPECT_EQ(Boxes(), QStringList{QStringLiteral("'1e' nie jest poprawną wartością liczbową")});
    EXPECT_EQ(row->Price, q7::Currency::fromRaw(332500));
}

// A position measured 5,625 whose labour costs 200 000 000 000 000 zł (within the largest
// price, but not its value) beside a material of 10.00; another measured the same, its labour
// at 45.50 (255.94).
QString WriteFarValue(const QString& file)
{
    Estimate e(QStringLiteral("daleko"));
    TQ7TopNode* a = e.Chapter(e.root, QStringLiteral("A"));
    TQ7DatNode* p = e.Position(a, QStringLiteral("p"), 5.625, 2e14);
    e.AddRow(p, 20, QStringLiteral("1500000-1"), 10);
    TQ7DatNode* q = e.Position(a, QStringLiteral("q"), 5.625, 0);
    q->Naks->Delete(q->Naks->GetItem(0));
    e.AddRow(q, 10, QStringLiteral("105-1"), 45.5);
    EXPECT_TRUE(e.Save(file));
    return file;
}

// A value past the largest amount showed as something else: opened, the position, the estimate
// and the status bar had totals without it and the position's other inputs showed 0; typed, a
// box and the cell kept the old value. Opened or typed alike, the grid tells the value in its
// place, the other inputs are calculated, the position's value and the status bar tell theirs;
// the price mended, every total is exact again.
TEST_F(NaksTest, AValuePastTheLargestAmountIsToldOpenedOrTyped)
{
    w = Open(WriteFarValue(dir + QStringLiteral("/daleko.q7x")));
    ASSERT_NE(w, nullptr);
    grid = w->InputsGrid();
    ASSERT_NE(grid, nullptr);
    model = static_cast<TQ7CNaksModel*>(grid->model());
    const QString told = QStringLiteral("koszty bezpośrednie przekraczają największą kwotę / netto przekracza największą kwotę");
    const auto expectTold = [&](const char* how, const char* position, const char* code) {
        SCOPED_TRACE(how);
        EXPECT_TRUE(q7test::WaitUntil([&] { return w->StatusText(2) == told; })) << S(w->StatusText(2));
        Select(QString::fromLatin1(position));
        const int r = RowOf(QString::fromLatin1(code));
        ASSERT_GE(r, 0);
        EXPECT_EQ(model->CellText(6, r), "5.625");
        EXPECT_EQ(model->CellText(8, r), ValueBeyondText());
        EXPECT_EQ(model->data(model->index(r, 8), Qt::ToolTipRole).toString(), ValueBeyondText());
        EXPECT_TRUE(w->PosPanel()->edDatValue->text().endsWith(QStringLiteral(" / ") + ValueBeyondText()))
            << S(w->PosPanel()->edDatValue->text());
        EXPECT_EQ(w->PosPanel()->edJedValue->text(), ValueBeyondText());
        q7test::SaveScreenshot(*main, QStringLiteral("value-beyond-") + QString::fromLatin1(how));
    };
    expectTold("opened", "p", "999-1");
    // The other input is calculated: 10.00 × 5,625.
    const int material = RowOf(QStringLiteral("1500000-1"));
    EXPECT_EQ(model->CellText(6, material), "5.625");
    EXPECT_EQ(model->CellText(8, material), "56.25");
    EXPECT_FALSE(model->data(model->index(material, 8), Qt::ToolTipRole).isValid());

    Select(QStringLiteral("q"));
    const int labour = RowOf(QStringLiteral("105-1"));
    EXPECT_EQ(model->CellText(8, labour), "255.94");
    TypeInto(labour, 7, QStringLiteral("200000000000000"));
    expectTold("typed", "q", "105-1");
    EXPECT_EQ(model->Row(labour)->Price, q7::Currency::fromInt(200000000000000));
    TypeInto(labour, 7, QStringLiteral("45,5"));
    EXPECT_EQ(model->CellText(8, labour), "255.94");
    // p is still past it.
    EXPECT_TRUE(q7test::WaitUntil([&] { return w->StatusText(2) == told; })) << S(w->StatusText(2));

    // p at 40.00: 225.00 + 56.25 + 255.94.
    Select(QStringLiteral("p"));
    TypeInto(RowOf(QStringLiteral("999-1")), 7, QStringLiteral("40"));
    EXPECT_EQ(model->CellText(8, RowOf(QStringLiteral("999-1"))), "225.00");
    EXPECT_TRUE(q7test::WaitUntil([&] { return w->StatusText(2) == QStringLiteral("537.19 / 537.19"); }))
        << S(w->StatusText(2));
    EXPECT_EQ(w->PosPanel()->edDatValue->text(), QStringLiteral("281.25 / 281.25 zł"));
    EXPECT_EQ(Boxes(), QStringList());
}

// A price as the estimate file keeps it (4 decimals, exact at any size), its cell opened and
// confirmed with Enter as it stands, is the price it was, and no price is fixed by it: the editor
// showed 2 decimals, through a double, and took the price back from them (3,3456 became a fixed
// 3,35). Typed, a price keeps every decimal it has too.
TEST_F(NaksTest, APriceConfirmedAsItStandsStaysAsItWas)
{
    OpenInputs();
    TQ7Data& data = w->Data();
    data.Prices->List.append(TQ7CPriceEntry{QStringLiteral("CEN1"), 0});
    data.RmsCache->InsertPriceColumn(0);
    Select(QStringLiteral("q"));
    Select(QStringLiteral("p"));
    const int r = RowOf(QStringLiteral("1500000-1"));
    TQ7NakEx* row = model->Row(r);
    for (const int64_t raw : {int64_t(33456), int64_t(5), int64_t(987654321098765432), int64_t(-123456789)}) {
        SCOPED_TRACE(raw);
        const q7::Currency price = q7::Currency::fromRaw(raw);
        {
            QMutexLocker locker(&data.Lock);
            row->SetPriceFixed(false);
            row->Price = price;
            data.RmsCache->UpdateGlobalPrice(row->Code, 0, price);
        }
        model->Refresh();
        data.SetModified(false);
        TypeInto(r, 7, model->data(model->index(r, 7), Qt::EditRole).toString());
        TypeInto(r, 9, model->data(model->index(r, 9), Qt::EditRole).toString());
        EXPECT_EQ(Boxes(), QStringList());
        EXPECT_EQ(row->Price.raw(), raw);
        EXPECT_FALSE(row->GetPriceFixed());
        EXPECT_EQ(row->GetRmsNode()->GetPrice(0).value_or(q7::Currency()).raw(), raw);
        EXPECT_FALSE(data.IsModified());
    }
    TypeInto(r, 7, QStringLiteral("98765432109876,5432"));
    EXPECT_EQ(row->Price.raw(), 987654321098765432);
    EXPECT_TRUE(row->GetPriceFixed());
}

TEST_F(NaksTest, ThreePriceListsGiveTwelveColumnsAndAListPriceGoesToEveryInputOfTheCode)
{
    OpenInputs();
    TQ7Data& data = w->Data();
    // No price list store in the test: the lists are put in directly.
    for (int i = 0; i < 3; ++i) {
        data.Prices->List.append(TQ7CPriceEntry{QStringLiteral("CEN%1").arg(i + 1), i});
        data.RmsCache->InsertPriceColumn(i);
    }
    Select(QStringLiteral("q"));
    Select(QStringLiteral("p"));
    ASSERT_EQ(model->columnCount(), 12);
    EXPECT_EQ(model->headerData(9, Qt::Horizontal, Qt::DisplayRole).toString(), "CEN1");
    EXPECT_EQ(model->headerData(11, Qt::Horizontal, Qt::DisplayRole).toString(), "CEN3");
    const int r = RowOf(QStringLiteral("105-1"));
    TypeInto(r, 10, QStringLiteral("7.5"));
    EXPECT_EQ(model->CellText(10, r), "7.50");
    TRmsCode key;
    ParseNakCodeOfKind(10, QStringLiteral("105-1"), key);
    for (const TRmsNode* n : data.RmsCache->R()->ByNumber.Items())
        if (SameNakCode(n->RmsKey, key))
            EXPECT_EQ(n->GetPrice(1), TRmsPrice(q7::Currency::fromRaw(75000)));
}

TEST_F(NaksTest, PositionKindsShowTheirRows)
{
    OpenInputs();
    w->Action(QStringLiteral("mnuUnitPos"))->trigger();
    EXPECT_EQ(Pos()->Naks->GetPosKind(), PosKindUnitPrice);
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->CellText(1, 0), "J");
    EXPECT_EQ(model->CellText(2, 0), "");
    EXPECT_EQ(model->CellText(3, 0), "Cena jednostkowa");
    EXPECT_TRUE(w->Action(QStringLiteral("mnuUnitPos"))->isChecked());
    w->Action(QStringLiteral("mnuAggPos"))->trigger();
    EXPECT_EQ(Pos()->Naks->GetPosKind(), PosKindAggregated);
    EXPECT_TRUE(w->Action(QStringLiteral("mnuAggPos"))->isChecked());
    w->Action(QStringLiteral("mnuStdPos"))->trigger();
    EXPECT_EQ(Pos()->Naks->GetPosKind(), PosKindStandard);
    EXPECT_EQ(model->rowCount(), 5);
    EXPECT_TRUE(w->Data().IsModified());
}

TEST_F(NaksTest, ScaffoldingTimeGoesOnOneEquipmentRowOnly)
{
    OpenInputs();
    const int s1 = RowOf(QStringLiteral("39500-1"));
    const int s2 = RowOf(QStringLiteral("39600-1"));
    w->SelectInput(s1);
    Trigger("mnuNakScaf");
    EXPECT_TRUE(model->Row(s1)->GetScaffoldTime());
    EXPECT_TRUE(Pos()->Naks->GetScaffoldTime());
    w->SelectInput(s1);
    w->UpdateInputsMenu();
    EXPECT_TRUE(w->Action(QStringLiteral("mnuNakScaf"))->isChecked());
    w->SelectInput(s2);
    w->UpdateInputsMenu();
    EXPECT_FALSE(w->Action(QStringLiteral("mnuNakScaf"))->isEnabled());
    // Not on labour either.
    w->SelectInput(RowOf(QStringLiteral("105-1")));
    w->UpdateInputsMenu();
    EXPECT_FALSE(w->Action(QStringLiteral("mnuNakScaf"))->isEnabled());
    EXPECT_EQ(model->CellRole(4, s1), 2);
}

TEST_F(NaksTest, AddedInputsJoinOneUsersListAndDeletingRemovesOnlyThem)
{
    OpenInputs();
    q7::ScriptedModalGuard modal;
    // A local material of a new code, then one of the code an input of the estimate has.
    auto fill = [](const QString& code, const QString& name) {
        return [code, name](QDialog& d) {
            d.findChild<QRadioButton*>(QStringLiteral("rbLocal"))->click();
            auto* edCode = d.findChild<QLineEdit*>(QStringLiteral("edCode"));
            edCode->setText(code);
            emit edCode->textEdited(code);
            d.findChild<QLineEdit*>(QStringLiteral("edUnit"))->setText(QStringLiteral("szt."));
            d.findChild<QPlainTextEdit*>(QStringLiteral("edName"))->setPlainText(name);
            d.accept();
        };
    };
    modal.steps << fill(QStringLiteral("12"), QStringLiteral("Kotwa")) << fill(QStringLiteral("12"), QStringLiteral("Kotwa"));
    w->SelectInput(0);
    Trigger("mnuNakAddM");
    ASSERT_EQ(modal.names, QStringList{QStringLiteral("FQ7CLocalAdd")});
    ASSERT_EQ(model->rowCount(), 6) << S(Boxes().join(u'|'));
    Select(QStringLiteral("q"));
    Trigger("mnuNakAddM");
    Select(QStringLiteral("p"));
    ExpectUsersWhole(w->Data());
    // The added row sits after the materials; deleting it removes it.
    int added = -1;
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->Row(r)->GetAdditional())
            added = r;
    ASSERT_EQ(added, 3);
    EXPECT_EQ(model->CellText(3, added), "Kotwa");
    w->SelectInput(added);
    Trigger("mnuNakDelete");
    EXPECT_EQ(model->rowCount(), 5);
    // A catalogue row is only switched off and on again.
    const int r = RowOf(QStringLiteral("105-1"));
    w->SelectInput(r);
    Trigger("mnuNakDelete");
    ASSERT_EQ(model->rowCount(), 5);
    EXPECT_FALSE(model->Row(r)->GetActive());
    QTest::keyClick(grid, Qt::Key_Delete);
    EXPECT_TRUE(model->Row(r)->GetActive());
    ExpectUsersWhole(w->Data());
    // Cancelling the dialog adds nothing.
    Trigger("mnuNakAddR");
    EXPECT_EQ(model->rowCount(), 5);
    ExpectUsersWhole(w->Data());
}

TEST_F(NaksTest, SubstitutingMovesTheRowToTheChosenInput)
{
    OpenInputs();
    FakePicker picker;
    TQ7CInputPicker* previous = SetInputPicker(&picker);
    AnyRegister reg;
    TQ7CRmsLookup* previousLookup = SetModelRmsLookup(&reg);
    picker.codes = {QStringLiteral("1700000-1")};
    const int r = RowOf(QStringLiteral("1500000-1"));
    w->SelectInput(r);
    QTest::keyClick(grid, Qt::Key_F2);
    EXPECT_EQ(picker.asked, 1);
    const int moved = RowOf(QStringLiteral("1700000-1"));
    ASSERT_GE(moved, 0);
    EXPECT_EQ(model->CellText(3, moved), "Wybrany 1700000-1");
    EXPECT_FALSE(model->Row(moved)->GetPriceFixed());
    ExpectUsersWhole(w->Data());
    SetInputPicker(previous);
    SetModelRmsLookup(previousLookup);
}

TEST_F(NaksTest, EditingTheGridWhileTheThreadCalculatesKeepsTotalsWhole)
{
    InstallCalcThread();
    SetSetting(QStringLiteral("Obliczenia (w tle)"), QStringLiteral("1"));
    OpenInputs();
    TQ7Data& data = w->Data();
    ASSERT_TRUE(data.BackgroundCalc);
    FakePicker picker;
    TQ7CInputPicker* previous = SetInputPicker(&picker);
    q7::ScriptedModalGuard modal;
    for (int round = 0; round < 4; ++round) {
        data.Nodes->Root->Invalidate();
        modal.steps << [round](QDialog& d) {
            d.findChild<QRadioButton*>(QStringLiteral("rbLocal"))->click();
            const QString code = QString::number(10 + round);
            auto* edCode = d.findChild<QLineEdit*>(QStringLiteral("edCode"));
            edCode->setText(code);
            emit edCode->textEdited(code);
            d.findChild<QLineEdit*>(QStringLiteral("edUnit"))->setText(QStringLiteral("szt."));
            d.findChild<QPlainTextEdit*>(QStringLiteral("edName"))->setPlainText(QStringLiteral("Dodany"));
            d.accept();
        };
        Select(QStringLiteral("p"));
        w->AddInput(NakKindS);
        TypeInto(RowOf(QStringLiteral("105-1")), 7, QString::number(10 + round));
        picker.codes = {QStringLiteral("%1-1").arg(1800000 + round)};
        w->SelectInput(RowOf(QStringLiteral("1500000-1")) >= 0 ? RowOf(QStringLiteral("1500000-1"))
                                                                : RowOf(QStringLiteral("%1-1").arg(1800000 + round - 1)));
        w->SubstituteInput();
        w->SelectInput(RowOf(QStringLiteral("39500-1")));
        w->UpdateInputsMenu();
        w->Action(QStringLiteral("mnuNakScaf"))->trigger();
        w->SelectInput(RowOf(QStringLiteral("1600000-1")));
        w->DeleteInput();
        w->Action(round % 2 ? QStringLiteral("mnuUnitPos") : QStringLiteral("mnuAggPos"))->trigger();
        w->Action(QStringLiteral("mnuStdPos"))->trigger();
        Select(QStringLiteral("q"));
        QCoreApplication::sendPostedEvents();
    }
    ASSERT_TRUE(WaitDrained(data));
    {
        CalcSuspension suspension(&data);
        EXPECT_EQ(CalcTotalsOf(*data.Nodes->Root), WholeTotals(data));
    }
    ExpectUsersWhole(data);
    EXPECT_TRUE(prompts->boxes.isEmpty()) << S(Boxes().join(u'|'));
    SetInputPicker(previous);
    data.SetModified(false);
    EXPECT_TRUE(Close(w));
    SetModelCalcThreadFactory(nullptr);
}

}

namespace {

// The rows the grid itself shows, as "code:name" texts.
QStringList ShownRows(TOxGridEx* grid)
{
    QStringList rows;
    for (int r = 0; r < grid->verticalHeader()->count(); ++r)
        rows << grid->model()->index(r, 2).data().toString() + u':' + grid->model()->index(r, 3).data().toString();
    return rows;
}

// The rows the position has, in the same form.
QStringList PositionRows(TQ7DatNode* pos)
{
    QStringList rows;
    for (int r = 0; r < pos->Naks->GetViewCount(); ++r) {
        TQ7NakEx* row = pos->Naks->GetViewItem(r);
        const bool unit = pos->Naks->GetPosKind() == PosKindUnitPrice;
        rows << (unit ? QString() : NakCodeToStr(row->Code)) + u':'
                    + (unit ? QStringLiteral("Cena jednostkowa") : row->GetRmsNode() ? row->GetRmsNode()->RmsName : QString());
    }
    return rows;
}

}

// The user's own position starts without rows; each change through the grid's menu shows in
// the grid at once: an added row, a replaced one, a deleted one and another position kind.
TEST_F(NaksTest, EveryChangeOfTheRowsShowsInTheGridAtOnce)
{
    OpenInputs();
    FakePicker picker;
    TQ7CInputPicker* previous = SetInputPicker(&picker);
    AnyRegister reg;
    TQ7CRmsLookup* previousLookup = SetModelRmsLookup(&reg);
    w->Action(QStringLiteral("mnuEmptyPos"))->trigger();
    ASSERT_TRUE(Pos() && Pos()->Naks->GetOwnPosition());
    ASSERT_TRUE(ShownRows(grid).isEmpty());
    q7::ScriptedModalGuard modal;
    auto fill = [](const QString& code, const QString& unit, const QString& name) {
        return [code, unit, name](QDialog& d) {
            d.findChild<QRadioButton*>(QStringLiteral("rbLocal"))->click();
            auto* edCode = d.findChild<QLineEdit*>(QStringLiteral("edCode"));
            edCode->setText(code);
            emit edCode->textEdited(code);
            d.findChild<QLineEdit*>(QStringLiteral("edUnit"))->setText(unit);
            d.findChild<QPlainTextEdit*>(QStringLiteral("edName"))->setPlainText(name);
            d.accept();
        };
    };
    modal.steps << fill(QStringLiteral("90"), QStringLiteral("r-g"), QStringLiteral("Murarz"))
                << fill(QStringLiteral("120"), QStringLiteral("szt."), QStringLiteral("Kotwa"));
    Trigger("mnuNakAddR");
    EXPECT_EQ(ShownRows(grid), PositionRows(Pos()));
    EXPECT_EQ(ShownRows(grid).size(), 1);
    Trigger("mnuNakAddM");
    q7test::SaveScreenshot(*main, QStringLiteral("added"));
    EXPECT_EQ(ShownRows(grid), PositionRows(Pos()));
    EXPECT_EQ(ShownRows(grid).size(), 2);

    // Replaced from the register: the grid shows the new code in the same row.
    picker.codes = {QStringLiteral("1700000-1")};
    w->SelectInput(1);
    Trigger("mnuNakSubst");
    EXPECT_EQ(ShownRows(grid), PositionRows(Pos()));
    EXPECT_TRUE(ShownRows(grid).contains(QStringLiteral("1700000-1:Wybrany 1700000-1")));

    // Deleted: gone from the grid.
    w->SelectInput(0);
    Trigger("mnuNakDelete");
    EXPECT_EQ(ShownRows(grid), PositionRows(Pos()));
    EXPECT_EQ(ShownRows(grid).size(), 1);

    // Another kind: the unit price row, and back.
    w->Action(QStringLiteral("mnuUnitPos"))->trigger();
    EXPECT_EQ(ShownRows(grid), QStringList{QStringLiteral(":Cena jednostkowa")});
    w->Action(QStringLiteral("mnuStdPos"))->trigger();
    EXPECT_EQ(ShownRows(grid), PositionRows(Pos()));
    SetInputPicker(previous);
    SetModelRmsLookup(previousLookup);
}

// "&Edycja nakładu" of a local input of each kind, in a saved and reopened estimate: the dialog
// shows the row's code whole in local mode, and OK without a change leaves the row on its
// input, with no other input made.
TEST_F(NaksTest, EditingALocalInputShowsItsCodeAndOkKeepsItsInput)
{
    OpenInputs();
    struct Case {
        const char* action;
        const char* typed;
        const char* unit;
        const char* code;   // as the grid and the dialog show it
    };
    const Case cases[] = {
        {"mnuNakAddR", "90", "r-g", "090-0"},
        {"mnuNakAddM", "090", "m3", "0000090-0"},
        {"mnuNakAddS", "12", "m-g", "00012-0"},
    };
    q7::ScriptedModalGuard modal;
    for (const Case& c : cases) {
        modal.steps << [c](QDialog& d) {
            d.findChild<QRadioButton*>(QStringLiteral("rbLocal"))->click();
            auto* edCode = d.findChild<QLineEdit*>(QStringLiteral("edCode"));
            edCode->setText(QString::fromUtf8(c.typed));
            emit edCode->textEdited(edCode->text());
            d.findChild<QLineEdit*>(QStringLiteral("edUnit"))->setText(QString::fromUtf8(c.unit));
            d.findChild<QPlainTextEdit*>(QStringLiteral("edName"))->setPlainText(QStringLiteral("Lokalny ") + c.typed);
            d.accept();
        };
        Trigger(c.action);
        ASSERT_GE(RowOf(QString::fromUtf8(c.code)), 0) << c.code << S(Boxes().join(u'|'));
    }
    const QString file = dir + QStringLiteral("/lokalne.q7x");
    ASSERT_TRUE(w->Save(file));
    ASSERT_TRUE(Close(w));
    w = Open(file);
    ASSERT_NE(w, nullptr);
    Select(QStringLiteral("p"));
    grid = w->InputsGrid();
    model = static_cast<TQ7CNaksModel*>(grid->model());
    const qsizetype inputs = w->Data().RmsCache->TotalCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const int r = RowOf(QString::fromUtf8(c.code));
        ASSERT_GE(r, 0);
        TQ7NakEx* row = model->Row(r);
        TRmsNode* input = row->GetRmsNode();
        ASSERT_NE(input, nullptr);
        QString shown;
        bool local = false;
        modal.steps << [&](QDialog& d) {
            shown = d.findChild<QLineEdit*>(QStringLiteral("edCode"))->text();
            local = d.findChild<QRadioButton*>(QStringLiteral("rbLocal"))->isChecked();
            d.accept();
        };
        w->SelectInput(r);
        Trigger("mnuNakEdit");
        EXPECT_EQ(shown, QString::fromUtf8(c.code));
        EXPECT_TRUE(local);
        EXPECT_EQ(Boxes(), QStringList());
        EXPECT_EQ(row->GetRmsNode(), input);
        EXPECT_EQ(NakCodeToStr(row->Code), QString::fromUtf8(c.code));
        EXPECT_EQ(w->Data().RmsCache->TotalCount(), inputs);
    }
    ExpectUsersWhole(w->Data());
}

// "K&osztorysowa" typed for a local input: OK's look-up of the code keeps the price, both for
// an input the estimate lacks (made at that price) and for one it has (which takes it, with
// every row that follows its price).
TEST_F(NaksTest, AnEstimatePriceTypedForALocalInputIsKeptOnOk)
{
    OpenInputs();
    q7::ScriptedModalGuard modal;
    auto fill = [](const QString& price) {
        return [price](QDialog& d) {
            d.findChild<QRadioButton*>(QStringLiteral("rbLocal"))->click();
            auto* edCode = d.findChild<QLineEdit*>(QStringLiteral("edCode"));
            edCode->setText(QStringLiteral("091"));
            emit edCode->textEdited(edCode->text());
            d.findChild<QLineEdit*>(QStringLiteral("edUnit"))->setText(QStringLiteral("kg"));
            d.findChild<QPlainTextEdit*>(QStringLiteral("edName"))->setPlainText(QStringLiteral("Kit"));
            auto* edRmsPrice = d.findChild<QLineEdit*>(QStringLiteral("edRmsPrice"));
            edRmsPrice->setFocus();
            edRmsPrice->setText(price);
            emit edRmsPrice->textEdited(price);
            d.accept();
        };
    };
    const struct {
        const char* typed;
        qint64 price;   // of the input and of both rows
    } cases[] = {{"14,20", 142000}, {"15,00", 150000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        modal.steps << fill(QString::fromUtf8(c.typed));
        Trigger("mnuNakAddM");
        EXPECT_EQ(Boxes(), QStringList());
        QList<TQ7NakEx*> rows;
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->CellText(2, r) == QStringLiteral("0000091-0"))
                rows << model->Row(r);
        ASSERT_FALSE(rows.isEmpty());
        TRmsNode* input = rows.first()->GetRmsNode();
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(input->RmsPrice, TRmsPrice(q7::Currency::fromRaw(c.price)));
        EXPECT_TRUE(input->GetPriceFixed());
        for (TQ7NakEx* row : rows) {
            EXPECT_EQ(row->GetRmsNode(), input);
            EXPECT_EQ(row->Price, q7::Currency::fromRaw(c.price));
            EXPECT_FALSE(row->GetPriceFixed());
        }
    }
    ExpectUsersWhole(w->Data());
}

namespace {

// The cached inputs as the "RMS" tab lists them: code, local kind, price, row-priced, users.
QStringList CachedInputs(TQ7Data& data)
{
    QMutexLocker locker(&data.Lock);
    QStringList inputs;
    for (const auto& sub : data.RmsCache->Subs)
        for (const TRmsNode* n : sub->ByNumber.Items())
            inputs << QStringLiteral("%1 L%2 %3%4 x%5")
                          .arg(NakCodeToStr(n->RmsKey))
                          .arg(n->RmsLocal)
                          .arg(n->RmsPrice ? n->RmsPrice->toDouble() : -1, 0, 'f', 2)
                          .arg(n->GetRowPriced() ? QStringLiteral(" wiersz") : QString())
                          .arg(n->Users->GetCount());
    inputs.sort();
    return inputs;
}

}

// A row price of its own typed in "Dane nakładu" ("Lok&alna") for a new local input, and for a
// row the estimate has: the row's input carries the row's price, and the estimate saved and
// opened again has the same inputs, each used, none twice.
TEST_F(NaksTest, ARowPriceTypedInTheDialogReopensWithTheInputsItHad)
{
    OpenInputs();
    q7::ScriptedModalGuard modal;
    auto typeRowPrice = [](QDialog& d, const QString& price) {
        auto* edNakPrice = d.findChild<QLineEdit*>(QStringLiteral("edNakPrice"));
        edNakPrice->setFocus();
        edNakPrice->setText(price);
        emit edNakPrice->textEdited(price);
    };
    modal.steps << [&](QDialog& d) {
        d.findChild<QRadioButton*>(QStringLiteral("rbLocal"))->click();
        auto* edCode = d.findChild<QLineEdit*>(QStringLiteral("edCode"));
        edCode->setText(QStringLiteral("90"));
        emit edCode->textEdited(edCode->text());
        d.findChild<QLineEdit*>(QStringLiteral("edUnit"))->setText(QStringLiteral("r-g"));
        d.findChild<QPlainTextEdit*>(QStringLiteral("edName"))->setPlainText(QStringLiteral("Murarz"));
        typeRowPrice(d, QStringLiteral("30,00"));
        d.accept();
    };
    // A local material following its input, then given a price of its own.
    modal.steps << [&](QDialog& d) {
        d.findChild<QRadioButton*>(QStringLiteral("rbLocal"))->click();
        auto* edCode = d.findChild<QLineEdit*>(QStringLiteral("edCode"));
        edCode->setText(QStringLiteral("120"));
        emit edCode->textEdited(edCode->text());
        d.findChild<QLineEdit*>(QStringLiteral("edUnit"))->setText(QStringLiteral("szt."));
        d.findChild<QPlainTextEdit*>(QStringLiteral("edName"))->setPlainText(QStringLiteral("Kotwa"));
        auto* edRmsPrice = d.findChild<QLineEdit*>(QStringLiteral("edRmsPrice"));
        edRmsPrice->setFocus();
        edRmsPrice->setText(QStringLiteral("2,00"));
        emit edRmsPrice->textEdited(edRmsPrice->text());
        d.accept();
    };
    modal.steps << [&](QDialog& d) {
        typeRowPrice(d, QStringLiteral("2,50"));
        d.accept();
    };
    Trigger("mnuNakAddR");
    Trigger("mnuNakAddM");
    w->SelectInput(RowOf(QStringLiteral("0000120-0")));
    Trigger("mnuNakEdit");
    EXPECT_EQ(Boxes(), QStringList());
    for (const QString& code : {QStringLiteral("090-0"), QStringLiteral("0000120-0")}) {
        const int r = RowOf(code);
        ASSERT_GE(r, 0) << S(code);
        TQ7NakEx* row = model->Row(r);
        EXPECT_TRUE(row->GetPriceFixed()) << S(code);
        ASSERT_NE(row->GetRmsNode(), nullptr);
        EXPECT_TRUE(row->GetRmsNode()->GetRowPriced()) << S(code);
        EXPECT_EQ(row->GetRmsNode()->RmsPrice, TRmsPrice(row->Price)) << S(code);
    }
    ExpectUsersWhole(w->Data());
    const QStringList before = CachedInputs(w->Data());
    for (const char* input : {"090-0 L3 30.00 wiersz x1", "0000120-0 L3 2.50 wiersz x1"})
        EXPECT_TRUE(before.contains(QString::fromUtf8(input))) << input << S(before.join(u','));
    EXPECT_EQ(before.filter(QStringLiteral("090-0")).size(), 1);
    EXPECT_EQ(before.filter(QStringLiteral("0000120-0")).size(), 1);

    const QString file = dir + QStringLiteral("/ceny.q7x");
    ASSERT_TRUE(w->Save(file));
    ASSERT_TRUE(Close(w));
    w = Open(file);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(CachedInputs(w->Data()), before);
    ExpectUsersWhole(w->Data());
}
