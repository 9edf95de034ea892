// The estimate printed and exported as a fresh install does it: the shipped template and title
// page, to a PDF read back as text, and the HTML page read as a user reads it.
#include "scenario.h"

#include <Q7CData.h>
#include <Q7CHtml.h>
#include <Q7CNodes.h>
#include <Q7CPosPanel.h>
#include <Q7CTitlePage.h>
#include <Q7CV5Prv.h>
#include <SkCharge.h>
#include <q7/codec.h>
#include <printchoices.h>
#include <screenshots.h>
#include <testenv.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QTreeWidget>

#include <cmath>

namespace scenario {

namespace {

// The text of a PDF's pages as poppler reads it (its layout kept); empty when it cannot.
QString PdfText(const QString& file, int first, int last)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                                          QStringLiteral("-f"), QString::number(first), QStringLiteral("-l"),
                                          QString::number(last), file, QStringLiteral("-")});
    if (!p.waitForFinished(q7test::kPatienceMs) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A money figure as a page shows it ("1 234,56 zł", "1234.56"): its value; NaN for none.
double Money(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("[\\s\\x{00A0}]|zł")));
    text.replace(u',', u'.');
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok ? v : std::nan("");
}

// The figure after a label on its line of the page's text; NaN when the label is not there.
double AfterLabel(const QString& page, const QString& label)
{
    const QRegularExpression re(QRegularExpression::escape(label)
                                + QStringLiteral("\\s*(-?\\d[\\d \\x{00A0}]*[.,]\\d+)\\s*zł"));
    const auto m = re.match(page);
    return m.hasMatch() ? Money(m.captured(1)) : std::nan("");
}

// The window's figures of a node: the base and the value it shows in its panel.
std::pair<double, double> Shown(Day& d, TMDIChild* w, QTreeWidgetItem* item)
{
    d.Select(w, item);
    const QString text = w->PosPanel()->edTopValue->text();
    return {Money(text.section(QStringLiteral(" / "), 0, 0)), Money(text.section(QStringLiteral(" / "), 1))};
}

}

void PrintToPdf(Day& d)
{
    TMDIChild* w = d.Active();
    ASSERT_NE(w, nullptr);
    TQ7Data& data = w->Data();
    ASSERT_NE(data.Nodes->Root, nullptr);
    // The user looks at the whole estimate and its first chapter as the window shows them.
    QTreeWidgetItem* rootItem = w->TreeView()->topLevelItem(0);
    ASSERT_NE(rootItem, nullptr);
    QTreeWidgetItem* chapterItem = nullptr;
    for (int i = 0; i < rootItem->childCount() && !chapterItem; ++i)
        if (rootItem->child(i)->childCount() > 0)
            chapterItem = rootItem->child(i);
    ASSERT_NE(chapterItem, nullptr);
    const auto [rootBase, net] = Shown(d, w, rootItem);
    const auto [chapterBase, chapterValue] = Shown(d, w, chapterItem);
    const TQ7Node* root = data.Nodes->Root;
    const bool vatApplies = root->Charges && ChargeFlag(*root->Charges, ChgFlagVat);
    const double vatRate = root->Charges ? root->Charges->VatRate : 0;
    const double vat = vatApplies ? std::round(net * vatRate) / 100.0 : 0.0;

    // The PDF offered is named after the estimate; the user chooses another in the printer
    // set-up, and the print button writes that one.
    const QString named = d.documents + u'/' + QFileInfo(w->FileName()).completeBaseName() + QStringLiteral(".pdf");
    const QString pdf = d.documents + QString::fromUtf8("/Wydruk z ustawień drukarki.pdf");
    QFile::remove(named);
    QFile::remove(pdf);
    QString log, offered, setupOffered;
    d.modal->steps << [&](QDialog& dialog) {
        auto* run = dialog.findChild<QPushButton*>(QStringLiteral("bnPrint"));
        auto* title = dialog.findChild<QCheckBox*>(QStringLiteral("cbTitlePage"));
        QRadioButton* standard = nullptr;
        for (auto* r : dialog.findChildren<QRadioButton*>())
            if (r->text() == QString::fromUtf8("&Standardowy (pełny)"))
                standard = r;
        auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("leTemplate"));
        ASSERT_TRUE(run && title && standard && edit);
        EXPECT_EQ(edit->text(), QStringLiteral("Q7-Kosztorys"));
        title->setChecked(true);
        standard->setChecked(true);
        run->click();
        log = dialog.findChild<QPlainTextEdit*>(QStringLiteral("RichEdit"))->toPlainText();
        q7test::SaveScreenshot(dialog, QStringLiteral("print-pdf-dialog"));
        dialog.reject();
    };
    // The preview: its printer set-up offers the printer and says the template sets the page,
    // and chooses the PDF file; everything printed to the file the print dialog then offers.
    QStringList setupOffers;
    QString setupNote;
    d.modal->steps << [&](QDialog& preview) {
        auto* window = dynamic_cast<TFQ7CV5Prv*>(&preview);
        ASSERT_NE(window, nullptr);
        {
            q7::ScriptedModalGuard setup;
            setup.steps << [&](QDialog& s) {
                setupOffers = q7test::OfferedPrintChoices(s);
                if (auto* note = s.findChild<QLabel*>(QStringLiteral("PageNote")); note && q7test::Reachable(*note, s))
                    setupNote = note->text();
                q7test::SaveScreenshot(s, QStringLiteral("print-printer-setup"));
                auto* printers = s.findChild<QComboBox*>(QStringLiteral("printers"));
                auto* file = s.findChild<QLineEdit*>(QStringLiteral("filename"));
                ASSERT_TRUE(printers && file);
                setupOffered = file->text();
                printers->setCurrentIndex(printers->count() - 1);   // "Print to File (PDF)"
                file->setText(pdf);
                s.accept();
            };
            window->tbPrnSetup->click();
        }
        q7::ScriptedModalGuard print;
        print.steps << [&](QDialog& p) {
            auto* printers = p.findChild<QComboBox*>(QStringLiteral("printers"));
            auto* file = p.findChild<QLineEdit*>(QStringLiteral("filename"));
            ASSERT_TRUE(printers && file);
            EXPECT_EQ(printers->currentIndex(), printers->count() - 1);
            offered = file->text();
            p.accept();
        };
        window->tbPrintAll->click();
        preview.reject();
    };
    d.Trigger(QStringLiteral("mnuPrint"));
    EXPECT_TRUE(log.contains(QStringLiteral("Formatowanie raportu"))) << S(log);
    EXPECT_EQ(setupOffers, QStringList({"printers", "filename"}));
    EXPECT_EQ(setupNote, QStringLiteral("Rozmiar papieru, orientację strony i marginesy ustala szablon wydruku."));
    EXPECT_EQ(setupOffered, named);
    EXPECT_EQ(offered, pdf);
    ASSERT_TRUE(QFileInfo::exists(pdf)) << S(pdf);
    EXPECT_FALSE(QFileInfo::exists(named)) << S(named);

    // The title page (the first page) states the window's net, VAT and gross.
    const QString title = PdfText(pdf, 1, 1);
    ASSERT_FALSE(title.isEmpty()) << "pdftotext (poppler-utils, scripts/install-deps)";
    EXPECT_NEAR(AfterLabel(title, QStringLiteral("Wartość netto:")), net, 0.005) << S(title);
    EXPECT_NEAR(AfterLabel(title, QStringLiteral("Podatek VAT:")), vat, 0.005) << S(title);
    EXPECT_NEAR(AfterLabel(title, QStringLiteral("Wartość brutto:")), net + vat, 0.005) << S(title);
    EXPECT_NEAR(AfterLabel(title, QStringLiteral("Wartość kosztorysu:")), net + vat, 0.005) << S(title);
    // The estimate's title page shows what was printed.
    if (auto* value = w->TitlePage()->findChild<QDoubleSpinBox*>(QStringLiteral("KOSZTORYS_WARTOSC")))
        EXPECT_NEAR(value->value(), net + vat, 0.005);

    // The chapter's closing line: its labour, materials and equipment make the base the window
    // shows for it.
    const QString all = PdfText(pdf, 1, 99);
    const TQ7Node* chapter = nullptr;
    for (const TQ7Node* n : root->Children)
        if (n->Title == chapterItem->text(0).section(u' ', 1) || chapterItem->text(0).endsWith(n->Title))
            chapter = n;
    ASSERT_NE(chapter, nullptr) << S(chapterItem->text(0));
    const QRegularExpression sums(QStringLiteral("\\n\\s*\\d+\\. ") + QRegularExpression::escape(chapter->Title)
                                  + QStringLiteral("\\s+(-?[\\d.,]+)\\s+(-?[\\d.,]+)\\s+(-?[\\d.,]+)"));
    const auto m = sums.match(all);
    ASSERT_TRUE(m.hasMatch()) << S(all);
    EXPECT_NEAR(Money(m.captured(1)) + Money(m.captured(2)) + Money(m.captured(3)), chapterBase, 0.011) << S(m.captured(0));
    EXPECT_GT(chapterValue, 0);
    EXPECT_FALSE(all.contains(QStringLiteral("####"))) << S(all);

    // For a person to look at: the title page as a picture.
    const QString shots = qEnvironmentVariable("Q7_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"),
                                                       QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                       QStringLiteral("2"), pdf, shots + QStringLiteral("/printed-pdf")});
    d.remembered[QStringLiteral("pdf")] = pdf;
    EXPECT_EQ(d.NewBoxes(), QStringList());
}

void ExportReadable(Day& d)
{
    TMDIChild* w = d.Active();
    ASSERT_NE(w, nullptr);
    const QString page = QFileInfo(w->FileName()).path() + u'/' + QFileInfo(w->FileName()).completeBaseName()
        + QStringLiteral(".html");
    d.modal->steps << [&](QDialog& dialog) {
        auto* run = dialog.findChild<QPushButton*>(QStringLiteral("bnPrint"));
        auto* title = dialog.findChild<QCheckBox*>(QStringLiteral("cbTitlePage"));
        auto* browse = dialog.findChild<QCheckBox*>(QStringLiteral("cbRunExplorer"));
        auto* sums = dialog.findChild<QCheckBox*>(QStringLiteral("cbPrintSumPoz"));
        ASSERT_TRUE(run && title && browse && sums);
        title->setChecked(true);
        sums->setChecked(true);
        browse->setChecked(false);
        run->click();
        dialog.reject();
    };
    d.Trigger(QStringLiteral("mnuExport"));
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << S(page);
    const QString html = q7::fromCp1250(file.readAll());
    // Every cell as the reader sees it: its text without markup.
    const QRegularExpression cell(QStringLiteral("<td[^>]*>(.*?)</td>"), QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpression markup(QStringLiteral("<[^>]*>"));
    const QRegularExpression longFraction(QStringLiteral("\\d[.,]\\d{5,}"));
    int cells = 0;
    for (auto it = cell.globalMatch(html); it.hasNext();) {
        const QString text = it.next().captured(1).remove(markup);
        ++cells;
        // The quantity line and the sum line carry the page's own marks; no figure overflows.
        const QString figures = QString(text).remove(QString::fromUtf8("##### Nakłady:")).remove(QStringLiteral("###### Razem:"));
        EXPECT_FALSE(figures.contains(u'#')) << S(text);
        EXPECT_FALSE(longFraction.match(text).hasMatch()) << S(text);
    }
    EXPECT_GT(cells, 50);
    EXPECT_EQ(d.NewBoxes(), QStringList());
}

}
