#pragma once
// "Przeszukiwanie katalogów": tables whose titles hold every given word, in catalogues whose
// symbols or designations begin with any given word, across the SQL base and the catalogue libraries. A worker
// thread searches on a connection of its own at the lowest priority and streams the rows to
// the window; a found table goes into an open estimate with the worker paused.
#include <QSemaphore>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableWidget;
class TFQ7CDataSql;
class TFQ7CSearch;

// A word search in a library catalogue: socket, catalogue symbol, tables only, the title words;
// appends the found lines (6-character table symbol, then the title) and their position ids.
// Any thread.
using TQ7CLibrarySearch = std::function<void(int socket, const QString& symbol, bool columnsOnly, const QString& words,
                                             QStringList& lines, QList<int>& ids)>;
// Inserts a catalogue's table into an estimate window (shown on its page "Pozycje"); its
// failures are its own to report, or leave by q7::Exception.
using TQ7CInsertCatalogTable = std::function<void(QWidget* estimate, const QString& catalogue, const QString& table)>;

// The words of a search text: upper-cased, split at blanks, commas and semicolons.
QStringList SearchWords(const QString& text);

// The SQL base as the worker reads it, on the worker's thread only. The program's reads an
// attachment of its own to the main database (MakeSearchBase).
class TQ7CSearchBase {
public:
    struct Catalogue {
        int Id = 0;
        QString Symbol;   // trimmed; a library knows the catalogue by it
        int Link = 0;     // 0: the SQL base; n: catalogue-library socket n
        QString Sign;     // the designation the user sees (KNR_SIGN), trimmed; may be empty
        // What the user knows the catalogue by: its designation, else its symbol.
        QString Designation() const { return Sign.isEmpty() ? Symbol : Sign; }
    };
    struct Table {
        int Id = 0;
        QString Symbol, Title;
    };
    virtual ~TQ7CSearchBase() = default;
    // A search begins and sees what is committed now: the catalogues with KNR_LINK >= 0.
    virtual std::vector<Catalogue> Begin() = 0;
    // The tables of a catalogue of the base in symbol order (tables only when columnsOnly),
    // narrowed by the words where the base compares them reliably (the worker compares every
    // row again); each goes to take until it answers false.
    virtual void Tables(int catalogue, bool columnsOnly, const QStringList& words,
                        const std::function<bool(const Table&)>& take) = 0;
    // The search ends (also after a failure).
    virtual void End() = 0;
    // The attachment goes (after a failure, when the window closes); the next Begin attaches anew.
    virtual void Release() = 0;
};

// The main database's own attachment for a search worker: that name and those parameters.
std::unique_ptr<TQ7CSearchBase> MakeSearchBase(const QString& databaseName, const QStringList& params);

// One row found: catalogue designation, table symbol, title, the table's id.
struct TQ7CFoundTable {
    QString Catalogue, Table, Title;
    int Id = 0;
};

// Why a search did not end: the message, and whether the connection to the server was lost
// (then engine is the engine's own text).
struct TQ7CSearchFailure {
    QString Message;
    bool ConnectionLost = false;
    QString Engine;
};

class TFQ7CSearchThread : public QThread {
public:
    TFQ7CSearchThread(std::unique_ptr<TQ7CSearchBase> base, TFQ7CSearch* window);
    ~TFQ7CSearchThread() override;

    TQ7CLibrarySearch LibrarySearch;

    // GUI thread: a new search of the trimmed texts.
    void StartSearch(const QString& knrText, const QString& tabText, bool columnsOnly);
    // Ends the running search before its next catalogue or row.
    void Stop() { Running = false; }
    // Waits until the worker holds at a point where it holds nothing (waiting for work, or
    // between two rows); Resume lets it go on.
    void Pause();
    void Resume();
    // Stops for good and joins.
    void Finish();

    std::atomic<bool> Running{false};
    std::atomic<int> FoundCount{0};

protected:
    void run() override;

private:
    void Search();
    // Between rows: holds while a pause is asked for; false when the search is to end.
    bool Go();
    // The rows go to the window a batch at a time (each step of the GUI thread costs more than
    // a row); a batch leaves when it is full, when it has waited long enough, at the end of a
    // catalogue and before the worker holds.
    void Found(TQ7CFoundTable row);
    void Flush();
    std::vector<TQ7CFoundTable> m_pending;
    std::chrono::steady_clock::time_point m_pendingSince;

    std::unique_ptr<TQ7CSearchBase> m_base;
    TFQ7CSearch* m_window;
    QSemaphore m_wake;
    // Standard locks: the thread checker sees them (Qt's own it cannot).
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_pauseAsked = false;
    bool m_held = false;   // waiting for work or held by a pause
    std::atomic<bool> m_finish{false};
    // The search as asked (under m_lock).
    QString m_knrText, m_tabText;
    bool m_columnsOnly = true;
};

class TFQ7CSearch : public QWidget {
public:
    // Over the main database: the worker attaches to it with the main connection's user and
    // password; a lost server is told through the main database's keeper.
    TFQ7CSearch(TFQ7CDataSql& sql, QWidget* parent = nullptr);
    // Over a base of the caller's.
    explicit TFQ7CSearch(std::unique_ptr<TQ7CSearchBase> base, QWidget* parent = nullptr);
    ~TFQ7CSearch() override;

    // The estimates offered for an insertion (captions are their titles).
    std::function<QList<QWidget*>()> EstimateWindows;
    TQ7CInsertCatalogTable InsertCatalogTable;
    void SetLibrarySearch(TQ7CLibrarySearch search) { m_thread->LibrarySearch = std::move(search); }

    void SearchNow();
    void StopSearch() { m_thread->Stop(); }
    bool Searching() const { return m_thread->Running; }
    // The pop-up menu for the current row; none on a row without a table.
    QMenu* BuildPopupMenu();
    // Inserts the current row's table into the estimate with the worker paused.
    void InsertFoundTable(QWidget* estimate);
    TFQ7CSearchThread& Thread() { return *m_thread; }

    QLineEdit* edKnr;
    QLineEdit* edTab;
    QPushButton* bnSearch;
    QPushButton* bnStop;
    QCheckBox* cbRange;
    QTableWidget* StringGrid;
    QLabel* StatusPanel;

    // Steps the worker posts to the GUI thread.
    void UpdateSearchButtons();
    void ShowSearchStatus(const QString& text);
    void AddFoundTable(const QString& catalogue, const QString& table, const QString& title, int id);
    void AddFoundTables(const std::vector<TQ7CFoundTable>& rows);
    void ShowSearchSummary();
    // A search that failed: the rows found so far stay, the failure is told and nothing is
    // shown as if the search had ended.
    void ShowSearchFailure(const TQ7CSearchFailure& failure);

private:
    void Build();
    // Row heights: the title word-wrapped in the third column's width (at least 20 pixels);
    // from the last row fitted on, from the top when the column's width changed.
    int FitResultRow(int row);
    void FitResultRows();
    int m_lastFitted = -1;
    int m_fittedWidth = -1;
    TFQ7CSearchThread* m_thread = nullptr;
    QMenu* m_popup = nullptr;
    TFQ7CDataSql* m_sql = nullptr;
};
