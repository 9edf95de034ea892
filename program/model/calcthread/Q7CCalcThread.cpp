#include "Q7CCalcThread.h"

#include <OxutilWords.h>
#include <Q7CData.h>
#include <Q7CLimits.h>
#include <Q7CNaks.h>
#include <Q7CNodes.h>
#include <Q7CScaf.h>
#include <Prefetch.h>
#include <RmsNode.h>
#include <SkCalc.h>
#include <q7/datetime.h>
#include <q7/exception.h>
#include <q7/numtext.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMutexLocker>
#include <cmath>
#include <exception>
#include <optional>
#include <utility>

namespace {

// Qt's own mutexes and event queue are not seen by ThreadSanitizer: the hand-over of a
// queued report and the end of the loop are told to it here.
#ifdef Q7_TSAN_LOCK
void TsanRelease(void* addr) { __tsan_release(addr); }
void TsanAcquire(void* addr) { __tsan_acquire(addr); }
#else
void TsanRelease(void*) {}
void TsanAcquire(void*) {}
#endif

QString Money(double value) { return q7::formatFloat(QStringLiteral("#0.00"), value); }

// A sum in ten-thousandths rounded to a whole number of them as llround does; none when no
// amount holds it (llround's own result would be no number of the estimate).
std::optional<int64_t> RoundedAmount(double v)
{
    const double r = std::round(v);
    if (!(r >= -0x1p63 && r < 0x1p63))
        return std::nullopt;
    return int64_t(r);
}

}

// ---- Totals ----

TQ7EstimateTotals CalcTotals(const TChgsResults& results, const TChgsRec* charges)
{
    TQ7EstimateTotals t;
    // A sum past the largest amount is told as such, never wrapped into a number.
    const std::optional<int64_t> base = RoundedAmount(ResultsBaseSum(results) * 10000.0);
    t.BaseBeyond = !base;
    t.TotalBase = base.value_or(0);
    try {
        t.TotalValue = ResultsValue(results).raw();
    } catch (const q7::EMathError&) {
        t.ValueBeyond = true;
    }
    if (charges && ChargeFlag(*charges, ChgFlagVat)) {
        t.VatRate = charges->VatRate;
        // No gross of a net no amount holds.
        if (t.ValueBeyond) {
            t.GrossBeyond = true;
            return t;
        }
        // The rate is at most 100 %: its VAT is no larger than the net, yet the gross of a net
        // past half the largest amount is past it too, and is told as such instead of wrapping.
        const double vat = t.VatRate * double(t.TotalValue) / 100.0;
        try {
            if (!(std::fabs(vat) < 9223372036854775808.0))
                throw q7::EMathError(ValueBeyondText());
            t.VatAmount = RoundCurr(2, q7::Currency::fromRaw(std::llround(vat))).raw();
            if (__builtin_add_overflow(t.TotalValue, t.VatAmount, &t.GrossTotal))
                throw q7::EMathError(ValueBeyondText());
        } catch (const q7::EMathError&) {
            t.GrossBeyond = true;
            t.VatAmount = 0;
            t.GrossTotal = 0;
        }
    }
    return t;
}

TQ7EstimateTotals CalcTotalsOf(const TQ7Node& root)
{
    return CalcTotals(root.Results, root.Charges);
}

QString TotalsText(const TQ7EstimateTotals& totals)
{
    QString text = (totals.BaseBeyond ? QStringLiteral("koszty bezpośrednie przekraczają największą kwotę")
                                      : Money(double(totals.TotalBase) / 10000.0))
                   + QStringLiteral(" / ")
                   + (totals.ValueBeyond ? QStringLiteral("netto przekracza największą kwotę")
                                         : Money(double(totals.TotalValue) / 10000.0));
    if (totals.GrossBeyond)
        text += QStringLiteral(" / brutto przekracza największą kwotę");
    else if (totals.VatRate >= 0)
        text += QStringLiteral(" / ") + Money(double(totals.GrossTotal) / 10000.0);
    return text;
}

std::optional<int64_t> ShownValue(const TQ7EstimateTotals& totals)
{
    if (totals.ValueBeyond)
        return std::nullopt;
    return totals.VatRate >= 0 && !totals.GrossBeyond ? totals.GrossTotal : totals.TotalValue;
}

QString NodeValueText(const TQ7Node& node)
{
    QString value;
    try {
        value = q7::formatFloat(QStringLiteral("#0.00 zł"), ResultsValue(node.Results).toDouble());
    } catch (const q7::EMathError& e) {
        value = e.message();
    }
    // A direct cost past the largest amount is told as the status bar tells it: the number
    // would be none the estimate holds.
    const double base = ResultsBaseSum(node.Results);
    return (RoundedAmount(base * 10000.0) ? Money(base) : QStringLiteral("koszty bezpośrednie przekraczają największą kwotę"))
           + QStringLiteral(" / ") + value;
}

QString UnitValueText(const TQ7DatNode& position)
{
    if (!position.Survays || position.Survays->GetCount() == 0)
        return {};
    const double measured = position.Survays->GetItem(0)->Measured;
    if (!(std::fabs(measured) > 1e-6))
        return {};
    try {
        return q7::formatFloat(QStringLiteral("#0.00 zł"), double(ResultsValue(position.Results).raw()) / measured / 10000.0);
    } catch (const q7::EMathError& e) {
        return e.message();
    }
}

namespace {

bool HasScaffoldTimeRow(const TQ7DatNode& position)
{
    for (const TQ7NakEx* row : std::as_const(position.Naks->List)) {
        if (row->GetScaffoldTime())
            return true;
    }
    return false;
}

}

QString CalcFailureMessage(const std::exception& e)
{
    const auto* q = dynamic_cast<const q7::Exception*>(&e);
    return q ? q->message() : QString::fromLocal8Bit(e.what());
}

QString CalcFailureText(const TQ7DatNode& position, const QString& message)
{
    return message + QStringLiteral(" [") + position.GetCaption() + u']';
}

QString CalcFailureText(const TQ7DatNode& position, const std::exception& e)
{
    return CalcFailureText(position, CalcFailureMessage(e));
}

bool TakesStandingTime(const TQ7DatNode& position)
{
    // The rows first: few positions have such a row, and the symbol is trimmed only for them.
    return HasScaffoldTimeRow(position) && !position.ScafSymbol.trimmed().isEmpty();
}

void TQ7ScafChanges::Note(TQ7Scaf* entry, const TQ7DatNode* by)
{
    for (Change& change : m_changed) {
        if (change.Entry == entry) {
            if (change.By != by)
                change.By = nullptr;
            return;
        }
    }
    m_changed.append({entry, by});
}

void TQ7ScafChanges::QueueTimePositions(TQ7Data& data)
{
    const QList<Change> changed = std::exchange(m_changed, {});
    if (!data.Scafs)
        return;
    QMutexLocker locker(&data.Lock);
    for (const Change& change : changed) {
        // An entry deleted since its change has nobody to queue.
        if (!data.Scafs->List.contains(change.Entry))
            continue;
        // The standing time follows the labour hours of its users: the positions that take
        // it are calculated again (all but the one whose change this alone is).
        for (TQ7DatNode* user : std::as_const(change.Entry->Users)) {
            if (user == change.By || user->RecalcPending > 0 || !TakesStandingTime(*user)
                || data.Scafs->FindBySymbol(user->ScafSymbol.trimmed()) != change.Entry)
                continue;
            user->SetRecalcPending(1);
        }
    }
}

TQ7Scaf* RecalculatePosition(TQ7DatNode& position, TQ7ScafChanges& changes)
{
    TQ7Data& data = *position.Data;
    QMutexLocker locker(&data.Lock);
    const TChgsResults old = position.Results;
    const bool counted = position.CountsInChapters();
    position.Recalculate();
    position.SetRecalcPending(0);
    position.OpeningRecalc = false;
    TQ7Scaf* entry = nullptr;
    if (!position.ScafSymbol.isEmpty() && data.Scafs) {
        const QString symbol = position.ScafSymbol.trimmed();
        entry = symbol.isEmpty() ? nullptr : data.Scafs->FindBySymbol(symbol);
        if (entry) {
            TChgsResults change = position.Results;
            SubResults(change, old);
            const double hours = ResultsLabourHours(change);
            entry->LabourHours += hours;
            if (std::fabs(hours) > 1e-9)
                changes.Note(entry, &position);
        }
    }
    // The chapters take what the position brings to them now for what it brought before: its
    // totals while it belongs to the calculation variant, nothing while it is left out.
    TChgsResults diff;
    ClearResults(diff);
    if (position.CountsInChapters())
        diff = position.Results;
    if (counted)
        SubResults(diff, old);
    // A difference with amounts past the largest amount keeps nothing of the small ones: the
    // chapters are summed from their children again then.
    const bool far = (counted && ResultsPastLargestAmount(old))
                     || (position.CountsInChapters() && ResultsPastLargestAmount(position.Results));
    if (position.Parent)
        position.Parent->TakeChange(diff, 1, far);
    return entry;
}

TQ7Scaf* RecalculatePosition(TQ7DatNode& position)
{
    QMutexLocker locker(&position.Data->Lock);
    TQ7ScafChanges changes;
    TQ7Scaf* entry = RecalculatePosition(position, changes);
    changes.QueueTimePositions(*position.Data);
    return entry;
}

namespace {

// Calculating the positions of a large estimate waits mostly for memory: a position, its row
// and measurement lists, their rows and lines and the rows' cached inputs each lie apart, and
// each is reached through the one before. Each step of that chain is asked for a few positions
// earlier than the step after it (hints only: nothing is read here that the calculation would
// not read), so that they arrive while the positions before are calculated.
const TQ7DatNode* QueuedPositionAt(const QList<TQ7Node*>& nodes, qsizetype i)
{
    if (i >= nodes.size())
        return nullptr;
    const TQ7Node* node = nodes.at(i);
    if (node->Kind != NodeKindPosition || node->RecalcPending <= 0)
        return nullptr;
    return static_cast<const TQ7DatNode*>(node);
}

void PrefetchQueuedAhead(const QList<TQ7Node*>& nodes, qsizetype i)
{
    if (i + 6 < nodes.size()) {
        const TQ7Node* node = nodes.at(i + 6);
        __builtin_prefetch(&node->Kind);
        __builtin_prefetch(&node->RecalcPending);
    }
    if (i + 5 < nodes.size() && nodes.at(i + 5)->Kind == NodeKindPosition)
        __builtin_prefetch(&static_cast<const TQ7DatNode*>(nodes.at(i + 5))->Naks);
    if (const TQ7DatNode* pos = QueuedPositionAt(nodes, i + 4)) {
        __builtin_prefetch(pos->Naks.get());
        __builtin_prefetch(pos->Survays.get());
    }
    if (const TQ7DatNode* pos = QueuedPositionAt(nodes, i + 3)) {
        __builtin_prefetch(pos->Naks->List.constData());
        __builtin_prefetch(pos->Survays->List.constData());
    }
    if (const TQ7DatNode* pos = QueuedPositionAt(nodes, i + 2)) {
        for (const TQ7NakEx* row : pos->Naks->List)
            PrefetchLines(row, sizeof(TQ7NakEx));
        for (const TQ7Survay* line : pos->Survays->List)
            __builtin_prefetch(line);
    }
    if (const TQ7DatNode* pos = QueuedPositionAt(nodes, i + 1)) {
        for (const TQ7NakEx* row : pos->Naks->List)
            if (row->RmsNode)
                PrefetchLines(row->RmsNode, sizeof(TRmsNode));
    }
}

}

void QueueOpeningCalculation(TQ7Data& data)
{
    QMutexLocker locker(&data.Lock);
    for (TQ7Node* node : std::as_const(data.Nodes->List)) {
        if (node->Kind != NodeKindPosition)
            continue;
        node->OpeningRecalc = true;
        // Reading may have queued it already: one wake is enough.
        if (node->RecalcPending <= 0)
            node->SetRecalcPending(1);
    }
}

void RecalculateQueued(TQ7Data& data, const TQ7RecalcHooks& hooks)
{
    QMutexLocker locker(&data.Lock);
    TQ7ScafChanges changes;
    TQ7UserHoursScope userHours(data);
    QSet<const TQ7Node*> failed;
    QElapsedTimer sinceTick;
    sinceTick.start();
    // The positions that take a standing time come after the others, so that it is worked
    // out once from all of their users' hours. One of them that has labour rows of its own
    // may change the hours again: a few rounds end that.
    for (int round = 0; round < 3; ++round) {
        bool any = false;
        for (const bool standingTime : {false, true}) {
            if (standingTime)
                changes.QueueTimePositions(data);
            const QList<TQ7Node*> nodes = data.Nodes->List;
            for (qsizetype i = 0; i < nodes.size(); ++i) {
                PrefetchQueuedAhead(nodes, i);
                TQ7Node* node = nodes.at(i);
                if (node->RecalcPending <= 0 || node->Kind != NodeKindPosition || failed.contains(node))
                    continue;
                auto* position = static_cast<TQ7DatNode*>(node);
                if (TakesStandingTime(*position) != standingTime)
                    continue;
                any = true;
                try {
                    if (TQ7Scaf* entry = RecalculatePosition(*position, changes); entry && hooks.Scaffold)
                        hooks.Scaffold(entry);
                } catch (const std::exception& e) {
                    if (!hooks.Failed)
                        throw;
                    failed.insert(node);
                    hooks.Failed(*position, e);
                }
                userHours.Forget(*position);
                if (hooks.Tick && sinceTick.elapsed() >= hooks.TickMs) {
                    hooks.Tick();
                    sinceTick.restart();
                }
            }
        }
        if (!any)
            break;
    }
}

// ---- The thread ----

class TQ7CCalcThread::Sink : public TQ7CalcMessageSink {
public:
    explicit Sink(TQ7CCalcThread* owner) : m_owner(owner) {}
    void CalcMessage(bool, const QString& text) override { m_owner->ReportCalcMessage(text); }
    // Collected over the pass: the last value is what the GUI thread gets. A position calculated
    // for the opening changes nothing the user did.
    void DocumentModified(TQ7Data&, bool value) override
    {
        if (!m_owner->m_openingStep)
            Modified = value;
    }

    std::optional<bool> Modified;

private:
    TQ7CCalcThread* m_owner;
};

TQ7CCalcThread::TQ7CCalcThread() = default;

TQ7CCalcThread::~TQ7CCalcThread()
{
    // Never leave a running loop behind an object that is going away. The document has
    // normally stopped it already (and may be half gone): only the flag and the join here.
    RaiseTerminate();
    Join();
}

void TQ7CCalcThread::SetData(TQ7Data* data)
{
    m_data = data;
}

void TQ7CCalcThread::Suspend()
{
    std::unique_lock<std::mutex> lock(m_gate);
    m_suspended = true;
    m_gateChanged.wait(lock, [this] { return !m_inPass; });
}

void TQ7CCalcThread::Resume()
{
    {
        std::lock_guard<std::mutex> lock(m_gate);
        m_suspended = false;
    }
    m_gateChanged.notify_all();
    if (m_started || m_terminate)
        return;
    // The loop runs only with background calculation on; otherwise the window calculates.
    TQ7Data* data = m_data;
    if (!data || !data->BackgroundCalc)
        return;
    m_started = true;
    m_thread = std::thread([this] { Execute(); });
}

void TQ7CCalcThread::RaiseTerminate()
{
    {
        // Raised under the gate so a loop between its check and its wait cannot miss it.
        std::lock_guard<std::mutex> lock(m_gate);
        m_terminate = true;
    }
    m_gateChanged.notify_all();
}

void TQ7CCalcThread::TerminateAndWait()
{
    RaiseTerminate();
    if (!m_started || !m_thread.joinable())
        return;
    if (TQ7Data* data = m_data)
        data->ReleaseSemaphore(1);   // a loop waiting on the semaphore wakes at once
    Join();
}

void TQ7CCalcThread::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

namespace {
const QEvent::Type ReportsEvent = QEvent::Type(QEvent::registerEventType());
}

template <class F>
void TQ7CCalcThread::Post(F fn)
{
    if (m_terminate)
        return;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_reportsMutex);
        wake = m_reports.empty();
        m_reports.push_back(std::function<void()>(std::move(fn)));
    }
    if (wake) {
        // One wake-up per batch: this object lives on the GUI thread, so the event is
        // delivered there and drains whatever has been queued by then.
        auto* event = new QEvent(ReportsEvent);
        TsanRelease(event);
        QCoreApplication::postEvent(this, event);
    }
}

bool TQ7CCalcThread::event(QEvent* e)
{
    TsanAcquire(e);   // pairs with the release before posting: the event's own bytes too
    if (e->type() != ReportsEvent)
        return QObject::event(e);
    std::deque<std::function<void()>> reports;
    {
        std::lock_guard<std::mutex> lock(m_reportsMutex);
        reports.swap(m_reports);
    }
    for (const std::function<void()>& report : reports) {
        if (m_terminate)
            break;
        report();
    }
    return true;
}

bool TQ7CCalcThread::WaitOutsidePass()
{
    std::unique_lock<std::mutex> lock(m_gate);
    m_gateChanged.wait(lock, [this] { return !m_suspended || m_terminate; });
    if (m_terminate)
        return false;
    m_inPass = true;
    return true;
}

void TQ7CCalcThread::Execute()
{
    Current = nullptr;
    while (!m_terminate) {
        TQ7Data* data = m_data;
        if (!data)
            break;   // the document is handed over before the first resume
        StateText = QStringLiteral("Stop");
        ShowState();
        const bool signalled = data->Semaphore.tryAcquire(1, WaitTimeout);
        if (m_terminate)
            break;
        StateText = QStringLiteral("Obliczenia");
        ShowState();
        if (!signalled)
            continue;
        if (!WaitOutsidePass())
            break;
        Pass();
        {
            std::lock_guard<std::mutex> lock(m_gate);
            m_inPass = false;
        }
        m_gateChanged.notify_all();
        ++m_passes;
    }
}

void TQ7CCalcThread::Pass()
{
    TQ7Data* data = m_data;
    Sink sink(this);
    TQ7CalcMessageSink* previous = SetCalcMessageSink(&sink);
    {
        QMutexLocker locker(&data->Lock);
        // The positions that take a scaffolding's standing time wait until nothing else is
        // queued: then the hours changed meanwhile queue them once.
        bool recalculated = false;
        for (const bool standingTime : {false, true}) {
            if (standingTime)
                m_scafChanges.QueueTimePositions(*data);
            int wraps = 0;
            while (wraps < 3 && !recalculated) {
                const qsizetype count = data->Nodes->List.size();
                if (count == 0)
                    break;
                LastIndex = int32_t((qsizetype(LastIndex) + 1) % count);
                if (LastIndex == 0)
                    ++wraps;
                try {
                    Step(recalculated, standingTime);
                } catch (...) {
                    // Anything else that escapes a step: told once, the pass goes on.
                    if (!m_clistReported) {
                        m_clistReported = true;
                        ReportError(QStringLiteral("CLIST exception"));
                    }
                }
            }
            if (recalculated)
                break;
        }
        Current = nullptr;
    }
    SetCalcMessageSink(previous);
    if (sink.Modified)
        ReportModified(*sink.Modified);
}

void TQ7CCalcThread::Step(bool& recalculated, bool standingTime)
{
    TQ7Data* data = m_data;
    Current = data->Nodes->List.at(LastIndex);
    UnitValueText.clear();
    if (Current->RecalcPending <= 0)
        return;
    if (Current->Kind == NodeKindPosition) {
        auto* position = static_cast<TQ7DatNode*>(Current);
        if (TakesStandingTime(*position) != standingTime)
            return;
        m_stepMessages = false;
        m_openingStep = position->OpeningRecalc;
        struct OpeningStepDone {
            bool& flag;
            ~OpeningStepDone() { flag = false; }
        } openingStepDone{m_openingStep};
        try {
            const bool noted = !m_scafChanges.IsEmpty();
            if (TQ7Scaf* entry = RecalculatePosition(*position, m_scafChanges))
                ReportScaffold(entry);
            // A pass more for the standing times once the queue is empty; the queue's own
            // wakes may all be used up by then.
            if (!noted && !m_scafChanges.IsEmpty())
                data->ReleaseSemaphore(1);
            recalculated = true;
            m_nodeErrors.remove(position->Id);
            // A clean calculation lets a message come again when its fault comes back.
            if (!m_stepMessages)
                m_calcMessages.clear();
            UnitValueText = ::UnitValueText(*position);
        } catch (const std::exception& e) {
            // The position stays queued; a fault that lasts is told once, not on every pass,
            // with the position it is in.
            const QString message = CalcFailureMessage(e);
            const auto it = m_nodeErrors.constFind(position->Id);
            if (it == m_nodeErrors.constEnd() || *it != message) {
                m_nodeErrors.insert(position->Id, message);
                ReportPositionError(position->Id, message);
            }
        }
    } else if (standingTime) {
        // A chapter's totals were shown in the first round of this pass.
        return;
    }
    // A chapter is not recalculated: its positions keep its totals up to date.
    Summary();
}

void TQ7CCalcThread::Summary()
{
    TQ7Data* data = m_data;
    ValueText = NodeValueText(*Current);
    if (TQ7Node* root = data->Nodes->Root)
        Totals = CalcTotalsOf(*root);
    ShowTotals();
}

void TQ7CCalcThread::ShowState()
{
    const QString text = StateText;
    Post([this, text] {
        TQ7Data* data = m_data;
        if (data && data->Child)
            data->Child->SetStatusText(1, text);
    });
}

void TQ7CCalcThread::ShowTotals()
{
    const TQ7EstimateTotals totals = Totals;
    TQ7Node* node = Current;
    const QString valueText = ValueText;
    const QString unitText = UnitValueText;
    const bool position = Current && Current->Kind == NodeKindPosition;
    Post([this, totals, node, valueText, unitText, position] {
        TQ7Data* data = m_data;
        if (!data || !data->Child)
            return;
        data->Child->SetStatusText(2, TotalsText(totals));
        // A value no amount holds leaves the title page's field empty, as the totals show no
        // number for it.
        const std::optional<int64_t> value = ShownValue(totals);
        if (value != ShownTotal) {
            if (SettingIsOne(QStringLiteral("Beta"))) {
                // The text being typed is stored first and the edit resumes on its field once
                // the form has worked out what depends on the total.
                TQ7TitleDoc* title = data->Child->TitleDocument();
                if (title)
                    title->StoreAndEndEdit();
                data->SetTitleValue(QStringLiteral("KOSZTORYS_WARTOSC"),
                                    value ? QVariant(double(*value) / 10000.0) : QVariant());
                if (title) {
                    title->Recalculate();
                    title->RestartEdit();
                }
            }
            ShownTotal = value;
        }
        data->Child->ShowNodeValues(node, valueText, position ? unitText : QString());
    });
}

void TQ7CCalcThread::ReportScaffold(TQ7Scaf* entry)
{
    // One refresh per entry among the reports not yet delivered: the window may list every
    // user of the entry, and a whole queue of its users would ask for it once each.
    {
        std::lock_guard<std::mutex> lock(m_reportsMutex);
        if (m_scafReported.contains(entry))
            return;
        m_scafReported.insert(entry);
    }
    Post([this, entry] {
        {
            std::lock_guard<std::mutex> lock(m_reportsMutex);
            m_scafReported.remove(entry);
        }
        TQ7Data* data = m_data;
        if (data && data->Child)
            data->Child->UpdateScafItem(entry);
    });
}

void TQ7CCalcThread::ReportModified(bool value)
{
    Post([this, value] {
        if (TQ7Data* data = m_data)
            data->SetModified(value);
    });
}

void TQ7CCalcThread::ReportError(const QString& message)
{
    const QString line = q7::formatDateTime(QStringLiteral("hh:nn:ss.zzz "), q7::now()) + message;
    Post([this, line] {
        TQ7Data* data = m_data;
        if (data && data->Child)
            data->Child->InsertMessageLine(line);
    });
}

void TQ7CCalcThread::ReportPositionError(int32_t id, const QString& message)
{
    const QString time = q7::formatDateTime(QStringLiteral("hh:nn:ss.zzz "), q7::now());
    Post([this, id, time, message] {
        TQ7Data* data = m_data;
        if (!data || !data->Child)
            return;
        // The GUI thread alone changes the list and the captions: read here without Lock.
        QString text = message;
        for (const TQ7Node* node : std::as_const(data->Nodes->List))
            if (node->Id == id && node->Kind == NodeKindPosition) {
                text = CalcFailureText(*static_cast<const TQ7DatNode*>(node), message);
                break;
            }
        data->Child->InsertMessageLine(time + text);
    });
}

void TQ7CCalcThread::ReportCalcMessage(const QString& text)
{
    m_stepMessages = true;
    if (m_calcMessages.contains(text))
        return;
    m_calcMessages.insert(text);
    ReportError(text);
}

// ---- Installation ----

namespace {
std::unique_ptr<TQ7CalcThread> CreateCalcThread()
{
    return std::make_unique<TQ7CCalcThread>();
}
}

void InstallCalcThread()
{
    SetModelCalcThreadFactory(&CreateCalcThread);
}
