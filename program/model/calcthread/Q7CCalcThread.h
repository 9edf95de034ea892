#pragma once
// The calculation thread of one estimate: woken once per queued recalculation, it takes the
// next queued position in round-robin order under the document's Lock, recalculates it,
// carries the change of its totals to every chapter above it and to its scaffolding, and
// reports the state and totals to the estimate window on the GUI thread. It never shows a
// box and never waits for the GUI thread.
#include <Q7CModelHooks.h>
#include <SkCharge.h>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QObject>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

class TQ7Data;
class TQ7Node;
class TQ7DatNode;
class TQ7Scaf;

// ---- The totals an estimate shows (the same in the foreground and on the thread) ----
struct TQ7EstimateTotals {
    int64_t TotalBase = 0;    // × 10000
    int64_t TotalValue = 0;   // × 10000
    double VatRate = -1;      // percent; -1 without the VAT flag
    int64_t VatAmount = 0;    // × 10000
    int64_t GrossTotal = 0;   // × 10000; 0 without VAT
    // With VAT: a gross past the largest amount (a net past half of it), told in place of the
    // gross; VatAmount and GrossTotal are 0 then.
    bool GrossBeyond = false;
    // A direct cost or a net past the largest amount (ResultsValue's EMathError), told in place
    // of the number, which is 0; no gross is worked out of such a net (GrossBeyond with VAT).
    bool BaseBeyond = false;
    bool ValueBeyond = false;
    bool operator==(const TQ7EstimateTotals&) const = default;
};

// Totals of a results table under a charge set (none: no VAT).
TQ7EstimateTotals CalcTotals(const TChgsResults& results, const TChgsRec* charges);
// Totals of the estimate from its root's results and charge set.
TQ7EstimateTotals CalcTotalsOf(const TQ7Node& root);
// Status-bar text: "base / value", and " / gross" with VAT; a sum past the largest amount says
// so in its place ("koszty bezpośrednie przekraczają największą kwotę", "netto przekracza
// największą kwotę", "brutto przekracza największą kwotę").
QString TotalsText(const TQ7EstimateTotals& totals);
// The value that goes to the title page: gross with VAT, else (and for a gross past the largest
// amount) the value; none for a value past it.
std::optional<int64_t> ShownValue(const TQ7EstimateTotals& totals);
// "#0.00" direct cost + " / " + value "#0.00 zł" ("koszty bezpośrednie przekraczają największą
// kwotę" and "Wartość przekracza największą kwotę" for sums past the largest amount).
QString NodeValueText(const TQ7Node& node);
// Value per measured unit "#0.00 zł"; empty when the first measurement is 0 (or missing); as
// NodeValueText for a value past the largest amount.
QString UnitValueText(const TQ7DatNode& position);

// The scaffolding entries whose users' labour hours changed in a calculation, kept until the
// positions that take their standing time are queued once for all of those changes (not once
// per changed user, which made a whole queue cost the square of the estimate).
class TQ7ScafChanges {
public:
    // The entry's hours changed through this position.
    void Note(TQ7Scaf* entry, const TQ7DatNode* by);
    bool IsEmpty() const { return m_changed.isEmpty(); }
    // Queues every position that takes the standing time of a noted entry, found among the
    // entry's users (its own index, not a walk of the estimate), except the one position
    // that alone changed that entry; then forgets the entries. The caller holds Lock.
    void QueueTimePositions(TQ7Data& data);

private:
    struct Change {
        TQ7Scaf* Entry;
        const TQ7DatNode* By;   // none when several positions changed it
    };
    QList<Change> m_changed;   // a few entries at most
};

// What the message list tells of a position whose calculation failed: the fault and, in
// brackets, the position's caption (read on the GUI thread, which edits it).
QString CalcFailureMessage(const std::exception& e);
QString CalcFailureText(const TQ7DatNode& position, const QString& message);
QString CalcFailureText(const TQ7DatNode& position, const std::exception& e);

// Whether the position takes a scaffolding's standing time: a scaffolding-time row and a
// scaffolding symbol.
bool TakesStandingTime(const TQ7DatNode& position);

// Recalculates a position (the caller holds Lock) and carries the change of its results to
// every ancestor and its scaffolding's labour hours. Returns the scaffolding entry it
// changed, none when the position has no scaffolding symbol. The position stays queued when
// the recalculation throws. The first form notes a change of the entry's hours in changes;
// the second queues the positions taking its standing time at once.
TQ7Scaf* RecalculatePosition(TQ7DatNode& position, TQ7ScafChanges& changes);
TQ7Scaf* RecalculatePosition(TQ7DatNode& position);

// What a foreground run over the queue tells its caller.
struct TQ7RecalcHooks {
    // A position that failed: it stays queued and is not tried again in this run. Without it
    // the failure leaves the run.
    std::function<void(TQ7DatNode& position, const std::exception& e)> Failed;
    // A scaffolding entry whose hours a position changed (may come more than once).
    std::function<void(TQ7Scaf* entry)> Scaffold;
    // Called between two positions once TickMs have passed since the run began or since the
    // last call (the window draws itself again there); Lock is held.
    std::function<void()> Tick;
    int TickMs = 250;
};

// Queues every position for the calculation that the opening of its estimate asks for (the
// file holds no totals). What that calculation changes of the rows as read (a labour row given
// its price's mark of the overheads' rate, say) marks nothing modified, on the thread as in the
// foreground; what an edit queues later marks as ever, and the edit marks the estimate itself.
void QueueOpeningCalculation(TQ7Data& data);

// The foreground counterpart of the thread: every queued position in list order, those that
// take a scaffolding's standing time after the others, each once unless a standing time
// changes again.
void RecalculateQueued(TQ7Data& data, const TQ7RecalcHooks& hooks = {});

// ---- The thread ----
// The object lives on the GUI thread (reports are delivered to it there); the loop runs on a
// thread of its own. A plain std::thread rather than QThread: Qt is not built for
// ThreadSanitizer, and the sanitizer must see the join before the document goes.
class TQ7CCalcThread : public QObject, public TQ7CalcThread {
public:
    static constexpr int WaitTimeout = 11900;   // ms

    TQ7CCalcThread();
    ~TQ7CCalcThread() override;

    // TQ7CalcThread
    void SetData(TQ7Data* data) override;
    void Suspend() override;
    void Resume() override;
    void TerminateAndWait() override;

    // State of the last step (read on the calculation thread, or when it is suspended).
    TQ7Node* Current = nullptr;
    QString ValueText;
    QString UnitValueText;
    TQ7EstimateTotals Totals;
    QString StateText = QStringLiteral("Stop");
    int32_t LastIndex = 0;

    // GUI thread: the estimate value last put into the title page.
    std::optional<int64_t> ShownTotal = 0;
    // Whether the loop has been started (the first Resume with background calculation on).
    bool Started() const { return m_started; }
    // Passes finished so far (for waiting in tests and diagnostics).
    int64_t PassCount() const { return m_passes.load(); }

protected:
    // Delivers the queued reports on the GUI thread.
    bool event(QEvent* e) override;

private:
    class Sink;
    friend class Sink;

    void Execute();           // the loop
    void Join();
    void RaiseTerminate();
    bool WaitOutsidePass();   // false when the loop must end
    void Pass();
    // standingTime: whether positions that take a standing time are calculated in this step
    // (they wait until no other position is queued).
    void Step(bool& recalculated, bool standingTime);
    void Summary();
    void ShowState();
    void ShowTotals();
    void ReportScaffold(TQ7Scaf* entry);
    void ReportError(const QString& message);
    // The failure of the position of that id, named on the GUI thread (when it still exists).
    void ReportPositionError(int32_t id, const QString& message);
    void ReportModified(bool value);
    void ReportCalcMessage(const QString& text);
    // Runs fn on the GUI thread later, in order; nothing once termination has been asked for.
    template <class F>
    void Post(F fn);

    std::mutex m_reportsMutex;
    std::deque<std::function<void()>> m_reports;
    QSet<TQ7Scaf*> m_scafReported;   // entries whose refresh waits among the reports

    std::atomic<TQ7Data*> m_data{nullptr};
    std::atomic<bool> m_terminate{false};
    std::atomic<int64_t> m_passes{0};
    bool m_started = false;
    std::thread m_thread;

    // Cooperative suspension: Suspend waits until the loop is outside its pass.
    std::mutex m_gate;
    std::condition_variable m_gateChanged;
    bool m_suspended = true;
    bool m_inPass = false;

    // Calculation thread only: what has been reported, so a lasting fault is told once.
    QHash<int32_t, QString> m_nodeErrors;   // node id -> message reported
    TQ7ScafChanges m_scafChanges;
    QSet<QString> m_calcMessages;
    bool m_stepMessages = false;
    bool m_clistReported = false;
    // The step calculates a position for the opening: its modified mark is dropped.
    bool m_openingStep = false;
};

// Makes every new document get a calculation thread.
void InstallCalcThread();
