/*
 * Holds the rules for creating or editing one input row, apart from any widget. SetInput loads
 * Form from the row, the typed, clicked and picked calls change Form, LookupCode matches the code
 * with the cache or the register, and Ok writes the result to the row and its input. Besides Form
 * it keeps the identity last found (Key, RmsId, LocalKind) and the prices that went with it, which
 * Ok relies on. SetInput must come first, because it sets the kind that decides code widths and
 * pricing. The cache and the row are read and written under the document's lock.
 */
#include "Q7CLocalAddLogic.h"

#include <Q7CData.h>
#include <Q7CLimits.h>
#include <Q7CNaks.h>
#include <Q7CNodes.h>
#include <Q7CPrices.h>
#include <RmsCache.h>
#include <RmsNakList.h>
#include <SkCharge.h>
#include <q7/exception.h>

#include <QMutexLocker>
#include <algorithm>

namespace {

// Gives the dialog's list position for the row's flags. The order decides when several are set: an
// auxiliary row answers 2 even if it is also outside the auxiliary base. Ok maps the number back
// to the flags.
int SuplIndex(const TQ7NakEx& nak)
{
    if (nak.GetAuxiliary())
        return 2;
    if (nak.GetAuxFromLabour())
        return 3;
    if (nak.GetNotInAuxBase())
        return 1;
    return 0;
}

// A missing price is read as zero, so the difference between "no price" and "0" is lost from here
// on.
q7::Currency Value(const TRmsPrice& p)
{
    return p ? *p : q7::Currency();
}

}

TQ7LocalAddLogic::TQ7LocalAddLogic(TQ7NakEx& nak) : m_nak(nak), m_data(nak.Data) {}

const TChgsRec* TQ7LocalAddLogic::Charges() const
{
    return m_nak.Node ? m_nak.Node->Charges : nullptr;
}

// Depends on m_kind, so it has a meaning only after SetInput has read the kind.
bool TQ7LocalAddLogic::PriceFromRate() const
{
    return m_kind == NakKindR && m_nak.GetPriceFromRate();
}

// A row without a node or charge set has a rate of zero.
q7::Currency TQ7LocalAddLogic::LabourRateOfRow() const
{
    const TChgsRec* charges = Charges();
    return charges ? LabourRate(*charges) : q7::Currency();
}

// The longest code a user may type. A global code has 7 characters for labour, 11 for materials
// and 9 for equipment; a local one has 2 for labour and 3 otherwise.
int TQ7LocalAddLogic::CodeWidth() const
{
    if (Form.Global)
        return m_kind == NakKindR ? 7 : m_kind == NakKindM ? 11 : 9;
    return m_kind == NakKindR ? 2 : 3;
}

// An unsupported kind throws before the form is touched. The rest runs under the lock, since it
// reads the row, its input and the cache together.
void TQ7LocalAddLogic::SetInput()
{
    m_kind = m_nak.Kind();
    if (m_kind != NakKindR && m_kind != NakKindM && m_kind != NakKindS)
        throw q7::Exception(QStringLiteral("Typ <%1> nakładu bez obsługi").arg(m_kind));
    QMutexLocker<TQ7DataLock> locker(m_data ? &m_data->Lock : nullptr);
    TRmsNode* linked = m_nak.GetRmsNode();
    Form = TForm();
    m_rmsPriceTyped = false;
    // A row not yet linked to an input starts as global.
    Form.Global = !linked || linked->RmsLocal == 1;
    (Form.Global ? m_globalCode : m_localCode) = NakCodeToStr(m_nak.Code);
    // 1 stands for a global input and 3 for a local one throughout this code.
    LocalKind = Form.Global ? 1 : 3;
    Key = m_nak.Code;
    Form.NakPrice = m_nak.Price;
    Form.Code = NakCodeToStr(m_nak.Code);
    Form.Unit = UnitName(m_nak.GetUnitCode());
    Form.Name = m_nak.GetName();
    Form.Norm = m_nak.Norm;
    Form.Used = m_nak.GetConsumption();
    RateShown = PriceFromRate();
    TRmsNode* cached = m_data && m_data->RmsCache
                           ? m_data->RmsCache->FindOrAdd(m_nak.Code, u' ', 3, false, false, m_nak.GetLocalKind(), {})
                           : nullptr;
    // For a labour row priced from the rate, the charge set's rate is shown even if the cache has
    // a price for the code.
    if (RateShown)
        Form.RmsPrice = LabourRateOfRow();
    else if (cached)
        Form.RmsPrice = Value(cached->RmsPrice);
    Form.NakPriceFixed = m_nak.GetPriceFixed();
    Form.RmsPriceFixed = linked && linked->GetPriceFixed();
    // Remembered so that LookupCode can tell a box the user has changed from one that still shows
    // the input's own state.
    RmsPriceFixedShown = Form.RmsPriceFixed;
    Form.Supl = m_kind == NakKindR ? 0 : SuplIndex(m_nak);
    RmsPrice = Form.RmsPrice;
    ListPrice = Form.RmsPrice;
    const int lists = m_data && m_data->Prices ? m_data->Prices->GetCount() : 0;
    // ListPrices and ListModified are kept at the same length, one entry for each price list of
    // the document.
    for (int n = 0; n < lists; ++n) {
        Form.ListPrices << (linked ? linked->GetPrice(n) : TRmsPrice());
        Form.ListModified << false;
    }
}

// Each mode remembers its own code: after a global code is typed, going to local and back brings
// it up again. Choosing the current mode changes nothing.
void TQ7LocalAddLogic::SwitchMode(bool global)
{
    if (global == Form.Global)
        return;
    (Form.Global ? m_globalCode : m_localCode) = Form.Code;
    Form.Global = global;
    LocalKind = global ? 1 : 3;
    Form.Code = global ? m_globalCode : m_localCode;
    // These two local codes are shown as an empty field, which LookupCode then refuses until the
    // user enters a code.
    if (!global && (Form.Code == QLatin1String("000") || Form.Code == QLatin1String("0-")))
        Form.Code.clear();
    Form.CodeModified = true;
}

// Reads the price of Key from every list and chooses one of them, so Key must be set before the
// call. With prices 12, none and 9, mode 1 takes the lowest (9), mode 2 the highest (12) and other
// modes the first one present (12). Without any price ListPrice stays empty.
void TQ7LocalAddLogic::PickListPrice()
{
    ListPrice.reset();
    const int lists = m_data && m_data->Prices ? m_data->Prices->GetCount() : 0;
    const uint8_t mode = m_data && m_data->Prices ? m_data->Prices->ChoiceMode : 0;
    while (Form.ListPrices.size() < lists) {
        Form.ListPrices << TRmsPrice();
        Form.ListModified << false;
    }
    for (int n = 0; n < lists; ++n) {
        const TRmsPrice p = m_data->Prices->GetPrice(n, Key);
        Form.ListPrices[n] = p;
        if (!p)
            continue;
        if (!ListPrice || (mode == 1 && *p < *ListPrice) || (mode == 2 && *p > *ListPrice))
            ListPrice = p;
    }
}

void TQ7LocalAddLogic::NakPriceTyped(q7::Currency price)
{
    Form.NakPrice = price;
    Form.NakPriceModified = true;
    Form.NakPriceFixed = true;
}

// The typed mark outlives LookupCode, unlike RmsPriceModified, and keeps a local input's typed
// price from being replaced by the price found. The row's price follows unless it is fixed.
void TQ7LocalAddLogic::RmsPriceTyped(q7::Currency price)
{
    Form.RmsPrice = price;
    Form.RmsPriceModified = true;
    m_rmsPriceTyped = true;
    if (!Form.NakPriceFixed)
        Form.NakPrice = price;
    Form.RmsPriceFixed = true;
}

// A row price that is no longer fixed falls back to the estimate price at once.
void TQ7LocalAddLogic::NakPriceFixedClicked(bool checked)
{
    Form.NakPriceFixed = checked;
    if (!checked)
        Form.NakPrice = Form.RmsPrice;
}

// Ticking just fixes the price shown. Unticking forgets the typed price and takes the one chosen
// from the price lists, or zero if there is none.
void TQ7LocalAddLogic::RmsPriceFixedClicked(bool checked)
{
    Form.RmsPriceFixed = checked;
    if (checked)
        return;
    m_rmsPriceTyped = false;
    PickListPrice();
    Form.RmsPrice = Value(ListPrice);
    if (!Form.NakPriceFixed)
        Form.NakPrice = Form.RmsPrice;
}

// Takes over a picked input and looks it up at once. Key is set before the look-up so that the
// picked code passes the width check, which lets through the code that belongs to Key.
QString TQ7LocalAddLogic::Picked(const TQ7CRmsData& data, bool priceService, TRmsPrice servicePrice)
{
    Form.Code = NakCodeToStr(data.Key);
    Form.Unit = UnitName(data.Unit);
    Form.Name = data.Name.trimmed();
    RmsId = priceService ? 0 : data.RmsId;
    LocalKind = priceService ? 3 : 1;
    Key = data.Key;
    Form.CodeModified = true;
    TRefusal refusal;
    const bool found = LookupCode(refusal);
    // The service's price goes in after the look-up, which would clear it.
    // It counts as looked up with it, so that OK does not look again and clear it.
    if (priceService) {
        Form.RmsPrice = Value(servicePrice);
        Form.RmsPriceFixed = true;
        RmsPriceFixedShown = true;
        RmsPrice = Form.RmsPrice;
    }
    return found ? QString() : refusal.Message;
}

// Finds the input for the form's code and refreshes unit, name and prices from it. The cache is
// asked first, then the register for a global code; an unknown local code is accepted as a new
// input. On refusal the message and the field go into the parameter.
bool TQ7LocalAddLogic::LookupCode(TRefusal& refusal)
{
    if (Form.Code.trimmed().isEmpty()) {
        refusal = {QStringLiteral("Pole kodu nakładu nie może być puste"), TField::Code};
        return false;
    }
    // Nothing was edited since the last successful look-up and both fixed boxes stand as they
    // were, so the form is still valid and is not overwritten.
    if (!Form.CodeModified && !Form.NakPriceModified && !Form.RmsPriceModified &&
        Form.NakPriceFixed == m_nak.GetPriceFixed() && Form.RmsPriceFixed == RmsPriceFixedShown)
        return true;
    // A typed code is kept as typed: one longer than the mode allows is refused, not cut. The
    // code of the row or of an input picked shows as the program writes it, whatever its length.
    const QString typed = Form.Code.trimmed();
    if (Form.CodeModified && typed.size() > CodeWidth() && typed != NakCodeToStr(m_nak.Code) && typed != NakCodeToStr(Key)) {
        const int width = CodeWidth();
        // Polish takes "znaki" after 2 to 4 and "znaków" after the larger widths used here (7, 9
        // and 11).
        refusal = {QStringLiteral("Kod nakładu %1 może mieć najwyżej %2 %3")
                       .arg(Form.Global ? QStringLiteral("z rejestru") : QStringLiteral("lokalnego"))
                       .arg(width)
                       .arg(width >= 2 && width <= 4 ? QStringLiteral("znaki") : QStringLiteral("znaków")),
                   TField::Code};
        return false;
    }
    TRmsCode key;
    try {
        ParseEtoCode(m_kind, Form.Code, key);
    } catch (const q7::Exception& e) {
        refusal = {e.message(), TField::Code};
        return false;
    }
    TRmsNode* found = nullptr;
    {
        // The lock covers the cache search and the reading of the node it returns. It is released
        // before the register is asked further down.
        QMutexLocker<TQ7DataLock> locker(m_data ? &m_data->Lock : nullptr);
        if (m_data && m_data->RmsCache) {
            // A row with a fixed price is matched by code and price, the others by code and local
            // kind.
            found = Form.NakPriceFixed ? m_data->RmsCache->FindOrAdd(key, u' ', 0, false, true, 1, Form.NakPrice)
                                       : m_data->RmsCache->FindByCode(key, LocalKind);
        }
        if (found) {
            Form.Unit = UnitName(found->RmsUnit);
            Form.Name = found->RmsName;
            RmsId = found->RmsInternal;
            LocalKind = found->RmsLocal;
            Key = key;
            if (Form.Global) {
                // A fixed estimate price survives the look-up; otherwise the input's own price
                // replaces it.
                RmsPrice = Form.RmsPriceFixed ? TRmsPrice(Form.RmsPrice) : found->RmsPrice;
                Form.RmsPrice = Value(RmsPrice);
                if (!Form.NakPriceFixed && !PriceFromRate())
                    Form.NakPrice = Value(found->RmsPrice);
                for (int n = 0; n < Form.ListPrices.size(); ++n)
                    Form.ListPrices[n] = found->GetPrice(n);
            } else if (m_rmsPriceTyped) {
                // The price the user typed stays, fixed; the input's own state is what changed.
                RmsPrice = Form.RmsPrice;
                RmsPriceFixedShown = found->GetPriceFixed();
            } else {
                RmsPrice = found->RmsPrice;
                Form.RmsPrice = Value(found->RmsPrice);
                Form.RmsPriceFixed = RmsPriceFixedShown = found->GetPriceFixed();
            }
            // A row without a price of its own follows its input.
            if (!Form.Global && !Form.NakPriceFixed && !PriceFromRate())
                Form.NakPrice = Form.RmsPrice;
        }
    }
    // A local code nobody uses yet is no error: it stands for an input that Ok will create. Its
    // price is the labour rate, the typed price or zero, in that order.
    if (!found && !Form.Global) {
        RmsId = 0;
        LocalKind = 3;
        Key = key;
        ListPrice = q7::Currency();
        if (PriceFromRate()) {
            Form.RmsPriceFixed = false;
            Form.RmsPrice = LabourRateOfRow();
        } else if (!m_rmsPriceTyped) {
            Form.RmsPriceFixed = false;
            Form.RmsPrice = q7::Currency();
        }
        RmsPrice = Form.RmsPrice;
        if (!Form.NakPriceFixed && !PriceFromRate())
            Form.NakPrice = Form.RmsPrice;
    } else if (!found && !SameNakCode(key, m_nak.Code)) {
        TQ7CRmsData data;
        bool known = false;
        try {
            TQ7CRmsLookup* lookup = ModelRmsLookup();
            known = lookup && lookup->GetRmsBySymbol(key, data);
        } catch (const q7::Exception& e) {
            refusal = {e.message(), TField::Code};
            return false;
        }
        if (!known) {
            // The identity is cleared so that data of an earlier code cannot be stored under this
            // one; Ok demands a nonzero RmsId for a changed global code.
            RmsId = 0;
            Key = TRmsCode();
            refusal = {QStringLiteral("Nakładu o takim kodzie nie znaleziono"), TField::Code};
            return false;
        }
        Form.Unit = UnitName(data.Unit);
        Form.Name = data.Name.trimmed();
        RmsId = data.RmsId;
        LocalKind = 1;
        Key = key;
        // Has to follow the assignment of Key, by which the lists are searched.
        PickListPrice();
        if (PriceFromRate())
            Form.RmsPrice = LabourRateOfRow();
        else if (!Form.RmsPriceFixed)
            Form.RmsPrice = Value(ListPrice);
        RmsPrice = Form.RmsPrice;
        if (!Form.NakPriceFixed)
            Form.NakPrice = Form.RmsPrice;
    }
    // Reached on success alone. After a refusal the marks stay set, so the next call checks again
    // instead of taking the short way out.
    Form.CodeModified = Form.NakPriceModified = Form.RmsPriceModified = false;
    return true;
}

// Works in two parts: checks that may refuse, and then the writing under the lock, which has no
// refusals of its own. A new check belongs in the first part, or a refusal would leave the row
// half changed.
bool TQ7LocalAddLogic::Ok(TRefusal& refusal)
{
    // A norm the file would keep beyond any quantity is one the next opening refuses.
    if (!IsQuantity(KeptNorm(Form.Norm))) {
        refusal = {QuantityBeyondText(QStringLiteral("Norma"), LimitNumberText(Form.Norm)), TField::Norm};
        return false;
    }
    // Steps 1-3 and what creating an input needs, before anything changes.
    if (!LookupCode(refusal))
        return false;
    if (Form.Unit.trimmed().isEmpty()) {
        refusal = {QStringLiteral("Nie określono jednostki miary nakładu"), TField::Unit};
        return false;
    }
    if (Form.Name.trimmed().isEmpty()) {
        refusal = {QStringLiteral("Puste pole nazwy nakładu"), TField::Name};
        return false;
    }
    uint8_t unit = 0;
    TRmsCode key;
    try {
        unit = UnitCode(Form.Unit.trimmed());
    } catch (const q7::Exception& e) {
        refusal = {e.message(), TField::Unit};
        return false;
    }
    // The code is parsed again because LookupCode does not hand out its key and leaves Key alone
    // when it returns early.
    try {
        ParseEtoCode(m_kind, Form.Code, key);
    } catch (const q7::Exception& e) {
        refusal = {e.message(), TField::Code};
        return false;
    }
    // A changed global code must have been identified in the register or the cache; the row's own
    // code may pass without an id.
    if (Form.Global && RmsId == 0 && !SameNakCode(key, m_nak.Code)) {
        refusal = {QStringLiteral("Nie określono kodu nakładu"), TField::Code};
        return false;
    }
    if (!m_data || !m_data->RmsCache) {
        refusal = {QStringLiteral("Nie określono kodu nakładu"), TField::Code};
        return false;
    }

    QMutexLocker<TQ7DataLock> locker(&m_data->Lock);
    TRmsCache& cache = *m_data->RmsCache;
    TRmsNode* node = m_nak.GetRmsNode();
    // The input the row will belong to, found or made before the row leaves its old one.
    TRmsNode* target = node && SameNakCode(node->RmsKey, key) ? node : nullptr;
    bool created = false;
    if (!target) {
        // Before a new input is made, one with the same code, local kind and blank mark is reused.
        target = cache.FindByCodeMark(key, LocalKind, u' ');
        if (!target) {
            auto fresh = std::make_unique<TRmsNode>(cache.SubOfKind(m_kind));
            fresh->RmsKey = key;
            fresh->RmsName = Form.Name.trimmed();
            fresh->RmsUnit = unit;
            fresh->RmsMark = u' ';
            fresh->RmsQnt = 0;
            // A row-priced input is the input at its row's price: the estimate price belongs
            // to the input the code's other rows share.
            const bool rowPriced = Form.NakPriceFixed || PriceFromRate();
            fresh->RmsPrice = rowPriced ? TRmsPrice(Form.NakPrice) : RmsPrice;
            // Kinds above 3 are stored as 3: a LocalKind of 5 gives 3, and 1 stays 1.
            fresh->RmsLocal = std::min<int32_t>(3, LocalKind);
            fresh->SetRowPriced(rowPriced);
            fresh->SetPriceFixed(Form.RmsPriceFixed);
            cache.AddNode(fresh.get());
            target = fresh.release();   // the cache owns it now
            created = true;
        }
    }
    (void)created;
    // Setting node to null does two things: it keeps the possibly freed input from being used, and
    // it sends the row through the linking branch below.
    if (node && node != target) {
        node->RemoveNak(&m_nak);   // may free the old input
        m_nak.SetRmsNode(nullptr);
        node = nullptr;
    }
    m_nak.Code = key;
    // Applies when the row stays on its local input. The change goes through the cache by code,
    // not to this node alone.
    if (!Form.Global && LocalKind == 3 && node && (node->RmsName != Form.Name || node->RmsUnit != unit))
        cache.SetNameAndUnit(key, unit, Form.Name);
    if (node) {
        RmsId = node->RmsInternal;
    } else {
        RmsId = target->RmsInternal;
        // When the charge set prices labour by rate, a newly linked labour row is marked so.
        // Unless its price is fixed, the rate is taken from the item named "R" followed by the
        // row's mark, if the set has one.
        if (m_kind == NakKindR && Charges() && ChargeFlag(*Charges(), ChgFlagLabourRate)) {
            m_nak.Flags |= NakFlagPriceFromRate;
            int index = 0;
            if (!Form.NakPriceFixed && FindCharge(*Charges(), QStringLiteral("R") + m_nak.Mark, index))
                RmsPrice = q7::Currency::fromDouble(double(Charges()->Item(index).Rate));
        }
        m_nak.Price = Value(RmsPrice);
        // From here node is the row's input in both branches, so the code below need not tell them
        // apart.
        target->Users->Add(&m_nak);
        node = target;
    }
    // At most one of the three flags ends up set, and a value of 0 clears them all.
    m_nak.SetNotInAuxBase(Form.Supl == 1);
    m_nak.SetAuxiliary(Form.Supl == 2);
    m_nak.SetAuxFromLabour(Form.Supl == 3);
    m_nak.Norm = KeptNorm(Form.Norm);
    if (Form.NakPriceFixed)
        m_nak.Flags |= NakFlagPriceFixed | NakFlagPriceFixedToo;
    else
        m_nak.Flags &= ~NakFlagPriceFixed;
    // The form's price is the final one and replaces the price the row was given while being
    // linked.
    m_nak.Price = Form.NakPrice;
    node->SetPriceFixed(Form.RmsPriceFixed);
    // The estimate price is not written into a row-priced input, whose price is that of its rows.
    if (Form.RmsPriceFixed && !node->GetRowPriced())
        node->SetPrice(Form.RmsPrice);
    m_nak.SetConsumption(Form.Used);
    // Price lists are updated for global inputs, and there just for the lists the user edited. The
    // row's price is refreshed once after the loop, not for each list.
    if (node->RmsLocal == 1) {
        bool stored = false;
        for (int n = 0; n < Form.ListPrices.size(); ++n) {
            if (n < Form.ListModified.size() && Form.ListModified[n]) {
                cache.UpdateGlobalPrice(Key, n, Form.ListPrices[n]);
                stored = true;
            }
        }
        if (stored)
            m_nak.UpdatePriceFromRms(true);
    }
    // The row sits on the input of its price and pricing, as the estimate file links them when
    // it is read again: a row price of its own moves it to an input at that price.
    cache.ReFileRowPrice(&m_nak);
    if (m_nak.Node)
        m_nak.Node->SetRecalcPending(1);
    // SetModified is called with the lock already released, so whatever it sets off does not run
    // under it.
    locker.unlock();
    m_data->SetModified(true);
    return true;
}
