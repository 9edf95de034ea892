// Steps of the estimate window's shell: inputs shown as they are added, equipment codes read
// off the grid and typed for a one-off cost, and the exported page's style sheet.
#include "scenario.h"

#include <OxGrids.h>
#include <Q7CData.h>
#include <Q7CNaks.h>
#include <Q7CNodes.h>
#include <q7/codec.h>
#include <screenshots.h>

#include <QAbstractItemView>
#include <QAction>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>

namespace scenario {

namespace {

// The rows the inputs grid shows, as "code|name".
QStringList ShownInputs(TMDIChild* w)
{
    QStringList rows;
    TOxGridEx* grid = w->InputsGrid();
    for (int r = 0; r < grid->verticalHeader()->count(); ++r)
        rows << grid->model()->index(r, 2).data().toString() + u'|' + grid->model()->index(r, 3).data().toString();
    return rows;
}

// A command of the inputs grid's pop-up menu, as the user finds it on opening the menu.
void TriggerInputsMenu(TMDIChild* w, const QString& text)
{
    QMenu* menu = w->InputsMenu();
    ASSERT_NE(menu, nullptr);
    emit menu->aboutToShow();
    for (QAction* a : menu->actions())
        if (a->text() == text) {
            ASSERT_TRUE(a->isEnabled()) << S(text);
            a->trigger();
            return;
        }
    FAIL() << "no " << S(text);
}

// "Dane nakładu" filled with a local input of the user's own.
std::function<void(QDialog&)> LocalInput(const QString& code, const QString& unit, const QString& name)
{
    return [code, unit, name](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Dane nakładu"));
        dialog.findChild<QRadioButton*>(QStringLiteral("rbLocal"))->click();
        auto* edCode = dialog.findChild<QLineEdit*>(QStringLiteral("edCode"));
        edCode->setText(code);
        emit edCode->textEdited(code);
        dialog.findChild<QLineEdit*>(QStringLiteral("edUnit"))->setText(unit);
        dialog.findChild<QPlainTextEdit*>(QStringLiteral("edName"))->setPlainText(name);
        dialog.accept();
    };
}

}

// The own position of the day gets a trade through "&R - dodaj zawód": the "Nakłady" grid
// shows it at once, beside the material it had, without choosing the position again.
void InputsShownAtOnce(Day& d)
{
    TMDIChild* w = d.Active();
    ASSERT_NE(w, nullptr);
    auto* own = dynamic_cast<TQ7DatNode*>(w->CurNode());
    ASSERT_TRUE(own && own->Naks->GetOwnPosition());
    const QStringList before = ShownInputs(w);
    ASSERT_EQ(before.size(), 1);
    d.modal->steps << LocalInput(QStringLiteral("90"), QStringLiteral("r-g"), QStringLiteral("Murarz"));
    TriggerInputsMenu(w, QStringLiteral("&R - dodaj zawód"));
    ASSERT_EQ(own->Naks->GetViewCount(), 2);
    const QStringList shown = ShownInputs(w);
    EXPECT_EQ(shown.size(), 2) << S(shown.join(u','));
    EXPECT_TRUE(shown.contains(QStringLiteral("090-0|Murarz"))) << S(shown.join(u','));
    EXPECT_TRUE(shown.contains(before.first())) << S(shown.join(u','));
    EXPECT_EQ(d.NewBoxes(), QStringList());
}

// The estimate's own equipment: its code read off the inputs grid, shown whole, and typed as
// shown for a one-off cost on the tab "KJS"; typed without the zeros it finds it too.
void KjsOwnEquipment(Day& d)
{
    TMDIChild* w = d.Active();
    ASSERT_NE(w, nullptr);
    d.modal->steps << LocalInput(QStringLiteral("399"), QStringLiteral("szt."), QStringLiteral("Betoniarka własna 150 dm3"));
    TriggerInputsMenu(w, QStringLiteral("&S - dodaj sprzęt"));
    TOxGridEx* grid = w->InputsGrid();
    QString code;
    for (int r = 0; r < grid->verticalHeader()->count(); ++r)
        if (grid->model()->index(r, 3).data().toString() == QStringLiteral("Betoniarka własna 150 dm3"))
            code = grid->model()->index(r, 2).data().toString();
    ASSERT_EQ(code, QStringLiteral("00399-0"));
    // The code column shows its codes whole.
    EXPECT_GE(grid->columnWidth(2), static_cast<QAbstractItemView*>(grid)->sizeHintForColumn(2));

    QTreeWidget* list = w->KjsList();
    w->PageControl()->setCurrentWidget(list);
    const int rows = list->topLevelItemCount();
    for (const QString& typed : {code, QStringLiteral("399")}) {
        d.modal->steps << [typed](QDialog& dialog) {
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Pozycja kosztów jednorazowych sprzętu"));
            dialog.findChild<QLineEdit*>(QStringLiteral("edCode"))->setText(typed);
            dialog.findChild<QLineEdit*>(QStringLiteral("edDist"))->setText(QStringLiteral("8"));
            dialog.findChild<QLineEdit*>(QStringLiteral("edRate5"))->setText(QStringLiteral("60,00"));
            q7test::SaveScreenshot(dialog, QStringLiteral("kjs-own-equipment"));
            dialog.accept();
            if (dialog.result() != QDialog::Accepted)
                dialog.reject();
        };
        d.TriggerInWindow(QStringLiteral("mnuKjsAdd"));
    }
    EXPECT_EQ(d.NewBoxes(), QStringList());
    ASSERT_EQ(list->topLevelItemCount(), rows + 2);
    for (int r = rows; r < rows + 2; ++r)
        EXPECT_EQ(list->topLevelItem(r)->text(0), QStringLiteral("[00399-0] Betoniarka własna 150 dm3"));
    w->PageControl()->setCurrentIndex(2);
}

// The page "Kosztorys > Eksport" wrote carries the style sheet without a developer's notes.
void ExportedStyleSheet(Day& d)
{
    TMDIChild* w = d.Active();
    ASSERT_NE(w, nullptr);
    const QString page = QFileInfo(w->FileName()).path() + u'/' + QFileInfo(w->FileName()).completeBaseName()
        + QStringLiteral(".html");
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << S(page);
    const QString text = q7::fromCp1250(file.readAll());
    const qsizetype from = text.indexOf(QStringLiteral("<style"));
    const qsizetype to = text.indexOf(QStringLiteral("</style>"), from);
    ASSERT_TRUE(from >= 0 && to > from) << S(text.left(400));
    const QString style = text.mid(from, to - from);
    EXPECT_TRUE(style.contains(QStringLiteral(".GLOWNY")));
    EXPECT_FALSE(style.contains(QStringLiteral("/*"))) << S(style.left(400));
}

}
