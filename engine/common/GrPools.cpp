/*
 * Keeps and streams the geometry, colours, labels and pictures that one node carries. TPools holds
 * a logical and a printer pool and makes the screen pool in screenPool() when it is first asked
 * for. The anchor and the hidden state set before that moment are remembered and applied then.
 * Loading takes the alignments, the logical pool, the colours, the labels and the pictures in the
 * order in which SaveToBuf writes them, so the two must change together.
 */
#include "GrPools.h"

#include "V5Errors.h"
#include "V5Math.h"

namespace v5 {

namespace {
// Labels keep this code in bits 4 and 5 of Flags, pictures in Align. A label with Flags 0x20 has
// code 2 and so gets level 0.
int levelOfAnchorCode(int code)
{
    return code == 1 ? 3 : (code == 2 ? 0 : 5);
}

// Cuts trailing characters up to U+0020, so line breaks and tabs go as well as blanks; leading
// ones stay.
QString trimRight(const QString& s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1).unicode() <= 0x20)
        --n;
    return s.left(n);
}
}

// ---- labels ----

void TPoolLabel::SetText(const QString& Value)
{
    Text.clear();
    qsizetype start = 0;
    const qsizetype n = Value.size();
    qsizetype i = 0;
    while (i < n) {
        QChar c = Value.at(i);
        if (c == u'\r' || c == u'\n') {
            Text.append(Value.mid(start, i - start));
            // Steps onto the LF of a CR LF pair so that start lands behind both; otherwise the
            // pair would count as two breaks and add an empty line.
            if (c == u'\r' && i + 1 < n && Value.at(i + 1) == u'\n')
                ++i;
            start = i + 1;
        }
        ++i;
    }
    // Takes the rest behind the last break. A text that ends in a break has start equal to n and
    // gets no extra empty line.
    if (start < n)
        Text.append(Value.mid(start));
}

QString TPoolLabel::Caption() const
{
    // SaveToBuf stores this text, so empty lines at the end of a label are gone after a reload.
    return trimRight(Text.join(QStringLiteral("\r\n")));
}

int TPoolLabel::AnchorLevel() const
{
    return levelOfAnchorCode((Flags >> 4) & 3);
}

void TPoolLabel::LoadFromBuf(TIOBuffer& Buffer)
{
    const int v = FormatVersion(Buffer);
    SetText(Buffer.ReadString(QStringLiteral("Text")));
    Flags = Buffer.ReadInteger(QStringLiteral("Flags"));
    Angle = Buffer.ReadInteger(QStringLiteral("Angle"));
    BoundsRect = Buffer.ReadRect(QStringLiteral("BoundsRect"));
    Buffer.ReadFont(QStringLiteral("Font"), Font);
    // Older data has no BgColor entry, and reading one would take the bytes of whatever follows
    // the label.
    BgColor = v >= fv112 ? Buffer.ReadInteger(QStringLiteral("BgColor")) : NoColor;
}

void TPoolLabel::SaveToBuf(TIOBuffer& Buffer) const
{
    Buffer.WriteString(QStringLiteral("Text"), Caption());
    Buffer.WriteInteger(QStringLiteral("Flags"), Flags);
    Buffer.WriteInteger(QStringLiteral("Angle"), Angle);
    Buffer.WriteRect(QStringLiteral("BoundsRect"), BoundsRect);
    Buffer.WriteFont(QStringLiteral("Font"), Font);
    Buffer.WriteInteger(QStringLiteral("BgColor"), BgColor);
}

TPoolLabel& TPoolLabels::Items(int Index)
{
    // Count() is 0 while m_items is null, so this also guards the dereference below. The returned
    // reference survives later Add() calls, because the list holds pointers and only those move.
    if (Index < 0 || Index >= Count())
        throwListIndexError(Index);
    return *(*m_items)[size_t(Index)];
}

const TPoolLabel& TPoolLabels::Items(int Index) const
{
    if (Index < 0 || Index >= Count())
        throwListIndexError(Index);
    return *(*m_items)[size_t(Index)];
}

TPoolLabel& TPoolLabels::Add()
{
    auto label = std::make_unique<TPoolLabel>();
    label->Font.Name = QStringLiteral("Arial");
    label->Font.Size = 7;
    label->Font.Style = 0;
    label->Font.Charset = 238;
    if (!m_items)
        m_items = std::make_unique<std::vector<std::unique_ptr<TPoolLabel>>>();
    m_items->push_back(std::move(label));
    return *m_items->back();
}

void TPoolLabels::LoadFromBuf(TIOBuffer& Buffer)
{
    // Called for its check alone: an unknown version raises before Clear() drops the present
    // labels.
    FormatVersion(Buffer);
    Clear();
    int32_t count = Buffer.ReadInteger(QStringLiteral("LabelCount"));
    for (int32_t i = 0; i < count; ++i)
        Add().LoadFromBuf(Buffer);
}

void TPoolLabels::SaveToBuf(TIOBuffer& Buffer) const
{
    Buffer.WriteInteger(QStringLiteral("LabelCount"), Count());
    for (int i = 0; i < Count(); ++i)
        Items(i).SaveToBuf(Buffer);
}

// ---- pictures ----

int TPoolPicture::AnchorLevel() const
{
    return levelOfAnchorCode(Align);
}

void TPoolPicture::LoadFromBuf(TIOBuffer& Buffer)
{
    Rect = Buffer.ReadRect(QStringLiteral("Rect"));
    Stretch = Buffer.ReadBoolean(QStringLiteral("Stretch"));
    Transparent = Buffer.ReadBoolean(QStringLiteral("Transparent"));
    Type = uint8_t(Buffer.ReadInteger(QStringLiteral("Type")));
    // Type must be read before this line, because it tells ReadPicture how to take the bytes.
    Buffer.ReadPicture(QStringLiteral("Picture"), Picture, Type);
    Align = uint8_t(Buffer.ReadInteger(QStringLiteral("Align")));
    Reserved1 = Buffer.ReadInteger(QStringLiteral("Reserved1"));
}

void TPoolPicture::SaveToBuf(TIOBuffer& Buffer) const
{
    Buffer.WriteRect(QStringLiteral("Rect"), Rect);
    Buffer.WriteBoolean(QStringLiteral("Stretch"), Stretch);
    Buffer.WriteBoolean(QStringLiteral("Transparent"), Transparent);
    Buffer.WriteInteger(QStringLiteral("Type"), Type);
    Buffer.WritePicture(QStringLiteral("Picture"), Picture, Type);
    Buffer.WriteInteger(QStringLiteral("Align"), Align);
    Buffer.WriteInteger(QStringLiteral("Reserved1"), Reserved1);
}

TPoolPicture& TPoolPictures::Items(int Index)
{
    if (Index < 0 || Index >= Count())
        throwListIndexError(Index);
    return *(*m_items)[size_t(Index)];
}

const TPoolPicture& TPoolPictures::Items(int Index) const
{
    if (Index < 0 || Index >= Count())
        throwListIndexError(Index);
    return *(*m_items)[size_t(Index)];
}

TPoolPicture& TPoolPictures::Add()
{
    if (!m_items)
        m_items = std::make_unique<std::vector<std::unique_ptr<TPoolPicture>>>();
    m_items->push_back(std::make_unique<TPoolPicture>());
    return *m_items->back();
}

void TPoolPictures::LoadFromBuf(TIOBuffer& Buffer)
{
    FormatVersion(Buffer);
    Clear();
    int32_t count = Buffer.ReadInteger(QStringLiteral("PictureCount"));
    for (int32_t i = 0; i < count; ++i)
        Add().LoadFromBuf(Buffer);
}

void TPoolPictures::SaveToBuf(TIOBuffer& Buffer) const
{
    Buffer.WriteInteger(QStringLiteral("PictureCount"), Count());
    for (int i = 0; i < Count(); ++i)
        Items(i).SaveToBuf(Buffer);
}

// ---- attribute set ----

TPools::TPools() : m_colors(DefaultColors) {}

void TPools::SetAnchor(TPools* Other)
{
    if (!Other)
        return;
    // Not owned: Other must outlive this set, since screenPool() may follow the pointer much
    // later.
    m_anchor = Other;
    m_pools[0].SetAnchor(&Other->m_pools[0]);
    m_pools[1].SetAnchor(&Other->m_pools[1]);
    // An existing screen pool is linked at once, which makes one in Other if it has none.
    // Otherwise the link waits for screenPool().
    if (m_screen)
        m_screen->SetAnchor(&Other->screenPool());
}

TPool& TPools::screenPool() const
{
    // Const callers get here too, which is why m_screen is mutable. Asking the anchor for its
    // screen pool may make one there as well, and so on up the chain of anchors.
    if (!m_screen) {
        m_screen = std::make_unique<TPool>();
        if (m_anchor)
            m_screen->SetAnchor(&m_anchor->screenPool());
        if (m_screenHidden)
            m_screen->SetVisible(false);
    }
    return *m_screen;
}

void TPools::SetVisible(bool Value)
{
    m_pools[0].SetVisible(Value);
    m_pools[1].SetVisible(Value);
    // Hiding a node must not make a screen pool, so without one only the flag is kept.
    if (m_screen)
        m_screen->SetVisible(Value);
    else
        m_screenHidden = !Value;
}

TPool& TPools::GetPool(int UnitSystem)
{
    if (UnitSystem < 0 || UnitSystem > 2)
        throwRangeError();
    return UnitSystem == 1 ? screenPool() : m_pools[UnitSystem == 2 ? 1 : 0];
}

const TPool& TPools::GetPool(int UnitSystem) const
{
    if (UnitSystem < 0 || UnitSystem > 2)
        throwRangeError();
    return UnitSystem == 1 ? screenPool() : m_pools[UnitSystem == 2 ? 1 : 0];
}

int32_t TPools::Color(int Index) const
{
    if (Index < 0 || Index > 5)
        throwRangeError();
    return m_colors[size_t(Index)];
}

void TPools::SetColor(int Index, int32_t Value)
{
    if (Index < 0 || Index > 5)
        throwRangeError();
    m_colors[size_t(Index)] = Value;
}

TWidths TPools::LineWidthSums() const
{
    // Makes the screen pool if there is none yet. Left widths of 1, 2 and 3 in the three rings
    // give a Left of 6.
    const TPool& p = screenPool();
    TWidths a = p.GetRingWidths(rgOuterLines), b = p.GetRingWidths(rgInnerLines), c = p.GetRingWidths(rgClientLines);
    return TWidths{checkedAdd(checkedAdd(a.Left, b.Left), c.Left), checkedAdd(checkedAdd(a.Top, b.Top), c.Top),
                   checkedAdd(checkedAdd(a.Right, b.Right), c.Right),
                   checkedAdd(checkedAdd(a.Bottom, b.Bottom), c.Bottom)};
}

void TPools::LoadFromBuf(TIOBuffer& Buffer)
{
    FormatVersion(Buffer);
    HorzAlign = Buffer.ReadByte(QStringLiteral("HorzAlign"));
    VertAlign = Buffer.ReadByte(QStringLiteral("VertAlign"));
    // Only the logical pool is stored; the printer and screen pools are not read here.
    m_pools[0].LoadFromBuf(Buffer);
    m_colors = Buffer.ReadColors(QStringLiteral("Colours"));
    Labels.LoadFromBuf(Buffer);
    Pictures.LoadFromBuf(Buffer);
}

bool TPools::CopyStoredFrom(const TPools& Source)
{
    // Checked before the first assignment, so a refusal leaves this set as it was.
    if (Source.Labels.Count() > 0 || Source.Pictures.Count() > 0 || Labels.Count() > 0 || Pictures.Count() > 0)
        return false;
    HorzAlign = Source.HorzAlign;
    VertAlign = Source.VertAlign;
    // Mirrors what SaveToBuf writes; a field added to the stream needs a line here too.
    m_pools[0].CopyStoredFrom(Source.m_pools[0]);
    m_colors = Source.m_colors;
    return true;
}

void TPools::SaveToBuf(TIOBuffer& Buffer) const
{
    Buffer.WriteByte(QStringLiteral("HorzAlign"), HorzAlign);
    Buffer.WriteByte(QStringLiteral("VertAlign"), VertAlign);
    m_pools[0].SaveToBuf(Buffer);
    Buffer.WriteColors(QStringLiteral("Colours"), m_colors);
    Labels.SaveToBuf(Buffer);
    Pictures.SaveToBuf(Buffer);
}

}
