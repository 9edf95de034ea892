/*
 * Turns the nodes of a page into a byte record and back, so that a page takes little memory
 * between uses. Compact walks the page in pre-order and writes each node as a style number and
 * whatever the style does not hold; styles, geometries and data fields are numbered in tables that
 * all records share. Making a page again decodes the bytes, applies the bindings and values given
 * meanwhile, and lists the page for Settle to compact once more. The numbers in a record mean
 * something only while those tables stand, so the records must be freed before Clear.
 */
#include "PageStore.h"

#include "DataField.h"
#include "GrField.h"
#include "GrManager.h"
#include "PrintPage.h"
#include "V5Errors.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace v5 {

// The members of the node classes the record keeps. A member added to one of them must be
// kept (or made again) by the codec below: these sizes make such a change stop here first.
#if defined(__x86_64__) && defined(__linux__)
static_assert(sizeof(TGrNode) == 456 && sizeof(TGrCont) == 464 && sizeof(TGrTable) == 464 &&
                  sizeof(TGrTableRow) == 464 && sizeof(TGrField) == 696,
              "a node class changed: the page codec must keep its new members");
// When one of these sizes fails, first decide where the new member belongs: in TNodeStyle with
// StyleHash, SameStyle, MakeStyle and ApplyStyle, or in the node's own record with Encode,
// readHead and Decode. Only then change the number.
static_assert(sizeof(TPools) == 304 && sizeof(TPool) == 120 && sizeof(TGrType) == 136 && sizeof(Variant) == 64,
              "an attribute class changed: the page codec must keep its new members");
#endif

// The geometry of a pool, without its anchor and change count.
struct TPoolGeometry {
    int32_t Left = 0;
    int32_t Top = 0;
    std::array<TRect, 6> Rects{};
    bool Visible = true;
    bool operator==(const TPoolGeometry&) const = default;
};

namespace {

uint64_t mix(uint64_t h, uint64_t v)
{
    // The result depends on the order of the calls, so two geometries with Left and Top exchanged
    // are mixed differently.
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h * 0xff51afd7ed558ccdULL;
}

// Strings of nodes copied from one template share their characters: their address is hashed,
// so that equal texts of different origin are only kept twice, never mistaken.
uint64_t mixText(uint64_t h, const QString& s)
{
    // A style in the table holds its own QString, which shares the characters, so their address
    // cannot be taken by another text while the style is there.
    return mix(mix(h, uint64_t(reinterpret_cast<uintptr_t>(s.constData()))), uint64_t(s.size()));
}

uint64_t mixGeometry(uint64_t h, const TPoolGeometry& g)
{
    h = mix(mix(mix(h, uint32_t(g.Left)), uint32_t(g.Top)), g.Visible);
    for (const TRect& r : g.Rects)
        h = mix(mix(mix(mix(h, uint32_t(r.Left)), uint32_t(r.Top)), uint32_t(r.Right)), uint32_t(r.Bottom));
    return h;
}

// ---- bytes ----

class TWriter {
public:
    explicit TWriter(std::vector<uint8_t>& Bytes) : m_bytes(Bytes) {}

    void Byte(uint8_t v) { m_bytes.push_back(v); }
    void Unsigned(uint64_t v)
    {
        // Seven bits a byte, the lowest first, with the top bit saying that more follow. 300
        // leaves 0x2C in its low seven bits and 2 above them, and is written as 0xAC 0x02; values
        // below 128 take one byte.
        while (v >= 0x80) {
            m_bytes.push_back(uint8_t(v | 0x80));
            v >>= 7;
        }
        m_bytes.push_back(uint8_t(v));
    }
    // The sign goes to the lowest bit, so that small negative numbers stay short: 0, -1, 1, -2
    // become 0, 1, 2, 3. Written plainly, -1 would take ten bytes.
    void Signed(int64_t v) { Unsigned((uint64_t(v) << 1) ^ uint64_t(v >> 63)); }
    void Raw(const void* Data, std::size_t Size)
    {
        // Bytes are copied in the machine's own order; the reader takes them back the same way
        // with Raw and memcpy.
        const auto* p = static_cast<const uint8_t*>(Data);
        m_bytes.insert(m_bytes.end(), p, p + Size);
    }

private:
    std::vector<uint8_t>& m_bytes;
};

class TReader {
public:
    TReader(const uint8_t* Data, std::size_t Size) : m_at(Data), m_end(Data + Size) {}

    uint8_t Byte()
    {
        need(1);
        return *m_at++;
    }
    uint64_t Unsigned()
    {
        uint64_t v = 0;
        for (int shift = 0;; shift += 7) {
            const uint8_t b = Byte();
            v |= uint64_t(b & 0x7F) << shift;
            if (!(b & 0x80))
                return v;
            // A 64-bit number takes at most ten bytes, the last of them at shift 63. A tenth byte
            // that still asks for another one fails here, before the shift could exceed the width
            // of the type.
            v5Assert(shift < 63, "PageStore", 1);
        }
    }
    int64_t Signed()
    {
        const uint64_t v = Unsigned();
        // Undoes the sign folding of TWriter::Signed: 3 gives 1 ^ -1, which is -2.
        return int64_t(v >> 1) ^ -int64_t(v & 1);
    }
    const uint8_t* Raw(std::size_t Size)
    {
        need(Size);
        // The pointer leads into the record's own bytes and is good as long as they are; the
        // callers copy from it at once.
        const uint8_t* p = m_at;
        m_at += Size;
        return p;
    }
    bool AtEnd() const { return m_at == m_end; }

private:
    // The bytes left are compared with Size, instead of moving the pointer first, so that a huge
    // Size cannot carry it past the end before the check.
    void need(std::size_t Size) const { v5Assert(std::size_t(m_end - m_at) >= Size, "PageStore", 2); }

    const uint8_t* m_at;
    const uint8_t* m_end;
};

}

// ---- styles ----

// What a node has from its template, shared by every node that has the same.
struct TNodeStyle {
    // One style serves nodes of one object type. ContType and ContFlags count for containers,
    // tables and rows, and the field members for fields; the others keep their defaults.
    uint8_t ObjectType = 0;
    uint8_t Flags = 0;
    uint8_t DisplayMode = 0;
    uint8_t HorzAlign = 1;
    uint8_t VertAlign = 1;
    bool ScreenHidden = false;
    uint8_t ContType = 0;
    uint8_t ContFlags = 0;
    uint8_t FieldFlags = 0;
    QString Name;
    QString Hint;
    TColors Colors{};
    // The geometry of the first pool only. The printer and screen pools belong to the single node
    // and are written in its record.
    TPoolGeometry Logical;
    std::vector<TPoolLabel> Labels;
    QString DataFieldId;
    TGrType Type;
};

// What the records share: the styles of their nodes and the geometries laid out.
class TRecordTables {
public:
    // The reference points into a vector and lasts until a style is added. The numbers themselves
    // do not change until Clear, and the records rely on that.
    const TNodeStyle& At(uint32_t Index) const { return m_items[Index]; }
    int Count() const { return int(m_items.size()); }
    // The number of the node's style, added when new.
    uint32_t Find(const TGrNode& Node);
    void Clear()
    {
        // Records hold numbers into these lists, so none may be decoded after this.
        // TGrManager::Clear frees the tree, and the records with it, before it clears the store.
        m_items.clear();
        m_byHash.clear();
        m_geometries.clear();
        m_geometryByHash.clear();
    }

    // The number of a laid-out geometry, added when new.
    uint32_t FindGeometry(const TPoolGeometry& G)
    {
        const uint64_t hash = mixGeometry(0, G);
        const auto range = m_geometryByHash.equal_range(hash);
        // Several geometries may share a hash, so the candidates are compared in full and the hash
        // only narrows the search.
        for (auto it = range.first; it != range.second; ++it)
            if (m_geometries[it->second] == G)
                return it->second;
        m_geometries.push_back(G);
        const auto index = uint32_t(m_geometries.size() - 1);
        m_geometryByHash.emplace(hash, index);
        return index;
    }
    const TPoolGeometry& Geometry(uint32_t Index) const { return m_geometries[Index]; }
    int GeometryCount() const { return int(m_geometries.size()); }

private:
    std::vector<TNodeStyle> m_items;
    std::unordered_multimap<uint64_t, uint32_t> m_byHash;
    std::vector<TPoolGeometry> m_geometries;
    std::unordered_multimap<uint64_t, uint32_t> m_geometryByHash;
};

// ---- the codec ----

class TPageCodec {
public:
    static TPoolGeometry Geometry(const TPool& Pool)
    {
        // The anchor is left out because it is a pointer. The record keeps it as a number of steps
        // up the path and Decode sets it again.
        return TPoolGeometry{Pool.m_left, Pool.m_top, Pool.m_rects, Pool.m_visible};
    }
    static void SetGeometry(TPool& Pool, const TPoolGeometry& G)
    {
        Pool.m_left = G.Left;
        Pool.m_top = G.Top;
        Pool.m_rects = G.Rects;
        Pool.m_visible = G.Visible;
    }

    static bool IsCompact(const TGrNode& n) { return n.m_children.IsCompact(); }
    // The record is owned by the node's child list; the pointer returned here is only borrowed.
    static TCompactChildren* Record(const TGrNode& n) { return n.m_children.Record(); }
    static void SetCompact(TGrNode& n, std::unique_ptr<TCompactChildren> Record)
    {
        n.m_children.SetCompact(std::move(Record));
    }

    static uint64_t StyleHash(const TGrNode& n);
    static bool SameStyle(const TNodeStyle& s, const TGrNode& n);
    static TNodeStyle MakeStyle(const TGrNode& n);
    static void ApplyStyle(const TNodeStyle& s, TGrNode& n);

    // On false the pictures are still in the nodes, but Bytes and Arrays may be partly filled, so
    // the caller has to drop them.
    static bool Encode(TPageStore& Store, TGrPage& Page, std::vector<uint8_t>& Bytes,
                       std::vector<std::shared_ptr<QList<Variant>>>& Arrays,
                       std::vector<std::unique_ptr<std::vector<std::unique_ptr<TPoolPicture>>>>& Pictures);
    // The children made again; the field bindings from BindFrom on and the values set while
    // the page was compact are applied to them.
    static std::vector<std::unique_ptr<TGrNode>>
    Decode(TPageStore& Store, TGrPage& Page, const std::vector<uint8_t>& Bytes,
           std::vector<std::shared_ptr<QList<Variant>>>& Arrays,
           std::vector<std::unique_ptr<std::vector<std::unique_ptr<TPoolPicture>>>>& Pictures,
           uint32_t BindFrom, const std::vector<std::pair<uint32_t, Variant>>* Values);
    // Each node in the walk's order, without making it: its number, style and whether it lies
    // inside a table; Visit answers false to stop.
    static void Scan(const TPageStore& Store, const std::vector<uint8_t>& Bytes,
                     const std::function<bool(uint32_t, uint32_t, const TNodeStyle&, bool)>& Visit);

private:
    // What a node's record holds but its style (the value only when asked for).
    struct TNodeHead {
        uint32_t Style = 0;
        uint8_t Bits = 0;
        // 1 means the parent's attribute set, the case that is not written; 0 means no anchor at
        // all.
        std::size_t Anchor = 1;
        std::size_t Children = 0;
        uint32_t Printer = 0;
        uint8_t Screen = 0;
        uint32_t ScreenGeometry = 0;
        uint8_t Value = 0;
        uint8_t State = 0;
        uint8_t Mark = 0;
        int32_t RowNumber = 0;
        uint32_t DataField = 0;
        uint32_t ScreenLayouts = 0;
        uint32_t Pictures = 0;
    };
    // With Value nil the shown value is stepped over, and Arrays may then be nil too.
    static void readHead(TReader& r, TNodeHead& h, Variant* Value, std::vector<std::shared_ptr<QList<Variant>>>* Arrays);
    static void skipValue(TReader& r);
    static void writeValue(TWriter& w, const Variant& v, std::vector<std::shared_ptr<QList<Variant>>>& Arrays);
    static Variant readValue(TReader& r, std::vector<std::shared_ptr<QList<Variant>>>& Arrays);
    static void writeText(TWriter& w, const QString& s);
    // As made by Variant(): nothing in it.
    static bool isDefault(const Variant& v)
    {
        // The bits are compared and not the number: -0.0 equals 0.0 but has its sign bit set, and
        // must be written to come back as it was.
        uint64_t realBits = 0;
        std::memcpy(&realBits, &v.m_real, sizeof realBits);
        return v.m_type == varEmpty && !v.m_int && !realBits && v.m_text.isNull() && !v.m_low && !v.m_items;
    }
    static QString readText(TReader& r);
};

uint64_t TPageCodec::StyleHash(const TGrNode& n)
{
    const TPools& p = n.m_pools;
    uint64_t h = mix(mix(mix(n.m_objectType, n.Flags), n.m_displayMode), p.HorzAlign);
    // Labels enter the hash by their number alone, and of the font only its name and style. Nodes
    // that differ in the rest get the same hash and are told apart by SameStyle, so leaving a
    // member out here costs time but never merges two styles.
    h = mix(mix(mix(h, p.VertAlign), p.m_screenHidden), p.Labels.Count());
    h = mixText(mixText(h, n.Name), n.Hint);
    for (int32_t c : p.m_colors)
        h = mix(h, uint32_t(c));
    h = mixGeometry(h, Geometry(p.m_pools[0]));
    if (n.m_objectType == otField) {
        const auto& f = static_cast<const TGrField&>(n);
        h = mix(mix(mixText(h, f.DataFieldId), f.FieldFlags), f.Type.Kind);
        h = mix(mixText(mixText(h, f.Type.Font.Name), f.Type.TextFormat), f.Type.Font.Style);
    } else {
        // Whatever is not a field is read as a TGrCont. Encode lets only containers, fields,
        // tables and rows come this far, which makes the cast right.
        const auto& c = static_cast<const TGrCont&>(n);
        h = mix(mix(h, c.ContType), c.ContFlags);
    }
    return h;
}

bool TPageCodec::SameStyle(const TNodeStyle& s, const TGrNode& n)
{
    const TPools& p = n.m_pools;
    // This comparison decides whether two nodes share a style, so each member that MakeStyle
    // stores must be compared here; one left out would give a node the value of another. The label
    // counts are compared first, which keeps the indexes of the loop below in range.
    if (s.ObjectType != n.m_objectType || s.Flags != n.Flags || s.DisplayMode != n.m_displayMode ||
        s.HorzAlign != p.HorzAlign || s.VertAlign != p.VertAlign || s.ScreenHidden != p.m_screenHidden ||
        s.Colors != p.m_colors || !(s.Logical == Geometry(p.m_pools[0])) || s.Name != n.Name || s.Hint != n.Hint ||
        int(s.Labels.size()) != p.Labels.Count())
        return false;
    for (int i = 0; i < p.Labels.Count(); ++i)
        if (!(s.Labels[size_t(i)] == p.Labels.Items(i)))
            return false;
    if (n.m_objectType == otField) {
        const auto& f = static_cast<const TGrField&>(n);
        return s.FieldFlags == f.FieldFlags && s.DataFieldId == f.DataFieldId && s.Type == f.Type;
    }
    const auto& c = static_cast<const TGrCont&>(n);
    return s.ContType == c.ContType && s.ContFlags == c.ContFlags;
}

TNodeStyle TPageCodec::MakeStyle(const TGrNode& n)
{
    const TPools& p = n.m_pools;
    // The strings and the type are copies, so the style stays whole after the node it was made
    // from is freed.
    TNodeStyle s;
    s.ObjectType = n.m_objectType;
    s.Flags = n.Flags;
    s.DisplayMode = n.m_displayMode;
    s.HorzAlign = p.HorzAlign;
    s.VertAlign = p.VertAlign;
    s.ScreenHidden = p.m_screenHidden;
    s.Name = n.Name;
    s.Hint = n.Hint;
    s.Colors = p.m_colors;
    s.Logical = Geometry(p.m_pools[0]);
    for (int i = 0; i < p.Labels.Count(); ++i)
        s.Labels.push_back(p.Labels.Items(i));
    if (n.m_objectType == otField) {
        const auto& f = static_cast<const TGrField&>(n);
        s.FieldFlags = f.FieldFlags;
        s.DataFieldId = f.DataFieldId;
        s.Type = f.Type;
    } else {
        const auto& c = static_cast<const TGrCont&>(n);
        s.ContType = c.ContType;
        s.ContFlags = c.ContFlags;
    }
    return s;
}

void TPageCodec::ApplyStyle(const TNodeStyle& s, TGrNode& n)
{
    // The node must be new and of the style's object type: labels are added to those it has, and
    // the cast below follows the style. Anchors, the printer pool and the screen pool are left to
    // Decode.
    TPools& p = n.m_pools;
    n.Flags = s.Flags;
    n.m_displayMode = s.DisplayMode;
    n.Name = s.Name;
    n.Hint = s.Hint;
    p.HorzAlign = s.HorzAlign;
    p.VertAlign = s.VertAlign;
    p.m_screenHidden = s.ScreenHidden;
    p.m_colors = s.Colors;
    SetGeometry(p.m_pools[0], s.Logical);
    for (const TPoolLabel& label : s.Labels)
        p.Labels.Add() = label;
    if (s.ObjectType == otField) {
        auto& f = static_cast<TGrField&>(n);
        f.FieldFlags = s.FieldFlags;
        f.DataFieldId = s.DataFieldId;
        f.Type = s.Type;
    } else {
        auto& c = static_cast<TGrCont&>(n);
        c.ContType = s.ContType;
        c.ContFlags = s.ContFlags;
    }
}

uint32_t TRecordTables::Find(const TGrNode& Node)
{
    // The style's number is its position in the list. Equal nodes whose texts have different
    // addresses hash differently and may get two numbers, which costs an entry and changes nothing
    // in what is made again.
    const uint64_t hash = TPageCodec::StyleHash(Node);
    const auto range = m_byHash.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it)
        if (TPageCodec::SameStyle(m_items[it->second], Node))
            return it->second;
    m_items.push_back(TPageCodec::MakeStyle(Node));
    const auto index = uint32_t(m_items.size() - 1);
    m_byHash.emplace(hash, index);
    return index;
}

// Texts as UTF-8, or as their UTF-16 code units when they hold a lone surrogate, which UTF-8
// cannot carry; a null text stays null.
void TPageCodec::writeText(TWriter& w, const QString& s)
{
    bool plain = true;
    for (QChar c : s)
        if (c.isSurrogate()) {
            plain = false;
            break;
        }
    if (plain) {
        const QByteArray utf8 = s.toUtf8();
        // The lowest bit of the head names the form and the rest is the length. "abc" gives head 6
        // and three bytes; a text of one surrogate pair has two units and gives head 5 and four
        // bytes.
        w.Unsigned(uint64_t(utf8.size()) << 1);
        w.Raw(utf8.constData(), size_t(utf8.size()));
    } else {
        w.Unsigned((uint64_t(s.size()) << 1) | 1);
        w.Raw(s.constData(), size_t(s.size()) * sizeof(QChar));
    }
}

QString TPageCodec::readText(TReader& r)
{
    const uint64_t head = r.Unsigned();
    const auto size = qsizetype(head >> 1);
    if (head & 1) {
        QString s(size, Qt::Uninitialized);
        std::memcpy(s.data(), r.Raw(size_t(size) * sizeof(QChar)), size_t(size) * sizeof(QChar));
        return s;
    }
    // QString::fromUtf8 makes a null text of a null pointer. An empty text therefore gets the
    // address of a real byte and comes back empty, not null; a null one in a value is marked by
    // the missing vbText bit and never comes here.
    static const char none = 0;
    const uint8_t* p = size ? r.Raw(size_t(size)) : reinterpret_cast<const uint8_t*>(&none);
    return QString::fromUtf8(reinterpret_cast<const char*>(p), size);
}

enum : uint8_t { vbInt = 1, vbReal = 2, vbText = 4, vbLow = 8, vbItems = 16 };

void TPageCodec::writeValue(TWriter& w, const Variant& v, std::vector<std::shared_ptr<QList<Variant>>>& Arrays)
{
    uint64_t realBits = 0;
    std::memcpy(&realBits, &v.m_real, sizeof realBits);
    // Each part is written only when it differs from a new Variant, whatever the type says. An
    // integer 5 with nothing else set gives the type, the byte 1 and then 10, which is 5 with its
    // sign folded in.
    const uint8_t bits = (v.m_int ? vbInt : 0) | (realBits ? vbReal : 0) | (v.m_text.isNull() ? 0 : vbText) |
                         (v.m_low ? vbLow : 0) | (v.m_items ? vbItems : 0);
    w.Unsigned(uint32_t(v.m_type));
    w.Byte(bits);
    if (bits & vbInt)
        w.Signed(v.m_int);
    if (bits & vbReal)
        w.Raw(&realBits, sizeof realBits);
    if (bits & vbText)
        writeText(w, v.m_text);
    if (bits & vbLow)
        w.Signed(v.m_low);
    if (bits & vbItems) {
        // A list of items is not turned into bytes: the record shares it through Arrays, and the
        // number written is the place it is about to take there.
        w.Unsigned(Arrays.size());
        Arrays.push_back(v.m_items);
    }
}

Variant TPageCodec::readValue(TReader& r, std::vector<std::shared_ptr<QList<Variant>>>& Arrays)
{
    Variant v;
    // The type was written as an unsigned 32-bit number, so a negative one comes back through the
    // same conversion.
    v.m_type = int32_t(uint32_t(r.Unsigned()));
    const uint8_t bits = r.Byte();
    if (bits & vbInt)
        v.m_int = r.Signed();
    if (bits & vbReal)
        std::memcpy(&v.m_real, r.Raw(sizeof v.m_real), sizeof v.m_real);
    if (bits & vbText)
        v.m_text = readText(r);
    if (bits & vbLow)
        v.m_low = int(r.Signed());
    if (bits & vbItems) {
        const uint64_t i = r.Unsigned();
        v5Assert(i < Arrays.size(), "PageStore", 3);
        // The entry is moved out and left empty. That is enough because writeValue gives each list
        // an entry of its own, and Restore passes a copy of the record's array.
        v.m_items = std::move(Arrays[size_t(i)]);
    }
    return v;
}

// One node: its style, a byte of what follows, then the anchor (when not its parent), the
// child count, the printer pool, the screen pool, the shown value, the run-time state and
// the pictures, each only when there is one.
enum : uint8_t {
    // All eight bits are in use, so a further kind of content needs a byte of its own or a place
    // among the state bits.
    nbPrinter = 1,       // printer pool geometry not all zero
    nbPrinterShown = 2,  // printer pool visible
    nbScreen = 4,        // a screen pool
    nbValue = 8,         // a field's shown value or its flag
    nbState = 16,        // run-time state of report assembly or binding
    nbAnchor = 32,       // pools anchored elsewhere than to the parent's
    nbPictures = 64,
    nbChildren = 128,
};
// As with nbPrinterShown, the visible bit is read only when no geometry follows; a geometry
// carries its own Visible.
enum : uint8_t { sbShown = 1, sbGeometry = 2 };
// Two bits, because the flag and the value are independent: a field can be marked as showing a
// value that is an empty Variant.
enum : uint8_t { fbHasValue = 1, fbValue = 2 };
// The two row flags of a table are carried by their bits alone. The other bits announce a number
// each, in the order mark, row number, data field, screen layouts, which Encode and readHead must
// both keep.
enum : uint8_t {
    rbMark = 1,
    rbFirstRowUsed = 2,
    rbRowsFromReport = 4,
    rbRowNumber = 8,
    rbDataField = 16,
    rbScreenLayouts = 32,
};

namespace {

bool zeroGeometry(const TPoolGeometry& g)
{
    // Visible is not looked at, since a bit of its own keeps it when the geometry is left out.
    if (g.Left || g.Top)
        return false;
    for (const TRect& r : g.Rects)
        if (r.Left || r.Top || r.Right || r.Bottom)
            return false;
    return true;
}

}

bool TPageCodec::Encode(TPageStore& Store, TGrPage& Page, std::vector<uint8_t>& Bytes,
                        std::vector<std::shared_ptr<QList<Variant>>>& Arrays,
                        std::vector<std::unique_ptr<std::vector<std::unique_ptr<TPoolPicture>>>>& Pictures)
{
    // The record begins with the page's child count, and every node with children gives its own
    // count, so no end marks are needed. The walk uses a stack of its own instead of recursion.
    TWriter w(Bytes);
    // The attribute sets a node may be anchored to: the form, the page, then the path down.
    std::vector<const TPools*> path;
    // A page without a parent puts nil here, so that the steps are counted alike in both cases.
    // The search below runs only for an anchor that is set, and so never matches the nil.
    path.push_back(Page.m_parent ? &Page.m_parent->m_pools : nullptr);
    path.push_back(&Page.m_pools);
    struct Level {
        const TGrNode* Node;
        std::size_t Next;
    };
    std::vector<Level> stack{{&Page, 0}};
    // Pictures are moved into the record only once the whole page is known to be kept.
    std::vector<TPoolPictures*> withPictures;
    // Both vectors grow and shrink together: path always has one entry more than stack, and its
    // last one is the attribute set of the node whose children are being written.
    w.Unsigned(Page.m_children.Items().size());
    while (!stack.empty()) {
        // The reference is not used after the push at the end of the loop, which may move the
        // levels.
        Level& top = stack.back();
        const auto& children = top.Node->m_children.Items();
        if (top.Next == children.size()) {
            stack.pop_back();
            path.pop_back();
            continue;
        }
        const TGrNode& n = *children[top.Next++];
        const uint8_t type = n.m_objectType;
        // Any other object type, or a node marked as being destroyed, makes the whole page unfit
        // for a record.
        if ((type != otCont && type != otField && type != otTable && type != otTableRow) || (n.Flags & nfDestroying))
            return false;
        const TPools& p = n.m_pools;
        // The anchor: which attribute set up the path, 0 none.
        std::size_t anchor = 0;
        if (p.m_anchor) {
            // Steps are counted from the nearest set outwards. For a field in a container on a
            // page, path is form, page, container: the container is 1, the page 2 and the form 3.
            // An anchor found nowhere on the path cannot be written as a number, and the page is
            // refused.
            for (std::size_t k = 1; k <= path.size() && !anchor; ++k)
                if (path[path.size() - k] == p.m_anchor)
                    anchor = k;
            if (!anchor)
                return false;
        }
        const TPools* a = p.m_anchor;
        // Decode sets the anchors of the single pools from the anchor of the whole set. A node
        // whose pools point elsewhere, or which has a screen pool while its anchor has none, would
        // come back different, so its page stays as nodes.
        if (p.m_pools[0].m_anchor != (a ? &a->m_pools[0] : nullptr) ||
            p.m_pools[1].m_anchor != (a ? &a->m_pools[1] : nullptr) ||
            (p.m_screen && p.m_screen->m_anchor != (a ? a->m_screen.get() : nullptr)) ||
            (p.m_screen && a && !a->m_screen))
            return false;

        const TPoolGeometry printer = Geometry(p.m_pools[1]);
        uint8_t state = 0;
        int32_t rowNumber = 0;
        uint32_t dataField = 0;
        uint32_t screenLayouts = 0;
        bool hasValue = false;
        bool value = false;
        if (type == otField) {
            const auto& f = static_cast<const TGrField&>(n);
            hasValue = f.m_hasShownValue;
            // A value other than the default is kept even when the flag is off, so the field comes
            // back with both as they were.
            value = !isDefault(f.m_shownValue);
            if (f.m_dataField) {
                state |= rbDataField;
                // A data field gets one number in the store, however many nodes of however many
                // pages are bound to it. emplace leaves an existing entry alone, and the list
                // grows only when the entry is new, which keeps numbers and positions in step.
                auto [it, added] = Store.m_dataFieldIndex.emplace(f.m_dataField, uint32_t(Store.m_dataFields.size()));
                if (added)
                    Store.m_dataFields.push_back(f.m_dataField);
                dataField = it->second;
            }
            if (f.m_screenLayouts) {
                state |= rbScreenLayouts;
                screenLayouts = f.m_screenLayouts;
            }
        } else {
            const auto& c = static_cast<const TGrCont&>(n);
            if (c.ReportMark)
                state |= rbMark;
            if (type == otTable) {
                const auto& t = static_cast<const TGrTable&>(n);
                state |= (t.FirstRowUsed ? rbFirstRowUsed : 0) | (t.RowsFromReport ? rbRowsFromReport : 0);
            } else if (type == otTableRow) {
                rowNumber = static_cast<const TGrTableRow&>(n).RowNumber;
                if (rowNumber)
                    state |= rbRowNumber;
            }
        }
        const std::size_t childCount = n.m_children.Items().size();
        // The bits must tell exactly what is written below, in the order readHead takes it.
        const uint8_t bits = (zeroGeometry(printer) ? 0 : nbPrinter) | (printer.Visible ? nbPrinterShown : 0) |
                             (p.m_screen ? nbScreen : 0) | (hasValue || value ? nbValue : 0) | (state ? nbState : 0) |
                             (anchor != 1 ? nbAnchor : 0) | (p.Pictures.Count() ? nbPictures : 0) |
                             (childCount ? nbChildren : 0);
        // An entry added to the shared tables stays there even when a later node makes the page
        // unfit; the numbers given out so far are not disturbed.
        w.Unsigned(Store.m_tables->Find(n));
        w.Byte(bits);
        if (bits & nbAnchor)
            w.Unsigned(anchor);
        if (bits & nbChildren)
            w.Unsigned(childCount);
        if (bits & nbPrinter)
            w.Unsigned(Store.m_tables->FindGeometry(printer));
        if (bits & nbScreen) {
            const TPoolGeometry screen = Geometry(*p.m_screen);
            const bool geometry = !zeroGeometry(screen);
            w.Byte((screen.Visible ? sbShown : 0) | (geometry ? sbGeometry : 0));
            if (geometry)
                w.Unsigned(Store.m_tables->FindGeometry(screen));
        }
        if (bits & nbValue) {
            const auto& f = static_cast<const TGrField&>(n);
            w.Byte((hasValue ? fbHasValue : 0) | (value ? fbValue : 0));
            if (value)
                writeValue(w, f.m_shownValue, Arrays);
        }
        if (bits & nbState) {
            w.Byte(state);
            if (state & rbMark)
                w.Byte(static_cast<const TGrCont&>(n).ReportMark);
            if (state & rbRowNumber)
                w.Signed(rowNumber);
            if (state & rbDataField)
                w.Unsigned(dataField);
            if (state & rbScreenLayouts)
                w.Unsigned(screenLayouts);
        }
        if (bits & nbPictures) {
            // The number is a position in withPictures and later an index into Pictures, so
            // Pictures must be empty when Encode begins.
            w.Unsigned(withPictures.size());
            withPictures.push_back(const_cast<TPoolPictures*>(&p.Pictures));
        }
        if (childCount) {
            // path keeps the address of the node's attribute set; the tree is not changed during
            // the walk, so it stays good.
            path.push_back(&p);
            stack.push_back({&n, 0});
        }
    }
    // From here on the nodes are without their pictures, so every reason to refuse the page must
    // have been checked before.
    for (TPoolPictures* pictures : withPictures)
        Pictures.push_back(std::move(pictures->m_items));
    return true;
}

void TPageCodec::skipValue(TReader& r)
{
    // Must step over exactly what writeValue wrote. Signed numbers are skipped as unsigned ones,
    // because folding the sign does not change how their length is marked.
    r.Unsigned();
    const uint8_t bits = r.Byte();
    if (bits & vbInt)
        r.Unsigned();
    if (bits & vbReal)
        r.Raw(sizeof(double));
    if (bits & vbText) {
        const uint64_t head = r.Unsigned();
        // The length counts bytes for UTF-8 and units for UTF-16: head 5 stands for two units, so
        // four bytes are skipped.
        r.Raw(size_t(head >> 1) * ((head & 1) ? sizeof(QChar) : 1));
    }
    if (bits & vbLow)
        r.Unsigned();
    if (bits & vbItems)
        r.Unsigned();
}

void TPageCodec::readHead(TReader& r, TNodeHead& h, Variant* Value, std::vector<std::shared_ptr<QList<Variant>>>* Arrays)
{
    // The caller uses one head for all nodes; without this reset a node would take over the
    // anchor, state or child count of the one before.
    h = TNodeHead{};
    h.Style = uint32_t(r.Unsigned());
    h.Bits = r.Byte();
    if (h.Bits & nbAnchor)
        h.Anchor = std::size_t(r.Unsigned());
    if (h.Bits & nbChildren)
        h.Children = std::size_t(r.Unsigned());
    if (h.Bits & nbPrinter)
        h.Printer = uint32_t(r.Unsigned());
    if (h.Bits & nbScreen) {
        h.Screen = r.Byte();
        if (h.Screen & sbGeometry)
            h.ScreenGeometry = uint32_t(r.Unsigned());
    }
    if (h.Bits & nbValue) {
        h.Value = r.Byte();
        if (h.Value & fbValue) {
            // Decode wants the value and Scan does not, but both must end at the same byte, or
            // every node after this one would be misread.
            if (Value)
                *Value = readValue(r, *Arrays);
            else
                skipValue(r);
        }
    }
    if (h.Bits & nbState) {
        h.State = r.Byte();
        if (h.State & rbMark)
            h.Mark = r.Byte();
        if (h.State & rbRowNumber)
            h.RowNumber = int32_t(r.Signed());
        if (h.State & rbDataField)
            h.DataField = uint32_t(r.Unsigned());
        if (h.State & rbScreenLayouts)
            h.ScreenLayouts = uint32_t(r.Unsigned());
    }
    if (h.Bits & nbPictures)
        h.Pictures = uint32_t(r.Unsigned());
}

void TPageCodec::Scan(const TPageStore& Store, const std::vector<uint8_t>& Bytes,
                      const std::function<bool(uint32_t, uint32_t, const TNodeStyle&, bool)>& Visit)
{
    TReader r(Bytes.data(), Bytes.size());
    struct Level {
        std::size_t Left;
        bool Table;
    };
    // Each level holds the children still to read and whether they lie inside a table; the page
    // itself does not count as one.
    std::vector<Level> stack{{std::size_t(r.Unsigned()), false}};
    uint32_t ordinal = 0;
    TNodeHead h;
    while (!stack.empty()) {
        if (stack.back().Left == 0) {
            stack.pop_back();
            continue;
        }
        --stack.back().Left;
        const bool inTable = stack.back().Table;
        readHead(r, h, nullptr, nullptr);
        v5Assert(h.Style < uint32_t(Store.m_tables->Count()), "PageStore", 9);
        const TNodeStyle& style = Store.m_tables->At(h.Style);
        // Numbers start at 0 and follow the pre-order, the page not counted. For container A
        // holding field B, followed by field C, they are A 0, B 1, C 2. Decode counts in the same
        // way, so a number found here names the same node there.
        if (!Visit(ordinal++, h.Style, style, inTable))
            return;
        // A table itself is reported with the flag of its surroundings; its rows, and all that is
        // in them at any depth, are reported as inside a table.
        if (h.Children)
            stack.push_back({h.Children, style.ObjectType == otTable || inTable});
    }
}

std::vector<std::unique_ptr<TGrNode>>
TPageCodec::Decode(TPageStore& Store, TGrPage& Page, const std::vector<uint8_t>& Bytes,
                   std::vector<std::shared_ptr<QList<Variant>>>& Arrays,
                   std::vector<std::unique_ptr<std::vector<std::unique_ptr<TPoolPicture>>>>& Pictures,
                   uint32_t BindFrom, const std::vector<std::pair<uint32_t, Variant>>* Values)
{
    // Builds the nodes in the order Encode wrote them and leaves the page's own child list alone.
    // The new top nodes are returned, so a failure part way frees them and the page still has its
    // record.
    TReader r(Bytes.data(), Bytes.size());
    std::vector<std::unique_ptr<TGrNode>> made;
    std::vector<TPools*> path;
    // Must start with the same two entries as the path of Encode, since the anchors are counted in
    // steps along it.
    path.push_back(Page.m_parent ? &Page.m_parent->m_pools : nullptr);
    path.push_back(&Page.m_pools);
    struct Level {
        TGrNode* Node;   // nil: the page, whose children are made into Made
        std::size_t Left;
    };
    std::vector<Level> stack{{nullptr, std::size_t(r.Unsigned())}};
    made.reserve(stack.back().Left);
    uint32_t ordinal = 0;
    // The values are sorted by node number and the nodes come in rising order, so one position
    // moves through the list once. It moves on only at a field: a number of another kind of node
    // would hold up all values after it.
    std::size_t nextValue = 0;
    TNodeHead h;
    while (!stack.empty()) {
        if (stack.back().Left == 0) {
            stack.pop_back();
            path.pop_back();
            continue;
        }
        --stack.back().Left;
        TGrNode* parent = stack.back().Node ? stack.back().Node : &Page;
        // A new Variant for each node, because readHead sets it only when the record holds a
        // value.
        Variant value;
        readHead(r, h, &value, &Arrays);
        v5Assert(h.Style < uint32_t(Store.m_tables->Count()), "PageStore", 4);
        const TNodeStyle& style = Store.m_tables->At(h.Style);
        std::unique_ptr<TGrNode> node = TGrNode::CreateNode(style.ObjectType);
        TGrNode& n = *node;
        ApplyStyle(style, n);
        v5Assert(h.Anchor <= path.size(), "PageStore", 5);
        // An anchor lies on the way up to the page's parent, and parents are made before their
        // children, so it exists by now.
        TPools* a = h.Anchor ? path[path.size() - h.Anchor] : nullptr;
        TPools& p = n.m_pools;
        p.m_anchor = a;
        p.m_pools[0].m_anchor = a ? &a->m_pools[0] : nullptr;
        p.m_pools[1].m_anchor = a ? &a->m_pools[1] : nullptr;
        // A printer geometry that was all zero is not in the record; a new pool is taken to have
        // it, and its visibility comes from the bit.
        if (h.Bits & nbPrinter)
            SetGeometry(p.m_pools[1], Store.m_tables->Geometry(h.Printer));
        else
            p.m_pools[1].m_visible = (h.Bits & nbPrinterShown) != 0;
        if (h.Bits & nbScreen) {
            p.m_screen = std::make_unique<TPool>();
            if (h.Screen & sbGeometry)
                SetGeometry(*p.m_screen, Store.m_tables->Geometry(h.ScreenGeometry));
            else
                p.m_screen->m_visible = (h.Screen & sbShown) != 0;
            p.m_screen->m_anchor = a ? &a->screenPool() : nullptr;
        }
        if (style.ObjectType == otField) {
            auto& f = static_cast<TGrField&>(n);
            f.m_hasShownValue = (h.Value & fbHasValue) != 0;
            f.m_shownValue = std::move(value);
            if (h.State & rbDataField) {
                v5Assert(h.DataField < Store.m_dataFields.size(), "PageStore", 6);
                f.m_dataField = Store.m_dataFields[h.DataField];
            }
            f.m_screenLayouts = h.ScreenLayouts;
            // The bindings of the fields done while the page was compact.
            for (std::size_t e = BindFrom; e < Store.m_bindings.size(); ++e) {
                // Bindings are applied in the order they were done, so the last one decides, and
                // one that found no data field unbinds the field. The style number is in range
                // since a binding covers all styles known when it began, and the page was
                // compacted before that.
                const TPageStore::TFieldBinding& b = Store.m_bindings[e][h.Style];
                f.m_dataField = b.Found;
                if (b.Kind >= 0)
                    f.Type.Kind = uint8_t(b.Kind);
            }
            // The values set while the page was compact.
            if (Values && nextValue < Values->size() && (*Values)[nextValue].first == ordinal)
                f.SetShownValue((*Values)[nextValue++].second);
        } else {
            static_cast<TGrCont&>(n).ReportMark = h.Mark;
            if (style.ObjectType == otTable) {
                auto& t = static_cast<TGrTable&>(n);
                t.FirstRowUsed = (h.State & rbFirstRowUsed) != 0;
                t.RowsFromReport = (h.State & rbRowsFromReport) != 0;
            } else if (style.ObjectType == otTableRow) {
                static_cast<TGrTableRow&>(n).RowNumber = h.RowNumber;
            }
        }
        if (h.Bits & nbPictures) {
            v5Assert(h.Pictures < Pictures.size(), "PageStore", 7);
            // The list was copied by Restore, so taking it leaves the record's own pictures in
            // place.
            p.Pictures.m_items = std::move(Pictures[h.Pictures]);
        }
        n.m_parent = parent;
        auto& siblings = stack.back().Node ? stack.back().Node->m_children.Items() : made;
        // The hint is the node's place among its siblings, taken before it is added.
        n.m_indexHint = uint32_t(siblings.size());
        siblings.push_back(std::move(node));
        ++ordinal;
        if (h.Children) {
            // The node lives on the heap and only its owner was moved into siblings, so the
            // addresses of the node and of its attribute set remain good.
            path.push_back(&p);
            n.m_children.Items().reserve(h.Children);
            stack.push_back({&n, h.Children});
        }
    }
    // A byte left over means that writer and reader do not agree on some part of the format.
    v5Assert(r.AtEnd(), "PageStore", 8);
    return made;
}

// ---- the record ----

class TCompactPage : public TCompactChildren {
public:
    // The record refers to the store and the page without owning them, and both must outlive it:
    // the destructor corrects the store's counters.
    TCompactPage(TPageStore& Store, TGrPage& Page) : m_store(Store), m_page(Page) {}
    ~TCompactPage() override
    {
        // A record whose encoding was refused was never added to the counters and must not be
        // taken off them.
        if (m_counted) {
            --m_store.m_compactPages;
            m_store.m_recordBytes -= m_bytes.capacity();
        }
    }

    bool Encode()
    {
        if (!TPageCodec::Encode(m_store, m_page, m_bytes, m_arrays, m_pictures))
            return false;
        m_bytes.shrink_to_fit();
        m_arrays.shrink_to_fit();
        m_pictures.shrink_to_fit();
        // Bindings done earlier are already in the nodes' own data fields. With two bindings so
        // far this is 2, and a third one done while the page is compact is the first to be applied
        // when it is made again.
        m_bindFrom = uint32_t(m_store.m_bindings.size());
        m_counted = true;
        ++m_store.m_compactPages;
        // The capacity is counted after the shrinking. The bytes are not changed afterwards, so
        // the destructor takes off the same amount.
        m_store.m_recordBytes += m_bytes.capacity();
        return true;
    }

    std::vector<std::unique_ptr<TGrNode>> Restore() override
    {
        // The nodes take copies (pictures share their bytes), so that a failure part way
        // leaves the record whole.
        std::vector<std::shared_ptr<QList<Variant>>> arrays = m_arrays;
        std::vector<std::unique_ptr<std::vector<std::unique_ptr<TPoolPicture>>>> pictures;
        for (const auto& list : m_pictures) {
            auto copy = std::make_unique<std::vector<std::unique_ptr<TPoolPicture>>>();
            for (const auto& picture : *list)
                copy->push_back(std::make_unique<TPoolPicture>(*picture));
            pictures.push_back(std::move(copy));
        }
        std::vector<std::unique_ptr<TGrNode>> made =
            TPageCodec::Decode(m_store, m_page, m_bytes, arrays, pictures, m_bindFrom, m_values.get());
        // Listed only after the decoding has succeeded, so that Settle finds the page and compacts
        // it again.
        m_store.m_restored.push_back(&m_page);
        ++m_store.m_madeAgain;
        return made;
    }

    // The nodes in the walk's order: each one's number, style and whether it lies in a table.
    void Scan(const std::function<bool(uint32_t, uint32_t, const TNodeStyle&, bool)>& Visit) const
    {
        TPageCodec::Scan(m_store, m_bytes, Visit);
    }

    // A value the field of that number shows when the page is made again.
    void SetValue(uint32_t Ordinal, const Variant& Value)
    {
        // The list is made with the first value, so a page without any costs one pointer.
        if (!m_values)
            m_values = std::make_unique<std::vector<std::pair<uint32_t, Variant>>>();
        auto at = std::lower_bound(m_values->begin(), m_values->end(), Ordinal,
                                   [](const auto& item, uint32_t n) { return item.first < n; });
        // A second value for the same field replaces the first, as it would on a live node. The
        // order by number must be kept, because Decode goes through the list only once.
        if (at != m_values->end() && at->first == Ordinal)
            at->second = Value;
        else
            m_values->insert(at, {Ordinal, Value});
    }

private:
    TPageStore& m_store;
    TGrPage& m_page;
    bool m_counted = false;
    // The first of the store's field bindings done after the page was compacted.
    uint32_t m_bindFrom = 0;
    std::vector<uint8_t> m_bytes;
    std::vector<std::shared_ptr<QList<Variant>>> m_arrays;
    std::vector<std::unique_ptr<std::vector<std::unique_ptr<TPoolPicture>>>> m_pictures;
    std::unique_ptr<std::vector<std::pair<uint32_t, Variant>>> m_values;
};

// ---- the store ----

TPageStore::TPageStore() : m_tables(std::make_unique<TRecordTables>()) {}

// Defined here, where TRecordTables is complete; the unique_ptr that holds it needs that to delete
// it.
TPageStore::~TPageStore() = default;

bool TPageStore::Compact(TGrPage& Page)
{
    // Asked before the state, so a page pinned while compact still answers true.
    if (TPageCodec::IsCompact(Page))
        return true;
    // State 2 is lasting: a page once refused or pinned is not encoded again at each settling.
    if (Page.CompactState == 2)
        return false;
    auto record = std::make_unique<TCompactPage>(*this, Page);
    if (!record->Encode()) {
        // It holds what a record does not keep: it stays as nodes for good.
        Page.CompactState = 2;
        return false;
    }
    Page.CompactState = 1;
    // The page passes to its record here, after the encoding has taken the pictures out of the
    // nodes.
    TPageCodec::SetCompact(Page, std::move(record));
    return true;
}

void TPageStore::Settle(bool KeepLast)
{
    // While pages are in use the list is kept as it is, and a later call deals with it.
    if (m_inUse > 0 || m_restored.empty())
        return;
    std::vector<TGrPage*> pages;
    // The list is emptied first, so that the pages to be kept or tried again can be put back into
    // it while this one is gone through.
    pages.swap(m_restored);
    const TGrPage* keep = KeepLast ? pages.back() : nullptr;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        TGrPage* page = pages[i];
        // Drops a page pinned since it was made again, and one that is compact already, for
        // instance because it was listed twice. The pointers are followed here, so a listed page
        // must still exist.
        if (page->CompactState != 1 || TPageCodec::IsCompact(*page))
            continue;
        if (page == keep) {
            m_restored.push_back(page);
            continue;
        }
        try {
            // A page refused this time gets state 2 and simply leaves the list.
            Compact(*page);
        } catch (...) {
            // The pages not yet compacted wait for the next settling.
            m_restored.insert(m_restored.end(), pages.begin() + std::ptrdiff_t(i), pages.end());
            throw;
        }
    }
}

void TPageStore::Pin(TGrPage& Page)
{
    // This does not make a compact page into nodes. It takes effect once the page has been made
    // again: Settle then passes over it and Compact refuses it.
    Page.CompactState = 2;
}

bool TPageStore::IsCompact(const TGrNode& Node)
{
    return TPageCodec::IsCompact(Node);
}

bool TPageStore::SetValue(TGrPage& Page, const QString& Name, const Variant& Value)
{
    // The page must be compact; TDoc::SetPageValue asks that first and sets the value on the nodes
    // otherwise.
    auto* record = static_cast<TCompactPage*>(TPageCodec::Record(Page));
    v5Assert(record != nullptr, "PageStore", 10);
    // Wider than a node number and signed, so that -1 for none cannot be taken for one.
    int64_t found = -1;
    record->Scan([&](uint32_t Ordinal, uint32_t, const TNodeStyle& Style, bool InTable) {
        // The same choice as TGrStruct::FindField makes on live nodes: the first field in
        // pre-order with that name, those inside tables left out. A page thus answers alike in
        // both forms.
        if (InTable || Style.ObjectType != otField || !SameTrimText(Style.Name, Name))
            return true;
        found = Ordinal;
        return false;
    });
    if (found < 0)
        return false;
    // The nodes are not made for this: the value waits in the record, and a later call for the
    // same field replaces it.
    record->SetValue(uint32_t(found), Value);
    return true;
}

TPageStore::TCompactBinding::TCompactBinding(TPageStore& Store, const std::function<TDataField*(const QString&)>& Find)
    : m_store(Store)
{
    // Without compact pages there is nothing to bind later, so no entry is added and Count must
    // not be called.
    if (Store.m_compactPages == 0)
        return;
    const int styles = Store.m_tables->Count();
    m_found.assign(size_t(styles), nullptr);
    m_uses.assign(size_t(styles), 0);
    std::vector<TFieldBinding> binding(static_cast<std::size_t>(styles));
    for (int i = 0; i < styles; ++i) {
        const TNodeStyle& style = Store.m_tables->At(uint32_t(i));
        if (style.ObjectType != otField)
            continue;
        // One lookup for each field style and not for each field: a thousand pages with the same
        // twenty field styles need twenty calls.
        TDataField* found = Find(style.DataFieldId);
        m_found[size_t(i)] = found;
        // A kind of -1 tells Decode to leave the field's type as its style has it.
        binding[size_t(i)] = TFieldBinding{found, found ? TGrField::KindOfValueType(found->GetValueType()) : -1};
    }
    // From here the binding holds for every page compact now and takes effect when the page is
    // made again. Pages compacted later start behind this entry, since their nodes already carry
    // what they were bound to.
    Store.m_bindings.push_back(std::move(binding));
}

void TPageStore::TCompactBinding::Count(const TGrPage& Page)
{
    const auto* record = static_cast<const TCompactPage*>(TPageCodec::Record(Page));
    v5Assert(record != nullptr, "PageStore", 11);
    // A page of no node (labels only) has nothing to count, and the styles may be none at all;
    // every style of a page compacted so far was known when the binding began.
    record->Scan([&](uint32_t, uint32_t Index, const TNodeStyle& Style, bool) {
        if (Style.ObjectType == otField) {
            v5Assert(Index < m_uses.size(), "PageStore", 12);
            // Only counted here, by style number; the data fields hear of it in AddUses.
            ++m_uses[Index];
        }
        return true;
    });
}

void TPageStore::TCompactBinding::AddUses()
{
    for (std::size_t i = 0; i < m_uses.size(); ++i)
        if (TDataField* found = m_found[i])
            for (int64_t k = 0; k < m_uses[i]; ++k)
                found->AddUse();
    // Back to zero, so that a second call does not report the same uses again.
    std::fill(m_uses.begin(), m_uses.end(), 0);
}

void TPageStore::Clear()
{
    // The listed pages may be freed already, so the list is dropped without looking at them. The
    // number of compact pages and the record bytes are not reset here, because each record takes
    // its own share off when it is destroyed.
    m_restored.clear();
    m_bindings.clear();
    m_tables->Clear();
    m_dataFields.clear();
    m_dataFieldIndex.clear();
}

TPageStore::TStats TPageStore::Stats() const
{
    int restored = 0;
    for (const TGrPage* page : m_restored)
        restored += page->CompactState == 1 && !TPageCodec::IsCompact(*page);
    return TStats{m_compactPages, restored, m_recordBytes, m_tables->Count(), m_tables->GeometryCount(), m_madeAgain};
}

}
