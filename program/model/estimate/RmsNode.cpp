/*
 * Holds the pricing rules of one cached input and moves rows between inputs. Price-list columns
 * are fetched into RmsPrices, PickPrice chooses one of them, and SetPrice stores it and passes it
 * on to the rows. The price is part of the sort key in the owning sub-cache, so a filed input
 * (nonzero RmsInternal) changes it through the owner. UpdateNak and RemoveNak may free the input
 * they are called on.
 */
#include "RmsNode.h"

#include "Q7CData.h"
#include "Q7CNaks.h"
#include "Q7CPrices.h"
#include "RmsCache.h"
#include "RmsSubCache.h"

#include <q7/exception.h>

#include <QMutexLocker>
#include <cstdlib>

namespace {

void CheckColumn(int column)
{
    if (column < 0 || column >= RmsPriceColumns)
        throw q7::ERangeError(QStringLiteral("Niepoprawny numer kolumny cen (%1)").arg(column));
}

// Pads with leading zeros but does not cut: 7 at width 3 gives "007", 12345 stays whole.
QString Digits(qint64 n, int width)
{
    return QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0'));
}

}

TRmsNode::TRmsNode(TRmsSubCache* owner) : Owner(owner), Users(std::make_unique<TRmsNakList>(this)) {}

TRmsNode::~TRmsNode()
{
    // A probe has no list. Otherwise the rows are unlinked here, so none keeps a pointer to a
    // freed input.
    if (Users)
        Users->Clear();
}

TRmsCache* TRmsNode::Cache() const
{
    return Owner ? Owner->Owner : nullptr;
}

TQ7Data* TRmsNode::Data() const
{
    TRmsCache* cache = Cache();
    return cache ? cache->Data : nullptr;
}

bool TRmsNode::IsSpecialKey(const TRmsCode& key)
{
    if (key.Number != 250)
        return false;
    switch (key.Kind % 100) {
    case 10: return key.Code == u"999";
    case 20: return key.Code == u"9999999";
    case 40: return key.Code == u"99999";
    default: return false;
    }
}

TRmsPrice TRmsNode::GetPrice(int column) const
{
    CheckColumn(column);
    return RmsPrices[size_t(column)];
}

void TRmsNode::SetPriceFixed(bool value)
{
    RmsFlags = value ? (RmsFlags | RmsFlagPriceFixed) : (RmsFlags & ~RmsFlagPriceFixed);
}

void TRmsNode::SetRowPriced(bool value)
{
    RmsFlags = value ? (RmsFlags | RmsFlagRowPriced) : (RmsFlags & ~RmsFlagRowPriced);
}

void TRmsNode::ClearPrices()
{
    for (auto& p : RmsPrices)
        p.reset();
}

// Columns beyond the attached list's count keep their old values, so callers that need a fresh set
// call ClearPrices first.
void TRmsNode::FetchPrices()
{
    TRmsCache* cache = Cache();
    TQ7CPrices* prices = cache ? cache->Prices : nullptr;
    if (!prices)
        return;
    const int count = std::min(prices->GetCount(), RmsPriceColumns);
    for (int i = 0; i < count; ++i)
        RmsPrices[size_t(i)] = prices->GetPrice(i, RmsKey);
}

bool TRmsNode::PickPrice(q7::Currency& price) const
{
    if (IsSpecialKey(RmsKey)) {
        price = q7::Currency::fromInt(1);
        return true;
    }
    // Only inputs of local kind 1 follow the price lists, and only while neither the user nor a
    // row sets their price.
    if (GetPriceFixed() || GetRowPriced() || RmsLocal != 1)
        return false;
    TRmsCache* cache = Cache();
    TQ7CPrices* prices = cache ? cache->Prices : nullptr;
    if (!prices)
        return false;
    const int count = std::min(prices->GetCount(), RmsPriceColumns);
    TRmsPrice r;
    for (int i = 0; i < count; ++i) {
        const TRmsPrice& column = RmsPrices[size_t(i)];
        if (!column)
            continue;
        // Mode 0 takes the first column that has a price, 1 the lowest, 2 the highest. For columns
        // empty, 12, 9 they give 12, 9 and 12.
        if (prices->ChoiceMode == 0) {
            r = column;
            break;
        }
        if (prices->ChoiceMode == 1 && (!r || *column < *r))
            r = column;
        else if (prices->ChoiceMode == 2 && (!r || *column > *r))
            r = column;
    }
    if (!r)
        return false;
    price = *r;
    return true;
}

bool TRmsNode::RefreshPrice(bool store, q7::Currency& price)
{
    TRmsCache* cache = Cache();
    bool result = cache && cache->Prices && cache->Prices->UpdateMode == 0;
    // These inputs keep their own price; the lists are not asked.
    if (RmsLocal > 1 || GetPriceFixed()) {
        if (RmsPrice)
            price = *RmsPrice;
        return result;
    }
    q7::Currency picked;
    TRmsPrice v;
    if (PickPrice(picked)) {
        v = picked;
    } else {
        // The lists give nothing, so the input's present price stands, and rows are told to take
        // it whatever the update mode.
        v = RmsPrice;
        if (v)
            result = true;
    }
    if (v) {
        price = *v;
        if (store)
            SetPrice(v);
    }
    return result;
}

void TRmsNode::SetPrice(TRmsPrice price)
{
    // Changing the price in place would leave a filed input at the wrong position in ByCode;
    // ChangePrice takes it out and files it again.
    if (Owner && RmsInternal != 0 && price != RmsPrice)
        Owner->ChangePrice(this, price);
    else
        RmsPrice = price;
    // Rows get the price even when it did not change; a null price leaves them as they are.
    if (RmsPrice)
        Users->SetPriceToRows(*RmsPrice);
}

void TRmsNode::SetColumnPrice(int column, TRmsPrice price)
{
    CheckColumn(column);
    TRmsPrice& slot = RmsPrices[size_t(column)];
    // While columns are being shifted only the slot is written. The price list is not written
    // back, and shiftPriceColumns refreshes the price once all columns of the input are in place.
    if (Owner && Owner->Busy) {
        slot = price;
        return;
    }
    bool changed = false;
    if (price != slot) {
        TRmsCache* cache = Cache();
        if (cache && cache->Prices)
            cache->Prices->SetPrice(column, RmsKey, price);
        // Compared again because slot is a reference: if the call above has already brought it to
        // this price, the input is not priced a second time.
        if (slot != price) {
            slot = price;
            changed = true;
        }
        if (TQ7Data* data = Data())
            data->SetModified(true);
    }
    if (changed) {
        q7::Currency picked;
        if (PickPrice(picked))
            SetPrice(picked);
    }
}

// Builds a key from a numeric code, ignoring the sign: -7 gives "007" for kinds 10 and 40 and
// "0000007" for 20. Another kind leaves the code text as it was.
void TRmsNode::SetOldKey(uint8_t oldKind, int32_t number, uint8_t postfix)
{
    RmsKey.Kind = oldKind;
    // Widened first, since the smallest 32-bit number has no positive counterpart in 32 bits.
    const qint64 n = std::llabs(qint64(number));
    if (oldKind == 10 || oldKind == 40)
        RmsKey.Code = Digits(n, 3).left(EtoCodeLength);
    else if (oldKind == 20)
        RmsKey.Code = Digits(n, 7).left(EtoCodeLength);
    RmsKey.Number = postfix;
}

void TRmsNode::UpdateNak(TQ7NakEx* row, int32_t localKind, uint8_t unit, const QString& name)
{
    QMutexLocker locker(Cache() ? Cache()->LockPtr() : nullptr);
    TRmsCode rowKey = row->Code;
    // Without the modulo, a row of kind 110 would never match its input, which is filed under 10.
    rowKey.Kind = uint8_t(rowKey.Kind % 100);
    TRmsCode ownKey = RmsKey;
    ownKey.Kind = uint8_t(ownKey.Kind % 100);
    if (!SameNakCode(rowKey, ownKey)) {
        const bool rowPriced = row->GetPriceFixed() || row->GetPriceFromRate();
        // Depth 0 compares the whole key, price and row-priced flag included; an input not yet
        // cached is added.
        TRmsNode* target = Owner ? Owner->FindOrAdd(row->Code, row->Mark, 0, true, rowPriced, localKind,
                                                    row->Price)
                                 : nullptr;
        if (!target)
            throw q7::Exception(QStringLiteral("Niepowodzenie aktualizacji nakładu <") + NakCodeToStr(row->Code)
                                + QStringLiteral(">"));
        // Remove comes first because it clears the row's link, which Add then sets to the target.
        // The other way round the row would end without an input.
        Users->Remove(row);
        target->Users->Add(row);
        target->FetchPrices();
        q7::Currency picked;
        if (target->PickPrice(picked))
            target->SetPrice(picked);
        if (Users->GetCount() == 0 && (RmsLocal > 2 || GetRowPriced()) && RmsInternal != 0)
            Owner->DropNode(this);   // frees this input: nothing may follow
        return;
    }
    // With the code unchanged, only local kinds above 1 take their name and unit from the row.
    if (RmsLocal > 1) {
        const bool renamed = RmsName != name;
        RmsName = name;
        RmsUnit = unit;
        // Keep the by-name list in order, so that look-ups by name still find every input.
        if (renamed && Owner && RmsInternal != 0)
            Owner->ReFileName(this);
    }
}

void TRmsNode::RemoveNak(TQ7NakEx* row)
{
    if (!row)
        throw q7::Exception(QStringLiteral("Brak nakładu do usunięcia"));
    QMutexLocker locker(Cache() ? Cache()->LockPtr() : nullptr);
    Users->Remove(row);
    // An input of local kind 2 or higher stays cached without users, unless it is row-priced.
    if (Users->GetCount() == 0 && (RmsLocal < 2 || GetRowPriced()) && Owner && RmsInternal != 0)
        Owner->DropNode(this);   // frees this input: nothing may follow
}

// Copies neither the users nor the price columns. The internal number and total quantity do come
// along, so AddFromRow zeroes both before it prices and files the copy.
void TRmsNode::CopyFrom(const TRmsNode& other)
{
    SetPrice(other.RmsPrice);
    RmsInternal = other.RmsInternal;
    RmsKey = other.RmsKey;
    RmsName = other.RmsName;
    RmsUnit = other.RmsUnit;
    RmsMark = other.RmsMark;
    RmsQnt = other.RmsQnt;
    RmsFlags = other.RmsFlags;
    RmsLocal = other.RmsLocal;
}
