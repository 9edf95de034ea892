/*
 * Searches catalogues for tables by their title words on a worker thread and shows the rows in a
 * grid as they come. SearchNow hands the texts to StartSearch, which wakes run through a
 * semaphore; Search then walks the catalogues, reads each from the database or from a library, and
 * sends rows through Found and Flush as queued calls to the window. The texts and the pause and
 * held flags are shared under one lock, while the running and finish flags are atomic. The worker
 * keeps a plain pointer to the window, so it has to be joined before the window goes.
 */
#include "Q7CSearch.h"

#include <OxBoxes.h>
#include <Q7CDataSql.h>
#include <q7/exception.h>

#include <QCheckBox>
#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <optional>

QStringList SearchWords(const QString& text)
{
    // A run of separators counts as one: "knr 2-02,; 4" gives KNR, 2-02 and 4. A text of nothing
    // but separators gives an empty list, which the search takes as no restriction.
    static const QRegularExpression separators(QStringLiteral("[ ,;]+"));
    return text.trimmed().toUpper().split(separators, Qt::SkipEmptyParts);
}

// ---- The main database's attachment of a worker ----

namespace {

class TQ7CFbSearchBase : public TQ7CSearchBase {
public:
    TQ7CFbSearchBase(const QString& name, const QStringList& params)
    {
        // Only the settings are stored here, on the thread that creates the window; the connection
        // opens in Begin, on the worker's thread.
        m_db.DatabaseName = name;
        m_db.Params = params;
    }
    ~TQ7CFbSearchBase() override { Release(); }

    std::vector<Catalogue> Begin() override
    {
        // A connection still up from the previous search is used again; after Release this opens a
        // new one.
        if (!m_db.Connected())
            m_db.Open();
        // Each search sees what is committed when it starts.
        m_tr.StartTransaction();
        std::vector<Catalogue> list;
        TFbQuery q(m_db, m_tr);
        q.SetSQL(QStringLiteral("select KNR_ID, KNR_SYMBOL, KNR_LINK, KNR_SIGN from KNR where (KNR_LINK >= 0) order by KNR_SIGN, KNR_SYMBOL"));
        // A null sign becomes an empty string, which makes Designation fall back to the symbol.
        for (q.Open(); !q.Eof(); q.Next())
            list.push_back({q.Field(0).AsInteger(), q.Field(1).AsString().trimmed(), q.Field(2).AsInteger(),
                            q.Field(3).IsNull() ? QString() : q.Field(3).AsString().trimmed()});
        q.Close();
        return list;
    }

    void Tables(int catalogue, bool columnsOnly, const QStringList& words, const std::function<bool(const Table&)>& take) override
    {
        QString select = QStringLiteral("select TAB_ID, TAB_SYMBOL, TAB_TITLE from TAB where (TAB_KNRID = ?)");
        if (columnsOnly)
            select += QStringLiteral(" and (TAB_TYPE = '5')");
        // The database narrows by the words it compares reliably (plain letters).
        QStringList narrow;
        // A word with any character from code 128 up is left out of the query but not out of the
        // search: of ŻELBET and STROP only STROP narrows here, and the worker still checks both
        // against each title.
        for (const QString& word : words) {
            bool plain = true;
            for (QChar ch : word)
                plain = plain && ch.unicode() < 128;
            if (plain)
                narrow << word;
        }
        // One placeholder for each narrowing word. Parameter 0 is the catalogue, so word i is
        // bound at i + 1 below; the two loops must run over the same list.
        for (int i = 0; i < narrow.size(); ++i)
            select += QStringLiteral(" and (TAB_TITLE containing ?)");
        select += QStringLiteral(" order by TAB_SYMBOL");
        TFbQuery q(m_db, m_tr);
        q.SetSQL(select);
        q.SetParam(0, TFbParam::Integer(catalogue));
        for (int i = 0; i < narrow.size(); ++i)
            q.SetParam(i + 1, TFbParam::String(narrow[i]));
        for (q.Open(); !q.Eof(); q.Next())
            if (!take({q.Field(0).AsInteger(), q.Field(1).AsString().trimmed(), q.Field(2).AsString().trimmed()}))
                break;
        q.Close();
    }

    void End() override
    {
        // The test lets run call End after every search, even one whose Begin failed before the
        // transaction started.
        if (m_tr.InTransaction())
            m_tr.Commit();
    }

    void Release() override
    {
        // The destructor comes through here as well, and an exception must not leave it. A
        // q7::Exception from closing is dropped because the connection is being given up anyway.
        try {
            if (m_db.Connected())
                m_db.Close();
        } catch (const q7::Exception&) {
        }
    }

private:
    // The transaction is built over the database, so it must stay declared after it: members are
    // constructed in this order and destroyed in reverse.
    TFbDatabase m_db;
    TFbTransaction m_tr{m_db};
};

}

std::unique_ptr<TQ7CSearchBase> MakeSearchBase(const QString& databaseName, const QStringList& params)
{
    return std::make_unique<TQ7CFbSearchBase>(databaseName, params);
}

// ---- Worker ----

TFQ7CSearchThread::TFQ7CSearchThread(std::unique_ptr<TQ7CSearchBase> base, TFQ7CSearch* window)
    : m_base(std::move(base)), m_window(window)
{
}

TFQ7CSearchThread::~TFQ7CSearchThread()
{
    // Joins while the members the worker uses still exist. After an earlier Finish the thread has
    // ended already and the wait returns at once.
    Finish();
}

void TFQ7CSearchThread::StartSearch(const QString& knrText, const QString& tabText, bool columnsOnly)
{
    {
        std::unique_lock l(m_lock);
        m_knrText = knrText.trimmed();
        m_tabText = tabText.trimmed();
        m_columnsOnly = columnsOnly;
    }
    FoundCount = 0;
    // Has to be set before the semaphore is released, or the worker's first Go could see a stopped
    // search and end it. The semaphore keeps the request if the worker has not reached its wait
    // yet.
    Running = true;
    m_wake.release();
}

void TFQ7CSearchThread::Pause()
{
    std::unique_lock l(m_lock);
    // The worker looks at this flag in Go and before it takes up a new search, so a library search
    // under way is finished first and the caller waits for it. The wait is timed so that the loop
    // also notices a thread that has ended without signalling.
    m_pauseAsked = true;
    while (!m_held && isRunning() && !isFinished())
        m_changed.wait_for(l, std::chrono::milliseconds(50));
}

void TFQ7CSearchThread::Resume()
{
    std::unique_lock l(m_lock);
    m_pauseAsked = false;
    m_changed.notify_all();
}

void TFQ7CSearchThread::Finish()
{
    m_finish = true;
    Running = false;
    {
        // The notification is sent under the lock so that it cannot fall between a worker's test
        // of m_finish and its wait, where it would be missed. It wakes a worker held by a pause;
        // the semaphore below wakes one that waits for work.
        std::unique_lock l(m_lock);
        m_changed.notify_all();
    }
    m_wake.release();
    wait();
}

bool TFQ7CSearchThread::Go()
{
    if (m_finish || !Running)
        return false;
    std::unique_lock l(m_lock);
    // The lock is let go while the batch is posted, and the pause may be withdrawn in that time,
    // which is why the flag is tested again below.
    if (m_pauseAsked) {
        // What was found so far shows before the worker holds.
        l.unlock();
        Flush();
        l.lock();
    }
    if (m_pauseAsked) {
        m_held = true;
        m_changed.notify_all();
        while (m_pauseAsked && !m_finish)
            m_changed.wait(l);
        m_held = false;
    }
    // Running is read again because the search may have been stopped while the worker was held.
    return !m_finish && Running;
}

void TFQ7CSearchThread::Found(TQ7CFoundTable row)
{
    ++FoundCount;
    // The batch's age counts from its first row and is tested only when another row arrives. With
    // rows at 0, 20, 40 and 60 ms the fourth is the first past 50 ms, and all four leave together;
    // a tail that no further row follows waits for the Flush at the end of the catalogue.
    if (m_pending.empty())
        m_pendingSince = std::chrono::steady_clock::now();
    m_pending.push_back(std::move(row));
    if (m_pending.size() >= 200 || std::chrono::steady_clock::now() - m_pendingSince > std::chrono::milliseconds(50))
        Flush();
}

void TFQ7CSearchThread::Flush()
{
    if (m_pending.empty())
        return;
    TFQ7CSearch* w = m_window;
    // The rows move into the queued call, so the window reads a batch the worker no longer
    // touches. A moved-from vector has no promised contents, hence the clear that follows.
    QMetaObject::invokeMethod(w, [w, rows = std::move(m_pending)] { w->AddFoundTables(rows); }, Qt::QueuedConnection);
    m_pending.clear();
}

void TFQ7CSearchThread::run()
{
    TFQ7CSearch* w = m_window;
    auto post = [w](std::function<void()> step) { QMetaObject::invokeMethod(w, std::move(step), Qt::QueuedConnection); };
    for (;;) {
        {
            // The worker counts as held while it is idle, so a Pause at that time returns without
            // waiting.
            std::unique_lock l(m_lock);
            m_held = true;
            m_changed.notify_all();
        }
        m_wake.acquire();
        {
            // A search asked for during a pause gets past the semaphore but stops here with m_held
            // still true; it starts only after Resume.
            std::unique_lock l(m_lock);
            while (m_pauseAsked && !m_finish)
                m_changed.wait(l);
            m_held = false;
        }
        if (m_finish)
            break;
        post([w] { w->UpdateSearchButtons(); });
        std::optional<TQ7CSearchFailure> failure;
        try {
            Search();
        } catch (const q7::Exception& e) {
            // The search ends here; the window tells why instead of a summary. A lost
            // connection is given up: the next search attaches anew.
            TQ7CSearchFailure f;
            f.Message = e.message();
            // Only an engine error that reports a lost connection marks the failure so; any other
            // error leaves the attachment to be settled by End below.
            if (const auto* engine = dynamic_cast<const EIBError*>(&e); engine && engine->ConnectionLost()) {
                f.ConnectionLost = true;
                f.Engine = engine->EngineMessage();
            }
            failure = f;
        } catch (const std::exception& e) {
            failure = TQ7CSearchFailure{QString::fromLocal8Bit(e.what())};
        }
        // Rows found before a failure are posted first. Queued calls to one window run in the
        // order they were posted, so the failure or summary step counts these rows too.
        Flush();
        try {
            m_base->End();
        } catch (const q7::Exception&) {
            // A transaction that cannot be ended must not meet the next StartTransaction, so the
            // whole attachment is dropped.
            m_base->Release();
        }
        if (failure && failure->ConnectionLost)
            m_base->Release();
        // Cleared before the last steps are posted: UpdateSearchButtons reads the flag when it
        // runs and would otherwise leave the search button disabled.
        Running = false;
        // A search ended by Stop has no failure and therefore gets the summary of what it found.
        if (failure)
            post([w, f = *failure] { w->ShowSearchFailure(f); });
        else
            post([w] { w->ShowSearchSummary(); });
        post([w] { w->UpdateSearchButtons(); });
    }
    // The attachment closes on the thread that opened it, before the owner destroys the base from
    // another thread.
    m_base->Release();
}

void TFQ7CSearchThread::Search()
{
    TFQ7CSearch* w = m_window;
    auto post = [w](std::function<void()> step) { QMetaObject::invokeMethod(w, std::move(step), Qt::QueuedConnection); };
    QStringList knrWords, tabWords;
    QString tabText;
    bool columnsOnly;
    {
        // The search works on copies, so the lock is not held during the database reads. The title
        // text is kept whole as well, because a library search takes the text and not the list of
        // words.
        std::unique_lock l(m_lock);
        knrWords = SearchWords(m_knrText);
        tabText = m_tabText;
        tabWords = SearchWords(m_tabText);
        columnsOnly = m_columnsOnly;
    }
    std::vector<TQ7CSearchBase::Catalogue> catalogues;
    // Letter case is compared here, where Polish letters fold as they should. A word is the
    // start of the catalogue's symbol or of its designation (what the tool bar and the chooser
    // show).
    for (TQ7CSearchBase::Catalogue& c : m_base->Begin()) {
        // These words are alternatives, unlike the title words below, which must all match: "2 4"
        // takes the catalogues beginning with 2 and those beginning with 4. No words take every
        // catalogue.
        const bool wanted = knrWords.isEmpty() || std::any_of(knrWords.begin(), knrWords.end(), [&](const QString& word) {
                                return c.Symbol.startsWith(word, Qt::CaseInsensitive)
                                       || (!c.Sign.isEmpty() && c.Sign.startsWith(word, Qt::CaseInsensitive));
                            });
        if (wanted)
            catalogues.push_back(std::move(c));
    }
    for (const TQ7CSearchBase::Catalogue& c : catalogues) {
        if (!Go())
            break;
        // Rows name the catalogue as the user knows it, and so an insertion opens it.
        const QString designation = c.Designation();
        post([w, s = designation] { w->ShowSearchStatus(s); });
        if (c.Link == 0) {
            // A false from the callback ends the reading of this catalogue only; the Go at the
            // head of the loop then ends the rest. With no title words all_of is true and every
            // table offered is found.
            m_base->Tables(c.Id, columnsOnly, tabWords, [&](const TQ7CSearchBase::Table& t) {
                if (!Go())
                    return false;
                // Every word is compared here, letter case ignored.
                if (std::all_of(tabWords.begin(), tabWords.end(),
                                [&](const QString& word) { return t.Title.contains(word, Qt::CaseInsensitive); }))
                    Found({designation, t.Symbol, t.Title, t.Id});
                return true;
            });
        } else if (LibrarySearch) {
            // Without a LibrarySearch function the library's catalogues are passed over. The lines
            // it returns are taken as matches and not compared again.
            QStringList lines;
            QList<int> ids;
            LibrarySearch(c.Link, c.Symbol, columnsOnly, tabText, lines, ids);
            // The first six characters are the table symbol and the rest the title: "0101  Wykopy"
            // gives "0101" and "Wykopy". Where the ids are fewer than the lines, value() gives 0.
            for (int i = 0; i < lines.size() && Go(); ++i)
                Found({designation, lines[i].left(6).trimmed(), lines[i].mid(6, 999).trimmed(), ids.value(i)});
        }
        Flush();
    }
}

// ---- Window ----

namespace {
const QString kPlaceholder = QStringLiteral("Wyszukiwanie ...");
const QString kNothing = QStringLiteral("Wyszukiwanie zakończone. Nie ma żadnych wyników do pokazania.");
const QString kBroken = QStringLiteral("Wyszukiwanie przerwane.");
// The table's id is kept under this role in the item of the first column; BuildPopupMenu offers
// nothing for a row without it.
constexpr int IdRole = Qt::UserRole + 1;
}

TFQ7CSearch::TFQ7CSearch(TFQ7CDataSql& sql, QWidget* parent)
    : TFQ7CSearch(MakeSearchBase(sql.Q7CDatabase.DatabaseName, sql.Q7CDatabase.Params), parent)
{
    // Stays null when the caller brings a base of its own; SearchNow and ShowSearchFailure then do
    // without the keeper.
    m_sql = &sql;
}

TFQ7CSearch::TFQ7CSearch(std::unique_ptr<TQ7CSearchBase> base, QWidget* parent) : QWidget(parent)
{
    Build();
    m_thread = new TFQ7CSearchThread(std::move(base), this);
    // The thread starts idle, waiting on the semaphore, so the library search can still be set
    // between construction and the first search.
    m_thread->start(QThread::LowestPriority);
}

void TFQ7CSearch::Build()
{
    setObjectName(QStringLiteral("FQ7CSearch"));
    setWindowTitle(QStringLiteral("Przeszukiwanie katalogów"));
    setMinimumSize(400, 300);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Wyszukiwanie tekstów w katalogach nakładów rzeczowych"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    // "k&atalogach": Alt+K is the main menu's "&Kosztorys".
    auto* lKnr = new QLabel(QStringLiteral("Wyszukja w k&atalogach"), this);
    edKnr = new QLineEdit(this);
    edKnr->setObjectName(QStringLiteral("edKnr"));
    lKnr->setBuddy(edKnr);
    auto* lTab = new QLabel(QStringLiteral("&Tabele zawierające tekst"), this);
    edTab = new QLineEdit(this);
    edTab->setObjectName(QStringLiteral("edTab"));
    lTab->setBuddy(edTab);
    layout->addWidget(lKnr);
    layout->addWidget(edKnr);
    layout->addWidget(lTab);
    layout->addWidget(edTab);
    auto* row = new QHBoxLayout;
    bnSearch = new QPushButton(QStringLiteral("&Wyszukaj teraz"), this);
    bnSearch->setObjectName(QStringLiteral("bnSearch"));
    bnSearch->setDefault(true);
    bnStop = new QPushButton(QStringLiteral("&Zatrzymaj wyszukiwanie"), this);
    bnStop->setObjectName(QStringLiteral("bnStop"));
    bnStop->setEnabled(false);
    cbRange = new QCheckBox(QStringLiteral("Tylko kolu&mny tabel"), this);
    cbRange->setObjectName(QStringLiteral("cbRange"));
    cbRange->setChecked(true);
    row->addWidget(bnSearch);
    row->addWidget(bnStop);
    row->addWidget(cbRange);
    row->addStretch();
    layout->addLayout(row);
    // The grid keeps at least one row, which holds the placeholder and the closing messages in its
    // third column.
    StringGrid = new QTableWidget(1, 3, this);
    StringGrid->setObjectName(QStringLiteral("StringGrid"));
    StringGrid->setHorizontalHeaderLabels({QStringLiteral("Katalog"), QStringLiteral("Tabela"), QStringLiteral("Tytuł rozdziału/opis poyzcji")});
    StringGrid->verticalHeader()->hide();
    // The same 20 pixels are the least height FitResultRow gives, so a row with a short title need
    // not change.
    StringGrid->verticalHeader()->setDefaultSectionSize(20);
    StringGrid->horizontalHeader()->setStretchLastSection(true);
    StringGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    StringGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid->setWordWrap(true);
    StringGrid->setAlternatingRowColors(true);
    QPalette pal = StringGrid->palette();
    pal.setColor(QPalette::AlternateBase, QColor(221, 221, 221));
    StringGrid->setPalette(pal);
    StringGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    // A new width of the titles' column fits every row again.
    connect(StringGrid->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section) {
        if (section == 2)
            FitResultRows();
    });
    layout->addWidget(StringGrid, 1);
    StatusPanel = new QLabel(this);
    StatusPanel->setObjectName(QStringLiteral("StatusBar"));
    StatusPanel->setFrameShape(QFrame::StyledPanel);
    layout->addWidget(StatusPanel);
    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("PopupMenu"));

    connect(bnSearch, &QPushButton::clicked, this, [this] { SearchNow(); });
    // "&Wyszukaj teraz" is the default button: Enter in either edit searches.
    for (QLineEdit* edit : {edKnr, edTab})
        connect(edit, &QLineEdit::returnPressed, this, [this] {
            // Enter does nothing while a search runs, just as the disabled button does.
            if (bnSearch->isEnabled())
                SearchNow();
        });
    connect(bnStop, &QPushButton::clicked, this, [this] { StopSearch(); });
    connect(StringGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The row under the pointer becomes current first, because both the menu and the insertion
        // work on the current row. A click below the last row gives -1 and leaves the current row
        // as it is.
        const int r = StringGrid->rowAt(at.y());
        if (r >= 0)
            StringGrid->setCurrentCell(r, 0);
        if (QMenu* m = BuildPopupMenu())
            m->popup(StringGrid->viewport()->mapToGlobal(at));
    });
}

TFQ7CSearch::~TFQ7CSearch()
{
    // The worker ends before the window goes: it posts nothing after this.
    m_thread->Finish();
    delete m_thread;
}

void TFQ7CSearch::SearchNow()
{
    if (m_sql && m_sql->Keeper.Lost()) {
        // After a lost server the search is the next action: the main database attaches
        // anew first (its windows read their data again); a server still away is told.
        try {
            m_sql->Keeper.Reattach();
        } catch (const q7::Exception& e) {
            ErrorBox(e.message());
            return;
        }
    }
    StringGrid->clearContents();
    // One row with an empty first cell is what AddFoundTables recognises as the placeholder.
    StringGrid->setRowCount(1);
    StringGrid->setItem(0, 2, new QTableWidgetItem(kPlaceholder));
    // The rows are new, so none counts as fitted any more.
    m_lastFitted = -1;
    m_thread->StartSearch(edKnr->text(), edTab->text(), cbRange->isChecked());
    // StartSearch has already set Running on this thread, so the buttons change at once and a
    // second click cannot start another search.
    UpdateSearchButtons();
}

void TFQ7CSearch::UpdateSearchButtons()
{
    const bool running = m_thread->Running;
    bnSearch->setEnabled(!running);
    bnStop->setEnabled(running);
}

void TFQ7CSearch::ShowSearchStatus(const QString& text)
{
    StatusPanel->setText(text);
}

void TFQ7CSearch::AddFoundTable(const QString& catalogue, const QString& table, const QString& title, int id)
{
    AddFoundTables({TQ7CFoundTable{catalogue, table, title, id}});
}

void TFQ7CSearch::AddFoundTables(const std::vector<TQ7CFoundTable>& rows)
{
    if (rows.empty())
        return;
    // The first result takes the placeholder's row.
    const bool first = StringGrid->rowCount() == 1 && !StringGrid->item(0, 0);
    const int from = first ? 0 : StringGrid->rowCount();
    // For 5 rows added to a grid of 12 the count becomes 17 and the new ones fill 12 to 16; in
    // place of the placeholder they fill 0 to 4.
    StringGrid->setRowCount(from + int(rows.size()));
    QFont bold = StringGrid->font();
    bold.setBold(true);
    int r = from;
    for (const TQ7CFoundTable& row : rows) {
        auto* c = new QTableWidgetItem(row.Catalogue);
        c->setFont(bold);
        c->setData(IdRole, row.Id);
        auto* t = new QTableWidgetItem(row.Table);
        t->setFont(bold);
        t->setTextAlignment(Qt::AlignRight | Qt::AlignTop);
        StringGrid->setItem(r, 0, c);
        StringGrid->setItem(r, 1, t);
        StringGrid->setItem(r, 2, new QTableWidgetItem(row.Title));
        ++r;
    }
    FitResultRows();
    // The newest row becomes current with each batch, so the grid follows the search.
    StringGrid->setCurrentCell(r - 1, 0);
}

int TFQ7CSearch::FitResultRow(int row)
{
    const QTableWidgetItem* item = StringGrid->item(row, 2);
    const QString text = item ? item->text() : QString();
    const int width = std::max(1, StringGrid->columnWidth(2) - 5);
    // The rectangle's height of 1 << 20 pixels is only a bound no title should reach; its width is
    // what makes the text wrap.
    const QFontMetrics fm(StringGrid->font());
    // A title that fits on one line needs no wrapping worked out.
    const int h = fm.horizontalAdvance(text) <= width ? fm.height()
                                                      : fm.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text).height();
    // With a text height of 14 the sum is 18 and the row gets 20; three such lines, 42 high, give
    // 46.
    const int height = std::max(20, h + 4);
    if (StringGrid->rowHeight(row) != height)
        StringGrid->setRowHeight(row, height);
    // The larger value is kept, so fitting row 0 again on its own does not pull the mark back.
    m_lastFitted = std::max(m_lastFitted, row);
    return height;
}

void TFQ7CSearch::FitResultRows()
{
    // With rows 0 to 299 fitted and 500 in the grid, an unchanged width fits only 300 to 499; a
    // changed one starts again from 0. This keeps the cost of a batch near its own size in a long
    // list.
    const int width = StringGrid->columnWidth(2);
    if (width != m_fittedWidth) {
        m_fittedWidth = width;
        m_lastFitted = -1;
    }
    for (int r = m_lastFitted + 1; r < StringGrid->rowCount(); ++r)
        FitResultRow(r);
}

void TFQ7CSearch::ShowSearchFailure(const TQ7CSearchFailure& failure)
{
    // Counted from the grid, where the placeholder row has no item in the first column and so does
    // not count.
    int found = 0;
    for (int r = 0; r < StringGrid->rowCount(); ++r)
        if (StringGrid->item(r, 0))
            ++found;
    // With no results the placeholder is still in row 0 and would go on saying that the search
    // runs.
    if (found == 0) {
        StringGrid->setItem(0, 2, new QTableWidgetItem(kBroken));
        FitResultRow(0);
    }
    StatusPanel->setText(kBroken + QStringLiteral(" Znaleziono: ") + QString::number(found));
    QString text = failure.Message;
    if (failure.ConnectionLost) {
        // The worker's own attachment went with the server: the main database's keeper tells
        // the loss once for the whole program (or that the server is still away).
        if (m_sql) {
            // The engine's text is put into an error with the network code, so the keeper receives
            // it as a connection failure; its answer is the text shown.
            const EIBError lost(failure.Engine, fb::isc_network_code, 0);
            text = m_sql->Keeper.GiveUp(lost).message();
        } else {
            text = QStringLiteral("Utracono połączenie z serwerem baz danych.\n\r[%1]").arg(failure.Engine);
        }
    } else {
        text = QStringLiteral("Niepowodzenie przeszukiwania katalogów.\n\r[%1]").arg(failure.Message);
    }
    ErrorBox(text);
}

void TFQ7CSearch::ShowSearchSummary()
{
    int found = 0;
    for (int r = 0; r < StringGrid->rowCount(); ++r)
        if (StringGrid->item(r, 0))
            ++found;
    // As after a failure, the closing text replaces the placeholder; found rows are left alone.
    if (found == 0) {
        StringGrid->setItem(0, 2, new QTableWidgetItem(kNothing));
        FitResultRow(0);
    }
    StatusPanel->setText(QStringLiteral("Znaleziono: ") + QString::number(found));
}

QMenu* TFQ7CSearch::BuildPopupMenu()
{
    // The menu is built anew each time because the estimate windows may have changed; clearing
    // also removes the earlier actions, which point to the windows of that time.
    m_popup->clear();
    const int r = StringGrid->currentRow();
    if (r < 0 || !StringGrid->item(r, 0) || !StringGrid->item(r, 0)->data(IdRole).isValid())
        return nullptr;
    // With no function set or no estimate open the menu is returned without entries; null is kept
    // for a row that has no table.
    const QList<QWidget*> estimates = EstimateWindows ? EstimateWindows() : QList<QWidget*>();
    for (int i = 0; i < estimates.size(); ++i) {
        QWidget* e = estimates[i];
        QAction* a = m_popup->addAction(e->windowTitle());
        a->setObjectName(QStringLiteral("mnuInsert%1").arg(i));
        // Offered only where a table can go into an estimate.
        a->setEnabled(bool(InsertCatalogTable));
        // The action holds a plain pointer, so the estimate has to exist until the menu's choice
        // is made.
        connect(a, &QAction::triggered, this, [this, e] { InsertFoundTable(e); });
    }
    return m_popup;
}

void TFQ7CSearch::InsertFoundTable(QWidget* estimate)
{
    const int r = StringGrid->currentRow();
    if (r < 0 || !StringGrid->item(r, 0) || !InsertCatalogTable)
        return;
    // The first column holds the designation, so the insertion gets the name the user sees and not
    // the catalogue's symbol in the database.
    const QString catalogue = StringGrid->item(r, 0)->text();
    const QString table = StringGrid->item(r, 1) ? StringGrid->item(r, 1)->text() : QString();
    // The library link is shared with the worker: it waits while the table goes in.
    m_thread->Pause();
    // Resuming in a destructor covers every way out, including an exception the handlers below do
    // not catch; otherwise the worker would stay held. It runs at the end of the function, after
    // any error box has been closed.
    struct ResumeAtEnd {
        TFQ7CSearchThread& t;
        ~ResumeAtEnd() { t.Resume(); }
    } resume{*m_thread};
    try {
        InsertCatalogTable(estimate, catalogue, table);
    } catch (const q7::Exception& e) {
        ErrorBox(e.message());
    } catch (const std::exception& e) {
        ErrorBox(QString::fromLocal8Bit(e.what()));
    }
    // The estimate comes to the front after a reported failure too.
    estimate->raise();
    estimate->activateWindow();
}
