/*
 * Turns an XML description of a form template into a template file. Generate() reads the
 * description and BuildTemplate() brings it to UTF-8, parses it, rewrites the tree in prepare()
 * (fragments put in, omitted nodes taken out) and lets Builder walk the result into a
 * TTemplateBuilder and a TDataStruct. Reader gives Builder checked attribute values and raises
 * faults as DescriptionError, with the line where the element's offset is known. The tree must be
 * rewritten before Builder sees it, because Builder knows neither fragments nor their uses.
 */
#include "V5TemplateDesc.h"

#include "DataStruct.h"
#include "GrField.h"
#include "GrNodes.h"
#include "V5Consts.h"

#include "q7/codec.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <pugixml.hpp>

#include <algorithm>
#include <map>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace v5tgen {

DescriptionError::DescriptionError(int Line, const QString& Message)
    : q7::Exception(Line > 0 ? QStringLiteral("wiersz %1: %2").arg(Line).arg(Message) : Message), m_line(Line)
{
}

namespace {

using namespace v5;

QString str(const char* s) { return QString::fromUtf8(s); }

// One named choice of an attribute and the value it stands for.
struct Choice {
    const char* Name;
    int Value;
};

// Walks the parsed description; every fault is raised with the line of its element.
class Reader {
public:
    explicit Reader(const QByteArray& Utf8) : m_text(Utf8) {}

    // The offset counts bytes of the buffer the document was parsed from, so m_text must hold
    // those same bytes.
    int lineOf(const pugi::xml_node& Node) const { return lineAt(Node.offset_debug()); }

    // Counts the newlines before the offset: with two of them the result is 3. A negative offset
    // gives 0, the "no line" value of DescriptionError, and one past the end is cut to the size of
    // the text.
    int lineAt(ptrdiff_t Offset) const
    {
        if (Offset < 0)
            return 0;
        const qsizetype end = std::min<qsizetype>(Offset, m_text.size());
        return int(std::count(m_text.constData(), m_text.constData() + end, '\n')) + 1;
    }

    // Being noreturn lets choice() and colour() end with a call to it instead of a return value.
    [[noreturn]] void fail(const pugi::xml_node& Node, const QString& Message) const
    {
        throw DescriptionError(lineOf(Node), Message);
    }

    // Refuses attributes the element does not know: a typo must not pass silently.
    void allowOnly(const pugi::xml_node& Node, std::initializer_list<std::initializer_list<const char*>> Sets) const
    {
        // The names come as a list of lists so that a caller can join shared groups, such as
        // NodeAttrs, with names of its own. One match in one list is enough; the comparison minds
        // upper and lower case.
        for (pugi::xml_attribute a : Node.attributes()) {
            bool known = false;
            for (const auto& set : Sets)
                for (const char* name : set)
                    known = known || qstrcmp(a.name(), name) == 0;
            if (!known)
                fail(Node, QStringLiteral("nieznany atrybut \"%1\" elementu <%2>.").arg(str(a.name()), str(Node.name())));
        }
    }

    [[noreturn]] void unknownElement(const pugi::xml_node& Child, const pugi::xml_node& Parent) const
    {
        fail(Child, QStringLiteral("nieznany element <%1> w <%2>.").arg(str(Child.name()), str(Parent.name())));
    }

    // Tests whether the attribute is there, not whether it has a value: data="" counts as present.
    // text() draws the same line and returns the empty value, not the default.
    bool has(const pugi::xml_node& Node, const char* Name) const { return !Node.attribute(Name).empty(); }

    QString text(const pugi::xml_node& Node, const char* Name, const QString& Default = {}) const
    {
        pugi::xml_attribute a = Node.attribute(Name);
        return a.empty() ? Default : str(a.value());
    }

    QString requiredName(const pugi::xml_node& Node) const
    {
        // A name of spaces alone counts as missing, and callers get the name trimmed, so lookups
        // by name need no trimming of their own.
        const QString name = text(Node, "name").trimmed();
        if (name.isEmpty())
            fail(Node, QStringLiteral("brak nazwy (atrybut \"name\") elementu <%1>.").arg(str(Node.name())));
        return name;
    }

    int number(const pugi::xml_node& Node, const char* Name, int Default, int Min, int Max) const
    {
        pugi::xml_attribute a = Node.attribute(Name);
        // The default is returned without the range check; only a written value must lie in
        // Min..Max. An attribute that is present but empty is no number and fails below.
        if (a.empty())
            return Default;
        bool ok = false;
        const QString value = str(a.value()).trimmed();
        // Read as 64 bits so that a value too big for int still reaches the range check:
        // 3000000000 is reported as out of range instead of wrapping round on the way to int.
        const qlonglong n = value.toLongLong(&ok, 10);
        if (!ok)
            fail(Node, QStringLiteral("niepoprawna liczba \"%1\" w atrybucie \"%2\".").arg(str(a.value()), str(Name)));
        if (n < Min || n > Max)
            fail(Node, QStringLiteral("wartość %1 atrybutu \"%2\" poza zakresem %3..%4.")
                           .arg(value, str(Name)).arg(Min).arg(Max));
        return int(n);
    }

    int choice(const pugi::xml_node& Node, const char* Name, int Default, std::initializer_list<Choice> Choices) const
    {
        pugi::xml_attribute a = Node.attribute(Name);
        if (a.empty())
            return Default;
        const QString value = str(a.value()).trimmed();
        QStringList names;
        for (const Choice& c : Choices) {
            if (value.compare(str(c.Name), Qt::CaseInsensitive) == 0)
                return c.Value;
            // Collected for the message: when no choice matches, the loop has gone through the
            // whole list and names holds every allowed word.
            names << str(c.Name);
        }
        fail(Node, QStringLiteral("niepoprawna wartość \"%1\" atrybutu \"%2\" (dozwolone: %3).")
                       .arg(str(a.value()), str(Name), names.join(QStringLiteral(", "))));
    }

    bool flag(const pugi::xml_node& Node, const char* Name, bool Default) const
    {
        // The words go through choice(), so upper and lower case are alike and anything else,
        // "yes" for one, is a fault that lists the four allowed forms.
        return choice(Node, Name, Default, {{"1", 1}, {"0", 0}, {"true", 1}, {"false", 0}}) != 0;
    }

    // "#RRGGBB" (stored as 0x00BBGGRR), "none", or the stored number itself.
    int32_t colour(const pugi::xml_node& Node, const char* Name, int32_t Default) const
    {
        pugi::xml_attribute a = Node.attribute(Name);
        if (a.empty())
            return Default;
        const QString value = str(a.value()).trimmed();
        if (value.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
            return NoColor;
        bool ok = false;
        if (value.startsWith(u'#') && value.size() == 7) {
            const uint rgb = value.mid(1).toUInt(&ok, 16);
            // Red and blue change places and green stays: #FF8000 is read as 0xFF8000 and stored
            // as 0x000080FF.
            if (ok)
                return int32_t(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
        } else {
            // A "#" value of another length, such as #FFF, also comes here, is no decimal number
            // and ends in the fault below. Negative numbers pass as long as they fit 32 bits.
            const qlonglong n = value.toLongLong(&ok, 10);
            if (ok && n >= INT32_MIN && n <= INT32_MAX)
                return int32_t(n);
        }
        fail(Node, QStringLiteral("niepoprawny kolor \"%1\" w atrybucie \"%2\" (#RRGGBB, none albo liczba).")
                       .arg(str(a.value()), str(Name)));
    }

private:
    // A reference, not a copy: the byte array must outlive the Reader. BuildTemplate() declares
    // the text before the reader for that.
    const QByteArray& m_text;
};

// Each group has a method that reads it: font(), nodeAttributes() (all but the name), clientSize()
// and contAttributes(). An element that allows a group must also read it, or the attributes would
// be accepted and then ignored. A page reads its sizes itself, having other defaults.
const std::initializer_list<const char*> FontAttrs = {"font", "size", "bold", "italic", "underline", "strike", "color"};
const std::initializer_list<const char*> NodeAttrs = {"name", "hint", "visible", "halign", "valign", "background"};
const std::initializer_list<const char*> SizeAttrs = {"width", "height"};
const std::initializer_list<const char*> ContAttrs = {"type", "divides", "show", "keepnext"};

constexpr int MaxLength = 1000000;   // tenths of a millimetre: a hundred metres

// The methods follow the nesting of the elements: children() hands each element to its method, and
// cont() and row() come back to children() for what is inside. A method first checks the
// attributes, then adds its node to the parent, then goes down, since a child needs its parent
// node to exist.
class Builder {
public:
    explicit Builder(const Reader& R) : r(R) {}

    void templateElement(const pugi::xml_node& Node, TTemplateBuilder& Out, TDataStruct& Data)
    {
        r.allowOnly(Node, {{"symbol", "version", "company", "package", "description", "comments", "scale"}});
        Out.Header.FormSymbol = r.text(Node, "symbol");
        Out.Header.FormVersion = r.text(Node, "version");
        Out.Header.FormCompany = r.text(Node, "company");
        Out.Header.FormPackage = r.text(Node, "package");
        Out.Header.Description = r.text(Node, "description");
        Out.Header.Comments = r.text(Node, "comments");
        Out.Config.SetLastScale(r.number(Node, "scale", 100, 25, 500));
        // The data element may stand before, between or after the pages; only a second one is
        // refused.
        bool dataSeen = false;
        for (pugi::xml_node child : Node.children()) {
            // Text between the elements is passed over without a fault here and in the other loops
            // of this class.
            if (child.type() != pugi::node_element)
                continue;
            if (qstrcmp(child.name(), "page") == 0) {
                page(child, Out.Form());
            } else if (qstrcmp(child.name(), "data") == 0) {
                if (dataSeen)
                    r.fail(child, QStringLiteral("drugi element <data>: dane opisuje jeden."));
                dataSeen = true;
                data(child, Data);
            } else {
                r.unknownElement(child, Node);
            }
        }
        // Looked at after the loop, so it also catches a description whose pages were all taken
        // out through Omit.
        if (Out.Form().ChildCount() == 0)
            r.fail(Node, QStringLiteral("szablon bez strony (element <page>)."));
    }

private:
    void page(const pugi::xml_node& Node, TGrNode& Parent)
    {
        r.allowOnly(Node, {NodeAttrs, SizeAttrs, ContAttrs, {"orientation"}});
        // Without sizes a page is 2100 by 2970 tenths of a millimetre, that is 210 by 297 mm,
        // upright A4. The orientation is passed on beside the sizes and does not swap them here,
        // so a landscape description has to give its own width and height. Unlike other nodes, a
        // page may not have size 0.
        TGrPage& page = TTemplateBuilder::AddPage(Parent, r.requiredName(Node), r.number(Node, "width", 2100, 1, MaxLength),
                                                  r.number(Node, "height", 2970, 1, MaxLength),
                                                  uint8_t(r.choice(Node, "orientation", 0, {{"portrait", 0}, {"landscape", 1}})));
        contAttributes(Node, page);
        children(Node, page);
    }

    void cont(const pugi::xml_node& Node, TGrNode& Parent)
    {
        r.allowOnly(Node, {NodeAttrs, SizeAttrs, ContAttrs});
        TGrCont& cont = TTemplateBuilder::AddCont(Parent, r.requiredName(Node), 0);
        // Must follow the adding of the node: a missing type, divides or keepnext keeps the value
        // the new node already has.
        contAttributes(Node, cont);
        clientSize(Node, cont);
        children(Node, cont);
    }

    void table(const pugi::xml_node& Node, TGrNode& Parent)
    {
        r.allowOnly(Node, {NodeAttrs, ContAttrs, {"rowtype"}});
        TGrTable& table = TTemplateBuilder::AddTable(Parent, r.requiredName(Node), uint8_t(contType(Node, "rowtype", 0)));
        contAttributes(Node, table);
        bool rowSeen = false;
        for (pugi::xml_node child : Node.children()) {
            if (child.type() != pugi::node_element)
                continue;
            if (qstrcmp(child.name(), "row") == 0) {
                // The pattern row belongs to the table and is fetched with FirstRow(), not added
                // here. A second <row> would therefore describe the same row again and overwrite
                // the first.
                if (rowSeen)
                    r.fail(child, QStringLiteral("tabela \"%1\" ma jeden wiersz wzorcowy (<row>).").arg(table.Name));
                rowSeen = true;
                row(child, *table.FirstRow());
            } else if (!decoration(child, table)) {
                r.unknownElement(child, Node);
            }
        }
    }

    void row(const pugi::xml_node& Node, TGrTableRow& Row)
    {
        // The NodeAttrs group is spelled out without "name", so a name on a row is refused. Of the
        // container attributes only the type is allowed.
        r.allowOnly(Node, {{"hint", "visible", "halign", "valign", "background"}, SizeAttrs, {"type"}});
        nodeAttributes(Node, Row);
        Row.ContType = uint8_t(contType(Node, "type", Row.ContType));
        clientSize(Node, Row);
        children(Node, Row);
    }

    void field(const pugi::xml_node& Node, TGrNode& Parent)
    {
        r.allowOnly(Node, {NodeAttrs, SizeAttrs, FontAttrs,
                           {"data", "kind", "format", "align", "readonly", "tabstop", "autoheight", "lines"}});
        const QString name = r.requiredName(Node);
        // A field without the attribute is tied to the data of its own name; data="" ties it to an
        // empty name instead.
        const QString data = r.has(Node, "data") ? r.text(Node, "data").trimmed() : name;
        const uint8_t kind = uint8_t(r.choice(Node, "kind", tkText,
                                              {{"text", tkText}, {"float", tkFloat}, {"boolean", tkBoolean},
                                               {"char", tkChar}, {"integer", tkInteger}, {"currency", tkCurrency},
                                               {"datetime", tkDateTime}, {"bit", tkBit}, {"barcode", tkBarCode}}));
        TGrField& field = TTemplateBuilder::AddField(Parent, name, data, r.number(Node, "width", 0, 0, MaxLength),
                                                     r.number(Node, "height", 0, 0, MaxLength), kind);
        nodeAttributes(Node, field);
        field.Type.TextFormat = r.text(Node, "format");
        // The numbers differ from those of a label's align: here right is 1 and center is 2, there
        // center is 1 and right is 2. The two lists must not be merged.
        field.Type.Alignment = uint8_t(r.choice(Node, "align", 0, {{"left", 0}, {"right", 1}, {"center", 2}}));
        field.Type.AutoHeight = r.flag(Node, "autoheight", false);
        field.Type.FixedLineCount = uint8_t(r.number(Node, "lines", 0, 0, 255));
        field.SetReadOnly(r.flag(Node, "readonly", false));
        field.SetTabStop(r.flag(Node, "tabstop", true));
        font(Node, field.Type.Font);
        // A field holds no other nodes, only labels and frames.
        for (pugi::xml_node child : Node.children())
            if (child.type() == pugi::node_element && !decoration(child, field))
                r.unknownElement(child, Node);
    }

    // The nodes and decorations inside a page, container or row.
    void children(const pugi::xml_node& Node, TGrNode& Parent)
    {
        // Nodes are added in the order of the description. Names that are no node are offered to
        // decoration(), and what it turns down is a fault.
        for (pugi::xml_node child : Node.children()) {
            if (child.type() != pugi::node_element)
                continue;
            const char* name = child.name();
            if (qstrcmp(name, "cont") == 0)
                cont(child, Parent);
            else if (qstrcmp(name, "table") == 0)
                table(child, Parent);
            else if (qstrcmp(name, "field") == 0)
                field(child, Parent);
            else if (!decoration(child, Parent))
                r.unknownElement(child, Node);
        }
    }

    // Returns false, with nothing changed, for an element that is neither a label nor a frame. The
    // caller then raises the fault, because it knows the parent element to name.
    bool decoration(const pugi::xml_node& Node, TGrNode& Owner)
    {
        if (qstrcmp(Node.name(), "label") == 0)
            label(Node, Owner);
        else if (qstrcmp(Node.name(), "frame") == 0)
            frame(Node, Owner);
        else
            return false;
        return true;
    }

    void label(const pugi::xml_node& Node, TGrNode& Owner)
    {
        r.allowOnly(Node, {FontAttrs, {"align", "valign", "anchor", "fill", "place", "left", "top", "right", "bottom",
                                       "angle", "background"}});
        // Only the text directly in the label is used, so an element inside it would be lost
        // without a word; it is refused instead.
        for (pugi::xml_node child : Node.children())
            if (child.type() == pugi::node_element)
                r.unknownElement(child, Node);
        const int valign = r.choice(Node, "valign", 0, {{"top", 0}, {"center", 1}, {"bottom", 2}});
        const int halign = r.choice(Node, "align", 0, {{"left", 0}, {"center", 1}, {"right", 2}, {"justify", 3}});
        const int anchor = r.choice(Node, "anchor", 0, {{"outer", 0}, {"inner", 1}, {"client", 2}});
        const int place = r.choice(Node, "place", 0,
                                   {{"free", 0}, {"whole", 1}, {"left", 2}, {"top", 3}, {"right", 4}, {"bottom", 5}});
        // Packs the choices into one number: valign from bit 0, halign from bit 2, anchor from bit
        // 4, fill in bit 8 and place from bit 9. For example center, right, inner and top give 1 +
        // 8 + 16 + 1536 = 1561, and fill makes it 1817.
        int32_t flags = valign | (halign << 2) | (anchor << 4) | (place << 9);
        if (r.flag(Node, "fill", false))
            flags |= 0x100;
        TPoolLabel& label = TTemplateBuilder::AddLabel(Owner, str(Node.text().get()), flags);
        label.Angle = r.number(Node, "angle", 0, -3600, 3600);
        // Label bounds may be negative, while the widths of a frame may not.
        label.BoundsRect = {r.number(Node, "left", 0, -MaxLength, MaxLength), r.number(Node, "top", 0, -MaxLength, MaxLength),
                            r.number(Node, "right", 0, -MaxLength, MaxLength),
                            r.number(Node, "bottom", 0, -MaxLength, MaxLength)};
        label.BgColor = r.colour(Node, "background", NoColor);
        font(Node, label.Font);
    }

    void frame(const pugi::xml_node& Node, TGrNode& Owner)
    {
        r.allowOnly(Node, {{"ring", "width", "left", "top", "right", "bottom", "color"}});
        // The ring must be named: choice() would otherwise quietly return the 0 passed as its
        // default.
        if (!r.has(Node, "ring"))
            r.fail(Node, QStringLiteral("brak atrybutu \"ring\" elementu <frame>."));
        const int ring = r.choice(Node, "ring", 0,
                                  {{"lines", rgClientLines}, {"margins", rgMargins}, {"inner", rgInnerLines},
                                   {"offsets", rgOffsets}, {"outer", rgOuterLines}});
        // The common width is the default of each side, so width="5" with left="0" leaves the left
        // side at 0 and gives the other three 5.
        const int all = r.number(Node, "width", 0, 0, MaxLength);
        const TWidths widths{r.number(Node, "left", all, 0, MaxLength), r.number(Node, "top", all, 0, MaxLength),
                             r.number(Node, "right", all, 0, MaxLength), r.number(Node, "bottom", all, 0, MaxLength)};
        TTemplateBuilder::SetRing(Owner, ring, widths);
        // Colour index 0 is the client area; ring n is painted with colour n + 1.
        if (r.has(Node, "color"))
            Owner.Pools().SetColor(ring + 1, r.colour(Node, "color", 0));
    }

    void data(const pugi::xml_node& Node, TDataStruct& Data)
    {
        r.allowOnly(Node, {{"locked"}});
        Data.Locked = r.flag(Node, "locked", false);
        for (pugi::xml_node child : Node.children()) {
            if (child.type() != pugi::node_element)
                continue;
            if (qstrcmp(child.name(), "field") != 0)
                r.unknownElement(child, Node);
            r.allowOnly(child, {{"name", "type", "table", "formula", "comment", "flags", "order"}});
            auto field = std::make_unique<TDataField>();
            field->Name = r.requiredName(child);
            // Looks among the fields added so far, so the fault points at the second description
            // of a name and not at the first.
            if (Data.FindField(field->Name))
                r.fail(child, QStringLiteral("pole danych \"%1\" opisane drugi raz.").arg(field->Name));
            // The low twelve bits are the type the values are kept in, and the higher bits tell
            // apart types that share it. Char (65792) and barcode (131328) both leave 256, the
            // same as text; bit (65539) leaves 3, the same as integer.
            field->ValueType = r.choice(child, "type", 256,
                                        {{"text", 256}, {"float", 5}, {"boolean", 11}, {"char", 65792}, {"integer", 3},
                                         {"currency", 6}, {"datetime", 7}, {"bit", 65539}, {"barcode", 131328}});
            // Values are kept in the variant type the declared type rests on.
            field->Values().SetVectorType(field->ValueType & 0xFFF);
            field->SetTable(r.text(child, "table"));
            field->Expression = r.text(child, "formula");
            field->Comment = r.text(child, "comment");
            field->Flags = r.number(child, "flags", 0, INT32_MIN, INT32_MAX);
            field->EvalOrder = r.number(child, "order", 0, INT32_MIN, INT32_MAX);
            // The list takes the field over; the pointer is empty from here on, so everything must
            // be set before this.
            Data.Fields().Add(std::move(field));
        }
    }

    void nodeAttributes(const pugi::xml_node& Node, TGrNode& N)
    {
        // A missing hint or visible sets the node to no hint and visible. The alignments and the
        // background work the other way and keep what the node has.
        N.Hint = r.text(Node, "hint");
        N.SetVisible(r.flag(Node, "visible", true));
        static const std::initializer_list<Choice> aligns = {{"none", 0}, {"start", 1}, {"stretch", 2}, {"end", 3}};
        N.Pools().HorzAlign = uint8_t(r.choice(Node, "halign", N.Pools().HorzAlign, aligns));
        N.Pools().VertAlign = uint8_t(r.choice(Node, "valign", N.Pools().VertAlign, aligns));
        N.Pools().SetColor(0, r.colour(Node, "background", N.Pools().Color(0)));
    }

    int contType(const pugi::xml_node& Node, const char* Name, int Default)
    {
        return r.choice(Node, Name, Default, {{"horizontal", 0}, {"vertical", 1}});
    }

    void contAttributes(const pugi::xml_node& Node, TGrCont& Cont)
    {
        nodeAttributes(Node, Cont);
        Cont.ContType = uint8_t(contType(Node, "type", Cont.ContType));
        Cont.SetDividesPages(r.flag(Node, "divides", Cont.DividesPages()));
        // A missing attribute means both kinds of pages, whatever the flags held before; divides
        // and keepnext keep the present state instead.
        const int show = r.choice(Node, "show", cfFirstPage | cfOtherPages,
                                  {{"all", cfFirstPage | cfOtherPages}, {"first", cfFirstPage}, {"others", cfOtherPages}});
        // Clears the two page bits before setting the chosen ones, so that "first" does not leave
        // the bit of the other pages on. The remaining flags are kept.
        Cont.ContFlags = uint8_t((Cont.ContFlags & ~(cfFirstPage | cfOtherPages)) | show);
        if (r.flag(Node, "keepnext", Cont.KeepsWithNext()))
            Cont.ContFlags |= cfKeepWithNext;
        else
            Cont.ContFlags &= uint8_t(~cfKeepWithNext);
    }

    void clientSize(const pugi::xml_node& Node, TGrNode& N)
    {
        TTemplateBuilder::SetClientSize(N, r.number(Node, "width", 0, 0, MaxLength), r.number(Node, "height", 0, 0, MaxLength));
    }

    void font(const pugi::xml_node& Node, TFontSpec& Font)
    {
        // Without the attribute the font keeps its name; one that is present but blank is a fault,
        // not a way to ask for the default.
        if (r.has(Node, "font")) {
            Font.Name = r.text(Node, "font").trimmed();
            if (Font.Name.isEmpty())
                r.fail(Node, QStringLiteral("pusta nazwa czcionki (atrybut \"font\")."));
        }
        // The upper limit of 1000 also keeps the value inside 16 bits.
        Font.Size = int16_t(r.number(Node, "size", Font.Size, 1, 1000));
        Font.Color = r.colour(Node, "color", Font.Color);
        // Touches a bit only when its attribute is present: bold="0" takes bold away, while no
        // attribute leaves the style the font came with.
        auto style = [&](const char* Name, uint8_t Bit) {
            if (r.has(Node, Name))
                Font.Style = r.flag(Node, Name, false) ? (Font.Style | Bit) : (Font.Style & ~Bit);
        };
        style("bold", fsBold);
        style("italic", fsItalic);
        style("underline", fsUnderline);
        style("strike", fsStrikeOut);
    }

    // Held by reference, so the Reader must live as long as the Builder.
    const Reader& r;
};

// A description declared as Windows-1250 is turned into UTF-8 first; any other is UTF-8.
QByteArray asUtf8(const QByteArray& Description)
{
    static const QRegularExpression decl(QStringLiteral("^\\s*<\\?xml[^>]*encoding\\s*=\\s*[\"']([^\"']+)[\"']"));
    // Only the first 200 bytes are searched. Latin-1 gives every byte a character, so the search
    // works before the encoding is known. Text with no match at its very start, a byte order mark
    // in front included, is returned as it is.
    const QRegularExpressionMatch m = decl.match(QString::fromLatin1(Description.left(200)));
    if (m.hasMatch()) {
        const QString enc = m.captured(1).toLower();
        if (enc == QLatin1String("windows-1250") || enc == QLatin1String("cp1250"))
            return q7::fromCp1250(Description).toUtf8();
        if (enc != QLatin1String("utf-8") && enc != QLatin1String("utf8"))
            throw DescriptionError(1, QStringLiteral("nieobsługiwane kodowanie \"%1\" (UTF-8 albo windows-1250).").arg(m.captured(1)));
    }
    return Description;
}

}

namespace {

// Fragments: <fragment name="..."> under <template>, described once and put in at every
// <use fragment="..."/>, a fragment's own uses included.
void collectUses(pugi::xml_node Node, std::vector<pugi::xml_node>& Uses)
{
    // Only gathers the uses, so that the caller can change the tree after the walk and not during
    // it. A <use> is not searched inside.
    for (pugi::xml_node child : Node.children()) {
        if (child.type() != pugi::node_element)
            continue;
        if (qstrcmp(child.name(), "use") == 0)
            Uses.push_back(child);
        else
            collectUses(child, Uses);
    }
}

void expandUses(const Reader& R, pugi::xml_node Root, const std::map<QString, pugi::xml_node>& Fragments)
{
    // Each pass puts in one level of fragments; a fragment that uses itself never ends.
    for (int pass = 0;; ++pass) {
        // Gathered afresh in each pass, because the copies put in by the last one may bring uses
        // of their own. The fragments themselves are left out of the search and stay as written,
        // so each copy starts from the original text.
        std::vector<pugi::xml_node> uses;
        for (pugi::xml_node child : Root.children())
            if (child.type() == pugi::node_element && qstrcmp(child.name(), "fragment") != 0)
                collectUses(child, uses);
        if (uses.empty())
            return;
        for (pugi::xml_node use : uses) {
            R.allowOnly(use, {{"fragment"}});
            const QString name = R.text(use, "fragment").trimmed();
            const auto f = Fragments.find(name);
            if (f == Fragments.end())
                R.fail(use, QStringLiteral("nieznany fragment \"%1\".").arg(name));
            // Passes 0 to 31 put fragments in; a use still left in pass 32 is taken for a loop.
            // When A uses B and B uses A, each pass only swaps one use for the other and ends up
            // here. A chain nested deeper than 32 levels gets the same fault.
            if (pass >= 32)
                R.fail(use, QStringLiteral("fragment \"%1\" użyty w samym sobie.").arg(name));
            pugi::xml_node parent = use.parent();
            // Copying each part in front of the use keeps their order. The use marks the place and
            // can go only when the last part is in.
            for (pugi::xml_node part : f->second.children())
                parent.insert_copy_before(part, use);
            parent.remove_child(use);
        }
    }
}

// Removes every node of the names; returns how many went.
int omitNodes(pugi::xml_node Node, const QSet<QString>& Names, QSet<QString>& Found)
{
    int n = 0;
    for (pugi::xml_node child = Node.first_child(); child;) {
        // Taken before the child may be removed, since a removed node can no longer lead to its
        // neighbour.
        pugi::xml_node next = child.next_sibling();
        const bool isNode = child.type() == pugi::node_element &&
                            (qstrcmp(child.name(), "page") == 0 || qstrcmp(child.name(), "cont") == 0 ||
                             qstrcmp(child.name(), "table") == 0 || qstrcmp(child.name(), "field") == 0);
        const QString name = QString::fromUtf8(child.attribute("name").value()).trimmed();
        if (isNode && Names.contains(name)) {
            Found.insert(name);
            // Everything inside goes with the node and is not searched, so it adds one to the
            // count, and names that occur only in there do not get into Found. The loop goes on,
            // because several nodes may carry the same name.
            Node.remove_child(child);
            ++n;
        } else if (child.type() == pugi::node_element && qstrcmp(child.name(), "data") != 0) {
            // The data element is not entered: its <field> elements describe data, and omitting a
            // form field of the same name must leave them in place.
            n += omitNodes(child, Names, Found);
        }
        child = next;
    }
    return n;
}

void prepare(const Reader& R, pugi::xml_node Root, const QStringList& Omit)
{
    // Filled completely before any use is replaced, so a fragment may use one described further
    // down. The map holds handles into the tree, which stay usable until the fragments are removed
    // below.
    std::map<QString, pugi::xml_node> fragments;
    for (pugi::xml_node child = Root.child("fragment"); child; child = child.next_sibling("fragment")) {
        R.allowOnly(child, {{"name"}});
        const QString name = R.requiredName(child);
        if (fragments.count(name))
            R.fail(child, QStringLiteral("fragment \"%1\" opisany drugi raz.").arg(name));
        fragments[name] = child;
        // Catches a fragment that uses itself directly, even if no page uses it. Loops through
        // other fragments are left to the pass limit in expandUses().
        std::vector<pugi::xml_node> inner;
        collectUses(child, inner);
        for (pugi::xml_node use : inner)
            if (R.text(use, "fragment").trimmed() == name)
                R.fail(use, QStringLiteral("fragment \"%1\" użyty w samym sobie.").arg(name));
    }
    // A use directly under the root is refused before anything is put in, so a fragment supplies
    // only what stands inside a page or the data, never a whole page.
    for (pugi::xml_node child : Root.children("use"))
        R.unknownElement(child, Root);
    expandUses(R, Root, fragments);
    // The fragments are needed as sources until the expansion is over. They must be gone before
    // omitNodes(), or a name found only in a fragment would count as found, and before Builder,
    // which refuses the element.
    for (auto& [name, node] : fragments)
        Root.remove_child(node);
    if (Omit.isEmpty())
        return;
    QSet<QString> names, found;
    // Trimmed like the names in omitNodes(), so that both sides compare alike; the set also drops
    // repeated names.
    for (const QString& n : Omit)
        names.insert(n.trimmed());
    omitNodes(Root, names, found);
    for (const QString& n : std::as_const(names))
        if (!found.contains(n))
            throw DescriptionError(0, QStringLiteral("brak węzła \"%1\" do pominięcia.").arg(n));
}

}

std::unique_ptr<v5::TTemplateBuilder> BuildTemplate(const QByteArray& Description, const QStringList& Omit)
{
    const QByteArray text = asUtf8(Description);
    Reader reader(text);
    // The parser is told that the text is UTF-8, because a converted description still carries its
    // windows-1250 declaration.
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(text.constData(), size_t(text.size()), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed)
        throw DescriptionError(reader.lineAt(parsed.offset),
                               QStringLiteral("niepoprawny XML (%1).").arg(str(parsed.description())));
    pugi::xml_node root = doc.document_element();
    if (qstrcmp(root.name(), "template") != 0)
        reader.fail(root, QStringLiteral("oczekiwany element <template>, a jest <%1>.").arg(str(root.name())));
    prepare(reader, root, Omit);

    auto out = std::make_unique<v5::TTemplateBuilder>();
    // Shared with the function stored in ExtraSections below, which writes the data only when it
    // is called, after this function has returned. The data lives as long as that function does.
    auto data = std::make_shared<v5::TDataStruct>();
    Builder(reader).templateElement(root, *out, *data);
    out->ExtraSections = [data](v5::TIOBuffer& Buffer) { data->SaveToBuf(Buffer); };
    return out;
}

int Generate(const QString& DescriptionFile, const QString& OutFile, QString& Error, const QStringList& Omit)
{
    QFile in(DescriptionFile);
    if (!in.open(QIODevice::ReadOnly)) {
        Error = QStringLiteral("%1: nie można otworzyć opisu szablonu (%2).").arg(DescriptionFile, in.errorString());
        return 1;
    }
    const QByteArray bytes = in.readAll();
    in.close();
    // The template is built completely before SaveToFile() is called, so a faulty description does
    // not touch the output file. DescriptionError is a q7::Exception and has to be caught first:
    // its message goes with the name of the description, the others with that of the output file.
    try {
        BuildTemplate(bytes, Omit)->SaveToFile(OutFile);
    } catch (const DescriptionError& e) {
        Error = QStringLiteral("%1: %2").arg(DescriptionFile, e.message());
        return 1;
    } catch (const q7::Exception& e) {
        Error = QStringLiteral("%1: %2").arg(OutFile, e.message());
        return 1;
    } catch (const std::exception& e) {
        Error = QStringLiteral("%1: %2").arg(OutFile, QString::fromLocal8Bit(e.what()));
        return 1;
    }
    return 0;
}

}
