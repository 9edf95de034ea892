// An estimate merged into another ("Dołącz kosztorys") and a node pasted from the clipboard, as
// the estimate window reads them: any bytes are merged, in part or not at all, with a message.
// Afterwards every row belongs to an input of the cache that counts it among its users, and
// what was merged keeps one input per code: no input the merge added stands beside another of
// its kind, code, number, mark, local kind and row-priced flag (for row-priced ones: beside
// one standing for a price of its own), and no row-priced input it added is left unused beside
// another. The merged estimate saves and opens again.
//
// Input: one byte of mode (bit 0: paste, else merge; bit 1: at the first position, else at the
// root chapter), then the estimate merged into, up to the first NUL byte (none, or one that does
// not open: the estimate built here), then the merged bytes.
#include "fuzzcommon.h"

#include <Q7CData.h>
#include <Q7CFile.h>
#include <Q7CMergeXml.h>
#include <Q7CNaks.h>
#include <Q7CNodes.h>
#include <Q7CXml.h>
#include <RmsCache.h>
#include <RmsNakList.h>
#include <RmsNode.h>
#include <SkCharge.h>

#include <q7/exception.h>
#include <q7/prompts.h>

#include <QBuffer>
#include <QHash>
#include <QMutexLocker>
#include <QSet>

#include <pugixml.hpp>

namespace {

QByteArray save(TQ7Data& doc)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    doc.SaveToStream(buffer);
    return bytes;
}

// A row of the kind and code priced so (row-priced when fixed), in the cache as the reader files it.
void addRow(TQ7Data& data, TQ7DatNode* pos, int kind, const char* code, int local, double price, bool fixed,
            const char* name = nullptr)
{
    TRmsCode key;
    ParseNakCodeOfKind(kind, QString::fromLatin1(code), key);
    const q7::Currency p = q7::Currency::fromDouble(price);
    auto* row = new TQ7NakEx(&data);
    row->Code = key;
    row->OldCode = key;
    row->Node = pos;
    row->Norm = 1;
    row->OldNorm = 1;
    row->Flags = NakFlagActive | (fixed ? NakFlagPriceFixed | NakFlagPriceFixedToo : 0);
    row->Group = 1;
    row->Mark = u' ';
    row->Price = p;
    QMutexLocker locker(&data.Lock);
    TRmsNode* cached = data.RmsCache->FindOrAdd(key, u' ', 0, true, fixed, local, p);
    if (name)
        data.RmsCache->SetNameAndUnit(key, 149, QString::fromUtf8(name));
    row->SetRmsNode(cached);
    cached->Users->Add(row);
    pos->Naks->InsertSorted(row);
}

TQ7DatNode* addPosition(TQ7Data& data, TQ7Node* parent, const char* title)
{
    auto* pos = static_cast<TQ7DatNode*>(CreateNodeOfKind(&data, NodeKindPosition));
    data.Nodes->AddChild(parent, pos);
    pos->SetCharges(parent->Charges);
    pos->Title = QString::fromUtf8(title);
    auto* line = new TQ7Survay();
    line->Node = pos;
    line->QuestionCode = 1;
    line->Question = QStringLiteral("Długość");
    line->UnitCode = 33;
    line->Normative = 1;
    line->SetMeasured(2);
    pos->Survays->Add(line);
    return pos;
}

// Kosztorys: A (a1: murarz, local, priced by the input and at a price of its own; a2: a
// material), B (b1: the material at another price).
QByteArray builtEstimate()
{
    TQ7Data data;
    data.Symbol = QStringLiteral("baza");
    auto* root = static_cast<TQ7TopNode*>(CreateNodeOfKind(&data, NodeKindChapter));
    data.Nodes->AddChild(nullptr, root);
    auto* set = new TChgsRec();
    InitCharges(*set);
    root->SetOwnCharges(true);
    root->SetCharges(set);
    root->Title = QStringLiteral("Kosztorys");
    auto chapter = [&](const char* title) {
        auto* node = static_cast<TQ7TopNode*>(CreateNodeOfKind(&data, NodeKindChapter));
        data.Nodes->AddChild(root, node);
        node->SetCharges(root->Charges);
        node->Title = QString::fromUtf8(title);
        return node;
    };
    TQ7TopNode* a = chapter("A");
    TQ7DatNode* a1 = addPosition(data, a, "a1");
    addRow(data, a1, 20, "9000001-0", 2, 30, false, "cegła");
    addRow(data, a1, 20, "9000002-0", 2, 0, true, "zaprawa");
    addRow(data, addPosition(data, a, "a2"), 20, "1200000-0", 0, 12.5, false);
    addRow(data, addPosition(data, chapter("B"), "b1"), 20, "1200000-0", 0, 14, true);
    root->AssignIds();
    return save(data);
}

QString identity(const TRmsNode& n)
{
    return QString::number(n.RmsKey.Kind % 100) + u'|' + n.RmsKey.Code + u'|' + QString::number(n.RmsKey.Number) + u'|'
        + n.RmsMark + u'|' + QString::number(n.RmsLocal) + u'|' + (n.GetRowPriced() ? u'1' : u'0');
}

QSet<qint64> pricesOf(const TRmsNode& n)
{
    QSet<qint64> prices;
    prices.insert(n.RmsPrice ? n.RmsPrice->raw() : std::numeric_limits<qint64>::min());
    for (const TQ7NakEx* row : n.Users->List)
        prices.insert(row->Price.raw());
    return prices;
}

void checkCache(TQ7Data& doc, int32_t before)
{
    TRmsCache& cache = *doc.RmsCache;
    QHash<QString, QList<TRmsNode*>> groups;
    QSet<const TRmsNode*> cached;
    for (const auto& sub : cache.Subs)
        for (qsizetype i = 0; i < sub->Count(); ++i) {
            TRmsNode* n = sub->GetItem(i);
            cached.insert(n);
            groups[identity(*n)] << n;
            for (const TQ7NakEx* row : n->Users->List)
                Q7_FUZZ_CHECK(row->GetRmsNode() == n);
        }
    // Every row belongs to a cached input that counts it.
    for (const TQ7Node* node : std::as_const(doc.Nodes->List)) {
        const auto* pos = dynamic_cast<const TQ7DatNode*>(node);
        if (!pos)
            continue;
        for (TQ7NakEx* row : pos->Naks->List) {
            if (row->Kind() == NakKindJ)
                continue;
            TRmsNode* n = row->GetRmsNode();
            Q7_FUZZ_CHECK(n && cached.contains(n));
            Q7_FUZZ_CHECK(n->Users->IndexOf(row) >= 0);
        }
    }
    // One input per code for what was added.
    for (const QList<TRmsNode*>& same : std::as_const(groups)) {
        for (const TRmsNode* added : same) {
            if (added->RmsInternal <= before)
                continue;
            for (const TRmsNode* other : same) {
                if (other == added)
                    continue;
                if (!added->GetRowPriced())
                    fprintf(stderr, "added input %d beside %d\n", added->RmsInternal, other->RmsInternal);
                Q7_FUZZ_CHECK(added->GetRowPriced());
                Q7_FUZZ_CHECK(!pricesOf(*added).intersects(pricesOf(*other)));
                Q7_FUZZ_CHECK(added->Users->GetCount() > 0);
            }
        }
    }
}

// The window's merge without the window: nodes at the current node, the inputs into the cache.
class Merge : public TQ7MergeSink {
public:
    Merge(TQ7Data& doc, TQ7Node* at) : m_doc(doc), m_at(at) {}
    void InsertElement(const pugi::xml_node& element) override { insertAt(m_doc, m_at, element); }
    void MergeInputs(const pugi::xml_node& element) override
    {
        QMutexLocker locker(&m_doc.Lock);
        m_doc.RmsCache->LoadFromXml(element, true);
    }
    void Skipped(const QString&) override {}
    void Description(const QString&) override {}

    static void insertAt(TQ7Data& doc, TQ7Node* at, const pugi::xml_node& element)
    {
        QMutexLocker locker(&doc.Lock);
        TQ7Node* node = at->Kind == NodeKindChapter ? ReadXmlNode(doc, at, nullptr, element)
                                                    : ReadXmlNode(doc, nullptr, at, element);
        if (node->Parent)
            node->Invalidate();
    }

private:
    TQ7Data& m_doc;
    TQ7Node* m_at;
};

QByteArray g_built;

}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    q7fuzz::init(argc, argv, true);
    g_built = builtEstimate();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static q7::ScriptedPromptsGuard prompts;
    prompts->boxes.clear();
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const qsizetype nul = rest.indexOf('\0');
    const QByteArray base = nul < 0 ? QByteArray() : rest.left(nul);
    const QByteArray merged = nul < 0 ? rest : rest.mid(nul + 1);

    auto doc = std::make_unique<TQ7Data>();
    bool opened = false;
    if (!base.isEmpty()) {
        try {
            LoadEstimateBytes(*doc, base);
            opened = true;
        } catch (const q7::Exception&) {
        }
    }
    if (!opened) {
        doc = std::make_unique<TQ7Data>();
        LoadEstimateBytes(*doc, g_built);
    }
    TQ7Node* at = doc->Nodes->Root;
    if (!at)
        return 0;
    if (mode & 2)
        for (TQ7Node* n : std::as_const(doc->Nodes->List))
            if (n->Kind == NodeKindPosition) {
                at = n;
                break;
            }

    TQ7InputJoin join(*doc);
    TFQ7CXml& xml = FQ7CXml();
    try {
        xml.LoadFromXml(merged);
        if (mode & 1) {
            if (const pugi::xml_node element = xml.DocumentElement())
                Merge::insertAt(*doc, at, element);
        } else {
            Merge merge(*doc, at);
            MergeEstimateXml(xml.XMLDocument, merge);
        }
    } catch (const q7::Exception&) {
    }
    xml.Detach();
    {
        QMutexLocker locker(&doc->Lock);
        join.Join();
    }
    checkCache(*doc, join.Before());

    // What the merge made is an estimate: it saves and opens again.
    const QByteArray saved = save(*doc);
    doc.reset();
    auto again = std::make_unique<TQ7Data>();
    try {
        LoadEstimateBytes(*again, saved);
    } catch (const q7::Exception& e) {
        fprintf(stderr, "the merged estimate does not open: %s\n", qPrintable(e.message()));
        abort();
    }
    return 0;
}
