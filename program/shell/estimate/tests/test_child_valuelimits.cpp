// Values typed and calculated in the estimate window: every way a number enters the estimate
// refuses one the estimate file would not give back, in the program's words, and takes the
// largest ones the file keeps; whatever it took, the estimate saved and opened again asks no
// question about damaged values and holds the same values.
#include "childtest.h"

#include <OxGrids.h>
#include <OxRichEditEx.h>
#include <Q7CChargesPanelPage.h>
#include <Q7CChildDialogs.h>
#include <Q7CChildParts.h>
#include <Q7CCoefPanel.h>
#include <Q7CCoefs.h>
#include <Q7CKjs.h>
#include <Q7CPosPanel.h>
#include <Q7CVariantMod.h>
#include <q7/modal.h>

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <cmath>
#include <functional>

using namespace childtest;

namespace {

const QString Question = QStringLiteral("Plik kosztorysu uszkodzony - kontynuować?");
// The largest amount as the refusals write it (blanks that do not break).
const QString Largest = QStringLiteral("922\u00A0337\u00A0203\u00A0685\u00A0477");

// Positions measured 1 (the price's one 0), each with one labour row at 0 zł: whatever norm,
// quantity or price the tests give them, their values stay amounts.
QString WriteLimits(const QString& file)
{
    Estimate e(QStringLiteral("granice"));
    TQ7TopNode* a = e.Chapter(e.root, QStringLiteral("A"));
    for (const char* title : {"obmiar", "obliczenia", "norma", "wspolczynnik", "normatyw", "rusztowanie"})
        e.Position(a, QString::fromLatin1(title), 1, 0);
    e.Position(a, QStringLiteral("cena"), 0, 0);
    // Equipment for a one-off cost.
    e.AddRow(e.Position(a, QStringLiteral("sprzet"), 1, 0), 40, QStringLiteral("0399-1"), 0);
    EXPECT_TRUE(e.Save(file));
    return file;
}

QString Number(double v) { return QString::number(v, 'g', 17); }
QString Amount(q7::Currency v) { return QString::number(v.raw()); }

// The values of the model that the file holds, one line each.
QStringList Held(TQ7Data& data)
{
    QMutexLocker locker(&data.Lock);
    QStringList out;
    for (const TQ7Node* node : std::as_const(data.Nodes->List)) {
        out << QStringLiteral("node ") + node->Title + u' ' + node->CalcText;
        for (const TQ7CCoefRec& c : std::as_const(node->Coefs->Items))
            out << QStringLiteral("  coefficient %1 %2").arg(c.Flags).arg(Number(c.Value));
        const auto* pos = dynamic_cast<const TQ7DatNode*>(node);
        if (!pos)
            continue;
        for (int i = 0; i < pos->Survays->GetCount(); ++i) {
            const TQ7Survay* s = pos->Survays->GetItem(i);
            out << QStringLiteral("  measured %1 %2 %3").arg(s->UnitCode).arg(Number(s->Normative), Number(s->Measured));
        }
        for (const TQ7NakEx* row : std::as_const(pos->Naks->List))
            out << QStringLiteral("  row %1 %2 %3 %4 %5")
                       .arg(NakCodeToStr(row->Code))
                       .arg(row->Price.raw())
                       .arg(Number(row->Norm), Number(row->OldNorm))
                       .arg(row->Flags);
    }
    const TChgsRec& charges = *data.Nodes->Root->Charges;
    out << QStringLiteral("charges %1 %2").arg(charges.ChargeFlags).arg(Number(charges.VatRate));
    for (const TQ7KjsRow& r : std::as_const(data.Kjs->Rows))
        out << QStringLiteral("one-off %1 %2 %3 %4 %5")
                   .arg(NakCodeToStr(r.Code))
                   .arg(r.Quantity)
                   .arg(Number(r.Distance), Amount(r.Cena5), Amount(r.Cena1));
    for (int i = 0; i < data.Scafs->Count(); ++i)
        out << QStringLiteral("scaffolding %1 %2 %3")
                   .arg(data.Scafs->GetItem(i)->Symbol)
                   .arg(data.Scafs->GetItem(i)->Workers)
                   .arg(Number(data.Scafs->GetItem(i)->W));
    for (const auto& sub : data.RmsCache->Subs)
        for (const TRmsNode* n : sub->ByNumber.Items())
            out << QStringLiteral("input %1 %2").arg(NakCodeToStr(n->RmsKey), n->RmsPrice ? QString::number(n->RmsPrice->raw()) : QStringLiteral("-"));
    return out;
}

class LimitsTest : public ChildTest {
protected:
    void SetUp() override
    {
        ChildTest::SetUp();
        // In the foreground: every edit is calculated at once, and a failure would show.
        SetSetting(QStringLiteral("Obliczenia (w tle)"), QStringLiteral("0"));
        SetSetting(QStringLiteral("Znak Obliczeń"), QStringLiteral("="));
        // "Wariant obliczeń" with its page of the main charges, as the program has it.
        previousPage = SetChargesPageFactory(MakeChargesPanelPage);
    }
    void TearDown() override
    {
        ChildTest::TearDown();
        SetChargesPageFactory(previousPage);
    }
    TQ7DatNode* Select(const QString& title)
    {
        TQ7CTreeItem* item = ItemTitled(w->TreeView(), title);
        EXPECT_NE(item, nullptr) << S(title);
        if (!item)
            return nullptr;
        EXPECT_TRUE(w->SelectItem(item)) << S(Boxes().join(u'|'));
        return static_cast<TQ7DatNode*>(item->Node);
    }
    // A dialog's field filled and OK pressed (again, should the dialog refuse it: it stays).
    static QLineEdit* Field(QDialog& d, const char* name)
    {
        auto* edit = d.findChild<QLineEdit*>(QLatin1String(name));
        EXPECT_NE(edit, nullptr) << name;
        return edit;
    }

    TMDIChild* w = nullptr;
    TQ7ChargesPageFactory previousPage;
};

// Each way of the window a number enters by, typed as the user does; the value of the model it
// goes to, read back.
struct Way {
    const char* position;
    std::function<void(TMDIChild*, const QString&)> type;
    std::function<double(TQ7DatNode*, TQ7Data&)> held;
};

TEST_F(LimitsTest, EachWayInRefusesWhatTheFileCannotKeepAndWhatItTookReopensWithoutAQuestion)
{
    w = Open(WriteLimits(dir + QStringLiteral("/granice.q7x")));
    ASSERT_NE(w, nullptr);
    TQ7CCoefDialogEditor coefficients;
    w->PosPanel()->Coefs->Editor = &coefficients;
    q7::ScriptedModalGuard modal;
    // A dialog's field typed and OK pressed: a dialog that refuses stays, and is then cancelled.
    const auto dialog = [&modal](const char* field, const QString& typed, std::function<void(QDialog&)> fill = {}) {
        modal.steps << [field, typed, fill](QDialog& d) {
            if (fill)
                fill(d);
            Field(d, field)->setText(typed);
            d.accept();
        };
    };
    const auto first = [](TQ7DatNode* pos) { return pos->Survays->GetItem(0); };

    const std::map<std::string, Way> ways = {
        {"quantity", {"obmiar",
                      [](TMDIChild* w, const QString& typed) {
                          QLineEdit* edit = w->PosPanel()->edObmiar;
                          edit->selectAll();
                          QTest::keyClicks(edit, typed);
                          QTest::keyClick(edit, Qt::Key_Return);
                      },
                      [first](TQ7DatNode* pos, TQ7Data&) { return first(pos)->Measured; }}},
        {"calculation", {"obliczenia",
                         [](TMDIChild* w, const QString& typed) {
                             TOxRichEditEx* text = w->PosPanel()->edCalc;
                             text->selectAll();
                             QTest::keyClicks(text, QStringLiteral("=") + typed + u';');
                             QTest::keyClick(text, Qt::Key_F9);
                         },
                         [first](TQ7DatNode* pos, TQ7Data&) { return first(pos)->Measured; }}},
        {"price", {"cena",
                   [](TMDIChild* w, const QString& typed) {
                       TOxGridEx* grid = w->InputsGrid();
                       const QModelIndex at = grid->model()->index(0, 7);
                       grid->setCurrentIndex(at);
                       grid->edit(at);
                       auto* editor = grid->viewport()->findChild<QLineEdit*>();
                       ASSERT_NE(editor, nullptr);
                       editor->setText(typed);
                       QTest::keyClick(editor, Qt::Key_Return);
                       QCoreApplication::sendPostedEvents();
                       QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                   },
                   [](TQ7DatNode* pos, TQ7Data&) { return pos->Naks->GetItem(0)->Price.toDouble(); }}},
        {"norm", {"norma",
                  [&dialog](TMDIChild* w, const QString& typed) {
                      // The row's input came without a unit and a name: the dialog wants them.
                      dialog("edNorma", typed, [](QDialog& d) {
                          Field(d, "edUnit")->setText(QStringLiteral("r-g"));
                          d.findChild<QPlainTextEdit*>(QStringLiteral("edName"))->setPlainText(QStringLiteral("Robotnik"));
                      });
                      w->SelectInput(0);
                      w->EditInput();
                  },
                  [](TQ7DatNode* pos, TQ7Data&) { return pos->Naks->GetItem(0)->Norm; }}},
        {"coefficient", {"wspolczynnik",
                         [&dialog](TMDIChild* w, const QString& typed) {
                             dialog("edValue", typed);
                             w->PosPanel()->Coefs->AddCoef();
                         },
                         [](TQ7DatNode* pos, TQ7Data&) {
                             return pos->Coefs->Items.isEmpty() ? 0.0 : pos->Coefs->Items.last().Value;
                         }}},
        {"normative", {"normatyw",
                       [&dialog](TMDIChild* w, const QString& typed) {
                           dialog("edNorma", typed);
                           w->PosPanel()->ShowPositionProperties();
                       },
                       [first](TQ7DatNode* pos, TQ7Data&) { return first(pos)->Normative; }}},
        {"scaffolding", {"rusztowanie",
                         [&dialog](TMDIChild* w, const QString& typed) {
                             dialog("edScfCoef", typed, [](QDialog& d) {
                                 Field(d, "edScafNum")->setText(QStringLiteral("R9"));
                                 Field(d, "edScfCnt")->setText(QStringLiteral("2"));
                             });
                             w->AddScaf();
                         },
                         [](TQ7DatNode*, TQ7Data& data) {
                             const TQ7Scaf* scaf = data.Scafs->FindBySymbol(QStringLiteral("R9"));
                             return scaf ? scaf->W : 0.0;
                         }}},
        {"one-off", {"sprzet",
                     [&dialog](TMDIChild* w, const QString& typed) {
                         // The first 5 km alone: the row's cost is its price.
                         dialog("edRate5", typed, [](QDialog& d) {
                             Field(d, "edCode")->setText(QStringLiteral("0399-1"));
                             Field(d, "edDist")->setText(QStringLiteral("5"));
                         });
                         w->AddKjs();
                     },
                     [](TQ7DatNode*, TQ7Data& data) {
                         return data.Kjs->Rows.isEmpty() ? 0.0 : data.Kjs->Rows.last().Cena5.toDouble();
                     }}},
        {"vat", {"cena",
                 [&modal](TMDIChild* w, const QString& typed) {
                     // The main charges of "Wariant obliczeń", with VAT on.
                     modal.steps << [typed](QDialog& d) {
                         TQ7ChargesPage* page = static_cast<TFQ7CVariantMod&>(d).ChargesPage();
                         ASSERT_NE(page, nullptr);
                         auto* on = page->Widget()->findChild<QCheckBox*>(QStringLiteral("cbCalcVat"));
                         auto* vat = page->Widget()->findChild<QLineEdit*>(QStringLiteral("edVat"));
                         ASSERT_TRUE(on && vat);
                         if (!on->isChecked())
                             on->click();
                         vat->setText(typed);
                         emit vat->textEdited(vat->text());
                         emit vat->editingFinished();
                         d.accept();
                     };
                     w->Action(QStringLiteral("mnuVariant"))->trigger();
                 },
                 [](TQ7DatNode*, TQ7Data& data) { return double(data.Nodes->Root->Charges->VatRate); }}},
    };

    const QString beyondQuantity = QStringLiteral("%1 <%2> przekracza największą ilość (") + Largest + u')';
    const QString beyondNumber = QStringLiteral("%1 <%2> poza zakresem liczb");
    const struct {
        const char* way;
        const char* typed;
        QString refused;   // empty: taken
        double held;       // the model's value afterwards
    } cases[] = {
        // The measured quantity, typed: one past the largest amount either way is refused.
        // Kept in the decimals the file keeps, so that it reads back as it was.
        {"quantity", "1,1234567", {}, 1.12346},
        {"quantity", "1e15", beyondQuantity.arg(QStringLiteral("Obmiar"), QStringLiteral("1e15")), 1.12346},
        {"quantity", "-922337203685478", beyondQuantity.arg(QStringLiteral("Obmiar"), QStringLiteral("-922337203685478")), 1.12346},
        {"quantity", "922337203685477", {}, 922337203685477.0},
        // ... and calculated: the text keeps the user until it gives a quantity the file keeps.
        {"calculation", "10^20", beyondQuantity.arg(QStringLiteral("Obmiar"), QStringLiteral("1E20")), 1},
        {"calculation", "-922337203685477", {}, -922337203685477.0},
        // A row's price is an amount, up to the largest one.
        {"price", "1e15", QStringLiteral("Cena <1e15> przekracza największą kwotę (") + Largest + QStringLiteral(" zł)"), 0},
        {"price", "922337203685477", {}, 922337203685477.0},
        // A norm in the input dialog: beyond any quantity, or no number at all.
        {"norm", "0,1234567", {}, 0.12346},
        {"norm", "1e15", beyondQuantity.arg(QStringLiteral("Norma"), QStringLiteral("1e15")), 0.12346},
        {"norm", "dużo", QStringLiteral("'dużo' nie jest poprawną wartością liczbową"), 0.12346},
        {"norm", "-922337203685477", {}, -922337203685477.0},
        // Reals: the largest doubles name a number no file gives back.
        {"coefficient", "1,7976931348623157e308", beyondNumber.arg(QStringLiteral("Współczynnik"), QStringLiteral("1,7976931348623157e308")), 0},
        {"coefficient", "-1,79769313486231e308", {}, -1.79769313486231e308},
        {"normative", "1,7976931348623157e308", beyondNumber.arg(QStringLiteral("Normatyw"), QStringLiteral("1,7976931348623157e308")), 1},
        {"normative", "1e308", {}, 1e308},
        // In the 4 decimals the file keeps of a normative unit, though the field shows 5.
        {"normative", "1,23456", {}, 1.2346},
        {"scaffolding", "1,7976931348623157e308", beyondNumber.arg(QStringLiteral("Współczynnik"), QStringLiteral("1,7976931348623157e308")), 0},
        {"scaffolding", "1,79769313486231e308", {}, 1.79769313486231e308},
        // A one-off price is an amount as a row's price is, in the 4 decimals the file keeps:
        // it was held in every decimal typed, and refused at the largest amount itself.
        {"one-off", "1,123456", {}, 1.1235},
        {"one-off", "922337203685477,5808",
         QStringLiteral("Stawka <922337203685477,5808> przekracza największą kwotę (") + Largest + QStringLiteral(" zł)"),
         1.1235},
        {"one-off", "dużo", QStringLiteral("'dużo' nie jest poprawną wartością liczbową"), 1.1235},
        {"one-off", "922337203685477,5807", {}, 922337203685477.5807},
        // A VAT rate from 0 to 100 %, in its 2 decimals: 1e20 % made a gross total past any
        // amount, shown without a word.
        {"vat", "23,456", {}, double(23.46f)},
        {"vat", "1e20", QStringLiteral("Stawka VAT <1e20> poza zakresem od 0 do 100%"), double(23.46f)},
        {"vat", "100", {}, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.way) + " " + c.typed);
        const Way& way = ways.at(c.way);
        TQ7DatNode* pos = Select(QString::fromLatin1(way.position));
        ASSERT_NE(pos, nullptr);
        prompts->boxes.clear();
        way.type(w, QString::fromUtf8(c.typed));
        EXPECT_EQ(Boxes(), c.refused.isEmpty() ? QStringList() : QStringList{c.refused});
        EXPECT_EQ(way.held(pos, w->Data()), c.held);
        modal.steps.clear();
    }
    q7test::SaveScreenshot(*main);

    // Whatever the ways took, the file keeps: opened again it asks nothing, with the same values.
    const QStringList held = Held(w->Data());
    const QString file = dir + QStringLiteral("/granice-zapisane.q7x");
    prompts->boxes.clear();
    ASSERT_TRUE(w->Save(file)) << S(Boxes().join(u'|'));
    ASSERT_TRUE(Close(w));
    prompts->boxes.clear();
    w = Open(file);
    ASSERT_NE(w, nullptr) << S(Boxes().join(u'|'));
    for (const QString& box : Boxes())
        EXPECT_FALSE(box.contains(Question)) << S(box);
    EXPECT_EQ(Held(w->Data()), held);
}

}
