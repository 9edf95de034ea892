// The input rows of a position calculated for its measurement, coefficients, prices and
// charges, and the position's calculation into a results table.
#include "LaBil.h"
#include "Prefetch.h"
#include "Q7CData.h"
#include "Q7CModelHooks.h"
#include "Q7CNaks.h"
#include "Q7CNodes.h"
#include "Q7CScaf.h"
#include "Q7CVariant.h"
#include "RmsNode.h"
#include "SkCalc.h"

#include <OxBoxes.h>
#include <OxutilWords.h>
#include <Q7CUnits.h>
#include <q7/exception.h>

#include <QHash>
#include <QMutexLocker>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr uint8_t PercentUnit = 147;
constexpr int MaxSurveyLines = 256;
constexpr int MaxCountedRows = 255;

QChar MarkOf(QChar mark)
{
    return mark.isNull() ? QChar(u' ') : mark;
}

// The charge symbol of a labour row's rate: "R" and its mark. Asked for each labour row of
// each position calculated, and there are only a few marks: each made once per thread.
QString LabourRateSymbol(QChar mark)
{
    thread_local QHash<char16_t, QString> made;
    const char16_t key = MarkOf(mark).unicode();
    if (const auto it = made.constFind(key); it != made.cend())
        return *it;
    const QString symbol = QStringLiteral("R") + QChar(key);
    made.insert(key, symbol);
    return symbol;
}

uint8_t MarkByte(QChar mark)
{
    return uint8_t(MarkOf(mark).toLatin1());
}

// quantity × price to whole grosze: the nearest ten-thousandth, then 2 decimals, halves
// away from zero both times; none when no amount holds it.
std::optional<q7::Currency> ValueOf(double quantity, q7::Currency price)
{
    const double v = quantity * double(price.raw());
    if (!(std::fabs(v) < 0x1p63))
        return std::nullopt;
    return RoundCurr(2, q7::Currency::fromRaw(std::llround(v)));
}

// A row's value and counted value at the price of its calculation. A value no amount holds
// leaves the rest of the position's calculation to go on: the row is past the largest amount
// (ValueBeyond), which its results and every chapter above carry.
void TakeValues(TQ7NakEx& row)
{
    const std::optional<q7::Currency> value = ValueOf(row.Quantity, row.CalcPrice);
    const std::optional<q7::Currency> counted = ValueOf(row.CountedQuantity, row.CalcPrice);
    row.ValueBeyond = !value || !counted;
    row.Value = value.value_or(q7::Currency());
    row.CountedValue = counted.value_or(q7::Currency());
}

// A value past the largest amount in złoty, as the results sum it: kept finite (a quantity no
// number holds is past it too), so that the chapters can take it out of their sums again.
double FarAmount(double v)
{
    constexpr double far = 1e300;
    return std::isnan(v) ? far : std::clamp(v, -far, far);
}

bool IsPercentRow(const TQ7NakEx* row)
{
    return row->RmsNode && row->RmsNode->RmsUnit == PercentUnit;
}

// The main row of a percentage row: the first row of the same cached kind that is not itself
// given as a percentage.
TQ7NakEx* MainRowOf(const TQ7NakEx* row)
{
    if (!row->RmsNode || !row->Naks)
        return nullptr;
    const uint8_t kind = row->RmsNode->RmsKey.Kind;
    for (TQ7NakEx* other : std::as_const(row->Naks->List)) {
        if (other != row && other->RmsNode && other->RmsNode->RmsKey.Kind == kind && !IsPercentRow(other))
            return other;
    }
    return nullptr;
}

// Units of each measurement line. A line whose normative unit is (nearly) zero counts 0 units
// and is reported, so no norm is divided by it.
class SurveyUnits {
public:
    explicit SurveyUnits(const TQ7DatNode& pos, bool report)
    {
        const qsizetype n = pos.Survays->GetCount();
        if (n == 0)
            throw q7::Exception(QStringLiteral("Pozycja nie ma obmiaru"));
        if (n > MaxSurveyLines)
            throw q7::Exception(QStringLiteral("Pozycja ma więcej niż 256 obmiarów"));
        for (qsizetype i = 0; i < n; ++i) {
            const TQ7Survay* line = pos.Survays->GetItem(i);
            if (line->Normative < 1e-10) {
                if (report)
                    CalcErrorBox(QStringLiteral("Zbyt mały mnożnik obmiaru"));
                m_units.append(0.0);
            } else {
                m_units.append(line->GetUnits());
            }
        }
    }

    // The units of the row's line (its group).
    double Of(const TQ7NakEx& row) const
    {
        const int group = row.Group == 0 ? 1 : row.Group;
        if (group < 1 || group > m_units.size() || group > 255)
            throw q7::Exception(QStringLiteral("Nakład <%1> odwołuje się do obmiaru nr %2, którego pozycja nie ma")
                                    .arg(NakCodeToStr(row.Code))
                                    .arg(group));
        return m_units.at(group - 1);
    }

private:
    QVarLengthArray<double, 8> m_units;
};

double FactorOfKind(uint8_t kind, double r, double m, double s)
{
    switch (kind) {
    case NakKindR: case NakKindAggR: return r;
    case NakKindM: case NakKindAggM: return m;
    case NakKindS: case NakKindAggS: return s;
    default: return 1.0;
    }
}

TRmsCode FixedAggregateKey(uint8_t kind)
{
    TRmsCode key;
    key.Number = 251;
    switch (kind) {
    case NakKindAggR: key.Kind = NakKindR; key.Code = QStringLiteral("999"); break;
    case NakKindAggM: key.Kind = NakKindM; key.Code = QStringLiteral("9999999"); break;
    default: key.Kind = NakKindS; key.Code = QStringLiteral("99999"); break;
    }
    return key;
}

void FeedBalance(uint8_t kind, const TRmsCode& key, const TQ7NakEx& row, uint8_t unit, const char* fullMessage)
{
    TBilans* balance = BalanceOfKind(kind);
    if (!balance)
        return;
    if (!balance->Add(key, row.GetRmsInt(), MarkByte(row.CalcMark), unit, row.CalcPrice, row.CountedQuantity)
        && fullMessage)
        CalcErrorBox(QString::fromUtf8(fullMessage));
}

// The labour hours a position brings to its scaffolding in a whole-estimate run, computed
// from its rows as they are now (not from the last calculation). A scaffolding-time row
// takes the standing time itself and brings none.
double RunLabourHours(const TQ7DatNode& pos, bool& any)
{
    any = false;
    if (pos.Survays->GetCount() == 0 || pos.Survays->GetCount() > MaxSurveyLines)
        return 0;
    const SurveyUnits units(pos, false);
    double r = 1, m = 1, s = 1;
    pos.GetCoefFactors(r, m, s);
    auto plain = [&](const TQ7NakEx* row) {
        const int group = row->Group == 0 ? 1 : row->Group;
        if (group < 1 || group > pos.Survays->GetCount())
            return 0.0;
        return row->NormQuantity(r * units.Of(*row));
    };
    double sum = 0;
    for (const TQ7NakEx* row : std::as_const(pos.Naks->List)) {
        if (row->Kind() != NakKindR || !row->GetActive())
            continue;
        any = true;
        if (row->GetAuxiliary() || row->GetAuxFromLabour()) {
            sum += row->CountedQuantity;
            continue;
        }
        if (row->GetNotInAuxBase()) {
            sum += plain(row);
            continue;
        }
        if (IsPercentRow(row)) {
            const TQ7NakEx* main = MainRowOf(row);
            sum += main ? plain(main) / 100.0 * row->Norm : 0.0;
        } else if (row->GetScaffoldTime() && !pos.ScafSymbol.trimmed().isEmpty()) {
            continue;
        } else {
            sum += plain(row);
        }
    }
    return sum;
}

// The walk over a whole estimate waits mostly for memory: a position, its members, its row and
// measurement lists, their rows and lines each lie apart, and each is reached through the one
// before. Each step of that chain is asked for a sibling earlier than the step after it (hints
// only: nothing is read here that the walk would not read), so that they arrive while the
// siblings before are worked on. Only a position on a scaffolding reads its rows, and most
// siblings take little time: the steps are a few siblings apart.
constexpr qsizetype kHoursStep = 4;

const TQ7DatNode* ScaffoldedAt(const QList<TQ7Node*>& children, qsizetype i, bool scaffolded)
{
    if (i >= children.size() || children.at(i)->Kind != NodeKindPosition)
        return nullptr;
    const auto* pos = static_cast<const TQ7DatNode*>(children.at(i));
    return !scaffolded || !pos->ScafSymbol.isEmpty() ? pos : nullptr;
}

void PrefetchHoursAhead(const QList<TQ7Node*>& children, qsizetype i)
{
    if (i + 5 * kHoursStep < children.size())
        PrefetchLines(children.at(i + 5 * kHoursStep), 64);
    if (const TQ7DatNode* pos = ScaffoldedAt(children, i + 4 * kHoursStep, false)) {
        __builtin_prefetch(&pos->ScafSymbol);
        __builtin_prefetch(&pos->Survays);
    }
    if (const TQ7DatNode* pos = ScaffoldedAt(children, i + 3 * kHoursStep, true)) {
        __builtin_prefetch(pos->ScafSymbol.constData());
        __builtin_prefetch(pos->Naks.get());
        __builtin_prefetch(pos->Survays.get());
    }
    if (const TQ7DatNode* pos = ScaffoldedAt(children, i + 2 * kHoursStep, true)) {
        __builtin_prefetch(pos->Naks->List.constData());
        __builtin_prefetch(pos->Survays->List.constData());
    }
    if (const TQ7DatNode* pos = ScaffoldedAt(children, i + kHoursStep, true)) {
        for (const TQ7NakEx* row : pos->Naks->List)
            PrefetchLines(row, sizeof(TQ7NakEx));
        for (const TQ7Survay* line : pos->Survays->List)
            __builtin_prefetch(line);
    }
    if (const TQ7DatNode* pos = ScaffoldedAt(children, i, true)) {
        for (const TQ7NakEx* row : pos->Naks->List) {
            if (row->RmsNode)
                __builtin_prefetch(&row->RmsNode->RmsUnit);
        }
    }
}

void CollectRunHours(TQ7Node* node)
{
    if (!node)
        return;
    if (auto* pos = dynamic_cast<TQ7DatNode*>(node)) {
        const QString symbol = pos->ScafSymbol.trimmed();
        TQ7Scaf* scaf = symbol.isEmpty() ? nullptr : pos->Data->Scafs->FindBySymbol(symbol);
        bool any = false;
        const double hours = scaf ? RunLabourHours(*pos, any) : 0.0;
        if (scaf && any) {
            if (scaf->Settled)
                CalcErrorBox(q7::format(QStringLiteral("Rusztowanie <%s> jest już rozliczone"), {symbol}));
            scaf->RunHours += hours;
        }
    }
    const QList<TQ7Node*>& children = node->Children;
    for (qsizetype i = 0; i < children.size(); ++i) {
        PrefetchHoursAhead(children, i);
        CollectRunHours(children.at(i));
    }
}

thread_local TQ7UserHoursScope* t_userHours = nullptr;

// The labour hours the users of each scaffolding in sums bring to it as their rows stand now,
// summed in the order of the tree: the sum a whole-estimate run collects at its start, so a
// position calculated alone gets the same standing time whichever positions were calculated
// before it.
void SumUserHours(const TQ7Node* node, QHash<const TQ7Scaf*, double>& sums)
{
    if (auto* pos = dynamic_cast<const TQ7DatNode*>(node)) {
        const QString symbol = pos->ScafSymbol.trimmed();
        if (!symbol.isEmpty()) {
            if (const auto it = sums.find(pos->Data->Scafs->FindBySymbol(symbol)); it != sums.end()) {
                bool any = false;
                const double hours = RunLabourHours(*pos, any);
                if (any)
                    *it += hours;
            }
        }
    }
    // Walked for each scaffolding-time row a position is calculated with: ahead as CollectRunHours.
    const QList<TQ7Node*>& children = node->Children;
    for (qsizetype i = 0; i < children.size(); ++i) {
        PrefetchHoursAhead(children, i);
        SumUserHours(children.at(i), sums);
    }
}

double UserHoursNow(const TQ7Data& data, const TQ7Scaf* scaf)
{
    TQ7UserHoursScope* scope = t_userHours;
    const bool held = scope && &scope->Data == &data;
    if (held)
        if (const auto it = scope->Sums.constFind(scaf); it != scope->Sums.constEnd())
            return *it;
    QHash<const TQ7Scaf*, double> sums;
    sums.insert(scaf, 0.0);
    // Within a scope every scaffolding not held is summed in the same walk.
    if (held && data.Scafs)
        for (const TQ7Scaf* entry : std::as_const(data.Scafs->List))
            if (!scope->Sums.contains(entry))
                sums.insert(entry, 0.0);
    if (data.Nodes && data.Nodes->Root)
        SumUserHours(data.Nodes->Root, sums);
    if (held)
        scope->Sums.insert(sums);
    return sums.value(scaf);
}

// The charge set a position is costed with: its own when it has one apart from the root's,
// the plain default set (no overheads) for an aggregated position.
const TChgsRec* ChargesForPosition(const TQ7DatNode& pos, const TChgsRec* given, TChgsRec& working)
{
    const TChgsRec* used = given;
    const TQ7Node* root = pos.Nodes ? pos.Nodes->Root : nullptr;
    if (pos.Charges && root && pos.Charges != root->Charges) {
        working = *pos.Charges;
        used = &working;
    }
    if (pos.Naks->GetPosKind() == PosKindAggregated) {
        InitCharges(working);
        used = &working;
    }
    return used;
}

class BuiltinCalc final : public TQ7Calculation {
public:
    void Calculate(TQ7DatNode& pos, TChgsRec* charges, TQ7Variant* variant, TChgsResults& results) override
    {
        QMutexLocker locker(&pos.Data->Lock);
        TChgsRec working;
        const TChgsRec* used = ChargesForPosition(pos, charges, working);
        ClearResults(results);
        if (used)
            InitResults(results, *used);
        // The scaffolding hours of the run were collected when it started (StartEstimateRun).
        pos.CalcInputs(false, used, true);
        SkCalc(results, pos, used);
        // Membership is the run's variant's, not the document's.
        if (variant)
            results.InVariant = variant->Includes(&pos);
    }

    void Recalculate(TQ7DatNode& pos) override
    {
        QMutexLocker locker(&pos.Data->Lock);
        // An aggregated position carries no overheads here either, as in a whole-estimate run.
        TChgsRec plain;
        const TChgsRec* used = pos.Charges;
        if (pos.Naks->GetPosKind() == PosKindAggregated) {
            InitCharges(plain);
            used = &plain;
        }
        pos.CalcInputs(false, used, false);
        SkCalc(pos.Results, pos, used);
    }
};

}

TQ7Calculation& BuiltinCalculation()
{
    static BuiltinCalc calc;
    return calc;
}

TQ7UserHoursScope::TQ7UserHoursScope(const TQ7Data& data) : Data(data), m_outer(t_userHours)
{
    t_userHours = this;
}

TQ7UserHoursScope::~TQ7UserHoursScope()
{
    t_userHours = m_outer;
}

void TQ7UserHoursScope::Forget(const TQ7DatNode& position)
{
    if (Sums.isEmpty() || position.ScafSymbol.isEmpty() || !Data.Scafs)
        return;
    const QString symbol = position.ScafSymbol.trimmed();
    if (!symbol.isEmpty())
        Sums.remove(Data.Scafs->FindBySymbol(symbol));
}

void StartEstimateRun(TQ7Data& data)
{
    QMutexLocker locker(&data.Lock);
    data.Scafs->ResetTotals();
    CollectRunHours(data.Nodes->Root);
}

// ---- Rows ----

double TQ7NakEx::NormQuantity(double multiplier) const
{
    if (Flags & (NakFlagConsumption | NakFlagAuxiliary | NakFlagAuxFromLabour))
        return Norm;
    return multiplier * Norm;
}

void TQ7NakEx::CalcRow(const TChgsRec* charges, bool wholeMode, double multiplier)
{
    if (Group == 0)
        Group = 1;
    double q = NormQuantity(multiplier);
    CalcFlags = Flags;
    CalcKind = Kind();
    CalcMark = MarkOf(Mark);
    CalcGroup = uint8_t(Group);
    CalcPrice = Price;

    if (Kind() == NakKindR && charges && ChargeFlag(*charges, ChgFlagLabourRate)) {
        SetPriceFromRate(true);
        if (!GetPriceFixed()) {
            const QString symbol = LabourRateSymbol(Mark);
            int index = -1;
            q7::Currency rate;
            if (FindCharge(*charges, symbol, index) && ChargeRatePrice(ChargeRate(*charges, index), rate)) {
                SetPrice(rate);
                CalcPrice = Price;
            } else if (index > 0) {
                // A rate no price holds (the readers and the overheads panel let none in): told,
                // and the row keeps its own price, which a save can write.
                CalcErrorBox(RateBeyondAmountText(q7::floatToStr(double(ChargeRate(*charges, index)), q7::polishFormat())));
            } else {
                // Reported, and the row is still valued at its own price: values left from an
                // earlier calculation would no longer match its quantity.
                CalcErrorBox(QStringLiteral("Brak symbolu <") + symbol + QStringLiteral("> w narzutach"));
            }
        }
    } else {
        SetPriceFromRate(false);
        UpdatePriceFromRms(false);
        // The price just taken from the cache is the one this calculation uses.
        CalcPrice = Price;
    }

    if (GetCalcActive() && !GetAuxiliary() && !GetNotInAuxBase()) {
        if (IsPercentRow(this)) {
            // The main row's quantity already holds the measurement: it is not applied again.
            if (const TQ7NakEx* main = MainRowOf(this)) {
                q = main->Quantity / 100.0 * Norm;
            } else {
                CalcErrorBox(QStringLiteral("Brak zawodu głównego dla nakładu określonego procentowo."));
                q = 0;
            }
        }
        if (GetScaffoldTime() && Node) {
            const QString symbol = Node->ScafSymbol.trimmed();
            if (!symbol.isEmpty()) {
                TQ7Scaf* scaf = Data->Scafs->FindBySymbol(symbol);
                q = !scaf        ? 0.0
                    : wholeMode ? scaf->ScaffoldHoursRun(true)
                                : scaf->StandingHours(UserHoursNow(*Data, scaf));
            }
        }
    }

    Quantity = q;
    SetCountedQuantity(q);
    TakeValues(*this);
}

double TQ7NakEx::ValueAmount() const
{
    return ValueBeyond ? FarAmount(Quantity * CalcPrice.toDouble()) : Value.toDouble();
}

double TQ7NakEx::CountedValueAmount() const
{
    return ValueBeyond ? FarAmount(CountedQuantity * CalcPrice.toDouble()) : CountedValue.toDouble();
}

// ---- Positions ----

int TQ7DatNode::RmsInputCount() const
{
    int n = 0;
    for (const TQ7NakEx* row : std::as_const(Naks->List)) {
        const uint8_t k = row->Kind();
        if (k == NakKindR || k == NakKindM || k == NakKindS)
            ++n;
    }
    return n;
}

int TQ7DatNode::UnitPriceInputCount() const
{
    int n = 0;
    for (const TQ7NakEx* row : std::as_const(Naks->List)) {
        if (row->Kind() == NakKindJ)
            ++n;
    }
    return n;
}

void TQ7DatNode::CalcInputs(bool feedBalances, const TChgsRec* charges, bool wholeMode)
{
    QMutexLocker locker(&Data->Lock);
    const SurveyUnits units(*this, true);
    double r = 1, m = 1, s = 1;
    GetCoefFactors(r, m, s);

    switch (Naks->GetPosKind()) {
    case PosKindStandard: {
        // On the stack for a position of usual size: every position of an estimate opened
        // passes here.
        QVarLengthArray<TQ7NakEx*, 64> rows;
        for (TQ7NakEx* row : std::as_const(Naks->List)) {
            const uint8_t k = row->Kind();
            if (k == NakKindR || k == NakKindM || k == NakKindS)
                rows.append(row);
        }
        QVarLengthArray<TQ7NakEx*, 64> counted;
        for (TQ7NakEx* row : std::as_const(rows)) {
            row->SetCalcActive(false);
            if (row->GetActive() && !row->GetAuxiliary() && !row->GetAuxFromLabour())
                counted.append(row);
        }
        // Main rows first: a percentage row takes its main row's quantity of this calculation,
        // wherever it stands in the list.
        for (const bool percent : {false, true}) {
            for (TQ7NakEx* row : std::as_const(counted)) {
                if (IsPercentRow(row) == percent)
                    row->CalcRow(charges, wholeMode, FactorOfKind(row->Kind(), r, m, s) * units.Of(*row));
            }
        }
        double labour = 0, materials = 0, equipment = 0;
        int materialCount = 0, equipmentCount = 0;
        for (TQ7NakEx* row : std::as_const(counted)) {
            const uint8_t kind = row->Kind();
            if (kind == NakKindR) {
                labour += row->CountedValueAmount();
            } else if (!row->GetNotInAuxBase()) {
                int& count = kind == NakKindM ? materialCount : equipmentCount;
                if (++count > MaxCountedRows)
                    throw q7::Exception(kind == NakKindM
                                            ? QStringLiteral("Pozycja ma więcej niż 255 liczonych nakładów materiałów")
                                            : QStringLiteral("Pozycja ma więcej niż 255 liczonych nakładów sprzętu"));
                (kind == NakKindM ? materials : equipment) += row->CountedValueAmount();
            }
            if (feedBalances) {
                uint8_t unit = row->GetUnitCode();
                if (IsPercentRow(row)) {
                    const TQ7NakEx* main = MainRowOf(row);
                    unit = main ? main->GetUnitCode() : 0;
                }
                FeedBalance(kind, row->Code, *row, unit, nullptr);
            }
        }
        for (TQ7NakEx* row : std::as_const(rows)) {
            if (!row->GetActive() || !(row->GetAuxiliary() || row->GetAuxFromLabour()))
                continue;
            row->SetPrice(q7::Currency::fromRaw(10000));
            row->CalcPrice = q7::Currency::fromRaw(10000);
            const uint8_t kind = row->Kind();
            if (kind != NakKindM && kind != NakKindS)
                continue;
            const int count = kind == NakKindM ? materialCount : equipmentCount;
            const double base = kind == NakKindM ? materials : equipment;
            row->CalcKind = kind;
            row->CalcMark = MarkOf(row->Mark);
            row->CalcGroup = uint8_t(std::clamp(row->Group, 0, 255));
            double q = 0;
            bool counted = false;
            if (row->GetAuxFromLabour()) {
                counted = count == 0;
                if (counted)
                    q = row->NormQuantity(1.0) * labour / 100.0;
            } else {
                counted = count > 0;
                if (counted)
                    q = row->NormQuantity(1.0) * base / 100.0;
            }
            row->Quantity = q;
            row->SetCountedQuantity(q);
            row->SetCalcActive(counted && row->GetActive());
            TakeValues(*row);
            if (feedBalances && row->GetCalcActive())
                FeedBalance(kind, row->Code, *row, row->GetUnitCode(),
                            kind == NakKindM ? "Przekroczona pojemność tablicy materiałów"
                                             : "Przekroczona pojemność tablicy sprzętu");
        }
        break;
    }
    case PosKindAggregated: {
        QList<TQ7NakEx*> rows;
        Naks->GetAggregatedList(rows);
        for (TQ7NakEx* row : std::as_const(rows)) {
            if (row->Group == 0)
                row->Group = 1;
            const double q = row->NormQuantity(units.Of(*row)) * FactorOfKind(row->Kind(), r, m, s);
            row->Quantity = q;
            row->SetCountedQuantity(q);
            row->CalcFlags = row->Flags;
            row->CalcKind = uint8_t(row->Kind() - 100);
            row->CalcMark = MarkOf(row->Mark);
            row->CalcGroup = uint8_t(row->Group);
            row->UpdatePriceFromRms(false);
            row->CalcPrice = row->Price;
            TakeValues(*row);
            if (feedBalances)
                FeedBalance(row->CalcKind, FixedAggregateKey(row->Kind()), *row, 0, nullptr);
        }
        break;
    }
    case PosKindUnitPrice: {
        QList<TQ7NakEx*> rows;
        Naks->GetUnitPriceList(rows);
        for (TQ7NakEx* row : std::as_const(rows)) {
            if (row->Group == 0)
                row->Group = 1;
            const double q = row->NormQuantity(units.Of(*row));
            row->Quantity = q;
            row->SetCountedQuantity(q);
            row->CalcFlags = row->Flags;
            row->CalcKind = row->Kind();
            row->CalcMark = MarkOf(row->Mark);
            row->CalcGroup = uint8_t(row->Group);
            row->UpdatePriceFromRms(false);
            row->CalcPrice = row->Price;
            TakeValues(*row);
        }
        break;
    }
    default:
        break;
    }
}
