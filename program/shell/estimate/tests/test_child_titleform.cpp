// The title page as the form document the program ships ("Beta" = 1), driven through the
// estimate window: docked as the title tab, typed values kept in the estimate file, and the
// calculated total shown in its field while the user types.
#include "childtest.h"

#include <Q7CSystem.h>
#include <Q7CTitleFormDoc.h>
#include <Q7V5Doc.h>
#include <Q7V5Prn.h>
#include <V5Doc.h>
#include <q7/modal.h>
#include <GrField.h>

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using namespace childtest;

namespace {

// Docks the shipped form document in the estimate window and drives it with key events, then reads
// the outcome from the estimate's title values and the saved bytes. Settings and factory are in
// place before a test makes its window, since that is when the title page is chosen. Form and
// Edited reach through the window to the document and to the field being typed in. The calculation
// test alternates between delivering posted events and waiting for the queue, because the total
// reaches the form that way.
class TitleFormTest : public ChildTest {
protected:
    void SetUp() override
    {
        ChildTest::SetUp();
        savedEstimates = SystemFolders.EstimatesDir;
        SystemFolders.EstimatesDir = dir;
        SetSetting(QStringLiteral("Beta"), QStringLiteral("1"));
        SetSetting(QStringLiteral("Folder szablonów V5"), QStringLiteral(Q7_TEMPLATES_DIR));
        InstallFormTitlePages();
    }
    void TearDown() override
    {
        ChildTest::TearDown();
        SystemFolders.EstimatesDir = savedEstimates;
        SetTitleFormFactory(nullptr);
    }
    static q7form::TFQ7V5Doc* Form(TMDIChild* w)
    {
        // Null stands for no window, no form or a form with another kind of widget, so one
        // assertion in the tests covers all three.
        return w && w->TitleForm() ? dynamic_cast<q7form::TFQ7V5Doc*>(w->TitleForm()->Widget()) : nullptr;
    }
    static QString Edited(q7form::TFQ7V5Doc* form)
    {
        // The field is asked for only while the editor is editing; an empty name means that
        // nothing is being edited.
        return form->Editor().Editing() ? form->Editor().Field()->Name : QString();
    }
    QString savedEstimates;
};

TEST_F(TitleFormTest, TheShippedFormIsTheTitleTabAndTypedValuesSurviveSaveAndReopen)
{
    TMDIChild* w = New();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(Boxes().isEmpty()) << S(Boxes().join(u'|'));
    q7form::TFQ7V5Doc* form = Form(w);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(w->TitleDocument(), w->TitleForm());
    EXPECT_EQ(w->PageControl()->widget(1), form);
    EXPECT_EQ(w->PageControl()->tabText(1), QStringLiteral("Strona tytułowa"));
    EXPECT_FALSE(w->Data().IsModified());

    // The tab comes up editing the first field; keys type and move on.
    w->PageControl()->setCurrentIndex(1);
    // Lets the events of the tab change run before the edited field is checked and keys are sent.
    QApplication::processEvents();
    EXPECT_EQ(Edited(form), QStringLiteral("KOSZTORYS_SYMBOL"));
    QTest::keyClicks(form->RichEdit, QStringLiteral("K-7/2024"));
    // One RichEdit serves field after field: Tab stores the text under KOSZTORYS_SYMBOL and opens
    // KOSZTORYS_TYP in the same editor.
    QTest::keyClick(form->RichEdit, Qt::Key_Tab);
    EXPECT_EQ(Edited(form), QStringLiteral("KOSZTORYS_TYP"));
    EXPECT_EQ(w->Data().GetTitleValue(QStringLiteral("KOSZTORYS_SYMBOL")), QVariant(QStringLiteral("K-7/2024")));
    // Still being typed when the estimate is saved.
    QTest::keyClicks(form->RichEdit, QStringLiteral("ofertowy & \"wst"));
    // keyClicks passes characters on as Latin-1, which has no ę, so this key press is built by
    // hand with its text.
    QKeyEvent polish(QEvent::KeyPress, Qt::Key_E, Qt::NoModifier, QStringLiteral("ę"));
    QApplication::sendEvent(form->RichEdit, &polish);
    QTest::keyClicks(form->RichEdit, QStringLiteral("pny\""));
    EXPECT_TRUE(w->Data().IsModified());
    q7test::SaveScreenshot(*main, QStringLiteral("title-form"));

    const QString file = dir + QStringLiteral("/forma.q7x");
    // No Tab was sent after the last keys, so saving itself has to take in the text of the open
    // field. The check below that KOSZTORYS_TYP is still edited shows that saving does not end the
    // typing.
    ASSERT_TRUE(w->Save(file));
    const QByteArray bytes = ReadBytes(file);
    EXPECT_TRUE(bytes.contains("<KOSZTORYS_SYMBOL wartosc=\"K-7/2024\">")) << bytes.constData();
    // The file holds ę as the single byte EA, as in Windows-1250, not as UTF-8. The hex escape
    // ends before the p, which is not a hex digit.
    EXPECT_TRUE(bytes.contains("<KOSZTORYS_TYP wartosc=\"ofertowy &amp; &quot;wst\xeapny&quot;\">")) << bytes.constData();
    // The form's own data (computed words, dates) are title values too; nothing else is.
    EXPECT_TRUE(bytes.contains("<KOSZTORYS_SLOWNIE wartosc="));
    EXPECT_EQ(Edited(form), QStringLiteral("KOSZTORYS_TYP"));
    EXPECT_TRUE(Close(w));

    TMDIChild* again = Open(file);
    ASSERT_NE(again, nullptr);
    q7form::TFQ7V5Doc* reopened = Form(again);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(again->Data().GetTitleValue(QStringLiteral("KOSZTORYS_SYMBOL")), QVariant(QStringLiteral("K-7/2024")));
    EXPECT_EQ(again->Data().GetTitleValue(QStringLiteral("KOSZTORYS_TYP")), QVariant(QStringLiteral("ofertowy & \"wstępny\"")));
    // Computed fields are filled on opening too, and must not mark the estimate as modified.
    EXPECT_FALSE(again->Data().IsModified());
    EXPECT_TRUE(Boxes().isEmpty()) << S(Boxes().join(u'|'));
}

TEST_F(TitleFormTest, TheCalculatedTotalShowsInItsFieldWhileTheUserTypes)
{
    InstallCalcThread();
    SetSetting(QStringLiteral("Obliczenia (w tle)"), QStringLiteral("1"));
    const QString file = WriteSample(dir + QStringLiteral("/suma.q7x"));
    TMDIChild* w = Open(file);
    ASSERT_NE(w, nullptr);
    q7form::TFQ7V5Doc* form = Form(w);
    ASSERT_NE(form, nullptr);
    TQ7Data& data = w->Data();
    ASSERT_TRUE(WaitDrained(data));
    // Holds the calculation while the whole tree is totalled, so the thread does not change it
    // midway. The result is a whole number of ten-thousandths: 123400 stands for 12.34.
    const auto total = [&data] {
        CalcSuspension suspension(&data);
        return ShownValue(WholeTotals(data)).value();
    };
    const auto shown = [&data] { return data.GetTitleValue(QStringLiteral("KOSZTORYS_WARTOSC")).toDouble(); };
    const int64_t first = total();
    ASSERT_GT(first, 0);
    EXPECT_DOUBLE_EQ(shown(), double(first) / 10000.0);

    // A change of the estimate's value reaches the form while a field is being typed in.
    w->PageControl()->setCurrentIndex(1);
    QApplication::processEvents();
    // The field is left open on purpose, without Tab, so that the new total arrives in the middle
    // of typing.
    QTest::keyClicks(form->RichEdit, QStringLiteral("S-1"));
    ASSERT_TRUE(w->SelectItem(ItemTitled(w->TreeView(), QStringLiteral("b1"))));
    w->DeleteCurrentNode();
    QElapsedTimer timer;
    timer.start();
    int64_t second = first;
    // Each pass delivers what the thread has posted, and takes a new total only once the queue is
    // drained. It stops when that total differs from the first and the field agrees with it. When
    // the time runs out the loop just ends and the assertions after it fail.
    while (timer.elapsed() < q7test::kPatienceMs) {
        QCoreApplication::sendPostedEvents();
        if (WaitDrained(data)) {
            second = total();
            // The field's double is scaled back to ten-thousandths, where rounding can leave
            // 123400 slightly off; half a unit absorbs that and still tells neighbouring values
            // apart.
            if (second != first && std::abs(shown() * 10000.0 - double(second)) < 0.5)
                break;
        }
        QThread::msleep(1);
    }
    ASSERT_NE(second, first);
    EXPECT_DOUBLE_EQ(shown(), double(second) / 10000.0);
    EXPECT_FALSE(data.GetTitleValue(QStringLiteral("KOSZTORYS_SLOWNIE")).toString().isEmpty());
    // The typed text was stored and typing goes on in the same field.
    EXPECT_EQ(Edited(form), QStringLiteral("KOSZTORYS_SYMBOL"));
    EXPECT_EQ(data.GetTitleValue(QStringLiteral("KOSZTORYS_SYMBOL")), QVariant(QStringLiteral("S-1")));
    // The 2 must land after the stored text. Had the update moved the caret to the start or
    // selected the text, the result would be 2S-1 or 2.
    QTest::keyClicks(form->RichEdit, QStringLiteral("2"));
    EXPECT_EQ(form->RichEdit->Text(), QStringLiteral("S-12"));
    q7test::SaveScreenshot(*main, QStringLiteral("title-form-total"));
    EXPECT_TRUE(prompts->boxes.isEmpty()) << S(Boxes().join(u'|'));
    // Without this the deletion would make closing ask about saving.
    data.SetModified(false);
    EXPECT_TRUE(Close(w));
    SetModelCalcThreadFactory(nullptr);
}

TEST_F(TitleFormTest, WithoutBetaTheWindowKeepsThePageBuiltFromTheDefinitions)
{
    // Overrides the 1 from SetUp while the form factory and the templates folder stay set, so the
    // setting alone decides which page is built.
    SetSetting(QStringLiteral("Beta"), QStringLiteral("0"));
    TMDIChild* w = New();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->TitleForm(), nullptr);
    EXPECT_NE(w->TitlePage()->Control(QStringLiteral("KOSZTORYS_SYMBOL")), nullptr);
    EXPECT_TRUE(Boxes().isEmpty());
}


// The title page printed to a PDF file chosen in the print dialog's printer set-up
// ("&Ustawienia..."): the file is written where the user chose, not under a name of its own.
TEST_F(TitleFormTest, ThePdfOfTheTitlePageGoesToTheFileChosenInThePrinterSetup)
{
    TMDIChild* w = New();
    ASSERT_NE(w, nullptr);
    q7form::TFQ7V5Doc* form = Form(w);
    ASSERT_NE(form, nullptr);
    q7form::TFQ7V5Prn dialog;
    q7form::SetFormPrintDialog(&dialog);
    TV5Printer& printer = TV5Printer::Current();
    // Current() gives a reference to shared printer settings, which the set-up dialog is about to
    // change; this copy is assigned back after printing.
    const TV5Printer saved = printer;
    const QString pdf = dir + QStringLiteral("/wybrany/strona.pdf");
    QDir().mkpath(dir + QStringLiteral("/wybrany"));
    q7::ScriptedModalGuard modal;
    // The steps answer dialogs in the order they open. The click on the set-up button opens the
    // second dialog, whose step runs before this one goes on to OK.
    modal.steps << [](QDialog& d) {
        auto& prn = static_cast<q7form::TFQ7V5Prn&>(d);
        prn.btnPrinterSetup->click();
        prn.cbConfirmPagePrint->setChecked(false);
        prn.btnOk->click();
    };
    modal.steps << [&pdf](QDialog& d) {
        auto* file = d.findChild<QLineEdit*>(QStringLiteral("filename"));
        // A failed assertion leaves only this lambda, so the dialog would not be accepted here.
        ASSERT_NE(file, nullptr);
        file->setText(pdf);
        static_cast<QPrintDialog&>(d).accept();
    };
    form->tbPrint->trigger();
    // The dialog is a local of this test, so the form must let go of the pointer before it is
    // destroyed.
    q7form::SetFormPrintDialog(nullptr);
    printer = saved;
    EXPECT_EQ(modal.names, (QStringList{QStringLiteral("FQ7V5Prn"), QStringLiteral("PrinterSetupDialog")}));
    QFile out(pdf);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly)) << S(pdf);
    // A PDF begins with these four bytes, so an empty file or other output at the chosen path does
    // not pass.
    EXPECT_TRUE(out.read(4) == "%PDF");
    EXPECT_TRUE(Boxes().isEmpty()) << S(Boxes().join(u'|'));
    w->Data().SetModified(false);
}

}
