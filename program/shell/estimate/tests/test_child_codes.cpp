// Input codes in the estimate window: every grid shows them whole, and a code typed in any of
// the forms the code routines read finds the cached input it denotes.
#include "childtest.h"

#include <OxGrids.h>
#include <Q7CChildRms.h>
#include <Q7CKjs.h>
#include <q7/modal.h>

#include <QAction>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>

using namespace childtest;

namespace {

// One position working with the concrete mixer "0399001-0" (a code longer than the kind's
// width, as the register holds it), the equipment "00412-1" (filled with zeros) and "0399-1"
// (as an old file wrote it), and the material "1500000-123".
QString WriteCodes(const QString& file)
{
    Estimate e(QStringLiteral("kody"));
    TQ7DatNode* pos = e.Position(e.root, QStringLiteral("p"), 2, 10);
    const std::pair<const char*, const char*> equipment[] = {
        {"0399001-0", "Betoniarka 150 dm3"}, {"00412-1", "Wibrator wgłębny"}, {"0399-1", "Żuraw samochodowy"}};
    for (const auto& [code, name] : equipment) {
        const TRmsCode key = e.AddRow(pos, 40, QString::fromUtf8(code), 50)->Code;
        e.data.RmsCache->SetNameAndUnit(key, 1, QString::fromUtf8(name));
    }
    e.AddRow(pos, 20, QStringLiteral("1500000-123"), 3);
    EXPECT_TRUE(e.Save(file));
    return file;
}

// The view asks no more width for the column's texts than the column has.
void ExpectWhole(QAbstractItemView* view, int column, int width)
{
    QCoreApplication::processEvents();
    EXPECT_GE(width, view->sizeHintForColumn(column)) << S(view->objectName());
}

class Codes : public ChildTest {};

}

TEST_F(Codes, EveryGridShowsCodesWhole)
{
    // A width the user once saved for the inputs grid's code column, too narrow for any code.
    SettingsStore.WriteUserInt(QStringLiteral("Q7CChild\\sgNakX.2"), 30);
    TMDIChild* w = Open(WriteCodes(dir + QStringLiteral("/kody.q7x")));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->SelectItem(ItemTitled(w->TreeView(), QStringLiteral("p"))));
    TOxGridEx* grid = w->InputsGrid();
    ASSERT_EQ(grid->model()->rowCount(), 5);
    ExpectWhole(grid, 2, grid->columnWidth(2));
    q7test::SaveScreenshot(*main, QStringLiteral("inputs"));

    // The input cache, equipment and materials.
    w->PageControl()->setCurrentWidget(w->RmsPage());
    for (int tab : {2, 1}) {
        w->RmsPage()->KindTabs()->setCurrentIndex(tab);
        ASSERT_GT(w->RmsPage()->Grid()->model()->rowCount(), 0);
        ExpectWhole(w->RmsPage()->Grid(), 0, w->RmsPage()->Grid()->columnWidth(0));
    }
    q7test::SaveScreenshot(*main, QStringLiteral("cache"));
}

// "&Dodaj sprzęt" on the tab "KJS": the code typed as the grid shows it, without its number,
// with blanks, without the zeros the kind's width fills in, or with them, finds the equipment.
TEST_F(Codes, AKjsRowFindsTheEquipmentByItsCodeInEveryForm)
{
    TMDIChild* w = Open(WriteCodes(dir + QStringLiteral("/kody.q7x")));
    ASSERT_NE(w, nullptr);
    w->PageControl()->setCurrentWidget(w->KjsList());
    struct Case {
        const char* typed;
        const char* shown;   // empty: refused
    };
    const Case cases[] = {
        {"0399001-0", "[0399001-0] Betoniarka 150 dm3"},
        {"0399001", "[0399001-0] Betoniarka 150 dm3"},
        {" 0399001 - 0 ", "[0399001-0] Betoniarka 150 dm3"},
        {"0399001-", "[0399001-0] Betoniarka 150 dm3"},
        {"00412-1", "[00412-1] Wibrator wgłębny"},
        {"412-1", "[00412-1] Wibrator wgłębny"},
        {"0412 - 1", "[00412-1] Wibrator wgłębny"},
        {"0399-1", "[0399-1] Żuraw samochodowy"},
        {"00399-1", "[0399-1] Żuraw samochodowy"},
        {"399-1", "[0399-1] Żuraw samochodowy"},
        {"0399001-1", ""},
        {"412-2", ""},
        {"1500000-123", ""},
    };
    q7::ScriptedModalGuard modal;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const QString typed = QString::fromUtf8(c.typed);
        prompts->boxes.clear();
        modal.steps << [&](QDialog& dialog) {
            dialog.findChild<QLineEdit*>(QStringLiteral("edCode"))->setText(typed);
            dialog.accept();
            // A refused code keeps the dialog open: it is cancelled then.
            if (dialog.result() != QDialog::Accepted)
                dialog.reject();
        };
        const int before = w->KjsList()->topLevelItemCount();
        w->Action(QStringLiteral("mnuKjsAdd"))->trigger();
        if (*c.shown) {
            EXPECT_TRUE(Boxes().isEmpty()) << S(Boxes().join(u'|'));
            ASSERT_EQ(w->KjsList()->topLevelItemCount(), before + 1);
            EXPECT_EQ(w->KjsList()->topLevelItem(before)->text(0), QString::fromUtf8(c.shown));
        } else {
            EXPECT_EQ(Boxes(), QStringList{QStringLiteral("Sprzęt o kodzie <") + typed.trimmed()
                                           + QStringLiteral("> nie występuje w tym kosztorysie")});
            EXPECT_EQ(w->KjsList()->topLevelItemCount(), before);
        }
    }
}
