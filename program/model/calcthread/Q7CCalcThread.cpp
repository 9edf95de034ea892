#include "Q7CCalcThread.h"

#include <OxutilWords.h>
#include <Q7CData.h>
#include <Q7CNaks.h>
#include <Q7CNodes.h>
#include <Q7CScaf.h>
#include <SkCalc.h>
#include <q7/datetime.h>
#include <q7/exception.h>
#include <q7/numtext.h>

#include <QCoreApplication>
#include <QEvent>
#include <QMutexLocker>
#include <cmath>
#include <exception>
#include <optional>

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

}

// ---- Totals ----

TQ7EstimateTotals CalcTotals(const TChgsResults& results, const TChgsRec* charges)
{
    TQ7EstimateTotals t;
    t.TotalBase = std::llround(ResultsBaseSum(results) * 10000.0);
    t.TotalValue = ResultsValue(results).raw();
    if (charges && ChargeFlag(*charges, ChgFlagVat)) {
        t.VatRate = charges->VatRate;
        const auto vat = q7::Currency::fromRaw(std::llround(t.VatRate * double(t.TotalValue) / 100.0));
        t.VatAmount = RoundCurr(2, vat).raw();
        t.GrossTotal = t.TotalValue + t.VatAmount;
    }
    return t;
}

TQ7EstimateTotals CalcTotalsOf(const TQ7Node& root)
{
    return CalcTotals(root.Results, root.Charges);
}

QString TotalsText(const TQ7EstimateTotals& totals)
{
    QString text = Money(double(totals.TotalBase) / 10000.0) + QStringLiteral(" / ")
                   + Money(double(totals.TotalValue) / 10000.0);
    if (totals.VatRate >= 0)
        text += QStringLiteral(" / ") + Money(double(totals.GrossTotal) / 10000.0);
    return text;
}

int64_t ShownValue(const TQ7EstimateTotals& totals)
{
    return totals.VatRate >= 0 ? totals.GrossTotal : totals.TotalValue;
}

QString NodeValueText(const TQ7Node& node)
{
    return Money(ResultsBaseSum(node.Results)) + QStringLiteral(" / ")
           + q7::formatFloat(QStringLiteral("#0.00 zł"), ResultsValue(node.Results).toDouble());
}

QString UnitValueText(const TQ7DatNode& position)
{
    if (!position.Survays || position.Survays->GetCount() == 0)
        return {};
    const double measured = position.Survays->GetItem(0)->Measured;
    if (!(std::fabs(measured) > 1e-6))
        return {};
    return q7::formatFloat(QStringLiteral("#0.00 zł"), double(ResultsValue(position.Results).raw()) / measured / 10000.0);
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

// The standing time of a scaffolding follows the labour hours of its users: the positions
// that take it are calculated again (all but the one whose change this is).
void QueueTimePositions(TQ7Data& data, const TQ7Scaf* entry, const TQ7DatNode* except)
{
    for (TQ7Node* node : std::as_const(data.Nodes->List)) {
        if (node == except || node->Kind != NodeKindPosition)
            continue;
        auto* position = static_cast<TQ7DatNode*>(node);
        const QString symbol = position->ScafSymbol.trimmed();
        if (symbol.isEmpty() || data.Scafs->FindBySymbol(symbol) != entry || !HasScaffoldTimeRow(*position))
            continue;
        if (position->RecalcPending <= 0)
            position->SetRecalcPending(1);
    }
}

}

TQ7Scaf* RecalculatePosition(TQ7DatNode& position)
{
    TQ7Data& data = *position.Data;
    QMutexLocker locker(&data.Lock);
    const TChgsResults old = position.Results;
    position.Recalculate();
    position.SetRecalcPending(0);
    TChgsResults diff = position.Results;
    SubResults(diff, old);
    TQ7Scaf* entry = nullptr;
    const QString symbol = position.ScafSymbol.trimmed();
    if (!symbol.isEmpty() && data.Scafs) {
        entry = data.Scafs->FindBySymbol(symbol);
        if (entry) {
            const double hours = ResultsLabourHours(diff);
            entry->LabourHours += hours;
            if (std::fabs(hours) > 1e-9)
                QueueTimePositions(data, entry, &position);
        }
    }
    for (TQ7Node* p = position.Parent; p; p = p->Parent)
        AddResults(p->Results, 1, diff);
    return entry;
}

void RecalculateQueued(TQ7Data& data)
{
    QMutexLocker locker(&data.Lock);
    // A sweep may queue again a scaffolding's time position that stands before its users;
    // such a position does not queue itself, so a few sweeps end the queue.
    for (int sweep = 0; sweep < 3; ++sweep) {
        bool any = false;
        const QList<TQ7Node*> nodes = data.Nodes->List;
        for (TQ7Node* node : nodes) {
            if (node->RecalcPending <= 0 || node->Kind != NodeKindPosition)
                continue;
            RecalculatePosition(*static_cast<TQ7DatNode*>(node));
            any = true;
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
    // Collected over the pass: the last value is what the GUI thread gets.
    void DocumentModified(TQ7Data&, bool value) override { Modified = value; }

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
        int wraps = 0;
        bool recalculated = false;
        while (wraps < 3 && !recalculated) {
            const qsizetype count = data->Nodes->List.size();
            if (count == 0)
                break;
            LastIndex = int32_t((qsizetype(LastIndex) + 1) % count);
            if (LastIndex == 0)
                ++wraps;
            try {
                Step(recalculated);
            } catch (...) {
                // Anything else that escapes a step: told once, the pass goes on.
                if (!m_clistReported) {
                    m_clistReported = true;
                    ReportError(QStringLiteral("CLIST exception"));
                }
            }
        }
        Current = nullptr;
    }
    SetCalcMessageSink(previous);
    if (sink.Modified)
        ReportModified(*sink.Modified);
}

void TQ7CCalcThread::Step(bool& recalculated)
{
    TQ7Data* data = m_data;
    Current = data->Nodes->List.at(LastIndex);
    UnitValueText.clear();
    if (Current->RecalcPending <= 0)
        return;
    if (Current->Kind == NodeKindPosition) {
        auto* position = static_cast<TQ7DatNode*>(Current);
        m_stepMessages = false;
        try {
            if (TQ7Scaf* entry = RecalculatePosition(*position))
                ReportScaffold(entry);
            recalculated = true;
            m_nodeErrors.remove(position->Id);
            // A clean calculation lets a message come again when its fault comes back.
            if (!m_stepMessages)
                m_calcMessages.clear();
            UnitValueText = ::UnitValueText(*position);
        } catch (const std::exception& e) {
            // The position stays queued; a fault that lasts is told once, not on every pass.
            const QString message = dynamic_cast<const q7::Exception*>(&e)
                                        ? static_cast<const q7::Exception&>(e).message()
                                        : QString::fromLocal8Bit(e.what());
            const auto it = m_nodeErrors.constFind(position->Id);
            if (it == m_nodeErrors.constEnd() || *it != message) {
                m_nodeErrors.insert(position->Id, message);
                ReportError(message);
            }
        }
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
        const int64_t value = ShownValue(totals);
        if (value != ShownTotal) {
            if (SettingIsOne(QStringLiteral("Beta"))) {
                // The text being typed is stored first and the edit resumes on its field once
                // the form has worked out what depends on the total.
                TQ7TitleDoc* title = data->Child->TitleDocument();
                if (title)
                    title->StoreAndEndEdit();
                data->SetTitleValue(QStringLiteral("KOSZTORYS_WARTOSC"), QVariant(double(value) / 10000.0));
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
    Post([this, entry] {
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
