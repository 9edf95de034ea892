// Steps of files the program writes and reads: the folders it proposes on a fresh install, the
// price import from a text file, and the exported page handed to the mail program.
#include "scenario.h"

#include <Q7CData.h>
#include <Q7CKnr.h>
#include <Q7CKnrFile.h>
#include <Q7CPriceData.h>
#include <Q7CSystem.h>
#include <Q7CNodes.h>
#include <Q7CUnits.h>
#include <q7/codec.h>
#include <screenshots.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>

namespace scenario {

// "Eksport rejestru" and "Zapisz katalog do pliku" with the names the program proposes: both go
// to the estimates folder, which a fresh install does not have yet.
void ProposedFolders(Day& d)
{
    // The folder is read from the running program, and the step stops here if it lies outside the
    // day's own home, before anything is written.
    const QString folder = SystemFolders.EstimatesDir;
    ASSERT_TRUE(folder.startsWith(d.home)) << S(folder);
    d.Trigger(QStringLiteral("mnuRms"));
    QString proposed, log;
    // Queued before the trigger because the dialog is answered while the trigger runs; the checks
    // after it already read what this handler stored in proposed.
    d.modal->steps << [&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Parametry eksportu"));
        proposed = Child<QLineEdit>(dialog, "leTemplate")->text();
        Child<QPushButton>(dialog, "bnExport")->click();
        q7test::SaveScreenshot(dialog, QStringLiteral("proposed-register-export"));
        dialog.reject();
    };
    d.Trigger(QStringLiteral("mnuExportXml"));
    EXPECT_TRUE(proposed.startsWith(QStringLiteral("RMS ("))) << S(proposed);
    EXPECT_EQ(d.NewBoxes(), QStringList());
    // The export dialog proposes a bare name beginning with "RMS (", so the folder has to be
    // joined to it before the file can be looked for.
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(proposed))) << S(folder) << " / " << S(proposed);

    // The catalogue file proposed for the example catalogue, in the same folder.
    QString file;
    // Two dialogs nest here. This handler answers the catalogue register, and its save->trigger()
    // opens the save dialog, which the next queued handler answers before this one goes on to
    // reject. The order of the two entries must therefore stay as it is.
    d.modal->steps << [&](QDialog& dialog) {
        auto* reg = dynamic_cast<TFQ7CKnr*>(&dialog);
        // A failed ASSERT inside a handler leaves only the handler; the step itself goes on, and
        // file stays empty for the checks at the end.
        ASSERT_NE(reg, nullptr);
        const int row = reg->Model()->LocatePrefix(QStringLiteral("KNR_SIGN"), QStringLiteral("PRZ-01"));
        ASSERT_GE(row, 0);
        reg->SetCurrentRow(row);
        QAction* save = reg->PopupMenu()->findChild<QAction*>(QStringLiteral("mnuSaveKnr"));
        ASSERT_TRUE(save && save->isEnabled());
        save->trigger();
        dialog.reject();
    };
    d.modal->steps << [&](QDialog& dialog) {
        auto* save = dynamic_cast<TFQ7CSaveKnr*>(&dialog);
        ASSERT_NE(save, nullptr);
        file = save->edFileName->text();
        dialog.accept();
    };
    d.Trigger(QStringLiteral("mnuKnr"));
    // Unlike the register export, this dialog's field holds the whole path, so it is compared as
    // it stands.
    EXPECT_EQ(file, QDir(folder).filePath(QStringLiteral("PRZYKLAD.q7k")));
    EXPECT_EQ(d.NewBoxes(), QStringList());
    EXPECT_TRUE(QFileInfo::exists(file));
}

// "Import cen" through its pages: labour prices in fixed columns, a comma as the decimal
// separator, into the price list made earlier; the price reaches the list.
void PriceImportFile(Day& d)
{
    const QString file = d.documents + QStringLiteral("/robocizna.txt");
    {
        // ETO in columns 1-4, J.m. 5-7, the name 8-46, the price 47-56; a blank line between.
        const auto line = [](const QString& eto, const QString& name, const QString& price) {
            // The widths add up to 4 + 3 + 39 + 10 = 56 characters before the line end.
            // leftJustified pads but does not cut, so a longer name would push the price out of
            // its columns.
            return eto.leftJustified(4) + QStringLiteral("r-g") + name.leftJustified(39) + price.leftJustified(10) + QStringLiteral("\r\n");
        };
        // The inner block ends the life of the file object, which flushes and closes it before the
        // import dialog reads the file.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The text is padded first and encoded afterwards. Code page 1250 gives one byte to each
        // letter, so the columns are the same in bytes as in characters; in UTF-8 the "ł" of
        // "gładziarze" would move the price by one byte.
        f.write(q7::toCp1250(line(QStringLiteral("901"), QStringLiteral("Robotnicy remontowi"), QStringLiteral("35,50"))
                             + QStringLiteral("\r\n")
                             + line(QStringLiteral("902"), QStringLiteral("Tynkarze i gładziarze"), QStringLiteral("28,00"))));
    }
    QStringList pages, preview, destinations;
    d.modal->steps << [&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Import cen"));
        auto* next = Child<QPushButton>(dialog, "btnNext");
        auto* back = Child<QPushButton>(dialog, "btnBack");
        auto* stack = dialog.findChild<QStackedWidget*>();
        ASSERT_TRUE(next && back && stack);
        EXPECT_FALSE(back->isEnabled());
        Child<QRadioButton>(dialog, "rbLabour")->click();
        next->click();
        // The page index is noted after each of the four clicks on Next, so the expected list 1,
        // 2, 3, 4 shows that no page refused to go on or was skipped.
        pages << QString::number(stack->currentIndex());
        auto* name = Child<QLineEdit>(dialog, "edFileName");
        name->setText(file);
        // setText alone does not emit textEdited, which Qt keeps for typing by the user, so it is
        // emitted by hand.
        emit name->textEdited(name->text());
        Child<QRadioButton>(dialog, "rbComma")->click();
        q7test::SaveScreenshot(dialog, QStringLiteral("price-import-file"));
        next->click();
        pages << QString::number(stack->currentIndex());
        auto* grid = Child<QTableWidget>(dialog, "DrawGrid");
        ASSERT_NE(grid, nullptr);
        for (int r = 0; r < grid->rowCount(); ++r) {
            QStringList cells;
            // item() is null for a cell that was never given an item; the model is asked then, so
            // such a cell does not break the loop.
            for (int c = 0; c < grid->columnCount(); ++c)
                cells << (grid->item(r, c) ? grid->item(r, c)->text() : grid->model()->index(r, c).data().toString());
            preview << cells.join(u'|');
        }
        q7test::SaveScreenshot(dialog, QStringLiteral("price-import-preview"));
        next->click();
        pages << QString::number(stack->currentIndex());
        auto* symbol = Child<QComboBox>(dialog, "cbSymbol");
        ASSERT_NE(symbol, nullptr);
        for (int i = 0; i < symbol->count(); ++i)
            destinations << symbol->itemText(i);
        symbol->setCurrentIndex(symbol->findText(QStringLiteral("BUD-2024")));
        q7test::SaveScreenshot(dialog, QStringLiteral("price-import-destination"));
        next->click();
        pages << QString::number(stack->currentIndex());
        EXPECT_FALSE(next->isEnabled());
        dialog.reject();
    };
    d.Trigger(QStringLiteral("mnuImpPrice"));
    EXPECT_EQ(d.NewBoxes(), QStringList());
    EXPECT_EQ(pages, (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}));
    // The file has three lines but the preview two rows: the blank line gives none. The size is
    // asserted because preview[0] is read next.
    ASSERT_EQ(preview.size(), 2) << S(preview.join(u'\n'));
    EXPECT_TRUE(preview[0].startsWith(QStringLiteral("901 |r-g|Robotnicy remontowi"))) << S(preview[0]);
    EXPECT_EQ(destinations.value(0), QStringLiteral("<Tylko aktualizacja bazy SEKOCENBUDU>"));
    EXPECT_TRUE(destinations.contains(QStringLiteral("BUD-2024")));
    TQ7CSqlPriceData& store = *d.main->PriceData();
    const int list = store.IndexOfPriceList(QStringLiteral("BUD-2024"));
    ASSERT_GE(list, 0);
    // The preview shows the code padded to its column, "901 ", while the list is asked for plain
    // "901". A price that is missing comes back as an empty optional and fails the comparison.
    EXPECT_EQ(store.GetPrice(list, TRmsCode{10, QStringLiteral("901"), 0}), std::optional(q7::Currency::fromDouble(35.5)));
    EXPECT_EQ(store.GetPrice(list, TRmsCode{10, QStringLiteral("902"), 0}), std::optional(q7::Currency::fromDouble(28.0)));
}

// "Eksport" with "Wyślij pocztą": the page goes to the mail program (a stand-in "xdg-email"
// on the path records what it was given) as an attachment, with the subject and note.
void Mailing(Day& d)
{
    TMDIChild* w = d.Active();
    ASSERT_NE(w, nullptr);
    const QString bin = d.home + QStringLiteral("/bin");
    const QString record = d.home + QStringLiteral("/xdg-email.txt");
    QDir().mkpath(bin);
    {
        QFile script(bin + QStringLiteral("/xdg-email"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Each argument goes on a line of its own, and the redirection empties the record at every
        // run, so it holds the last call only.
        script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + QFile::encodeName(record) + "\"\n");
        // Closed before it is run: the text must be on disk, and Linux refuses to execute a file
        // still open for writing.
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    // The search path is read from left to right, so the folder put in front wins over an
    // installed xdg-email.
    qputenv("PATH", QFile::encodeName(bin) + ':' + path);
    UrlRecorder browser;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &browser, "open");
    QString output;
    d.modal->steps << [&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Eksport kosztorysu"));
        output = Child<QLineEdit>(dialog, "leTemplate")->text();
        Child<QCheckBox>(dialog, "cbRunExplorer")->setChecked(false);
        Child<QCheckBox>(dialog, "cbSendMail")->setChecked(true);
        Child<QPushButton>(dialog, "bnPrint")->click();
        q7test::SaveScreenshot(dialog, QStringLiteral("mailing"));
        dialog.reject();
    };
    d.Trigger(QStringLiteral("mnuExport"));
    // The handler points to a local object, so it is removed before that object goes. It and PATH
    // are both put back ahead of the next ASSERT, so a failure there does not carry them into
    // later steps.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    qputenv("PATH", path);
    EXPECT_EQ(d.NewBoxes(), QStringList());
    EXPECT_TRUE(browser.opened.isEmpty());
    QFile got(record);
    ASSERT_TRUE(got.open(QIODevice::ReadOnly)) << "the mail program was not run";
    const QStringList arguments = QString::fromUtf8(got.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // Both the last suffix and whatever follows the first dot are dropped: "Dom.q7x.html" becomes
    // "Dom.q7x" and then "Dom".
    const QString bare = QFileInfo(output).completeBaseName().section(u'.', 0, 0);
    const QString title = w->Data().Nodes->Root->Title;
    EXPECT_EQ(arguments, (QStringList{QStringLiteral("--subject"), QStringLiteral("Kosztorys: ") + bare, QStringLiteral("--body"),
                                      QStringLiteral("Kosztorys: (") + bare + QStringLiteral(") ") + title,
                                      QStringLiteral("--attach"), output}));
    EXPECT_TRUE(QFileInfo::exists(output));
}

}
