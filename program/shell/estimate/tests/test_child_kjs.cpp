// The tab "KJS": the one-off equipment costs listed from the estimate file, added, replaced and
// deleted through the list's keys and pop-up menu, the dialog filled through the modal runner.
#include "childtest.h"

#include <Q7CAddKjs.h>
#include <Q7CKjs.h>
#include <q7/modal.h>

#include <QAction>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QKeyEvent>
#include <QMouseEvent>

using namespace childtest;

namespace {

// The tests here open a freshly written estimate through the fixture, act on its list by key,
// mouse or menu command, and compare the list's texts with the rows held in the window's data.
// Dialogs and message boxes run to their end inside the call that opens them, so the steps in
// modal and the answers in prompts must be queued before the key or trigger. Rows have the same
// index in the list and in the data. The constant is the text expected after the code when the
// input cache has no name for it.
const QString kMissing = QStringLiteral("#### Brak sprzętu w rejestrze ####");

// An estimate with one position using the equipment "0399-1" ("Betoniarka 150 dm3"), and in
// its file the one-off equipment element as written by hand: that equipment at 12.6 km, and
// "0777-1", which the estimate does not use.
QString WriteKjsEstimate(const QString& file)
{
    // The estimate is saved without the element and the text is spliced in afterwards, so the
    // reader meets the values exactly as spelled here, such as 12.6 with a dot, and not as Save
    // would format them.
    Estimate e(QStringLiteral("kjs"));
    TQ7DatNode* pos = e.Position(e.root, QStringLiteral("p1"), 2, 10);
    const TRmsCode key = e.AddRow(pos, 40, QStringLiteral("0399-1"), 50)->Code;
    // Only "0399-1" gets a name in the cache. "0777-1" has none, which is why its row carries the
    // missing mark.
    e.data.RmsCache->SetNameAndUnit(key, 1, QStringLiteral("Betoniarka 150 dm3"));
    EXPECT_TRUE(e.Save(file));
    QByteArray bytes = ReadBytes(file);
    // Without equipment rows Save writes no such element, so the one inserted below is the only
    // one in the file.
    EXPECT_FALSE(bytes.contains("KOSZTY_JEDNORAZOWE_SPRZETU"));
    // The element goes just before the root's closing tag, as its last child. The checks are
    // EXPECT because ASSERT needs a function that returns void.
    const qsizetype end = bytes.lastIndexOf("</KOSZTORYS>");
    EXPECT_GT(end, 0);
    bytes.insert(end, "<KOSZTY_JEDNORAZOWE_SPRZETU>\r\n"
                      "<KJS kod=\"0399-1\" ilosc=\"2\" dystans=\"12.6\" cena5=\"100.00\" cena1=\"3.50\"></KJS>\r\n"
                      "<KJS kod=\"0777-1\" ilosc=\"1\" dystans=\"3\" cena5=\"80.00\" cena1=\"0\"></KJS>\r\n"
                      "</KOSZTY_JEDNORAZOWE_SPRZETU>\r\n");
    WriteBytes(file, bytes);
    return file;
}

// Takes as many columns as the item has, so an extra or missing column fails the comparison as
// much as a wrong text does.
QStringList ItemTexts(QTreeWidgetItem* item)
{
    QStringList texts;
    for (int c = 0; c < item->columnCount(); ++c)
        texts << item->text(c);
    return texts;
}

class KjsTab : public ChildTest {
protected:
    // Returns null when the file did not open, so callers assert the result before using it. The
    // list is itself a page of the tab control, and it is made current here.
    TMDIChild* OpenKjs()
    {
        TMDIChild* w = Open(WriteKjsEstimate(dir + QStringLiteral("/kjs.q7x")));
        if (!w)
            return nullptr;
        QWidget* page = w->KjsList();
        w->PageControl()->setCurrentIndex(w->PageControl()->indexOf(page));
        return w;
    }
    // A key pressed in the list.
    static void Key(TMDIChild* w, Qt::Key key)
    {
        // sendEvent delivers the key directly, so a dialog opened by it has already ended when Key
        // returns.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(w->KjsList(), &press);
    }
    static void SelectRow(TMDIChild* w, int row) { w->KjsList()->setCurrentItem(w->KjsList()->topLevelItem(row)); }
    // Records the name of each dialog run and gives each one the next queued step. With no step
    // left the dialog ends without being accepted, which is how the tests cancel.
    q7::ScriptedModalGuard modal;
};

}

// Amounts are shown with two decimals and a comma: 3.50 in the file becomes 3,50 and a rate of 0
// becomes 0,00.
TEST_F(KjsTab, TheEstimateFilesRowsAreListedWithTheCachedNameOrTheMissingMark)
{
    TMDIChild* w = OpenKjs();
    ASSERT_NE(w, nullptr);
    QTreeWidget* list = w->KjsList();
    EXPECT_EQ(list->objectName(), QStringLiteral("lvKJS"));
    EXPECT_EQ(w->PageControl()->tabText(w->PageControl()->indexOf(list)), QStringLiteral("KJS"));
    EXPECT_EQ(ItemTexts(list->headerItem()),
              (QStringList{QStringLiteral("ETO/Nazwa sprzętu"), QStringLiteral("Ilość"), QStringLiteral("Dystans [km]"),
                           QStringLiteral("Stawka zł/5 km"), QStringLiteral("Stawka zł/km")}));
    ASSERT_EQ(list->topLevelItemCount(), 2);
    // 12.6 km shows as 13; no cost column.
    EXPECT_EQ(ItemTexts(list->topLevelItem(0)),
              (QStringList{QStringLiteral("[0399-1] Betoniarka 150 dm3"), QStringLiteral("2"), QStringLiteral("13"),
                           QStringLiteral("100,00"), QStringLiteral("3,50")}));
    EXPECT_EQ(ItemTexts(list->topLevelItem(1)),
              (QStringList{QStringLiteral("[0777-1] ") + kMissing, QStringLiteral("1"), QStringLiteral("3"),
                           QStringLiteral("80,00"), QStringLiteral("0,00")}));
    // The mask is used because the alignment may also hold a vertical flag. Column 0, the name, is
    // left out.
    for (int c = 1; c <= 4; ++c)
        EXPECT_TRUE(list->topLevelItem(0)->textAlignment(c) & Qt::AlignRight) << c;
    // Listing the rows and looking up their names only reads, so it must not mark the estimate as
    // changed.
    EXPECT_FALSE(w->Data().IsModified());
    q7test::SaveScreenshot(*main, QStringLiteral("kjs-tab"));
    // A new estimate has none.
    TMDIChild* fresh = New();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->KjsList()->topLevelItemCount(), 0);
}

// The row keeps the distance as typed, in every decimal the file keeps (it was rounded to whole
// kilometres, and cost another amount than the one typed); the list shows it in whole ones.
TEST_F(KjsTab, InsertAddsTheDialogsRowWithTheDistanceAsTyped)
{
    TMDIChild* w = OpenKjs();
    ASSERT_NE(w, nullptr);
    // Cancelled: nothing.
    Key(w, Qt::Key_Insert);
    EXPECT_EQ(modal.names, QStringList{QStringLiteral("FQ7CAddKjs")});
    EXPECT_EQ(w->KjsList()->topLevelItemCount(), 2);
    EXPECT_FALSE(w->Data().IsModified());

    // The cast is unchecked, so this step must be met by the equipment dialog and no other.
    modal.steps << [](QDialog& d) {
        auto& dialog = static_cast<TFQ7CAddKjs&>(d);
        EXPECT_EQ(dialog.edQnt->text(), QStringLiteral("1"));
        q7test::SaveScreenshot(d, QStringLiteral("kjs-add"));
        dialog.edCode->setText(QStringLiteral("0399-1"));
        dialog.edQnt->setText(QStringLiteral("3"));
        dialog.edDist->setText(QStringLiteral("12,6"));
        dialog.edRate5->setText(QStringLiteral("90,00"));
        dialog.edRate1->setText(QStringLiteral("2,25"));
        d.accept();
    };
    // "&Dodaj sprzęt" of the pop-up menu does the same as Insert.
    w->Action(QStringLiteral("mnuKjsAdd"))->trigger();
    ASSERT_EQ(w->KjsList()->topLevelItemCount(), 3);
    EXPECT_EQ(ItemTexts(w->KjsList()->topLevelItem(2)),
              (QStringList{QStringLiteral("[0399-1] Betoniarka 150 dm3"), QStringLiteral("3"), QStringLiteral("13"),
                           QStringLiteral("90,00"), QStringLiteral("2,25")}));
    ASSERT_EQ(w->Data().Kjs->Count(), 3);
    const TQ7KjsRow row = w->Data().GetKjsRow(2);
    EXPECT_EQ(NakCodeToStr(row.Code), QStringLiteral("0399-1"));
    // The typed code holds no kind. The row gets 40, the kind under which the estimate's own
    // equipment is cached, so the name is found.
    EXPECT_EQ(row.Code.Kind, 40);
    EXPECT_EQ(row.Quantity, 3);
    EXPECT_DOUBLE_EQ(row.Distance, 12.6);
    EXPECT_EQ(row.Cena5, q7::Currency::fromInt(90));
    // Raw amounts count ten-thousandths: 2,25 is 22500.
    EXPECT_EQ(row.Cena1, q7::Currency::fromRaw(22500));
    EXPECT_TRUE(w->Data().IsModified());
    EXPECT_EQ(w->StatusText(0), QStringLiteral("Zmieniony"));
    // The row goes into the file and comes back.
    const QString file = w->FileName();
    ASSERT_TRUE(w->Save(file));
    ASSERT_TRUE(Close(w));
    TMDIChild* again = Open(file);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->KjsList()->topLevelItemCount(), 3);
    // Column 2 is the distance. It reads 13 while the data below still holds 12.6, so the rounding
    // is in the text alone.
    EXPECT_EQ(ItemTexts(again->KjsList()->topLevelItem(2))[2], QStringLiteral("13"));
    EXPECT_DOUBLE_EQ(again->Data().GetKjsRow(2).Distance, 12.6);
    EXPECT_EQ(Boxes(), QStringList());
}

TEST_F(KjsTab, EnterShowsTheRowInTheDialogAndRefusesAQuantityBeyondSixteenBits)
{
    TMDIChild* w = OpenKjs();
    ASSERT_NE(w, nullptr);
    // Without a selected item nothing opens.
    EXPECT_FALSE(w->Action(QStringLiteral("mnuKjsModify"))->isEnabled());
    EXPECT_FALSE(w->Action(QStringLiteral("mnuKjsDelete"))->isEnabled());
    // No step is queued here, so the empty list of names shows that no dialog opened, not that one
    // was cancelled.
    Key(w, Qt::Key_Return);
    EXPECT_TRUE(modal.names.isEmpty());

    SelectRow(w, 0);
    EXPECT_TRUE(w->Action(QStringLiteral("mnuKjsModify"))->isEnabled());
    EXPECT_TRUE(w->Action(QStringLiteral("mnuKjsDelete"))->isEnabled());
    QStringList shown;
    // Starts as false, so the test also fails if the step never runs.
    bool stayedOpen = false;
    modal.steps << [&](QDialog& d) {
        auto& dialog = static_cast<TFQ7CAddKjs&>(d);
        shown = {dialog.edCode->text(), dialog.edQnt->text(), dialog.edDist->text(), dialog.edRate5->text(),
                 dialog.edRate1->text(), dialog.edName->toPlainText()};
        // 70000 is above 65535, the largest 16-bit quantity, so accept tells the range in a box
        // and leaves the dialog open.
        dialog.edQnt->setText(QStringLiteral("70000"));
        d.accept();
        // Has to be read inside the step, because the dialog has ended by the time Key returns.
        stayedOpen = d.isVisible() && d.result() != QDialog::Accepted;
    };
    Key(w, Qt::Key_Return);
    // The distance in its decimals: OK keeps 12.6 km, not 13.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("0399-1"), QStringLiteral("2"), QStringLiteral("12,6"), QStringLiteral("100,00"),
                                  QStringLiteral("3,50"), QStringLiteral("Betoniarka 150 dm3")}));
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(Boxes(), QStringList{QStringLiteral("Ilość sprzętu musi być liczbą od 0 do 65535")});
    EXPECT_EQ(w->Data().GetKjsRow(0).Quantity, 2);
    EXPECT_FALSE(w->Data().IsModified());

    // "&Modyfikuj" of the pop-up menu: the second row, its code replaced.
    SelectRow(w, 1);
    modal.steps << [](QDialog& d) {
        auto& dialog = static_cast<TFQ7CAddKjs&>(d);
        // The dialog leaves the name of an unknown code empty; the missing mark belongs to the
        // list alone.
        EXPECT_EQ(dialog.edName->toPlainText(), QString());
        dialog.edCode->setText(QStringLiteral("0399-1"));
        // 65535 is the largest quantity accepted. The distance and rates are not touched here and
        // must come back as 3, 80,00 and 0,00.
        dialog.edQnt->setText(QStringLiteral("65535"));
        d.accept();
    };
    w->Action(QStringLiteral("mnuKjsModify"))->trigger();
    EXPECT_EQ(ItemTexts(w->KjsList()->topLevelItem(1)),
              (QStringList{QStringLiteral("[0399-1] Betoniarka 150 dm3"), QStringLiteral("65535"), QStringLiteral("3"),
                           QStringLiteral("80,00"), QStringLiteral("0,00")}));
    EXPECT_EQ(w->Data().GetKjsRow(1).Quantity, 65535);
    EXPECT_TRUE(w->Data().IsModified());

    // A double click opens it too.
    QTreeWidget* list = w->KjsList();
    list->show();
    // The rectangle is in viewport coordinates, so the mouse events below go to the viewport and
    // not to the list.
    const QRect rect = list->visualItemRect(list->topLevelItem(0));
    // Earlier steps have already added names, so only the difference counts: three mouse events
    // must open one dialog.
    const qsizetype before = modal.names.size();
    // As the mouse gives it: press, release, then the double click.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick}) {
        const QPointF at = rect.center();
        QMouseEvent click(type, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &click);
    }
    EXPECT_EQ(modal.names.size(), before + 1);
}

TEST_F(KjsTab, DeleteAsksFirstWithYesTheDefault)
{
    TMDIChild* w = OpenKjs();
    ASSERT_NE(w, nullptr);
    SelectRow(w, 0);
    prompts->answers = {q7::BtnNo};
    Key(w, Qt::Key_Delete);
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(prompts->boxes[0].text, QStringLiteral("Czy usunąć wybrany sprzęt?"));
    EXPECT_EQ(prompts->boxes[0].buttons, (QList<int>{q7::BtnYes, q7::BtnNo}));
    EXPECT_EQ(prompts->boxes[0].defaultButton, q7::BtnYes);
    EXPECT_EQ(w->Data().Kjs->Count(), 2);
    EXPECT_FALSE(w->Data().IsModified());

    // The refused deletion left the row selected, so the menu command can act on it without a new
    // selection.
    prompts->answers = {q7::BtnYes};
    w->Action(QStringLiteral("mnuKjsDelete"))->trigger();
    ASSERT_EQ(w->Data().Kjs->Count(), 1);
    ASSERT_EQ(w->KjsList()->topLevelItemCount(), 1);
    EXPECT_EQ(NakCodeToStr(w->Data().GetKjsRow(0).Code), QStringLiteral("0777-1"));
    EXPECT_TRUE(w->KjsList()->topLevelItem(0)->text(0).startsWith(QStringLiteral("[0777-1]")));
    EXPECT_TRUE(w->Data().IsModified());
    // The file keeps only the remaining row.
    ASSERT_TRUE(w->Save(w->FileName()));
    const QByteArray bytes = ReadBytes(w->FileName());
    EXPECT_EQ(bytes.count("<KJS "), 1);
    // The code alone would still be found, since the position goes on using that equipment.
    // Followed by the quantity attribute it matches only a one-off cost row.
    EXPECT_FALSE(bytes.contains("0399-1\" ilosc"));
}

TEST_F(KjsTab, TheTabShowsNamesTheInputCacheGainedMeanwhile)
{
    TMDIChild* w = OpenKjs();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->KjsList()->topLevelItemCount(), 2);
    EXPECT_EQ(w->KjsList()->topLevelItem(1)->text(0), QStringLiteral("[0777-1] ") + kMissing);
    // As a merged estimate's inputs would bring it.
    TRmsCode key;
    // The key needs kind 40 as well as the code, or the cached input would not match the row.
    ParseNakCodeOfKind(40, QStringLiteral("0777-1"), key);
    {
        // The cache is changed under the data's lock, which the inner block releases before the
        // name is set and the tabs are switched.
        QMutexLocker locker(&w->Data().Lock);
        w->Data().RmsCache->FindOrAdd(key, u' ', 0, true, false, 0, q7::Currency::fromDouble(10));
    }
    w->Data().RmsCache->SetNameAndUnit(key, 1, QStringLiteral("Żuraw"));
    // The equipment tab is already current after opening, so the test must leave it and come back
    // for the names to be read again.
    w->PageControl()->setCurrentIndex(0);
    w->PageControl()->setCurrentWidget(w->KjsList());
    EXPECT_EQ(w->KjsList()->topLevelItem(1)->text(0), QStringLiteral("[0777-1] Żuraw"));
    EXPECT_EQ(w->KjsList()->topLevelItem(0)->text(0), QStringLiteral("[0399-1] Betoniarka 150 dm3"));
}
