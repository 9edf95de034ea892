// The overheads panel: what its switches do to the set, what it reports, and that showing a
// set leaves it as it was.
#include "OxDBGrid.h"
#include "Q7CChgs.h"
#include "dlgtest.h"

#include <Q7CLimits.h>
#include <Q7CXml.h>
#include <q7/codec.h>
#include <q7/prompts.h>

#include <QAbstractItemDelegate>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QStandardPaths>
#include <QToolButton>
#include <gtest/gtest.h>
#include <testenv.h>

namespace {

QStringList Symbols(const TChgsRec& set)
{
    QStringList out;
    for (int i = 1; i <= set.ItemCount; ++i)
        out << set.Item(i).ItemSymbol;
    return out;
}

bool SameSet(const TChgsRec& a, const TChgsRec& b)
{
    if (a.ChargeFlags != b.ChargeFlags || a.ChargeFlags2 != b.ChargeFlags2 || a.VatRate != b.VatRate ||
        a.ItemCount != b.ItemCount)
        return false;
    for (int i = 1; i <= a.ItemCount; ++i) {
        const TChgsItem &x = a.Item(i), &y = b.Item(i);
        if (x.ItemSymbol != y.ItemSymbol || x.ItemFlags != y.ItemFlags || x.Rate != y.Rate ||
            x.Difficulty != y.Difficulty || x.IndirectCost != y.IndirectCost || x.PurchaseCost != y.PurchaseCost ||
            x.Profit != y.Profit)
            return false;
    }
    return true;
}

class ChgsPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitCharges(set);
        panel.resize(900, 400);
        panel.OnChargesChanged = [this](TChgsRec* c) {
            EXPECT_EQ(c, &set);
            ++reports;
        };
        panel.SetEditable(true);
        dlgtest::Activate(panel);
    }
    QCheckBox* box(const char* name) { return panel.findChild<QCheckBox*>(QLatin1String(name)); }

    q7::ScriptedPromptsGuard prompts;
    TChgsRec set;
    TFQ7CChgs panel;
    int reports = 0;
};

TEST_F(ChgsPanel, FixedRateOffTakesLabourDaysAndTheirItemsAway)
{
    set.ChargeFlags |= ChgFlagLabourRate | ChgFlagLabourDays;
    AlignChargesWithFlags(set);
    ASSERT_EQ(Symbols(set), (QStringList{"R", "M", "S", "RP", "RZ"}));
    panel.SetCharges(&set);
    EXPECT_TRUE(box("cbRD")->isEnabled());
    EXPECT_TRUE(box("cbRD")->isChecked());
    EXPECT_EQ(reports, 0);

    box("cbConstR")->click();
    EXPECT_FALSE(box("cbRD")->isChecked());
    EXPECT_FALSE(box("cbRD")->isEnabled());
    EXPECT_EQ(Symbols(set), (QStringList{"R", "M", "S"}));
    EXPECT_EQ(set.ChargeFlags & (ChgFlagLabourRate | ChgFlagLabourDays), 0);
    EXPECT_EQ(panel.GridModel()->rowCount(), 3);
    EXPECT_GE(reports, 1);

    // Back on: labour days may be chosen again, and bring their items.
    box("cbConstR")->click();
    EXPECT_TRUE(box("cbRD")->isEnabled());
    box("cbRD")->click();
    EXPECT_EQ(Symbols(set), (QStringList{"R", "M", "S", "RP", "RZ"}));
    EXPECT_TRUE(set.Item(4).ItemFlags & 1);
}

struct SwitchCase {
    const char* box;
    bool second;
    uint8_t bit;
    const char* added;   // symbols the box brings
    bool inValue;
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.box; }

class ChgsSwitches : public ChgsPanel, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(ChgsSwitches, EachBoxSetsItsBitAndItsItems)
{
    const SwitchCase& c = GetParam();
    set.ChargeFlags = ChgFlagLabourRate;   // lets "Ro&boczodniówki" be clicked
    set.ChargeFlags2 = 0;
    panel.SetCharges(&set);
    const QStringList before = Symbols(set);
    box(c.box)->click();
    EXPECT_NE(((c.second ? set.ChargeFlags2 : set.ChargeFlags) & c.bit), 0);
    const QStringList added = QString::fromLatin1(c.added).split(u' ', Qt::SkipEmptyParts);
    EXPECT_EQ(Symbols(set), before + added);
    for (int i = before.size() + 1; i <= set.ItemCount; ++i)
        EXPECT_EQ((set.Item(i).ItemFlags & 1) != 0, c.inValue) << set.Item(i).ItemSymbol.toStdString();
    EXPECT_EQ(reports, 1);
    box(c.box)->click();
    EXPECT_EQ(((c.second ? set.ChargeFlags2 : set.ChargeFlags) & c.bit), 0);
    EXPECT_EQ(Symbols(set), before);
    EXPECT_EQ(reports, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, ChgsSwitches,
    ::testing::Values(SwitchCase{"cbRD", false, 32, "RP RZ", true}, SwitchCase{"cbMatI", false, 64, "MI", false},
                      SwitchCase{"cbMatM", true, 1, "MM", false}, SwitchCase{"cbJKS", false, 8, "SJ", true},
                      SwitchCase{"cbJed", true, 4, "J", true}, SwitchCase{"cbZysk0", false, 2, "", false},
                      SwitchCase{"cbDiffiN", false, 4, "", false}, SwitchCase{"cbPrint", false, 128, "", false},
                      SwitchCase{"cbSumR", true, 2, "", false}),
    [](const auto& info) { return std::string(info.param.box); });

TEST_F(ChgsPanel, AnEleventhItemIsRefusedAndNothingIsAdded)
{
    set.ChargeFlags |= ChgFlagLabourRate;
    for (const char* s : {"A", "B", "C", "D", "E", "F"})
        AddCharge(set, QLatin1String(s), true);
    ASSERT_EQ(set.ItemCount, 9);
    panel.SetCharges(&set);
    const TChgsRec before = set;
    // RP and RZ need two places, one is left.
    box("cbRD")->click();
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(prompts->boxes.first().text, QStringLiteral("Przepełnienie tablicy narzutów"));
    EXPECT_FALSE(box("cbRD")->isChecked());
    EXPECT_TRUE(SameSet(set, before));
    EXPECT_EQ(reports, 0);
    // One place is enough for MI.
    box("cbMatI")->click();
    EXPECT_EQ(set.ItemCount, 10);
    box("cbJed")->click();
    EXPECT_EQ(prompts->boxes.size(), 2);
    EXPECT_EQ(set.ItemCount, 10);
}

TEST_F(ChgsPanel, ShowingASetChangesNothing)
{
    // Read from a file: the reader already made the labour-day items.
    FQ7CXml().LoadFromXml(QByteArray("<NARZUTY flagi=\"32\" flagi2=\"0\" vat=\"0\">"
                                     "<NARZUT symbol=\"R\" flagi=\"1\" stawka=\"20\" utrudnienia=\"0\" koszty=\"60\" "
                                     "zaopatrzenie=\"0\" zysk=\"10\"/></NARZUTY>"));
    TChgsRec read;
    ClearCharges(read);
    ReadChargesXml(read, FQ7CXml().DocumentElement());
    FQ7CXml().Detach();
    EXPECT_EQ(Symbols(read), (QStringList{"R", "RP", "RZ"}));
    TChgsRec copy = read;
    panel.OnChargesChanged = [this](TChgsRec*) { ++reports; };
    panel.SetCharges(&read);
    EXPECT_TRUE(SameSet(read, copy));
    EXPECT_TRUE(box("cbRD")->isChecked());
    EXPECT_EQ(panel.GridModel()->rowCount(), 3);

    // A set made elsewhere that disagrees with its switches is shown as it is, too.
    TChgsRec odd;
    InitCharges(odd);
    odd.ChargeFlags = ChgFlagLabourDays | ChgFlagInvestorMaterials;
    AddCharge(odd, QStringLiteral("MM"), false);
    const TChgsRec oddCopy = odd;
    panel.SetCharges(&odd);
    EXPECT_TRUE(SameSet(odd, oddCopy));
    EXPECT_TRUE(box("cbMatI")->isChecked());
    EXPECT_FALSE(box("cbMatM")->isChecked());
    EXPECT_EQ(reports, 0);
}

TEST_F(ChgsPanel, SpaceOnStateFlipsTheRowAndReportsAtOnce)
{
    panel.SetCharges(&set);
    panel.Grid()->setFocus();
    panel.Grid()->setCurrentIndex(panel.GridModel()->index(1, TChgsGridModel::ColState));
    ASSERT_TRUE(set.Item(2).ItemFlags & 1);
    dlgtest::Key(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), panel.Grid());
    EXPECT_FALSE(set.Item(2).ItemFlags & 1);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(panel.GridModel()->index(1, TChgsGridModel::ColState).data().toString(), QStringLiteral("-"));
    // Space elsewhere does not flip anything.
    panel.Grid()->setCurrentIndex(panel.GridModel()->index(0, TChgsGridModel::ColSymbol));
    dlgtest::Key(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), panel.Grid());
    EXPECT_TRUE(set.Item(1).ItemFlags & 1);
    EXPECT_EQ(reports, 1);
}

struct CellCase {
    int column;
    const char* typed;
    float TChgsItem::*field;
    float value;
    const char* shown;
};

TEST_F(ChgsPanel, CellsWriteTheirFieldAndReport)
{
    panel.SetCharges(&set);
    const CellCase cases[] = {
        {TChgsGridModel::ColRate, "25,50", &TChgsItem::Rate, 25.5f, "25,50 zł"},
        {TChgsGridModel::ColUt, "3.5", &TChgsItem::Difficulty, 3.5f, "3,50%"},
        {TChgsGridModel::ColKp, "65%", &TChgsItem::IndirectCost, 65.0f, "65,00%"},
        {TChgsGridModel::ColKz, "7,25", &TChgsItem::PurchaseCost, 7.25f, "7,25%"},
        {TChgsGridModel::ColZysk, "12", &TChgsItem::Profit, 12.0f, "12,00%"},
    };
    int expected = 0;
    for (const CellCase& c : cases) {
        const QModelIndex i = panel.GridModel()->index(0, c.column);
        EXPECT_TRUE(panel.GridModel()->setData(i, QString::fromUtf8(c.typed), Qt::EditRole)) << c.typed;
        EXPECT_FLOAT_EQ(set.Item(1).*c.field, c.value) << c.typed;
        EXPECT_EQ(i.data().toString(), QString::fromUtf8(c.shown));
        EXPECT_EQ(reports, ++expected);
    }
    // A text that is no number is refused with a box and changes nothing.
    const QModelIndex rate = panel.GridModel()->index(0, TChgsGridModel::ColRate);
    EXPECT_FALSE(panel.GridModel()->setData(rate, QStringLiteral("dużo"), Qt::EditRole));
    EXPECT_FLOAT_EQ(set.Item(1).Rate, 25.5f);
    EXPECT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(reports, expected);
    // Symbol, name and state are not edited as text.
    EXPECT_FALSE(panel.GridModel()->flags(panel.GridModel()->index(0, TChgsGridModel::ColSymbol)) & Qt::ItemIsEditable);
}

// A typed value the set cannot hold is refused in the program's words and changes nothing: a
// rate beyond the largest amount (a labour row priced by it would take it as its price), and a
// number no single-precision field holds. Both were once taken or refused in English.
TEST_F(ChgsPanel, ATypedValueTheSetCannotHoldIsRefusedInPolishAndChangesNothing)
{
    panel.SetCharges(&set);
    const QString largest = QStringLiteral("922\u00A0337\u00A0203\u00A0685\u00A0477 zł");
    const struct {
        int column;
        const char* typed;
        QString refused;   // empty: taken
        float TChgsItem::*field;
        float value;       // the field afterwards
    } cases[] = {
        {TChgsGridModel::ColRate, "1e15", QStringLiteral("Stawka <1e15> przekracza największą kwotę (%1)").arg(largest),
         &TChgsItem::Rate, 0},
        {TChgsGridModel::ColRate, "-1e15 zł", QStringLiteral("Stawka <-1e15 zł> przekracza największą kwotę (%1)").arg(largest),
         &TChgsItem::Rate, 0},
        {TChgsGridModel::ColRate, "3e38", QStringLiteral("Stawka <3e38> przekracza największą kwotę (%1)").arg(largest),
         &TChgsItem::Rate, 0},
        // Its nearest single-precision number is past the largest amount.
        {TChgsGridModel::ColRate, "922337215000000",
         QStringLiteral("Stawka <922337215000000> przekracza największą kwotę (%1)").arg(largest), &TChgsItem::Rate, 0},
        {TChgsGridModel::ColRate, "1e39", QStringLiteral("'1e39' nie jest poprawną wartością liczbową"), &TChgsItem::Rate, 0},
        {TChgsGridModel::ColRate, "dużo", QStringLiteral("'dużo' nie jest poprawną wartością liczbową"), &TChgsItem::Rate, 0},
        {TChgsGridModel::ColKp, "1e39", QStringLiteral("'1e39' nie jest poprawną wartością liczbową"),
         &TChgsItem::IndirectCost, 0},
        {TChgsGridModel::ColZysk, "abc%", QStringLiteral("'abc%' nie jest poprawną wartością liczbową"), &TChgsItem::Profit, 0},
        // The largest amount itself is held by the number below it; a percentage may go as far
        // as its field does.
        {TChgsGridModel::ColRate, "922337203685477", QString(), &TChgsItem::Rate, 922337180385280.0f},
        {TChgsGridModel::ColKp, "3e38", QString(), &TChgsItem::IndirectCost, 3e38f},
    };
    int expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        prompts->boxes.clear();
        const QModelIndex i = panel.GridModel()->index(0, c.column);
        EXPECT_EQ(panel.GridModel()->setData(i, QString::fromUtf8(c.typed), Qt::EditRole), c.refused.isEmpty());
        EXPECT_EQ(prompts->boxTexts(), c.refused.isEmpty() ? QStringList() : QStringList{c.refused});
        EXPECT_FLOAT_EQ(set.Item(1).*c.field, c.value);
        EXPECT_EQ(reports, c.refused.isEmpty() ? ++expected : expected);
    }

    // The VAT rate: a text that is no number, or none its field holds, is refused and the edit
    // shows the rate again.
    set.ChargeFlags |= ChgFlagVat;
    set.VatRate = 23;
    panel.SetCharges(&set);
    auto* vat = panel.findChild<QLineEdit*>(QStringLiteral("edVat"));
    for (const char* typed : {"abc", "1e39", "NaN"}) {
        SCOPED_TRACE(typed);
        prompts->boxes.clear();
        vat->setText(QString::fromLatin1(typed));
        emit vat->textEdited(vat->text());
        emit vat->editingFinished();
        EXPECT_EQ(prompts->boxTexts(), QStringList{QStringLiteral("'%1' nie jest poprawną wartością liczbową").arg(QLatin1String(typed))});
        EXPECT_FLOAT_EQ(set.VatRate, 23.0f);
        EXPECT_EQ(vat->text(), QStringLiteral("23%"));
        EXPECT_EQ(reports, expected);
    }
    // A rate from 0 to 100 %, whose VAT of any net is an amount: 1e20 % made the gross total a
    // number past the range, shown without a word.
    for (const char* typed : {"1e20", "150%", "100,01", "-1"}) {
        SCOPED_TRACE(typed);
        prompts->boxes.clear();
        vat->setText(QString::fromLatin1(typed));
        emit vat->textEdited(vat->text());
        emit vat->editingFinished();
        EXPECT_EQ(prompts->boxTexts(), QStringList{QStringLiteral("Stawka VAT <%1> poza zakresem od 0 do 100%").arg(QLatin1String(typed))});
        EXPECT_FLOAT_EQ(set.VatRate, 23.0f);
        EXPECT_EQ(vat->text(), QStringLiteral("23%"));
        EXPECT_EQ(reports, expected);
    }
    prompts->boxes.clear();
    vat->setText(QStringLiteral("100,004%"));
    emit vat->textEdited(vat->text());
    emit vat->editingFinished();
    EXPECT_EQ(prompts->boxTexts(), QStringList());
    EXPECT_FLOAT_EQ(set.VatRate, 100.0f);
}

// A rate typed with more decimals than the estimate file keeps was held as typed, and the saved
// estimate opened with another rate (calculated into other amounts). Rates are now taken in 4
// decimals and the VAT rate in 2, as the file keeps them.
TEST_F(ChgsPanel, TypedRatesAreTakenInTheDecimalsTheEstimateFileKeeps)
{
    set.ChargeFlags |= ChgFlagVat;
    set.VatRate = 23;
    panel.SetCharges(&set);
    const struct {
        int column;   // -1: the VAT rate
        const char* typed;
        float value;
    } cases[] = {
        {TChgsGridModel::ColRate, "25,123456", 25.1235f},
        {TChgsGridModel::ColRate, "1234,56785 zł", 1234.5679f},
        {TChgsGridModel::ColUt, "3,55555", 3.5556f},
        {TChgsGridModel::ColKp, "65,00004%", 65.0f},
        {TChgsGridModel::ColKz, "-0,00005", -0.0001f},
        {TChgsGridModel::ColZysk, "10.99999", 11.0f},
        {-1, "23,456", 23.46f},
        {-1, "7,005%", 7.01f},
        {-1, "0,004", 0.0f},
    };
    auto* vat = panel.findChild<QLineEdit*>(QStringLiteral("edVat"));
    float TChgsItem::*fields[] = {&TChgsItem::Rate, &TChgsItem::Difficulty, &TChgsItem::IndirectCost,
                                  &TChgsItem::PurchaseCost, &TChgsItem::Profit};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        prompts->boxes.clear();
        if (c.column < 0) {
            vat->setText(QString::fromUtf8(c.typed));
            emit vat->textEdited(vat->text());
            emit vat->editingFinished();
            EXPECT_EQ(set.VatRate, c.value);
        } else {
            EXPECT_TRUE(panel.GridModel()->setData(panel.GridModel()->index(0, c.column), QString::fromUtf8(c.typed), Qt::EditRole));
            EXPECT_EQ(set.Item(1).*fields[c.column - TChgsGridModel::ColRate], c.value);
        }
        EXPECT_TRUE(prompts->boxes.isEmpty()) << prompts->boxTexts().join(u'|').toStdString();
    }
}

// A rate as the estimate file keeps it (4 decimals), its cell opened for a change and confirmed as
// it stands, is the rate it was: the editor showed 2 decimals and took the rate back from them,
// so that 25,1235 became 25,12 without a word.
TEST_F(ChgsPanel, ARateTheFileKeepsIsTheSameOnceItsCellIsConfirmed)
{
    panel.SetCharges(&set);
    float TChgsItem::*fields[] = {&TChgsItem::Rate, &TChgsItem::Difficulty, &TChgsItem::IndirectCost,
                                  &TChgsItem::PurchaseCost, &TChgsItem::Profit};
    QAbstractItemDelegate* delegate = panel.Grid()->itemDelegate();
    for (const double file : {25.1235, 0.0001, -3.5556, 1234.5679, 65.0, 98765.4321}) {
        for (int column = TChgsGridModel::ColRate; column <= TChgsGridModel::ColZysk; ++column) {
            SCOPED_TRACE(std::to_string(file) + " in column " + std::to_string(column));
            float& field = set.Item(1).*fields[column - TChgsGridModel::ColRate];
            field = KeptRate(file);
            const float kept = field;
            const QModelIndex cell = panel.GridModel()->index(0, column);
            std::unique_ptr<QWidget> editor(delegate->createEditor(panel.Grid()->viewport(), QStyleOptionViewItem(), cell));
            ASSERT_NE(editor, nullptr);
            delegate->setEditorData(editor.get(), cell);
            prompts->boxes.clear();
            delegate->setModelData(editor.get(), panel.GridModel(), cell);
            EXPECT_TRUE(prompts->boxes.isEmpty()) << prompts->boxTexts().join(u'|').toStdString();
            EXPECT_EQ(field, kept);
        }
    }
}

TEST_F(ChgsPanel, VatIsReportedOnlyWhenTyped)
{
    set.ChargeFlags |= ChgFlagVat;
    set.VatRate = 23;
    panel.SetCharges(&set);
    auto* vat = panel.findChild<QLineEdit*>(QStringLiteral("edVat"));
    ASSERT_TRUE(vat->isVisible());
    vat->setFocus();
    emit vat->editingFinished();
    EXPECT_EQ(reports, 0);
    vat->setText(QStringLiteral("8,5"));
    emit vat->textEdited(vat->text());
    emit vat->editingFinished();
    EXPECT_FLOAT_EQ(set.VatRate, 8.5f);
    EXPECT_EQ(reports, 1);
    // Off hides the rate.
    box("cbCalcVat")->click();
    EXPECT_FALSE(vat->isVisible());
    EXPECT_EQ(set.ChargeFlags & ChgFlagVat, 0);
}

TEST_F(ChgsPanel, NotEditableDisablesEverything)
{
    panel.SetCharges(&set);
    panel.SetEditable(false);
    for (QCheckBox* b : panel.findChildren<QCheckBox*>())
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_FALSE(panel.Grid()->isEnabled());
    EXPECT_FALSE(panel.GridModel()->setData(panel.GridModel()->index(0, TChgsGridModel::ColRate), QStringLiteral("1"), Qt::EditRole));
    EXPECT_FLOAT_EQ(set.Item(1).Rate, 0);
}

TEST_F(ChgsPanel, SaveAsDefaultAsksThenWritesTheUsersFile)
{
    // A data folder of this test's own.
    const QByteArray savedHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", q7test::freshDir(QStringLiteral("chgs-data")).toUtf8());
    const QString name = UserDefaultChargesFile();
    QFile::remove(name);
    set.VatRate = 7.5f;
    set.Item(1).Rate = 31.25f;
    panel.SetCharges(&set);
    auto* save = panel.findChild<QToolButton*>(QStringLiteral("btnSaveDefault"));
    EXPECT_EQ(save->toolTip(), QStringLiteral("Zapisz bieżące narzuty jako domyślne"));
    // No button named after a recalculation is left on the panel.
    for (QToolButton* b : panel.findChildren<QToolButton*>())
        EXPECT_NE(b->toolTip(), QStringLiteral("Przelicz pozycję"));

    prompts->answers = {q7::BtnNo};
    save->click();
    EXPECT_FALSE(QFile::exists(name));
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(prompts->boxes.first().text, QStringLiteral("Czy zapisać bieżące narzuty jako domyślne?"));

    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    prompts->answers = {q7::BtnYes};
    save->click();
    QLocale::setDefault(before);
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = q7::fromCp1250(f.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("vat=\"7.50\""))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("stawka=\"31.25\""))) << text.toStdString();
    TChgsRec read;
    ClearCharges(read);
    LoadDefaultCharges(read);
    EXPECT_TRUE(SameSet(read, set));
    f.remove();
    qputenv("XDG_DATA_HOME", savedHome);
}

}
