// The report preview over the stand-in engine, opened through runModal and driven as a user
// drives it: zoom typed or chosen, pages turned, printing chosen in the print dialog.
#include "Q7CV5Prv.h"

#include "PageScrollBox.h"
#include "V5Doc.h"
#include "V5PrintDialog.h"
#include "printchoices.h"
#include "screenshots.h"
#include "stub.h"
#include "testenv.h"

#include <q7/modal.h>
#include <q7/prompts.h>

#include <QApplication>
#include <QComboBox>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QPrintDialog>
#include <QPrinter>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using printtest::Stub;

// Chooses the range in the print dialog's own controls, which it reads when accepted.
void chooseRange(QPrintDialog& dialog, QAbstractPrintDialog::PrintRange range, int from, int to)
{
    const char* name = range == QAbstractPrintDialog::Selection   ? "printSelection"
                       : range == QAbstractPrintDialog::PageRange ? "printRange"
                                                                  : "printAll";
    auto* button = dialog.findChild<QRadioButton*>(QLatin1String(name));
    QStringList seen;
    for (auto* b : dialog.findChildren<QRadioButton*>())
        seen << b->objectName();
    ASSERT_NE(button, nullptr) << seen.join(',').toStdString();
    button->setChecked(true);
    if (range == QAbstractPrintDialog::PageRange) {
        auto* fromBox = dialog.findChild<QSpinBox*>(QStringLiteral("from"));
        auto* toBox = dialog.findChild<QSpinBox*>(QStringLiteral("to"));
        ASSERT_NE(fromBox, nullptr);
        ASSERT_NE(toBox, nullptr);
        fromBox->setValue(from);
        toBox->setValue(to);
    }
}

class Preview : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Stub::instance().loaded());
        Stub::instance().reset();
        TV5Printer::Current() = TV5Printer();
        doc.LibraryFileName = Stub::file();
        ASSERT_TRUE(doc.LoadFromFile(QStringLiteral("/szablony/raport.v5t")));
    }
    // Opens the preview of doc; step runs while it is shown, then the window is closed.
    void open(int pages, const std::function<void(TFQ7CV5Prv&)>& step)
    {
        Stub::instance().setPageCount(pages);
        Stub::instance().clearJournal();
        q7::ScriptedModalGuard modal;
        modal.steps << [&](QDialog& d) {
            auto& window = dynamic_cast<TFQ7CV5Prv&>(d);
            EXPECT_EQ(TFQ7CV5Prv::Current(), &window);
            step(window);
            q7test::SaveScreenshot(window);
            window.accept();
        };
        TFQ7CV5Prv::Preview(doc);
        names = modal.names;
        titles = modal.titles;
        QApplication::processEvents();
    }
    static void type(QWidget* w, const QString& keys)
    {
        for (QChar c : keys) {
            QKeyEvent e(QEvent::KeyPress, c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_A, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &e);
        }
    }
    static void key(QWidget* w, int k)
    {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier, k == Qt::Key_Backspace ? QStringLiteral("\b") : QString());
        QApplication::sendEvent(w, &e);
    }
    QString handle() const { return QString::number(doc.Handle()); }

    TV5Doc doc;
    QStringList names, titles;
};

TEST_F(Preview, OpensOnPageOneAtFullSize)
{
    Stub::instance().setPageSize(300, 400);
    doc.Scale = 80;
    open(4, [&](TFQ7CV5Prv& w) {
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Podgląd wydruku"));
        EXPECT_EQ(w.CurrentPage(), 1);
        EXPECT_EQ(w.CurrentScale(), 100);
        EXPECT_EQ(w.DefaultScale(), 80);
        EXPECT_EQ(doc.Scale, 100);
        EXPECT_EQ(w.cbScale->currentText(), QStringLiteral("100%"));
        EXPECT_EQ(w.cbScale->currentIndex(), 4);
        EXPECT_EQ(w.cbScale->count(), 8);
        EXPECT_EQ(w.cbScale->maxVisibleItems(), 12);
        EXPECT_EQ(w.cbScale->lineEdit()->maxLength(), 4);
        EXPECT_EQ(w.cbPages->count(), 4);
        EXPECT_EQ(w.cbPages->currentText(), QStringLiteral("1"));
        EXPECT_EQ(w.ScrollBox->PageWidth(), 300);
        EXPECT_EQ(w.ScrollBox->PageHeight(), 400);
        EXPECT_FALSE(w.sbtnPrevPage->isEnabled());
        EXPECT_TRUE(w.sbtnNextPage->isEnabled());
        EXPECT_TRUE(w.tbPrintAll->isEnabled());
        EXPECT_TRUE(w.tbPrintPage->isEnabled());
        const std::vector<std::pair<QWidget*, QString>> hints = {
            {w.tbPrintAll, "Wydruk całego dokumentu"}, {w.tbPrintPage, "Wydruk bieżącej strony"},
            {w.tbPrnSetup, "Ustawienia drukarki"},     {w.sbtnPrevPage, "Poprzednia strona"},
            {w.cbPages, "Strona"},                     {w.sbtnNextPage, "Następna strona"},
            {w.cbScale, "Skala"},
        };
        for (const auto& [widget, hint] : hints)
            EXPECT_EQ(widget->toolTip(), hint) << widget->objectName().toStdString();
    });
    EXPECT_EQ(names, QStringList({"FQ7CV5Prv"}));
    EXPECT_TRUE(Stub::instance().journal().contains("V5PreparePage(" + handle() + ",1,100)"));
    EXPECT_EQ(TFQ7CV5Prv::Current(), nullptr);
}

// What the user sees in the tool bar tells what each control does: every control shown has a
// hint, and no two buttons show the same picture, nor the floppy disk that says "save" in a
// window that saves nothing.
TEST_F(Preview, EveryControlShownInTheToolBarHasAHintAndAPictureOfItsOwn)
{
    open(3, [&](TFQ7CV5Prv& w) {
        QStyle* style = w.style();
        const QImage saves[] = {style->standardIcon(QStyle::SP_DialogSaveButton).pixmap(16).toImage(),
                                style->standardIcon(QStyle::SP_DriveFDIcon).pixmap(16).toImage()};
        QList<QImage> pictures;
        int shown = 0;
        for (auto* control : w.ToolBar->findChildren<QWidget*>()) {
            auto* button = qobject_cast<QToolButton*>(control);
            if ((!button && !qobject_cast<QComboBox*>(control)) || !control->isVisible())
                continue;
            ++shown;
            const std::string name = control->objectName().toStdString();
            EXPECT_FALSE(control->toolTip().trimmed().isEmpty()) << name;
            if (!button)
                continue;
            const QImage picture = button->icon().pixmap(16).toImage();
            EXPECT_FALSE(picture.isNull()) << name;
            for (const QImage& save : saves)
                EXPECT_TRUE(picture != save) << name << " shows a floppy disk";
            EXPECT_FALSE(pictures.contains(picture)) << name << " shows another button's picture";
            pictures << picture;
        }
        EXPECT_EQ(shown, 7);
    });
}

// Typed zoom: digits only, clamped to 15 .. 500, the list's item chosen when it has one, the
// opening scale for a box without digits.
TEST_F(Preview, ZoomFromTheTypedText)
{
    struct Case {
        const char* typed;
        int scale;
        int item;   // -1: none of the list's items
    };
    const std::vector<Case> cases = {
        {"1000", 500, -1}, {"5", 15, -1}, {"150", 150, 2}, {"", 80, -1}, {"7x5%", 75, 5}, {"25", 25, 7}, {"0", 15, -1},
    };
    doc.Scale = 80;
    open(2, [&](TFQ7CV5Prv& w) {
        QLineEdit* edit = w.cbScale->lineEdit();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.typed);
            edit->clear();
            type(edit, QString::fromLatin1(c.typed));
            // Letters and percent signs never reach the box.
            QString digits;
            for (QChar ch : QString::fromLatin1(c.typed))
                if (ch.isDigit())
                    digits += ch;
            EXPECT_EQ(edit->text(), digits.left(4));
            Stub::instance().clearJournal();
            key(edit, Qt::Key_Return);
            EXPECT_EQ(w.CurrentScale(), c.scale);
            EXPECT_EQ(doc.Scale, c.scale);
            EXPECT_EQ(w.cbScale->currentText(), QString::number(c.scale) + "%");
            EXPECT_EQ(w.cbScale->currentIndex(), c.item);
            EXPECT_TRUE(Stub::instance().journal().contains(
                QStringLiteral("V5PreparePage(%1,1,%2)").arg(handle()).arg(c.scale)));
        }
        // Backspace is allowed.
        edit->setText("12");
        key(edit, Qt::Key_Backspace);
        EXPECT_EQ(edit->text(), QStringLiteral("1"));
        // Choosing an item zooms to it.
        w.cbScale->setCurrentIndex(0);
        emit w.cbScale->activated(0);
        EXPECT_EQ(w.CurrentScale(), 200);
    });
}

TEST_F(Preview, PageNavigationStaysInsideTheReport)
{
    open(3, [&](TFQ7CV5Prv& w) {
        w.sbtnNextPage->click();
        EXPECT_EQ(w.CurrentPage(), 2);
        EXPECT_TRUE(w.sbtnPrevPage->isEnabled());
        w.sbtnNextPage->click();
        EXPECT_EQ(w.CurrentPage(), 3);
        EXPECT_FALSE(w.sbtnNextPage->isEnabled());
        w.sbtnNextPage->click();   // disabled: nothing
        EXPECT_EQ(w.CurrentPage(), 3);
        struct Case {
            int asked, shown;
        };
        for (Case c : {Case{0, 1}, Case{-7, 1}, Case{99, 3}, Case{2, 2}, Case{1, 1}}) {
            w.GoToPage(c.asked, true);
            EXPECT_EQ(w.CurrentPage(), c.shown) << c.asked;
            EXPECT_EQ(w.cbPages->currentIndex(), c.shown - 1) << c.asked;
        }
        w.cbPages->setCurrentIndex(2);
        emit w.cbPages->activated(2);
        EXPECT_EQ(w.CurrentPage(), 3);
        w.sbtnPrevPage->click();
        EXPECT_EQ(w.CurrentPage(), 2);
        EXPECT_TRUE(Stub::instance().journal().contains("V5PreparePage(" + handle() + ",2,100)"));
    });
}

// One page hides the page controls; a report of 0 pages still shows (and draws) page 1.
TEST_F(Preview, OnePageAndNoPages)
{
    for (int pages : {1, 0}) {
        SCOPED_TRACE(pages);
        open(pages, [&](TFQ7CV5Prv& w) {
            EXPECT_FALSE(w.cbPages->isVisibleTo(&w));
            EXPECT_FALSE(w.sbtnPrevPage->isVisibleTo(&w));
            EXPECT_FALSE(w.sbtnNextPage->isVisibleTo(&w));
            EXPECT_TRUE(w.cbScale->isVisibleTo(&w));
            EXPECT_EQ(w.CurrentPage(), 1);
            Stub::instance().clearJournal();
            w.ScrollBox->viewport()->grab();
            EXPECT_TRUE(Stub::instance().journal().contains("V5DrawPage(" + handle() + ",1)"));
        });
    }
    open(2, [&](TFQ7CV5Prv& w) { EXPECT_TRUE(w.cbPages->isVisibleTo(&w)); });
}

// The print dialog's choices: everything, a range, or the page on screen as the selection
// (not the component's Page).
TEST_F(Preview, PrintingFromThePrintDialog)
{
    struct Case {
        const char* what;
        QAbstractPrintDialog::PrintRange range;
        int from, to;
        QString expected;   // the journal line, %1 the handle, %2 the printer
    };
    const std::vector<Case> cases = {
        {"all pages", QAbstractPrintDialog::AllPages, 0, 0, "V5PrintRangeEx(%1,1,5,1,0,%2)"},
        {"pages 2 to 4", QAbstractPrintDialog::PageRange, 2, 4, "V5PrintRangeEx(%1,2,4,1,0,%2)"},
        {"selection: the page on screen", QAbstractPrintDialog::Selection, 0, 0, "V5PrintPage(%1,3,%2)"},
    };
    doc.Page = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(5, [&](TFQ7CV5Prv& w) {
            w.GoToPage(3, true);
            q7::ScriptedModalGuard modal;
            modal.steps << [&](QDialog& d) {
                auto& dialog = dynamic_cast<QPrintDialog&>(d);
                EXPECT_EQ(dialog.minPage(), 1);
                EXPECT_EQ(dialog.maxPage(), 5);
                EXPECT_TRUE(dialog.testOption(QAbstractPrintDialog::PrintSelection));
                EXPECT_TRUE(dialog.testOption(QAbstractPrintDialog::PrintPageRange));
                EXPECT_TRUE(dialog.testOption(QAbstractPrintDialog::PrintToFile));
                chooseRange(dialog, c.range, c.from, c.to);
                q7test::SaveScreenshot(dialog);
                dialog.accept();
            };
            Stub::instance().clearJournal();
            w.tbPrintAll->click();
            EXPECT_EQ(modal.names, QStringList({"PrintDialog"}));
            const QString printer = QString::number(TV5Printer::Current().PrinterIndex());
            EXPECT_EQ(Stub::instance().journal(), QStringList({c.expected.arg(handle(), printer)}));
        });
    }
    // A cancelled dialog prints nothing; the current-page button prints the list's page.
    open(5, [&](TFQ7CV5Prv& w) {
        w.GoToPage(4, true);
        {
            q7::ScriptedModalGuard modal;
            Stub::instance().clearJournal();
            w.tbPrintAll->click();
            EXPECT_TRUE(Stub::instance().journal().isEmpty());
        }
        w.tbPrintPage->click();
        EXPECT_EQ(Stub::instance().journal().size(), 1);
        EXPECT_TRUE(Stub::instance().journal().value(0).startsWith("V5PrintPage(" + handle() + ",4,"));
        // Printer set-up opens the dialog and prints nothing.
        q7::ScriptedModalGuard setup;
        setup.steps << [](QDialog& d) { d.accept(); };
        Stub::instance().clearJournal();
        w.tbPrnSetup->click();
        EXPECT_EQ(setup.names, QStringList({"PrinterSetupDialog"}));
        EXPECT_TRUE(Stub::instance().journal().isEmpty());
        w.tbSave->click();
        EXPECT_TRUE(Stub::instance().journal().isEmpty());
    });
}

// The printer set-up and the print dialog offer what the printout takes and nothing more:
// the page (paper size, orientation, margins) is the template's, and the engine's job knows
// nothing of colour, two-sided printing, page order or the system's page sets. Both say
// where the page comes from; the set-up's button does not say it prints.
TEST_F(Preview, ThePrinterDialogsOfferOnlyWhatThePrintoutTakes)
{
    struct Case {
        const char* what;
        QToolButton* TFQ7CV5Prv::*button;
        QString dialog;
        QStringList offered;
        QString okText;   // empty: Qt's own "print"
    };
    const std::vector<Case> cases = {
        {"printer set-up", &TFQ7CV5Prv::tbPrnSetup, "PrinterSetupDialog", {"printers", "filename"}, "OK"},
        {"print dialog",
         &TFQ7CV5Prv::tbPrintAll,
         "PrintDialog",
         {"printers", "filename", "printAll", "printRange", "printSelection", "copies"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(3, [&](TFQ7CV5Prv& w) {
            q7::ScriptedModalGuard modal;
            modal.steps << [&](QDialog& d) {
                q7test::SaveScreenshot(d, c.dialog);
                const QStringList offered = q7test::OfferedPrintChoices(d);
                EXPECT_EQ(offered, c.offered) << offered.join(u',').toStdString();
                auto* note = d.findChild<QLabel*>(QStringLiteral("PageNote"));
                ASSERT_NE(note, nullptr);
                EXPECT_TRUE(q7test::Reachable(*note, d));
                EXPECT_EQ(note->text(), TV5PrintDialog::PageNote());
                auto* buttons = d.findChild<QDialogButtonBox*>();
                ASSERT_NE(buttons, nullptr);
                if (!c.okText.isEmpty())
                    EXPECT_EQ(buttons->button(QDialogButtonBox::Ok)->text(), c.okText);
                q7test::SaveScreenshot(d, c.dialog + QStringLiteral("-options"));
                d.reject();
            };
            Stub::instance().clearJournal();
            (w.*c.button)->click();
            EXPECT_EQ(modal.names, QStringList{c.dialog});
            EXPECT_TRUE(Stub::instance().journal().isEmpty());
        });
    }
}

// What the dialogs offer reaches the printout: the PDF file chosen in the set-up takes the
// page on screen and the whole report alike; the print dialog starts from that choice, offers
// that file and keeps it, and its copies are whole sets.
TEST_F(Preview, WhatThePrinterDialogsOfferReachesThePrintout)
{
    const QString chosen = q7test::freshDir(QStringLiteral("preview-setup")) + QStringLiteral("/wybrany.pdf");
    const QString pdf = QString::number(TV5Printer::PrinterNames().size() - 1);
    open(5, [&](TFQ7CV5Prv& w) {
        w.GoToPage(2, true);
        {
            q7::ScriptedModalGuard setup;
            setup.steps << [&](QDialog& d) {
                auto* printers = d.findChild<QComboBox*>(QStringLiteral("printers"));
                auto* file = d.findChild<QLineEdit*>(QStringLiteral("filename"));
                ASSERT_TRUE(printers && file);
                printers->setCurrentIndex(printers->count() - 1);   // the PDF file
                file->setText(chosen);
                d.accept();
            };
            w.tbPrnSetup->click();
            EXPECT_EQ(setup.names, QStringList{QStringLiteral("PrinterSetupDialog")});
        }
        EXPECT_EQ(TV5Printer::Current().PdfFileName, chosen);
        EXPECT_EQ(doc.PrintOptions.FileName, chosen);
        Stub::instance().clearJournal();
        w.tbPrintPage->click();
        EXPECT_EQ(Stub::instance().journal(), QStringList{QStringLiteral("V5PrintPage(%1,2,%2)").arg(handle(), pdf)});

        struct Case {
            int copies;
            QString expected;   // %1 the handle, %2 the printer
        };
        for (const Case& c : {Case{1, "V5PrintRangeEx(%1,1,5,1,0,%2)"}, Case{3, "V5PrintRangeEx(%1,1,5,3,0,%2)"}}) {
            SCOPED_TRACE(c.copies);
            q7::ScriptedModalGuard print;
            print.steps << [&](QDialog& d) {
                auto* printers = d.findChild<QComboBox*>(QStringLiteral("printers"));
                auto* copies = d.findChild<QSpinBox*>(QStringLiteral("copies"));
                auto* file = d.findChild<QLineEdit*>(QStringLiteral("filename"));
                ASSERT_TRUE(printers && copies && file);
                EXPECT_EQ(printers->currentIndex(), printers->count() - 1);
                EXPECT_EQ(file->text(), chosen);
                copies->setValue(c.copies);
                d.accept();
            };
            Stub::instance().clearJournal();
            w.tbPrintAll->click();
            EXPECT_EQ(Stub::instance().journal(), QStringList{c.expected.arg(handle(), pdf)});
            EXPECT_EQ(TV5Printer::Current().Copies, c.copies);
            EXPECT_EQ(TV5Printer::Current().PdfFileName, chosen);
            EXPECT_EQ(doc.PrintOptions.FileName, chosen);
        }
    });
}

// The PDF offered is the estimate's name in the folder a PDF was last written to (beside the
// estimate the first time), never "print.pdf" in the home folder; until a dialog chooses
// another, the page on screen goes to the same file.
TEST_F(Preview, ThePdfOfferedIsTheEstimatesNameInTheFolderLastUsed)
{
    q7test::ScopedRegistryDir registry;
    const QString estimates = q7test::freshDir(QStringLiteral("preview-estimates"));
    const QString other = q7test::freshDir(QStringLiteral("preview-pdfs"));
    const QString estimate = estimates + QStringLiteral("/Budowa garażu.q7x");
    const auto printOnce = [&](const QString& expected, const QString& chosen) {
        Stub::instance().setPageCount(2);
        q7::ScriptedModalGuard modal;
        modal.steps << [&](QDialog& d) {
            auto& window = dynamic_cast<TFQ7CV5Prv&>(d);
            window.tbPrintPage->click();
            EXPECT_EQ(doc.PrintOptions.FileName, expected);
            q7::ScriptedModalGuard print;
            print.steps << [&](QDialog& p) {
                auto* file = p.findChild<QLineEdit*>(QStringLiteral("filename"));
                ASSERT_NE(file, nullptr);
                EXPECT_EQ(file->text(), expected);
                auto* printers = p.findChild<QComboBox*>(QStringLiteral("printers"));
                ASSERT_NE(printers, nullptr);
                printers->setCurrentIndex(printers->count() - 1);   // "Print to File (PDF)"
                file->setText(chosen);
                q7test::SaveScreenshot(p, QStringLiteral("PrintDialog-pdf"));
                p.accept();
            };
            window.tbPrintAll->click();
            EXPECT_EQ(print.names, QStringList{QStringLiteral("PrintDialog")});
            window.accept();
        };
        TFQ7CV5Prv::Preview(doc, estimate);
        EXPECT_EQ(TV5Printer::Current().PdfFileName, chosen);
    };
    printOnce(estimates + QString::fromUtf8("/Budowa garażu.pdf"), other + QStringLiteral("/inna nazwa.pdf"));
    printOnce(other + QString::fromUtf8("/Budowa garażu.pdf"), other + QString::fromUtf8("/Budowa garażu.pdf"));
    EXPECT_EQ(TFQ7CV5Prv::OfferedPdfName(QString()), other + QStringLiteral("/Kosztorys.pdf"));
}

// The position is kept in the registry; minimising minimises the program's main window.
TEST_F(Preview, PositionAndMinimising)
{
    q7test::ScopedRegistryDir registry;
    open(2, [&](TFQ7CV5Prv& w) { w.move(37, 41); });
    open(2, [&](TFQ7CV5Prv& w) { EXPECT_EQ(w.pos(), QPoint(37, 41)); });
    QMainWindow main;
    main.show();
    open(2, [&](TFQ7CV5Prv& w) {
        w.setWindowState(Qt::WindowMinimized);
        EXPECT_TRUE(main.windowState() & Qt::WindowMinimized);
    });
}

// A first-time user: opens the preview, looks through the pages, zooms out from the list,
// prints the page on screen and closes the window.
TEST_F(Preview, FirstLookAsANewUser)
{
    Stub::instance().setPageSize(800, 1100);
    open(3, [&](TFQ7CV5Prv& w) {
        w.resize(700, 600);
        q7test::SaveScreenshot(w, QStringLiteral("FQ7CV5Prv-opened"));
        w.sbtnNextPage->click();
        EXPECT_EQ(w.cbPages->currentText(), QStringLiteral("2"));
        w.cbScale->setCurrentIndex(6);   // "50%"
        emit w.cbScale->activated(6);
        EXPECT_EQ(w.CurrentScale(), 50);
        EXPECT_EQ(w.ScrollBox->PageHeight(), 550);
        // The keys scroll the page.
        QKeyEvent down(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(w.ScrollBox, &down);
        EXPECT_EQ(w.ScrollBox->ScrollY(), 550);
        Stub::instance().clearJournal();
        w.tbPrintPage->click();
        EXPECT_TRUE(Stub::instance().journal().value(0).startsWith("V5PrintPage(" + handle() + ",2,"));
        q7test::SaveScreenshot(w, QStringLiteral("FQ7CV5Prv-page2"));
    });
}

}
