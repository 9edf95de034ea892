// Steps of estimates that meet: a position copied from one estimate to another through the
// clipboard, a saved estimate merged into one that holds the same inputs, and the example
// estimate the program ships.
#include "scenario.h"

#include <Q7CChildRms.h>
#include <Q7CData.h>
#include <Q7CNaks.h>
#include <Q7CNodes.h>
#include <Q7CPosPanel.h>
#include <Q7CRmsModel.h>
#include <Q7CUnits.h>
#include <RmsCache.h>
#include <RmsNode.h>
#include <RmsSubCache.h>
#include <screenshots.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QMutexLocker>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace scenario {

namespace {

// A catalogue table typed into the table edit of F11 and taken with Enter.
void InsertTable(Day& d, TMDIChild* w, const QString& table)
{
    d.TriggerInWindow(QStringLiteral("actF11"));
    ASSERT_TRUE(w->NewPositionMode());
    QLineEdit* edit = w->PosPanel()->edTable;
    edit->setText(table);
    emit edit->textEdited(edit->text());
    PressKey(edit, Qt::Key_Return);
    ASSERT_FALSE(w->NewPositionMode()) << S(d.NewBoxes().join(u'|'));
}

// "kind|code|local" of every row the "RMS" tab lists, kind by kind.
QStringList CachedInputs(TMDIChild* w)
{
    TQ7CRmsPage* page = w->RmsPage();
    w->PageControl()->setCurrentWidget(page);
    QStringList rows;
    for (int kind = 0; kind < page->KindTabs()->count(); ++kind) {
        page->KindTabs()->setCurrentIndex(kind);
        page->Refresh();
        TQ7CRmsCacheModel* model = page->Model();
        for (int r = 0; r < model->rowCount(); ++r)
            rows << QString::number(model->Row(r).Key.Kind) + u'|' + model->Row(r).Code + u'|'
                    + QString::number(model->Row(r).Local);
    }
    w->PageControl()->setCurrentIndex(0);
    return rows;
}

QStringList Doubles(const QStringList& rows)
{
    QStringList doubles;
    for (const QString& r : rows)
        if (rows.count(r) > 1 && !doubles.contains(r))
            doubles << r;
    return doubles;
}

}

// A new estimate of catalogue positions, one input at an estimate price of its own, and an own
// position with a local material, saved; a position copied ("Kopiuj") and pasted ("Wklej")
// into another new estimate arrives whole, with its measurement and inputs.
void ClipboardTransfer(Day& d)
{
    d.main->SetKnrSymbol(QStringLiteral("PRZ-01"));
    d.Trigger(QStringLiteral("FileNew"));
    TMDIChild* w = d.Active();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(d.Select(w, w->TreeView()->topLevelItem(0)));
    InsertTable(d, w, QStringLiteral("030101"));
    InsertTable(d, w, QStringLiteral("030102"));
    // An own position with a local material.
    d.TriggerInWindow(QStringLiteral("mnuEmptyPos"));
    d.modal->steps << [](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Dane nakładu"));
        Child<QRadioButton>(dialog, "rbLocal")->click();
        auto* code = Child<QLineEdit>(dialog, "edCode");
        code->setText(QStringLiteral("090"));
        emit code->textEdited(code->text());
        Child<QLineEdit>(dialog, "edUnit")->setText(QStringLiteral("m3"));
        Child<QPlainTextEdit>(dialog, "edName")->setPlainText(QStringLiteral("zaprawa murarska"));
        Child<QLineEdit>(dialog, "edNorma")->setText(QStringLiteral("0,02"));
        dialog.accept();
    };
    QMenu* menu = w->InputsMenu();
    emit menu->aboutToShow();
    QAction* addM = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("&M - dodaj materiał"))
            addM = a;
    ASSERT_TRUE(addM && addM->isEnabled());
    addM->trigger();
    EXPECT_EQ(d.NewBoxes(), QStringList());
    ASSERT_EQ(InputRows(w).size(), 1);

    // The paint at a price of the estimate's own: "Edycja nakładu" of its row, the estimate
    // price typed.
    ASSERT_TRUE(d.Select(w, d.Item(w, QStringLiteral("Dwukrotne malowanie ścian farbą emulsyjną"))));
    w->SelectInput(1);
    d.modal->steps << [](QDialog& dialog) {
        EXPECT_EQ(Child<QLineEdit>(dialog, "edCode")->text(), QStringLiteral("9000402-0"));
        auto* price = Child<QLineEdit>(dialog, "edRmsPrice");
        ASSERT_TRUE(price && price->isEnabled());
        price->setFocus();
        price->setText(QStringLiteral("14,20"));
        emit price->textEdited(price->text());
        q7test::SaveScreenshot(dialog, QStringLiteral("estimate-price"));
        dialog.accept();
    };
    emit menu->aboutToShow();
    QAction* edit = w->Action(QStringLiteral("mnuNakEdit"));
    ASSERT_TRUE(edit && edit->isEnabled());
    edit->trigger();
    EXPECT_EQ(d.NewBoxes(), QStringList());
    const QString file = d.documents + QStringLiteral("/Malowanie.q7x");
    d.prompts->files = {file};
    d.Trigger(QStringLiteral("mnuSave"));
    ASSERT_TRUE(QFileInfo::exists(file));
    d.remembered[QStringLiteral("merged")] = file;

    // Copy the painting position.
    QTreeWidgetItem* source = d.Item(w, QStringLiteral("Dwukrotne malowanie ścian farbą emulsyjną"));
    ASSERT_TRUE(d.Select(w, source));
    const QStringList inputs = InputRows(w);
    ASSERT_EQ(inputs.size(), 2);
    d.TriggerInWindow(QStringLiteral("mnuCopy"));
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    ASSERT_NE(clip, nullptr);
    EXPECT_TRUE(clip->formats().join(u' ').contains(QStringLiteral("xq7p"), Qt::CaseInsensitive)) << S(clip->formats().join(u' '));
    EXPECT_TRUE(clip->text().contains(QStringLiteral("Dwukrotne malowanie"))) << S(clip->text().left(300));

    // Paste into a new estimate, on its root chapter.
    d.Trigger(QStringLiteral("FileNew"));
    TMDIChild* other = d.Active();
    ASSERT_NE(other, nullptr);
    ASSERT_NE(other, w);
    ASSERT_TRUE(d.Select(other, other->TreeView()->topLevelItem(0)));
    d.TriggerInWindow(QStringLiteral("mnuPaste"));
    EXPECT_EQ(d.NewBoxes(), QStringList());
    QTreeWidgetItem* pasted = d.Item(other, QStringLiteral("Dwukrotne malowanie ścian farbą emulsyjną"));
    ASSERT_NE(pasted, nullptr);
    ASSERT_TRUE(d.Select(other, pasted));
    EXPECT_EQ(other->PosPanel()->edCatalog->text(), QStringLiteral("PRZ-01"));
    EXPECT_EQ(other->PosPanel()->edTable->text(), QStringLiteral("030102"));
    EXPECT_EQ(InputRows(other), inputs);
    EXPECT_TRUE(other->PosPanel()->stQuest->text().startsWith(QStringLiteral("Powierzchnia malowana")));
    EXPECT_TRUE(other->Data().IsModified());
    EXPECT_EQ(Doubles(CachedInputs(other)), QStringList());
    q7test::SaveScreenshot(*d.main, QStringLiteral("clipboard-paste"));
    other->Data().SetModified(false);
    d.Trigger(QStringLiteral("FileClose1"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// "Dołącz kosztorys" of the saved estimate into itself: its chapter comes in as a sub-chapter,
// and every input stays one input per code, the paint with the estimate's own price.
void MergeEstimates(Day& d)
{
    const QString file = d.remembered.value(QStringLiteral("merged"));
    TMDIChild* w = d.BackToEstimate(file);
    ASSERT_NE(w, nullptr);
    const auto paintPrice = [&] {
        QMutexLocker locker(&w->Data().Lock);
        QStringList prices;
        for (TRmsNode* n : w->Data().RmsCache->M()->ByNumber.Items())
            if (n->RmsName == QStringLiteral("Farba emulsyjna biała"))
                prices << (n->RmsPrice ? QString::number(n->RmsPrice->toDouble(), 'f', 2) : QStringLiteral("brak"));
        return prices.join(u' ');
    };
    EXPECT_EQ(S(paintPrice()), "14.20");
    const QStringList before = CachedInputs(w);
    ASSERT_GE(before.size(), 4) << S(before.join(u' '));
    EXPECT_EQ(Doubles(before), QStringList());
    QTreeWidgetItem* root = w->TreeView()->topLevelItem(0);
    ASSERT_TRUE(d.Select(w, root));
    const int children = root->childCount();
    d.modal->steps << [&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Dołączanie kosztorysu"));
        Child<QLineEdit>(dialog, "edFileName")->setText(file);
        q7test::SaveScreenshot(dialog, QStringLiteral("merge-dialog"));
        dialog.accept();
    };
    d.TriggerInWindow(QStringLiteral("mnuMerge"));
    EXPECT_EQ(d.modal->names.last(), QStringLiteral("FQ7CMerge"));
    EXPECT_EQ(d.NewBoxes(), QStringList());
    EXPECT_EQ(root->childCount(), children + 1);
    const QStringList after = CachedInputs(w);
    EXPECT_EQ(Doubles(after), QStringList()) << S(after.join(u' '));
    EXPECT_EQ(after.size(), before.size()) << S(after.join(u' '));
    // The paint keeps its price, once.
    EXPECT_EQ(S(paintPrice()), "14.20");
    q7test::SaveScreenshot(*d.main, QStringLiteral("merge"));
}

// The example estimate beside the program opens whole: chapters, positions of the example
// catalogue with their inputs, a value.
void ExampleEstimate(Day& d)
{
    const QString example = ExampleFile(QStringLiteral("Przyklad.q7x"));
    ASSERT_TRUE(QFileInfo::exists(example)) << S(example);
    d.prompts->files = {example};
    d.Trigger(QStringLiteral("FileOpen1"));
    TMDIChild* w = d.Active();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->FileName(), example);
    EXPECT_EQ(d.NewBoxes(), QStringList());
    QTreeWidgetItem* position = d.Item(w, QStringLiteral("Dwukrotne malowanie ścian farbą emulsyjną"));
    ASSERT_TRUE(d.Select(w, position));
    EXPECT_EQ(w->PosPanel()->edCatalog->text(), QStringLiteral("PRZ-01"));
    EXPECT_EQ(InputRows(w).size(), 2);
    ASSERT_TRUE(d.Select(w, w->TreeView()->topLevelItem(0)));
    EXPECT_TRUE(d.WaitUntil([&] {
        d.Select(w, w->TreeView()->topLevelItem(0));
        return !w->PosPanel()->edTopValue->text().endsWith(QStringLiteral(" 0.00 zł"));
    })) << S(w->PosPanel()->edTopValue->text());
    d.ExpectEstimateShown(w);
}

// An estimate only looked through asks nothing when it is closed and its file stays as it was.
// "Okno > Minimalizuj wszystkie" minimises the windows inside the program, which stays on
// screen, and the window list brings the estimate back with its menus.
void LookedThrough(Day& d)
{
    const QString copy = d.documents + QStringLiteral("/Przegladany.q7x");
    QFile::remove(copy);
    ASSERT_TRUE(QFile::copy(ExampleFile(QStringLiteral("Przyklad.q7x")), copy));
    const auto bytesOf = [](const QString& name) {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray before = bytesOf(copy);
    d.prompts->files = {copy};
    d.Trigger(QStringLiteral("FileOpen1"));
    TMDIChild* w = d.Active();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->FileName(), copy);
    EXPECT_EQ(d.NewBoxes(), QStringList());

    d.Trigger(QStringLiteral("WindowMinimizeAll1"));
    // The area's own activations of the windows it minimised come through the event loop
    // before the user's next action.
    QCoreApplication::processEvents();
    EXPECT_FALSE(d.main->isMinimized());
    for (QMdiSubWindow* sub : d.main->MdiArea()->subWindowList())
        EXPECT_TRUE(sub->isMinimized()) << S(sub->windowTitle());
    auto* list = d.main->findChild<QMenu*>(QStringLiteral("mnuWindow"));
    ASSERT_NE(list, nullptr);
    // Another estimate from the list, then this one: each comes to the front with its menus.
    const auto choose = [&](TMDIChild* estimate) {
        emit list->aboutToShow();
        QAction* chosen = nullptr;
        for (QAction* item : list->actions())
            if (item->text().endsWith(estimate->FileName()))
                chosen = item;
        ASSERT_NE(chosen, nullptr) << S(estimate->FileName());
        chosen->trigger();
        QCoreApplication::processEvents();
        EXPECT_EQ(d.Active(), estimate) << S(estimate->FileName());
        EXPECT_TRUE(d.main->Action(QStringLiteral("mnuExport"))->isEnabled());
    };
    for (QMdiSubWindow* sub : d.main->MdiArea()->subWindowList())
        if (auto* other = dynamic_cast<TMDIChild*>(sub->widget()); other && other != w) {
            choose(other);
            break;
        }
    choose(w);

    for (QTreeWidgetItemIterator it(w->TreeView()); *it; ++it)
        EXPECT_TRUE(d.Select(w, *it)) << S((*it)->text(0));
    q7test::SaveScreenshot(*d.main, QStringLiteral("looked-through"));
    const QPointer<TMDIChild> shown(w);
    d.Trigger(QStringLiteral("FileClose1"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(d.NewBoxes(), QStringList());
    EXPECT_TRUE(shown.isNull()) << "the window is still open";
    EXPECT_EQ(bytesOf(copy), before);
}

}
