#include "Q7CSearch.h"

#include <OxBoxes.h>
#include <Q7CDataSql.h>
#include <q7/exception.h>

#include <QCheckBox>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMutexLocker>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

QStringList SearchWords(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[ ,;]+"));
    return text.trimmed().toUpper().split(separators, Qt::SkipEmptyParts);
}

// ---- Worker ----

TFQ7CSearchThread::TFQ7CSearchThread(const QString& databaseName, const QStringList& params, TFQ7CSearch* window)
    : m_databaseName(databaseName), m_params(params), m_window(window)
{
}

TFQ7CSearchThread::~TFQ7CSearchThread()
{
    Finish();
}

void TFQ7CSearchThread::StartSearch(const QString& knrText, const QString& tabText, bool columnsOnly)
{
    {
        QMutexLocker l(&m_lock);
        m_knrText = knrText.trimmed();
        m_tabText = tabText.trimmed();
        m_columnsOnly = columnsOnly;
    }
    FoundCount = 0;
    Running = true;
    m_wake.release();
}

void TFQ7CSearchThread::Pause()
{
    QMutexLocker l(&m_lock);
    m_pauseAsked = true;
    while (!m_held && isRunning() && !isFinished())
        m_changed.wait(&m_lock, 50);
}

void TFQ7CSearchThread::Resume()
{
    QMutexLocker l(&m_lock);
    m_pauseAsked = false;
    m_changed.wakeAll();
}

void TFQ7CSearchThread::Finish()
{
    m_finish = true;
    Running = false;
    {
        QMutexLocker l(&m_lock);
        m_changed.wakeAll();
    }
    m_wake.release();
    wait();
}

bool TFQ7CSearchThread::Go()
{
    if (m_finish || !Running)
        return false;
    QMutexLocker l(&m_lock);
    if (m_pauseAsked) {
        m_held = true;
        m_changed.wakeAll();
        while (m_pauseAsked && !m_finish)
            m_changed.wait(&m_lock);
        m_held = false;
    }
    return !m_finish && Running;
}

void TFQ7CSearchThread::run()
{
    TFQ7CSearch* w = m_window;
    auto post = [w](std::function<void()> step) { QMetaObject::invokeMethod(w, std::move(step), Qt::QueuedConnection); };
    TFbDatabase db;
    db.DatabaseName = m_databaseName;
    db.Params = m_params;
    for (;;) {
        {
            QMutexLocker l(&m_lock);
            m_held = true;
            m_changed.wakeAll();
        }
        m_wake.acquire();
        {
            QMutexLocker l(&m_lock);
            while (m_pauseAsked && !m_finish)
                m_changed.wait(&m_lock);
            m_held = false;
        }
        if (m_finish)
            break;
        post([w] { w->UpdateSearchButtons(); });
        try {
            if (!db.Connected())
                db.Open();
            Search(db);
        } catch (const q7::Exception&) {
            // A failed query ends this search; the worker waits for the next one.
        }
        Running = false;
        post([w] { w->ShowSearchSummary(); });
        post([w] { w->UpdateSearchButtons(); });
    }
    try {
        if (db.Connected())
            db.Close();
    } catch (const q7::Exception&) {
    }
}

void TFQ7CSearchThread::Search(TFbDatabase& db)
{
    TFQ7CSearch* w = m_window;
    auto post = [w](std::function<void()> step) { QMetaObject::invokeMethod(w, std::move(step), Qt::QueuedConnection); };
    QStringList knrWords, tabWords;
    QString tabText;
    bool columnsOnly;
    {
        QMutexLocker l(&m_lock);
        knrWords = SearchWords(m_knrText);
        tabText = m_tabText;
        tabWords = SearchWords(m_tabText);
        columnsOnly = m_columnsOnly;
    }
    // Each search sees what is committed when it starts.
    TFbTransaction tr(db);
    tr.StartTransaction();
    struct Catalogue {
        int id;
        QString symbol;
        int link;
    };
    std::vector<Catalogue> catalogues;
    {
        // Letter case is compared here, where Polish letters fold as they should.
        TFbQuery q(db, tr);
        q.SetSQL(QStringLiteral("select KNR_ID, KNR_SYMBOL, KNR_LINK from KNR where (KNR_LINK >= 0) order by KNR_SIGN, KNR_SYMBOL"));
        for (q.Open(); !q.Eof(); q.Next()) {
            const QString symbol = q.Field(1).AsString().trimmed();
            const bool wanted = knrWords.isEmpty() || std::any_of(knrWords.begin(), knrWords.end(), [&](const QString& word) {
                                    return symbol.startsWith(word, Qt::CaseInsensitive);
                                });
            if (wanted)
                catalogues.push_back({q.Field(0).AsInteger(), symbol, q.Field(2).AsInteger()});
        }
        q.Close();
    }
    for (const Catalogue& c : catalogues) {
        if (!Go())
            break;
        post([w, s = c.symbol] { w->ShowSearchStatus(s); });
        if (c.link == 0) {
            QString select = QStringLiteral("select TAB_ID, TAB_SYMBOL, TAB_TITLE from TAB where (TAB_KNRID = ?)");
            if (columnsOnly)
                select += QStringLiteral(" and (TAB_TYPE = '5')");
            // The database narrows by the words it compares reliably (plain letters); every
            // word is compared here, letter case ignored.
            QStringList narrow;
            for (const QString& word : tabWords) {
                bool plain = true;
                for (QChar ch : word)
                    plain = plain && ch.unicode() < 128;
                if (plain)
                    narrow << word;
            }
            for (int i = 0; i < narrow.size(); ++i)
                select += QStringLiteral(" and (TAB_TITLE containing ?)");
            select += QStringLiteral(" order by TAB_SYMBOL");
            TFbQuery q(db, tr);
            q.SetSQL(select);
            q.SetParam(0, TFbParam::Integer(c.id));
            for (int i = 0; i < narrow.size(); ++i)
                q.SetParam(i + 1, TFbParam::String(narrow[i]));
            for (q.Open(); !q.Eof() && Go(); q.Next()) {
                const QString title = q.Field(2).AsString();
                if (!std::all_of(tabWords.begin(), tabWords.end(),
                                 [&](const QString& word) { return title.contains(word, Qt::CaseInsensitive); }))
                    continue;
                ++FoundCount;
                post([w, s = c.symbol, t = q.Field(1).AsString().trimmed(), title = q.Field(2).AsString().trimmed(),
                      id = q.Field(0).AsInteger()] { w->AddFoundTable(s, t, title, id); });
            }
            q.Close();
        } else if (LibrarySearch) {
            QStringList lines;
            QList<int> ids;
            LibrarySearch(c.link, c.symbol, columnsOnly, tabText, lines, ids);
            for (int i = 0; i < lines.size() && Go(); ++i) {
                ++FoundCount;
                post([w, s = c.symbol, t = lines[i].left(6).trimmed(), title = lines[i].mid(6, 999).trimmed(),
                      id = ids.value(i)] { w->AddFoundTable(s, t, title, id); });
            }
        }
    }
    tr.Commit();
}

// ---- Window ----

namespace {
const QString kPlaceholder = QStringLiteral("Wyszukiwanie ...");
const QString kNothing = QStringLiteral("Wyszukiwanie zakończone. Nie ma żadnych wyników do pokazania.");
constexpr int IdRole = Qt::UserRole + 1;
}

TFQ7CSearch::TFQ7CSearch(TFQ7CDataSql& sql, QWidget* parent) : QWidget(parent)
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
    auto* lKnr = new QLabel(QStringLiteral("Wyszukja w &katalogach"), this);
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
    StringGrid = new QTableWidget(1, 3, this);
    StringGrid->setObjectName(QStringLiteral("StringGrid"));
    StringGrid->setHorizontalHeaderLabels({QStringLiteral("Katalog"), QStringLiteral("Tabela"), QStringLiteral("Tytuł rozdziału/opis poyzcji")});
    StringGrid->verticalHeader()->hide();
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
    layout->addWidget(StringGrid, 1);
    StatusPanel = new QLabel(this);
    StatusPanel->setObjectName(QStringLiteral("StatusBar"));
    StatusPanel->setFrameShape(QFrame::StyledPanel);
    layout->addWidget(StatusPanel);
    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("PopupMenu"));

    connect(bnSearch, &QPushButton::clicked, this, [this] { SearchNow(); });
    connect(edTab, &QLineEdit::returnPressed, this, [this] {
        if (bnSearch->isEnabled())
            SearchNow();
    });
    connect(bnStop, &QPushButton::clicked, this, [this] { StopSearch(); });
    connect(StringGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const int r = StringGrid->rowAt(at.y());
        if (r >= 0)
            StringGrid->setCurrentCell(r, 0);
        if (QMenu* m = BuildPopupMenu())
            m->popup(StringGrid->viewport()->mapToGlobal(at));
    });

    m_thread = new TFQ7CSearchThread(sql.Q7CDatabase.DatabaseName, sql.Q7CDatabase.Params, this);
    m_thread->start(QThread::LowestPriority);
}

TFQ7CSearch::~TFQ7CSearch()
{
    // The worker ends before the window goes: it posts nothing after this.
    m_thread->Finish();
    delete m_thread;
}

void TFQ7CSearch::SearchNow()
{
    StringGrid->clearContents();
    StringGrid->setRowCount(1);
    StringGrid->setItem(0, 2, new QTableWidgetItem(kPlaceholder));
    m_thread->StartSearch(edKnr->text(), edTab->text(), cbRange->isChecked());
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
    // The first result takes the placeholder's row.
    const bool first = StringGrid->rowCount() == 1 && !StringGrid->item(0, 0);
    const int r = first ? 0 : StringGrid->rowCount();
    if (!first)
        StringGrid->setRowCount(r + 1);
    QFont bold = StringGrid->font();
    bold.setBold(true);
    auto* c = new QTableWidgetItem(catalogue);
    c->setFont(bold);
    c->setData(IdRole, id);
    auto* t = new QTableWidgetItem(table);
    t->setFont(bold);
    t->setTextAlignment(Qt::AlignRight | Qt::AlignTop);
    StringGrid->setItem(r, 0, c);
    StringGrid->setItem(r, 1, t);
    StringGrid->setItem(r, 2, new QTableWidgetItem(title));
    StringGrid->resizeRowToContents(r);
    StringGrid->setCurrentCell(r, 0);
}

void TFQ7CSearch::ShowSearchSummary()
{
    int found = 0;
    for (int r = 0; r < StringGrid->rowCount(); ++r)
        if (StringGrid->item(r, 0))
            ++found;
    if (found == 0) {
        StringGrid->setItem(0, 2, new QTableWidgetItem(kNothing));
        StringGrid->resizeRowToContents(0);
    }
    StatusPanel->setText(QStringLiteral("Znaleziono: ") + QString::number(found));
}

QMenu* TFQ7CSearch::BuildPopupMenu()
{
    m_popup->clear();
    const int r = StringGrid->currentRow();
    if (r < 0 || !StringGrid->item(r, 0) || !StringGrid->item(r, 0)->data(IdRole).isValid())
        return nullptr;
    const QList<QWidget*> estimates = EstimateWindows ? EstimateWindows() : QList<QWidget*>();
    for (int i = 0; i < estimates.size(); ++i) {
        QWidget* e = estimates[i];
        QAction* a = m_popup->addAction(e->windowTitle());
        a->setObjectName(QStringLiteral("mnuInsert%1").arg(i));
        // Offered only where a table can go into an estimate.
        a->setEnabled(bool(InsertCatalogTable));
        connect(a, &QAction::triggered, this, [this, e] { InsertFoundTable(e); });
    }
    return m_popup;
}

void TFQ7CSearch::InsertFoundTable(QWidget* estimate)
{
    const int r = StringGrid->currentRow();
    if (r < 0 || !StringGrid->item(r, 0) || !InsertCatalogTable)
        return;
    const QString catalogue = StringGrid->item(r, 0)->text();
    const QString table = StringGrid->item(r, 1) ? StringGrid->item(r, 1)->text() : QString();
    // The library link is shared with the worker: it waits while the table goes in.
    m_thread->Pause();
    struct ResumeAtEnd {
        TFQ7CSearchThread& t;
        ~ResumeAtEnd() { t.Resume(); }
    } resume{*m_thread};
    try {
        InsertCatalogTable(estimate, catalogue, table);
    } catch (const q7::Exception& e) {
        ErrorBox(e.message());
    }
    estimate->raise();
    estimate->activateWindow();
}
