/*
 * Decides which positions take part in a calculation, and keeps a list of alternatives, each with
 * its own variant, charges and results. A selection is one 32-bit mask: bits 0 to 25 stand for the
 * letters A to Z and the top bit for struck-out positions, and IncludesMask weighs it against the
 * mask of a position. When reading XML, a damaged value goes to the caller's handler, or throws if
 * there is none; the list hands its handler to the item, which adds its description and passes it
 * on to the variant and the charges.
 */
#include "Q7CVariant.h"

#include "Q7CData.h"
#include "Q7CLimits.h"
#include "Q7CNodes.h"

#include <Q7CXml.h>
#include <q7/exception.h>

namespace {

QString BoolText(bool value)
{
    return value ? QStringLiteral("-1") : QStringLiteral("0");
}

// A value of the element that is text, not the number it should be: told through damaged, or
// failing the reading without it.
void Told(const TChargesDamage& damaged, const pugi::xml_node& node, const char* name)
{
    const QString message = DamagedValueMessage(QLatin1String(name), GetXmlAttr(node, name), XmlNodeName(node));
    if (!damaged)
        throw q7::EConvertError(message);
    damaged(message);
}

}

// ---- TQ7Variant --------------------------------------------------------------------------------

TQ7Variant::TQ7Variant()
{
    Descriptions[0] = QStringLiteral("Aktywne pozycje");
}

void TQ7Variant::Assign(const TQ7Variant& source)
{
    Descriptions = source.Descriptions;
    Selected = source.Selected;
    Mode = source.Mode;
}

// Lower case counts as upper case, so both 'c' and 'C' give 2. Anything outside A to Z, accented
// letters included, gives -1, which the callers treat as "no such letter" and ignore.
int TQ7Variant::LetterIndex(QChar letter)
{
    const QChar c = letter.toUpper();
    if (c < u'A' || c > u'Z')
        return -1;
    return c.unicode() - u'A';
}

QString TQ7Variant::GetLetterText(QChar letter) const
{
    const int i = LetterIndex(letter);
    return i < 0 ? QString() : Descriptions[size_t(i)];
}

void TQ7Variant::SetLetterText(QChar letter, const QString& text)
{
    const int i = LetterIndex(letter);
    if (i >= 0)
        Descriptions[size_t(i)] = text;
}

bool TQ7Variant::HasLetter(QChar letter) const
{
    const int i = LetterIndex(letter);
    return i >= 0 && (Selected & (int32_t(1) << i));
}

void TQ7Variant::SetLetter(QChar letter, bool value)
{
    const int i = LetterIndex(letter);
    if (i < 0)
        return;
    const int32_t bit = int32_t(1) << i;
    Selected = value ? (Selected | bit) : (Selected & ~bit);
}

void TQ7Variant::SetStruckOut(bool value)
{
    Selected = value ? (Selected | VariantStruckOutBit) : (Selected & ~VariantStruckOutBit);
}

// Only positions (kind 2) are filtered; other kinds always take part. Bit 0 of the position's mask
// says that it is active. A selected takes active positions, struck-out takes inactive ones, both
// together take either, and a position on the wrong side is refused at once, whatever its letters.
// With neither selected the answer starts as no, and only a letter from B to Z can bring the
// position in, active or not.
bool TQ7Variant::IncludesMask(int kind, int32_t variantMask) const
{
    if (kind != 2)
        return true;
    const bool active = variantMask & 1;
    const bool aSelected = Selected & 1;
    bool answer;
    if (aSelected) {
        if (!active && !StruckOut())
            return false;
        answer = true;
    } else if (StruckOut()) {
        if (active)
            return false;
        answer = true;
    } else {
        answer = false;
    }
    const int32_t carried = variantMask & VariantLetterBits;
    const int32_t selected = Selected & VariantLetterBits;
    // The letters decide only if both sides have some; otherwise the answer from above stands.
    // With A, B and C selected (mask 7) and a position carrying A and B (mask 3), carried is 2 and
    // selected is 6. Mode 0 needs one common letter, so the position is in; any other mode needs
    // all the selected ones, and 2 is not 6, so it is out.
    if (carried && selected)
        return Mode == 0 ? (carried & selected) != 0 : (carried & selected) == selected;
    return answer;
}

// A null node counts as included.
bool TQ7Variant::Includes(const TQ7Node* node) const
{
    return !node || IncludesMask(node->Kind, node->VariantMask);
}

// With A and C selected (mask 5) mode 0 gives "+A+C" and any other mode "+A*C". The sign before a
// letter shows whether one match is enough or all are needed.
QString TQ7Variant::GetExpression() const
{
    QString s;
    if (Selected & 1)
        s += QStringLiteral("+A");
    if (StruckOut())
        s += QStringLiteral("-A");
    for (int i = 1; i < 26; ++i) {
        if (Selected & (int32_t(1) << i)) {
            s += Mode == 0 ? u'+' : u'*';
            s += QChar(u'A' + i);
        }
    }
    return s;
}

// Mask 5 gives "AC". Bits above 25 are passed over, so the struck-out bit never shows up here and
// WriteXml stores it in an attribute of its own.
QString TQ7Variant::MaskLetters(int32_t mask)
{
    QString s;
    for (int i = 0; i < 26; ++i) {
        if (mask & (int32_t(1) << i))
            s += QChar(u'A' + i);
    }
    return s;
}

void TQ7Variant::WriteXml(QIODevice& stream, bool withDescriptions) const
{
    XmlBeginTag(stream, QStringLiteral("WARIANT_OBLICZEN aktywne=") + XmlQuotedAttr(MaskLetters(Selected))
                            + QStringLiteral(" skreslone=") + XmlQuotedAttr(BoolText(StruckOut()))
                            + QStringLiteral(" tryb=") + XmlQuotedAttr(QString::number(Mode)));
    if (withDescriptions) {
        for (int i = 0; i < 26; ++i) {
            if (Descriptions[size_t(i)].trimmed().isEmpty())
                continue;
            XmlBeginTag(stream, QStringLiteral("WARIANT symbol=") + XmlQuotedAttr(QString(QChar(u'A' + i)))
                                    + QStringLiteral(" opis=") + XmlQuotedAttr(Descriptions[size_t(i)], true));
            XmlEndTag(stream, QStringLiteral("WARIANT"));
        }
    }
    XmlEndTag(stream, QStringLiteral("WARIANT_OBLICZEN"));
}

void TQ7Variant::ReadXml(const pugi::xml_node& node, const TChargesDamage& damaged)
{
    // Another character was taken for some letter ("1" for Q) or a bit no letter writes back.
    if (!ReadFileLetters(GetXmlAttr(node, "aktywne"), Selected))
        Told(damaged, node, "aktywne");
    // Text that is no number would switch struck-out positions and the mode off unseen.
    bool struck = false;
    if (!ReadFileFlag(node, "skreslone", struck))
        Told(damaged, node, "skreslone");
    // Comes after the letters, because it changes a single bit of the mask they were read into.
    SetStruckOut(struck);
    if (!ReadFileInt(node, "tryb", Mode))
        Told(damaged, node, "tryb");
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element || XmlNodeName(child) != u"WARIANT")
            continue;
        // The description of a symbol that is no letter would be lost unseen: told, and left out.
        const QString symbol = GetXmlAttr(child, "symbol").trimmed();
        // Stricter than LetterIndex: after trimming, the symbol has to be exactly one capital from
        // A to Z, so "b" and "AB" are both reported and skipped.
        const int letter = symbol.size() == 1 && symbol.at(0) >= u'A' && symbol.at(0) <= u'Z' ? symbol.at(0).unicode() - u'A' : -1;
        if (letter < 0) {
            Told(damaged, child, "symbol");
            continue;
        }
        // A letter without its description keeps the one it has: saving skips empty ones, so
        // clearing it here would bring the default back on the next opening.
        if (child.attribute("opis"))
            Descriptions[size_t(letter)] = GetXmlAttr(child, "opis");
    }
}

// ---- TQ7VarListItem ----------------------------------------------------------------------------

TQ7VarListItem::TQ7VarListItem()
    : Variant(std::make_unique<TQ7Variant>()), Charges(std::make_unique<TChgsRec>()),
      Results(std::make_unique<TChgsResults>())
{
    InitCharges(*Charges);
    ClearResults(*Results);
}

void TQ7VarListItem::Calculate(TQ7Data& data)
{
    data.CalculateEstimate(*Charges, *Variant, *Results);
}

// The results are not saved; they have to be calculated again after loading. The letter
// descriptions are left out too.
void TQ7VarListItem::WriteXml(QIODevice& stream) const
{
    XmlBeginTag(stream, QStringLiteral("WARIANT_ANALIZA opis=") + XmlQuotedAttr(Description, true)
                            + QStringLiteral(" aktywny=") + XmlQuotedAttr(BoolText(Checked)));
    Variant->WriteXml(stream, false);
    WriteChargesXml(*Charges, stream);
    XmlEndTag(stream, QStringLiteral("WARIANT_ANALIZA"));
}

void TQ7VarListItem::ReadXml(const pugi::xml_node& node, const TChargesDamage& damaged)
{
    // Read before anything else, since the handler below adds it to each message.
    Description = GetXmlAttr(node, "opis");
    // Without a handler the wrapper has to stay empty as well. One that was always set would hide
    // from Told that nobody listens, and the damaged value would not throw the proper error.
    const TChargesDamage own = !damaged ? TChargesDamage() : [this, &damaged](const QString& message) {
        damaged(message + QStringLiteral("\n\r[") + Description + u']');
    };
    if (!ReadFileFlag(node, "aktywny", Checked))
        Told(own, node, "aktywny");
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        const QString name = XmlNodeName(child);
        if (name == u"WARIANT_OBLICZEN")
            Variant->ReadXml(child, own);
        else if (name == u"NARZUTY")
            ReadChargesXml(*Charges, child, own);
    }
}

// ---- TQ7VarList --------------------------------------------------------------------------------

TQ7VarList::~TQ7VarList()
{
    qDeleteAll(List);
}

// The list owns the item from here on and deletes it in its destructor. Returns the item's index.
int TQ7VarList::Add(TQ7VarListItem* item)
{
    List.append(item);
    return int(List.size()) - 1;
}

// Finds the item by its address, not by its content. After this the caller has to delete it.
void TQ7VarList::Remove(TQ7VarListItem* item)
{
    const qsizetype i = List.indexOf(item);
    if (i < 0)
        throw q7::Exception(QStringLiteral("Wariant nie należy do listy wariantów"));
    List.removeAt(i);
}

void TQ7VarList::WriteXml(QIODevice& stream) const
{
    XmlBeginTag(stream, QStringLiteral("WARIANTY_ANALIZA"));
    for (const TQ7VarListItem* item : List)
        item->WriteXml(stream);
    XmlEndTag(stream, QStringLiteral("WARIANTY_ANALIZA"));
}

void TQ7VarList::ReadXml(const pugi::xml_node& node, const TChargesDamage& damaged)
{
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        // Held here until it is read whole, so a throw frees the item and does not leave it in the
        // list. Items added before it stay.
        auto item = std::make_unique<TQ7VarListItem>();
        item->ReadXml(child, damaged);
        Add(item.release());
    }
}
