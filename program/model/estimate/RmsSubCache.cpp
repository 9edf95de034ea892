#include "RmsSubCache.h"

#include "Q7CData.h"
#include "Q7CLimits.h"
#include "Q7CModelHooks.h"
#include "Q7CNaks.h"
#include "Q7CNodes.h"
#include "Q7CPrices.h"
#include "RmsCache.h"
#include "RmsCodes.h"

#include <OxBoxes.h>
#include <Oxutil.h>
#include <Q7CXml.h>
#include <q7/codec.h>
#include <q7/exception.h>
#include <q7/numtext.h>

#include <QLocale>
#include <QMutexLocker>

#include <limits>
#include <optional>

namespace {

// Restores the search state of ByCode when a look-up ends, also by an exception.
class TDepthScope {
public:
    TDepthScope(TRmsSubCache& sub, int depth) : m_sub(sub), m_dups(sub.ByCode.Duplicates)
    {
        m_sub.CompareDepth = depth;
        m_sub.ByCode.Duplicates = dupAccept;
    }
    ~TDepthScope()
    {
        m_sub.ByCode.Duplicates = m_dups;
        m_sub.CompareDepth = 0;
    }

private:
    TRmsSubCache& m_sub;
    int m_dups;
};

class TBusyScope {
public:
    explicit TBusyScope(TRmsSubCache& sub) : m_sub(sub) { m_sub.Busy = true; }
    ~TBusyScope() { m_sub.Busy = false; }

private:
    TRmsSubCache& m_sub;
};

int Sign(qint64 v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// Null before any price.
int ComparePrice(const TRmsPrice& a, const TRmsPrice& b)
{
    if (!a || !b)
        return int(bool(a)) - int(bool(b));
    return *a < *b ? -1 : (*b < *a ? 1 : 0);
}

TRmsCode BaseKey(const TRmsCode& key)
{
    TRmsCode k = key;
    k.Kind = uint8_t(k.Kind % 100);
    return k;
}

// Prices are written with the decimals they have, at least two and at most four, so that a
// price of 4 decimals reads back to the same cached input.
const QString& PricePattern()
{
    static const QString pattern = QStringLiteral("#0.00##");
    return pattern;
}

}

TRmsSubCache::TRmsSubCache(TRmsCache* owner, uint8_t kind)
    : Owner(owner), Kind(kind), m_collator(QLocale(QLocale::Polish, QLocale::Poland))
{
    if (!owner)
        throw q7::Exception(QStringLiteral("Pamięć podręczna nakładów bez właściciela"));
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    ByNumber.OnCompare = [](const TRmsNode* a, const TRmsNode* b) {
        return Sign(qint64(a->RmsInternal) - qint64(b->RmsInternal));
    };
    ByNumber.Duplicates = dupError;
    ByNumber.SetSorted(true);
    ByCode.OnCompare = [this](const TRmsNode* a, const TRmsNode* b) { return CompareCode(a, b); };
    ByCode.Duplicates = dupError;
    ByCode.SetSorted(true);
    ByName.OnCompare = [this](const TRmsNode* a, const TRmsNode* b) { return CompareName(a->RmsName, b->RmsName); };
    ByName.Duplicates = dupAccept;
    ByName.SetSorted(true);
}

TRmsSubCache::~TRmsSubCache()
{
    const QList<TRmsNode*> nodes = ByNumber.Items();
    ByNumber.Clear();
    ByCode.Clear();
    ByName.Clear();
    qDeleteAll(nodes);
}

QChar TRmsSubCache::KindLetterChar() const
{
    switch (Kind) {
    case 10: return u'R';
    case 20: return u'M';
    default: return u'S';
    }
}

int TRmsSubCache::CompareName(const QString& a, const QString& b) const
{
    return m_collator.compare(a, b);
}

int TRmsSubCache::CompareCode(const TRmsNode* a, const TRmsNode* b) const
{
    // 1. The code text byte by byte (Windows-1250), a shorter prefix first. Equal characters
    // are equal bytes: only characters that differ are converted (codes read from one file
    // share their text, so most equal codes are the same string).
    const QString& ca = a->RmsKey.Code;
    const QString& cb = b->RmsKey.Code;
    const auto* pa = reinterpret_cast<const char16_t*>(ca.constData());
    const auto* pb = reinterpret_cast<const char16_t*>(cb.constData());
    const qsizetype n = std::min(ca.size(), cb.size());
    if (pa != pb) {
        for (qsizetype i = 0; i < n; ++i) {
            if (pa[i] == pb[i])
                continue;
            // ASCII is itself in Windows-1250.
            if (pa[i] < 0x80 && pb[i] < 0x80)
                return int(pa[i]) - int(pb[i]);
            const int x = q7::unicodeToCp1250(pa[i]);
            const int y = q7::unicodeToCp1250(pb[i]);
            if (x != y)
                return x - y;
        }
    }
    if (ca.size() != cb.size())
        return ca.size() < cb.size() ? -1 : 1;
    // 2. The number.
    if (a->RmsKey.Number != b->RmsKey.Number)
        return a->RmsKey.Number < b->RmsKey.Number ? -1 : 1;
    const int depth = CompareDepth;
    const bool all = depth <= 0 || depth >= 5;
    if (depth == 1)
        return 0;
    // 3. The mark.
    const int ma = q7::unicodeToCp1250(a->RmsMark.unicode());
    const int mb = q7::unicodeToCp1250(b->RmsMark.unicode());
    if (ma != mb)
        return ma - mb;
    if (depth == 2)
        return 0;
    // 4. The local kind.
    if (a->RmsLocal != b->RmsLocal)
        return a->RmsLocal < b->RmsLocal ? -1 : 1;
    if (depth == 3)
        return 0;
    // 5. The price.
    if (const int c = ComparePrice(a->RmsPrice, b->RmsPrice))
        return c;
    if (!all)
        return 0;
    // 6. Row-priced after not row-priced.
    return int(a->GetRowPriced()) - int(b->GetRowPriced());
}

TRmsNode* TRmsSubCache::FindByKey(const TRmsNode& probe, int depth, qsizetype* index)
{
    TDepthScope scope(*this, depth);
    qsizetype i = 0;
    const bool found = ByCode.FindWith(&probe, i, [this](const TRmsNode* a, const TRmsNode* b) {
        return CompareCode(a, b);
    });
    if (index)
        *index = i;
    return found ? ByCode.Get(i) : nullptr;
}

TRmsNode* TRmsSubCache::FindOrAdd(const TRmsCode& key, QChar mark, int depth, bool add, bool rowPriced,
                                  int32_t localKind, q7::Currency price)
{
    QMutexLocker locker(Owner->LockPtr());
    TRmsNode probe(this, TRmsNode::Probe{});
    probe.RmsKey = BaseKey(key);
    probe.RmsMark = mark;
    probe.RmsPrice = price;
    probe.RmsLocal = localKind;
    probe.SetRowPriced(rowPriced);
    if (TRmsNode* found = FindByKey(probe, depth))
        return found;
    if (!add)
        return nullptr;

    TQ7CRmsData record;
    record.Key = probe.RmsKey;
    const QString codeText = NakCodeToStr(probe.RmsKey);
    int32_t local = localKind;
    if (localKind == 2 || localKind == 3) {
        // A local input is known by what the estimate says of it. One of this code cached at
        // another price (a row of the file priced otherwise than its input) lends its name and
        // unit, so the row keeps them instead of a placeholder without a unit.
        if (const TRmsNode* like = FindLocalLike(probe)) {
            record.Name = like->RmsName;
            record.Unit = like->RmsUnit;
        } else {
            record.Name = QStringLiteral("#### Lokalny o kodzie <") + codeText + QStringLiteral(">");
            record.Unit = 0;
        }
    } else {
        TQ7CRmsData found;
        TQ7CRmsLookup* lookup = ModelRmsLookup();
        if (lookup && lookup->GetRmsBySymbol(probe.RmsKey, found)) {
            record.Name = found.Name;
            record.Unit = found.Unit;
            local = 1;
        } else {
            record.Name = QStringLiteral("#### Nieznany o kodzie <") + codeText + QStringLiteral(">");
            record.Unit = 0;
            local = 3;
        }
        // The register may settle another local kind than the caller asked for: an input
        // of that kind may be cached already and must not be added twice.
        if (local != localKind) {
            probe.RmsLocal = local;
            if (TRmsNode* found = FindByKey(probe, depth))
                return found;
        }
    }
    return AddFromRegister(record, mark, local, rowPriced, price);
}

const TRmsNode* TRmsSubCache::FindLocalLike(const TRmsNode& probe)
{
    // The same code, number, mark and local kind first; else any mark.
    if (const TRmsNode* same = FindByKey(probe, 3))
        return same;
    qsizetype i = 0;
    if (!FindByKey(probe, 1, &i))
        return nullptr;
    for (; i < ByCode.Count(); ++i) {
        const TRmsNode* node = ByCode.Get(i);
        if (!SameNakCode(node->RmsKey, probe.RmsKey))
            break;
        if (node->RmsLocal == probe.RmsLocal)
            return node;
    }
    return nullptr;
}

TRmsNode* TRmsSubCache::AddFromRegister(const TQ7CRmsData& record, QChar mark, int32_t localKind, bool rowPriced,
                                        q7::Currency price)
{
    QMutexLocker locker(Owner->LockPtr());
    auto node = std::make_unique<TRmsNode>(this);
    node->RmsKey = BaseKey(record.Key);
    node->RmsKey.Kind = Kind;
    node->RmsName = record.Name;
    node->RmsUnit = record.Unit;
    node->RmsFlags = 0;
    node->RmsLocal = localKind;
    node->RmsMark = mark;
    node->RmsQnt = 0;
    node->SetPrice(price);
    node->SetRowPriced(rowPriced);
    node->ClearPrices();
    node->FetchPrices();
    if (!rowPriced) {
        q7::Currency p;
        node->RefreshPrice(true, p);
    }
    node->RmsInternal = Owner->NextInt();
    FileNode(node.get());
    return node.release();
}

TRmsNode* TRmsSubCache::AddFromRow(TRmsNode* n, TQ7NakEx* row, bool rowPriced)
{
    QMutexLocker locker(Owner->LockPtr());
    auto node = std::make_unique<TRmsNode>(this);
    node->CopyFrom(*n);
    node->RmsInternal = 0;
    node->RmsQnt = 0;
    node->SetPrice(row->Price);
    node->SetRowPriced(rowPriced);
    node->RmsMark = row->Mark;
    node->ClearPrices();
    node->FetchPrices();
    node->RmsInternal = Owner->NextInt();
    FileNode(node.get());
    return node.release();
}

void TRmsSubCache::FileNode(TRmsNode* node)
{
    QMutexLocker locker(Owner->LockPtr());
    node->Owner = this;
    ByNumber.Add(node);
    try {
        ByCode.Add(node);
    } catch (...) {
        ByNumber.Remove(node);
        throw;
    }
    ByName.Add(node);
}

void TRmsSubCache::DropNode(TRmsNode* node)
{
    QMutexLocker locker(Owner->LockPtr());
    for (TSortList* list : {&ByNumber, &ByCode, &ByName}) {
        if (list->Contains(node))
            list->Remove(node);
    }
    delete node;
}

void TRmsSubCache::ChangePrice(TRmsNode* node, TRmsPrice price)
{
    QMutexLocker locker(Owner->LockPtr());
    if (!ByCode.Contains(node)) {
        node->RmsPrice = price;
        return;
    }
    ByCode.Remove(node);
    node->RmsPrice = price;
    ByCode.AddEqualToo(node);
}

void TRmsSubCache::ReFileName(TRmsNode* node)
{
    QMutexLocker locker(Owner->LockPtr());
    if (!ByName.Contains(node))
        return;
    ByName.Remove(node);
    ByName.Add(node);
}

void TRmsSubCache::ReFileRow(TQ7NakEx* row)
{
    QMutexLocker locker(Owner->LockPtr());
    TRmsNode* n = row->GetRmsNode();
    if (!n)
        return;
    if (!ByNumber.Contains(n))
        ErrorBox(QStringLiteral("Brak na liscie w/g INT <") + n->RmsName + QStringLiteral(">"));
    if (!ByCode.Contains(n))
        ErrorBox(QStringLiteral("Brak na liscie w/g ETO <") + NakCodeToStr(n->RmsKey) + QStringLiteral(">"));
    if (!ByName.Contains(n))
        ErrorBox(QStringLiteral("Brak na liscie w/g nazwy <") + n->RmsName + QStringLiteral(">"));

    const bool rowPriced = row->GetPriceFixed() || row->GetPriceFromRate();
    TRmsNode* target = FindOrAdd(row->Code, row->Mark, 0, false, rowPriced, n->RmsLocal, row->Price);
    if (!target)
        target = AddFromRow(n, row, rowPriced);
    if (target == n)
        return;
    n->Users->Remove(row);
    row->SetRmsNode(target);
    if (n->Users->GetCount() == 0 && (n->RmsLocal > 2 || n->GetRowPriced() || n->RmsMark != u' '))
        DropNode(n);
    target->Users->Add(row);
}

void TRmsSubCache::UpdateGlobalPrice(const TRmsCode& key, int column, TRmsPrice price)
{
    QMutexLocker locker(Owner->LockPtr());
    TRmsNode probe(this, TRmsNode::Probe{});
    probe.RmsKey = BaseKey(key);
    probe.RmsMark = u' ';
    probe.RmsPrice = q7::Currency();
    qsizetype index = 0;
    if (!FindByKey(probe, 1, &index)) {
        ErrorBoxFmt(QStringLiteral("[%s] Brak na liscie w/g ETO <%s>"),
                    {QStringLiteral("TRmsSubCache.UpdateGlobalPrice"), NakCodeToStr(key)});
        return;
    }
    // Setting a column may re-price an input and move it within ByCode: collect them first.
    QList<TRmsNode*> run;
    for (qsizetype i = index; i < ByCode.Count(); ++i) {
        TRmsNode* node = ByCode.Get(i);
        if (!SameNakCode(BaseKey(node->RmsKey), probe.RmsKey))
            break;
        run.append(node);
    }
    for (TRmsNode* node : run) {
        if (node->GetPrice(column) != price)
            node->SetColumnPrice(column, price);
    }
}

void TRmsSubCache::InsertPriceColumn(int i)
{
    shiftPriceColumns(i, [i](TRmsNode* node, int count, TQ7CPrices* prices) {
        for (int c = count - 1; c > i; --c)
            node->SetColumnPrice(c, node->GetPrice(c - 1));
        node->SetColumnPrice(i, prices->GetPrice(i, node->RmsKey));
    });
}

void TRmsSubCache::DeletePriceColumn(int i)
{
    shiftPriceColumns(i, [i](TRmsNode* node, int count, TQ7CPrices*) {
        for (int c = i; c < count - 1; ++c)
            node->SetColumnPrice(c, node->GetPrice(c + 1));
        node->SetColumnPrice(count - 1, TRmsPrice());
    });
}

void TRmsSubCache::shiftPriceColumns(int i, const std::function<void(TRmsNode*, int, TQ7CPrices*)>& shift)
{
    QMutexLocker locker(Owner->LockPtr());
    TQ7CPrices* prices = Owner->Prices;
    const int count = std::min(prices ? prices->GetCount() : 0, RmsPriceColumns);
    if (i < 0 || i >= count)
        return;
    TBusyScope busy(*this);
    const QList<TRmsNode*> nodes = ByNumber.Items();
    for (TRmsNode* node : nodes) {
        shift(node, count, prices);
        q7::Currency p;
        node->RefreshPrice(true, p);
    }
}

void TRmsSubCache::RefreshAllPrices()
{
    QMutexLocker locker(Owner->LockPtr());
    const QList<TRmsNode*> nodes = ByNumber.Items();
    for (TRmsNode* node : nodes) {
        q7::Currency p;
        node->RefreshPrice(true, p);
    }
}

void TRmsSubCache::LoadRmsXml(const pugi::xml_node& element, bool merge)
{
    QMutexLocker locker(Owner->LockPtr());
    auto node = std::make_unique<TRmsNode>(this);
    // Taken in the order the program writes them (one pass); used in the reader's order.
    TXmlAttrs attrs(element);
    attrs.Raw("typ");
    const char* numberText = attrs.Raw("int");
    const char* codeText = attrs.Raw("kod");
    const char* localText = attrs.Raw("lokalny");
    const char* nameText = attrs.Raw("nazwa");
    const char* unitText = attrs.Raw("jm");
    const char* markText = attrs.Raw("znak");
    const char* flagsText = attrs.Raw("flagi");
    const char* priceText = attrs.Raw("cena");
    // The letter of the kind names the same kind (ParseNakCode).
    TRmsCodeReader::ParseCode(Kind, codeText, node->RmsKey);
    node->RmsKey.Kind = Kind;
    // A value the input cannot take is told by its input and attribute, and left out (0, or no
    // price) when the reading leaves such values out.
    const auto damaged = [&](const char* name, const char* raw) {
        const QString message = DamagedValueMessage(QLatin1String(name), TXmlAttrs::TextOf(raw), QStringLiteral("RMS"))
                                + QStringLiteral(" nakładu <%1>").arg(NakCodeToStr(node->RmsKey));
        TQ7NodeReading* reading = TQ7NodeReading::Of(Owner->Data);
        if (!reading)
            throw q7::Exception(message);
        reading->Damaged(nullptr, message);
    };
    // Whole numbers: text that is none would be 0 unseen (a local input taken for a catalogue
    // one, its flags switched off); the number of an input without one is given below.
    int number = 0;
    if (!ReadFileInt(numberText, number) && !merge)
        damaged("int", numberText);
    node->RmsInternal = merge ? 0 : number;
    int local = 0;
    if (!ReadFileInt(localText, local))
        damaged("lokalny", localText);
    node->RmsLocal = local;
    int flags = 0;
    if (!ReadFileInt(flagsText, flags)) {
        // A whole number beyond any is refused, as before; other text is a damaged value.
        GetXmlAttrIntInRange(element, "flagi", std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
        damaged("flagi", flagsText);
    }
    node->RmsFlags = flags;
    node->RmsName = TXmlAttrs::TextOf(nameText);
    node->RmsUnit = UnitCode(TXmlAttrs::TextOf(unitText));
    node->RmsMark = FirstChar(TXmlAttrs::TextOf(markText));
    // The stored price keeps at most four decimals, as every price of the estimate. One that
    // is no amount is told; left out, the input stays without a price, and the first row that
    // comes to it gives it its own.
    // Read as the amount its digits say, as it was written: through a double the largest
    // amounts would round past the range the writer keeps them in.
    std::optional<q7::Currency> amount;
    q7::Currency exact;
    double price = 0;
    if (TXmlAttrs::TryCurrOf(priceText, exact)) {
        amount = exact;
    } else if (TXmlAttrs::TryFloatOf(priceText, price)) {
        try {
            amount = q7::Currency::fromDouble(price);
        } catch (const q7::EMathError&) {
            // beyond any amount
        }
    }
    if (amount)
        node->SetPrice(*amount);
    else
        damaged("cena", priceText);

    if (node->RmsLocal == 1) {
        node->ClearPrices();
        node->FetchPrices();
        // (Without a price it is not the user's: its row gives it one.)
        q7::Currency picked;
        if (node->RmsPrice && !node->GetRowPriced() && !node->GetPriceFixed() && node->PickPrice(picked)
            && TRmsPrice(picked) != node->RmsPrice)
            node->SetPriceFixed(true);
    }

    if (merge) {
        if (TRmsNode* equal = FindByKey(*node, 0)) {
            const double price = node->RmsPrice.value_or(q7::Currency()).toDouble();
            if (equal->RmsName.compare(node->RmsName, Qt::CaseInsensitive) != 0)
                ErrorBoxFmt(QStringLiteral("Nakład <kod=%s> <cena=%f> ma inną nazwę."),
                            {NakCodeToStr(node->RmsKey), price});
            else if (equal->RmsUnit != node->RmsUnit)
                ErrorBoxFmt(QStringLiteral("Nakład <kod=%s> <cena=%f> ma inną jednostkę."),
                            {FormatNakCode(node->RmsKey), price});
            return;
        }
        node->RmsInternal = Owner->NextInt();
    } else if (node->RmsInternal <= 0) {
        // A file without internal numbers: number the inputs as they come.
        node->RmsInternal = Owner->NextInt();
    } else if (Owner->FindByInt(node->RmsInternal)) {
        throw q7::Exception(QStringLiteral("Powtórzony numer nakładu <int=%1> w węźle <RMS>").arg(node->RmsInternal));
    }

    // Only an input equal in every part of the key is a repeat: the cache holds one input per
    // code, mark, local kind, price and row-priced flag, and a row finds its own by all of
    // them (two local inputs of one code at two prices are two inputs).
    if (FindByKey(*node, 0))
        return;
    FileNode(node.get());
    node.release();
}

void TRmsSubCache::SaveRmsXml(QIODevice& stream) const
{
    const QList<TRmsNode*> nodes = ByNumber.Items();
    TNakCodeChars code;
    static const QString quantityPattern = QStringLiteral("#0.#######");
    for (const TRmsNode* node : nodes) {
        try {
            // Every value quoted as an attribute with its breaks as references; a number's
            // text needs neither escaping nor trimming.
            NakCodeChars(node->RmsKey, code);
            const QChar mark = node->RmsMark;
            TXmlTag("RMS")
                .Number("typ", Kind)
                .Number("int", node->RmsInternal)
                .Quoted("kod", QStringView(code.constData(), code.size()), true)
                .Number("lokalny", node->RmsLocal)
                .Quoted("nazwa", node->RmsName, true)
                .Quoted("jm", UnitName(node->RmsUnit), true)
                .Quoted("znak", QStringView(&mark, 1), true)
                .Number("flagi", node->RmsFlags)
                .Curr("cena", PricePattern(), node->RmsPrice.value_or(q7::Currency()))
                .Float("ilosc", quantityPattern, node->RmsQnt)
                .Element(stream);
        } catch (const q7::Exception& e) {
            ErrorBox(QStringLiteral("Błąd zapisu nakładu do strumienia XML.\n\r") + e.message());
        }
    }
}
