#include "Q7CNodes.h"

#include "Q7CCoefs.h"
#include "Q7CData.h"
#include "Q7CLimits.h"
#include "Q7CNaks.h"
#include "Q7CScaf.h"
#include "Q7CVariant.h"
#include "RmsCache.h"
#include "RmsCodes.h"
#include "RmsNakList.h"
#include "RmsNode.h"

#include <OxBoxes.h>
#include <OxutilWords.h>
#include <Q7CUnits.h>
#include <Q7CXml.h>
#include <q7/exception.h>
#include <q7/numtext.h>

#include <QIODevice>
#include <QMutexLocker>
#include <QVarLengthArray>
#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

namespace {

bool IsNamed(const pugi::xml_node& node, const char* name)
{
    // The name first: most children are asked for several names.
    const char* own = node.name();
    return own[0] == name[0] && std::strcmp(own, name) == 0 && node.type() == pugi::node_element;
}

// The name of an element, "" for any other node: a child asked for several names is asked
// the parser once.
const char* ElementName(const pugi::xml_node& node)
{
    return node.type() == pugi::node_element ? node.name() : "";
}

bool Is(const char* own, const char* name)
{
    return own[0] == name[0] && std::strcmp(own, name) == 0;
}

// The numbers appended to text, root first (made for every item of the tree).
void AppendNumberText(QString& text, const TQ7Node* node, const TQ7Node* stop, bool includeTopless)
{
    QVarLengthArray<const TQ7Node*, 16> path;
    for (const TQ7Node* n = node; n && n != stop; n = n->Parent) {
        if (!n->Parent && !includeTopless)
            break;
        path.append(n);
    }
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (i != path.size() - 1)
            text += u'.';
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, path[i]->Index + 1).ptr;
        text += QLatin1String(digits, end - digits);
    }
}

QString NumberText(const TQ7Node* node, const TQ7Node* stop, bool includeTopless)
{
    QString text;
    AppendNumberText(text, node, stop, includeTopless);
    return text;
}

bool IsInSubtree(const TQ7Node* node, const TQ7Node* root)
{
    for (const TQ7Node* n = node; n; n = n->Parent) {
        if (n == root)
            return true;
    }
    return false;
}

const char* PosKindText(int kind)
{
    switch (kind) {
    case PosKindStandard: return "STANDARDOWA";
    case PosKindAggregated: return "ZAGREGOWANA";
    case PosKindUnitPrice: return "JEDNOSTKOWA";
    default: return "NIC";
    }
}

// The kind's number, "*" for a kind a row cannot have.
const char* NakKindText(int kind)
{
    switch (kind) {
    case NakKindR: return "10";
    case NakKindM: return "20";
    case NakKindS: return "40";
    case NakKindJ: return "70";
    case NakKindAggR: return "110";
    case NakKindAggM: return "120";
    case NakKindAggS: return "140";
    default: return "*";
    }
}

// A real that must convert, and be one the writer gives back; the message otherwise.
double RequiredFloat(const char* raw, const char* message)
{
    double v = 0;
    if (!TXmlAttrs::TryFloatOf(raw, v) || !IsFileReal(v))
        throw q7::Exception(QString::fromUtf8(message));
    return v;
}

// NodeKindOfType of an element's "typ"; its text goes to typ when it is not the program's own
// spelling, which is known by its bytes.
uint8_t KindOfElement(const pugi::xml_node& element, QString& typ)
{
    if (const pugi::xml_attribute a = element.attribute("typ")) {
        if (std::strcmp(a.value(), "POZYCJA") == 0)
            return NodeKindPosition;
        if (std::strcmp(a.value(), "ROZDZIAL") == 0)
            return NodeKindChapter;
    }
    typ = GetXmlAttr(element, "typ");
    return NodeKindOfType(typ);
}

// q7::strToInt of the text of a raw value, with its exception.
int RequiredInt(const char* raw)
{
    int v = 0;
    return TXmlAttrs::TryIntOf(raw, v) ? v : q7::strToInt(TXmlAttrs::TextOf(raw));
}

// Whether a raw value holds nothing but blanks (an absent attribute too).
bool IsBlank(const char* raw)
{
    return !raw || TXmlAttrs::TextOf(raw).trimmed().isEmpty();
}

// A real of a row with the file's rules: 0 when absent or blank; false for any other text that
// is no number, and for a number beyond any quantity.
bool ReadRowFloat(const char* raw, double& value)
{
    value = 0;
    if (TXmlAttrs::TryFloatOf(raw, value) && IsQuantity(value))
        return true;
    value = 0;
    return IsBlank(raw);
}

// A row's price: 0 when absent or blank; false for text that is no amount (or none that an
// amount can hold).
bool ReadRowPrice(const char* raw, q7::Currency& value)
{
    value = q7::Currency();
    if (TXmlAttrs::TryCurrOf(raw, value))
        return true;
    value = q7::Currency();
    return IsBlank(raw);
}

// A damaged value as the file's readers tell it: the attribute, the start of the value and the
// element.
QString DamagedValueText(const char* name, const char* raw, const char* element)
{
    return DamagedValueMessage(QLatin1String(name), TXmlAttrs::TextOf(raw), QLatin1String(element));
}

// Whether the node hangs from the document's root (or is the root).
bool IsInTree(const TQ7Node* node)
{
    const TQ7Node* top = node;
    while (top->Parent)
        top = top->Parent;
    return node->Nodes && top == node->Nodes->Root;
}

// A position's kind as the writer writes it (PosKindText), in any letter case (as the reader always
// took it) and blanks around it aside: none, blanks, "STANDARDOWA" and "NIC" (a kind none of the
// three, which the writer gives no other word) are the standard kind. False for any other text,
// with the standard kind in kind.
bool ReadPosKind(const char* raw, int& kind)
{
    const QString text = TXmlAttrs::TextOf(raw).trimmed();
    const auto is = [&text](const char* word) { return text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0; };
    kind = is("ZAGREGOWANA") ? PosKindAggregated : is("JEDNOSTKOWA") ? PosKindUnitPrice : PosKindStandard;
    return kind != PosKindStandard || text.isEmpty() || is("STANDARDOWA") || is("NIC");
}

// The letters of a variant mask (TQ7Variant::MaskLetters) without a temporary string.
const char* MaskLetterChars(int32_t mask, char (&letters)[27])
{
    int n = 0;
    for (int i = 0; i < 26; ++i) {
        if (mask & (int32_t(1) << i))
            letters[n++] = char('A' + i);
    }
    letters[n] = 0;
    return letters;
}

QStringView CodeChars(const TRmsCode& code, TNakCodeChars& chars)
{
    NakCodeChars(code, chars);
    return QStringView(chars.constData(), chars.size());
}

// Nodes nest far less deeply in any real estimate; reading recurses once per level.
constexpr int MaxNodeDepth = 256;

// Refuses a node element nested deeper than MaxNodeDepth (counted in ELEMENT levels).
void CheckNodeDepth(const TQ7Node& reader, const pugi::xml_node& element)
{
    int depth = 0;
    for (pugi::xml_node n = element; n && depth <= MaxNodeDepth; n = n.parent()) {
        if (IsNamed(n, "ELEMENT"))
            ++depth;
    }
    if (depth > MaxNodeDepth)
        reader.RaiseError(QStringLiteral("Zbyt głębokie zagnieżdżenie węzłów <ELEMENT> (więcej niż %1 poziomów)")
                              .arg(MaxNodeDepth));
}

}

// ---- TQ7Node ----

TQ7Node::TQ7Node(TQ7Data* data)
    : Data(data), Nodes(data->Nodes.get()), Coefs(std::make_unique<TQ7CCoefs>(data))
{
    Coefs->Node = this;
    ClearResults(Results);
    Id = data->NextId();
}

TQ7Node::~TQ7Node()
{
    // Out of the flat list first: the calculation thread must never meet a node half freed.
    RemoveFromList();
    Coefs.reset();
    if (OwnCharges)
        delete Charges;
    Charges = nullptr;
    const QList<TQ7Node*> children = Children;
    Children.clear();
    qDeleteAll(children);
}

void TQ7Node::RemoveFromList()
{
    if (!Nodes)
        return;
    QMutexLocker locker(&Data->Lock);
    Nodes->List.removeOne(this);
    // Once out, out: a position is taken out by its own destructor before the node's, and a
    // second search of a list of every node would find nothing at the cost of the whole list.
    Nodes = nullptr;
}

TQ7Node* TQ7Node::GetNextSibling() const
{
    if (!Parent)
        return nullptr;
    const qsizetype i = Parent->Children.indexOf(const_cast<TQ7Node*>(this));
    if (i < 0 || i + 1 >= Parent->Children.size())
        return nullptr;
    return Parent->Children.at(i + 1);
}

QString TQ7Node::GetNumberText() const
{
    return NumberText(this, nullptr, false);
}

QString TQ7Node::GetNumberToRoot() const
{
    return NumberText(this, Nodes ? Nodes->Root : nullptr, true);
}

void TQ7Node::SetCharges(TChgsRec* set)
{
    // The set this node holds is its own when its parent does not share it.
    const bool holdsOwn = Charges && (!Parent || Parent->Charges != Charges);
    if (!set) {
        if (holdsOwn)
            delete Charges;
        Charges = nullptr;
        return;
    }
    if (OwnCharges && holdsOwn && Charges != set)
        delete Charges;
    Charges = set;
    for (TQ7Node* child : std::as_const(Children)) {
        if (!child->OwnCharges)
            child->SetCharges(set);
    }
}

int TQ7Node::GetCoefCountWithParents() const
{
    int n = 0;
    for (const TQ7Node* p = this; p; p = p->Parent)
        n += p->Coefs->GetCount();
    return n;
}

int TQ7Node::GetInheritedCoefCount() const
{
    return Parent ? Parent->GetCoefCountWithParents() : 0;
}

void TQ7Node::GetCoefFactors(double& r, double& m, double& s) const
{
    r = m = s = 1.0;
    for (const TQ7Node* p = this; p; p = p->Parent) {
        r *= p->Coefs->GetFactorR();
        m *= p->Coefs->GetFactorM();
        s *= p->Coefs->GetFactorS();
    }
}

QString TQ7Node::GetCoefsText() const
{
    QList<const TQ7Node*> chain;
    for (const TQ7Node* p = this; p; p = p->Parent)
        chain.prepend(p);
    // No line is empty: a node without coefficients adds no separator either.
    QStringList parts;
    for (const TQ7Node* p : chain) {
        const QString own = p->GetOwnCoefsText();
        if (!own.isEmpty())
            parts.append(own);
    }
    return parts.join(QStringLiteral("\n\r"));
}

QString TQ7Node::GetOwnCoefsText() const
{
    QStringList lines;
    for (const TQ7CCoefRec& rec : Coefs->Items) {
        lines.append(QStringLiteral("*") + q7::formatFloat(QStringLiteral("###0.000"), rec.Value)
                     + QStringLiteral("(") + TQ7CCoefs::FlagLetters(rec.Flags) + QStringLiteral(")"));
        const QString table = rec.Table.trimmed();
        if (!table.isEmpty())
            lines.append(table);
    }
    return lines.join(QStringLiteral("\n\r"));
}

void TQ7Node::SetActive(bool value)
{
    if (value == GetActive())
        return;
    VariantMask = value ? (VariantMask | 1) : (VariantMask & ~1);
    SetRecalcPending(1);
    Data->SetModified(true);
}

bool TQ7Node::IsInCalcVariant() const
{
    if (Kind != NodeKindPosition)
        return true;
    return Data->Variant->Includes(this);
}

int TQ7Node::OverlayIndex() const
{
    return (GetActive() ? 2 : 0) + (IsInCalcVariant() ? 1 : 0);
}

void TQ7Node::SetTitle(const QString& text)
{
    Title = text;
    if (TreeNode)
        TreeNode->SetText(GetCaption());
}

void TQ7Node::AssignIds()
{
    if (Id == 0)
        Id = Data->NextId();
    for (TQ7Node* child : std::as_const(Children))
        child->AssignIds();
}

void TQ7Node::RaiseError(const QString& message) const
{
    throw ENodeReadError(message + QStringLiteral("\n\r[") + GetCaption() + QStringLiteral("]"));
}

void TQ7Node::ReportRmsUsers(TRmsNode* cachedInput)
{
    CalcSuspension suspension(Data);
    ReportRmsUsersPrim(cachedInput);
}

void TQ7Node::ReportRmsUsersPrim(TRmsNode* cachedInput)
{
    if (auto* pos = dynamic_cast<TQ7DatNode*>(this)) {
        for (TQ7NakEx* row : std::as_const(pos->Naks->List)) {
            if (row->RmsNode == cachedInput && cachedInput) {
                // A position not shown in a tree is named by its caption.
                const QString text = TreeNode ? TreeNode->Text() : GetCaption();
                ErrorBox(QStringLiteral("Pozycja: ") + text);
            }
        }
    }
    for (TQ7Node* child : std::as_const(Children))
        child->ReportRmsUsersPrim(cachedInput);
}

void TQ7Node::SetRecalcPending(int32_t count)
{
    RecalcPending = count;
    if (count <= 0)
        return;
    Data->ReleaseSemaphore(count);
    // Without the thread nobody waits on the semaphore: the window works the queue off.
    if (!Data->BackgroundCalc && Data->Child)
        Data->Child->CalculationQueued();
}

void TQ7Node::TakeChange(const TChgsResults& change, int factor, bool far)
{
    for (TQ7Node* p = this; p; p = p->Parent) {
        if (!far) {
            const bool wasFar = ResultsPastLargestAmount(p->Results);
            AddResults(p->Results, factor, change);
            if (!wasFar || ResultsPastLargestAmount(p->Results))
                continue;
        }
        p->SumFromChildrenUp();
        return;
    }
}

void TQ7Node::SumFromChildrenUp()
{
    for (TQ7Node* p = this; p; p = p->Parent) {
        p->SeedResults();
        for (const TQ7Node* child : std::as_const(p->Children))
            if (child->CountsInChapters())
                AddResults(p->Results, 1, child->Results);
    }
}

void TQ7Node::SeedResults()
{
    ClearResults(Results);
    if (Charges)
        InitResults(Results, *Charges);
}

void TQ7Node::ReseedSubtree()
{
    SeedResults();
    for (TQ7Node* child : std::as_const(Children))
        child->ReseedSubtree();
    SetRecalcPending(1);
}

void TQ7Node::Invalidate()
{
    Data->SetModified(true);
    CalcSuspension suspension(Data);
    // Suspended first, then locked: a thread that is not suspendable still never sees the
    // totals half re-seeded.
    QMutexLocker locker(&Data->Lock);
    // A position left out of the variant brought nothing to its chapters.
    const bool counted = CountsInChapters();
    const TChgsResults before = Results;
    ReseedSubtree();
    if (counted && Parent)
        Parent->TakeChange(before, -1, ResultsPastLargestAmount(before));
}

void TQ7Node::Detach()
{
    {
        // The totals and the children list change together for the calculation thread.
        QMutexLocker locker(&Data->Lock);
        TQ7Node* former = Parent;
        if (former) {
            former->Children.removeOne(this);
            Nodes->Renumber(former);
            if (CountsInChapters())
                former->TakeChange(Results, -1, ResultsPastLargestAmount(Results));
            former->SetRecalcPending(1);
        }
        Parent = nullptr;
    }
    Data->SetModified(true);
}

void TQ7Node::MoveTo(TQ7Node* target, int mode)
{
    if (mode != MoveAppend && mode != MoveAppendToo && mode != MoveBefore)
        throw q7::Exception(QStringLiteral("Tryb bez obsługi"));
    // A node cannot go below itself, and nothing goes in front of the root.
    if (!target || !CanMoveTo(target) || (mode == MoveBefore && !target->Parent))
        throw q7::Exception(QStringLiteral("Niedozwolone przeniesienie węzła"));

    Detach();
    TQ7Node* newParent = mode == MoveBefore ? target->Parent : target;
    {
        QMutexLocker locker(&Data->Lock);
        if (mode == MoveBefore)
            newParent->Children.insert(newParent->Children.indexOf(target), this);
        else
            newParent->Children.append(this);
        Parent = newParent;
        Nodes->Renumber(newParent);
        if (!OwnCharges)
            SetCharges(newParent->Charges);
        // Placed in front of target, the node is outside target's subtree: its totals, taken
        // out of its former chapters by Detach, must be recalculated into its new ones. Done
        // before the lock is released, so the thread never adds a stale difference.
        if (mode == MoveBefore)
            ReseedSubtree();
    }
    target->Invalidate();
}

bool TQ7Node::CanMoveTo(const TQ7Node* target) const
{
    return target != this && Parent && !IsInSubtree(target, this);
}

// ---- Reading and writing shared by chapters and positions ----

void TQ7Node::LoadOwnCharges(const pugi::xml_node& element)
{
    auto set = std::make_unique<TChgsRec>();
    InitCharges(*set);
    // A value the set cannot take is told as the other damaged values of the reading are; a
    // node read on its own fails on it, one read for its errors only (outside the tree) drops it.
    const bool filed = IsInTree(this);
    TQ7NodeReading* reading = filed ? TQ7NodeReading::Of(Data) : nullptr;
    const int count = ReadChargesXml(*set, element, [this, filed, reading](const QString& message) {
        if (reading)
            reading->Damaged(this, message);
        else if (filed)
            RaiseError(message);
    });
    if (count == 0)
        throw q7::Exception(QStringLiteral("Brak narzutów w węźle <NARZUTY>"));
    // Only a set this node made itself is its to free; a shared one (a node outside the tree
    // holds its reader's) is merely let go.
    if (!OwnCharges)
        Charges = nullptr;
    OwnCharges = true;
    SetCharges(set.release());
}

void TQ7Node::TellDamaged(const QStringList& damaged) const
{
    if (damaged.isEmpty() || !IsInTree(this))
        return;
    TQ7NodeReading* reading = TQ7NodeReading::Of(Data);
    for (const QString& message : damaged) {
        if (!reading)
            RaiseError(message);
        reading->Damaged(this, message);
    }
}

bool TQ7Node::LoadCommonChild(const pugi::xml_node& child, const char* name, QStringList& damaged)
{
    if (Is(name, "TYTUL")) {
        // Text inside markup (from another program) is kept, not lost to the first piece.
        Title = GetXmlInnerText(child);
    } else if (Is(name, "OBLICZENIA")) {
        // Written line by line, each ended by CR: the text is the section less that last CR.
        CalcText = ExactCDataText(GetXmlInnerValue(child));
    } else if (Is(name, "NARZUTY")) {
        LoadOwnCharges(child);
    } else if (Is(name, "WSPOLCZYNNIKI")) {
        if (Coefs->ReadXml(child, [&damaged](const QString& message) { damaged << message; }) == 0)
            throw q7::Exception(QStringLiteral("Brak współczynników w węźle <WSPOLCZYNNIKI>"));
    } else if (Is(name, "CPV")) {
        CpvSymbol = GetXmlAttr(child, "symbol");
        CpvName = GetXmlAttr(child, "opis");
    } else {
        return false;
    }
    return true;
}

void TQ7Node::SaveCommon(QIODevice& stream) const
{
    XmlTextElement(stream, QStringLiteral("TYTUL"), Title);
    XmlBeginTag(stream, QStringLiteral("OBLICZENIA"));
    // No section for an empty text: the reader takes a missing child as an empty text.
    if (!CalcText.isEmpty())
        WriteCData(stream, CalcText, CDataLines::Exact);
    XmlEndTag(stream, QStringLiteral("OBLICZENIA"));
    if (OwnCharges && Charges)
        WriteChargesXml(*Charges, stream);
    TXmlTag("CPV").Quoted("symbol", CpvSymbol, true).Quoted("opis", CpvName, true).Element(stream);
    Coefs->WriteXml(stream);
}

// The letters of "warianty" (its raw value) into a variant mask; without the attribute the
// mask stays as it is. Any other character is added to damaged.
static void ReadVariantLetters(const char* raw, int32_t& mask, QStringList& damaged)
{
    if (!raw)
        return;
    if (!ReadFileLetters(TXmlAttrs::TextOf(raw), mask))
        damaged << DamagedValueText("warianty", raw, "ELEMENT");
}

// ---- TQ7TopNode ----

TQ7TopNode::TQ7TopNode(TQ7Data* data) : TQ7Node(data) {}

TQ7TopNode::~TQ7TopNode() = default;

QString TQ7TopNode::GetCaption() const
{
    // The root has no number: its title alone, not ". " before it.
    const QString number = GetNumberText();
    return number.isEmpty() ? Title : number + QStringLiteral(". ") + Title;
}

namespace {

// Writing a large estimate waits mostly for memory: a position, its row list, its rows, their
// cached inputs and code texts each lie apart. Their loads are asked for a stage ahead (hints
// only, nothing is read here that the writer would not read anyway), so that they overlap with
// the writing instead of coming one after another.

// The node's own object, a sibling or two ahead.
void PrefetchNode(const TQ7Node* node)
{
    const char* p = reinterpret_cast<const char*>(node);
    __builtin_prefetch(p);
    __builtin_prefetch(p + 64);
}

// What a position's writing reads first, the sibling before it being written.
void PrefetchPosition(const TQ7Node* node)
{
    if (node->Kind != NodeKindPosition)
        return;
    const auto* pos = static_cast<const TQ7DatNode*>(node);
    __builtin_prefetch(pos->Naks.get());
    __builtin_prefetch(pos->Survays.get());
    __builtin_prefetch(pos->Title.constData());
    __builtin_prefetch(pos->Catalogue.constData());
    __builtin_prefetch(pos->Table.constData());
}

// The rows of a position, from its start (its row list came with the stage before).
void PrefetchRows(const QList<TQ7NakEx*>& rows)
{
    for (const TQ7NakEx* row : rows) {
        const char* p = reinterpret_cast<const char*>(row);
        for (size_t at = 0; at < sizeof(TQ7NakEx); at += 64)
            __builtin_prefetch(p + at);
    }
}

// What a row's writing reads beyond the row, a row ahead.
void PrefetchRowData(const TQ7NakEx* row)
{
    if (row->RmsNode)
        __builtin_prefetch(&row->RmsNode->RmsLocal);
    __builtin_prefetch(row->Code.Code.constData());
    __builtin_prefetch(row->OldCode.Code.constData());
}

}

void TQ7TopNode::SaveToStream(QIODevice& stream)
{
    char letters[27];
    TXmlTag("ELEMENT")
        .Number("id", Id)
        .Plain("typ", "ROZDZIAL")
        .Plain("warianty", MaskLetterChars(VariantMask, letters))
        .Begin(stream);
    SaveCommon(stream);
    const qsizetype count = Children.size();
    for (qsizetype i = 0; i < count; ++i) {
        if (i + 2 < count)
            PrefetchNode(Children.at(i + 2));
        if (i + 1 < count)
            PrefetchPosition(Children.at(i + 1));
        Children.at(i)->SaveToStream(stream);
    }
    XmlEndTag(stream, QStringLiteral("ELEMENT"));
}

void TQ7TopNode::LoadFromNode(const pugi::xml_node& element)
{
    try {
        TXmlAttrs attrs(element);
        // An id that is text is numbered anew, as one without an id.
        QStringList damaged;
        const char* idText = attrs.Raw("id");
        if (!ReadFileInt(idText, Id))
            damaged << DamagedValueText("id", idText, "ELEMENT");
        Data->NoteId(Id);
        attrs.Raw("typ");   // the parent's; taken here so that the rest come in order
        // Read back as written: a struck-out chapter would otherwise come back active.
        ReadVariantLetters(attrs.Raw("warianty"), VariantMask, damaged);
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
            const char* name = ElementName(child);
            if (LoadCommonChild(child, name, damaged))
                continue;
            if (!Is(name, "ELEMENT"))
                continue;
            if (!Charges) {
                auto set = new TChgsRec();
                InitCharges(*set);
                OwnCharges = true;
                SetCharges(set);
            }
            CheckNodeDepth(*this, child);
            QString typ;
            const uint8_t kind = KindOfElement(child, typ);
            if (kind == 0)
                RaiseError(QStringLiteral("Nieznany typ węzła <%1>").arg(typ));
            TQ7Node* node = CreateNodeOfKind(Data, kind);
            Nodes->AddChild(this, node);
            node->SetCharges(Charges);
            node->LoadFromNode(child);
        }
        TellDamaged(damaged);
        SeedResults();
    } catch (const ENodeReadError&) {
        throw;
    } catch (const q7::Exception& e) {
        RaiseError(e.message());
    }
}

void TQ7TopNode::Calculate(TChgsRec*, TQ7Variant*, TChgsResults&)
{
    throw q7::Exception(QStringLiteral("Błąd w pozycji ") + GetCaption());
}

void TQ7TopNode::CalculateChapter(TChgsRec* charges, TQ7Variant* variant, TChgsResults& results)
{
    TChgsRec copy;
    TChgsRec* used = charges;
    const TQ7Node* root = Nodes ? Nodes->Root : nullptr;
    if (Charges && root && Charges != root->Charges) {
        copy = *Charges;
        used = &copy;
    }
    for (TQ7Node* child : std::as_const(Children)) {
        TChgsResults table;
        ClearResults(table);
        if (used)
            InitResults(table, *used);
        if (child->Kind == NodeKindChapter) {
            auto* chapter = dynamic_cast<TQ7TopNode*>(child);
            if (!chapter)
                throw q7::Exception(QStringLiteral("Błąd w pozycji ") + child->GetCaption());
            chapter->CalculateChapter(used, variant, table);
        } else if (child->Kind == NodeKindPosition) {
            // A position outside the run's variant brings nothing to its sums.
            if (variant && !variant->Includes(child))
                continue;
            child->Calculate(used, variant, table);
        } else {
            throw q7::Exception(QStringLiteral("Błąd w pozycji ") + child->GetCaption());
        }
        AddResults(results, 1, table);
    }
}

// ---- TQ7DatNode ----

TQ7DatNode::TQ7DatNode(TQ7Data* data)
    : TQ7Node(data), Naks(std::make_unique<TQ7Naks>(data, this)), Survays(std::make_unique<TQ7Survays>())
{
}

TQ7DatNode::~TQ7DatNode()
{
    QMutexLocker locker(&Data->Lock);
    RemoveFromList();
    for (TQ7NakEx* row : std::as_const(Naks->List)) {
        if (row->RmsNode)
            row->RmsNode->RemoveNak(row);
    }
    Naks.reset();
    Survays.reset();
    const QString symbol = ScafSymbol.trimmed();
    if (!symbol.isEmpty() && Data->Scafs) {
        TQ7Scaf* scaf = Data->Scafs->FindBySymbol(symbol);
        // Found at once when the estimate is freed in its order: its users are in that order.
        const qsizetype i = scaf ? scaf->Users.indexOf(this) : -1;
        if (i >= 0) {
            scaf->LabourHours -= ResultsLabourHours(Results);
            scaf->Users.removeAt(i);
        }
    }
}

QString TQ7DatNode::GetCaption() const
{
    QString caption;
    caption.reserve(Catalogue.size() + Table.size() + Title.size() + 24);
    AppendNumberText(caption, this, nullptr, false);
    caption += QLatin1String(". ");
    caption += Catalogue;
    caption += u' ';
    caption += Table;
    caption += u' ';
    caption += Title;
    return caption;
}

void TQ7DatNode::Calculate(TChgsRec* charges, TQ7Variant* variant, TChgsResults& results)
{
    RequireCalculation().Calculate(*this, charges, variant, results);
}

void TQ7DatNode::Recalculate()
{
    RequireCalculation().Recalculate(*this);
}

QString TQ7DatNode::SurveyUnitText(int n, bool pad) const
{
    if (n < 1 || n > Survays->GetCount())
        return pad ? QString(8, u' ') : QString();
    return UnitNameShort(Survays->GetItem(n - 1)->UnitCode, pad);
}

void TQ7DatNode::SaveToStream(QIODevice& stream)
{
    PrefetchRows(Naks->List);
    char letters[27];
    TXmlTag("ELEMENT")
        .Number("id", Id)
        .Plain("typ", "POZYCJA")
        .Plain("rodzaj", PosKindText(Naks->GetPosKind()))
        .Plain("warianty", MaskLetterChars(VariantMask, letters))
        .Begin(stream);
    SaveCommon(stream);

    TXmlTag basis("PODSTAWA");
    basis.Quoted("katalog", Catalogue, true).Quoted("tabela", Table, true);
    if (Naks->GetOwnPosition())
        basis.Plain("wlasna", "TAK");
    basis.Element(stream);

    // Looked at through a view: no string is made or shared for it.
    if (!QStringView(ScafSymbol).trimmed().isEmpty()) {
        TXmlTag scaf("RUSZTOWANIE");
        scaf.Quoted("numer", ScafSymbol, true);
        if (Naks->GetScaffoldTime())
            scaf.Plain("czas", "TAK");
        scaf.Element(stream);
    }

    // A measurement element without lines cannot be read back: leave it out instead.
    if (Survays->GetCount() > 0) {
        XmlBeginTag(stream, QStringLiteral("TOBM"));
        static const QString normativePattern = QStringLiteral("#0.####");
        static const QString measuredPattern = QStringLiteral("#0.#####");
        for (const TQ7Survay* line : std::as_const(Survays->List)) {
            TXmlTag("OBM")
                .Number("pytanie_kod", line->QuestionCode)
                .Quoted("pytanie", line->Question, true)
                .Number("jm_kod", line->UnitCode)
                .Float("normatyw", normativePattern, line->Normative)
                .Float("obmiar", measuredPattern, line->Measured)
                .Element(stream);
        }
        XmlEndTag(stream, QStringLiteral("TOBM"));
    }

    XmlBeginTag(stream, QStringLiteral("TNAK"));
    TNakCodeChars code;
    const QList<TQ7NakEx*>& rows = Naks->List;
    if (!rows.isEmpty())
        PrefetchRowData(rows.first());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const TQ7NakEx* row = rows.at(i);
        if (i + 1 < rows.size())
            PrefetchRowData(rows.at(i + 1));
        // Trimmed as every attribute: a blank mark is written znak="", as the cache writes it.
        const QChar mark = row->Mark;
        // The old code and norm are mostly the code and norm themselves: their text is taken
        // again.
        TXmlTag tag("NAK");
        tag.Plain("typ", NakKindText(row->Kind())).Quoted("kod", CodeChars(row->Code, code));
        const TXmlTag::Value codeText = tag.LastValue();
        tag.Number("lokalny", row->GetLocalKind());
        if (row->OldCode.Number == row->Code.Number && row->OldCode.Code == row->Code.Code)
            tag.Repeat("stary_kod", codeText);
        else
            tag.Quoted("stary_kod", CodeChars(row->OldCode, code));
        tag.Float("norma", row->Norm);
        // Equal values have one text (0 and -0 both "0").
        if (row->OldNorm == row->Norm)
            tag.Repeat("stara_norma", tag.LastValue());
        else
            tag.Float("stara_norma", row->OldNorm);
        tag.Number("stara_jm", row->OldUnit)
            .Number("flagi", row->Flags)
            .Quoted("znak", mark.isNull() ? QStringView() : QStringView(&mark, 1), true)
            .Number("grupa", row->Group)
            .Curr("cena", row->Price)
            .Element(stream);
    }
    XmlEndTag(stream, QStringLiteral("TNAK"));

    XmlEndTag(stream, QStringLiteral("ELEMENT"));
}

void TQ7DatNode::LoadFromNode(const pugi::xml_node& element)
{
    try {
        TXmlAttrs attrs(element);
        // An id that is text is numbered anew, as one without an id.
        QStringList damaged;
        const char* idText = attrs.Raw("id");
        if (!ReadFileInt(idText, Id))
            damaged << DamagedValueText("id", idText, "ELEMENT");
        Data->NoteId(Id);
        attrs.Raw("typ");   // the parent's; taken here so that the rest come in order
        // A kind the program does not know would be a standard position unseen.
        const char* kindText = attrs.Raw("rodzaj");
        int kind = PosKindStandard;
        if (!ReadPosKind(kindText, kind))
            damaged << DamagedValueText("rodzaj", kindText, "ELEMENT");
        ReadVariantLetters(attrs.Raw("warianty"), VariantMask, damaged);
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
            const char* name = ElementName(child);
            if (LoadCommonChild(child, name, damaged))
                continue;
            if (Is(name, "PODSTAWA")) {
                TXmlAttrs attrs(child);
                Catalogue = attrs.Text("katalog");
                Table = attrs.Text("tabela");
                const char* ownText = attrs.Raw("wlasna");
                bool own = false;
                if (!ReadFileYes(ownText, own))
                    damaged << DamagedValueText("wlasna", ownText, "PODSTAWA");
                if (own)
                    Naks->SetOwnPosition(true);
            } else if (Is(name, "RUSZTOWANIE")) {
                LoadScaffold(child, damaged);
            } else if (Is(name, "TOBM")) {
                LoadSurvays(child);
            } else if (Is(name, "TNAK")) {
                LoadNaks(child);
            } else if (Is(name, "ELEMENT")) {
                // Read for its errors only: a position holds no nodes.
                CheckNodeDepth(*this, child);
                const QString typ = GetXmlAttr(child, "typ");
                std::unique_ptr<TQ7Node> stray(
                    CreateNodeOfKind(Data, typ == QLatin1String("ROZDZIAL") ? NodeKindChapter : NodeKindPosition));
                stray->SetCharges(Charges);
                stray->LoadFromNode(child);
            }
        }
        Naks->SetPosKind(kind);
        TellDamaged(damaged);
        SeedResults();
    } catch (const ENodeReadError&) {
        throw;
    } catch (const q7::Exception& e) {
        RaiseError(e.message());
    }
}

void TQ7DatNode::LoadScaffold(const pugi::xml_node& element, QStringList& damaged)
{
    const pugi::xml_attribute time = element.attribute("czas");
    bool standing = false;
    if (!ReadFileYes(time ? time.value() : nullptr, standing))
        damaged << DamagedValueText("czas", time.value(), "RUSZTOWANIE");
    if (standing)
        Naks->SetScaffoldTime(true);
    // A position without a scaffolding before is in no entry's users: only one that reads a
    // scaffolding again looks for itself in a list that may hold every position.
    const bool wasUser = !ScafSymbol.trimmed().isEmpty();
    ScafSymbol = GetXmlAttr(element, "numer");
    const QString symbol = ScafSymbol.trimmed();
    if (symbol.isEmpty())
        return;
    TQ7Scaf* scaf = Data->Scafs->FindBySymbol(symbol);
    if (!scaf) {
        scaf = Data->Scafs->Add();
        scaf->Symbol = ScafSymbol;
    }
    if (!wasUser || !scaf->Users.contains(this)) {
        scaf->Users.append(this);
        scaf->LabourHours += ResultsLabourHours(Results);
    }
}

void TQ7DatNode::LoadSurvays(const pugi::xml_node& element)
{
    int count = 0;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (!IsNamed(child, "OBM"))
            continue;
        ++count;
        auto line = std::make_unique<TQ7Survay>();
        line->Node = this;
        TXmlAttrs attrs(child);
        // A value the line cannot take: told as a damaged value of a row is, and left out (0)
        // when the reading leaves such values out.
        const auto damaged = [&](const char* name, const char* raw) {
            const QString message = DamagedValueText(name, raw, "OBM") + QStringLiteral(" Pozycja ") + QString::number(count);
            if (TQ7NodeReading* reading = IsInTree(this) ? TQ7NodeReading::Of(Data) : nullptr)
                reading->Damaged(this, message);
            else if (IsInTree(this))
                RaiseError(message);
        };
        const char* questionText = attrs.Raw("pytanie_kod");
        if (!ReadFileInt(questionText, line->QuestionCode)) {
            damaged("pytanie_kod", questionText);
            line->QuestionCode = 0;
        }
        line->Question = attrs.Text("pytanie");
        // Text, or a whole number beyond any unit code, would be "no unit" unseen.
        const char* unitText = attrs.Raw("jm_kod");
        int unit = 0;
        if (!ReadFileInt(unitText, unit) || unit < 0 || unit > 174) {
            damaged("jm_kod", unitText);
            unit = 0;
        }
        // Code 0 is "no unit"; any other code must be one the unit table holds.
        if (unit != 0 && !IsUnitCode(uint8_t(unit)))
            throw q7::Exception(QStringLiteral("Nieznany kod jednostki w węźle <OBMIAR>"));
        line->UnitCode = uint8_t(unit);
        // Both as the next save writes them, so that they open again as they are now.
        line->Normative = KeptNormative(RequiredFloat(attrs.Raw("normatyw"), "Brak lub niepoprawny normatyw w węźle <OBMIAR>"));
        const char* measuredText = attrs.Raw("obmiar");
        double measured = RequiredFloat(measuredText, "Brak lub niepoprawny obmiar w węźle <OBMIAR>");
        if (!IsQuantity(measured)) {
            // A number, but one no calculation holds.
            damaged("obmiar", measuredText);
            measured = 0;
        }
        line->SetMeasured(KeptMeasured(measured));
        Survays->Add(line.release());
    }
    if (count == 0)
        throw q7::Exception(QStringLiteral("Brak obmiarów w węźle <OBMIARY>"));
}

void TQ7DatNode::LoadNaks(const pugi::xml_node& element)
{
    // Room for the rows at once; the view is made once after the last of them, also when a
    // row fails.
    qsizetype rows = 0;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
        rows += IsNamed(child, "NAK") ? 1 : 0;
    Naks->List.reserve(Naks->List.size() + rows);
    struct ViewOnExit {
        TQ7Naks& naks;
        ~ViewOnExit()
        {
            QMutexLocker locker(&naks.Data->Lock);
            naks.RebuildView();
        }
    } view{*Naks};
    // The rows of a node outside the tree (read for its errors only) never reach the cache.
    const bool filed = IsInTree(this);
    // Read on its own (not within a reading of a file, a paste or a merge): its rows are
    // settled at its end, and a damaged value fails it.
    TQ7NodeReading* reading = filed ? TQ7NodeReading::Of(Data) : nullptr;
    std::optional<TQ7NodeReading> own;
    if (filed && !reading)
        reading = &own.emplace(*Data, false);
    int n = 0;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (!IsNamed(child, "NAK"))
            continue;
        ++n;
        // Taken in the order the program writes them (one pass); used in the reader's order.
        TXmlAttrs attrs(child);
        const char* typText = attrs.Raw("typ");
        const char* codeText = attrs.Raw("kod");
        const char* localText = attrs.Raw("lokalny");
        const char* oldCodeText = attrs.Raw("stary_kod");
        const char* normText = attrs.Raw("norma");
        const char* oldNormText = attrs.Raw("stara_norma");
        const char* oldUnitText = attrs.Raw("stara_jm");
        const char* flagsText = attrs.Raw("flagi");
        const char* markText = attrs.Raw("znak");
        const char* groupText = attrs.Raw("grupa");
        const char* priceText = attrs.Raw("cena");

        // A kind that is no number is kind 0, which no input has: refused below. So is one beyond
        // a byte, which was taken as another kind (296 as 40).
        const int kind = TXmlAttrs::IntDefOf(typText, 0);
        if (kind < 0 || kind > 255)
            throw q7::Exception(QStringLiteral("Nieznany typ nakładu %1 Pozycja %2").arg(kind).arg(n));
        TRmsCode code;
        TRmsCode oldCode;
        try {
            TRmsCodeReader::ParseCode(uint8_t(kind), codeText, code);
            TRmsCodeReader::ParseCodeUnlessBlank(uint8_t(kind), oldCodeText, oldCode);
            oldCode.Kind = code.Kind;
        } catch (const q7::Exception& e) {
            throw q7::Exception(e.message() + QStringLiteral(" Pozycja ") + QString::number(n));
        }
        // A number the row cannot take is told by its row and attribute, and left out (0, or
        // for the price that of the row's input) when the reading leaves such values out.
        const auto damaged = [&](const char* name, const char* raw) {
            if (reading)
                reading->Damaged(this, DamagedValueText(name, raw, "NAK") + QStringLiteral(" Pozycja ")
                                           + QString::number(n));
        };

        auto row = std::make_unique<TQ7NakEx>(Data);
        row->Code = code;
        row->OldCode = oldCode;
        row->Node = this;
        int32_t local = 0;
        if (!ReadFileInt(localText, local))
            damaged("lokalny", localText);
        double norm = 0;
        if (!ReadRowFloat(normText, norm))
            damaged("norma", normText);
        row->Norm = KeptNorm(norm);
        q7::Currency price;
        const bool priceKnown = ReadRowPrice(priceText, price);
        if (!priceKnown)
            damaged("cena", priceText);
        double oldNorm = 0;
        if (!ReadRowFloat(oldNormText, oldNorm))
            damaged("stara_norma", oldNormText);
        row->OldNorm = KeptNorm(oldNorm);
        int oldUnit = 0;
        if (!ReadFileInt(oldUnitText, oldUnit))
            damaged("stara_jm", oldUnitText);
        if (oldUnit < 0 || oldUnit > 174)
            throw q7::Exception(QStringLiteral("Nieznany kod jednostki w węźle <NAK> Pozycja ") + QString::number(n));
        row->OldUnit = uint8_t(oldUnit);
        // Not left out as a price or a norm is: without them the row is not the row it was.
        const auto requiredInt = [&](const char* name, const char* raw) {
            try {
                return RequiredInt(raw);
            } catch (const q7::EConvertError&) {
                throw q7::EConvertError(DamagedValueText(name, raw, "NAK") + QStringLiteral(" Pozycja ") + QString::number(n));
            }
        };
        row->Flags = requiredInt("flagi", flagsText);
        row->Mark = TXmlAttrs::FirstCharOf(markText, u' ');
        row->Group = requiredInt("grupa", groupText);
        if (row->Group == 0)
            row->Group = 1;
        if (!filed)
            continue;

        // The cache and the row list change together.
        QMutexLocker locker(&Data->Lock);
        TRmsNode* cached = nullptr;
        if (row->Kind() != NakKindJ) {
            TRmsCache& cache = *Data->RmsCache;
            const bool rowPriced = row->GetPriceFixed() || row->GetPriceFromRate();
            if (local == 0) {
                if (TRmsNode* found = cache.FindOrAdd(code, row->Mark, 2, false, rowPriced, 0, price))
                    local = found->RmsLocal;
            }
            if (priceKnown)
                cached = cache.FindOrAdd(code, row->Mark, 0, false, rowPriced, local, price);
            if (!cached) {
                // In its place among the rows, without its input until every row of the reading
                // has taken the input of its own price.
                TQ7NakEx* r = row.release();
                Naks->AddWithoutView(r);
                reading->Wait(r, local, rowPriced, price, priceKnown);
                continue;
            }
        }
        TQ7NakEx* r = row.release();
        if (cached) {
            r->SetRmsNode(cached);
            cached->Users->Add(r);
        }
        Naks->AddWithoutView(r);
        r->SetPrice(price);
    }
    if (own)
        own->Settle();
}

namespace {

// Any local kind, for FirstOfGroup.
constexpr int32_t AnyLocal = INT32_MIN;

// The first input of a code, mark and local kind (in ByCode order: by local kind, price, then
// pricing) that take accepts; none when there is none.
template <typename Take>
TRmsNode* FirstOfGroup(TRmsCache& cache, const TRmsCode& code, QChar mark, int32_t local, Take take)
{
    TRmsSubCache* sub = cache.SubOf(code.Kind);
    if (!sub)
        return nullptr;
    TRmsCode base = code;
    base.Kind = uint8_t(BaseNakKind(code.Kind));
    TRmsNode probe(sub, TRmsNode::Probe{});
    probe.RmsKey = base;
    probe.RmsMark = mark;
    probe.RmsLocal = local;
    const bool anyLocal = local == AnyLocal;
    qsizetype i = 0;
    if (!sub->FindByKey(probe, anyLocal ? 2 : 3, &i))
        return nullptr;
    for (; i < sub->ByCode.Count(); ++i) {
        TRmsNode* n = sub->ByCode.Get(i);
        TRmsCode key = n->RmsKey;
        key.Kind = base.Kind;
        if (!SameNakCode(key, base) || n->RmsMark != mark || (!anyLocal && n->RmsLocal != local))
            break;
        if (take(*n))
            return n;
    }
    return nullptr;
}

thread_local TQ7NodeReading* t_reading = nullptr;

}

TRmsNode* FindSavedRowInput(TRmsCache& cache, const TRmsCode& code, QChar mark, bool rowPriced, int32_t local,
                            q7::Currency price)
{
    QMutexLocker locker(cache.LockPtr());
    if (TRmsNode* same = cache.FindOrAdd(code, mark, 0, false, rowPriced, local, price))
        return same;
    // Saved beside its input at another price: the input of its code, mark, local kind and
    // pricing that no row took yet is that input, not a twin beside it.
    TRmsNode* unused = FirstOfGroup(cache, code, mark, local, [rowPriced](const TRmsNode& n) {
        return n.GetRowPriced() == rowPriced && n.Users->GetCount() == 0;
    });
    if (unused)
        unused->SetPrice(price);
    return unused;
}

// ---- One reading ----

struct TQ7NodeReading::Waiting {
    TQ7NakEx* Row;
    int32_t Local;
    bool RowPriced;
    q7::Currency Price;
    bool PriceKnown;
};

TQ7NodeReading::TQ7NodeReading(TQ7Data& data, bool dropDamaged)
    : m_data(data), m_dropDamaged(dropDamaged), m_previous(t_reading)
{
    t_reading = this;
}

TQ7NodeReading::~TQ7NodeReading()
{
    t_reading = m_previous;
}

TQ7NodeReading* TQ7NodeReading::Of(const TQ7Data* data)
{
    for (TQ7NodeReading* r = t_reading; r; r = r->m_previous) {
        if (&r->m_data == data)
            return r;
    }
    return nullptr;
}

void TQ7NodeReading::Damaged(const TQ7Node* node, const QString& message)
{
    if (!m_dropDamaged) {
        if (node)
            node->RaiseError(message);
        throw q7::Exception(message);
    }
    m_notes << (node ? message + QStringLiteral("\n\r[") + node->GetCaption() + u']' : message);
}

void TQ7NodeReading::Wait(TQ7NakEx* row, int32_t local, bool rowPriced, q7::Currency price, bool priceKnown)
{
    m_waiting.push_back(Waiting{row, local, rowPriced, price, priceKnown});
}

void TQ7NodeReading::Settle()
{
    if (m_waiting.empty())
        return;
    // By what decides a row's input, so that the file's order of them decides nothing. The rows
    // whose price was left out come last: each joins an input the others settled on (or one the
    // file lists), never one of its own beside theirs. Then code, mark, local kind and pricing;
    // in each, by price.
    std::stable_sort(m_waiting.begin(), m_waiting.end(), [](const Waiting& a, const Waiting& b) {
        if (a.PriceKnown != b.PriceKnown)
            return a.PriceKnown;
        const TRmsCode& x = a.Row->Code;
        const TRmsCode& y = b.Row->Code;
        const int kx = BaseNakKind(x.Kind), ky = BaseNakKind(y.Kind);
        if (kx != ky)
            return kx < ky;
        if (const int c = x.Code.compare(y.Code); c != 0)
            return c < 0;
        if (x.Number != y.Number)
            return x.Number < y.Number;
        if (a.Row->Mark != b.Row->Mark)
            return a.Row->Mark < b.Row->Mark;
        if (a.Local != b.Local)
            return a.Local < b.Local;
        if (a.RowPriced != b.RowPriced)
            return b.RowPriced;
        return a.Price.raw() < b.Price.raw();
    });
    std::vector<Waiting> waiting;
    waiting.swap(m_waiting);
    TRmsCache& cache = *m_data.RmsCache;
    QMutexLocker locker(&m_data.Lock);
    for (const Waiting& w : waiting) {
        TQ7NakEx* row = w.Row;
        const TRmsCode& code = row->Code;
        q7::Currency price = w.Price;
        TRmsNode* cached = nullptr;
        if (!w.PriceKnown) {
            // Its price left out: the row joins the first input of its code, mark, local kind and
            // pricing at that input's price, or takes the price of one of another pricing. Of an
            // input the file does not list, the rows before made it under the local kind the
            // register gave it: the row looks there too rather than make one of its own.
            const auto samePricing = [&w](const TRmsNode& n) { return n.GetRowPriced() == w.RowPriced; };
            const auto anyPricing = [](const TRmsNode&) { return true; };
            const TRmsNode* like = nullptr;
            for (const int32_t local : {w.Local, AnyLocal}) {
                cached = FirstOfGroup(cache, code, row->Mark, local, samePricing);
                like = cached ? cached : FirstOfGroup(cache, code, row->Mark, local, anyPricing);
                if (like)
                    break;
            }
            if (like)
                price = like->RmsPrice.value_or(q7::Currency());
        }
        if (!cached)
            cached = FindSavedRowInput(cache, code, row->Mark, w.RowPriced, w.Local, price);
        if (!cached && !w.RowPriced && row->Mark != u' ') {
            // A marked row whose mark has no input of its code: a copy of the input of another
            // mark under the row's.
            if (TRmsNode* like = cache.FindOrAdd(code, row->Mark, 1, false, false, w.Local, price)) {
                auto copy = std::make_unique<TRmsNode>(like->Owner);
                copy->CopyFrom(*like);
                copy->RmsInternal = 0;
                copy->RmsLocal = w.Local;
                copy->SetPrice(price);
                cache.AddNodeWithMark(copy.release(), row->Mark, false);
            }
        }
        if (!cached)
            cached = cache.FindOrAdd(code, row->Mark, 0, true, w.RowPriced, w.Local, price);
        if (!cached) {
            locker.unlock();
            ErrorBox(QStringLiteral("Brak nakładu o kodzie <") + NakCodeToStr(code) + QStringLiteral(">"));
            locker.relock();
            row->Naks->Delete(row);
            continue;
        }
        // A row whose price was left out takes the price its input settled on.
        if (!w.PriceKnown && cached->RmsPrice)
            price = *cached->RmsPrice;
        row->SetRmsNode(cached);
        cached->Users->Add(row);
        row->SetPrice(price);
    }
}

// ---- Creation and the registry ----

TQ7Node* CreateNodeOfKind(TQ7Data* data, uint8_t kind)
{
    TQ7Node* node = nullptr;
    if (kind == NodeKindChapter)
        node = new TQ7TopNode(data);
    else if (kind == NodeKindPosition)
        node = new TQ7DatNode(data);
    if (node)
        node->Kind = kind;
    return node;
}

TQ7Nodes::TQ7Nodes(TQ7Data* data) : Data(data) {}

TQ7Nodes::~TQ7Nodes()
{
    TQ7Node* root = Root;
    Root = nullptr;
    delete root;
    List.clear();
}

void TQ7Nodes::AddChild(TQ7Node* parent, TQ7Node* node)
{
    QMutexLocker locker(&Data->Lock);
    if (parent) {
        node->Index = int32_t(parent->Children.size());
        parent->Children.append(node);
    } else {
        if (Root)
            throw q7::Exception(QStringLiteral("Może być tylko jeden węzeł główny"));
        Root = node;
    }
    node->Parent = parent;
    node->Nodes = this;
    List.append(node);
}

void TQ7Nodes::InsertBefore(TQ7Node* sibling, TQ7Node* node)
{
    Q_ASSERT(sibling && sibling->Parent);
    QMutexLocker locker(&Data->Lock);
    TQ7Node* parent = sibling->Parent;
    const qsizetype at = parent->Children.indexOf(sibling);
    parent->Children.insert(at < 0 ? sibling->Index : at, node);
    node->Parent = parent;
    node->Nodes = this;
    List.append(node);
    Renumber(parent);
}

void TQ7Nodes::SaveToStream(QIODevice& stream)
{
    if (Root)
        Root->SaveToStream(stream);
}

void TQ7Nodes::Renumber(TQ7Node* node)
{
    if (!node)
        node = Root;
    if (!node)
        return;
    for (qsizetype i = 0; i < node->Children.size(); ++i)
        node->Children.at(i)->Index = int32_t(i);
}

uint8_t NodeKindOfType(const QString& typ)
{
    if (typ == QLatin1String("ROZDZIAL"))
        return NodeKindChapter;
    if (typ == QLatin1String("POZYCJA"))
        return NodeKindPosition;
    return 0;
}
