// V5.so as its callers see it: loaded by file name, bound by name, a report built through
// the entries and the make-report callback, and read back page by page.
#include "V5.h"

#include "DataStruct.h"
#include "TemplateBuilder.h"
#include "testenv.h"

#include <q7/codec.h>

#include <QFile>
#include <QLibrary>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The bound entries, each by its exported name.
struct V5Api {
    // V5_FILE reaches the code as a macro, a string literal with the library's path. The version
    // test opens the same path again as a plain file.
    QLibrary lib{QStringLiteral(V5_FILE)};
// Each member takes its type from the declaration in V5.h, so a changed signature there changes
// the pointer here as well. The leading :: is needed because the member carries the same name as
// the function it points to.
#define V5_ENTRY(name) decltype(&::name) name = nullptr;
    V5_ENTRY(V5LibraryStart)
    V5_ENTRY(V5LibraryEnd)
    V5_ENTRY(V5SetExceptionsActive)
    V5_ENTRY(V5GetLibType)
    V5_ENTRY(V5LoadFromFile)
    V5_ENTRY(V5LoadFromFileInt)
    V5_ENTRY(V5CloseDoc)
    V5_ENTRY(V5BeginPage)
    V5_ENTRY(V5EndPage)
    V5_ENTRY(V5OpenReport)
    V5_ENTRY(V5Execute)
    V5_ENTRY(V5OpenCont)
    V5_ENTRY(V5CloseContEx)
    V5_ENTRY(V5OpenTable)
    V5_ENTRY(V5CloseTableEx)
    V5_ENTRY(V5OpenRow)
    V5_ENTRY(V5CloseRowEx)
    V5_ENTRY(V5SetValue)
    V5_ENTRY(V5SetPageTemplate)
    V5_ENTRY(V5SetObjectCallBack)
    V5_ENTRY(V5SetNewPageCallBack)
    V5_ENTRY(V5SetMakeReportCallBack)
    V5_ENTRY(V5GetPageCount)
    V5_ENTRY(V5GetPage)
    V5_ENTRY(V5GetPageName)
    V5_ENTRY(V5GetNodeCount)
    V5_ENTRY(V5GetNodeChild)
    V5_ENTRY(V5GetNodeName)
    V5_ENTRY(V5GetNodeData)
    V5_ENTRY(V5FreeText)
    V5_ENTRY(V5GetLastError)
    V5_ENTRY(V5CloseReport)
#undef V5_ENTRY
    QStringList missing;

    // Two failures both give false: the library does not load, and then missing stays empty, or
    // some names do not resolve, and then missing lists them. That is why SetUp checks isLoaded()
    // and missing separately.
    bool load()
    {
        if (!lib.load())
            return false;
        // The pointer comes in by reference so that the member itself is filled. decltype(fn) is
        // therefore a reference type, and the reference has to be stripped before the cast. An
        // unresolved name is noted and binding goes on, so one run reports the whole set of absent
        // names.
        auto bind = [this](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(lib.resolve(name));
            if (!fn)
                missing << QString::fromLatin1(name);
        };
// #name turns the member's name into the string to look up. This list has to match the V5_ENTRY
// list above: an entry declared there but not bound here would stay null without showing up in
// missing.
#define V5_BIND(name) bind(name, #name);
        V5_BIND(V5LibraryStart) V5_BIND(V5LibraryEnd) V5_BIND(V5SetExceptionsActive) V5_BIND(V5GetLibType)
        V5_BIND(V5LoadFromFile) V5_BIND(V5LoadFromFileInt) V5_BIND(V5CloseDoc) V5_BIND(V5BeginPage)
        V5_BIND(V5EndPage) V5_BIND(V5OpenReport) V5_BIND(V5Execute) V5_BIND(V5OpenCont)
        V5_BIND(V5CloseContEx) V5_BIND(V5OpenTable) V5_BIND(V5CloseTableEx) V5_BIND(V5OpenRow)
        V5_BIND(V5CloseRowEx) V5_BIND(V5SetValue) V5_BIND(V5SetPageTemplate) V5_BIND(V5SetObjectCallBack)
        V5_BIND(V5SetNewPageCallBack) V5_BIND(V5SetMakeReportCallBack) V5_BIND(V5GetPageCount)
        V5_BIND(V5GetPage) V5_BIND(V5GetPageName) V5_BIND(V5GetNodeCount) V5_BIND(V5GetNodeChild)
        V5_BIND(V5GetNodeName) V5_BIND(V5GetNodeData) V5_BIND(V5FreeText)
        V5_BIND(V5GetLastError) V5_BIND(V5CloseReport)
#undef V5_BIND
        return missing.isEmpty();
    }

    // A text handed out by the library, decoded and given back.
    QString take(char* text)
    {
        // The text is decoded into a QString of its own before the library's buffer is given back.
        // A null pointer becomes "<null>", so a test can tell an entry that handed out nothing
        // from one that handed out an empty text.
        const QString s = text ? q7::fromCp1250(QByteArray(text)) : QStringLiteral("<null>");
        V5FreeText(text);
        return s;
    }
};

// Loads and binds on the first call and gives the same object from then on. It is never deleted,
// so the pointers stay usable for the whole run and the tests share one library state. The object
// is returned even when loading failed; the fixture reports that.
V5Api& api()
{
    static V5Api* a = [] {
        auto* x = new V5Api;
        // The library is started once, and only after a complete bind, since V5LibraryStart could
        // otherwise be null.
        if (x->load())
            x->V5LibraryStart();
        return x;
    }();
    return *a;
}

// An A4 page "Strona" holding a section container "Dzial" (its title field "Nazwa" above a
// dividing table "T" whose row holds "Poz"), and the page number field "$PAGE".
QString writeTemplate(const QString& Folder)
{
    using namespace v5;
    TTemplateBuilder b;
    TGrPage& page = TTemplateBuilder::AddPage(b.Form(), QStringLiteral("Strona"));
    TGrCont& section = TTemplateBuilder::AddCont(page, QStringLiteral("Dzial"), 1, 1800, 0);
    TTemplateBuilder::AddField(section, QStringLiteral("Nazwa"), QStringLiteral("Nazwa"), 1800, 100);
    TGrTable& table = TTemplateBuilder::AddTable(section, QStringLiteral("T"));
    // Lets the table split between pages; the test of many rows relies on it to spread its rows.
    table.SetDividesPages(true);
    TTemplateBuilder::AddField(*table.FirstRow(), QStringLiteral("Poz"), QStringLiteral("Poz"), 500, 100);
    TTemplateBuilder::AddField(page, QStringLiteral("$PAGE"), QStringLiteral("$PAGE"), 200, 50);
    // The data structure written here has no fields, so the tests fill the layout by the names of
    // its fields.
    b.ExtraSections = [](TIOBuffer& buf) { TDataStruct().SaveToBuf(buf); };
    const QString path = Folder + QStringLiteral("/raport.v5t");
    b.SaveToFile(path);
    return path;
}

// The result is a temporary. cp(x).constData() inside a call's arguments lives until that call
// returns, but a pointer kept any longer needs a named QByteArray.
QByteArray cp(const QString& s) { return q7::toCp1250(s); }

// The record only points into bytes, so the array must outlive every use of the record. Callers
// therefore keep the converted text in a variable of its own.
TV5Value textValue(const QByteArray& bytes)
{
    TV5Value v{};
    v.Type = 256;
    v.Text = bytes.constData();
    return v;
}

// The child of Node with that name, or null.
void* childNamed(void* Node, const char* Name)
{
    // Children are counted from 1, and the node entries get 0 as their first argument because the
    // node pointer alone selects what is read. A null Node has no children and gives null, so
    // calls can be nested without a check between them.
    V5Api& a = api();
    const int count = a.V5GetNodeCount(0, Node);
    for (int i = 1; i <= count; ++i) {
        void* child = a.V5GetNodeChild(0, Node, i);
        char* name = nullptr;
        a.V5GetNodeName(0, child, &name);
        // take() releases each name, including those that do not match.
        if (a.take(name) == QLatin1String(Name))
            return child;
    }
    return nullptr;
}

// The data text of Node, without labels.
QString nodeText(void* Node)
{
    V5Api& a = api();
    char* text = nullptr;
    // The null arguments are results this helper does not want; only the text is collected.
    a.V5GetNodeData(0, Node, 0, nullptr, nullptr, nullptr, nullptr, &text);
    return a.take(text);
}

// The Polish letters and the dash exist in Windows-1250, so the title can go through the library
// and come back equal.
const QString sectionTitle = QStringLiteral("Dział 1 – Roboty ziemne, żwir");

// What the make-report callback needs: the handle and the number of rows.
struct ReportJob {
    // The callbacks get this object back as an untyped pointer, so the address given to
    // V5SetObjectCallBack must be that of the type they cast to, and the object must live until
    // V5Execute returns.
    int32_t handle = -1;
    int rows = 0;
    std::vector<int32_t> newPages;
    static void onNewPage(void* u, int32_t p) { static_cast<ReportJob*>(u)->newPages.push_back(p); }
    // Opens page, container, table and row, and closes them in the reverse order. It begins only
    // one page itself; the further ones come from rows that no longer fit.
    static void make(void* u)
    {
        auto* job = static_cast<ReportJob*>(u);
        V5Api& a = api();
        const int32_t h = job->handle;
        a.V5BeginPage(h);
        a.V5OpenCont(h, "Dzial");
        // Named rather than passed straight to textValue, because t keeps a pointer into it.
        const QByteArray title = cp(sectionTitle);
        const TV5Value t = textValue(title);
        a.V5SetValue(h, "Nazwa", &t);
        a.V5OpenTable(h, "T");
        for (int i = 1; i <= job->rows; ++i) {
            a.V5OpenRow(h, i);
            const QByteArray text = cp(QStringLiteral("poz %1").arg(i));
            const TV5Value v = textValue(text);
            a.V5SetValue(h, "Poz", &v);
            // A row's fit is settled when it is closed, so this is the call that can move the
            // report on to a new page.
            a.V5CloseRowEx(h);
        }
        a.V5CloseTableEx(h);
        a.V5CloseContEx(h);
        a.V5EndPage(h);
    }
};

class Exports : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(api().lib.isLoaded()) << api().lib.errorString().toStdString();
        ASSERT_TRUE(api().missing.isEmpty()) << api().missing.join(',').toStdString();
        // The switch belongs to the shared library and some tests turn it off, so each test starts
        // by setting it again.
        api().V5SetExceptionsActive(1);
        path = writeTemplate(q7test::freshDir("v5exports"));
    }
    QString path;
};

TEST_F(Exports, ReportOfManyRowsFlowsOverPagesWithTheSectionTitleOnEach)
{
    V5Api& a = api();
    ReportJob job;
    job.rows = 400;
    // This entry answers 0 for success, while V5LoadFromFile answers 1.
    ASSERT_EQ(a.V5LoadFromFileInt(cp(path).constData(), &job.handle), 0);
    const int32_t h = job.handle;
    a.V5SetPageTemplate(h, "Strona");
    a.V5SetObjectCallBack(h, &job);
    a.V5SetNewPageCallBack(h, &ReportJob::onNewPage);
    a.V5SetMakeReportCallBack(h, &ReportJob::make);
    ASSERT_EQ(a.V5OpenReport(h), 1);
    a.V5Execute(h);

    const int pages = a.V5GetPageCount(h);
    // At least four pages, so that page 3, looked at below, is not the last and must be full.
    ASSERT_GT(pages, 3);
    std::vector<int32_t> expectedNew;
    for (int p = 1; p <= pages; ++p)
        expectedNew.push_back(p);
    // The callback is told of page 1 as well, not just of the pages made by a break.
    EXPECT_EQ(job.newPages, expectedNew);

    // Rows per page, read back through the node entries; all rows, in order, none twice.
    std::vector<int> perPage;
    // Runs on across the pages without being reset, so a lost, repeated or misplaced row shows up
    // as a wrong text.
    int next = 1;
    for (int p = 1; p <= pages; ++p) {
        void* page = a.V5GetPage(h, p);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(a.take(a.V5GetPageName(h, p)), QString("Strona"));
        EXPECT_EQ(nodeText(childNamed(page, "$PAGE")), QString::number(p));
        void* section = childNamed(page, "Dzial");
        ASSERT_NE(section, nullptr) << "page " << p;
        EXPECT_EQ(nodeText(childNamed(section, "Nazwa")), sectionTitle) << "page " << p;
        void* table = childNamed(section, "T");
        ASSERT_NE(table, nullptr) << "page " << p;
        const int rows = a.V5GetNodeCount(0, table);
        perPage.push_back(rows);
        for (int r = 1; r <= rows; ++r, ++next)
            ASSERT_EQ(nodeText(a.V5GetNodeChild(0, table, r)), QString("poz %1").arg(next))
                << "page " << p << " row " << r;
    }
    EXPECT_EQ(next, job.rows + 1);
    // Full pages but the last: each holds what the first does, so page n starts at a known row.
    const int full = perPage.front();
    ASSERT_GT(full, 1);
    for (int p = 1; p < pages; ++p)
        EXPECT_EQ(perPage[size_t(p - 1)], full) << "page " << p;
    // Rounds up: with 30 rows to a page, 400 rows need (400 + 29) / 30 = 14 pages, the last
    // holding 10.
    EXPECT_EQ(pages, (job.rows + full - 1) / full);
    void* third = childNamed(childNamed(a.V5GetPage(h, 3), "Dzial"), "T");
    // With 30 rows to a page, page 3 would begin with row 61.
    EXPECT_EQ(nodeText(a.V5GetNodeChild(0, third, 1)), QString("poz %1").arg(2 * full + 1));

    // Past the last page there is none; below 1 is the first.
    EXPECT_EQ(a.V5GetPage(h, pages + 1), nullptr);
    EXPECT_EQ(a.V5GetPage(h, 0), a.V5GetPage(h, 1));
    EXPECT_EQ(a.take(a.V5GetPageName(h, pages + 1)), QString("<Brak>"));
    EXPECT_EQ(a.V5CloseDoc(h), 1);
}

TEST_F(Exports, FailedLoadsLeaveNoDocumentAndRaiseNothing)
{
    V5Api& a = api();
    const QString foreign = q7test::freshDir("v5foreign") + "/obcy.v5t";
    QFile f(foreign);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("zwykly tekst, nie szablon");
    // Closed before loading so that the written bytes are really in the file.
    f.close();

    for (uint8_t active : {uint8_t(0), uint8_t(1)}) {
        a.V5SetExceptionsActive(active);
        for (const QString& bad : {foreign, path + ".brak"}) {
            // A marker value: a failed load must leave the caller's variable alone.
            int32_t h = 12345;
            EXPECT_EQ(a.V5LoadFromFileInt(cp(bad).constData(), &h), 1) << bad.toStdString();
            EXPECT_EQ(h, 12345);
            // The failed document took the handle before this one and is gone.
            int32_t good = -1;
            ASSERT_EQ(a.V5LoadFromFile(cp(path).constData(), &good), 1);
            // Handles are given out in sequence, so good - 1 is the one the failed load used up.
            // This holds only while no other load comes between the two.
            EXPECT_EQ(a.V5CloseDoc(good - 1), 0) << "exceptions " << int(active);
            EXPECT_EQ(a.V5CloseDoc(good), 1);
        }
    }
    EXPECT_EQ(a.V5LoadFromFile(nullptr, nullptr), 0);
}

TEST_F(Exports, HandlesAreIndependentAndUnknownOnesAnswerNeutrally)
{
    V5Api& a = api();
    int32_t h1 = -1, h2 = -1;
    ASSERT_EQ(a.V5LoadFromFile(cp(path).constData(), &h1), 1);
    ASSERT_EQ(a.V5LoadFromFile(cp(path).constData(), &h2), 1);
    EXPECT_NE(h1, h2);
    EXPECT_EQ(a.V5CloseDoc(h1), 1);
    EXPECT_EQ(a.V5CloseDoc(h1), 0);
    a.V5SetPageTemplate(h2, "Strona");
    EXPECT_EQ(a.V5BeginPage(h2), 1);
    EXPECT_EQ(a.V5EndPage(h2), 1);
    EXPECT_EQ(a.V5GetPageCount(h2), 1);

    EXPECT_EQ(a.V5GetPageCount(h1), 0);
    EXPECT_EQ(a.V5BeginPage(h1), 0);
    EXPECT_EQ(a.V5OpenTable(-1, "T"), 0);
    EXPECT_EQ(a.V5GetPage(-1, 1), nullptr);
    // An unknown handle and a page past the end give different texts: "<Nieznana>" here, "<Brak>"
    // for a known document.
    EXPECT_EQ(a.take(a.V5GetPageName(-1, 1)), QString("<Nieznana>"));
    EXPECT_EQ(a.V5GetNodeCount(0, nullptr), 0);
    EXPECT_EQ(a.V5GetNodeChild(0, nullptr, 1), nullptr);
    EXPECT_EQ(a.V5GetNodeChild(0, a.V5GetPage(h2, 1), 0), nullptr);
    EXPECT_EQ(a.V5GetNodeChild(0, a.V5GetPage(h2, 1), 99), nullptr);
    // Starts as null, so an entry that wrote nothing would read as "<null>" and fail; an empty
    // text has to be handed out.
    char* noName = nullptr;
    a.V5GetNodeName(0, nullptr, &noName);
    EXPECT_EQ(a.take(noName), QString());
    int32_t kind = 7;
    a.V5GetLibType(&kind);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(a.V5CloseDoc(h2), 1);
}

// The page template is renamed to one that does not exist once the report runs: the first
// row that overflows page 1 finds no page to go to. The entry that closed it answers 0 with
// the error, the row stays on page 1, every later entry of the run refuses, V5Execute answers
// 0 and the report is not closed. A new run starts clean.
struct BrokenJob : ReportJob {
    int failedAt = 0;
    int refusedAfter = 0;
    QString errorAtFailure;
    // Hides the base's make rather than overriding it, so the test must register &BrokenJob::make
    // by name.
    static void make(void* u)
    {
        auto* job = static_cast<BrokenJob*>(u);
        V5Api& a = api();
        const int32_t h = job->handle;
        a.V5BeginPage(h);
        // Changed after V5BeginPage, so page 1 still comes from "Strona" and only the break meets
        // the missing name.
        a.V5SetPageTemplate(h, "Nie ma takiej");
        a.V5OpenCont(h, "Dzial");
        a.V5OpenTable(h, "T");
        for (int i = 1; i <= job->rows; ++i) {
            const bool opened = a.V5OpenRow(h, i) != 0;
            const QByteArray text = cp(QStringLiteral("poz %1").arg(i));
            const TV5Value v = textValue(text);
            a.V5SetValue(h, "Poz", &v);
            // Only the first failure is recorded, and its message is read at once, before another
            // entry can replace it. Later rows count as refused when they could not even be
            // opened: a failure at row 40 of 100 gives 60.
            if (a.V5CloseRowEx(h) == 0 && job->failedAt == 0) {
                job->failedAt = i;
                job->errorAtFailure = a.take(a.V5GetLastError());
            } else if (job->failedAt != 0 && !opened) {
                ++job->refusedAfter;
            }
        }
        // The closing calls are made after a failure too, and the message must still be the first
        // one when V5Execute returns.
        a.V5CloseTableEx(h);
        a.V5CloseContEx(h);
        a.V5EndPage(h);
    }
};

TEST_F(Exports, MissingPageTemplateAtABreakEndsTheRunWithTheError)
{
    V5Api& a = api();
    for (uint8_t active : {uint8_t(0), uint8_t(1)}) {
        a.V5SetExceptionsActive(active);
        BrokenJob job;
        job.rows = 100;
        ASSERT_EQ(a.V5LoadFromFile(cp(path).constData(), &job.handle), 1);
        const int32_t h = job.handle;
        a.V5SetPageTemplate(h, "Strona");
        a.V5SetObjectCallBack(h, &job);
        a.V5SetMakeReportCallBack(h, &BrokenJob::make);
        EXPECT_EQ(a.V5Execute(h), 0);
        ASSERT_GT(job.failedAt, 1);
        EXPECT_TRUE(job.errorAtFailure.contains("Nie ma takiej")) << job.errorAtFailure.toStdString();
        EXPECT_EQ(job.refusedAfter, job.rows - job.failedAt);
        EXPECT_EQ(a.take(a.V5GetLastError()), job.errorAtFailure);
        // One page holding every row up to the one that did not fit.
        ASSERT_EQ(a.V5GetPageCount(h), 1);
        void* table = childNamed(childNamed(a.V5GetPage(h, 1), "Dzial"), "T");
        // The row that did not fit is counted too, so the table holds exactly failedAt rows.
        ASSERT_EQ(a.V5GetNodeCount(0, table), job.failedAt);
        EXPECT_EQ(nodeText(a.V5GetNodeChild(0, table, job.failedAt)), QString("poz %1").arg(job.failedAt));
        EXPECT_EQ(a.V5CloseReport(h), 0);
        // The next run begins clean.
        EXPECT_EQ(a.V5OpenReport(h), 1);
        EXPECT_EQ(a.take(a.V5GetLastError()), QString());
        EXPECT_EQ(a.V5CloseReport(h), 1);
        EXPECT_EQ(a.V5CloseDoc(h), 1);
    }
    a.V5SetExceptionsActive(1);
}

TEST_F(Exports, OnlyTheEntriesAreVisibleAndTheFileCarriesItsVersion)
{
    // The engine's own units stay inside the library.
    EXPECT_EQ(api().lib.resolve("_ZN2v56V5DocsEv"), nullptr);
    EXPECT_EQ(api().lib.resolve("_ZN2v519SetExceptionsActiveEb"), nullptr);
    QFile so(QStringLiteral(V5_FILE));
    ASSERT_TRUE(so.open(QIODevice::ReadOnly));
    const QByteArray bytes = so.readAll();
    // The version text is looked for in the raw bytes of the file, without loading it.
    EXPECT_TRUE(bytes.contains("\\InternalName=V5\n"));
    EXPECT_TRUE(bytes.contains("\\OriginalFileName=V5.so\n"));
}

}
