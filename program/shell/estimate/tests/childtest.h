#pragma once
// The estimate window's tests: a real main window making real estimate windows over fakes of
// the later dialogs, the settings and the prompts double, and small estimates built in code
// and saved as real files.
#include <Q7CCalcThread.h>
#include <Q7CChild.h>
#include <Q7CConfig.h>
#include <OxBoxes.h>
#include <Q7CData.h>
#include <Q7CReg.h>
#include <Q7CMain.h>
#include <Q7CNaks.h>
#include <Q7CNodes.h>
#include <Q7CScaf.h>
#include <Q7CSystem.h>
#include <Q7CVariant.h>
#include <RmsCache.h>
#include <RmsNakList.h>
#include <RmsNode.h>
#include <SkCharge.h>
#include <q7/prompts.h>

#include <screenshots.h>
#include <testenv.h>

#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QTableWidget>
#include <QThread>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMutexLocker>
#include <QTreeWidget>
#include <memory>

// Readable texts in failure reports.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace childtest {

// Readable texts in failure reports.
inline std::string S(const QString& s) { return s.toStdString(); }

class FakeServices : public TQ7CChildServices {
public:
    QStringList log;
    std::optional<TQ7CMergeChoice> merge;
    std::function<void(TQ7Data&)> oldEstimate;   // none: the reader fails
    void LoadOldEstimate(TQ7Data& data, const QString& fileName) override
    {
        log << QStringLiteral("dat:") + fileName;
        if (!oldEstimate)
            throw q7::Exception(QStringLiteral("Uszkodzony plik"));
        oldEstimate(data);
    }
    void ShowPrintDialog(TMDIChild& w, int mode) override
    {
        log << QStringLiteral("print:%1:%2:%3").arg(mode).arg(w.FileName(), w.Data().DescriptionText());
    }
    std::function<void(TQ7Data&)> variantAnalysis;   // none: only logged
    void ShowVariantAnalysis(TQ7Data& data) override
    {
        log << QStringLiteral("variants");
        if (variantAnalysis)
            variantAnalysis(data);
    }
    std::optional<TQ7CMergeChoice> AskMerge() override { return merge; }
    std::optional<QString> ChooseCatalogue() override { return catalogue; }
    // Set: the table chooser fails with it, as on a catalogue the register no longer has.
    std::optional<QString> tableFailure;
    std::optional<std::pair<QString, QString>> SelectTable(const QString& c) override
    {
        if (tableFailure)
            throw q7::Exception(*tableFailure);
        return TQ7CChildServices::SelectTable(c);
    }
    // The catalogues the window reads tables from (none: the program's link).
    TQ7CKnrSource* knr = nullptr;
    std::optional<QString> catalogue;
    TQ7CKnrSource& KnrSource() override { return knr ? *knr : TQ7CChildServices::KnrSource(); }
};

// A position panel whose commit can be made to fail.
class FakePanel : public TQ7CNodePanel {
public:
    bool failCommit = false;
    QList<TQ7Node*> shown;
    QStringList values;
    bool CommitNodeEdits(TQ7Node*) override
    {
        if (failCommit)
            ErrorBox(QStringLiteral("Błąd w wierszu 1"));
        return !failCommit;
    }
    void ReloadNode(TQ7Node* node) override { shown << node; }
    void ShowNodeValues(TQ7Node*, const QString& v, const QString& u) override { values << v + u'|' + u; }
};

// A small estimate made in code.
struct Estimate {
    TQ7Data data;
    TQ7TopNode* root = nullptr;

    explicit Estimate(const QString& symbol = QStringLiteral("test"))
    {
        data.Symbol = symbol;
        root = static_cast<TQ7TopNode*>(CreateNodeOfKind(&data, NodeKindChapter));
        data.Nodes->AddChild(nullptr, root);
        auto* set = new TChgsRec();
        InitCharges(*set);
        root->SetOwnCharges(true);
        root->SetCharges(set);
        root->Title = QStringLiteral("Kosztorys");
    }
    TQ7TopNode* Chapter(TQ7Node* parent, const QString& title)
    {
        auto* node = static_cast<TQ7TopNode*>(CreateNodeOfKind(&data, NodeKindChapter));
        data.Nodes->AddChild(parent, node);
        node->SetCharges(parent->Charges);
        node->Title = title;
        return node;
    }
    // Measured so, one labour row at its own fixed price (norm 1).
    TQ7DatNode* Position(TQ7Node* parent, const QString& title, double measured, double price)
    {
        auto* pos = static_cast<TQ7DatNode*>(CreateNodeOfKind(&data, NodeKindPosition));
        data.Nodes->AddChild(parent, pos);
        pos->SetCharges(parent->Charges);
        pos->Title = title;
        pos->Catalogue = QStringLiteral("KNR 2-02");
        pos->Table = QStringLiteral("0101-01");
        auto* line = new TQ7Survay();
        line->Node = pos;
        line->QuestionCode = 1;
        line->Question = QStringLiteral("Długość");
        line->UnitCode = 33;
        line->Normative = 1;
        line->SetMeasured(measured);
        pos->Survays->Add(line);
        AddRow(pos, 10, QStringLiteral("999-1"), price);
        return pos;
    }
    // An input row of the kind and code at its own fixed price (norm 1), in the input cache.
    TQ7NakEx* AddRow(TQ7DatNode* pos, int kind, const QString& code, double price)
    {
        TRmsCode key;
        ParseNakCodeOfKind(kind, code, key);
        const q7::Currency p = q7::Currency::fromDouble(price);
        auto* row = new TQ7NakEx(&data);
        row->Code = key;
        row->OldCode = key;
        row->Node = pos;
        row->Norm = 1;
        row->OldNorm = 1;
        row->Flags = NakFlagActive;
        row->Group = 1;
        row->Mark = u' ';
        row->Price = p;
        QMutexLocker locker(&data.Lock);
        TRmsNode* cached = data.RmsCache->FindOrAdd(key, u' ', 0, true, false, 0, p);
        row->SetRmsNode(cached);
        cached->Users->Add(row);
        pos->Naks->InsertSorted(row);
        row->SetPriceFixed(true);
        return row;
    }
    bool Save(const QString& file)
    {
        root->AssignIds();
        return data.SaveToFile(file);
    }
};

// Kosztorys: A (a1, a2), B (b1, B1 (c1)); a1 and c1 work on the scaffolding "R1".
inline QString WriteSample(const QString& file)
{
    Estimate e(QStringLiteral("wzor"));
    TQ7TopNode* a = e.Chapter(e.root, QStringLiteral("A"));
    e.Position(a, QStringLiteral("a1"), 2, 10)->ScafSymbol = QStringLiteral("R1");
    e.Position(a, QStringLiteral("a2"), 3, 20);
    TQ7TopNode* b = e.Chapter(e.root, QStringLiteral("B"));
    e.Position(b, QStringLiteral("b1"), 4, 5);
    TQ7TopNode* b1 = e.Chapter(b, QStringLiteral("B1"));
    e.Position(b1, QStringLiteral("c1"), 1, 7)->ScafSymbol = QStringLiteral("R1");
    e.data.Scafs->Add()->Symbol = QStringLiteral("R1");
    EXPECT_TRUE(e.Save(file));
    return file;
}

// Kosztorys with a calculation text of two lines: A with one of one line (a1 calculated from
// its text; a2 with blanks and a final line break), B (b1 without any).
inline QString WriteCalcTexts(const QString& file)
{
    Estimate e(QStringLiteral("obliczenia"));
    e.root->CalcText = QStringLiteral("Remont budynku szkoły\r\nobmiary wg inwentaryzacji");
    TQ7TopNode* a = e.Chapter(e.root, QStringLiteral("A"));
    a->CalcText = QStringLiteral("Ściany");
    e.Position(a, QStringLiteral("a1"), 10, 10)->CalcText = QStringLiteral("Ściana północna\r\n=4*2,5;");
    e.Position(a, QStringLiteral("a2"), 3, 20)->CalcText = QStringLiteral("  wnęka  \r\n=1,5*2;\r\n");
    TQ7TopNode* b = e.Chapter(e.root, QStringLiteral("B"));
    e.Position(b, QStringLiteral("b1"), 4, 5);
    EXPECT_TRUE(e.Save(file));
    return file;
}

// Every item of the tree, depth first, in the order the tree shows them.
inline QList<QTreeWidgetItem*> TreeItems(QTreeWidget* tree)
{
    QList<QTreeWidgetItem*> items;
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* i) {
        items << i;
        for (int c = 0; c < i->childCount(); ++c)
            walk(i->child(c));
    };
    for (int t = 0; t < tree->topLevelItemCount(); ++t)
        walk(tree->topLevelItem(t));
    return items;
}

inline void WriteBytes(const QString& file, const QByteArray& bytes)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

inline QByteArray ReadBytes(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The tree item of the node titled so (depth first); none when absent.
inline TQ7CTreeItem* ItemTitled(QTreeWidget* tree, const QString& title)
{
    std::function<TQ7CTreeItem*(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* i) -> TQ7CTreeItem* {
        auto* it = static_cast<TQ7CTreeItem*>(i);
        if (it->Node && it->Node->Title == title)
            return it;
        for (int c = 0; c < i->childCount(); ++c)
            if (TQ7CTreeItem* f = walk(i->child(c)))
                return f;
        return nullptr;
    };
    for (int t = 0; t < tree->topLevelItemCount(); ++t)
        if (TQ7CTreeItem* f = walk(tree->topLevelItem(t)))
            return f;
    return nullptr;
}

// The titles below a node, as "A(a1,a2)" strings, for comparing shapes.
inline QString Shape(const TQ7Node* node)
{
    QString s = node->Title;
    if (!node->Children.isEmpty()) {
        QStringList parts;
        for (const TQ7Node* c : node->Children)
            parts << Shape(c);
        s += u'(' + parts.join(u',') + u')';
    }
    return s;
}

// The same for the tree items (their texts without numbers come from the nodes' titles).
inline QString ItemShape(QTreeWidgetItem* item)
{
    auto* it = static_cast<TQ7CTreeItem*>(item);
    QString s = it->Node ? it->Node->Title : QStringLiteral("?");
    if (item->childCount()) {
        QStringList parts;
        for (int i = 0; i < item->childCount(); ++i)
            parts << ItemShape(item->child(i));
        s += u'(' + parts.join(u',') + u')';
    }
    return s;
}

// A whole recalculation of the estimate under its calculation variant, beside the running
// totals of its root: the positions the variant leaves out count in neither.
inline TQ7EstimateTotals WholeTotals(TQ7Data& data)
{
    TChgsResults results;
    data.CalculateEstimate(*data.Nodes->Root->Charges, *data.Variant, results);
    return CalcTotals(results, data.Nodes->Root->Charges);
}

// Brings the running totals up to date as the calculation would.
inline TQ7EstimateTotals RunningTotals(TQ7Data& data)
{
    RecalculateQueued(data);
    return CalcTotalsOf(*data.Nodes->Root);
}

// The program makes the estimates folder when a chooser starts there: the tests' one lies in
// the tests' own folder, never in the user's documents. A folder a test set itself stays.
struct EstimatesInTemp {
    QString saved = SystemFolders.EstimatesDir;
    EstimatesInTemp()
    {
        if (SystemFolders.EstimatesDir == TQ7CSystem().EstimatesDir)
            SystemFolders.EstimatesDir = QDir(q7test::tempDir()).filePath(QStringLiteral("Moje kosztorysy"));
    }
    ~EstimatesInTemp() { SystemFolders.EstimatesDir = saved; }
};

class ChildTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clipboard is the process's: a test starts with it empty, whatever ran before.
        QGuiApplication::clipboard()->clear();
        config.Values = QStringList();
        for (qsizetype i = 0; i < TQ7CConfig::Items().size(); ++i)
            config.Values.append(QString());
        previousConfig = FQ7CConfig;
        FQ7CConfig = &config;
        dir = q7test::freshDir(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // The title page's field definitions, where the windows look for them.
        const QString catalogues = q7test::freshDir(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())
                                                    + QStringLiteral("-cat"));
        SetSetting(QStringLiteral("Folder bazy KATALOGI"), catalogues);
        QFile page(catalogues + QStringLiteral("/Strona.xml"));
        if (page.open(QIODevice::WriteOnly))
            page.write("<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>\r<STRONA>\r"
                       "  <POLE symbol=\"KOSZTORYS_SYMBOL\" aktywne=\"T\" typ=\"T\" opis=\"Symbol\" szerokosc=\"10\">\r  </POLE>\r"
                       "  <POLE symbol=\"KOSZTORYS_WARTOSC\" aktywne=\"T\" typ=\"K\" opis=\"Warto\x9c\xe6\">\r  </POLE>\r</STRONA>\r");
        services = std::make_shared<FakeServices>();
        main = std::make_unique<TFQ7CMain>(nullptr, EstimateWindowFactory(services));
        main->NewsCheckOnShow = false;
        main->show();
    }
    void TearDown() override
    {
        // Whatever a test left open goes without a question.
        for (TQ7CEstimateWindow* w : main->EstimateWindows())
            w->Data().SetModified(false);
        main.reset();
        FQ7CConfig = previousConfig;
    }
    TMDIChild* Open(const QString& file)
    {
        auto* w = static_cast<TMDIChild*>(main->OpenEstimateFile(file));
        if (w)
            q7test::SaveScreenshot(*main);
        return w;
    }
    TMDIChild* New() { return static_cast<TMDIChild*>(main->OpenEstimateFile(QString())); }
    QStringList Boxes()
    {
        QStringList texts;
        for (const q7::MessageBoxRequest& r : prompts->boxes)
            texts << r.text;
        return texts;
    }
    // Closes the window's sub-window; true when it went.
    bool Close(TMDIChild* w)
    {
        auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
        const qsizetype before = main->EstimateWindows().size();
        sub->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return main->EstimateWindows().size() == before - 1;
    }
    void SetSetting(const QString& caption, const QString& value)
    {
        const int i = config.IndexOf(caption);
        ASSERT_GE(i, 0);
        config.Values[i] = value;
    }

    q7test::ScopedRegistryDir reg;
    EstimatesInTemp estimates;
    q7::ScriptedPromptsGuard prompts;
    TQ7CConfig config;
    TQ7CConfig* previousConfig = nullptr;
    std::shared_ptr<FakeServices> services;
    std::unique_ptr<TFQ7CMain> main;
    QString dir;
};


// No position left waiting for the calculation thread.
inline bool Drained(TQ7Data& data)
{
    QMutexLocker locker(&data.Lock);
    for (TQ7Node* n : std::as_const(data.Nodes->List))
        if (n->Kind == NodeKindPosition && n->RecalcPending > 0)
            return false;
    return true;
}

// Waits (generously: only a hung thread reaches the limit) until the thread has calculated every
// queued position, handing its reports to the window meanwhile.
inline bool WaitDrained(TQ7Data& data)
{
    QElapsedTimer timer;
    timer.start();
    while (!Drained(data)) {
        QCoreApplication::sendPostedEvents();
        if (timer.elapsed() > q7test::kPatienceMs)
            return false;
        QThread::msleep(1);
    }
    QCoreApplication::sendPostedEvents();
    return true;
}

// Waits until the thread has made a pass for every wake it was given and the reports of those
// passes have reached the window; positions whose calculation fails stay queued meanwhile. The
// passes are read before the wakes: a wake is counted before it can be taken, and a pass once
// its reports are handed over, so the two are equal only when no pass is due or under way.
// Without a running thread the window calculates as its queued calls come.
inline bool WaitCalculated(TQ7Data& data)
{
    const auto* thread = dynamic_cast<const TQ7CCalcThread*>(data.CalcThread.get());
    if (!thread || !thread->Started()) {
        QCoreApplication::sendPostedEvents();
        return true;
    }
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const int64_t passes = thread->PassCount();
        const int64_t wakes = data.ReleaseCount();
        QCoreApplication::sendPostedEvents();
        if (passes == wakes)
            return true;
        if (timer.elapsed() > q7test::kPatienceMs)
            return false;
        QThread::msleep(1);
    }
}

}
