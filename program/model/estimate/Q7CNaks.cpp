/*
 * Keeps a position's input rows and measurement lines, and holds each row's price, mark and
 * counted quantity in step with the cached input that rows share. A price or mark setter stores
 * the new value, has the cache re-file the row under the document's Lock, marks the document
 * modified and queues the position for recalculation; the first steps are skipped while the
 * document loads. The row list owns its rows in List and derives View from it by the position kind
 * in its flags, so View must be made again whenever List or that kind changes.
 */
#include "Q7CNaks.h"

#include "Q7CData.h"
#include "Q7CNodes.h"
#include "RmsCache.h"
#include "RmsNode.h"

#include <OxBoxes.h>
#include <q7/exception.h>

#include <QMutexLocker>
#include <cmath>
#include <cstdlib>

namespace {

// An old-format number written with at least width digits; the sign, when kept, in front.
QString OldNumberText(int64_t number, int width)
{
    // Padding covers the digits alone and the sign comes on top: -5 at width 3 gives "-005", while
    // 1234 stays "1234".
    const QString digits = QString::number(std::llabs(number)).rightJustified(width, u'0');
    return number < 0 ? QStringLiteral("-") + digits : digits;
}

// Aggregated kinds pass only when the caller has reduced them with % 100 first; a raw 110 is
// refused.
bool IsBaseKind(int kind)
{
    return kind == NakKindR || kind == NakKindM || kind == NakKindS;
}

}

// ---- TQ7NakEx ----

TQ7NakEx::TQ7NakEx(TQ7Data* data) : Data(data) {}

// Reads through the linked cached input, as the three getters below do; a row without one, such as
// a unit-price row, answers 0 or an empty text.
uint8_t TQ7NakEx::GetUnitCode() const
{
    return RmsNode ? RmsNode->RmsUnit : 0;
}

QString TQ7NakEx::GetName() const
{
    return RmsNode ? RmsNode->RmsName : QString();
}

int32_t TQ7NakEx::GetLocalKind() const
{
    return RmsNode ? RmsNode->RmsLocal : 0;
}

int32_t TQ7NakEx::GetRmsInt() const
{
    return RmsNode ? RmsNode->RmsInternal : 0;
}

void TQ7NakEx::SetScaffoldTime(bool value)
{
    SetFlag(NakFlagScaffoldTime, value);
    if (Naks)
        Naks->SetScaffoldTime(value);
}

// Uses the same bit as Flags but in CalcFlags, so neither the row's own active state nor the
// cached input's total changes.
void TQ7NakEx::SetCalcActive(bool value)
{
    CalcFlags = value ? (CalcFlags | NakFlagActive) : (CalcFlags & ~NakFlagActive);
}

void TQ7NakEx::SetActive(bool value)
{
    // The cached input's total holds the counted quantity of the active rows: a repeated
    // call must not count the row twice.
    if (value == GetActive())
        return;
    QMutexLocker locker(&Data->Lock);
    if (value) {
        SetFlag(NakFlagActive, true);
        if (RmsNode)
            RmsNode->RmsQnt += CountedQuantity;
        return;
    }
    // Checked before the flag and the total are touched, so a refused row stays active and
    // counted.
    if (GetAdditional()) {
        ErrorBox(QStringLiteral("Dodatkowy nakład nie może być nieaktywny"));
        return;
    }
    SetFlag(NakFlagActive, false);
    if (RmsNode)
        RmsNode->RmsQnt -= CountedQuantity;
}

// One character holds both material states: setting this replaces an 'I', and clearing it blanks
// whichever mark was there.
void TQ7NakEx::SetBulkMaterial(bool value)
{
    SetMark(value ? u'M' : u' ');
}

void TQ7NakEx::SetInvestorMaterial(bool value)
{
    SetMark(value ? u'I' : u' ');
}

// Takes the old quantity out of the shared total before adding the new one: a total of 10 with
// this row going from 4 to 6 becomes 12. An inactive row only stores the quantity; SetActive adds
// it later.
void TQ7NakEx::SetCountedQuantity(double q)
{
    QMutexLocker locker(&Data->Lock);
    const bool counted = GetActive() && Kind() != NakKindJ && RmsNode;
    if (counted)
        RmsNode->RmsQnt -= CountedQuantity;
    CountedQuantity = q;
    if (counted)
        RmsNode->RmsQnt += CountedQuantity;
}

void TQ7NakEx::Queue()
{
    if (Node)
        Node->SetRecalcPending(1);
}

void TQ7NakEx::ReFilePrice()
{
    if (!Data || Data->Loading)
        return;
    {
        QMutexLocker locker(&Data->Lock);
        Data->RmsCache->ReFileRowPrice(this);
    }
    Data->SetModified(true);
}

void TQ7NakEx::SetPrice(q7::Currency p)
{
    if (p == Price)
        return;
    // The cache is handed only the row, so the new price must be in place before the row is
    // re-filed.
    Price = p;
    ReFilePrice();
    Queue();
}

void TQ7NakEx::SetMark(QChar c)
{
    if (c == Mark)
        return;
    Mark = c;
    if (Data && !Data->Loading) {
        {
            QMutexLocker locker(&Data->Lock);
            Data->RmsCache->ReFileRowMark(this);
        }
        Data->SetModified(true);
    }
    Queue();
}

// The % 100 folds aggregated kinds onto their base kinds (110 to 10, 140 to 40), while 70 stays 70
// and is turned away. If no common input is found, or it has no price, the row keeps its own.
void TQ7NakEx::TakeCommonPrice()
{
    // Only rows of the cached kinds share inputs; a unit-price row has none.
    if (!Data || !IsBaseKind(Kind() % 100))
        return;
    TRmsNode* common = Data->RmsCache->FindCommonNode(Code, Mark);
    if (common && common->RmsPrice)
        Price = *common->RmsPrice;
}

// TakeCommonPrice writes Price directly, so the row is re-filed once, with its final price and
// flag. That happens even at an unchanged price, because cached inputs are also told apart by
// whether their rows set their own price. Clearing leaves NakFlagPriceFixedToo set.
void TQ7NakEx::SetPriceFixed(bool value)
{
    if (value == GetPriceFixed())
        return;
    if (value) {
        Flags |= NakFlagPriceFixed | NakFlagPriceFixedToo;
    } else {
        TakeCommonPrice();
        Flags &= ~NakFlagPriceFixed;
    }
    ReFilePrice();
    Queue();
}

// Leaves out the common price, the re-filing and the queueing of SetPriceFixed. Passing the
// returned state back restores NakFlagPriceFixed, but NakFlagPriceFixedToo stays once set.
bool TQ7NakEx::SwapPriceFixed(bool value)
{
    const bool previous = GetPriceFixed();
    if (value)
        Flags |= NakFlagPriceFixed | NakFlagPriceFixedToo;
    else
        Flags &= ~NakFlagPriceFixed;
    return previous;
}

void TQ7NakEx::SetPriceFromRate(bool value)
{
    if (value == GetPriceFromRate())
        return;
    // A row that is still fixed must keep its own price, so the common one is taken only when
    // neither state holds any more.
    if (!value && !GetPriceFixed())
        TakeCommonPrice();
    SetFlag(NakFlagPriceFromRate, value);
    ReFilePrice();
    Queue();
}

bool TQ7NakEx::UpdatePriceFromRms(bool store)
{
    if (GetPriceFixed() || GetPriceFromRate() || Kind() == NakKindJ || !RmsNode)
        return false;
    q7::Currency price = Price;
    if (!RmsNode->RefreshPrice(store, price))
        return false;
    // Compared before SetPrice, which makes the two equal.
    const bool changed = price != Price;
    SetPrice(price);
    return changed;
}

// Changes the codes only: the cached input link and the list's View stay as they were, so a row
// already listed needs RebuildView afterwards.
void TQ7NakEx::SetKind(uint8_t kind)
{
    Code.Kind = kind;
    OldCode.Kind = kind;
}

// Drops the sign that SetOldCodeFromOld keeps: a labour number of -12 gives "012" here and "-012"
// there. For kinds other than R, M and S the code text is left as it was.
void TQ7NakEx::SetCodeFromOld(const TOldNakCode& old)
{
    Code.Kind = old.Kind;
    switch (old.Kind) {
    case NakKindR: Code.Code = OldNumberText(std::llabs(int64_t(old.Number)), 3).left(7); break;
    case NakKindM: Code.Code = OldNumberText(std::llabs(int64_t(old.Number)), 7).left(7); break;
    case NakKindS: Code.Code = OldNumberText(std::llabs(int64_t(old.Number)), 5).left(7); break;
    default: break;
    }
    Code.Number = old.Postfix;
}

void TQ7NakEx::SetOldCodeFromOld(const TOldNakCode& old)
{
    OldCode.Kind = old.Kind;
    switch (old.Kind) {
    case NakKindR: OldCode.Code = OldNumberText(old.Number, 3).left(7); break;
    case NakKindM: OldCode.Code = OldNumberText(old.Number, 7).left(7); break;
    case NakKindS: OldCode.Code = OldNumberText(old.Number, 3).left(7); break;
    default: break;
    }
    OldCode.Number = old.Postfix;
}

// ---- TQ7Naks ----

TQ7Naks::TQ7Naks(TQ7Data* data, TQ7DatNode* node) : Data(data), Node(node) {}

// Linked rows must have been taken out of their cached inputs before this; the position's
// destructor calls RemoveNak for them first.
TQ7Naks::~TQ7Naks()
{
    View.clear();
    qDeleteAll(List);
    List.clear();
}

// Takes ownership and sets Naks, but Node is the caller's to set: without it, changes to the row
// queue no recalculation.
void TQ7Naks::Add(TQ7NakEx* row)
{
    QMutexLocker locker(&Data->Lock);
    List.append(row);
    row->Naks = this;
    RebuildView();
}

void TQ7Naks::AddWithoutView(TQ7NakEx* row)
{
    QMutexLocker locker(&Data->Lock);
    List.append(row);
    row->Naks = this;
}

void TQ7Naks::InsertSorted(TQ7NakEx* row)
{
    const int kind = row->Kind();
    // Refused before the list takes the row, so after the exception it still belongs to the
    // caller.
    if (!IsBaseKind(kind))
        throw q7::Exception(QStringLiteral("Wstawiać można tylko nakłady typu R, M i S"));
    QMutexLocker locker(&Data->Lock);
    // Searching from the end puts the row after the last one of its own or a lower kind: into 10,
    // 20, 40 a new 20 goes to index 2. With no such row it goes to the front.
    qsizetype at = 0;
    for (qsizetype i = List.size() - 1; i >= 0; --i) {
        if (List.at(i)->Kind() <= kind) {
            at = i + 1;
            break;
        }
    }
    List.insert(at, row);
    row->Naks = this;
    RebuildView();
}

void TQ7Naks::Delete(TQ7NakEx* row)
{
    // TQ7NodeReading::Settle calls this while already holding Lock, so Lock has to allow nested
    // locking by one thread.
    QMutexLocker locker(&Data->Lock);
    const qsizetype i = List.indexOf(row);
    if (i < 0)
        return;
    List.removeAt(i);
    // A row still linked would leave its cached input pointing at freed memory.
    if (row->RmsNode)
        row->RmsNode->RemoveNak(row);
    // View still holds the freed pointer until RebuildView, which empties it without reading the
    // old entries; Lock stays held across both.
    delete row;
    RebuildView();
}

namespace {

// Goes through the list once, so the result keeps the order of the rows, not that of the kinds
// asked for.
void RowsOfKinds(const QList<TQ7NakEx*>& list, QList<TQ7NakEx*>& out, std::initializer_list<int> kinds)
{
    // Emptied keeping its room: the view is made again after every row added.
    out.resize(0);
    for (TQ7NakEx* row : list) {
        for (int k : kinds) {
            if (row->Kind() == k) {
                out.append(row);
                break;
            }
        }
    }
}

}

void TQ7Naks::GetLabourList(QList<TQ7NakEx*>& out) const { RowsOfKinds(List, out, {NakKindR}); }
void TQ7Naks::GetMaterialList(QList<TQ7NakEx*>& out) const { RowsOfKinds(List, out, {NakKindM}); }
void TQ7Naks::GetEquipmentList(QList<TQ7NakEx*>& out) const { RowsOfKinds(List, out, {NakKindS}); }
void TQ7Naks::GetUnitPriceList(QList<TQ7NakEx*>& out) const { RowsOfKinds(List, out, {NakKindJ}); }

void TQ7Naks::GetAggregatedList(QList<TQ7NakEx*>& out) const
{
    RowsOfKinds(List, out, {NakKindAggR, NakKindAggM, NakKindAggS});
}

// Takes no lock itself: callers hold Lock. A kind other than the three gives an empty view.
void TQ7Naks::RebuildView()
{
    switch (GetPosKind()) {
    case PosKindStandard: RowsOfKinds(List, View, {NakKindR, NakKindM, NakKindS}); break;
    case PosKindAggregated: RowsOfKinds(List, View, {NakKindAggR, NakKindAggM, NakKindAggS}); break;
    case PosKindUnitPrice: RowsOfKinds(List, View, {NakKindJ}); break;
    default: View.clear(); break;
    }
}

void TQ7Naks::SetPosKind(int kind)
{
    QMutexLocker locker(&Data->Lock);
    // Replaces only the kind bits: flags 0x310 with kind 32 become 0x320, keeping the own-position
    // and scaffolding-time flags.
    Flags = (Flags & ~0xF0) | (kind & 0xF0);
    // A unit-price position needs a row to carry its price. The row stays in List when the kind
    // changes again, so switching back finds it with its price and adds no second one.
    if (GetPosKind() == PosKindUnitPrice) {
        bool hasPriceRow = false;
        for (TQ7NakEx* row : List)
            hasPriceRow = hasPriceRow || row->Kind() == NakKindJ;
        if (!hasPriceRow) {
            auto* row = new TQ7NakEx(Data);
            row->Code.Kind = NakKindJ;
            row->OldCode.Kind = NakKindJ;
            row->Norm = 1.0;
            row->OldNorm = 1.0;
            row->Flags = NakFlagActive;
            row->Mark = u' ';
            row->Group = 1;
            row->Node = Node;
            List.append(row);
            row->Naks = this;
        }
    }
    RebuildView();
}

void TQ7Naks::SetOwnPosition(bool value)
{
    Flags = value ? (Flags | NaksFlagOwnPosition) : (Flags & ~NaksFlagOwnPosition);
}

void TQ7Naks::SetScaffoldTime(bool value)
{
    Flags = value ? (Flags | NaksFlagScaffoldTime) : (Flags & ~NaksFlagScaffoldTime);
}

// The raw amount is returned undivided: a price of 12.50 comes back as 125000.
double TQ7Naks::GetUnitPrice() const
{
    for (qsizetype i = List.size() - 1; i >= 0; --i) {
        if (List.at(i)->Kind() == NakKindJ)
            return double(List.at(i)->Price.raw());
    }
    return 0;
}

// Compares the kind of the linked input, not the row's own, so rows without a cached input are
// passed over.
TQ7NakEx* TQ7Naks::FindFirstOfKind(int kind) const
{
    for (TQ7NakEx* row : List) {
        if (row->RmsNode && row->RmsNode->RmsKey.Kind == kind)
            return row;
    }
    return nullptr;
}

// Sums active rows of kind R only. Consumption rows count in quantity and value but not in the
// norm or the unit check: norms 0.5 and 1.2 beside a consumption row give 1.7. The unit is that of
// the first other row; a differing one is reported and the summing goes on. Without any active
// labour row the outputs are zero and the result is false.
bool TQ7Naks::SumLabour(double& normSum, double& quantitySum, bool& hasConsumption, uint8_t& unit,
                        q7::Currency& lastPrice, q7::Currency& valueSum) const
{
    normSum = 0;
    quantitySum = 0;
    hasConsumption = false;
    unit = 0;
    lastPrice = q7::Currency();
    valueSum = q7::Currency();
    bool any = false;
    bool unitTaken = false;
    for (TQ7NakEx* row : List) {
        if (row->Kind() != NakKindR || !row->GetActive())
            continue;
        any = true;
        if (row->GetConsumption()) {
            hasConsumption = true;
        } else {
            normSum += row->Norm;
            if (!unitTaken) {
                unit = row->GetUnitCode();
                unitTaken = true;
            } else if (row->GetUnitCode() != unit) {
                ErrorBox(QStringLiteral("Konflik jednostek sumy robocizny"));
            }
        }
        quantitySum += row->CountedQuantity;
        valueSum += row->Price * row->CountedQuantity;
        lastPrice = row->Price;
    }
    return any;
}

// ---- Measurement lines ----

void TQ7Survay::SetMeasured(double x)
{
    if (x == Measured)
        return;
    Measured = x;
    if (Node)
        Node->SetRecalcPending(1);
}

double TQ7Survay::GetUnits() const
{
    // A line read without a normative unit would make every norm infinite.
    return Normative == 0 ? 0.0 : Measured / Normative;
}

TQ7Survays::~TQ7Survays()
{
    Clear();
}

void TQ7Survays::Clear()
{
    qDeleteAll(List);
    List.clear();
}

// Takes ownership; the returned position counts from 0, while TQ7DatNode::SurveyUnitText numbers
// lines from 1.
qsizetype TQ7Survays::Add(TQ7Survay* line)
{
    List.append(line);
    return List.size() - 1;
}
