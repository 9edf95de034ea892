// "Wydruk kosztorysu" with real widgets over the stand-in engine: its saved parameters, the
// run and what every way out of it puts back.
#include "Q7CPrnPB.h"
#include "printtest.h"
#include "testenv.h"
#include "unwritablesettings.h"

#include <Q7CData.h>
#include <Q7CHtml.h>
#include <Q7CLimits.h>
#include <Q7CReg.h>
#include <q7/modal.h>
#include <q7/registry.h>

#include <QFile>
#include <QScopeGuard>

#include <QApplication>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QCheckBox>
#include <QToolButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace printtest;

namespace {

QString Str(const char* s) { return QString::fromUtf8(s); }

class PrnDialogTest : public PrintoutTest {
protected:
    void SetUp() override
    {
        PrintoutTest::SetUp();
        // The dialog's own component drives the engine here.
        doc.SetActive(false);
        folder = q7test::freshDir(QStringLiteral("prnpb"));
        SetSetting(Str("Folder szablonów V5"), folder);
        AddRow(Position(Root(), QStringLiteral("Wykop"), 2), 10, QStringLiteral("999-1"), 20.0);
    }
    std::unique_ptr<TFQ7CPrnPB> Dialog(int mode = 0)
    {
        auto d = std::make_unique<TFQ7CPrnPB>(nullptr, mode);
        d->V5Doc().LibraryFileName = Stub::file();
        d->SetData(data.get(), folder + QStringLiteral("/budowa.q7x"));
        d->show();
        return d;
    }
    q7test::ScopedRegistryDir reg;
    q7::ScriptedModalGuard modal;
    QString folder;
};

// "Zapisz parametry" with a settings file that cannot be written: the settings layer's exception
// left the button's click (and the program through Qt's event loop). Now one box in the
// program's words: its warning about the settings file, or, without it, the dialog's own; the
// dialog stays, and a second press adds nothing once the warning was given.
TEST_F(PrnDialogTest, ParametersThatCannotBeSavedAreToldOnce)
{
    int n = 0;
    for (const q7test::UnwritableSettingsCase& c : q7test::UnwritableSettingsCases(QStringLiteral("Template"))) {
        SCOPED_TRACE(c.what);
        // Settings files of the case's own: a file that failed is not told again until it saves.
        const QString dir = q7test::freshDir(QStringLiteral("prnpb-unsaved-%1").arg(n++));
        qputenv("Q7_REGISTRY_DIR", QFile::encodeName(dir));
        prompts->boxes.clear();
        if (c.programWarning)
            InstallSettingsWriteWarning();
        auto d = Dialog();
        d->leTemplate->setText(QStringLiteral("Moj"));
        ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0555), 0);
        for (int press = 0; press < 2; ++press) {
            try {
                d->tbSavePar->click();
            } catch (const std::exception& e) {
                ADD_FAILURE() << "left the button: " << e.what();
            }
        }
        q7::setWriteFailureHook(nullptr);
        ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0755), 0);
        EXPECT_TRUE(d->isVisible());
        q7test::ExpectToldAs(prompts->boxes, c, dir);
        EXPECT_TRUE(TQ7CReg().ReadParamString(QStringLiteral("Template")).isEmpty());
    }
    qputenv("Q7_REGISTRY_DIR", QFile::encodeName(reg.path()));
}

TEST_F(PrnDialogTest, ParametersComeBackAsSaved)
{
    {
        auto d = Dialog();
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Wydruk kosztorysu"));
        // Nothing saved: the shipped template, every option off, every level 0.
        EXPECT_EQ(d->leTemplate->text(), TFQ7CPrnPB::ShippedTemplateName());
        EXPECT_FALSE(d->cbTitlePage->isChecked());
        EXPECT_EQ(d->cbRmsLevel->currentText(), QStringLiteral("0"));
        d->leTemplate->setText(QStringLiteral("  Moj  "));
        for (QCheckBox* c : {d->cbTitlePage, d->cbPrintSymKNR, d->cbPrintOblPoz, d->cbPrintSumRMS, d->cbPrintSumPoz,
                             d->cbPrintCJ, d->cbPrintCPV, d->cbTotal, d->cbText, d->cbPrintNoChar, d->cbPrintNo2,
                             d->cbPrintTypMat, d->cbPrintCJCalc, d->cbNoPerformer, d->cbVariants, d->cbChargesInResults,
                             d->cbResultsTes})
            c->setChecked(true);
        int level = 1;
        for (QComboBox* c : {d->cbNewPageLevel, d->cbNewPageRMS, d->cbNewPageTES, d->cbNewPageCPV, d->cbNewPageResults,
                             d->cbResultsLevel, d->cbRmsLevel, d->cbTesLevel, d->cbCpvLevel})
            c->setCurrentIndex(level++);
        d->rgBodyButtons->button(2)->setChecked(true);
        d->tbSavePar->click();
    }
    EXPECT_EQ(TQ7CReg().ReadParamString(QStringLiteral("Template")), QStringLiteral("Moj"));
    EXPECT_EQ(TQ7CReg().ReadParamInt(QStringLiteral("Variants")), 0);
    EXPECT_EQ(TQ7CReg().ReadParamInt(QStringLiteral("CpvLevel")), 9);
    {
        // An export saves the rest and keeps the template saved in print mode.
        auto e = Dialog(1);
        EXPECT_EQ(e->windowTitle(), QStringLiteral("Eksport kosztorysu"));
        EXPECT_EQ(e->leTemplate->text(), folder + QStringLiteral("/budowa.html"));
        EXPECT_TRUE(e->cbRunExplorer->isVisibleTo(e.get()));
        e->cbText->setChecked(false);
        e->tbSavePar->click();
    }
    auto d = Dialog();
    EXPECT_EQ(d->leTemplate->text(), QStringLiteral("Moj"));
    EXPECT_FALSE(d->cbText->isChecked());
    EXPECT_FALSE(d->cbVariants->isChecked());
    EXPECT_TRUE(d->cbNoPerformer->isChecked() && d->cbPrintTypMat->isChecked() && d->cbResultsTes->isChecked());
    EXPECT_EQ(d->rgBodyButtons->checkedId(), 2);
    EXPECT_EQ(d->cbNewPageLevel->currentText(), QStringLiteral("1"));
    EXPECT_EQ(d->cbCpvLevel->currentText(), QStringLiteral("9"));
    EXPECT_FALSE(d->cbRunExplorer->isVisibleTo(d.get()));
}

TEST_F(PrnDialogTest, ARunOpensTheTemplateByNameAndShowsThePreview)
{
    for (const auto& [typed, opened] : {std::pair{"Raport", "Raport.v5t"}, std::pair{"Raport.txt", "Raport.txt"}}) {
        SCOPED_TRACE(typed);
        Stub::instance().reset();
        modal.names.clear();
        auto d = Dialog();
        d->leTemplate->setText(QString::fromLatin1(typed));
        d->cbPriceActive->setChecked(false);
        d->bnPrint->click();
        const QStringList j = Journal();
        EXPECT_TRUE(j.contains(QStringLiteral("V5LoadFromFile(") + folder + u'/' + QString::fromLatin1(opened) + u')'))
            << j.join(u'\n').toStdString();
        EXPECT_EQ(modal.names, QStringList{QStringLiteral("FQ7CV5Prv")});
        EXPECT_TRUE(d->RichEdit->toPlainText().contains(QStringLiteral("Formatowanie raportu")));
        // The run printed without prices; the estimate's own flag is back.
        EXPECT_TRUE(data->PricesActive());
        EXPECT_EQ(data->SuspendCount(), 0);
        EXPECT_EQ(d->bnPrint->text(), QStringLiteral("&Obliczenia"));
        EXPECT_TRUE(j.last() == QStringLiteral("V5LibraryEnd()")) << j.last().toStdString();
    }
}

// The levels are the lists' digits: a typed digit picks its item, Return in any box (a level,
// the date, the template's name, which has the focus when the dialog opens, a check box) starts
// nothing, and the running total is shown in the form of its caption.
TEST_F(PrnDialogTest, LevelsComeFromTheirListsAndReturnInABoxStartsNoRun)
{
    auto d = Dialog();
    d->activateWindow();
    QApplication::processEvents();
    EXPECT_EQ(d->focusWidget(), d->leTemplate);
    for (QComboBox* c : {d->cbNewPageLevel, d->cbNewPageRMS, d->cbNewPageTES, d->cbNewPageCPV, d->cbNewPageResults,
                         d->cbResultsLevel, d->cbRmsLevel, d->cbTesLevel, d->cbCpvLevel}) {
        SCOPED_TRACE(c->objectName().toStdString());
        EXPECT_FALSE(c->isEditable());
        c->setCurrentIndex(0);
        QTest::keyClicks(c, QStringLiteral("2"));
        EXPECT_EQ(c->currentText(), QStringLiteral("2"));
        QTest::keyClick(c, Qt::Key_Return);
    }
    QTest::keyClick(d->deDate, Qt::Key_Return);
    QTest::keyClick(d->deDate, Qt::Key_Enter);
    for (QWidget* box : std::initializer_list<QWidget*>{d->leTemplate, d->cbTitlePage}) {
        QTest::keyClick(box, Qt::Key_Return);
        QTest::keyClick(box, Qt::Key_Enter);
    }
    EXPECT_FALSE(Journal().contains(QStringLiteral("V5LoadFromFile(") + folder + QStringLiteral("/Q7-Kosztorys.v5t)")));
    EXPECT_TRUE(modal.names.isEmpty());
    EXPECT_TRUE(d->RichEdit->toPlainText().isEmpty());
    EXPECT_EQ(d->lbTotal_->text(), Str("0,00 zł"));
    EXPECT_EQ(d->deDate->calendarWidget()->windowTitle(), Str("Ustal datę"));

    // The run's total: 2 × 20 × 1 in the caption's form.
    d->bnPrint->click();
    EXPECT_EQ(d->lbTotal_->text(), Str("40,00 zł"));
}

// Minimising the dialog, by its own button, takes the program down with it, as the preview does.
TEST_F(PrnDialogTest, MinimisingTheDialogMinimisesTheProgram)
{
    QMainWindow main;
    main.show();
    auto d = Dialog();
    EXPECT_TRUE(d->windowFlags() & Qt::WindowMinimizeButtonHint);
    d->setWindowState(Qt::WindowMinimized);
    QApplication::processEvents();
    EXPECT_TRUE(main.windowState() & Qt::WindowMinimized);
}

TEST_F(PrnDialogTest, StopAnsweredNoGoesOnAndCloseWaitsForTheRun)
{
    auto d = Dialog();
    int rejected = 0;
    QObject::connect(d.get(), &QDialog::rejected, [&] { ++rejected; });
    // Pressed while the run lets window messages through.
    QTimer::singleShot(0, d.get(), [&] {
        d->reject();
        d->bnPrint->click();
        d->bnPrint->click();
    });
    prompts->answers = {q7::BtnNo};
    d->bnPrint->click();
    EXPECT_EQ(BoxTexts(), QStringList{Str("Przerwać tworzenie wydruku kosztorysu?")});
    EXPECT_EQ(rejected, 0);
    EXPECT_TRUE(d->RichEdit->toPlainText().contains(QStringLiteral("Formatowanie raportu")));
    EXPECT_EQ(modal.names, QStringList{QStringLiteral("FQ7CV5Prv")});
    EXPECT_TRUE(d->bnClose->isEnabled());
}

TEST_F(PrnDialogTest, AFailingRunPutsEverythingBack)
{
    auto d = Dialog();
    d->cbPriceActive->setChecked(false);
    Stub::instance().missing("KOSZTORYS");
    d->bnPrint->click();
    EXPECT_EQ(BoxTexts(), QStringList{Str("Szablon (V5) kosztorysu nie zawiera głównej tabeli 'KOSZTORYS'.")});
    EXPECT_TRUE(data->PricesActive());
    EXPECT_EQ(data->SuspendCount(), 0);
    EXPECT_TRUE(d->bnClose->isEnabled());
    EXPECT_FALSE(d->Running());
    EXPECT_TRUE(modal.names.isEmpty());
    EXPECT_TRUE(Journal().contains(QStringLiteral("V5LibraryEnd()")));
}

// A run stopped by a position worth more than the largest amount leaves no total in the dialog:
// what the positions before it added up to is not the estimate's.
TEST_F(PrnDialogTest, ARunStoppedByAValuePastTheLargestAmountShowsNoTotal)
{
    AddRow(Position(data->Nodes->Root, QStringLiteral("Beton"), 5.625), 20, QStringLiteral("1234567-1"), 2e14);
    // The export's style sheet, from a program folder of the test's own.
    ASSERT_TRUE(QFile::copy(QStringLiteral(Q7_STYLE_SHEET), folder + QStringLiteral("/Q7Ctrl.css")));
    const QString programFolder = std::exchange(HtmlProgramFolder(), folder);
    const auto restore = qScopeGuard([&] { HtmlProgramFolder() = programFolder; });
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        prompts->boxes.clear();
        auto d = Dialog(mode);
        d->bnPrint->click();
        EXPECT_EQ(BoxTexts(), QStringList{ValueBeyondText()});
        EXPECT_EQ(d->lbTotal_->text(), QString());
        EXPECT_FALSE(d->Running());
        EXPECT_TRUE(d->bnClose->isEnabled());
    }
}

TEST_F(PrnDialogTest, NoTemplateOrNoEngineIsSaidPlainly)
{
    auto d = Dialog();
    d->leTemplate->setText(QStringLiteral("Obcy"));
    Stub::instance().reject(true);
    d->bnPrint->click();
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("Brak szablonu <Obcy.v5t>")});
    EXPECT_TRUE(d->bnClose->isEnabled());
    Stub::instance().reject(false);

    prompts->boxes.clear();
    d->V5Doc().LibraryFileName = folder + QStringLiteral("/brak/V5.so");
    d->bnPrint->click();
    EXPECT_EQ(BoxTexts(), QStringList{Str("Niepowodzenie ładowania biblioteki <") + folder + QStringLiteral("/brak/V5.so>")});
    EXPECT_TRUE(modal.names.isEmpty());
}

TEST_F(PrnDialogTest, BrowsingTakesTheBareTemplateNameOrKeepsTheExportFolder)
{
    auto d = Dialog();
    prompts->files = {QStringLiteral("/gdzies/Kosztorys pełny.v5t")};
    d->sbSelect->click();
    EXPECT_EQ(d->leTemplate->text(), Str("Kosztorys pełny"));
    EXPECT_EQ(prompts->choosers.last().request.folder, folder);

    auto e = Dialog(1);
    prompts->files = {QStringLiteral("/inny/folder/wynik.htm")};
    e->sbSelect->click();
    EXPECT_EQ(e->leTemplate->text(), QStringLiteral("/inny/folder/wynik.html"));
    EXPECT_EQ(prompts->choosers.last().request.folder, folder);
}

}
