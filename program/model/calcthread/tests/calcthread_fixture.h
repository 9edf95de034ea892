#pragma once
// A small estimate with a real calculation thread: the document is made after the thread
// factory is installed and "Obliczenia (w tle)" is set, and reports reach a recording window
// when the test thread (the GUI thread here) processes its events.
#include "Q7CCalcThread.h"
#include "test_document_fakes.h"

#include <SkCalc.h>
#include <testenv.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QMutexLocker>
#include <QThread>

#include <atomic>
#include <mutex>
#include <functional>

namespace calctest {

class CountingTitleDoc : public h7test::FakeTitleDoc {
public:
    int Sets = 0;
    void SetFieldValue(const QString& name, const QVariant& value) override
    {
        ++Sets;
        Calls << QStringLiteral("set ") + name;
        FakeTitleDoc::SetFieldValue(name, value);
    }
};

class RecordingWindow : public h7test::FakeWindow {
public:
    struct Values {
        TQ7Node* Node;
        QString Value;
        QString Unit;
    };
    QList<Values> NodeValues;
    QString Caption;
    void ShowNodeValues(TQ7Node* node, const QString& valueText, const QString& unitValueText) override
    {
        NodeValues.append({node, valueText, unitValueText});
    }
};

// The program's calculation, counted (in all and per position); Gate (when set) runs inside
// each recalculation.
class CountingCalculation : public TQ7Calculation {
public:
    std::atomic<int> Recalcs{0};
    std::function<void()> Gate;
    // How often each position was recalculated.
    QHash<const TQ7DatNode*, int> PerPosition() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_perPosition;
    }
    void ClearCounts()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_perPosition.clear();
    }
    void Calculate(TQ7DatNode& position, TChgsRec* charges, TQ7Variant* variant, TChgsResults& results) override
    {
        BuiltinCalculation().Calculate(position, charges, variant, results);
    }
    void Recalculate(TQ7DatNode& position) override
    {
        ++Recalcs;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_perPosition[&position];
        }
        if (Gate)
            Gate();
        BuiltinCalculation().Recalculate(position);
    }

private:
    mutable std::mutex m_mutex;
    QHash<const TQ7DatNode*, int> m_perPosition;
};

class CalcThreadTest : public h7test::EstimateTest {
protected:
    void SetUp() override
    {
        EstimateTest::SetUp();
        SetModelCalculation(&counting);
        InstallCalcThread();
        MakeDocument(true);
    }
    void TearDown() override
    {
        data.reset();
        QCoreApplication::processEvents();
        EstimateTest::TearDown();
    }
    void MakeDocument(bool background)
    {
        data.reset();
        SetSetting(QStringLiteral("Obliczenia (w tle)"), background ? QStringLiteral("1") : QStringLiteral("0"));
        data = std::make_unique<TQ7Data>();
        data->SetChild(&win);
    }
    TQ7CCalcThread* Thread() const { return static_cast<TQ7CCalcThread*>(data->CalcThread.get()); }

    // The root with the default set; labour priced by the rows themselves.
    TQ7TopNode* Root()
    {
        TQ7TopNode* root = MakeRoot();
        ClearChargeFlag(*root->Charges, ChgFlagLabourRate);
        return root;
    }
    // A position measured so, with one row at its own fixed price.
    TQ7DatNode* Position(TQ7Node* parent, double measured, double price, double norm = 1.0, uint8_t kind = 10,
                         const QString& code = QStringLiteral("999-1"), QChar mark = u' ')
    {
        QMutexLocker locker(&data->Lock);
        TQ7DatNode* pos = AddPosition(parent, QStringLiteral("Poz"));
        AddLine(pos, measured);
        AddPricedRow(pos, kind, code, price, norm, mark);
        return pos;
    }
    void AddLine(TQ7DatNode* pos, double measured, double normative = 1.0)
    {
        QMutexLocker locker(&data->Lock);
        auto* line = new TQ7Survay();
        line->Measured = measured;
        line->Normative = normative;
        line->Node = pos;
        pos->Survays->Add(line);
    }
    TQ7NakEx* AddPricedRow(TQ7DatNode* pos, uint8_t kind, const QString& code, double price, double norm,
                           QChar mark = u' ')
    {
        QMutexLocker locker(&data->Lock);
        TQ7NakEx* row = AddRow(pos, kind, code, price, norm, mark);
        row->SetPriceFixed(true);
        return row;
    }
    void Queue(TQ7Node* node, int times = 1)
    {
        QMutexLocker locker(&data->Lock);
        for (int i = 0; i < times; ++i)
            node->SetRecalcPending(1);
    }
    void QueueAllPositions()
    {
        QMutexLocker locker(&data->Lock);
        for (TQ7Node* n : std::as_const(data->Nodes->List)) {
            if (n->Kind == NodeKindPosition)
                n->SetRecalcPending(1);
        }
    }
    bool Drained()
    {
        QMutexLocker locker(&data->Lock);
        for (TQ7Node* n : std::as_const(data->Nodes->List)) {
            if (n->Kind == NodeKindPosition && n->RecalcPending > 0)
                return false;
        }
        return true;
    }
    // Processes the reports until the condition holds; false only for a hung thread (the limit
    // is generous: a busy machine is slow, not stuck).
    static bool WaitFor(const std::function<bool()>& condition)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            QCoreApplication::sendPostedEvents();
            if (timer.elapsed() > q7test::kPatienceMs)
                return false;
            QThread::yieldCurrentThread();
        }
        QCoreApplication::sendPostedEvents();
        return true;
    }
    // Waits until the loop has finished n more passes and its reports have arrived.
    bool WaitPasses(int64_t target)
    {
        return WaitFor([&] { return Thread()->PassCount() >= target; });
    }
    // The whole estimate in one run with the root's charges (the thread held off meanwhile).
    TQ7EstimateTotals WholeRunTotals()
    {
        data->SuspendCalc();
        TChgsResults results;
        data->CalculateEstimate(*data->Nodes->Root->Charges, *data->Variant, results);
        data->ResumeCalc();
        return CalcTotals(results, data->Nodes->Root->Charges);
    }

    CountingCalculation counting;
    RecordingWindow win;
};

}
