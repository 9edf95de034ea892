#pragma once
// "Przeszukiwanie katalogów": tables whose titles hold every given word, in catalogues whose
// symbols begin with any given word, across the SQL base and the catalogue libraries. A worker
// thread searches on a connection of its own at the lowest priority and streams the rows to
// the window; a found table goes into an open estimate with the worker paused.
#include <QMutex>
#include <QSemaphore>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>
#include <QWidget>
#include <atomic>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableWidget;
class QTimer;
class TFQ7CDataSql;
class TFQ7CSearch;
class TFbDatabase;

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

class TFQ7CSearchThread : public QThread {
public:
    // The connection: the main database's name and parameters.
    TFQ7CSearchThread(const QString& databaseName, const QStringList& params, TFQ7CSearch* window);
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
    void Search(TFbDatabase& db);
    // Between rows: holds while a pause is asked for; false when the search is to end.
    bool Go();

    QString m_databaseName;
    QStringList m_params;
    TFQ7CSearch* m_window;
    QSemaphore m_wake;
    QMutex m_lock;
    QWaitCondition m_changed;
    bool m_pauseAsked = false;
    bool m_held = false;   // waiting for work or held by a pause
    std::atomic<bool> m_finish{false};
    // The search as asked (under m_lock).
    QString m_knrText, m_tabText;
    bool m_columnsOnly = true;
};

class TFQ7CSearch : public QWidget {
public:
    TFQ7CSearch(TFQ7CDataSql& sql, QWidget* parent = nullptr);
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
    void ShowSearchSummary();

private:
    TFQ7CSearchThread* m_thread;
    QMenu* m_popup;
};
