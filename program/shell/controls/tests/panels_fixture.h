#pragma once
// Small estimates for the panel tests, over the estimate model's own test fixture, and a
// coefficient dialog double.
#include "Q7CCoefPanel.h"
#include "test_document_fakes.h"

#include <SkCalc.h>

#include <QMutexLocker>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace paneltest {

inline TQ7CCoefRec Coef(const QString& description, double value, uint8_t flags)
{
    TQ7CCoefRec rec;
    rec.Description = description;
    rec.Table = QStringLiteral("T-") + description;
    rec.Value = value;
    rec.Flags = flags;
    return rec;
}

// Answers queued records (none: cancelled) and records the indexes it was opened at.
class FakeCoefEditor : public TQ7CCoefEditor {
public:
    QList<TQ7CCoefRec> Answers;
    QList<int> Indexes;
    std::optional<TQ7CCoefRec> EditCoef(const TQ7CCoefs& coefs, int index) override
    {
        (void)coefs;
        Indexes.append(index);
        if (Answers.isEmpty())
            return std::nullopt;
        return Answers.takeFirst();
    }
};

class PanelTest : public h7test::EstimateTest {
protected:
    void SetUp() override
    {
        EstimateTest::SetUp();
        SetSetting(QStringLiteral("Znak Obliczeń"), QStringLiteral("="));
        SetSetting(QStringLiteral("Obliczenia (w tle)"), QStringLiteral("0"));
        // The program's own calculation: the values shown are the real ones.
        SetModelCalculation(nullptr);
    }
    void NewDocument()
    {
        data = std::make_unique<TQ7Data>();
        data->SetChild(&window);
    }
    // The root with the default set; labour priced by the rows themselves.
    TQ7TopNode* Root()
    {
        TQ7TopNode* root = MakeRoot();
        ClearChargeFlag(*root->Charges, ChgFlagLabourRate);
        return root;
    }
    // A position measured so, with one labour row of norm 1 at its own fixed price.
    TQ7DatNode* Position(TQ7Node* parent, double measured, double price)
    {
        QMutexLocker locker(&data->Lock);
        TQ7DatNode* pos = AddPosition(parent, QStringLiteral("Poz"));
        auto* line = new TQ7Survay();
        line->Measured = measured;
        line->Normative = 1.0;
        line->Node = pos;
        pos->Survays->Add(line);
        TQ7NakEx* row = AddRow(pos, 10, QStringLiteral("999-1"), price, 1.0);
        row->SetPriceFixed(true);
        return pos;
    }
    // The value of the whole estimate in one run.
    double WholeRunValue()
    {
        TChgsResults results;
        data->CalculateEstimate(*data->Nodes->Root->Charges, *data->Variant, results);
        return ResultsValue(results).toDouble();
    }
};

}
