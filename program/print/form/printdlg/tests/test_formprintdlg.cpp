// The form print dialog as the form window runs it (pages, template identity, per-page
// handler, Execute) and as the user drives it: pages flagged with a click or Space, moved with
// the buttons or by dragging, their properties edited, settings saved, copies chosen in the
// printer set-up, and each page printed as one job with the draw parameters of its settings.
#include "Q7V5Prn.h"
#include "PrinterList.h"
#include "V5PageProps.h"
#include "V5PrnInfo.h"

#include <V5Doc.h>
#include <V5PrintDialog.h>
#include <printchoices.h>
#include <screenshots.h>
#include <testenv.h>

#include <q7/exception.h>
#include <q7/modal.h>
#include <q7/prompts.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

using namespace q7form;

namespace {

void press(QWidget* w, int key, const QString& text = {})
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &up);
}

void type(QLineEdit* e, const QString& text)
{
    for (QChar c : text)
        press(e, c.unicode() >= 'a' ? Qt::Key_A + (c.unicode() - 'a') : c == u'-' ? Qt::Key_Minus : Qt::Key_0 + (c.unicode() - '0'),
              QString(c));
}

void leave(QLineEdit* e)
{
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(e, &out);
}

void selectRow(TFQ7V5Prn& d, int row)
{
    d.lvPages->setCurrentItem(d.lvPages->topLevelItem(row));
}

// The page numbers as the list shows them.
QStringList shownOrder(const TFQ7V5Prn& d)
{
    QStringList order;
    for (int i = 0; i < d.lvPages->topLevelItemCount(); ++i)
        order << d.lvPages->topLevelItem(i)->text(0);
    return order;
}

struct Printed {
    int page = 0;
    TDrawParams params{};
    int copies = 0;          // the program's printer copies while the page printed
    QString info;            // what the progress window said, empty when hidden
    bool waitCursor = false;
};

class FormPrint : public ::testing::Test {
protected:
    void SetUp() override
    {
        TV5Printer::Current() = TV5Printer();
        // The PDF printer: the one printer every machine has.
        TV5Printer::Current().SetPrinterIndex(int(TV5Printer::PrinterNames().size()) - 1);
        dlg.FormSymbol = QStringLiteral("STRONA");
        dlg.FormVersion = QStringLiteral("1");
        dlg.FormCompany = QStringLiteral("Budex");
        dlg.OnPrintPage = [this](int no, v5::TDrawParams& params) {
            Printed p;
            p.page = no;
            p.params = params;
            p.copies = TV5Printer::Current().Copies;
            if (PrnInfo() && PrnInfo()->isVisible())
                p.info = PrnInfo()->lbInfo->text();
            p.waitCursor = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
            printed.push_back(p);
        };
    }
    void TearDown() override { TV5Printer::Current() = TV5Printer(); }

    // The form window's print: pages 1 .. count, then the dialog runs; user acts in it.
    bool run(int count, const std::function<void(TFQ7V5Prn&)>& user)
    {
        dlg.SetPageCount(count);
        modal.steps.prepend([this, user](QDialog& d) {
            EXPECT_EQ(&d, &dlg);
            user(dlg);
        });
        return dlg.Execute();
    }
    std::vector<int> pages() const
    {
        std::vector<int> v;
        for (const Printed& p : printed)
            v.push_back(p.page);
        return v;
    }

    q7test::ScopedRegistryDir reg;
    q7::ScriptedPromptsGuard prompts;
    q7::ScriptedModalGuard modal;
    TFQ7V5Prn dlg;
    std::vector<Printed> printed;
};

}

TEST_F(FormPrint, ShowsThePagesAndItsControls)
{
    EXPECT_TRUE(run(3, [](TFQ7V5Prn& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Drukuj"));
        EXPECT_TRUE(d.cbConfirmPagePrint->isChecked());
        EXPECT_FALSE(d.cbDuplexMode->isChecked());
        EXPECT_FALSE(d.btnHelp->isVisible());
        EXPECT_EQ(d.cbPrinters->count(), TPrinterList().Count());
        EXPECT_EQ(d.cbPrinters->currentText(), QStringLiteral("PDF"));
        EXPECT_EQ(shownOrder(d), QStringList({"1", "2", "3"}));
        const QTreeWidgetItem* first = d.lvPages->topLevelItem(0);
        EXPECT_EQ(first->text(1), QStringLiteral("Dane, Opisy, Linie, Wypełnienia, Rysunki"));
        EXPECT_EQ(first->text(2), QStringLiteral("0,0"));
        EXPECT_EQ(first->text(3), QStringLiteral("100%"));
        EXPECT_EQ(d.lvPages->currentItem(), first);
        d.cbConfirmPagePrint->setChecked(false);
        d.btnOk->click();
    }));
    EXPECT_EQ(pages(), std::vector<int>({1, 2, 3}));
    EXPECT_EQ(modal.titles.value(0), QStringLiteral("Drukuj"));
    EXPECT_FALSE(dlg.isVisible());

    // Cancel prints nothing; no handler prints nothing either.
    printed.clear();
    EXPECT_FALSE(run(2, [](TFQ7V5Prn& d) { d.btnCancel->click(); }));
    dlg.OnPrintPage = nullptr;
    EXPECT_TRUE(run(2, [](TFQ7V5Prn& d) { d.btnOk->click(); }));
    EXPECT_TRUE(printed.empty());
}

// Which pages print, how often and after which questions.
TEST_F(FormPrint, PrintsTheFlaggedPagesInListOrder)
{
    struct Case {
        const char* what;
        std::function<void(TFQ7V5Prn&)> user;   // besides pressing "Drukuj"
        bool confirm;
        QList<int> answers;                     // to the confirmations, in order
        int copies;
        bool collate;
        std::vector<int> printed;
        int copiesPerJob;
        int questions;
    };
    const auto unflag2 = [](TFQ7V5Prn& d) {
        selectRow(d, 1);
        press(d.lvPages, Qt::Key_Space, QStringLiteral(" "));
        EXPECT_FALSE(d.Page(1).PrintPage);
        EXPECT_NE(d.lvPages->topLevelItem(1)->icon(0).cacheKey(), d.lvPages->topLevelItem(0)->icon(0).cacheKey());
    };
    const std::vector<Case> cases = {
        {"page 2 unflagged", unflag2, false, {}, 1, true, {1, 3}, 1, 0},
        {"No on page 1 asks page 2", {}, true, {q7::BtnNo, q7::BtnYes, q7::BtnYes}, 1, true, {2, 3}, 1, 3},
        {"Cancel on page 2 goes on with page 3", {}, true, {q7::BtnYes, q7::BtnCancel, q7::BtnYes}, 1, true, {1, 3}, 1, 3},
        {"two collated copies", unflag2, false, {}, 2, true, {1, 3, 1, 3}, 1, 0},
        {"two collated copies asked for each page", unflag2, true, {}, 2, true, {1, 3, 1, 3}, 1, 4},
        {"two copies not collated: each job holds both", unflag2, false, {}, 2, false, {1, 3}, 2, 0},
    };
    std::optional<q7::MessageBoxRequest> firstQuestion;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        printed.clear();
        prompts->boxes.clear();
        prompts->sounds.clear();
        prompts->answers = c.answers;
        TV5Printer::Current().Copies = c.copies;
        TV5Printer::Current().Collate = c.collate;
        EXPECT_TRUE(run(3, [&](TFQ7V5Prn& d) {
            if (c.user)
                c.user(d);
            d.cbConfirmPagePrint->setChecked(c.confirm);
            d.btnOk->click();
        }));
        EXPECT_EQ(pages(), c.printed);
        for (const Printed& p : printed)
            EXPECT_EQ(p.copies, c.copiesPerJob) << p.page;
        EXPECT_EQ(TV5Printer::Current().Copies, c.copies);
        EXPECT_EQ(prompts->boxes.size(), c.questions);
        EXPECT_EQ(prompts->sounds.size(), c.questions);
        if (!firstQuestion && !prompts->boxes.isEmpty())
            firstQuestion = prompts->boxes[0];
    }
    // The question names the page and its settings.
    ASSERT_TRUE(firstQuestion);
    const q7::MessageBoxRequest& box = *firstQuestion;
    EXPECT_EQ(box.text, QStringLiteral("Wydrukowana zostanie strona 1.\r\rElementy: Dane, Opisy, Linie, Wypełnienia, "
                                       "Rysunki\rPrzesunięcie: 0,0\rSkala: 100%\r\rCzy drukować?"));
    EXPECT_EQ(box.caption, QStringLiteral("Potwierdzenie"));
    EXPECT_EQ(box.buttons, QList<int>({q7::BtnYes, q7::BtnNo, q7::BtnCancel}));
    EXPECT_EQ(box.defaultButton, q7::BtnYes);
}

// A click on an entry's icon flips its print flag; a click on its texts does not.
TEST_F(FormPrint, ClickOnTheIconFlipsThePrintFlag)
{
    EXPECT_TRUE(run(2, [](TFQ7V5Prn& d) {
        d.lvPages->resize(460, 200);
        const QRect row = d.lvPages->visualItemRect(d.lvPages->topLevelItem(0));
        auto click = [&](QPoint at) {
            QMouseEvent down(QEvent::MouseButtonPress, at, d.lvPages->viewport()->mapToGlobal(at), Qt::LeftButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(d.lvPages->viewport(), &down);
            QMouseEvent up(QEvent::MouseButtonRelease, at, d.lvPages->viewport()->mapToGlobal(at), Qt::LeftButton,
                           Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(d.lvPages->viewport(), &up);
        };
        click(QPoint(row.left() + 240, row.center().y()));
        EXPECT_TRUE(d.Page(0).PrintPage);
        click(QPoint(row.left() + 12, row.center().y()));
        EXPECT_FALSE(d.Page(0).PrintPage);
        d.cbConfirmPagePrint->setChecked(false);
        d.btnOk->click();
    }));
    EXPECT_EQ(pages(), std::vector<int>({2}));
}

// Enter opens the page's properties; its values become the page's draw parameters.
TEST_F(FormPrint, PagePropertiesBecomeTheDrawParameters)
{
    modal.steps << [](QDialog& d) {
        auto& props = dynamic_cast<TFV5PageProps&>(d);
        EXPECT_EQ(props.windowTitle(), QStringLiteral("Strona 2."));
        EXPECT_TRUE(props.cbCrossOut->isChecked());
        EXPECT_EQ(props.edHorzOffset->text(), QStringLiteral("0"));
        props.cbData->setChecked(false);
        props.cbCrossOut->setChecked(false);
        props.cbFitToPage->setChecked(true);
        props.edHorzOffset->setText(QStringLiteral("150"));
        props.edVertOffset->setText(QStringLiteral("-25"));
        props.btnOk->click();
    };
    EXPECT_TRUE(run(3, [](TFQ7V5Prn& d) {
        selectRow(d, 1);
        press(d.lvPages, Qt::Key_Return);
        const QTreeWidgetItem* item = d.lvPages->topLevelItem(1);
        EXPECT_EQ(item->text(1), QStringLiteral("Opisy, Linie, Wypełnienia, Rysunki"));
        EXPECT_EQ(item->text(2), QStringLiteral("150,-25"));
        EXPECT_EQ(item->text(3), QStringLiteral("Dostosuj"));
        // Pages 1 and 3 out: only page 2 prints.
        for (int row : {0, 2}) {
            selectRow(d, row);
            press(d.lvPages, Qt::Key_Space, QStringLiteral(" "));
        }
        d.cbConfirmPagePrint->setChecked(false);
        d.cbDuplexMode->setChecked(true);
        d.btnOk->click();
    }));
    EXPECT_EQ(modal.names, QStringList({"FQ7V5Prn", "FV5PageProps"}));
    ASSERT_EQ(printed.size(), 1u);
    const Printed& p = printed[0];
    EXPECT_EQ(p.page, 2);
    TDrawParams want = v5::DefaultDrawParams();
    want.PrintData = 0;
    want.PrintLabels = want.PrintLines = want.PrintFills = want.PrintPictures = 1;
    want.PrintCrossOut = 0;
    want.FitToPage = 1;
    want.HorzOffset = 150;
    want.VertOffset = -25;
    want.PageReversal = 1;
    EXPECT_EQ(0, std::memcmp(&p.params, &want, sizeof want));
    // While the page printed: the progress window and the hourglass; afterwards neither.
    EXPECT_EQ(p.info, QStringLiteral("Trwa drukowanie strony 2..."));
    EXPECT_TRUE(p.waitCursor);
    ASSERT_NE(PrnInfo(), nullptr);
    EXPECT_EQ(PrnInfo()->windowTitle(), QStringLiteral("Drukowanie"));
    EXPECT_FALSE(PrnInfo()->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // A double click opens them too; Cancel changes nothing.
    printed.clear();
    modal.steps << [](QDialog& d) {
        auto& props = dynamic_cast<TFV5PageProps&>(d);
        EXPECT_EQ(props.windowTitle(), QStringLiteral("Strona 1."));
        props.cbData->setChecked(false);
        props.btnCancel->click();
    };
    EXPECT_FALSE(run(1, [](TFQ7V5Prn& d) {
        const QPoint at = d.lvPages->visualItemRect(d.lvPages->topLevelItem(0)).center();
        QMouseEvent dbl(QEvent::MouseButtonDblClick, at, d.lvPages->viewport()->mapToGlobal(at), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(d.lvPages->viewport(), &dbl);
        EXPECT_TRUE(d.Page(0).PrintData);
        EXPECT_EQ(d.lvPages->topLevelItem(0)->text(1), QStringLiteral("Dane, Opisy, Linie, Wypełnienia, Rysunki"));
        d.btnCancel->click();
    }));
}

// The offset edits take digits and a minus sign; left, they show the number they hold.
TEST_F(FormPrint, OffsetEditsHoldNumbers)
{
    TFV5PageProps props;
    v5::TPrintPage page;
    page.PageNo = 4;
    props.SetPage(page);
    props.show();
    struct Case {
        const char* typed;
        const char* shown;     // while typing
        const char* left;      // after leaving the edit
        int value;
    };
    const std::vector<Case> cases = {
        {"-", "-", "0", 0},
        {"12a3", "123", "123", 123},
        {"-40", "-40", "-40", -40},
        {"1-2", "1-2", "0", 0},
        {"1234567", "12345", "12345", 12345},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        props.edHorzOffset->clear();
        type(props.edHorzOffset, QString::fromLatin1(c.typed));
        EXPECT_EQ(props.edHorzOffset->text(), QString::fromLatin1(c.shown));
        v5::TPrintPage got;
        props.GetPage(got);
        EXPECT_EQ(got.HorzOffset, c.value);
        leave(props.edHorzOffset);
        EXPECT_EQ(props.edHorzOffset->text(), QString::fromLatin1(c.left));
    }
    q7test::SaveScreenshot(props);

    // Through the dialog: "-" left in an edit at OK becomes 0.
    page.HorzOffset = 70;
    modal.steps << [](QDialog& d) {
        auto& p = dynamic_cast<TFV5PageProps&>(d);
        p.edHorzOffset->setText(QStringLiteral("-"));
        p.btnOk->click();
    };
    EXPECT_TRUE(EditPageProps(page));
    EXPECT_EQ(page.HorzOffset, 0);
}

// The order the user gives the pages is saved per template and printer and comes back.
TEST_F(FormPrint, SavedSettingsComeBackInTheirOrder)
{
    EXPECT_FALSE(run(3, [](TFQ7V5Prn& d) {
        selectRow(d, 2);
        d.sbtnMoveUp->click();
        d.sbtnMoveUp->click();
        d.sbtnMoveUp->click();   // already at the top
        EXPECT_EQ(shownOrder(d), QStringList({"3", "1", "2"}));
        EXPECT_EQ(d.lvPages->currentItem()->text(0), QStringLiteral("3"));
        selectRow(d, 1);
        press(d.lvPages, Qt::Key_Space, QStringLiteral(" "));   // page 1 not printed
        d.btnSaveSettings->click();
        d.btnCancel->click();
    }));
    EXPECT_TRUE(run(3, [](TFQ7V5Prn& d) {
        EXPECT_EQ(shownOrder(d), QStringList({"3", "1", "2"}));
        EXPECT_FALSE(d.Page(1).PrintPage);
        d.cbConfirmPagePrint->setChecked(false);
        d.btnOk->click();
    }));
    EXPECT_EQ(pages(), std::vector<int>({3, 2}));

    // Moved without saving: the next print shows the saved order again.
    EXPECT_FALSE(run(3, [](TFQ7V5Prn& d) {
        selectRow(d, 0);
        d.sbtnMoveDown->click();
        EXPECT_EQ(shownOrder(d), QStringList({"1", "3", "2"}));
        d.btnCancel->click();
    }));
    EXPECT_FALSE(run(3, [](TFQ7V5Prn& d) {
        EXPECT_EQ(shownOrder(d), QStringList({"3", "1", "2"}));
        d.btnCancel->click();
    }));

    // Another template keeps its own (default) order.
    dlg.FormSymbol = QStringLiteral("INNY");
    EXPECT_FALSE(run(3, [](TFQ7V5Prn& d) {
        EXPECT_EQ(shownOrder(d), QStringList({"1", "2", "3"}));
        d.btnCancel->click();
    }));
}

// An entry dragged onto another takes its place, from above or from below.
TEST_F(FormPrint, DraggedPageTakesThePlaceItIsDroppedOn)
{
    EXPECT_FALSE(run(4, [](TFQ7V5Prn& d) {
        d.lvPages->resize(460, 200);
        auto drop = [&](int from, int onto) {
            selectRow(d, from);
            QMimeData* mime = d.lvPages->model()->mimeData({d.lvPages->currentIndex()});
            const QPoint at = d.lvPages->visualItemRect(d.lvPages->topLevelItem(onto)).center();
            QDragEnterEvent enter(at, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(d.lvPages->viewport(), &enter);
            EXPECT_TRUE(enter.isAccepted());
            QDropEvent dropped(QPointF(at), Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(d.lvPages->viewport(), &dropped);
            delete mime;
        };
        drop(0, 2);   // from above: just after page 3
        EXPECT_EQ(shownOrder(d), QStringList({"2", "3", "1", "4"}));
        EXPECT_EQ(d.lvPages->currentItem()->text(0), QStringLiteral("1"));
        drop(3, 0);   // from below: in page 2's place
        EXPECT_EQ(shownOrder(d), QStringList({"4", "2", "3", "1"}));
        EXPECT_EQ(d.Page(0).PageNo, 4);
        d.btnCancel->click();
    }));
}

// Collated copies chosen in the printer set-up: the sequence twice, one copy per job.
TEST_F(FormPrint, CopiesFromThePrinterSetup)
{
    const QString pdf = q7test::freshDir(QStringLiteral("copies")) + QStringLiteral("/strona.pdf");
    modal.steps << [&](QDialog& d) {
        auto& setup = dynamic_cast<QPrintDialog&>(d);
        EXPECT_EQ(setup.windowTitle(), QStringLiteral("Ustawienia drukarki"));
        auto* file = setup.findChild<QLineEdit*>(QStringLiteral("filename"));
        ASSERT_NE(file, nullptr);
        file->setText(pdf);
        auto* copies = setup.findChild<QSpinBox*>(QStringLiteral("copies"));
        auto* collate = setup.findChild<QCheckBox*>(QStringLiteral("collate"));
        ASSERT_NE(copies, nullptr);
        ASSERT_NE(collate, nullptr);
        copies->setValue(2);
        collate->setChecked(true);
        setup.accept();
    };
    EXPECT_TRUE(run(2, [](TFQ7V5Prn& d) {
        d.btnPrinterSetup->click();
        EXPECT_EQ(d.cbPrinters->currentText(), QStringLiteral("PDF"));
        d.cbConfirmPagePrint->setChecked(false);
        d.btnOk->click();
    }));
    EXPECT_EQ(modal.names, QStringList({"FQ7V5Prn", "PrinterSetupDialog"}));
    EXPECT_EQ(TV5Printer::Current().Copies, 2);
    EXPECT_TRUE(TV5Printer::Current().Collate);
    EXPECT_EQ(TV5Printer::Current().PdfFileName, pdf);
    EXPECT_EQ(pages(), std::vector<int>({1, 2, 1, 2}));
    for (const Printed& p : printed)
        EXPECT_EQ(p.copies, 1);
}

// The printer set-up offers the printer and the copies, which the form's print takes; not the
// page's paper, orientation or margins (the template's, placed on the paper by the page list's
// settings), nor pages, colour or two-sided printing, which the print would not see.
TEST_F(FormPrint, ThePrinterSetUpOffersThePrinterAndTheCopiesOnly)
{
    modal.steps << [&](QDialog& setup) {
        EXPECT_EQ(setup.windowTitle(), QStringLiteral("Ustawienia drukarki"));
        q7test::SaveScreenshot(setup, QStringLiteral("PrinterSetupDialog"));
        const QStringList offered = q7test::OfferedPrintChoices(setup);
        EXPECT_EQ(offered, QStringList({"printers", "filename", "copies"})) << offered.join(u',').toStdString();
        auto* note = setup.findChild<QLabel*>(QStringLiteral("PageNote"));
        ASSERT_NE(note, nullptr);
        EXPECT_TRUE(q7test::Reachable(*note, setup));
        EXPECT_EQ(note->text(), TV5PrintDialog::PageNote());
        auto* buttons = setup.findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        EXPECT_EQ(buttons->button(QDialogButtonBox::Ok)->text(), QStringLiteral("OK"));
        q7test::SaveScreenshot(setup, QStringLiteral("PrinterSetupDialog-options"));
        setup.reject();
    };
    EXPECT_FALSE(run(2, [](TFQ7V5Prn& d) {
        d.btnPrinterSetup->click();
        d.btnCancel->click();
    }));
    EXPECT_EQ(modal.names, QStringList({"FQ7V5Prn", "PrinterSetupDialog"}));
    EXPECT_TRUE(printed.empty());
}

// A page that fails to print: the failure reaches the form window, after the cursor and the
// progress window are put back; nothing more prints.
TEST_F(FormPrint, AFailingPageRestoresCursorAndProgressWindow)
{
    dlg.OnPrintPage = [this](int no, v5::TDrawParams&) {
        Printed p;
        p.page = no;
        printed.push_back(p);
        throw q7::Exception(QStringLiteral("Brak papieru"));
    };
    TV5Printer::Current().Copies = 3;
    try {
        run(2, [](TFQ7V5Prn& d) {
            d.cbConfirmPagePrint->setChecked(false);
            d.btnOk->click();
        });
        ADD_FAILURE() << "no failure";
    } catch (const q7::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Brak papieru"));
    }
    EXPECT_EQ(pages(), std::vector<int>({1}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ASSERT_NE(PrnInfo(), nullptr);
    EXPECT_FALSE(PrnInfo()->isVisible());
    EXPECT_EQ(TV5Printer::Current().Copies, 3);
}

TEST(FormPrintDialog, OneForTheProgram)
{
    EXPECT_EQ(FormPrintDialog(), nullptr);
    {
        TFQ7V5Prn dialog;
        SetFormPrintDialog(&dialog);
        EXPECT_EQ(FormPrintDialog(), &dialog);
    }
    EXPECT_EQ(FormPrintDialog(), nullptr);

    TPrinterList printers;
    EXPECT_EQ(printers.Count(), TV5Printer::PrinterNames().size());
    EXPECT_EQ(printers.PrinterName(printers.Count() - 1), QStringLiteral("PDF"));
    EXPECT_EQ(printers.PrinterName(printers.Count()), QString());
    printers.SetCurrentIndex(printers.Count() - 1);
    EXPECT_EQ(printers.CurrentName(), QStringLiteral("PDF"));
    EXPECT_EQ(TV5Printer::Current().PrinterIndex(), printers.Count() - 1);
    TV5Printer::Current() = TV5Printer();
}

// The progress window stays in front while it shows: another window taking the focus gives it
// back at once.
TEST(FormPrintProgress, TakesTheFocusBack)
{
    QWidget owner;
    ShowInfo(QStringLiteral("Trwa drukowanie strony 1..."), &owner);
    ASSERT_NE(PrnInfo(), nullptr);
    EXPECT_EQ(PrnInfo()->lbInfo->text(), QStringLiteral("Trwa drukowanie strony 1..."));
    QWidget other;
    other.show();
    other.activateWindow();
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_TRUE(PrnInfo()->isActiveWindow());
    EXPECT_FALSE(other.isActiveWindow());

    // Hidden, it leaves the focus where it goes.
    HideInfo();
    other.activateWindow();
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_TRUE(other.isActiveWindow());
}
