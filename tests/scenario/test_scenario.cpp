// An estimator's day in the running program: the program's own start on a fresh home folder,
// then the main window's commands as a user gives them, each step checked against what the
// program shows and saved as a picture.
#include "scenario.h"

#include <Q7CChgs.h>
#include <Q7CChildPrices.h>
#include <Q7CChildRms.h>
#include <Q7CPriceData.h>
#include <Q7CPrices.h>
#include <Q7CRmsModel.h>
#include <Q7CConfigWindow.h>
#include <Q7CData.h>
#include <GlbData.h>
#include <Q7CDataSql.h>
#include <Q7CReg.h>
#include <Q7CHtml.h>
#include <Q7CInstGuard.h>
#include <Q7CKjs.h>
#include <Q7CKnr.h>
#include <Q7CKnrFile.h>
#include <Q7CNodes.h>
#include <Q7CPosPanel.h>
#include <Q7CSearch.h>
#include <Q7CStartup.h>
#include <Q7CSystem.h>
#include <Q7CVarAnalise.h>
#include <Q7CVariant.h>
#include <Q7CTitlePage.h>
#include <Q7V5Doc.h>
#include <GrField.h>
#include <Q7CV5Prv.h>
#include <Q7V5Prn.h>
#include <V5Config.h>
#include <RmsCache.h>
#include <RmsNode.h>
#include <SkCharge.h>
#include <q7/codec.h>
#include <q7/numtext.h>
#include <q7/registry.h>

#include <normafixture.h>
#include <OldEstimateFixture.h>
#include <OldRegisterFixture.h>
#include <KnrFixture.h>
#include <Q7CConfig.h>
#include <screenshots.h>
#include <shown.h>
#include <testenv.h>

#include <QApplication>
#include <QTest>
#include <QCheckBox>
#include <QPushButton>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QFileInfo>
#include <QFocusEvent>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMutexLocker>
#include <QScrollArea>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QToolButton>
#include <QAbstractItemModel>
#include <Q7CNaks.h>
#include <OxGrids.h>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QPushButton>
#include <QKeyEvent>
#include <QButtonGroup>
#include <QAbstractButton>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <thread>
#include <unistd.h>

namespace scenario {

// ---- What a step uses ------------------------------------------------------------------------

// The position panel as the window shows it: in its scrolling view.
static QWidget* PanelView(TMDIChild* w)
{
    // The panel is found by its object name, so the scroll area in the estimate window must keep
    // that name. ExpectEstimateShown uses the result directly as the widget to measure.
    return w->findChild<QScrollArea*>(QStringLiteral("sbPosPanel"));
}

// Looks the command up by name in the main window and runs it. A failed ASSERT leaves just this
// helper, not the step that called it. The step runs on, and RunDay ends the day once it has
// returned. A disabled command counts as a failure because a user could not have chosen it.
void Day::Trigger(const QString& action)
{
    QAction* a = main->Action(action);
    ASSERT_NE(a, nullptr) << S(action);
    ASSERT_TRUE(a->isEnabled()) << S(action);
    // The command runs inside this call, together with the dialogs it opens. Answers for dialogs,
    // file choosers and message boxes must therefore be queued before Trigger is called, and
    // results can be checked as soon as it returns.
    a->trigger();
}

// The counterpart of Trigger for commands that belong to an estimate window. It takes the window
// in front at the moment of the call, so a step that has opened or raised another window must
// first return to the one it means.
void Day::TriggerInWindow(const QString& action)
{
    TMDIChild* w = Active();
    ASSERT_NE(w, nullptr) << S(action);
    QAction* a = w->Action(action);
    ASSERT_NE(a, nullptr) << S(action);
    ASSERT_TRUE(a->isEnabled()) << S(action);
    a->trigger();
}

// Raises the estimate whose file name matches exactly and returns whatever window is then active,
// not the one it found. A caller that compares the result with its own pointer thus checks that
// the activation worked. Null means that no open estimate has this name, which TitleForm uses to
// prove that a file has been closed.
TMDIChild* Day::BackToEstimate(const QString& fileName) const
{
    for (TQ7CEstimateWindow* window : main->EstimateWindows()) {
        auto* w = dynamic_cast<TMDIChild*>(window);
        if (!w || w->FileName() != fileName)
            continue;
        // The MDI area activates sub-windows, not the widgets inside them, so the frame around the
        // estimate is what has to be passed on.
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget()))
            main->MdiArea()->setActiveSubWindow(sub);
        // Lets the events of the activation go through before Active() is asked for the window in
        // front.
        QApplication::processEvents();
        return Active();
    }
    return nullptr;
}

// Polls the condition between rounds of event handling, so work that depends on the event loop can
// progress meanwhile. The condition is tested before any event is handled, and one that already
// holds returns at once. It may be called many times, so it must bear repetition: the one in
// Reopen selects the root again on each call.
bool Day::WaitUntil(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Asked once more after the loop, so that a condition met in the very last round before the
    // deadline still counts as met.
    return done();
}

// Returns the message boxes shown since the previous call and moves the mark past them. With three
// boxes already seen and five in the list, mid(3) gives the last two and the mark becomes 5. Steps
// end with this call so that an unexpected box is blamed on the step that raised it; a box left
// unread would turn up in the next step's result.
QStringList Day::NewBoxes()
{
    const QStringList all = prompts->boxTexts();
    const QStringList fresh = all.mid(boxesSeen);
    boxesSeen = all.size();
    return fresh;
}

// Checks the nesting from outside to inside: the estimate fills its sub-window, its form fills the
// estimate, and the tree and the position panel lie visibly within the main window. The helpers
// return a description of what is wrong, so comparing it with an empty text puts that description
// in the failure message.
void Day::ExpectEstimateShown(TMDIChild* w)
{
    ASSERT_NE(w, nullptr);
    auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(w->Form()->isVisible());
    EXPECT_EQ(w->Form()->window(), main);
    EXPECT_EQ(S(q7test::NotFilling(*w, *sub)), "");
    EXPECT_EQ(S(q7test::NotFilling(*w->Form(), *w)), "");
    EXPECT_EQ(S(q7test::NotShownInside(*w->TreeView(), *main)), "");
    EXPECT_EQ(S(q7test::NotShownInside(*PanelView(w), *main)), "");
    // The title names the program once, also with the estimate maximised.
    const bool maximised = sub->isMaximized();
    // Maximising is what joins the sub-window's title to the main window's, the case in which the
    // program's name could appear twice. The earlier state is held in maximised and restored at
    // the end, so the check does not change the layout for the steps that follow.
    sub->showMaximized();
    const QString title = q7test::ShownTitle(main->windowTitle());
    EXPECT_EQ(title.count(QStringLiteral("R7-Iduvada")), 1) << S(title);
    EXPECT_TRUE(title.contains(w->FileName())) << S(title);
    if (!maximised)
        sub->showNormal();
}

// Searches depth first, parents before children, and returns the first item whose node has exactly
// this title. It compares the node's title and not the item's text, as the text may carry more,
// such as a number. Null means no match.
QTreeWidgetItem* Day::Item(TMDIChild* w, const QString& title) const
{
    // A std::function held by reference lets the lambda call itself, which a lambda stored in auto
    // could not do by its own name.
    std::function<QTreeWidgetItem*(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* i) -> QTreeWidgetItem* {
        auto* it = static_cast<TQ7CTreeItem*>(i);
        // Items without a node are passed over, but their children are still searched.
        if (it->Node && it->Node->Title == title)
            return i;
        for (int c = 0; c < i->childCount(); ++c)
            if (QTreeWidgetItem* f = walk(i->child(c)))
                return f;
        return nullptr;
    };
    for (int t = 0; t < w->TreeView()->topLevelItemCount(); ++t)
        if (QTreeWidgetItem* f = walk(w->TreeView()->topLevelItem(t)))
            return f;
    return nullptr;
}

// A null item gives false without touching the window. The result of Item can therefore be passed
// straight in, and one ASSERT_TRUE covers both a position that was not found and one that could
// not be selected.
bool Day::Select(TMDIChild* w, QTreeWidgetItem* item)
{
    return item && w->SelectItem(item);
}

namespace {


// What libxml2's HTML parser and the element checker say of a page file; empty for a valid one.
QString HtmlPageFaults(const QString& path)
{
    // Runs both checkers on the page and gathers their complaints, one per line. The second runs
    // even when the first fails or is not installed, so one failure message shows everything.
    QStringList faults;
    const std::pair<QString, QStringList> checks[] = {
        {QStringLiteral("xmllint"), {QStringLiteral("--html"), QStringLiteral("--noout"), path}},
        {QStringLiteral("python3"), {QStringLiteral(Q7_HTML_CHECK), path}},
    };
    for (const auto& [program, arguments] : checks) {
        QProcess p;
        p.start(program, arguments);
        // False both when the program could not be started and when it did not end in time. Either
        // is reported as a fault, so a machine without the tools fails the test instead of
        // skipping the check.
        if (!p.waitForFinished(q7test::kPatienceMs)) {
            faults << program + QStringLiteral(" did not run (scripts/install-deps)");
            continue;
        }
        // Error output and normal output are joined because anything printed counts as a fault,
        // even with exit code 0. The trim keeps a lone line break from counting.
        const QString said = QString::fromLocal8Bit(p.readAllStandardError() + p.readAllStandardOutput()).trimmed();
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || !said.isEmpty())
            faults << program + QStringLiteral(": ") + said;
    }
    return faults.join(u'\n');
}

// The value part of a chapter's value text ("base / value zł").
QString ValuePart(const QString& text)
{
    // Takes everything after the first separator: "100.00 / 249.00 zł" gives "249.00 zł", currency
    // included. A text without the separator gives an empty string.
    return text.section(QStringLiteral(" / "), 1);
}

// ---- The steps -------------------------------------------------------------------------------

void Start(Day& d)
{
    // The start-up work runs once the main window is on screen.
    ASSERT_TRUE(d.WaitUntil([&] { return d.main->StartupDone(); }));
    EXPECT_TRUE(d.main->isVisible());
    EXPECT_EQ(d.main->windowTitle(), QStringLiteral("R7-Iduvada"));
    // The first start made the user's database in the data folder of the fresh home.
    EXPECT_TRUE(d.main->DataFolder.startsWith(d.home)) << S(d.main->DataFolder);
    // Fatal, because the next line and many later steps work through this database object.
    ASSERT_NE(d.main->DataSql(), nullptr);
    EXPECT_TRUE(d.main->DataSql()->Q7CDatabase.Connected());
    EXPECT_TRUE(QFileInfo::exists(TFQ7CDataSql::BuildDatabaseName(QString(), d.main->DataFolder)));
    EXPECT_TRUE(d.main->Action(QStringLiteral("FileNew"))->isEnabled());
    EXPECT_EQ(d.NewBoxes(), QStringList());
}

// The company the administrator set up for the forms: its folder with the forms file and the
// registers' list, named in the user's registry before the day.
void PrepareFormsCompany(Day& d)
{
    // Must run before the program starts, since FormsCompany expects the running program to have
    // picked these settings up. Three things have to agree: the company's name in the registry,
    // the key under "Firmy" that ends in the same name, and the folder that key points to.
    const QString folder = d.home + QStringLiteral("/Firmy/Budex");
    QDir().mkpath(folder);
    QFile forms(folder + QStringLiteral("/V5.v5f"));
    ASSERT_TRUE(forms.open(QIODevice::WriteOnly));
    forms.write("V5");
    forms.close();
    QFile registers(folder + QStringLiteral("/Registers.ini"));
    ASSERT_TRUE(registers.open(QIODevice::WriteOnly));
    // FormsCompany expects these two register names back in the order written here, so a change in
    // one place needs the same change in the other.
    registers.write("[Registers]\r\nKontrahenci=1\r\nPracownicy=1\r\n");
    registers.close();
    const QString key = QStringLiteral("Software\\Tarvio\\V5-Formularze");
    q7::userHive().writeString(key, QStringLiteral("Company"), QStringLiteral("Budex"));
    q7::userHive().writeString(key + QStringLiteral("\\Firmy\\Budex"), QStringLiteral("Path"), folder);
    // Kept so that FormsCompany can compare the folder the running program reports with the one
    // prepared here.
    d.remembered[QStringLiteral("forms-company-folder")] = folder;
}

// The program started with the forms company in force and its print dialog made, hidden
// until a form document prints.
void FormsCompany(Day& d)
{
    ASSERT_NE(q7form::FV5Config, nullptr);
    EXPECT_EQ(q7form::FV5Config->Company(), QStringLiteral("Budex"));
    EXPECT_EQ(q7form::CompanyFolder(), d.remembered.value(QStringLiteral("forms-company-folder")));
    EXPECT_EQ(q7form::FV5Config->Registers(), QStringList({QStringLiteral("Kontrahenci"), QStringLiteral("Pracownicy")}));
    // The dialog is asked for but not shown: it has to exist already, be hidden and belong to the
    // main window.
    q7form::TFQ7V5Prn* print = q7form::FormPrintDialog();
    ASSERT_NE(print, nullptr);
    EXPECT_EQ(print->windowTitle(), QStringLiteral("Drukuj"));
    EXPECT_FALSE(print->isVisible());
    EXPECT_EQ(print->parentWidget(), d.main);
    EXPECT_EQ(d.NewBoxes(), QStringList());
}

// Opens the first estimate of the day. It is left open and unsaved on purpose: NormaImport counts
// two windows because of it, and Close later uses it as the estimate that has to ask about its
// changes.
void NewEstimate(Day& d)
{
    d.Trigger(QStringLiteral("FileNew"));
    TMDIChild* w = d.Active();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->FileName(), QStringLiteral("Kosztorys 1.q7x"));
    EXPECT_EQ(d.main->EstimateWindows().size(), 1);
    QTreeWidgetItem* root = w->TreeView()->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->text(0).contains(QStringLiteral("<Nowy kosztorys>"))) << S(root->text(0));
    d.ExpectEstimateShown(w);
    EXPECT_EQ(d.NewBoxes(), QStringList());
}

void Chapter(Day& d)
{
    TMDIChild* w = d.Active();
    ASSERT_NE(w, nullptr);
    QTreeWidgetItem* root = w->TreeView()->topLevelItem(0);
    // The command adds below the selected item, so the root is selected first; the check on the
    // new chapter's parent relies on this.
    ASSERT_TRUE(d.Select(w, root));
    // "&Dopisz podrozdział" of the tree's pop-up menu.
    d.TriggerInWindow(QStringLiteral("mnuSubChapter"));
    QTreeWidgetItem* chapter = w->TreeView()->currentItem();
    ASSERT_NE(chapter, nullptr);
    EXPECT_EQ(chapter->parent(), root);
    EXPECT_TRUE(chapter->text(0).contains(QStringLiteral("<Rozdział>"))) << S(chapter->text(0));
    // Its title typed in the panel; choosing another item stores it.
    QPlainTextEdit* header = w->PosPanel()->edHeader;
    header->selectAll();
    // With everything selected, the inserted text replaces the placeholder title, as typing over
    // it would.
    header->insertPlainText(QStringLiteral("Roboty przygotowawcze"));
    ASSERT_TRUE(d.Select(w, root));
    EXPECT_TRUE(chapter->text(0).contains(QStringLiteral("Roboty przygotowawcze"))) << S(chapter->text(0));
    // The first cell of the status bar carries the mark for unsaved changes. Save later checks
    // that the same cell is empty again.
    EXPECT_EQ(w->StatusText(0), QStringLiteral("Zmieniony"));
    d.ExpectEstimateShown(w);
    EXPECT_EQ(d.NewBoxes(), QStringList());
}

// Writes an estimate of the other program to disk, imports it through the plug-in's menu item, and
// keeps the value shown for its root. This estimate is the one that Overheads, Recalculation, Save
// and most later steps go on working with.
void NormaImport(Day& d)
{
    const QString source = d.documents + QStringLiteral("/remont.xml");
    {
        // The inner block closes the file at its end, so the whole content is on disk before the
        // import reads it.
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(q7::toCp1250(normafix::Doc().text()));
    }
    // The plug-in beside the program has its item under "&Import".
    const QList<QAction*> items = d.main->ImportMenu()->actions();
    // Exactly one item is expected, which is why first() below is sure to be the plug-in's.
    ASSERT_EQ(items.size(), 1);
    EXPECT_TRUE(d.main->ImportMenu()->menuAction()->isVisible());
    // The file chooser is scripted: it answers with this path instead of opening a window. The
    // answer has to be in place before the menu item is triggered.
    d.prompts->files = {source};
    items.first()->trigger();
    EXPECT_EQ(d.NewBoxes(), QStringList{QStringLiteral("Kosztorys został wczytany poprawnie.\n\rAktualizacja cen w kosztorysie "
                                                       "została zablokowana.\n\rNie dołączono żadnych cenników globalnych.")});
    TMDIChild* w = d.Active();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(d.main->EstimateWindows().size(), 2);
    // The imported estimate takes its name from the source, in the same folder but with the
    // program's own extension. Nothing has been saved under it yet, as Save shows by being asked
    // for a name.
    EXPECT_EQ(w->FileName(), d.documents + QStringLiteral("/remont.q7x"));
    ASSERT_NE(d.Item(w, QStringLiteral("Roboty ziemne")), nullptr);
    QTreeWidgetItem* position = d.Item(w, QStringLiteral("Wykop"));
    ASSERT_NE(position, nullptr);
    ASSERT_TRUE(d.Select(w, position));
    EXPECT_EQ(w->PosPanel()->edCatalog->text(), QStringLiteral("KNR 2-02"));
    EXPECT_FALSE(w->PosPanel()->edDatValue->text().isEmpty());
    ASSERT_TRUE(d.Select(w, w->TreeView()->topLevelItem(0)));
    const QString value = ValuePart(w->PosPanel()->edTopValue->text());
    // A root still at zero would mean that the import had not calculated the positions. It would
    // also make the later comparison in Recalculation worthless, because that step has to see this
    // value change.
    EXPECT_NE(value, QStringLiteral("0.00 zł")) << S(w->PosPanel()->edTopValue->text());
    d.remembered[QStringLiteral("imported")] = value;
    d.ExpectEstimateShown(w);
}

// Changes one overhead rate through the grid's model, the way an edited cell would, and leaves the
// effect on the totals to the Recalculation step that follows.
void Overheads(Day& d)
{
    TMDIChild* w = d.Active();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(d.Select(w, w->TreeView()->topLevelItem(0)));
    // The root's own overheads, on the "Narzuty" page beside the coefficients.
    QTabWidget* tabs = w->PosTabs();
    // The page is looked up by its caption, since the set of tabs may differ between kinds of
    // nodes. The -1 remains when no tab matches and fails the check below.
    int page = -1;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == QLatin1String("Narzuty"))
            page = i;
    ASSERT_GE(page, 0);
    tabs->setCurrentIndex(page);
    auto* charges = dynamic_cast<TFQ7CChgs*>(tabs->currentWidget());
    ASSERT_NE(charges, nullptr);
    EXPECT_TRUE(charges->Editable());
    EXPECT_EQ(S(q7test::NotShownInside(*charges, *d.main)), "");
    TChgsGridModel* model = charges->GridModel();
    int row = -1;
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->data(model->index(r, TChgsGridModel::ColName), Qt::DisplayRole).toString() == QLatin1String("Robocizna"))
            row = r;
    ASSERT_GE(row, 0);
    // The indirect costs on labour, from the imported 65 % to 70 %.
    const QModelIndex kp = model->index(row, TChgsGridModel::ColKp);
    EXPECT_EQ(model->data(kp, Qt::DisplayRole).toString(), QStringLiteral("65,00%"));
    // The edit is given as plain text, without the percent sign or decimals that the cell shows.
    // setData returns false when the model refuses a value, so this also checks that "70" was
    // taken.
    ASSERT_TRUE(model->setData(kp, QStringLiteral("70"), Qt::EditRole));
    EXPECT_EQ(w->StatusText(0), QStringLiteral("Zmieniony"));
    EXPECT_EQ(d.NewBoxes(), QStringList());
}

// Compares two routes to the same figure: the total the window shows after its own recalculation,
// and one calculated here directly from the data. Neither is a fixed number, so the step still
// holds when the imported sample changes.
void Recalculation(Day& d)
{
    TMDIChild* w = d.Active();
    ASSERT_NE(w, nullptr);
    QTreeWidgetItem* root = w->TreeView()->topLevelItem(0);
    ASSERT_TRUE(d.Select(w, root));
    // "P&rzelicz ponownie" of the tree's pop-up menu, on the whole estimate.
    d.TriggerInWindow(QStringLiteral("mnuRecalc"));
    TChgsResults results;
    TQ7Data& data = w->Data();
    data.CalculateEstimate(*data.Nodes->Root->Charges, *data.Variant, results);
    // Formatted with the currency, so that it can be compared as text with what ValuePart cuts
    // from the panel. Comparing texts also checks the rounding to two places.
    const QString expected = q7::formatFloat(QStringLiteral("#0.00 zł"), ResultsValue(results).toDouble());
    // What the window shows for the root once the calculation has gone through: in the
    // foreground (the default) at once, without a look at any position.
    const auto shown = [&] {
        // The root is selected again on each call so that the panel is read for the root and not
        // for an item chosen in between.
        d.Select(w, root);
        return ValuePart(w->PosPanel()->edTopValue->text());
    };
    EXPECT_EQ(shown(), expected);
    // The status bar holds several parts divided by " / ". Section 1 alone is the value, and it
    // has no currency, so the unit is added before comparing.
    EXPECT_EQ(w->StatusText(2).section(QStringLiteral(" / "), 1, 1) + QStringLiteral(" zł"), expected);
    // The higher indirect costs raised the value.
    EXPECT_NE(shown(), d.remembered.value(QStringLiteral("imported")));
    // Reopen expects exactly this text after the file has been saved, closed and read back.
    d.remembered[QStringLiteral("recalculated")] = shown();
    EXPECT_EQ(d.NewBoxes(), QStringList());
}

// Saves the imported estimate for the first time. The path it stores under "file" is the thread
// through the rest of the day: Reopen, OpenAgain, PriceLists and TitleForm all find the estimate
// by it.
void Save(Day& d)
{
    TMDIChild* w = d.Active();
    ASSERT_NE(w, nullptr);
    const QString file = d.documents + QStringLiteral("/Remont szkoły.q7x");
    d.prompts->files = {file};
    // The recorded choosers accumulate over the whole day, so the count before the command is
    // needed to tell that this save opened exactly one more.
    const qsizetype choosers = d.prompts->choosers.size();
    d.Trigger(QStringLiteral("mnuSave"));
    // Never saved: the save dialog asked for a name.
    ASSERT_EQ(d.prompts->choosers.size(), choosers + 1);
    EXPECT_EQ(d.prompts->choosers.last().kind, q7::ChooserKind::Save);
    EXPECT_EQ(d.prompts->choosers.last().request.caption, QStringLiteral("Zapisz kosztorys"));
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(w->FileName(), file);
    // An estimate that has a file is no longer one of the numbered new ones, so its number drops
    // to 0.
    EXPECT_EQ(w->NewEstimateNumber(), 0);
    EXPECT_FALSE(w->Data().IsModified());
    EXPECT_EQ(w->StatusText(0), QString());
    d.remembered[QStringLiteral("file")] = file;
    EXPECT_EQ(d.NewBoxes(), QStringList());
}

// Closes both open estimates: the saved one silently, then the changed one with its question
// answered by "no". The order matters, as the saved estimate is the one in front when the step
// begins.
void Close(Day& d)
{
    // The saved estimate closes without a question.
    d.Trigger(QStringLiteral("FileClose1"));
    // A window closed with deferred deletion exists until that event is delivered. Delivering it
    // here makes the window count below, and the pointers used afterwards, reflect the closed
    // state.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(d.main->EstimateWindows().size(), 1);
    EXPECT_EQ(d.NewBoxes(), QStringList());
    // The new one asks; the user drops its changes.
    d.main->MdiArea()->setActiveSubWindow(d.main->MdiArea()->subWindowList().first());
    ASSERT_NE(d.Active(), nullptr);
    // The name is read before closing, because the window is gone by the time the expected
    // question is put together.
    const QString asking = d.Active()->FileName();
    d.prompts->answers = {q7::BtnNo};
    d.Trigger(QStringLiteral("FileClose1"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(d.main->EstimateWindows().isEmpty());
    EXPECT_EQ(d.NewBoxes(), QStringList{QStringLiteral("Kosztorys został zmodyfikowany, czy zapisać zmiany?\n<") + asking + u'>'});
    // Only the saved one is worth reopening.
    const QList<QAction*> recent = d.main->ReopenMenu()->actions();
    // The estimate that was never saved must leave no entry behind, or the menu would offer a file
    // that does not exist.
    ASSERT_EQ(recent.size(), 1);
    EXPECT_EQ(recent.first()->data().toString(), d.remembered.value(QStringLiteral("file")));
}

void Reopen(Day& d)
{
    d.main->ReopenMenu()->actions().first()->trigger();
    TMDIChild* w = d.Active();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->FileName(), d.remembered.value(QStringLiteral("file")));
    // Reading a file and calculating it must not count as a change, otherwise closing it untouched
    // would ask to save.
    EXPECT_FALSE(w->Data().IsModified());
    ASSERT_TRUE(d.Select(w, w->TreeView()->topLevelItem(0)));
    ASSERT_NE(d.Item(w, QStringLiteral("Wykop")), nullptr);
    // The same totals as before closing, at once: opening calculates every position, so the
    // root shows its value before any position has been looked at.
    const auto shown = [&] {
        d.Select(w, w->TreeView()->topLevelItem(0));
        return ValuePart(w->PosPanel()->edTopValue->text());
    };
    // Compares with the value remembered before closing. The text is built from the panel on every
    // try, so the wait ends as soon as the total is right; on failure both texts are printed.
    EXPECT_TRUE(d.WaitUntil([&] { return shown() == d.remembered.value(QStringLiteral("recalculated")); }))
        << S(shown()) << " / " << S(d.remembered.value(QStringLiteral("recalculated")));
    d.ExpectEstimateShown(w);
    EXPECT_EQ(d.NewBoxes(), QStringList());
}

// The estimate open is named again: from "Otwórz ponownie" while another estimate is in front,
// through "Otwórz" by a second name of its file (a hard link, as a colleague's folder may hold
// it), and by a later start of the program with a note and a folder named like an estimate. No
// second window comes on its file: its window comes to the front; the note and the folder are
// told by name.
void OpenAgain(Day& d)
{
    const QString file = d.remembered.value(QStringLiteral("file"));
    TMDIChild* w = d.BackToEstimate(file);
    ASSERT_NE(w, nullptr);
    d.Trigger(QStringLiteral("FileNew"));
    TMDIChild* other = d.Active();
    ASSERT_NE(other, nullptr);
    ASSERT_NE(other, w);
    // Counted with the second estimate already open. Every way of opening the file again below
    // must leave this number as it is.
    const qsizetype windows = d.main->EstimateWindows().size();
    QAction* recent = nullptr;
    // The menu entries carry the full path as their data, which is more dependable to match than
    // the visible caption.
    for (QAction* a : d.main->ReopenMenu()->actions())
        if (a->data().toString() == file)
            recent = a;
    ASSERT_NE(recent, nullptr);
    recent->trigger();
    QApplication::processEvents();
    EXPECT_EQ(d.main->EstimateWindows().size(), windows);
    EXPECT_EQ(d.Active(), w);

    // The other estimate is put in front first. Without this, finding the expected window active
    // afterwards would prove nothing, as it would have been in front all along.
    d.BackToEstimate(other->FileName());
    ASSERT_EQ(d.Active(), other);
    const QString link = d.documents + QStringLiteral("/Budowa (drugi).q7x");
    // A hard link is a second name for the very same file, so the two paths differ and neither
    // leads to the other. Recognising it takes a comparison of the files themselves, not of their
    // names. link() returns 0 when it succeeds.
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(link).constData()), 0);
    d.prompts->files = {link};
    d.Trigger(QStringLiteral("FileOpen1"));
    QApplication::processEvents();
    EXPECT_EQ(d.main->EstimateWindows().size(), windows);
    EXPECT_EQ(d.Active(), w);
    EXPECT_EQ(w->FileName(), file);
    // Removes just the second name; the estimate's content stays under its first one.
    QFile::remove(link);

    d.BackToEstimate(other->FileName());
    ASSERT_EQ(d.Active(), other);
    const QString note = d.documents + QStringLiteral("/notatka.txt");
    QFile text(note);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("Zapytać o termin odbioru.\n");
    text.close();
    const QString folder = d.documents + QStringLiteral("/stare.q7x");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Set as the last act of the thread below and polled by the main thread, hence atomic. The
    // plain bool handed needs no such care: it is read after join(), which orders the two threads.
    std::atomic<bool> gone{false};
    bool handed = false;
    // Plays a second start of the program. It needs a thread of its own because the running
    // program answers from its event loop: the main thread keeps that loop turning in WaitUntil
    // while the copy waits. On one thread the two would wait for each other.
    std::thread later([&] {
        // Uses the guard name the test gave to the running program, so the copy meets the first
        // instance and not one that happens to run on the machine.
        TQ7CInstGuard copy(d.remembered.value(QStringLiteral("guard")));
        copy.HandOverWaitMs = q7test::kPatienceMs;
        // A false answer means that another instance is running and has been given the files, so
        // handed becomes true. The estimate stands between the note and the folder in the list,
        // which shows that one bad entry does not stop those after it.
        handed = !copy.IsFirstInstance({note, file, folder});
        gone = true;
    });
    // Waits for both conditions, since the copy may be finished before the main window has dealt
    // with all it was handed. boxesSeen is the count read so far, so two more boxes are the two
    // complaints expected.
    const bool told = d.WaitUntil([&] { return gone.load() && d.prompts->boxes.size() >= d.boxesSeen + 2; });
    // Joined before any ASSERT: an early return with the thread still joinable would end the whole
    // test program through std::terminate.
    later.join();
    ASSERT_TRUE(told);
    EXPECT_TRUE(handed);
    // The boxes come in the order the files were handed over: the note first, then the folder. The
    // estimate between them raises none.
    EXPECT_EQ(d.NewBoxes(), (QStringList{QStringLiteral("Nieznany rodzaj pliku <%1>.\n\rProgram otwiera kosztorysy (*.q7x), katalogi "
                                                        "(*.q7k) i rejestry (*.q7r).")
                                             .arg(note),
                                         QStringLiteral("<%1> jest folderem, nie plikiem kosztorysu.").arg(folder)}));
    EXPECT_EQ(d.main->EstimateWindows().size(), windows);
    EXPECT_EQ(d.Active(), w);
    q7test::SaveScreenshot(*d.main, QStringLiteral("open-again"));

    // The new estimate, untouched, closes unasked; the estimate goes on in front.
    d.BackToEstimate(other->FileName());
    // No answer is queued for this close. If the untouched estimate did ask, the box would show up
    // in the final NewBoxes check.
    d.Trigger(QStringLiteral("FileClose1"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(d.main->EstimateWindows().size(), windows - 1);
    ASSERT_EQ(d.BackToEstimate(file), w);
    EXPECT_EQ(d.NewBoxes(), QStringList());
}

// Defines a scaffold, assigns it to a position and checks that the scaffold's row picks up that
// position's labour. The step moves between the window's tabs as a user would, since the list and
// the position's own page lie on different ones.
void Scaffolding(Day& d)
{
    TMDIChild* w = d.Active();
    ASSERT_NE(w, nullptr);
    // Returns whether a tab with this caption was found, so a renamed or missing tab fails at the
    // call and not later on a wrong page.
    const auto showTab = [](QTabWidget* tabs, const char* caption) {
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == QString::fromUtf8(caption)) {
                tabs->setCurrentIndex(i);
                return true;
            }
        return false;
    };
    ASSERT_TRUE(showTab(w->PageControl(), "Rusztowania"));
    d.modal->steps << [](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Parametry rusztowania"));
        dialog.findChild<QLineEdit*>(QStringLiteral("edScafNum"))->setText(QStringLiteral("R1"));
        dialog.findChild<QLineEdit*>(QStringLiteral("edScfCnt"))->setText(QStringLiteral("4"));
        dialog.findChild<QLineEdit*>(QStringLiteral("edScfCoef"))->setText(QStringLiteral("0,84"));
        dialog.accept();
    };
    d.TriggerInWindow(QStringLiteral("mnuScafAdd"));
    auto* list = w->findChild<QTreeWidget*>(QStringLiteral("lvScafs"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->topLevelItemCount(), 1);
    // No position uses the scaffold yet, so its hours start at zero; the same cell is read again
    // once one does.
    EXPECT_EQ(list->topLevelItem(0)->text(3), QStringLiteral("0.00"));

    ASSERT_TRUE(showTab(w->PageControl(), "Pozycje"));
    QTreeWidgetItem* item = d.Item(w, QStringLiteral("Wykop"));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(d.Select(w, item));
    ASSERT_TRUE(showTab(w->PosTabs(), "Rusztowanie"));
    auto* combo = w->findChild<QComboBox*>(QStringLiteral("cbScfNum"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentText(), QStringLiteral("<Bez rusztowania>"));
    const int r1 = combo->findText(QStringLiteral("R1"));
    // Entry 0 is the choice of no scaffold, so the first one defined stands at index 1.
    ASSERT_EQ(r1, 1);
    combo->setCurrentIndex(r1);
    // Setting the index from code does not emit activated(), which Qt reserves for a choice made
    // by the user. It is sent by hand so that the window reacts as it would to a real choice.
    emit combo->activated(r1);
    EXPECT_EQ(w->PosPanel()->lbScaf->text(), QStringLiteral("Rusztowanie: R1"));
    EXPECT_TRUE(w->Data().IsModified());

    ASSERT_TRUE(showTab(w->PageControl(), "Rusztowania"));
    const double hours = ResultsLabourHours(static_cast<TQ7CTreeItem*>(item)->Node->Results);
    QTreeWidgetItem* row = list->topLevelItem(0);
    EXPECT_EQ(row->text(0), QStringLiteral("R1"));
    EXPECT_EQ(row->text(3), q7::formatFloat(QStringLiteral("#0.00"), hours));
    // The last figure is the hours divided by the crew of 4 and by the coefficient 0.84 entered
    // above. With 33.6 hours, for example, that is 33.6 / 4 = 8.4, and 8.4 / 0.84 = 10.00.
    EXPECT_EQ(row->text(4), q7::formatFloat(QStringLiteral("#0.00"), hours / 4 / 0.84));
    list->setCurrentItem(row);
    auto* grid = w->findChild<QWidget*>(QStringLiteral("ScafsStringGrid"));
    ASSERT_NE(grid, nullptr);
    EXPECT_TRUE(grid->isVisible());
    EXPECT_EQ(d.NewBoxes(), QStringList());
}

// Adds one row to the list of one-off equipment costs and tries the dialog's refusals on the way:
// an unknown code and a rate that is not a number each raise a box and leave the dialog open for a
// corrected entry.
void EquipmentCosts(Day& d)
{
    TMDIChild* w = d.Active();
    ASSERT_NE(w, nullptr);
    QTreeWidget* list = w->KjsList();
    ASSERT_NE(list, nullptr);
    w->PageControl()->setCurrentWidget(list);
    EXPECT_EQ(w->PageControl()->tabText(w->PageControl()->currentIndex()), QStringLiteral("KJS"));
    EXPECT_EQ(S(q7test::NotShownInside(*list, *d.main)), "");
    EXPECT_EQ(list->topLevelItemCount(), 0);
    // The equipment the imported position works with.
    QString code, name;
    {
        // The cache is shared with the calculation, so it is read under the data's lock. Code and
        // name are copied out, and the lock ends with the block, before the dialog is opened.
        QMutexLocker locker(&w->Data().Lock);
        TRmsSubCache* equipment = w->Data().RmsCache->S();
        ASSERT_GT(equipment->ByCode.Count(), 0);
        code = NakCodeToStr(equipment->ByCode.Get(0)->RmsKey);
        name = equipment->ByCode.Get(0)->RmsName;
    }
    d.modal->steps << [&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Pozycja kosztów jednorazowych sprzętu"));
        auto* edCode = dialog.findChild<QLineEdit*>(QStringLiteral("edCode"));
        ASSERT_NE(edCode, nullptr);
        // Equipment the estimate does not use is refused; the dialog stays for another code.
        edCode->setText(QStringLiteral("9999-99"));
        dialog.accept();
        // A refused accept() leaves the result unchanged. This is how the test sees that the
        // dialog did not close; the two messages are compared after it is done.
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        edCode->setText(code);
        dialog.findChild<QLineEdit*>(QStringLiteral("edQnt"))->setText(QStringLiteral("2"));
        dialog.findChild<QLineEdit*>(QStringLiteral("edDist"))->setText(QStringLiteral("12"));
        dialog.findChild<QLineEdit*>(QStringLiteral("edRate5"))->setText(QStringLiteral("100,00"));
        // A rate that is no number is refused, as in every other field; one of more decimals
        // than the file keeps is valued in its 4 as soon as it is left: 2 × (100 + 7 × 3.5007),
        // not 2 × (100 + 7 × 3.50072).
        auto* edRate1 = dialog.findChild<QLineEdit*>(QStringLiteral("edRate1"));
        edRate1->setText(QStringLiteral("trzy"));
        dialog.accept();
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        edRate1->setText(QStringLiteral("3,50072"));
        // setText() emits no textEdited(), so the signal a keystroke would send is given by hand.
        // The focus event after it stands for leaving the field, which is when the rate is cut to
        // the decimals kept.
        emit edRate1->textEdited(edRate1->text());
        QFocusEvent left(QEvent::FocusOut);
        QCoreApplication::sendEvent(edRate1, &left);
        // The kept rate gives 7 × 3.5007 = 24.5049 and so 124.5049, which is 124.50 to two places,
        // and twice that is 249.00. With the rate as typed, 124.50504 would round up to 124.51
        // instead.
        EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("edValue"))->text(), QStringLiteral("249,00"));
        edRate1->setText(QStringLiteral("3,50"));
        q7test::SaveScreenshot(dialog, QStringLiteral("kjs-dialog"));
        dialog.accept();
    };
    // Insert in the list, as "&Dodaj sprzęt" of its pop-up menu.
    list->setFocus();
    // Sent to the list itself, so the list's own handling of the Insert key is tested, not just
    // the menu command behind it.
    QKeyEvent insert(QEvent::KeyPress, Qt::Key_Insert, Qt::NoModifier);
    QCoreApplication::sendEvent(list, &insert);
    EXPECT_EQ(d.modal->names.last(), QStringLiteral("FQ7CAddKjs"));
    // One box for each refusal, in the order they were provoked. The corrected entries must add
    // none.
    EXPECT_EQ(d.NewBoxes(), (QStringList{QStringLiteral("Sprzęt o kodzie <9999-99> nie występuje w tym kosztorysie"),
                                         QStringLiteral("'trzy' nie jest poprawną wartością liczbową")}));
    ASSERT_EQ(list->topLevelItemCount(), 1);
    QTreeWidgetItem* item = list->topLevelItem(0);
    EXPECT_EQ(item->text(0), u'[' + code + QStringLiteral("] ") + name);
    EXPECT_EQ(item->text(1), QStringLiteral("2"));
    EXPECT_EQ(item->text(2), QStringLiteral("12"));
    EXPECT_EQ(item->text(3), QStringLiteral("100,00"));
    EXPECT_EQ(item->text(4), QStringLiteral("3,50"));
    EXPECT_EQ(w->Data().Kjs->Count(), 1);
    // The raw amount counts ten-thousandths: 3.50 × 10000 = 35000. Comparing it shows that the
    // last rate set was stored, and exactly, not merely displayed that way.
    EXPECT_EQ(w->Data().GetKjsRow(0).Cena1, q7::Currency::fromRaw(35000));
    EXPECT_EQ(w->StatusText(0), QStringLiteral("Zmieniony"));
}

// Switches two more letters on in the estimate's variant. VariantAnalysis depends on the result,
// since its new entry starts from the variant chosen here.
void Variant(Day& d)
{
    TMDIChild* w = d.Active();
    ASSERT_NE(w, nullptr);
    // "&Wariant obliczeń" of "&Edycja": letters B and D, with the main charges beside them.
    QStringList pages;
    d.modal->steps << [&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Wariant kosztorysu, zakres obliczeń, narzuty główne"));
        auto* tabs = dialog.findChild<QTabWidget*>(QStringLiteral("pcPages"));
        ASSERT_NE(tabs, nullptr);
        for (int i = 0; i < tabs->count(); ++i)
            pages << tabs->tabText(i);
        auto* list = dialog.findChild<QListWidget*>(QStringLiteral("clbVariants"));
        ASSERT_NE(list, nullptr);
        // One row for each letter from A to Z. Rows count from 0, so 1 and 3 below are B and D; A
        // is not touched here, yet it belongs to the expression checked in the status bar.
        ASSERT_EQ(list->count(), 26);
        for (int i : {1, 3})
            list->item(i)->setCheckState(Qt::Checked);
        EXPECT_EQ(S(q7test::NotShownInside(*list, dialog)), "");
        // A VAT rate whose VAT no amount holds is refused as it is typed; the rate stays.
        auto* vat = dialog.findChild<QLineEdit*>(QStringLiteral("edVat"));
        ASSERT_NE(vat, nullptr);
        // The rate is read before the bad value goes in, so the check does not depend on which
        // rate a new estimate starts with.
        const QString rate = vat->text();
        vat->setText(QStringLiteral("1e20"));
        // Both signals follow setText() by hand, as typing and then leaving the field would
        // produce them. The refusal has to restore the old text and raise one box, which is
        // compared at the end of the step.
        emit vat->textEdited(vat->text());
        emit vat->editingFinished();
        EXPECT_EQ(vat->text(), rate);
        q7test::SaveScreenshot(dialog, QStringLiteral("variant"));
        dialog.accept();
    };
    d.TriggerInWindow(QStringLiteral("mnuVariant"));
    ASSERT_FALSE(d.modal->names.isEmpty());
    EXPECT_EQ(d.modal->names.last(), QStringLiteral("FQ7CVariantMod"));
    EXPECT_EQ(pages.size(), 2) << S(pages.join(u'|'));
    EXPECT_EQ(w->StatusText(3), QStringLiteral("Wariant: +A+B+D"));
    EXPECT_TRUE(w->Data().IsModified());
    EXPECT_EQ(d.NewBoxes(), QStringList{QStringLiteral("Stawka VAT <1e20> poza zakresem od 0 do 100%")});
}

// Adds an entry to the list of variants and calculates the list. Two dialogs are queued because
// the second opens from inside the first: the steps are taken in the order in which dialogs
// appear, so the analysis window's comes before the entry's.
void VariantAnalysis(Day& d)
{
    TMDIChild* w = d.Active();
    ASSERT_NE(w, nullptr);
    const int entries = w->Data().VarList->Count();
    // "&Analiza wariantów" of "&Edycja": a new entry under the variant just chosen, then
    // "&Przelicz" over the whole estimate.
    QStringList results;
    int categories = -1;
    d.modal->steps << [&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Analiza wariantów kosztorysu"));
        auto* window = dynamic_cast<TFQ7CVarAnalise*>(&dialog);
        ASSERT_NE(window, nullptr);
        // Opens the entry's dialog and returns when that has been accepted, so the new entry is
        // already in the list when the calculation starts on the next line.
        window->acNew->trigger();
        window->bnCalculate->click();
        // The texts are copied while the dialog is open, as its list cannot be relied on once the
        // command has returned.
        for (int i = 0; i < window->lvVariants->topLevelItemCount(); ++i)
            results << window->lvVariants->topLevelItem(i)->text(5);
        categories = int(window->Bars().size());
        EXPECT_EQ(S(q7test::NotShownInside(*window->lvVariants, dialog)), "");
        q7test::SaveScreenshot(dialog, QStringLiteral("variant-analysis"));
        window->pcPages->setCurrentIndex(1);
        q7test::SaveScreenshot(dialog, QStringLiteral("variant-analysis-chart"));
        dialog.accept();
    };
    d.modal->steps << [&](QDialog& dialog) {
        EXPECT_EQ(dialog.objectName(), QStringLiteral("FQ7CVariantMod"));
        auto* description = dialog.findChild<QLineEdit*>(QStringLiteral("edDesc"));
        ASSERT_NE(description, nullptr);
        EXPECT_TRUE(description->isVisible());
        description->setText(QStringLiteral("Wariant B i D"));
        q7test::SaveScreenshot(dialog, QStringLiteral("variant-analysis-entry"));
        dialog.accept();
    };
    d.TriggerInWindow(QStringLiteral("mnuVarAnalysis"));
    ASSERT_EQ(w->Data().VarList->Count(), entries + 1);
    // The new entry goes to the end, so its index equals the number of entries there were before.
    const TQ7VarListItem* entry = w->Data().VarList->GetItem(entries);
    EXPECT_EQ(entry->Description, QStringLiteral("Wariant B i D"));
    EXPECT_EQ(entry->GetExpression(), QStringLiteral("+A+B+D"));
    ASSERT_EQ(results.size(), entries + 1);
    // The last row's figure is compared with the value held in the entry itself, which shows that
    // the calculation stored its result and did not just display it.
    EXPECT_EQ(results.last(), q7::formatFloat(QStringLiteral("#0.00"), ResultsValue(*entry->Results).toDouble()));
    EXPECT_EQ(categories, entries + 1);
    EXPECT_TRUE(w->Data().IsModified());
    EXPECT_EQ(d.NewBoxes(), QStringList());
}

// Opens the settings window and visits two of its pages, each of which docks a form. The titles of
// the docked forms are collected in the order visited and compared after the dialog closes.
void Settings(Day& d)
{
    QStringList docked;
    d.modal->steps << [&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Parametry programu"));
        auto* window = dynamic_cast<TFQ7CConfig*>(&dialog);
        ASSERT_NE(window, nullptr);
        auto* list = window->findChild<QListWidget*>();
        ASSERT_NE(list, nullptr);
        for (const char* caption : {"Baza danych (katalogi)", "Widok (kolory)"}) {
            // The row of the list is taken from the index of the setting, so this relies on the
            // list showing the settings in the same order as the configuration holds them.
            list->setCurrentRow(window->Config().IndexOf(QString::fromUtf8(caption)));
            QWidget* form = window->DockedForm();
            ASSERT_NE(form, nullptr) << caption;
            docked << form->windowTitle();
            EXPECT_EQ(S(q7test::NotShownInside(*form, *window)), "") << caption;
            q7test::SaveScreenshot(dialog, QStringLiteral("settings-") + form->objectName());
        }
        dialog.accept();
    };
    d.Trigger(QStringLiteral("mnuConfig"));
    ASSERT_FALSE(d.modal->names.isEmpty());
    EXPECT_EQ(d.modal->names.last(), QStringLiteral("FQ7CConfig"));
    EXPECT_EQ(docked, (QStringList{QStringLiteral("Bazy katalogów"), QStringLiteral("Konfiguracja kolorów")}));
    EXPECT_EQ(d.NewBoxes(), QStringList());
}

// A new estimate's title page: the fields the program ships, each named after its value.
void TitlePage(Day& d)
{
    d.Trigger(QStringLiteral("FileNew"));
    TMDIChild* w = d.Active();
    ASSERT_NE(w, nullptr);
    QTabWidget* tabs = w->PageControl();
    // Hidden tabs are passed over: a title page that exists but is not shown must count as missing
    // here.
    int title = -1;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == QStringLiteral("Strona tytułowa") && tabs->isTabVisible(i))
            title = i;
    // Gathered just for the failure message: the captions of the tabs in order, with "(-)" after
    // each hidden one.
    QStringList texts;
    for (int i = 0; i < tabs->count(); ++i)
        texts << tabs->tabText(i) + (tabs->isTabVisible(i) ? QString() : QStringLiteral("(-)"));
    ASSERT_EQ(title, 1) << S(texts.join(u'|'));
    tabs->setCurrentIndex(title);
    ASSERT_NE(w->TitlePage(), nullptr);
    EXPECT_GT(w->TitlePage()->FieldCount(), 10);
    auto* symbol = w->findChild<QLineEdit*>(QStringLiteral("KOSZTORYS_SYMBOL"));
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->toolTip(), QStringLiteral("Pole [KOSZTORYS_SYMBOL]"));
    EXPECT_NE(w->findChild<QWidget*>(QStringLiteral("KOSZTORYS_WARTOSC")), nullptr);
    EXPECT_NE(w->findChild<QWidget*>(QStringLiteral("KOSZTORYS_DATA")), nullptr);
    // One line high.
    EXPECT_EQ(S(q7test::NotShownInside(*symbol, *d.main, 16)), "");
    symbol->setText(QStringLiteral("K/1/2024"));
    // The typed value has to reach the estimate's data straight from the change of text. No signal
    // is sent by hand and the field is not left, so an edit cannot be lost when the user saves
    // from within the field.
    EXPECT_EQ(w->Data().GetTitleValue(QStringLiteral("KOSZTORYS_SYMBOL")), QVariant(QStringLiteral("K/1/2024")));
    EXPECT_EQ(d.NewBoxes(), QStringList());
}

// "&Parametry strony tytułowej": the field definitions' editor with the shipped fields. A field
// added there whose symbol the estimate file cannot hold as a name is refused where it is typed.
void TitlePageFields(Day& d)
{
    // Started at -1 and false, so that a dialog that never opens, or one without its list, fails
    // the checks after the command instead of passing unnoticed.
    int rows = -1;
    int rowsAfter = -1;
    bool refusedStayed = false;
    QString title;
    d.modal->steps << [&](QDialog& dialog) {
        title = dialog.windowTitle();
        auto* list = dialog.findChild<QTreeWidget*>(QStringLiteral("lvFields"));
        if (!list)
            return;
        rows = list->topLevelItemCount();
        q7test::SaveScreenshot(dialog, QStringLiteral("title-page-fields"));
        // Queued from inside the running dialog, because the next dialog to open is the one that
        // the Insert key brings up a few lines below.
        d.modal->steps << [&](QDialog& field) {
            field.findChild<QLineEdit*>(QStringLiteral("edSymbol"))->setText(QStringLiteral("Nazwa firmy"));
            field.accept();
            // A refusal means two things together: the dialog is still on screen and its result is
            // not Accepted. It is then rejected, so that control can return to the list.
            refusedStayed = field.isVisible() && field.result() != QDialog::Accepted;
            field.reject();
        };
        QKeyEvent insert(QEvent::KeyPress, Qt::Key_Insert, Qt::NoModifier);
        QApplication::sendEvent(list, &insert);
        rowsAfter = list->topLevelItemCount();
        dialog.reject();
    };
    d.Trigger(QStringLiteral("mnuFpPar"));
    // At least two names must be there before the last two are taken: the editor and, opened from
    // it, the dialog for a single field.
    ASSERT_GE(d.modal->names.size(), 2);
    EXPECT_EQ(d.modal->names.mid(d.modal->names.size() - 2),
              QStringList({QStringLiteral("FQ7CFpPar"), QStringLiteral("FQ7CFieldAdd")}));
    EXPECT_EQ(title, QStringLiteral("Parametry strony tytułowej"));
    TMDIChild* w = d.Active();
    ASSERT_NE(w, nullptr);
    // The editor must list as many definitions as the title page in the window has fields, since
    // both are built from the same set.
    EXPECT_EQ(rows, w->TitlePage()->FieldCount());
    EXPECT_TRUE(refusedStayed);
    EXPECT_EQ(rowsAfter, rows);
    EXPECT_EQ(d.NewBoxes(), QStringList(QStringLiteral(
                                "Symbol <Nazwa firmy> nie może być nazwą pola strony tytułowej: nazwa nie może zawierać odstępów")));
}

// "K&ontrahenci": the register in the frame; Insert adds a contractor through its dialog. A name
// with an emoji, which the database cannot keep, is refused with the dialog left open; the name
// typed again is stored.
void Contractors(Day& d)
{
    d.Trigger(QStringLiteral("mnuKon"));
    QMdiSubWindow* sub = d.main->MdiArea()->activeSubWindow();
    ASSERT_NE(sub, nullptr);
    QWidget* window = sub->widget();
    EXPECT_EQ(window->objectName(), QStringLiteral("Q7CKonChild"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Rejestr kontrahentów"));
    EXPECT_EQ(S(q7test::NotShownInside(*window, *d.main)), "");
    auto* grid = window->findChild<QTableView*>(QStringLiteral("Grid"));
    ASSERT_NE(grid, nullptr);
    d.modal->steps << [](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Dane kontrahenta"));
        dialog.findChild<QLineEdit*>(QStringLiteral("edSymbol"))->setText(QStringLiteral("BUDREM"));
        dialog.findChild<QLineEdit*>(QStringLiteral("edNIP"))->setText(QStringLiteral("526-000-00-00"));
        auto* name = dialog.findChild<QPlainTextEdit*>(QStringLiteral("edName"));
        name->setPlainText(QStringLiteral("Budrem Sp. z o.o. 😀"));
        dialog.findChild<QLineEdit*>(QStringLiteral("edCity"))->setText(QStringLiteral("Warszawa"));
        dialog.accept();
        // The emoji is refused here without closing the dialog. The same dialog is then corrected
        // and accepted, so the other fields filled in above must survive the refusal.
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        name->setPlainText(QStringLiteral("Budrem Sp. z o.o.\nOddział Warszawa"));
        dialog.accept();
    };
    QKeyEvent insert(QEvent::KeyPress, Qt::Key_Insert, Qt::NoModifier);
    QApplication::sendEvent(grid, &insert);
    ASSERT_EQ(grid->model()->rowCount(), 1);
    // The name was entered on two lines; in the grid, which shows one line per record, the line
    // break appears as a bullet (U+2022).
    EXPECT_EQ(grid->model()->index(0, 1).data().toString(), QStringLiteral("Budrem Sp. z o.o.\u2022Oddział Warszawa"));
    q7test::SaveScreenshot(*d.main, QStringLiteral("contractors"));
    // Closed again so that the register does not stay in front of the estimate; the events that
    // follow let the closing finish before the next step.
    sub->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(d.NewBoxes(), QStringList{QStringLiteral(
                                "Baza danych przechowuje teksty w stronie kodowej Windows-1250: znaki spoza niej zostałyby "
                                "zapisane jako \"?\".\n\r<Budrem Sp. z o.o. 😀> jako <Budrem Sp. z o.o. ?>\n\r"
                                "Zmień te znaki, by zapisać dane.")});
}

// "&Dane globalne": the registers of the global database; the ZUS view, then CPV codes read
// from a text file by the view's loader.
void GlobalRegisters(Day& d)
{
    d.Trigger(QStringLiteral("mnuGlb"));
    QMdiSubWindow* sub = d.main->MdiArea()->activeSubWindow();
    ASSERT_NE(sub, nullptr);
    QWidget* window = sub->widget();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Rejestry globalne"));
    auto* list = window->findChild<QComboBox*>(QStringLiteral("cbRegister"));
    ASSERT_NE(list, nullptr);
    // Chooses a register by its caption. The index is set and activated() sent as well, because a
    // change made from code does not emit the signal that a user's choice would.
    const auto choose = [&](const QString& name) {
        const int i = list->findText(name);
        ASSERT_GE(i, 0) << S(name);
        list->setCurrentIndex(i);
        emit list->activated(i);
    };
    choose(QStringLiteral("Składki ZUS"));
    QWidget* zus = window->findChild<QWidget*>(QStringLiteral("TFGlbZUS"));
    ASSERT_NE(zus, nullptr);
    EXPECT_TRUE(zus->isVisible());
    EXPECT_EQ(S(q7test::NotShownInside(*zus, *d.main)), "");
    q7test::SaveScreenshot(*d.main, QStringLiteral("global-zus"));

    const QString file = d.home + QStringLiteral("/cpv.txt");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // One record per line, the code and the name divided by a tab, in the Windows-1250 code page.
    // CpvCode builds on these two records and picks the second.
    f.write(q7::toCp1250(QStringLiteral("45000000\tRoboty budowlane\r\n45100000\tPrzygotowanie terenu pod budowę\r\n")));
    f.close();
    choose(QStringLiteral("Wspólny Słownik Zamówień (CPV)"));
    QWidget* cpv = window->findChild<QWidget*>(QStringLiteral("TFGlbCpv"));
    ASSERT_NE(cpv, nullptr);
    d.modal->steps << [&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Wczytywanie danych z pliku tekstowego"));
        dialog.findChild<QLineEdit*>(QStringLiteral("edFileName"))->setText(file);
        dialog.findChild<QPushButton*>(QStringLiteral("btnRead"))->click();
        // The records are taken in by the read button, so rejecting the dialog afterwards only
        // closes it. The two rows counted below show that they stay.
        dialog.reject();
    };
    auto* load = cpv->findChild<QToolButton*>(QStringLiteral("sbLoad"));
    ASSERT_NE(load, nullptr);
    load->click();
    auto* grid = cpv->findChild<QTableView*>(QStringLiteral("Grid"));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->model()->rowCount(), 2);
    q7test::SaveScreenshot(*d.main, QStringLiteral("global-cpv"));
    sub->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(d.NewBoxes(), QStringList());
}

// The estimate's CPV code chosen in "Wybór symbolu CPV".
void CpvCode(Day& d)
{
    TMDIChild* w = d.Active();
    ASSERT_NE(w, nullptr);
    // The code belongs to the estimate as a whole, so the root has to be the selected node when
    // the button is pressed.
    ASSERT_TRUE(d.Select(w, w->TreeView()->topLevelItem(0)));
    auto* button = w->findChild<QToolButton*>(QStringLiteral("btCpv"));
    ASSERT_NE(button, nullptr);
    d.modal->steps << [](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Wybór symbolu CPV"));
        auto* grid = dialog.findChild<QTableView*>(QStringLiteral("Grid"));
        ASSERT_NE(grid, nullptr);
        // The two records loaded by GlobalRegisters. Rows count from 0, so row 1 is the second of
        // them, whose code and name are checked below.
        ASSERT_EQ(grid->model()->rowCount(), 2);
        grid->setCurrentIndex(grid->model()->index(1, 0));
        dialog.accept();
    };
    button->click();
    EXPECT_EQ(w->findChild<QLineEdit*>(QStringLiteral("edCpvSymbol"))->text(), QStringLiteral("45100000"));
    EXPECT_EQ(w->findChild<QLineEdit*>(QStringLiteral("edCpvName"))->text(), QStringLiteral("Przygotowanie terenu pod budowę"));
    EXPECT_EQ(d.NewBoxes(), QStringList());
}

// "&Import cen": the wizard opens on its first page.
void PriceImport(Day& d)
{
    d.modal->steps << [](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Import cen"));
        EXPECT_TRUE(dialog.findChild<QRadioButton*>(QStringLiteral("rbMaterials"))->isChecked());
        dialog.reject();
    };
    d.Trigger(QStringLiteral("mnuImpPrice"));
    ASSERT_FALSE(d.modal->names.isEmpty());
    EXPECT_EQ(d.modal->names.last(), QStringLiteral("Q7CImpPrice"));
    EXPECT_EQ(d.NewBoxes(), QStringList());
}

// The register of inputs from "&Rejestry": a new input with its new group, then the register
// written to a file and the file taken in again.
void InputRegister(Day& d)
{
    // Adds an input to the user's register and passes the register through a file and back. Later
    // steps rely on what it leaves: NameSplit on the new group "Cement", and OwnInputs on the
    // input 123-1 being there already.
    d.Trigger(QStringLiteral("mnuRms"));
    QWidget* w = d.main->ActiveChildWidget();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->objectName(), QStringLiteral("FQ7CRmsChild"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Rejestr RMS"));
    auto* grid = w->findChild<QTableView*>(QStringLiteral("RmsDbGrid"));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(S(q7test::NotPlacedInside(*grid, *d.main)), "");
    d.modal->steps << [](QDialog& dialog) {
        EXPECT_EQ(dialog.objectName(), QStringLiteral("FQ7CAddRms"));
        const std::pair<const char*, const char*> fields[] = {
            {"edSymbol", "123-1"}, {"edUnit", "kg"}, {"edGroup", "Cement"}, {"edDetails", "portlandzki 32,5"}};
        // Typed: the dialog opens on the current input, whose group a typed name replaces.
        for (const auto& [name, text] : fields) {
            auto* e = dialog.findChild<QLineEdit*>(QLatin1String(name));
            ASSERT_NE(e, nullptr) << name;
            e->setText(QString::fromUtf8(text));
            // The dialog reacts to typing, and setText() alone does not count as typing. Without
            // this signal a field could show the new text while the dialog kept working with the
            // old one.
            emit e->textEdited(e->text());
        }
        dialog.accept();
    };
    // Appended before the key is sent, as the question about the new group comes up while the
    // dialog is being accepted.
    d.prompts->answers << q7::BtnYes;   // the group is new
    QKeyEvent insert(QEvent::KeyPress, Qt::Key_Insert, Qt::NoModifier);
    QApplication::sendEvent(grid, &insert);
    EXPECT_EQ(d.NewBoxes(), QStringList{QStringLiteral("Grupa <Cement> nie istnieje.\n\rCzy dopisać grupę o takiej nazwie do rejestru?")});
    ASSERT_GE(grid->model()->rowCount(), 1);
    // The grid joins the group's name and the details into one name: "Cement" and "portlandzki
    // 32,5" were entered in separate fields.
    EXPECT_EQ(grid->model()->data(grid->currentIndex().siblingAtColumn(2)).toString(), QStringLiteral("Cement portlandzki 32,5"));
    // The code is padded with zeros to seven digits and the number after the dash is kept, so
    // "123-1" becomes "0000123-1".
    EXPECT_EQ(grid->model()->data(grid->currentIndex().siblingAtColumn(0)).toString(), QStringLiteral("0000123-1"));

    const QString file = d.documents + QStringLiteral("/rejestr.q7r");
    d.modal->steps << [&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Parametry eksportu"));
        dialog.findChild<QLineEdit*>(QStringLiteral("leTemplate"))->setText(file);
        dialog.findChild<QPushButton*>(QStringLiteral("bnExport"))->click();
        q7test::SaveScreenshot(dialog, QStringLiteral("register-export"));
        dialog.reject();
    };
    d.Trigger(QStringLiteral("mnuExportXml"));
    EXPECT_TRUE(QFile::exists(file));
    // The file just written is handed to the import, so the export's format is tested by the
    // program's own reader.
    d.prompts->files << file;
    d.modal->steps << [](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Parametry importu rejestru RMS"));
        auto* import = dialog.findChild<QPushButton*>(QStringLiteral("bnImport"));
        ASSERT_NE(import, nullptr);
        EXPECT_TRUE(import->isEnabled());
        import->click();
        q7test::SaveScreenshot(dialog, QStringLiteral("register-import"));
        dialog.reject();
    };
    d.Trigger(QStringLiteral("mnuImportXml"));
    EXPECT_EQ(d.modal->names.last(), QStringLiteral("FQ7CRmsImport"));
    EXPECT_EQ(d.NewBoxes(), QStringList());
}

// The groups and the Sekocenbud records, each in its window.
void GroupsAndSekocenbud(Day& d)
{
    d.Trigger(QStringLiteral("mnuHad"));
    QWidget* groups = d.main->ActiveChildWidget();
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(groups->windowTitle(), QStringLiteral("Grupy nakładów RMS"));
    auto* grid = groups->findChild<QTableView*>(QStringLiteral("HadDBGrid"));
    ASSERT_NE(grid, nullptr);
    // The number depends on the order of the day: the groups of the catalogue read in an earlier
    // step and the one from InputRegister. A step that adds a group before this one changes it.
    EXPECT_EQ(grid->model()->rowCount(), 7);   // the example catalogue's six of materials and the one the register made
    d.Trigger(QStringLiteral("mnuSek"));
    QWidget* sek = d.main->ActiveChildWidget();
    ASSERT_NE(sek, nullptr);
    EXPECT_EQ(sek->windowTitle(), QStringLiteral("Rejestr Sekcenbud"));
    EXPECT_EQ(S(q7test::NotPlacedInside(*sek->findChild<QTableView*>(QStringLiteral("SekDbGrid")), *d.main)), "");
    EXPECT_EQ(d.NewBoxes(), QStringList());
}

// An input brought over whole from older data (its full name in the details, in the group of
// own inputs whose name begins with "*") is divided by "Podział nazw nakładów RMS": the header
// proposed is the group the name begins with, and the input goes there.
void NameSplit(Day& d)
{
    TFQ7CDataSql* sql = d.main->DataSql();
    ASSERT_NE(sql, nullptr);
    // As the import of the DOS program's own inputs files them.
    sql->RefreshMainTransaction();
    // The group is inserted first because the input needs its identifier: the procedure returns it
    // in HAD_ID, which is read when the input's parameters are set.
    TFbStoredProc& had = sql->Proc(QStringLiteral("HAD_INSERT"));
    had.ClearParams();
    // The asterisk at the start is what marks the group as one of own inputs. The same name is
    // expected again in OwnInputs.
    had.SetParam(QStringLiteral("HAD_NAME"), TFbParam::String(QStringLiteral("*********** <Nakłady własne> ***********")));
    had.SetParam(QStringLiteral("HAD_TYPE"), TFbParam::Integer(20));
    had.ExecProc();
    TFbStoredProc& rms = sql->Proc(QStringLiteral("RMS_INSERT"));
    rms.ClearParams();
    rms.SetParam(QStringLiteral("RMS_HADID"), TFbParam::Integer(had.ParamByName(QStringLiteral("HAD_ID")).AsInteger()));
    rms.SetParam(QStringLiteral("RMS_TYPE"), TFbParam::Integer(20));
    // A code that no other step uses. The query at the end finds the record by it alone.
    rms.SetParam(QStringLiteral("RMS_ETO"), TFbParam::String(QStringLiteral("0000778")));
    rms.SetParam(QStringLiteral("RMS_PFX"), TFbParam::Integer(0));
    rms.SetParam(QStringLiteral("RMS_UNIT"), TFbParam::Integer(33));
    rms.SetParam(QStringLiteral("RMS_DETAILS"), TFbParam::String(QStringLiteral("Cement hutniczy 42,5")));
    rms.SetParam(QStringLiteral("RMS_FLAGS"), TFbParam::Integer(0));
    rms.SetParam(QStringLiteral("RMS_STATE"), TFbParam::String(QStringLiteral("U")));
    rms.ExecProc();
    // Makes both records visible to other transactions before the command runs, while the
    // program's main transaction stays usable.
    sql->Q7CTransaction.CommitRetaining();

    d.modal->steps << [](QDialog& dialog) {
        EXPECT_EQ(dialog.objectName(), QStringLiteral("FQ7CRmsDivide"));
        auto* header = dialog.findChild<QLineEdit*>(QStringLiteral("edRmsHeader"));
        auto* details = dialog.findChild<QLineEdit*>(QStringLiteral("edRmsDetails"));
        ASSERT_TRUE(header && details);
        EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("stRmsName"))->text(), QStringLiteral("Cement hutniczy 42,5"));
        // "Cement" is a group in the register since InputRegister, so the full name can be divided
        // after its first word. The rest, without the space, becomes the details.
        EXPECT_EQ(header->text(), QStringLiteral("Cement"));
        EXPECT_EQ(details->text(), QStringLiteral("hutniczy 42,5"));
        q7test::SaveScreenshot(dialog, QStringLiteral("name-split"));
        dialog.accept();
    };
    d.Trigger(QStringLiteral("mnuRmsDivide"));
    EXPECT_EQ(d.NewBoxes(), QStringList{QStringLiteral("Zmieniono podział nazwy nakładów: 1 z 1.")});
    // Read in a transaction of its own, begun after the command, so it sees what has really been
    // committed and not what the program merely shows.
    TFbTransaction t(sql->Q7CDatabase);
    t.StartTransaction();
    TFbQuery q(sql->Q7CDatabase, t);
    q.SetSQL(QStringLiteral("select HAD_NAME, RMS_DETAILS from RMS join HAD on HAD_ID = RMS_HADID where RMS_ETO = '0000778'"));
    q.Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.Field(0).AsString().trimmed(), QStringLiteral("Cement"));
    EXPECT_EQ(q.Field(1).AsString().trimmed(), QStringLiteral("hutniczy 42,5"));
    q.Close();
    t.Commit();
}

void PriceLists(Day& d)
{
    // Back in the estimate imported and saved in the morning.
    TMDIChild* w = d.BackToEstimate(d.remembered.value(QStringLiteral("file")));
    // Other register windows have been in front since the morning, so the estimate is raised
    // first; from here on w is the active window that TriggerInWindow works on.
    ASSERT_NE(w, nullptr);
    TQ7CPricesPage* page = w->PricesPage();
    w->PageControl()->setCurrentWidget(page);
    EXPECT_EQ(w->PageControl()->tabText(w->PageControl()->currentIndex()), QStringLiteral("Cenniki"));
    EXPECT_EQ(S(q7test::NotShownInside(*page->lvPrices, *d.main)), "");
    // The imported estimate has none.
    EXPECT_EQ(page->lvPrices->topLevelItemCount(), 0);
    // "&Dołącz cennik": the chooser of the database's lists, where the user makes a new one
    // ("&Nowy") and chooses it.
    d.modal->steps << [&](QDialog& chooser) {
        EXPECT_EQ(chooser.windowTitle(), QStringLiteral("Lista cenników"));
        // Opens the dialog for a new price list, served by the second step queued below, and
        // returns when it has been accepted. The new list can therefore be looked up directly
        // afterwards.
        chooser.findChild<QPushButton*>(QStringLiteral("btnNew"))->click();
        auto* list = chooser.findChild<QListWidget*>(QStringLiteral("lvPrices"));
        ASSERT_NE(list, nullptr);
        const QList<QListWidgetItem*> found = list->findItems(QStringLiteral("BUD-2024"), Qt::MatchExactly);
        // Exactly one match: none would mean that the chooser did not refresh after the new list
        // was made, two that it was entered twice.
        ASSERT_EQ(found.size(), 1);
        list->setCurrentItem(found.first());
        q7test::SaveScreenshot(chooser, QStringLiteral("price-list-chooser"));
        chooser.accept();
    };
    d.modal->steps << [](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Parametry cennika (bazy cenowej)"));
        dialog.findChild<QLineEdit*>(QStringLiteral("edPrcSymbol"))->setText(QStringLiteral("BUD-2024"));
        dialog.findChild<QLineEdit*>(QStringLiteral("edPrcName"))->setText(QStringLiteral("Ceny budowy 2024"));
        dialog.accept();
    };
    page->lvPrices->setFocus();
    d.TriggerInWindow(QStringLiteral("mnuPriceAttach"));
    // The names are recorded as the dialogs open, so the chooser stands before the dialog that it
    // opened itself.
    EXPECT_EQ(d.modal->names.mid(d.modal->names.size() - 2),
              (QStringList{QStringLiteral("FQ7CPriceSel"), QStringLiteral("FQ7CAddPrc")}));
    ASSERT_EQ(page->lvPrices->topLevelItemCount(), 1);
    EXPECT_EQ(page->lvPrices->topLevelItem(0)->text(0), QStringLiteral("BUD-2024"));
    EXPECT_EQ(w->Data().Prices->GetName(0), QStringLiteral("BUD-2024"));
    EXPECT_EQ(w->StatusText(0), QStringLiteral("Zmieniony"));
    // The lowest price of the lists from now on.
    page->rgChoice->button(1)->click();
    // The button's id in the group is at the same time the mode stored with the estimate's price
    // lists.
    EXPECT_EQ(w->Data().Prices->ChoiceMode, 1);
    EXPECT_EQ(d.NewBoxes(), QStringList());
}

// Works on the page of the estimate's inputs as someone at the keyboard would: finds a material by
// typing the start of its name and enters a price for it. The price has to arrive in the grid and
// in the database's price list, which PriceLists attached earlier.
void InputCache(Day& d)
{
    TMDIChild* w = d.Active();
    ASSERT_NE(w, nullptr);
    TQ7CRmsPage* page = w->RmsPage();
    w->PageControl()->setCurrentWidget(page);
    EXPECT_EQ(w->PageControl()->tabText(w->PageControl()->currentIndex()), QStringLiteral("RMS"));
    EXPECT_EQ(S(q7test::NotShownInside(*page->Grid(), *d.main)), "");
    TQ7CRmsCacheModel* model = page->Model();
    // Materials by name; the estimate's cement, which the user's register holds too.
    page->KindTabs()->setCurrentIndex(1);
    page->SortBox()->setCurrentIndex(2);
    // Each attached price list adds a column after the fixed ones. One list is attached, hence the
    // single extra column, headed by the list's symbol.
    ASSERT_EQ(model->columnCount(), TQ7CRmsCacheModel::ColFirstList + 1);
    EXPECT_EQ(model->headerData(TQ7CRmsCacheModel::ColFirstList, Qt::Horizontal).toString(), QStringLiteral("BUD-2024"));
    TRmsCode cement;
    {
        QMutexLocker locker(&w->Data().Lock);
        TRmsCache& cache = *w->Data().RmsCache;
        // The key is copied out under the lock and used after it. The comparison respects case, so
        // it finds the imported estimate's "cement" and not a name beginning with a capital.
        for (TRmsNode* n : cache.M()->ByNumber.Items())
            if (n->RmsName.startsWith(QStringLiteral("cement")))
                cement = n->RmsKey;
    }
    ASSERT_FALSE(cement.Code.isEmpty());
    {
        TFQ7CDataSql& sql = *d.main->DataSql();
        TFbTransaction& tr = sql.Q7CTransaction;
        // The program's main transaction is used here, and one that is already open is ended first
        // so that the insert starts from a clean state. After the commit it is started again, so
        // the program finds it running.
        if (tr.InTransaction())
            tr.Commit();
        tr.StartTransaction();
        TFbStoredProc& p = sql.Proc(QStringLiteral("RMS_INSERT"));
        p.ClearParams();
        p.SetParam(QStringLiteral("RMS_HADID"), TFbParam::Integer(0));
        p.SetParam(QStringLiteral("RMS_TYPE"), TFbParam::Integer(20));
        // Code and number together make up the key, so both are taken from the estimate's cement.
        // With either one different, the register's record would not be the same input.
        p.SetParam(QStringLiteral("RMS_ETO"), TFbParam::String(cement.Code));
        p.SetParam(QStringLiteral("RMS_PFX"), TFbParam::Integer(cement.Number));
        p.SetParam(QStringLiteral("RMS_UNIT"), TFbParam::Integer(0));
        p.SetParam(QStringLiteral("RMS_DETAILS"), TFbParam::String(QStringLiteral("cement portlandzki")));
        p.SetParam(QStringLiteral("RMS_FLAGS"), TFbParam::Integer(0));
        p.SetParam(QStringLiteral("RMS_STATE"), TFbParam::String(QStringLiteral("A")));
        p.ExecProc();
        tr.Commit();
        tr.StartTransaction();
    }
    // Keys as the keyboard gives them: each character with its text.
    const auto type = [](QWidget* target, const QString& text) {
        for (QChar ch : text) {
            // ASCII letters and digits have key codes equal to their capital's character code, so
            // 'c' becomes Key_C. Other characters, such as the comma in a price, go out as an
            // unknown key and are carried by the event's text.
            const Qt::Key key = ch.isLetterOrNumber() && ch.unicode() < 128 ? Qt::Key(ch.toUpper().unicode()) : Qt::Key_unknown;
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(target, &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(target, &release);
            // Events are handled after each character, since the first one may open an editor that
            // has to exist before the next is typed.
            QCoreApplication::processEvents();
        }
    };
    // Typed on the grid: the search finds the cement by the beginning of its name.
    TQ7CRmsGrid* grid = page->Grid();
    grid->setFocus();
    grid->setCurrentIndex(model->index(0, TQ7CRmsCacheModel::ColName));
    // The first character goes to the grid, which opens its search field; the rest must go to that
    // field, as the keyboard focus would take them. That is why the word is typed in two parts.
    type(grid, QStringLiteral("c"));
    ASSERT_NE(grid->LocalSearch(), nullptr);
    type(grid->LocalSearch(), QStringLiteral("em"));
    const int row = grid->currentIndex().row();
    ASSERT_GE(row, 0);
    EXPECT_EQ(model->Row(row).Key.Code, cement.Code);
    // Its price in the attached list: typed into the list's column and posted with Enter.
    const QModelIndex cell = model->index(row, TQ7CRmsCacheModel::ColFirstList);
    grid->setCurrentIndex(cell);
    // The same division as in the search: "3" opens the cell's editor and is kept in it, "99,50"
    // follows there, and together they make 399,50.
    type(grid, QStringLiteral("3"));
    QWidget* editor = grid->indexWidget(cell);
    ASSERT_NE(editor, nullptr);
    type(editor, QStringLiteral("99,50"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(editor, &enter);
    // Several rounds, so that work queued while the price is being posted is also done before the
    // grid is read.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    // The row is asked for again and not taken from before, because posting a price may move the
    // current row.
    EXPECT_EQ(model->data(model->index(grid->currentIndex().row(), TQ7CRmsCacheModel::ColFirstList)).toString(),
              QStringLiteral("399,50"));
    // Read from the store that the whole program shares, by the list's symbol and the input's key,
    // so the price is known to be in the list and not just in the page's model.
    TQ7CSqlPriceData& store = *d.main->PriceData();
    EXPECT_EQ(store.GetPrice(store.IndexOfPriceList(QStringLiteral("BUD-2024")), cement),
              std::optional(q7::Currency::fromDouble(399.5)));
    EXPECT_EQ(w->StatusText(0), QStringLiteral("Zmieniony"));
    q7test::SaveScreenshot(*d.main, QStringLiteral("input-cache"));
    EXPECT_EQ(d.NewBoxes(), QStringList());
}

// The estimate printed through the shipped template: the print command opens "Wydruk
// kosztorysu", the run fills the report through the engine and the preview shows its pages.
void Printout(Day& d)
{
    // Queues two dialogs: the print dialog, and the preview that its run button opens. The preview
    // is answered while click() is still running, so the log read after the click covers the whole
    // run.
    TMDIChild* w = d.Active();
    ASSERT_NE(w, nullptr);
    int pages = 0;
    QString log;
    d.modal->steps << [&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Wydruk kosztorysu"));
        auto* run = dialog.findChild<QPushButton*>(QStringLiteral("bnPrint"));
        auto* title = dialog.findChild<QCheckBox*>(QStringLiteral("cbTitlePage"));
        auto* total = dialog.findChild<QCheckBox*>(QStringLiteral("cbTotal"));
        auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("leTemplate"));
        ASSERT_TRUE(run && title && total && edit);
        // A fresh install offers the template it ships.
        EXPECT_EQ(edit->text(), QStringLiteral("Q7-Kosztorys"));
        title->setChecked(true);
        total->setChecked(true);
        q7test::SaveScreenshot(dialog, QStringLiteral("print-dialog"));
        run->click();
        log = dialog.findChild<QPlainTextEdit*>(QStringLiteral("RichEdit"))->toPlainText();
        dialog.reject();
    };
    d.modal->steps << [&](QDialog& preview) {
        EXPECT_EQ(preview.objectName(), QStringLiteral("FQ7CV5Prv"));
        // The count stays at 0 when the dialog is not the preview, and the check for at least two
        // pages after the command then fails and prints the log.
        if (auto* p = dynamic_cast<TFQ7CV5Prv*>(&preview))
            pages = p->PageCount();
        q7test::SaveScreenshot(preview, QStringLiteral("print-preview"));
        preview.reject();
    };
    d.Trigger(QStringLiteral("mnuPrint"));
    EXPECT_TRUE(d.modal->names.contains(QStringLiteral("FQ7CPrnPB")));
    // The title page takes one page and the estimate at least one more.
    EXPECT_GE(pages, 2) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Formatowanie raportu"))) << log.toStdString();
    EXPECT_EQ(d.NewBoxes(), QStringList());
}

// The estimate as an HTML page: File > Export opens "Eksport kosztorysu" on the estimate's
// file with ".html"; the page, with its title page, lands beside the estimate and is opened in
// the browser (caught here).
void HtmlExport(Day& d)
{
    TMDIChild* w = d.Active();
    ASSERT_NE(w, nullptr);
    const QString expected = QFileInfo(w->FileName()).path() + u'/' + QFileInfo(w->FileName()).completeBaseName()
        + QStringLiteral(".html");
    // Removes a page left by an earlier run, so that the file examined below can only come from
    // this export.
    QFile::remove(expected);
    UrlRecorder browser;
    // From here on, file addresses are delivered to the recorder instead of a real browser. The
    // recorder is a local object, so the handler has to be removed again before the function ends.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &browser, "open");
    // The page goes to the system's URL handling (caught above), not to the opener program.
    const QString opener = BrowserProgram();
    // BrowserProgram() gives access to the setting itself, so it can be emptied here and restored
    // below. A failed check inside the dialog step leaves only that step, so the restoring lines
    // are reached all the same.
    BrowserProgram().clear();
    QString log, shown;
    d.modal->steps << [&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Eksport kosztorysu"));
        auto* run = dialog.findChild<QPushButton*>(QStringLiteral("bnPrint"));
        auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("leTemplate"));
        auto* title = dialog.findChild<QCheckBox*>(QStringLiteral("cbTitlePage"));
        auto* total = dialog.findChild<QCheckBox*>(QStringLiteral("cbTotal"));
        auto* browse = dialog.findChild<QCheckBox*>(QStringLiteral("cbRunExplorer"));
        auto* mail = dialog.findChild<QCheckBox*>(QStringLiteral("cbSendMail"));
        ASSERT_TRUE(run && edit && title && total && browse && mail);
        EXPECT_EQ(run->text(), QStringLiteral("&Eksport"));
        shown = edit->text();
        title->setChecked(true);
        total->setChecked(true);
        browse->setChecked(true);
        // Switched off explicitly, so that the run does not depend on a choice remembered from
        // elsewhere and sends nothing.
        mail->setChecked(false);
        q7test::SaveScreenshot(dialog, QStringLiteral("export-dialog"));
        run->click();
        log = dialog.findChild<QPlainTextEdit*>(QStringLiteral("RichEdit"))->toPlainText();
        q7test::SaveScreenshot(dialog, QStringLiteral("export-dialog-done"));
        dialog.reject();
    };
    d.Trigger(QStringLiteral("mnuExport"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    BrowserProgram() = opener;
    EXPECT_TRUE(d.modal->names.contains(QStringLiteral("FQ7CPrnPB")));
    EXPECT_EQ(shown, expected);
    // Stricter than in Printout: the line has to be the last one, so any message after the
    // formatting, such as an error, makes the check fail.
    EXPECT_TRUE(log.endsWith(QStringLiteral("Formatowanie raportu"))) << log.toStdString();
    // Exactly one address: the page is opened once, and it is the file beside the estimate.
    EXPECT_EQ(browser.opened, QList<QUrl>{QUrl::fromLocalFile(expected)});
    QFile page(expected);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString text = q7::fromCp1250(page.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("<!DOCTYPE HTML PUBLIC"))) << S(text.left(200));
    EXPECT_TRUE(text.contains(QStringLiteral("charset=windows-1250")));
    EXPECT_TRUE(text.contains(QStringLiteral("<div class=\"STRONA_TYTULOWA\">")));
    EXPECT_TRUE(text.contains(QStringLiteral("<div class=\"TSUMY\">")));
    const TQ7Node* root = w->Data().Nodes->Root;
    ASSERT_NE(root, nullptr);
    // The title is escaped before comparing, because characters such as & or < must stand in the
    // page as entities.
    EXPECT_TRUE(text.contains(QStringLiteral("<td class=\"GLOWNY_SRODEK\">") + root->Title.toHtmlEscaped()));
    EXPECT_TRUE(text.trimmed().endsWith(QStringLiteral("</html>")));
    EXPECT_EQ(S(HtmlPageFaults(expected)), "");
    EXPECT_EQ(d.NewBoxes(), QStringList());
}

// New positions: F11 opens the table edit on the window's catalogue and Esc leaves it; the
// user's own position goes in after the current one, and a material of the user's own joins
// it through the inputs grid's menu.
void NewPositions(Day& d)
{
    // Besides checking the two ways to a new position, this step leaves the user's own position
    // current with a single material. InputsShownAtOnce, next in the list, starts from exactly
    // that state.
    TMDIChild* w = d.Active();
    ASSERT_NE(w, nullptr);
    QTreeWidgetItem* item = d.Item(w, QStringLiteral("Wykop"));
    ASSERT_TRUE(d.Select(w, item));
    d.main->SetKnrSymbol(QStringLiteral("KNR 2-02"));
    d.Trigger(QStringLiteral("tbNewPos"));
    EXPECT_EQ(w->PosPanel()->edCatalog->text(), QStringLiteral("KNR 2-02"));
    // While the table number is being entered, the tree is locked and the table field open, so no
    // other position can be chosen halfway. Cancelling has to lead back to the position selected
    // before.
    ASSERT_TRUE(w->NewPositionMode());
    EXPECT_FALSE(w->TreeView()->isEnabled());
    EXPECT_TRUE(w->PosPanel()->edTable->isEnabled());
    w->CancelNewPosition();
    EXPECT_FALSE(w->NewPositionMode());
    EXPECT_EQ(w->CurNode()->Title, QStringLiteral("Wykop"));

    d.TriggerInWindow(QStringLiteral("mnuEmptyPos"));
    auto* own = dynamic_cast<TQ7DatNode*>(w->CurNode());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->Catalogue, QStringLiteral("Pozycja"));
    // The new position becomes a neighbour of the one selected, under the same parent, and not its
    // child.
    EXPECT_EQ(own->Parent, static_cast<TQ7CTreeItem*>(item)->Node->Parent);
    d.modal->steps << [](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Dane nakładu"));
        dialog.findChild<QRadioButton*>(QStringLiteral("rbLocal"))->click();
        auto* code = dialog.findChild<QLineEdit*>(QStringLiteral("edCode"));
        code->setText(QStringLiteral("12"));
        emit code->textEdited(code->text());
        dialog.findChild<QLineEdit*>(QStringLiteral("edUnit"))->setText(QStringLiteral("szt."));
        dialog.findChild<QPlainTextEdit*>(QStringLiteral("edName"))->setPlainText(QStringLiteral("Kotwa stalowa"));
        dialog.accept();
    };
    QMenu* menu = w->InputsMenu();
    ASSERT_NE(menu, nullptr);
    // The menu is never really opened here, so the signal is sent by hand. Windows commonly bring
    // their items up to date on it, and the item's enabled state is checked below.
    emit menu->aboutToShow();
    QAction* add = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("&M - dodaj materiał"))
            add = a;
    ASSERT_NE(add, nullptr);
    ASSERT_TRUE(add->isEnabled());
    add->trigger();
    // The input counts in the position's data; the grid's row count after it shows that the window
    // has followed without the position being selected anew.
    ASSERT_EQ(own->Naks->GetCount(), 1);
    EXPECT_EQ(own->Naks->GetItem(0)->GetName(), QStringLiteral("Kotwa stalowa"));
    EXPECT_EQ(w->InputsGrid()->model()->rowCount(), 1);
    EXPECT_TRUE(w->Data().IsModified());
    EXPECT_EQ(d.NewBoxes(), QStringList());
}

// A catalogue file opened from the main window goes into the SQL base under the designation
// the user confirms; the register lists it and saves it to a file of its own.
void CatalogueRegister(Day& d)
{
    const QString in = d.documents + QStringLiteral("/KNR-D.q7k");
    {
        QFile f(in);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A minimal catalogue of one element with one item and its table. The title's words and
        // the table number matter later: CatalogueSearch looks for them.
        f.write(q7::toCp1250(QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>\r"
            "<KATALOG symbol=\"KNR-D\" oznaczenie=\"KNR-D\" opis=\"Roboty dniówkowe\">\r"
            "<ELEMENT symbol=\"01\" tytul=\"Roboty ziemne\"><POZYCJA><TYTUL>Wykopy ręczne w gruncie kategorii III</TYTUL>"
            "<PODSTAWA tabela=\"0101\"/></POZYCJA></ELEMENT></KATALOG>\r")));
    }
    d.modal->steps << [&](QDialog& dialog) {
        EXPECT_EQ(dialog.objectName(), QStringLiteral("FQ7CKnrAdd"));
        auto* add = dynamic_cast<TFQ7CKnrAdd*>(&dialog);
        ASSERT_NE(add, nullptr);
        EXPECT_EQ(add->edKnrSymbol->text(), QStringLiteral("KNR-D"));
        // The designation is changed while the symbol stays "KNR-D". Finding "KNR-D 2024" in the
        // register and in the written file proves that the user's entry was used and not the one
        // from the file.
        add->edKnrSign->setText(QStringLiteral("KNR-D 2024"));
        q7test::SaveScreenshot(dialog, QStringLiteral("catalogue-head"));
        dialog.accept();
    };
    // Opened by the same route as files named on the command line, not through the File menu.
    d.main->OpenCommandLineFiles({in});
    EXPECT_EQ(d.NewBoxes(), QStringList());

    const QString out = d.documents + QStringLiteral("/zapis");
    d.modal->steps << [&](QDialog& dialog) {
        auto* w = dynamic_cast<TFQ7CKnr*>(&dialog);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Rejestr katalogów"));
        EXPECT_EQ(S(q7test::NotShownInside(*w->Grid(), *w)), "");
        // The prefix is given in small letters on purpose: it has to find "KNR-D 2024" whatever
        // the case. A negative result means that there is no such row.
        const int row = w->Model()->LocatePrefix(QStringLiteral("KNR_SIGN"), QStringLiteral("knr-d 2"));
        ASSERT_GE(row, 0);
        w->SetCurrentRow(row);
        q7test::SaveScreenshot(dialog, QStringLiteral("catalogue-register"));
        QAction* save = w->PopupMenu()->findChild<QAction*>(QStringLiteral("mnuSaveKnr"));
        ASSERT_TRUE(save && save->isEnabled());
        // Opens the second queued dialog, the one for the file name. It is finished when trigger()
        // returns, and only then is the register closed.
        save->trigger();
        dialog.reject();
    };
    d.modal->steps << [&](QDialog& dialog) {
        auto* save = dynamic_cast<TFQ7CSaveKnr*>(&dialog);
        ASSERT_NE(save, nullptr);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Zapis katalogu do pliku"));
        save->edFileName->setText(out);
        q7test::SaveScreenshot(dialog, QStringLiteral("catalogue-save"));
        dialog.accept();
    };
    d.Trigger(QStringLiteral("mnuKnr"));
    // The name was entered without an extension; the program has to add its own.
    QFile written(out + QStringLiteral(".q7k"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    EXPECT_TRUE(bytes.contains("oznaczenie=\"KNR-D 2024\"")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("tabela=\"0101\"")) << bytes.constData();
    EXPECT_EQ(d.NewBoxes(), QStringList());
}

// The catalogue search finds the table just read, in a window of its own inside the main
// window; the toolbar button brings the same window back.
void CatalogueSearch(Day& d)
{
    d.Trigger(QStringLiteral("mnuSearch"));
    QMdiSubWindow* sub = d.main->MdiArea()->activeSubWindow();
    ASSERT_NE(sub, nullptr);
    auto* w = dynamic_cast<TFQ7CSearch*>(sub->widget());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Przeszukiwanie katalogów"));
    w->edKnr->setText(QStringLiteral("knr-d"));
    // The two words do not stand side by side in the title "Wykopy ręczne w gruncie kategorii
    // III", and the case differs. The search therefore has to match each word separately.
    w->edTab->setText(QStringLiteral("wykopy kategorii"));
    w->bnSearch->click();
    // The search runs on while events are handled. Both conditions are needed, because the count
    // in the status line alone does not say that the search has ended.
    ASSERT_TRUE(d.WaitUntil([&] { return w->StatusPanel->text().startsWith(QStringLiteral("Znaleziono: ")) && !w->Searching(); }));
    EXPECT_EQ(w->StatusPanel->text(), QStringLiteral("Znaleziono: 1"));
    ASSERT_NE(w->StringGrid->item(0, 1), nullptr);
    EXPECT_EQ(w->StringGrid->item(0, 1)->text(), QStringLiteral("0101"));
    EXPECT_EQ(S(q7test::NotShownInside(*w->StringGrid, *d.main)), "");
    q7test::SaveScreenshot(*d.main, QStringLiteral("catalogue-search"));
    d.Trigger(QStringLiteral("tbSearch"));
    // The second command must bring back the window already there. Counting the search windows
    // below rules out that another one was opened behind it.
    EXPECT_EQ(d.main->MdiArea()->activeSubWindow(), sub);
    int searchWindows = 0;
    for (QMdiSubWindow* s : d.main->MdiArea()->subWindowList())
        searchWindows += dynamic_cast<TFQ7CSearch*>(s->widget()) != nullptr;
    EXPECT_EQ(searchWindows, 1);
    sub->close();
    EXPECT_EQ(d.NewBoxes(), QStringList());
}

// An estimate of the old DOS program, chosen in File > Open by its record file: it opens as a
// new ".q7x" estimate beside the others, its file on disk untouched.
void OldEstimate(Day& d)
{
    // Writes a sample of the old format to disk, its title page in a second file of the same base
    // name, and opens it with the ordinary open command.
    oefx::Sample s = oefx::sampleEstimate();
    const QString dat = d.documents + QStringLiteral("/STARY.DAT");
    s.b.write(QFile::encodeName(dat).toStdString());
    fx::writeFile(QFile::encodeName(d.documents + QStringLiteral("/STARY.PG")).toStdString(), oefx::titlePage(s.page));
    // The bytes are kept from before opening and compared at the end, which catches even a change
    // that leaves the file's length the same.
    const fx::Bytes before = fx::readFile(QFile::encodeName(dat).toStdString());
    const qsizetype windows = d.main->EstimateWindows().size();
    d.prompts->files = {dat};
    d.Trigger(QStringLiteral("FileOpen1"));
    EXPECT_EQ(d.NewBoxes(), QStringList{QStringLiteral("Kosztorys został wczytany poprawnie.\n\rAktualizacja cen w kosztorysie "
                                                       "została zablokowana.\n\rNie dołączono żadnych cenników globalnych.")});
    TMDIChild* w = d.Active();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(d.main->EstimateWindows().size(), windows + 1);
    // The new estimate takes the old file's folder and base name with the new extension, so a
    // later save would not write over the old file.
    EXPECT_EQ(w->FileName(), d.documents + QStringLiteral("/STARY.q7x"));
    ASSERT_NE(d.Item(w, QStringLiteral("Roboty ziemne")), nullptr);
    QTreeWidgetItem* position = d.Item(w, QStringLiteral("Wykopy"));
    ASSERT_NE(position, nullptr);
    ASSERT_TRUE(d.Select(w, position));
    EXPECT_EQ(w->PosPanel()->edCatalog->text(), QStringLiteral("KNR 2-01"));
    d.ExpectEstimateShown(w);
    EXPECT_EQ(fx::readFile(QFile::encodeName(dat).toStdString()), before);
}

// The registers of the DOS program in a folder the settings name: the own inputs the register
// lacks go in, filed in a group of their own, one long name shortened in its dialog; the input
// registered earlier in the day is not added again.
void OwnInputs(Day& d)
{
    const QString dos = d.documents + QStringLiteral("/DOS");
    QDir().mkpath(dos);
    ASSERT_NE(FQ7CConfig, nullptr);
    // No register in the folder yet: declining to make one is the one box.
    FQ7CConfig->StoreValue(FQ7CConfig->IndexOf(QStringLiteral("Folder bazy RMS")), dos);
    // The first of two runs: the folder holds no register yet, and the offer to make one is
    // declined. The run has to end there, with one box and no file.
    d.prompts->answers << q7::BtnNo;
    d.modal->steps << [](QDialog& dialog) {
        dialog.findChild<QPushButton*>(QStringLiteral("bnExecute"))->click();
        dialog.accept();
    };
    d.Trigger(QStringLiteral("mnuImpDosRmsNew"));
    EXPECT_EQ(d.NewBoxes(), QStringList{QStringLiteral("Brak bazy <RMS.DAT> - utworzyć?")});
    EXPECT_FALSE(QFileInfo::exists(dos + QStringLiteral("/RMS.DAT")));
    // Three inputs, each for one case: 123-1 is in the register since InputRegister and must not
    // be added again, 777 has a name too long for the register, and the third is of another kind.
    regfx::writeInputs(QFile::encodeName(dos).toStdString(),
                       {{20, 123, 1, 33, 0, 0, "CEM", "Cement z DOS"},
                        {20, 777, 0, 34, 0, 0, "WAP", "Wapno hydratyzowane w workach papierowych po 25 kg, dostawa na palecie "
                                                      "wraz z folia"},
                        {10, 12, 0, 149, 0, 0, "BET", "Betoniarz"}});
    ASSERT_NE(FQ7CConfig, nullptr);
    FQ7CConfig->StoreValue(FQ7CConfig->IndexOf(QStringLiteral("Folder bazy RMS")), dos);
    FQ7CConfig->StoreValue(FQ7CConfig->IndexOf(QStringLiteral("Folder bazy CEN")), dos);
    const std::string file = QFile::encodeName(dos + QStringLiteral("/RMS.DAT")).toStdString();
    const fx::Bytes before = fx::readFile(file);
    // Makes sure that the fixture was really written; otherwise the comparison of two empty
    // contents at the end would pass and prove nothing.
    ASSERT_FALSE(before.empty());
    QString asked;
    d.modal->steps << [&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Uzupełnianie bazy RMS"));
        auto* run = dialog.findChild<QPushButton*>(QStringLiteral("bnExecute"));
        ASSERT_NE(run, nullptr);
        run->click();
        q7test::SaveScreenshot(dialog, QStringLiteral("own-inputs"));
        dialog.accept();
    };
    // Opens from within the run started by the first step, for the input whose name is too long,
    // and returns the shortened name to it.
    d.modal->steps << [&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Modyfikacja nazwy nakładu"));
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("edName"));
        ASSERT_NE(name, nullptr);
        asked = name->text();
        name->setText(QStringLiteral("Wapno hydratyzowane 25 kg"));
        dialog.accept();
    };
    d.Trigger(QStringLiteral("mnuImpDosRmsNew"));
    // The name in the old register has 83 characters. The dialog offers it cut to 80 and leaves
    // the wording to the user.
    EXPECT_EQ(asked.size(), 80);
    const QStringList boxes = d.NewBoxes();
    // Compared from the second box on; the first is left out of the check.
    EXPECT_EQ(boxes.mid(1), (QStringList{QStringLiteral("Liczba rekordów w bazie RMS = 3"), QStringLiteral("Zawody"),
                                         QStringLiteral("Materiały"), QStringLiteral("Sprzęt")}));
    TFbDatabase& db = d.main->DataSql()->Q7CDatabase;
    TFbTransaction t(db);
    t.StartTransaction();
    TFbQuery q(db, t);
    // The left join keeps an input in the result even if it has no group, so a missing group would
    // show as an empty field and not as a missing row. Ordering by code makes the comparison with
    // the fixed list possible.
    q.SetSQL(QStringLiteral("select R.RMS_ETO, R.RMS_DETAILS, H.HAD_NAME from RMS R left join HAD H on H.HAD_ID = R.RMS_HADID "
                            "where R.RMS_TYPE = ? and R.RMS_ETO in ('0000123', '0000777') order by R.RMS_ETO"));
    q.SetParam(0, TFbParam::Integer(20));
    QStringList rows;
    for (q.Open(); !q.Eof(); q.Next())
        rows << q.Field(0).AsString().trimmed() + u':' + q.Field(1).AsString() + u':' + q.Field(2).AsString();
    q.Close();
    t.Commit();
    EXPECT_EQ(fx::readFile(file), before);
    // 0000123 keeps the details from InputRegister and not "Cement z DOS", which shows that the
    // existing input was left alone. 0000777 carries the shortened name and stands in the group of
    // own inputs.
    EXPECT_EQ(rows, (QStringList{QStringLiteral("0000123:portlandzki 32,5:Cement"),
                                 QStringLiteral("0000777:Wapno hydratyzowane 25 kg:*********** <Nakłady własne> ***********")}));
}

// "Import &danych z Q7": the old register of inputs, a price file and an old catalogue; the
// catalogue file goes to a folder the user chooses, the old files stay as they were.
void OldDataImport(Day& d)
{
    const QString dos = d.documents + QStringLiteral("/DOS");
    // A price for the input 777 of the old register written in OwnInputs. The file's name matters:
    // the import names the new price list after it.
    regfx::writePrices(QFile::encodeName(dos).toStdString(), "DOS", {{20, 777, 0, 34, 0, 1, 18.75, 0, 0, ""}});
    const QString knr = ConfigValue(QStringLiteral("Folder bazy KNR"));
    ASSERT_FALSE(knr.isEmpty());
    knrfix::Catalogue k;
    k.symbol = QStringLiteral("STARY");
    k.qst = "4 1 m3 Obj\x91to\x9E\x8D\r\n";
    // Records are keyed by number, with two more digits for each level: 1 holds 101, and that
    // holds 10101. The last one comes out as the table "010101", filled up to six digits.
    k.records[1].title = "Roboty ziemne";
    k.records[101].title = "Wykopy";
    // The literal is divided after the escape because a hexadecimal escape in C++ takes every hex
    // digit that follows. Undivided, the "c" would be read as part of the character's code.
    k.records[10101].title = "Wykop r\x91" "czny";
    // Refers to the line beginning with 4 in the text set above, so the two numbers have to stay
    // the same.
    k.records[10101].question = 4;
    k.records[10101].M = {{777, 0, 0.5}};
    k.Write(knr);
    const fx::Bytes rms = fx::readFile(QFile::encodeName(dos + QStringLiteral("/RMS.DAT")).toStdString());
    // Answers the question for the target folder. The new catalogue file is therefore looked for
    // in the documents folder further down, not beside the old one.
    d.prompts->files << d.documents;
    QStringList log;
    d.modal->steps << [&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Import baz danych ze starego systemu Q7"));
        auto check = [&](const char* list, const QString& item) {
            auto* l = dialog.findChild<QListWidget*>(QLatin1String(list));
            ASSERT_NE(l, nullptr) << list;
            const auto found = l->findItems(item, Qt::MatchExactly);
            ASSERT_EQ(found.size(), 1) << S(item);
            found[0]->setCheckState(Qt::Checked);
        };
        check("clbData", QStringLiteral("RMS"));
        check("clbPrices", QStringLiteral("DOS.CEN"));
        check("clbKnr", QStringLiteral("STARY.DAT"));
        dialog.findChild<QPushButton*>(QStringLiteral("bnExecute"))->click();
        log = dialog.findChild<QPlainTextEdit*>(QStringLiteral("RichEdit"))->toPlainText().split(u'\n');
        // After the run the ticks have to be gone from all three lists, which shows that each
        // chosen item was dealt with and that pressing the button again would not repeat it.
        for (const char* list : {"clbData", "clbPrices", "clbKnr"}) {
            auto* l = dialog.findChild<QListWidget*>(QLatin1String(list));
            for (int i = 0; i < l->count(); ++i)
                EXPECT_EQ(l->item(i)->checkState(), Qt::Unchecked) << list << " " << S(l->item(i)->text());
        }
        q7test::SaveScreenshot(dialog, QStringLiteral("old-data-import"));
        dialog.reject();
    };
    d.Trigger(QStringLiteral("mnuImpQ7Old"));
    // The log is split into lines, so this asks for one whole line equal to the name. It is the
    // full name of 83 characters from the old register, not the shortened one that the user gave.
    EXPECT_TRUE(log.contains(QStringLiteral("Wapno hydratyzowane w workach papierowych po 25 kg, dostawa na palecie wraz z folia")))
        << S(log.join(u'|'));
    EXPECT_TRUE(log.contains(QStringLiteral("Katalog <STARY> zapisano w pliku <%1>").arg(QDir::toNativeSeparators(d.documents + QStringLiteral("/STARY.q7k")))))
        << S(log.join(u'|'));
    EXPECT_EQ(d.NewBoxes(), QStringList());
    EXPECT_EQ(fx::readFile(QFile::encodeName(dos + QStringLiteral("/RMS.DAT")).toStdString()), rms);
    // The catalogue file opens in the catalogue register as any other.
    QFile written(d.documents + QStringLiteral("/STARY.q7k"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    EXPECT_TRUE(bytes.contains("<KATALOG symbol=\"STARY\">")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("tabela=\"010101\"")) << bytes.constData();
    // Besides the text checks, the file is read with the program's own parser; the one top-level
    // element comes from the single record 1.
    EXPECT_EQ(ParseKnrFile(bytes).Elements.size(), size_t(1));
    // The price went to the list named after the file.
    auto* prices = d.main->PriceData();
    ASSERT_NE(prices, nullptr);
    // The import has added a list to the database, so the lists are read again before the new one
    // is looked up by name.
    prices->LoadPriceLists();
    const int list = prices->IndexOfPriceList(QStringLiteral("DOS.CEN"));
    ASSERT_GE(list, 0);
    EXPECT_EQ(prices->GetPrice(list, TRmsCode{20, QStringLiteral("0000777"), 0}), q7::Currency::fromDouble(18.75));
}

// The day, in order. Later work adds its steps where they belong.
// "Beta" = 1: the title page is the form document the program ships. A new estimate's title
// tab is the form, typed values travel with the file, and the morning's estimate shows its
// calculated value in the form's "Wartość kosztorysu".
void TitleForm(Day& d)
{
    ASSERT_NE(FQ7CConfig, nullptr);
    // Stays in force for the rest of the day, so the steps after this one also run with the form
    // as the title page. Estimates opened before keep the page they were made with, which is why
    // the morning's estimate is closed and opened again below.
    FQ7CConfig->StoreValue(FQ7CConfig->IndexOf(QStringLiteral("Beta")), QStringLiteral("1"));
    d.Trigger(QStringLiteral("FileNew"));
    TMDIChild* w = d.Active();
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->TitleForm(), nullptr) << S(d.NewBoxes().join(u'|'));
    auto* form = dynamic_cast<q7form::TFQ7V5Doc*>(w->TitleForm()->Widget());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(w->PageControl()->tabText(1), QStringLiteral("Strona tytułowa"));
    w->PageControl()->setCurrentIndex(1);
    QApplication::processEvents();
    // Showing the tab must start editing by itself, in the first field, so that a user can type
    // without clicking.
    ASSERT_TRUE(form->Editor().Editing());
    EXPECT_EQ(form->Editor().Field()->Name, QStringLiteral("KOSZTORYS_SYMBOL"));
    QTest::keyClicks(form->RichEdit, QStringLiteral("B/7/2024"));
    // Tab ends the first field and moves to the next, so the second word lands in KOSZTORYS_TYP.
    // That field is checked after the file has been read back.
    QTest::keyClick(form->RichEdit, Qt::Key_Tab);
    QTest::keyClicks(form->RichEdit, QStringLiteral("ofertowy"));
    EXPECT_TRUE(w->Data().IsModified());
    EXPECT_EQ(S(q7test::NotShownInside(*form->RichEdit, *d.main, 8)), "");
    q7test::SaveScreenshot(*d.main, QStringLiteral("title-form"));

    const QString file = d.documents + QStringLiteral("/Strona formularza.q7x");
    d.prompts->files = {file};
    d.Trigger(QStringLiteral("mnuSave"));
    EXPECT_FALSE(w->Data().IsModified());
    ASSERT_EQ(d.BackToEstimate(file), w);
    d.Trigger(QStringLiteral("FileClose1"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Null proves that no window holds the file any longer. Were it still open, opening it would
    // merely raise that window, as OpenAgain shows, and the values checked below would never have
    // been read from disk.
    ASSERT_EQ(d.BackToEstimate(file), nullptr);
    d.prompts->files = {file};
    d.Trigger(QStringLiteral("FileOpen1"));
    w = d.Active();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->FileName(), file);
    EXPECT_EQ(w->Data().GetTitleValue(QStringLiteral("KOSZTORYS_SYMBOL")), QVariant(QStringLiteral("B/7/2024")));
    EXPECT_EQ(w->Data().GetTitleValue(QStringLiteral("KOSZTORYS_TYP")), QVariant(QStringLiteral("ofertowy")));
    ASSERT_EQ(d.BackToEstimate(file), w);
    d.Trigger(QStringLiteral("FileClose1"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The morning's estimate opened again: its value reaches the form.
    const QString morning = d.remembered.value(QStringLiteral("file"));
    // The estimate may still be open with changes from earlier steps. They are dropped by clearing
    // the mark, so that closing asks nothing and no answer has to be queued.
    if (TMDIChild* open = d.BackToEstimate(morning)) {
        open->Data().SetModified(false);
        d.Trigger(QStringLiteral("FileClose1"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ASSERT_EQ(d.BackToEstimate(morning), nullptr);
    d.prompts->files = {morning};
    d.Trigger(QStringLiteral("FileOpen1"));
    w = d.Active();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->FileName(), morning);
    ASSERT_NE(w->TitleForm(), nullptr);
    // The value reaches the title data through a calculation and may arrive a little after the
    // window opens, hence the wait. The words checked next are derived from an amount above zero.
    EXPECT_TRUE(d.WaitUntil([&] { return w->Data().GetTitleValue(QStringLiteral("KOSZTORYS_WARTOSC")).toDouble() > 0; }));
    EXPECT_FALSE(w->Data().GetTitleValue(QStringLiteral("KOSZTORYS_SLOWNIE")).toString().startsWith(QStringLiteral("zero")));
    w->PageControl()->setCurrentIndex(1);
    QApplication::processEvents();
    q7test::SaveScreenshot(*d.main, QStringLiteral("title-form-value"));
    EXPECT_EQ(d.NewBoxes(), QStringList());
}

// The order is part of the test: steps build on the files, windows and records that earlier ones
// leave behind. Close needs the estimate from NewEstimate, CpvCode the codes from GlobalRegisters,
// InputCache the price list from PriceLists. A new step belongs after those it depends on and must
// not upset the counts of those after it. The names also appear in failure messages and in the
// names of the pictures.
const std::vector<Step>& Steps()
{
    static const std::vector<Step> steps = {
        {"start", Start},
        {"forms-company", FormsCompany},
        {"new-estimate", NewEstimate},
        {"chapter", Chapter},
        {"first-catalogue", FirstCatalogue},
        {"measurement-calculator", MeasurementCalculator},
        {"coefficients", Coefficients},
        {"table-variants", TableVariants},
        {"catalogue-description", CatalogueDescription},
        {"catalogue-editing", CatalogueEditing},
        {"norma-import", NormaImport},
        {"overheads", Overheads},
        {"recalculation", Recalculation},
        {"save", Save},
        {"close", Close},
        {"reopen", Reopen},
        {"open-again", OpenAgain},
        {"scaffolding", Scaffolding},
        {"equipment-costs", EquipmentCosts},
        {"variant", Variant},
        {"variant-analysis", VariantAnalysis},
        {"settings", Settings},
        {"title-page", TitlePage},
        {"title-page-fields", TitlePageFields},
        {"contractors", Contractors},
        {"global-registers", GlobalRegisters},
        {"cpv-code", CpvCode},
        {"price-import", PriceImport},
        {"input-register", InputRegister},
        {"proposed-folders", ProposedFolders},
        {"groups-sekocenbud", GroupsAndSekocenbud},
        {"name-split", NameSplit},
        {"price-lists", PriceLists},
        {"input-cache", InputCache},
        {"price-import-file", PriceImportFile},
        {"printout", Printout},
        {"html-export", HtmlExport},
        {"mailing", Mailing},
        {"print-pdf", PrintToPdf},
        {"export-readable", ExportReadable},
        {"exported-style-sheet", ExportedStyleSheet},
        {"new-positions", NewPositions},
        {"inputs-shown-at-once", InputsShownAtOnce},
        {"kjs-own-equipment", KjsOwnEquipment},
        {"catalogue-register", CatalogueRegister},
        {"catalogue-search", CatalogueSearch},
        {"old-estimate", OldEstimate},
        {"own-inputs", OwnInputs},
        {"old-data-import", OldDataImport},
        {"title-form", TitleForm},
        {"clipboard", ClipboardTransfer},
        {"merge", MergeEstimates},
        {"example-estimate", ExampleEstimate},
        {"example-recalculation", ExampleRecalculation},
        {"looked-through", LookedThrough},
    };
    return steps;
}

// Runs the steps until one fails fatally (the later ones build on it); a picture after each.
int RunDay(Day& d, const std::vector<Step>& steps = Steps(), const QString& prefix = {})
{
    // Counts the steps that ended without a fatal failure, so it equals the number of steps only
    // when the whole list went through. The caller compares the two.
    int done = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.run(d);
        // Taken before the failure check, so the step that broke off has its picture too. The
        // number is the step's place in the list with two digits, as in "01-start".
        q7test::SaveScreenshot(*d.main, prefix + QStringLiteral("%1-%2").arg(done + 1, 2, 10, QLatin1Char('0')).arg(QString::fromLatin1(step.name)));
        // Sees fatal failures from anywhere in the test so far, including those in helpers and
        // dialog steps, where the ASSERT itself could end only the inner function. Failed EXPECTs
        // are reported but do not stop the day.
        if (::testing::Test::HasFatalFailure())
            break;
        ++done;
    }
    return done;
}

}

}

// Prepares a fresh user, starts the real program in this process and runs the day from inside its
// event loop; then starts it a second time on the same home to check what was kept. Everything the
// program reads at its start has to be set up before the first RunQ7Ctrl.
TEST(Scenario, EstimatorsDay)
{
    using namespace scenario;
    // A new user: an empty home folder, a registry of its own, the engine's folders unset.
    const QString home = q7test::freshDir(QStringLiteral("home"));
    // Set before the folders are looked up below, so that nothing is read from or written to the
    // real user's home. The variables removed next could otherwise lead past it.
    qputenv("HOME", QFile::encodeName(home));
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR", "FIREBIRD_LOCK", "FIREBIRD_TMP"})
        qunsetenv(var);
    // The documents and estimates folders of that home, as the program's start finds them.
    SystemFolders = TQ7CSystem();
    q7test::ScopedRegistryDir registry;
    q7::ScriptedPromptsGuard prompts;
    q7::ScriptedModalGuard modal;

    Day d;
    // The day keeps plain pointers to the two guards, which are declared before it and so outlive
    // it. All steps share the same queues and records of boxes, choosers and dialogs.
    d.prompts = &*prompts;
    d.modal = &modal;
    d.home = home;
    d.documents = home + QStringLiteral("/Moje kosztorysy");
    QDir().mkpath(d.documents);

    // The global registers' database, made beforehand by the administrator in the folder the
    // setting "Folder bazy GLOBAL" names.
    const QString global = q7test::freshDir(QStringLiteral("global"));
    {
        // A guard of its own for this block, so the question about creating the database is
        // answered here and does not appear among the boxes the steps check.
        q7::ScriptedPromptsGuard create;
        create->answers = {q7::BtnYes};
        TFGlbData glb;
        ASSERT_TRUE(glb.OpenDatabase(global, 16, QString()));
    }
    // Has to be stored after the database exists and before the program starts; GlobalRegisters
    // and CpvCode work on this database.
    SettingsStore.WriteMachineString(QStringLiteral("Global"), global);
    PrepareFormsCompany(d);

    // Remains -1 if the program never gets as far as calling the hook, which then differs from any
    // possible number of steps.
    int done = -1;
    TQ7CStartHooks hooks;
    hooks.GuardName = q7test::freshDir(QStringLiteral("guard")) + QStringLiteral("/socket");
    // OpenAgain creates its second instance under this same name. The fresh folder keeps the test
    // apart from any copy of the program running on the machine.
    d.remembered[QStringLiteral("guard")] = hooks.GuardName;
    hooks.KeepPrompts = true;
    hooks.Started = [&](TFQ7CMain& main) {
        d.main = &main;
        // The day is only scheduled here and begins when the event loop next comes round, after
        // the hook has returned. The steps need that running loop, and Start waits in it for the
        // remaining start-up work.
        QTimer::singleShot(0, &main, [&] {
            done = RunDay(d);
            // The end of the day: what is left closes without questions.
            for (TQ7CEstimateWindow* w : main.EstimateWindows())
                w->Data().SetModified(false);
            // With the marks for changes cleared, closing raises no question that nobody would
            // answer. The exit then makes RunQ7Ctrl return, and its code is checked below.
            main.close();
            QCoreApplication::exit(0);
        });
    };
    EXPECT_EQ(RunQ7Ctrl(*qApp, {}, hooks), 0);
    EXPECT_EQ(done, int(Steps().size()));

    // The next start on the same home, when the day went through.
    if (done == int(Steps().size())) {
        // The second start makes sense only on the data of a complete day, hence the condition
        // around it; after a broken day it would just add failures that follow from the first.
        PrepareNextStart(d);
        int next = -1;
        // The same hooks are used again with a new callback, so the guard's name and the other
        // settings stay as they were. d.main has to be set anew, because the first main window no
        // longer exists.
        hooks.Started = [&](TFQ7CMain& main) {
            d.main = &main;
            QTimer::singleShot(0, &main, [&] {
                // The prefix keeps these pictures apart from those of the day, whose numbering
                // also begins at 01.
                next = RunDay(d, NextStartSteps(), QStringLiteral("next-"));
                for (TQ7CEstimateWindow* w : main.EstimateWindows())
                    w->Data().SetModified(false);
                main.close();
                QCoreApplication::exit(0);
            });
        };
        EXPECT_EQ(RunQ7Ctrl(*qApp, {}, hooks), 0);
        EXPECT_EQ(next, int(NextStartSteps().size()));
    }
    // The forms company is kept for the next start.
    EXPECT_EQ(q7::userHive().readString(QStringLiteral("Software\\Tarvio\\V5-Formularze"), QStringLiteral("Company")).value_or(QString()),
              QStringLiteral("Budex"));
}
