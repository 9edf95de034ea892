// "Analiza wariantów kosztorysu" opened from the estimate window: entries with their own
// variants and charges, their calculation (also while the calculation thread runs: this file
// runs under ThreadSanitizer), the chart of their results and its printout.
#include "childtest.h"

#include <Q7CVarAnalise.h>
#include <Q7CVariantMod.h>
#include <Q7CVariantPage.h>
#include <q7/modal.h>

#include <QAbstractBarSeries>
#include <QAction>
#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLegend>
#include <QLegendMarker>
#include <QLineEdit>
#include <QListWidget>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

using namespace childtest;

namespace {

// A position with one material row at its own price, measured 1, carrying a variant letter
// (its labour row costs nothing).
TQ7DatNode* MaterialPosition(Estimate& e, const QString& title, double price, QChar letter)
{
    // The last two arguments are the measured quantity and the price of the labour row. Measured
    // 1, the position is worth exactly the price of its material row, so the sums expected in the
    // tests can be read off the prices.
    TQ7DatNode* pos = e.Position(e.root, title, 1, 0);
    e.AddRow(pos, 20, QStringLiteral("1234567-1"), price);
    // Bit 0 stands for A, so B sets bit 1 (mask 2) and C sets bit 2 (mask 4). The letter must be a
    // capital from A on, and the OR keeps letters that are set already.
    pos->VariantMask |= int32_t(1) << (letter.unicode() - u'A');
    return pos;
}

// The print dialog's answer: the PDF printer (the last one listed) into File.
q7::ScriptedModalGuard::Step PrintToFile(const QString& File)
{
    // The path is captured by copy, because the step runs when the dialog opens, long after this
    // function and its argument are gone.
    return [File](QDialog& d) {
        auto* printers = d.findChild<QComboBox*>(QStringLiteral("printers"));
        auto* file = d.findChild<QLineEdit*>(QStringLiteral("filename"));
        ASSERT_NE(printers, nullptr);
        ASSERT_NE(file, nullptr);
        // The printer is chosen before the path is typed, so nothing the dialog does on a change
        // of printer can overwrite the path.
        printers->setCurrentIndex(printers->count() - 1);
        file->setText(File);
        d.accept();
    };
}

int RateIndex(const TChgsRec& charges)
{
    // The index is looked up in the very charges passed in. Callers ask again for the charges of
    // an entry instead of reusing the index found in the root's charges.
    int index = -1;
    EXPECT_TRUE(FindCharge(charges, QStringLiteral("R"), index));
    return index;
}

// Runs a test's work inside the real analysis window while it is open modally. RunWindow stores
// the work in inWindow and triggers the menu command, the replaced service puts a step for the
// window in front of the queued ones, and that step calls the work and then accepts the window.
// Steps queued beforehand with QueueEntry stay behind it and answer the entry dialogs that the
// work opens, so they must be queued in the order in which those dialogs will appear.
class ChildVarAnalise : public ChildTest {
protected:
    void SetUp() override
    {
        ChildTest::SetUp();
        // The estimate window's command opens the real window, scripted by the steps.
        services->variantAnalysis = [this](TQ7Data& data) {
            // Prepended, not appended: a test queues the answers for the entry dialogs before it
            // calls RunWindow, yet the analysis window is the first dialog to open and must take
            // the first step.
            modal.steps.prepend([this](QDialog& d) {
                auto* window = dynamic_cast<TFQ7CVarAnalise*>(&d);
                ASSERT_NE(window, nullptr);
                if (inWindow)
                    inWindow(*window);
                // Accepting ends the modal run, so the trigger in RunWindow returns and the test
                // goes on with the window closed.
                d.accept();
            });
            ShowVarAnalise(nullptr, data);
        };
    }
    // Runs the window from the estimate window's menu with the test's work inside it.
    void RunWindow(TMDIChild* w, std::function<void(TFQ7CVarAnalise&)> work)
    {
        // The work is kept in a member because it is reached through the service callback and not
        // passed along. It may capture the test's locals by reference, since it runs before
        // RunWindow returns.
        inWindow = std::move(work);
        QAction* a = w->Action(QStringLiteral("mnuVarAnalysis"));
        // An ASSERT that fails here leaves RunWindow alone; the test itself goes on after the
        // call.
        ASSERT_NE(a, nullptr);
        ASSERT_TRUE(a->isEnabled());
        a->trigger();
        // Proves that the window did open. Without this check a command that opens nothing would
        // skip the test's work, with all its expectations, and still pass.
        ASSERT_FALSE(modal.names.isEmpty());
        EXPECT_TRUE(modal.names.contains(QStringLiteral("FQ7CVarAnalise")));
    }
    // Queues the variant host's answer for the next entry: letters B to Z ticked, "&Opis".
    void QueueEntry(const QString& letters, const QString& description, bool accept = true)
    {
        // Everything is captured by copy, as the step runs only when the entry dialog opens, after
        // the caller's temporaries are gone.
        modal.steps << [=](QDialog& d) {
            // The cast is unchecked, so this step must meet the variant host and no other dialog;
            // a step too many or too few before it would break that.
            auto& host = static_cast<TFQ7CVariantMod&>(d);
            EXPECT_TRUE(host.pnTop->isVisible());
            ASSERT_NE(host.VariantPage(), nullptr);
            // The rows of the list follow the alphabet: B is row 1, C row 2. Empty letters tick
            // nothing, and the entry is then listed as "+A".
            for (QChar letter : letters)
                host.VariantPage()->clbVariants->item(letter.unicode() - u'A')->setCheckState(Qt::Checked);
            host.edDesc->setText(description);
            q7test::SaveScreenshot(d, QStringLiteral("varanalise-entry"));
            if (accept)
                d.accept();
            else
                d.reject();
        };
    }
    // Texts of one column from the top row down. As the tests use them, column 1 is the
    // description, 2 the variant letters, 3 the labour rate and 5 the calculated value, which is
    // empty until the entry is calculated.
    static QStringList Column(TFQ7CVarAnalise& v, int column)
    {
        QStringList texts;
        for (int i = 0; i < v.lvVariants->topLevelItemCount(); ++i)
            texts << v.lvVariants->topLevelItem(i)->text(column);
        return texts;
    }
    // The values of a series' bars ("Materiały" and so on).
    static QList<double> SetValues(TFQ7CVarAnalise& v, const QString& title)
    {
        // One value per drawn entry, in the order of the bars. A title that no bar set carries
        // gives an empty list, so a misspelt title fails the comparison with expected values.
        QList<double> values;
        for (QBarSet* set : v.Series()->barSets())
            if (set->label() == title)
                for (int i = 0; i < set->count(); ++i)
                    values << set->at(i);
        return values;
    }
    static QStringList LegendShown(TFQ7CVarAnalise& v)
    {
        // Reads what is visible, not what exists: a series hidden from the legend still has its
        // bar set, and SetValues still returns its zeros.
        QStringList shown;
        for (QLegendMarker* m : v.Chart()->legend()->markers(v.Series()))
            if (m->isVisible())
                shown << m->label();
        return shown;
    }

    // Answers the dialogs opened during a test, taking one step for each from the front of the
    // list, and records their names.
    q7::ScriptedModalGuard modal;
    // Stays set after a run and is replaced by the next RunWindow. Whatever it captured by
    // reference must therefore not be relied on once the test's work is done.
    std::function<void(TFQ7CVarAnalise&)> inWindow;
};

TEST(VarChartValueText, GroupsThousandsWithANonBreakingSpace)
{
    // Spelled by its code because in the source it would look just like an ordinary space, and a
    // comparison failing on it would be hard to read.
    const QString nb(QChar(0xA0));
    // The cases cover two group separators, none at all, and an amount below one, which keeps its
    // leading zero and is filled up to two decimals: 0.5 becomes 0,50.
    const struct {
        double value;
        QString text;
    } cases[] = {
        {1234567.89, QStringLiteral("1") + nb + "234" + nb + "567,89" + nb + "zł"},
        {150, QStringLiteral("150,00") + nb + "zł"},
        {0.5, QStringLiteral("0,50") + nb + "zł"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VarChartValueText(c.value), c.text) << c.value;
}

// Material-only positions of 100.00 (letter B) and 50.00 (letter C), charges without
// overheads: each entry sums only the positions of its own variant.
TEST_F(ChildVarAnalise, EntriesAddedFromTheWindowSumThePositionsOfTheirOwnVariant)
{
    Estimate e;
    MaterialPosition(e, QStringLiteral("Ściany"), 100, u'B');
    MaterialPosition(e, QStringLiteral("Stropy"), 50, u'C');
    ASSERT_TRUE(e.Save(dir + QStringLiteral("/warianty.q7x")));
    TMDIChild* w = Open(dir + QStringLiteral("/warianty.q7x"));
    ASSERT_NE(w, nullptr);
    TQ7Data& data = w->Data();
    // Taken before any entry is calculated and compared again after the window has closed, to show
    // that the runs of the variants leave the document's own totals alone.
    const TQ7EstimateTotals before = RunningTotals(data);
    // The totals count in ten-thousandths: 100.00 + 50.00 is 150.00, held as 1500000.
    ASSERT_EQ(before.TotalValue, 150 * 10000);

    // The blanks around the description are deliberate: the list is expected to show it trimmed.
    // With no letters ticked, this entry sums both positions.
    QueueEntry(QString(), QStringLiteral("  Całość  "));
    QueueEntry(QStringLiteral("B"), QStringLiteral("Ściany"));
    QueueEntry(QStringLiteral("C"), QStringLiteral("Stropy"));
    const QString pdf = dir + QStringLiteral("/wykres.pdf");
    RunWindow(w, [&](TFQ7CVarAnalise& v) {
        EXPECT_EQ(v.windowTitle(), QStringLiteral("Analiza wariantów kosztorysu"));
        EXPECT_EQ(v.Chart()->title(), QStringLiteral("Kosztorys"));
        EXPECT_EQ(v.CurrentLayout(), TFQ7CVarAnalise::Stacked);
        EXPECT_TRUE(v.rbLayout[2]->isChecked());
        // Each trigger opens the variant host once and uses up the next queued entry, so the rows
        // come out in the order of the QueueEntry calls.
        for (int i = 0; i < 3; ++i)
            v.acNew->trigger();
        EXPECT_EQ(Column(v, 1), (QStringList{"Całość", "Ściany", "Stropy"}));
        EXPECT_EQ(Column(v, 2), (QStringList{"+A", "+A+B", "+A+C"}));
        // Nothing has set a labour rate in this estimate, so the new entries start at zero.
        EXPECT_EQ(Column(v, 3), (QStringList(3, QStringLiteral("0.00 zł/r-g"))));
        EXPECT_EQ(Column(v, 5), (QStringList(3, QString())));
        v.bnCalculate->click();
        // The entry without further letters gets 100 + 50 = 150; "+A+B" gets the position marked
        // B, 100, and "+A+C" the one marked C, 50.
        EXPECT_EQ(Column(v, 5), (QStringList{"150.00", "100.00", "50.00"}));
        EXPECT_EQ(SetValues(v, QStringLiteral("Materiały")), (QList<double>{150, 100, 50}));
        EXPECT_EQ(SetValues(v, QStringLiteral("Jednostkowe")), (QList<double>{0, 0, 0}));
        // No unit prices: that series stays out of the legend (seen on its page).
        v.pcPages->setCurrentIndex(1);
        // Delivers the events posted by the change of page, so that the legend is read after they
        // have taken effect.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(LegendShown(v), (QStringList{"Robocizna", "Materiały", "Sprzęt"}));
        q7test::SaveScreenshot(v, QStringLiteral("varanalise-chart"));
        // The chart is rendered straight to a PDF here, without the print dialog. The writer lives
        // until the end of the lambda, which is why the size of its file is checked after the
        // window has closed.
        QPdfWriter writer(pdf);
        EXPECT_TRUE(v.RenderChart(writer));
        // Printed over an earlier PDF: the earlier file is replaced whole and nothing else is
        // left beside it.
        const QString printed = dir + QStringLiteral("/wydruk.pdf");
        {
            QFile earlier(printed);
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier");
        }
        // Hidden files are listed too, so that a temporary file with a leading dot would be
        // noticed. Only names are compared, so the changed content of the replaced PDF does not
        // matter. This variable hides the totals of the same name outside the lambda.
        const QStringList before = QDir(dir).entryList(QDir::Files | QDir::Hidden);
        // A guard of its own for the print dialog, so its list of names can be compared whole and
        // must hold that one dialog.
        q7::ScriptedModalGuard print;
        print.steps << PrintToFile(printed);
        v.sbPrint->click();
        EXPECT_EQ(print.names, QStringList{QStringLiteral("PrintDialog")});
        QFile out(printed);
        ASSERT_TRUE(out.open(QIODevice::ReadOnly));
        const QByteArray bytes = out.readAll();
        EXPECT_TRUE(bytes.startsWith("%PDF")) << bytes.left(20).toStdString();
        // Trimmed first, because a PDF may end in a line break after its end mark. Beginning and
        // end together show that the file is complete and that nothing of the earlier text
        // remains.
        EXPECT_TRUE(bytes.trimmed().endsWith("%%EOF"));
        EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), before);
        v.pcPages->setCurrentIndex(0);
        q7test::SaveScreenshot(v, QStringLiteral("varanalise-list"));
    });
    EXPECT_GT(QFileInfo(pdf).size(), 1000);
    ASSERT_EQ(data.VarList->Count(), 3);
    EXPECT_EQ(data.VarList->GetItem(0)->Description, QStringLiteral("Całość"));
    EXPECT_TRUE(data.IsModified());
    // The document's own totals are those of all its positions still.
    EXPECT_EQ(RunningTotals(data), before);
    EXPECT_TRUE(prompts->boxes.isEmpty()) << S(Boxes().join(u'|'));

    // The entries are kept with the estimate and come back in the window.
    ASSERT_TRUE(w->Save(dir + QStringLiteral("/warianty.q7x")));
    ASSERT_TRUE(Close(w));
    // From here on w is a different window. The reference data belongs to the one just closed and
    // is not used again.
    w = Open(dir + QStringLiteral("/warianty.q7x"));
    ASSERT_NE(w, nullptr);
    RunWindow(w, [&](TFQ7CVarAnalise& v) {
        EXPECT_EQ(Column(v, 2), (QStringList{"+A", "+A+B", "+A+C"}));
        v.bnCalculate->click();
        EXPECT_EQ(Column(v, 5), (QStringList{"150.00", "100.00", "50.00"}));
    });
}

// A printed chart whose PDF the disk cannot hold whole (here a file size limit) is told in one
// box naming the file and the reason; the earlier PDF stays and nothing is left beside it.
TEST_F(ChildVarAnalise, AChartPdfTheDiskCannotHoldWholeLeavesTheEarlierOne)
{
    Estimate e;
    MaterialPosition(e, QStringLiteral("Ściany"), 100, u'B');
    ASSERT_TRUE(e.Save(dir + QStringLiteral("/pelny.q7x")));
    TMDIChild* w = Open(dir + QStringLiteral("/pelny.q7x"));
    ASSERT_NE(w, nullptr);
    const QString printed = dir + QStringLiteral("/wydruk.pdf");
    // Recognisable content that is compared byte for byte at the end; a file that was truncated or
    // partly overwritten would differ.
    const QByteArray earlier = "%PDF-1.4 earlier, complete\n%%EOF\n";
    {
        QFile f(printed);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(earlier);
    }
    QueueEntry(QString(), QStringLiteral("Całość"));
    RunWindow(w, [&](TFQ7CVarAnalise& v) {
        v.acNew->trigger();
        v.bnCalculate->click();
        v.pcPages->setCurrentIndex(1);
        QCoreApplication::sendPostedEvents();
        const QStringList before = QDir(dir).entryList(QDir::Files | QDir::Hidden);
        q7::ScriptedModalGuard print;
        print.steps << PrintToFile(printed);
        {
            // The limit of 2048 bytes is smaller than the printed chart and is in force for the
            // click alone. Left on longer, it would also hit other files the test writes.
            const q7test::FileSizeLimit full(2048);
            v.sbPrint->click();
        }
        EXPECT_EQ(print.names, QStringList{QStringLiteral("PrintDialog")});
        EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), before);
    });
    QFile out(printed);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), earlier);
    EXPECT_EQ(Boxes(), QStringList{QStringLiteral("Niepowodzenie wydruku wykresu.\n\rNie można zapisać nowej treści pliku <%1>: brak miejsca "
                                                  "na plik tej wielkości (przekroczony największy dozwolony rozmiar pliku). "
                                                  "Poprzedni plik pozostał bez zmian.")
                                       .arg(printed)});
}

// An entry's rate prices the rate-priced rows in its run only: afterwards every position is
// the estimate's own again.
TEST_F(ChildVarAnalise, AnEntrysRateLeavesTheEstimatesRowsAtTheirOwnRate)
{
    Estimate e;
    // A position measured 2 with its labour row; there is no material, so its value depends on the
    // labour rate alone.
    TQ7DatNode* pos = e.Position(e.root, QStringLiteral("Tynki"), 2, 0);
    // A row whose price is not fixed takes the rate from the charges; with its own fixed price it
    // would ignore both rates below.
    pos->Naks->List.first()->SetPriceFixed(false);
    e.root->Charges->Item(RateIndex(*e.root->Charges)).Rate = 10;
    auto* entry = new TQ7VarListItem();
    // The charges are copied before the rate is changed, so the entry differs from the estimate in
    // its labour rate and nothing else.
    CopyCharges(*entry->Charges, *e.root->Charges);
    entry->Charges->Item(RateIndex(*entry->Charges)).Rate = 20;
    entry->Description = QStringLiteral("Droższa robocizna");
    e.data.VarList->Add(entry);
    ASSERT_TRUE(e.Save(dir + QStringLiteral("/stawka.q7x")));
    TMDIChild* w = Open(dir + QStringLiteral("/stawka.q7x"));
    ASSERT_NE(w, nullptr);
    TQ7Data& data = w->Data();
    const TQ7EstimateTotals before = RunningTotals(data);
    // The estimate's own rate applies here: 2 x 10 = 20, in ten-thousandths.
    ASSERT_EQ(before.TotalValue, 20 * 10000);

    RunWindow(w, [&](TFQ7CVarAnalise& v) {
        EXPECT_EQ(Column(v, 3), QStringList{QStringLiteral("20.00 zł/r-g")});
        v.bnCalculate->click();
        // The same quantity at the entry's rate: 2 x 20 = 40.
        EXPECT_EQ(Column(v, 5), QStringList{QStringLiteral("40.00")});
        EXPECT_EQ(SetValues(v, QStringLiteral("Robocizna")), QList<double>{40});
    });
    // The position is looked up in the opened window, since pos belongs to the estimate that was
    // built for saving and would show nothing of the run.
    auto* shown = static_cast<TQ7DatNode*>(ItemTitled(w->TreeView(), QStringLiteral("Tynki"))->Node);
    const TQ7NakEx* row = shown->Naks->List.first();
    EXPECT_EQ(row->Price, q7::Currency::fromDouble(10));
    // The run priced this row at 20. Afterwards the price, the calculated price and the value (2 x
    // 10 = 20) must all be back at the estimate's rate, not just the totals.
    EXPECT_EQ(row->CalcPrice, q7::Currency::fromDouble(10));
    EXPECT_EQ(row->Value, q7::Currency::fromDouble(20));
    EXPECT_EQ(CalcTotalsOf(*data.Nodes->Root), before);
    EXPECT_EQ(RunningTotals(data), before);
}

TEST_F(ChildVarAnalise, UncheckedCancelledAndDeletedEntries)
{
    Estimate e;
    MaterialPosition(e, QStringLiteral("Ściany"), 100, u'B');
    for (const char* name : {"Pierwszy", "Drugi"}) {
        auto* entry = new TQ7VarListItem();
        CopyCharges(*entry->Charges, *e.root->Charges);
        entry->Description = QString::fromUtf8(name);
        e.data.VarList->Add(entry);
    }
    ASSERT_TRUE(e.Save(dir + QStringLiteral("/lista.q7x")));
    TMDIChild* w = Open(dir + QStringLiteral("/lista.q7x"));
    ASSERT_NE(w, nullptr);
    TQ7Data& data = w->Data();
    // The starting point for the checks below: opening a file with entries in it does not count as
    // a change.
    ASSERT_FALSE(data.IsModified());

    // The B ticked here must leave no trace, because the dialog is rejected.
    QueueEntry(QStringLiteral("B"), QStringLiteral("Porzucony"), false);
    RunWindow(w, [&](TFQ7CVarAnalise& v) {
        // Nothing selected: only a new entry can be asked for.
        EXPECT_TRUE(v.acNew->isEnabled());
        EXPECT_FALSE(v.acModify->isEnabled());
        EXPECT_FALSE(v.acCalculate->isEnabled());
        EXPECT_FALSE(v.acDelete->isEnabled());
        // A cancelled new entry leaves the list and the modified state.
        v.acNew->trigger();
        EXPECT_EQ(v.lvVariants->topLevelItemCount(), 2);
        EXPECT_EQ(data.VarList->Count(), 2);
        EXPECT_FALSE(data.IsModified());

        // An unchecked row is neither calculated nor drawn.
        v.lvVariants->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
        // The tick goes straight into the document's entry, without a button to confirm it.
        EXPECT_FALSE(data.VarList->GetItem(1)->Checked);
        v.bnCalculate->click();
        EXPECT_EQ(Column(v, 5), (QStringList{"100.00", ""}));
        // The blank cell is not merely a matter of display: the entry's stored results are zero as
        // well.
        EXPECT_EQ(ResultsValue(*data.VarList->GetItem(1)->Results).raw(), 0);
        ASSERT_EQ(v.Bars().size(), 1);
        EXPECT_EQ(v.Bars().first().Label, QStringLiteral("Pierwszy"));
        EXPECT_EQ(SetValues(v, QStringLiteral("Materiały")), QList<double>{100});

        // "&Przelicz wariant": the selected row alone, checked or not.
        v.lvVariants->setCurrentItem(v.lvVariants->topLevelItem(1));
        EXPECT_TRUE(v.acCalculate->isEnabled());
        v.acCalculate->trigger();
        // The second row is still unchecked but now has its value: calculating the selected row
        // disregards the tick. It has no letters of its own, so the position marked B counts in
        // it.
        EXPECT_EQ(Column(v, 5), (QStringList{"100.00", "100.00"}));

        // Delete asks; No keeps the entry, Yes takes it out of the list.
        prompts->answers << q7::BtnNo << q7::BtnYes;
        // The first trigger is answered No and the second Yes; the answers are used in the order
        // in which they were queued.
        v.acDelete->trigger();
        EXPECT_EQ(data.VarList->Count(), 2);
        v.acDelete->trigger();
        EXPECT_EQ(Column(v, 1), QStringList{QStringLiteral("Pierwszy")});
        ASSERT_EQ(data.VarList->Count(), 1);
        EXPECT_EQ(data.VarList->GetItem(0)->Description, QStringLiteral("Pierwszy"));
    });
    EXPECT_EQ(Boxes(), (QStringList(2, QStringLiteral("Usunąć wybrany wariant analizy?"))));
    // The deletion is what is kept as a change; the cancelled entry had left the state untouched.
    EXPECT_TRUE(data.IsModified());
}

TEST_F(ChildVarAnalise, NoEntriesNoBarsAndTheLayoutsOfTheChart)
{
    Estimate e;
    MaterialPosition(e, QStringLiteral("Ściany"), 100, u'B');
    ASSERT_TRUE(e.Save(dir + QStringLiteral("/pusty.q7x")));
    TMDIChild* w = Open(dir + QStringLiteral("/pusty.q7x"));
    ASSERT_NE(w, nullptr);
    RunWindow(w, [&](TFQ7CVarAnalise& v) {
        v.bnCalculate->click();
        EXPECT_TRUE(v.Bars().isEmpty());
        // With no entries the bar sets still exist, but they hold no values at all, not even
        // zeros.
        for (QBarSet* set : v.Series()->barSets())
            EXPECT_EQ(set->count(), 0) << S(set->label());
        EXPECT_FALSE(w->Data().IsModified());
        v.pcPages->setCurrentIndex(1);
        q7test::SaveScreenshot(v, QStringLiteral("varanalise-empty"));

        // The four layouts: one behind the other is drawn side by side.
        const QAbstractSeries::SeriesType types[] = {QAbstractSeries::SeriesTypeBar, QAbstractSeries::SeriesTypeBar,
                                                      QAbstractSeries::SeriesTypeStackedBar,
                                                      QAbstractSeries::SeriesTypePercentBar};
        // Layout 2 is the one the window opens with, so it is clicked last: clicking a radio
        // button that is already chosen changes nothing and would test nothing.
        for (int i : {0, 1, 3, 2}) {
            v.rbLayout[size_t(i)]->click();
            EXPECT_EQ(v.CurrentLayout(), i);
            EXPECT_EQ(v.Series()->type(), types[i]) << i;
            // Qt takes the bar width as a share of the category, so it must be above 0 and at most
            // 1.
            EXPECT_GT(v.Series()->barWidth(), 0);
            EXPECT_LE(v.Series()->barWidth(), 1);
        }
    });
    // "&Przelicz" said that there was nothing to calculate.
    ASSERT_EQ(Boxes().size(), 1);
    // Just the beginning is compared here; the whole text of the box is checked in
    // CalculatingWithoutEntriesSaysHowOneIsAdded.
    EXPECT_TRUE(Boxes().first().startsWith(QStringLiteral("Kosztorys nie ma wariantów analizy."))) << S(Boxes().first());
}

TEST_F(ChildVarAnalise, KeysOfTheListAndThePrintedChart)
{
    Estimate e;
    // A value above a million, so that the same amount can be seen ungrouped in the list and
    // grouped in the labels of the chart.
    MaterialPosition(e, QStringLiteral("Ściany"), 1234567.89, u'B');
    ASSERT_TRUE(e.Save(dir + QStringLiteral("/klawisze.q7x")));
    TMDIChild* w = Open(dir + QStringLiteral("/klawisze.q7x"));
    ASSERT_NE(w, nullptr);
    const QString pdf = dir + QStringLiteral("/wydruk.pdf");
    QueueEntry(QString(), QStringLiteral("Wszystko"));
    RunWindow(w, [&](TFQ7CVarAnalise& v) {
        // The list gets the focus in the active window, as it would for a user at the keyboard.
        QApplication::setActiveWindow(&v);
        v.lvVariants->setFocus();
        // Insert: a new entry.
        QTest::keyClick(v.lvVariants, Qt::Key_Insert);
        ASSERT_EQ(v.lvVariants->topLevelItemCount(), 1);
        // Enter and a double click: the entry in the host, with its description.
        v.lvVariants->setCurrentItem(v.lvVariants->topLevelItem(0));
        modal.steps << [](QDialog& d) {
            EXPECT_EQ(static_cast<TFQ7CVariantMod&>(d).edDesc->text(), QStringLiteral("Wszystko"));
            static_cast<TFQ7CVariantMod&>(d).edDesc->setText(QStringLiteral(" Całość "));
            // Row 1 is the letter B, which turns "+A" into "+A+B" below.
            static_cast<TFQ7CVariantMod&>(d).VariantPage()->clbVariants->item(1)->setCheckState(Qt::Checked);
            d.accept();
        };
        QTest::keyClick(v.lvVariants, Qt::Key_Return);
        EXPECT_EQ(Column(v, 1), QStringList{QStringLiteral("Całość")});
        EXPECT_EQ(Column(v, 2), QStringList{QStringLiteral("+A+B")});
        modal.steps << [](QDialog& d) { d.reject(); };
        // Counted before the single click as well: the click must open nothing and the double
        // click exactly one dialog, so the count grows by one.
        const qsizetype before = modal.names.size();
        // The rectangle is in the coordinates of the viewport, so the clicks are sent to the
        // viewport and not to the list itself.
        const QRect rect = v.lvVariants->visualItemRect(v.lvVariants->topLevelItem(0));
        QTest::mouseClick(v.lvVariants->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(v.lvVariants->viewport(), Qt::LeftButton, {}, rect.center());
        EXPECT_EQ(modal.names.size(), before + 1);

        v.bnCalculate->click();
        EXPECT_EQ(Column(v, 5), QStringList{QStringLiteral("1234567.89")});
        // "Wydruk wykresu": the printer chosen, the chart printed on it.
        modal.steps << [&](QDialog& d) {
            auto* dialog = dynamic_cast<QPrintDialog*>(&d);
            ASSERT_NE(dialog, nullptr);
            dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
            dialog->printer()->setOutputFileName(pdf);
            // The dialog takes the file from its own field when accepted.
            if (auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("filename")))
                field->setText(pdf);
            d.accept();
        };
        v.pcPages->setCurrentIndex(1);
        v.sbPrint->click();
        q7test::SaveScreenshot(v, QStringLiteral("varanalise-labels"));

        // Delete: asks first.
        v.pcPages->setCurrentIndex(0);
        // Changing pages and printing have moved the focus away from the list, and the Delete key
        // is meant for the list.
        v.lvVariants->setFocus();
        prompts->answers << q7::BtnYes;
        QTest::keyClick(v.lvVariants, Qt::Key_Delete);
        EXPECT_EQ(v.lvVariants->topLevelItemCount(), 0);
    });
    EXPECT_GT(QFileInfo(pdf).size(), 1000);
    // The deletion is the only thing the user was told or asked; a failed print would have added a
    // box.
    EXPECT_EQ(Boxes(), QStringList{QStringLiteral("Usunąć wybrany wariant analizy?")});
    EXPECT_EQ(w->Data().VarList->Count(), 0);
}

// "&Przelicz" while the calculation thread works the queue off: the run waits for it, and
// afterwards the running totals are those of the whole estimate.
TEST_F(ChildVarAnalise, CalculatingWhileTheThreadRuns)
{
    InstallCalcThread();
    // Set before the estimate is opened, because the window's data must start out with background
    // calculation, as asserted below.
    SetSetting(QStringLiteral("Obliczenia (w tle)"), QStringLiteral("1"));
    Estimate e;
    MaterialPosition(e, QStringLiteral("Ściany"), 100, u'B');
    MaterialPosition(e, QStringLiteral("Stropy"), 50, u'C');
    TQ7DatNode* labour = e.Position(e.root, QStringLiteral("Tynki"), 2, 0);
    labour->Naks->List.first()->SetPriceFixed(false);
    e.root->Charges->Item(RateIndex(*e.root->Charges)).Rate = 10;
    for (const char* letter : {"", "B", "C"}) {
        auto* entry = new TQ7VarListItem();
        CopyCharges(*entry->Charges, *e.root->Charges);
        // The entries use twice the estimate's rate, so a result left behind by either calculation
        // in the other would show up in the sums.
        entry->Charges->Item(RateIndex(*entry->Charges)).Rate = 20;
        if (*letter)
            entry->Variant->SetLetter(QChar::fromLatin1(*letter), true);
        e.data.VarList->Add(entry);
    }
    ASSERT_TRUE(e.Save(dir + QStringLiteral("/watek.q7x")));
    TMDIChild* w = Open(dir + QStringLiteral("/watek.q7x"));
    ASSERT_NE(w, nullptr);
    TQ7Data& data = w->Data();
    ASSERT_TRUE(data.BackgroundCalc);
    // The work caused by opening is finished first; invalidating the root afterwards gives the
    // thread new work just as the window opens.
    ASSERT_TRUE(WaitDrained(data));
    data.Nodes->Root->Invalidate();
    RunWindow(w, [&](TFQ7CVarAnalise& v) {
        // Three rounds, with the root invalidated after each, so that every click starts with work
        // outstanding and gets another chance to collide with the thread.
        for (int round = 0; round < 3; ++round) {
            v.bnCalculate->click();
            // At rate 20 the labour position is worth 2 x 20 = 40 and, having no letter, counts in
            // every entry: 100 + 50 + 40 = 190, 100 + 40 = 140 and 50 + 40 = 90.
            EXPECT_EQ(Column(v, 5), (QStringList{"190.00", "140.00", "90.00"})) << round;
            data.Nodes->Root->Invalidate();
        }
    });
    // The last round invalidated the root once more, so that work must be finished before the
    // totals are compared.
    ASSERT_TRUE(WaitDrained(data));
    {
        // Keeps the calculation thread out while the nodes are read on this thread; it ends with
        // the block.
        CalcSuspension suspension(&data);
        // The estimate's own rate of 10 applies again: 100 + 50 + 2 x 10 = 170.
        EXPECT_EQ(CalcTotalsOf(*data.Nodes->Root).TotalValue, 170 * 10000);
        EXPECT_EQ(CalcTotalsOf(*data.Nodes->Root), WholeTotals(data));
    }
}

}

namespace {

// Adds nothing to the fixture; it gives the tests below a suite name of their own.
class VarAnaliseEmpty : public ChildVarAnalise {};

}

// "&Przelicz" with nothing to calculate says so, and how an entry is added or ticked, instead
// of doing nothing.
TEST_F(VarAnaliseEmpty, CalculatingWithoutEntriesSaysHowOneIsAdded)
{
    Estimate e;
    MaterialPosition(e, QStringLiteral("Posadzka"), 50, u'B');
    ASSERT_TRUE(e.Save(dir + QStringLiteral("/bez.q7x")));
    TMDIChild* w = Open(dir + QStringLiteral("/bez.q7x"));
    ASSERT_NE(w, nullptr);
    RunWindow(w, [&](TFQ7CVarAnalise& v) {
        ASSERT_EQ(v.lvVariants->topLevelItemCount(), 0);
        v.bnCalculate->click();
    });
    EXPECT_EQ(Boxes(), QStringList{QStringLiteral("Kosztorys nie ma wariantów analizy.\n\rWariant dodaje się poleceniem "
                                                  "\"Nowy wariant\" z menu podręcznego listy wariantów (klawisz Insert).")});
    // An entry there, but not ticked.
    prompts->boxes.clear();
    // The entry is put straight into the open document between two runs; the next window lists it
    // because it is built from the document's list.
    auto* entry = new TQ7VarListItem();
    CopyCharges(*entry->Charges, *w->Data().Nodes->Root->Charges);
    entry->Description = QStringLiteral("Bez zaznaczenia");
    entry->Checked = false;
    w->Data().VarList->Add(entry);
    RunWindow(w, [&](TFQ7CVarAnalise& v) {
        ASSERT_EQ(v.lvVariants->topLevelItemCount(), 1);
        v.bnCalculate->click();
        EXPECT_EQ(v.lvVariants->topLevelItem(0)->text(5), QString());
    });
    // The list is no longer empty, so the message must differ from the first one: it points to the
    // ticks, not to adding an entry.
    EXPECT_EQ(Boxes(), QStringList{QStringLiteral("Żaden wariant nie jest zaznaczony do przeliczenia.\n\rPrzeliczane są "
                                                  "warianty zaznaczone w kolumnie \"S\" listy.")});
}
