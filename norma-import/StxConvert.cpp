#include "StxConvert.h"

#include <Q7CUnits.h>
#include <Q7CXml.h>

#include <q7/codec.h>
#include <q7/currency.h>
#include <q7/exception.h>
#include <q7/numtext.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QPair>
#include <QStringList>

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <vector>

namespace stx {

namespace {

const QString LineBreak = QStringLiteral("\n\r");

// Input ids beyond this are not ids of a real estimate; they would only make the table huge.
constexpr int MaxInputId = 9999999;
// Chapters nested deeper than this are refused rather than walked without end.
constexpr int MaxChapterDepth = 32;

// A failure that ends the conversion with a false result.
class EStxFail : public q7::Exception {
    using q7::Exception::Exception;
};

[[noreturn]] void fail(const QString& message)
{
    throw EStxFail(message);
}

QString missingNode(const char* name)
{
    return QStringLiteral("Dokument nie zawiera węzła o nazwie <") + QLatin1String(name) + u'>';
}

// Blanks and control characters off both ends.
QString trimCtrl(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 0x20)
        ++b;
    while (e > b && s[e - 1].unicode() <= 0x20)
        --e;
    return s.mid(b, e - b);
}

bool isNumber(const QString& text)
{
    double v = 0;
    return q7::tryStrToFloat(text, v);
}

// ---- Reading the Norma document ---------------------------------------------------------

bool isNamed(const pugi::xml_node& n, const char* name)
{
    return n.type() == pugi::node_element && qstricmp(n.name(), name) == 0;
}

// Values never carry a NUL: the texts leave the plug-in zero-terminated.
QString withoutNul(QString s)
{
    s.remove(QChar(u'\0'));
    return s;
}

// A character or entity reference at p (which points at "&"): appends what it stands for
// and returns the bytes it takes; 0 when it is none of the five predefined entities or a
// reference to a character other than NUL (the "&" then stays as it is).
qsizetype readReference(const char* p, const char* end, QString& out)
{
    static const struct { const char* text; qsizetype len; char16_t ch; } named[] = {
        {"&amp;", 5, u'&'}, {"&lt;", 4, u'<'}, {"&gt;", 4, u'>'}, {"&quot;", 6, u'"'}, {"&apos;", 6, u'\''},
    };
    const qsizetype avail = end - p;
    if (avail >= 2 && p[1] != '#') {
        for (const auto& n : named)
            if (avail >= n.len && std::memcmp(p, n.text, size_t(n.len)) == 0) {
                out += QChar(n.ch);
                return n.len;
            }
        return 0;
    }
    const char* q = p + 2;
    const bool hex = q < end && *q == 'x';
    if (hex)
        ++q;
    char32_t cp = 0;
    bool any = false;
    for (; q < end; ++q) {
        const char c = *q;
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        if (d < 0)
            break;
        any = true;
        cp = cp * (hex ? 16 : 10) + char32_t(d);
        if (cp > 0x10FFFF)
            return 0;
    }
    if (!any || q >= end || *q != ';' || cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    out += QString::fromUcs4(&cp, 1);
    return q + 1 - p;
}

// A value as the parser keeps it (UTF-8, references unexpanded) as text.
QString fromXmlValue(const char* v, bool expand)
{
    const char* p = v;
    const char* end = v + std::strlen(v);
    if (!expand)
        return QString::fromUtf8(p, end - p);
    QString out;
    while (p < end) {
        const char* amp = static_cast<const char*>(std::memchr(p, '&', size_t(end - p)));
        const char* runEnd = amp ? amp : end;
        out += QString::fromUtf8(p, runEnd - p);
        p = runEnd;
        if (!amp)
            break;
        const qsizetype used = readReference(p, end, out);
        if (used > 0) {
            p += used;
        } else {
            out += u'&';
            ++p;
        }
    }
    return out;
}

bool isText(const pugi::xml_node& n)
{
    return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

// The text of an element: the value of its first child (adjacent text and CDATA sections
// joined); empty when it has none.
QString textOf(const pugi::xml_node& n)
{
    pugi::xml_node child = n.first_child();
    if (!child)
        return {};
    if (!isText(child))
        return withoutNul(fromXmlValue(child.value(), true));
    QString value;
    for (; child && isText(child); child = child.next_sibling())
        value += fromXmlValue(child.value(), child.type() == pugi::node_pcdata);
    return withoutNul(value);
}

QString attrOf(const pugi::xml_node& n, const char* name)
{
    for (const pugi::xml_attribute& a : n.attributes())
        if (qstricmp(a.name(), name) == 0)
            return withoutNul(fromXmlValue(a.value(), true));
    return {};
}

bool hasAttr(const pugi::xml_node& n, const char* name)
{
    for (const pugi::xml_attribute& a : n.attributes())
        if (qstricmp(a.name(), name) == 0)
            return true;
    return false;
}

// Calls f for every node below root in document order, without recursion (a hostile file
// may nest elements as deep as it likes); f returns false to stop.
template <typename F>
void walk(const pugi::xml_node& root, F f)
{
    pugi::xml_node n = root.first_child();
    while (n) {
        if (!f(n))
            return;
        if (n.first_child()) {
            n = n.first_child();
            continue;
        }
        while (!n.next_sibling()) {
            n = n.parent();
            if (!n || n == root)
                return;
        }
        n = n.next_sibling();
    }
}

pugi::xml_node firstNamed(const pugi::xml_node& root, const char* name)
{
    pugi::xml_node found;
    walk(root, [&](const pugi::xml_node& n) {
        if (isNamed(n, name)) {
            found = n;
            return false;
        }
        return true;
    });
    return found;
}

std::vector<pugi::xml_node> allNamed(const pugi::xml_node& root, const char* name)
{
    std::vector<pugi::xml_node> out;
    walk(root, [&](const pugi::xml_node& n) {
        if (isNamed(n, name))
            out.push_back(n);
        return true;
    });
    return out;
}

// Whether an element holds anything: a non-blank text or any child element.
bool hasContent(const pugi::xml_node& n)
{
    for (const pugi::xml_node& c : n.children())
        if (c.type() == pugi::node_element)
            return true;
    return !trimCtrl(textOf(n)).isEmpty();
}

bool intIs(const QString& text, int expected)
{
    int v = 0;
    return q7::tryStrToInt(trimCtrl(text), v) && v == expected;
}

// ---- The estimate XML written -----------------------------------------------------------

// One element of the output: attributes in writing order (values unescaped), then either a
// text or child elements.
struct XElem {
    QString Name;
    QList<QPair<QString, QString>> Attrs;
    bool HasText = false;
    QString Text;
    std::vector<XElem> Children;

    explicit XElem(QString name) : Name(std::move(name)) {}
    XElem& attr(const QString& name, const QString& value)
    {
        Attrs.append({name, value});
        return *this;
    }
    XElem& add(XElem e)
    {
        Children.push_back(std::move(e));
        return Children.back();
    }
    static XElem text(const QString& name, const QString& value)
    {
        XElem e(name);
        e.HasText = true;
        e.Text = value;
        return e;
    }
};

void writeElem(QIODevice& out, const XElem& e)
{
    QString tag = e.Name;
    for (const auto& a : e.Attrs)
        // Line breaks as character references: a multi-line title value keeps its lines.
        tag += u' ' + a.first + u'=' + XmlQuotedAttr(trimCtrl(a.second), true);
    XmlBeginTag(out, tag);
    if (e.HasText)
        WriteXmlLines(out, XmlEscape(e.Text));
    for (const XElem& c : e.Children)
        writeElem(out, c);
    XmlEndTag(out, e.Name);
}

// ---- The conversion ---------------------------------------------------------------------

struct TInput {
    int Kind = 0;      // 0: a type the estimate has no place for
    QString Type;      // the Typ of the file, for messages
    QString Code;      // at most 7 characters
    int Postfix = 0;
    int Unit = 0;
    QString Name;
    QString Price;     // as written in the file (a number)
};

enum { ovKoszty, ovZaopatrzenie, ovZysk };
using TOverheads = std::array<double, 3>;

class TConverter {
public:
    explicit TConverter(const pugi::xml_node& doc) : m_doc(doc) {}
    QByteArray run();
    const QStringList& warnings() const { return m_warnings; }

private:
    void header();
    void titlePage();
    void registerOfInputs();
    void overheads();
    QString overheadType0(const pugi::xml_node& e);
    QString overheadType1(const pugi::xml_node& e);
    void chapters();
    XElem chapter(const pugi::xml_node& dzial, int depth);
    XElem inputRow(const pugi::xml_node& e);
    std::vector<XElem> coefficients(const pugi::xml_node& e);
    QByteArray document();
    void warn(const QString& text);

    pugi::xml_node m_doc;
    QString m_description;
    XElem m_titleValues{QStringLiteral("WARTOSCI")};
    std::vector<XElem> m_registerLines;
    std::vector<XElem> m_overheadLines;
    std::vector<XElem> m_chapters;
    std::map<int, TInput> m_inputs;
    // Per kind and code: the postfix of each distinct input (by name and unit).
    QHash<QString, QHash<QString, int>> m_codeUsers;
    std::array<int, 3> m_counters{0, 0, 0};
    q7::Currency m_labourRate;
    QString m_vat = QStringLiteral("7");
    TOverheads m_ovR{}, m_ovM{}, m_ovS{};
    int m_overheadFlags = 0;
    bool m_wholeInvestment = false;
    QStringList m_warnings;
};

void TConverter::warn(const QString& text)
{
    if (!m_warnings.contains(text))
        m_warnings.append(text);
}

QByteArray TConverter::run()
{
    header();
    titlePage();
    registerOfInputs();
    overheads();
    chapters();
    if (m_wholeInvestment) {
        XElem mi(QStringLiteral("NARZUT"));
        mi.attr(QStringLiteral("symbol"), QStringLiteral("MI"))
            .attr(QStringLiteral("flagi"), QStringLiteral("0"))
            .attr(QStringLiteral("stawka"), QStringLiteral("0"))
            .attr(QStringLiteral("utrudnienia"), QStringLiteral("0"))
            .attr(QStringLiteral("koszty"), q7::formatFloat(QStringLiteral("#0.####"), m_ovM[ovKoszty]))
            .attr(QStringLiteral("zaopatrzenie"), q7::formatFloat(QStringLiteral("#0.####"), m_ovM[ovZaopatrzenie]))
            .attr(QStringLiteral("zysk"), q7::formatFloat(QStringLiteral("#0.####"), m_ovM[ovZysk]));
        m_overheadLines.push_back(std::move(mi));
        m_overheadFlags |= 0x40;
    }
    return document();
}

void TConverter::header()
{
    const pugi::xml_node h = firstNamed(m_doc, "NAGLOWEK");
    if (!h)
        fail(missingNode("NAGLOWEK"));
    for (const pugi::xml_node& c : h.children())
        if (isNamed(c, "OpisKosztorysu"))
            m_description = textOf(c);
}

void TConverter::titlePage()
{
    const pugi::xml_node t = firstNamed(m_doc, "STR_TYTUL");
    if (!t)
        fail(missingNode("STR_TYTUL"));
    auto value = [](const QString& name, const QString& text) {
        return XElem(name).attr(QStringLiteral("wartosc"), text);
    };
    QString companyName, companyAddress, investmentName, investmentAddress, investorName, investorAddress,
        contractorName, contractorAddress;
    for (const pugi::xml_node& c : t.children()) {
        if (isNamed(c, "NazwaKosztorysu"))
            m_titleValues.add(value(QStringLiteral("KOSZTORYS_TYP"), textOf(c)));
        else if (isNamed(c, "BranzaInwestycji"))
            m_titleValues.add(value(QStringLiteral("KOSZTORYS_BRANZA"), textOf(c)));
        else if (isNamed(c, "DataSporz"))
            m_titleValues.add(value(QStringLiteral("KOSZTORYS_DATA"), textOf(c)));
        else if (isNamed(c, "NazwaFirmy"))
            companyName = textOf(c);
        else if (isNamed(c, "AdresFirmy"))
            companyAddress = textOf(c);
        else if (isNamed(c, "NazwaInwestycji"))
            investmentName = textOf(c);
        else if (isNamed(c, "AdresInwestycji"))
            investmentAddress = textOf(c);
        else if (isNamed(c, "NazwaInwestora"))
            investorName = textOf(c);
        else if (isNamed(c, "AdresInwestora"))
            investorAddress = textOf(c);
        else if (isNamed(c, "NazwaWykonawcyRob"))
            contractorName = textOf(c);
        else if (isNamed(c, "AdresWykonawcyRob"))
            contractorAddress = textOf(c);
    }
    const pugi::xml_node w = firstNamed(m_doc, "WartoscKosztorysu");
    if (!w)
        fail(missingNode("WartoscKosztorysu"));
    m_titleValues.add(value(QStringLiteral("KOSZTORYS_WARTOSC"), textOf(w)));

    auto nameAndAddress = [](const QString& name, const QString& address) {
        return trimCtrl(name).isEmpty() ? address : name + LineBreak + address;
    };
    m_titleValues.add(value(QStringLiteral("KOSZTORYS_INWESTOR"), nameAndAddress(investorName, investorAddress)));
    m_titleValues.add(value(QStringLiteral("KOSZTORYS_TYTUL"), nameAndAddress(investmentName, investmentAddress)));
    m_titleValues.add(
        value(QStringLiteral("KOSZTORYS_WYKONAWCA"), nameAndAddress(contractorName, contractorAddress)));
}

int kindOfType(int typ)
{
    switch (typ) {
    case 77: return nkMaterial;
    case 82: return nkLabour;
    case 83: return nkEquipment;
    default: return 0;
    }
}

int counterIndex(int kind)
{
    switch (kind) {
    case nkLabour: return 0;
    case nkMaterial: return 1;
    case nkEquipment: return 2;
    default: return -1;
    }
}

void TConverter::registerOfInputs()
{
    const std::vector<pugi::xml_node> list = allNamed(m_doc, "RMS_KOSZT");
    if (list.empty())
        fail(QStringLiteral("Dokument nie zawiera węzłów o nazwie <RMS_KOSZT>"));
    // The estimate numbers an input written with int 0 as the next one, which a later input's
    // own id may then repeat: the input with id 0 (or none) is numbered past every id.
    int topId = 0;
    for (const pugi::xml_node& e : list) {
        int id = 0;
        if (q7::tryStrToInt(trimCtrl(attrOf(e, "id")), id) && id <= MaxInputId)
            topId = std::max(topId, id);
    }
    for (const pugi::xml_node& e : list) {
        // A missing id counts as 0; a present one must be a sensible number.
        const QString idText = trimCtrl(attrOf(e, "id"));
        int id = 0;
        if (hasAttr(e, "id") && (!q7::tryStrToInt(idText, id) || id < 0 || id > MaxInputId))
            fail(QStringLiteral("Niepoprawny identyfikator nakładu <") + idText
                 + QStringLiteral("> w węźle <RMS_KOSZT>"));
        if (m_inputs.count(id))
            fail(QStringLiteral("Nakład o identyfikatorze <%1> występuje w kosztorysie więcej niż raz").arg(id));
        const int number = id > 0 ? id : topId + 1;

        TInput in;
        in.Type = trimCtrl(attrOf(e, "Typ"));
        in.Kind = kindOfType(q7::strToIntDef(in.Type, 0));
        QString codeText, unitText, priceText;
        for (const pugi::xml_node& c : e.children()) {
            if (isNamed(c, "Nazwa"))
                in.Name = textOf(c);
            else if (isNamed(c, "idxETO"))
                codeText = textOf(c);
            else if (isNamed(c, "jMiary"))
                unitText = textOf(c);
            else if (isNamed(c, "CenaJedn"))
                priceText = textOf(c);
        }

        QString code = trimCtrl(codeText);
        // A control character inside a code would not survive the estimate file: refused here,
        // not turned into an estimate that does not open.
        if (std::any_of(code.cbegin(), code.cend(), [](QChar ch) { return ch.unicode() < 0x20; })) {
            QString shown = code;
            for (QChar& ch : shown)
                if (ch.unicode() < 0x20)
                    ch = u'?';
            fail(QStringLiteral("Niedozwolony znak sterujący w kodzie <%1> w nakładzie <%2>").arg(shown).arg(id));
        }
        if (code.isEmpty()) {
            const int k = counterIndex(in.Kind);
            if (k < 0)
                fail(QStringLiteral("Nieznany typ nakładu"));
            code = QString::number(++m_counters[size_t(k)]).rightJustified(3, u'0');
        }
        code.replace(u'-', u'0');
        code = code == QLatin1String("8888888") ? QStringLiteral("9999999") : code.left(EtoCodeLength);
        in.Code = code;

        QString unit = trimCtrl(unitText);
        const QString lower = unit.toLower();
        if (lower == QLatin1String("szt"))
            unit = QStringLiteral("szt.");
        else if (lower == QLatin1String("kpl"))
            unit = QStringLiteral("kpl.");
        else if (lower == QLatin1String("ark"))
            unit = QStringLiteral("ark.");
        else if (unit == QLatin1String("100 szt."))
            unit = QStringLiteral("100szt.");
        try {
            in.Unit = UnitCode(unit);
        } catch (const q7::Exception&) {
            fail(QStringLiteral("Nieznana jednostka <%1> w nakładzie <%2>").arg(unit).arg(id));
        }

        // The estimate reader takes the price as a number: an empty one is no price.
        QString price = trimCtrl(priceText);
        if (price.isEmpty())
            price = QStringLiteral("0");
        q7::Currency value;
        if (!q7::tryStrToCurr(price, value))
            fail(QStringLiteral("Niepoprawna cena <%1> w nakładzie <%2>").arg(price).arg(id));
        in.Price = price;
        if (in.Kind == nkLabour) {
            if (m_labourRate != q7::Currency())
                fail(QStringLiteral("W kosztorysie występuje kilka stawek za r-g"));
            m_labourRate = value;
        }

        // The estimate has no place for an input of another type: it stays out of the
        // register, and a row that uses it is refused.
        if (in.Kind == 0) {
            warn(QStringLiteral("Pominięto nakład <%1> (identyfikator <%2>) nieobsługiwanego typu <%3>")
                     .arg(in.Name, QString::number(id), in.Type));
            m_inputs.emplace(id, std::move(in));
            continue;
        }

        // Inputs sharing a kind and a code are told apart by the postfix; the same name and
        // unit mean the same input.
        QHash<QString, int>& users = m_codeUsers[QString::number(in.Kind) + u'\x1f' + in.Code];
        const QString key = in.Name.toCaseFolded() + u'\x1f' + QString::number(in.Unit);
        const auto known = users.constFind(key);
        in.Postfix = known != users.constEnd() ? *known : int(users.size());
        if (known == users.constEnd())
            users.insert(key, in.Postfix);

        XElem line(QStringLiteral("RMS"));
        line.attr(QStringLiteral("typ"), QString::number(in.Kind))
            .attr(QStringLiteral("int"), QString::number(number))
            .attr(QStringLiteral("kod"), in.Code + u'-' + QString::number(in.Postfix))
            .attr(QStringLiteral("lokalny"), QStringLiteral("2"))
            .attr(QStringLiteral("nazwa"), in.Name)
            .attr(QStringLiteral("jm"), UnitName(in.Unit))
            .attr(QStringLiteral("cena"), in.Price);
        m_registerLines.push_back(std::move(line));
        m_inputs.emplace(id, std::move(in));
    }
}

QString attrReport(const QString& name, const QString& value)
{
    return QStringLiteral("Nieobsługiwany atrybut narzutów <") + name + QStringLiteral("=\"") + value
        + QStringLiteral("\">");
}

QString childReport(const pugi::xml_node& c)
{
    return QStringLiteral("Nieobsługiwany atrybut narzutów <") + QString::fromUtf8(c.name()) + u'>';
}

// The checks of attributes both overhead types share; an empty text when all hold.
QString checkOverheadAttrs(const pugi::xml_node& e, int wcenieJedn)
{
    const QString procentowo = attrOf(e, "Procentowo");
    if (!intIs(procentowo, 1))
        return QStringLiteral("Nieobsługiwana tryb procentowy narzutów <") + procentowo + u'>';
    const QString wrach = attrOf(e, "WRach100");
    if (!intIs(wrach, 0))
        return attrReport(QStringLiteral("WRach100"), wrach);
    const QString wcenie = attrOf(e, "WcenieJedn");
    if (!intIs(wcenie, wcenieJedn))
        return attrReport(QStringLiteral("WcenieJedn"), wcenie);
    return {};
}

// The checks of the children both types share (KosztyOgolne, NumerOkresuRozl); true when
// the child is one of them, with report set when it does not hold.
bool commonOverheadChild(const pugi::xml_node& c, QString& report)
{
    if (isNamed(c, "KosztyOgolne")) {
        if (!intIs(textOf(c), 0))
            report = attrReport(QStringLiteral("KosztyOgolne"), textOf(c));
        return true;
    }
    if (isNamed(c, "NumerOkresuRozl")) {
        if (!intIs(textOf(c), -1))
            report = attrReport(QStringLiteral("NumerOkresuRozl"), textOf(c));
        return true;
    }
    return false;
}

QString TConverter::overheadType0(const pugi::xml_node& e)
{
    // An overhead on the sum of the inputs: only VAT.
    const QString liczba = attrOf(e, "Liczba");
    if (!intIs(liczba, 1))
        return QStringLiteral("Nieobsługiwana liczba narzutów <") + liczba + u'>';
    QString report = checkOverheadAttrs(e, 0);
    if (!report.isEmpty())
        return report;
    const QString onlyVat =
        QStringLiteral("Narzut typu 0 (zero/liczony od sumy wartości RMS) może mieć tylko nazwę \"VAT\"");
    QString name;
    double value = 0;
    for (const pugi::xml_node& c : e.children()) {
        if (c.type() != pugi::node_element)
            continue;
        if (isNamed(c, "Nazwa")) {
            name = trimCtrl(textOf(c));
            if (name.compare(QLatin1String("Vat"), Qt::CaseInsensitive) != 0)
                return onlyVat;
        } else if (isNamed(c, "Wartosc")) {
            if (!q7::tryStrToFloat(textOf(c), value))
                return attrReport(QStringLiteral("Wartosc"), textOf(c));
        } else if (isNamed(c, "LiczRazem")) {
            if (!intIs(textOf(c), 1))
                return attrReport(QStringLiteral("LiczRazem"), textOf(c));
        } else if (isNamed(c, "LiczRobo") || isNamed(c, "LiczMat") || isNamed(c, "LiczSprz")) {
            continue;
        } else if (commonOverheadChild(c, report)) {
            if (!report.isEmpty())
                return report;
        } else if (hasContent(c)) {
            return childReport(c);
        }
    }
    if (name.compare(QLatin1String("Vat"), Qt::CaseInsensitive) != 0)
        return onlyVat;
    m_vat = q7::floatToStr(value);
    m_overheadFlags |= 0x10;
    return {};
}

QString TConverter::overheadType1(const pugi::xml_node& e)
{
    // Percent overheads on labour, materials and equipment.
    QString report = checkOverheadAttrs(e, 1);
    if (!report.isEmpty())
        return report;
    // Name and value first, so that the order of the children does not matter.
    QString name;
    QString valueText;
    for (const pugi::xml_node& c : e.children()) {
        if (isNamed(c, "Nazwa"))
            name = trimCtrl(textOf(c));
        else if (isNamed(c, "Wartosc"))
            valueText = textOf(c);
    }
    double value = 0;
    if (!trimCtrl(valueText).isEmpty() && !q7::tryStrToFloat(valueText, value))
        return attrReport(QStringLiteral("Wartosc"), valueText);
    int slot = -1;
    if (name.compare(QStringLiteral("Koszty pośrednie"), Qt::CaseInsensitive) == 0)
        slot = ovKoszty;
    else if (name.compare(QStringLiteral("Koszty zaopatrzenia"), Qt::CaseInsensitive) == 0
             || name.compare(QStringLiteral("Koszty zakupu"), Qt::CaseInsensitive) == 0)
        slot = ovZaopatrzenie;
    else if (name.compare(QStringLiteral("Zysk"), Qt::CaseInsensitive) == 0)
        slot = ovZysk;

    // Applied only when the whole element holds.
    std::vector<TOverheads*> targets;
    auto target = [&](const pugi::xml_node& c, const char* childName, TOverheads& ov, bool alsoB) -> QString {
        const QString t = trimCtrl(textOf(c));
        if (intIs(t, 87) || (alsoB && intIs(t, 66))) {
            if (slot < 0)
                return QStringLiteral("Nieznana nazwa narzutów <") + name + u'>';
            targets.push_back(&ov);
            return {};
        }
        if (intIs(t, 0))
            return {};
        return attrReport(QLatin1String(childName), textOf(c));
    };
    for (const pugi::xml_node& c : e.children()) {
        if (c.type() != pugi::node_element || isNamed(c, "Nazwa") || isNamed(c, "Wartosc"))
            continue;
        if (isNamed(c, "LiczRazem")) {
            if (!intIs(textOf(c), 0))
                report = attrReport(QStringLiteral("LiczRazem"), textOf(c));
        } else if (isNamed(c, "LiczRobo")) {
            report = target(c, "LiczRobo", m_ovR, false);
        } else if (isNamed(c, "LiczMat")) {
            report = target(c, "LiczMat", m_ovM, true);
        } else if (isNamed(c, "LiczSprz")) {
            report = target(c, "LiczSprz", m_ovS, false);
        } else if (!commonOverheadChild(c, report) && hasContent(c)) {
            report = childReport(c);
        }
        if (!report.isEmpty())
            return report;
    }
    for (TOverheads* ov : targets)
        (*ov)[size_t(slot)] = value;
    return {};
}

void TConverter::overheads()
{
    const std::vector<pugi::xml_node> list = allNamed(m_doc, "NARZUTY");
    if (list.empty())
        fail(missingNode("NARZUTY"));
    m_ovR = {};
    m_ovS = {};
    for (const pugi::xml_node& e : list) {
        const QString typ = trimCtrl(attrOf(e, "Typ"));
        QString report;
        if (typ == QLatin1String("0"))
            report = overheadType0(e);
        else if (typ == QLatin1String("1"))
            report = overheadType1(e);
        else
            fail(QStringLiteral("Nieobsługiwany typ narzutów <") + typ + u'>');
        // An overhead the program cannot take is left out; the caller is told.
        if (!report.isEmpty())
            warn(report);
    }
    auto line = [](const QString& symbol, const QString& rate, const TOverheads& ov) {
        XElem e(QStringLiteral("NARZUT"));
        e.attr(QStringLiteral("symbol"), symbol)
            .attr(QStringLiteral("flagi"), QStringLiteral("1"))
            .attr(QStringLiteral("stawka"), rate)
            .attr(QStringLiteral("utrudnienia"), QStringLiteral("0"))
            .attr(QStringLiteral("koszty"), q7::formatFloat(QStringLiteral("#0.####"), ov[ovKoszty]))
            .attr(QStringLiteral("zaopatrzenie"), q7::formatFloat(QStringLiteral("#0.####"), ov[ovZaopatrzenie]))
            .attr(QStringLiteral("zysk"), q7::formatFloat(QStringLiteral("#0.####"), ov[ovZysk]));
        return e;
    };
    m_overheadLines.push_back(line(QStringLiteral("R"), q7::floatToStr(m_labourRate.toDouble()), m_ovR));
    m_overheadLines.push_back(line(QStringLiteral("M"), QStringLiteral("0"), m_ovM));
    m_overheadLines.push_back(line(QStringLiteral("S"), QStringLiteral("0"), m_ovS));
}

void TConverter::chapters()
{
    const pugi::xml_node list = firstNamed(m_doc, "DzialyPozycje");
    if (!list)
        fail(missingNode("DzialyPozycje"));
    for (const pugi::xml_node& c : list.children()) {
        if (isNamed(c, "DZIAL"))
            m_chapters.push_back(chapter(c, 1));
        else if (isNamed(c, "POZYCJA"))
            fail(QStringLiteral("-a-"));
    }
}

// A position being converted: its element with the head, its input rows and coefficients.
struct TOpenPosition {
    XElem Element{QStringLiteral("ELEMENT")};
    std::vector<XElem> Rows;
    std::vector<XElem> Coefficients;
    QString Multiplicity = QStringLiteral("1");
};

XElem TConverter::chapter(const pugi::xml_node& dzial, int depth)
{
    if (depth > MaxChapterDepth)
        fail(QStringLiteral("Działy kosztorysu są zagnieżdżone głębiej niż na %1 poziomach").arg(MaxChapterDepth));
    XElem ch(QStringLiteral("ELEMENT"));
    ch.attr(QStringLiteral("typ"), QStringLiteral("ROZDZIAL"));
    QString title;

    std::unique_ptr<TOpenPosition> pos;
    auto close = [&] {
        if (!pos)
            return;
        std::vector<XElem> coefs = std::move(pos->Coefficients);
        if (pos->Multiplicity != QLatin1String("1")) {
            XElem k(QStringLiteral("WSPOLCZYNNIK"));
            k.attr(QStringLiteral("opis"), QStringLiteral("Krotność"))
                .attr(QStringLiteral("tabela"), QString())
                .attr(QStringLiteral("opcje"), QStringLiteral("RMS"))
                .attr(QStringLiteral("wartosc"), pos->Multiplicity);
            coefs.push_back(std::move(k));
        }
        XElem& tnak = pos->Element.add(XElem(QStringLiteral("TNAK")));
        for (XElem& r : pos->Rows)
            tnak.add(std::move(r));
        if (!coefs.empty()) {
            XElem& w = pos->Element.add(XElem(QStringLiteral("WSPOLCZYNNIKI")));
            for (XElem& k : coefs)
                w.add(std::move(k));
        }
        ch.add(std::move(pos->Element));
        pos.reset();
    };
    auto outside = [&](const char* name) {
        fail(QStringLiteral("Węzeł <") + QLatin1String(name) + QStringLiteral("> poza pozycją w dziale <")
             + trimCtrl(title) + u'>');
    };

    for (const pugi::xml_node& c : dzial.children()) {
        if (isNamed(c, "NazwaDzialu")) {
            title = textOf(c);
            ch.add(XElem::text(QStringLiteral("TYTUL"), title));
        } else if (isNamed(c, "POZYCJA")) {
            close();
            pos = std::make_unique<TOpenPosition>();
            XElem& el = pos->Element;
            el.attr(QStringLiteral("typ"), QStringLiteral("POZYCJA")).attr(QStringLiteral("rodzaj"), QStringLiteral("STANDARDOWA"));
            QString quantity;
            bool hasUnit = false;
            QString question;
            int unitCode = 0;
            auto setUnit = [&](const QString& text) {
                const QString t = trimCtrl(text);
                int n = 0;
                if (!t.isEmpty() && !q7::tryStrToInt(t, n))
                    fail(QStringLiteral("Niepoprawny numer jednostki obmiaru <") + t + u'>');
                if (n < 0 || n >= UnitCount)
                    fail(QStringLiteral("Numer jednostki obmiaru <%1> spoza zakresu 0..%2").arg(n).arg(UnitCount - 1));
                const QString unknown = QStringLiteral("W kosztorysie wystąpiły nieznane jednostki obmiaru.\n\rPrzyjęto 1 kpl.");
                if (n == 0) {
                    warn(unknown);
                    n = UnitCode(QStringLiteral("kpl."));
                }
                if (n == 101) {
                    n = UnitCode(QStringLiteral("szt."));
                    question = QStringLiteral("Ilość odcinków");
                } else if (n == 108) {
                    n = UnitCode(QStringLiteral("kpl."));
                    question = QStringLiteral("Ilość pomiarów");
                } else {
                    question = QStringLiteral("Obmiar");
                }
                unitCode = n == 105 ? UnitCode(QStringLiteral("szt.")) : n;
                // A unit number the table has no symbol for: the estimate could not be opened.
                if (!IsUnitCode(unitCode)) {
                    warn(unknown);
                    unitCode = UnitCode(QStringLiteral("kpl."));
                }
                hasUnit = true;
            };
            for (const pugi::xml_node& pc : c.children()) {
                if (isNamed(pc, "Opisy")) {
                    for (const pugi::xml_node& o : pc.children()) {
                        if (isNamed(o, "NazwaKatalogu")) {
                            const QString name = trimCtrl(textOf(o));
                            XElem basis(QStringLiteral("PODSTAWA"));
                            if (name.isEmpty()) {
                                basis.attr(QStringLiteral("katalog"), QStringLiteral("Pozycja"))
                                    .attr(QStringLiteral("tabela"), QStringLiteral("własna"))
                                    .attr(QStringLiteral("wlasna"), QStringLiteral("TAK"));
                            } else {
                                // "KNR 2-02 0101-01": the catalogue, then the table's digits.
                                const QString t = u' ' + name;
                                const qsizetype blank = t.lastIndexOf(u' ');
                                QString table;
                                for (qsizetype i = blank + 1; i < t.size(); ++i)
                                    if (t[i].isDigit() && t[i].unicode() < 128)
                                        table += t[i];
                                basis.attr(QStringLiteral("katalog"), t.left(blank + 1).trimmed())
                                    .attr(QStringLiteral("tabela"), table);
                            }
                            el.add(std::move(basis));
                        } else if (isNamed(o, "Opis")) {
                            el.add(XElem::text(QStringLiteral("TYTUL"), textOf(o)));
                        } else if (isNamed(o, "IndeksJednObmiaru")) {
                            setUnit(textOf(o));
                        }
                    }
                } else if (isNamed(pc, "WartosciPoz")) {
                    for (const pugi::xml_node& v : pc.children()) {
                        if (isNamed(v, "WartObmiaru"))
                            quantity = trimCtrl(textOf(v));
                        else if (isNamed(v, "Krotnosc"))
                            pos->Multiplicity = trimCtrl(textOf(v));
                    }
                }
            }
            if (!hasUnit)
                setUnit(QString());
            // The estimate reader needs numbers here.
            if (quantity.isEmpty())
                quantity = QStringLiteral("0");
            if (!isNumber(quantity))
                fail(QStringLiteral("Niepoprawna wartość obmiaru <") + quantity + u'>');
            if (pos->Multiplicity.isEmpty())
                pos->Multiplicity = QStringLiteral("1");
            if (!isNumber(pos->Multiplicity))
                fail(QStringLiteral("Niepoprawna krotność pozycji <") + pos->Multiplicity + u'>');
            XElem obm(QStringLiteral("OBM"));
            obm.attr(QStringLiteral("pytanie_kod"), QStringLiteral("0"))
                .attr(QStringLiteral("pytanie"), question)
                .attr(QStringLiteral("jm_kod"), QString::number(unitCode))
                .attr(QStringLiteral("normatyw"), QStringLiteral("1"))
                .attr(QStringLiteral("obmiar"), quantity);
            el.add(XElem(QStringLiteral("TOBM"))).add(std::move(obm));
        } else if (isNamed(c, "RMS_POZ")) {
            if (!pos)
                outside("RMS_POZ");
            pos->Rows.push_back(inputRow(c));
        } else if (isNamed(c, "WSP_RMS")) {
            if (!pos)
                outside("WSP_RMS");
            pos->Coefficients = coefficients(c);
        } else if (isNamed(c, "DZIAL")) {
            close();
            ch.add(chapter(c, depth + 1));
        }
    }
    close();
    return ch;
}

XElem TConverter::inputRow(const pugi::xml_node& e)
{
    const QString idText = trimCtrl(attrOf(e, "id"));
    int id = 0;
    if (!q7::tryStrToInt(idText, id) || !m_inputs.count(id))
        fail(QStringLiteral("Nakład pozycji o identyfikatorze <") + idText
             + QStringLiteral("> nie występuje w węźle <RMS_KOSZT>"));
    const TInput& in = m_inputs.at(id);
    if (in.Kind == 0)
        fail(QStringLiteral("Nakład pozycji o identyfikatorze <%1> ma nieobsługiwany typ <%2>; "
                            "obsługiwane są typy 82 (robocizna), 77 (materiały) i 83 (sprzęt)")
                 .arg(idText, in.Type));

    int flags = 16;
    bool hasNorm = false;
    QString norm, sign;
    for (const pugi::xml_node& c : e.children()) {
        const QString t = trimCtrl(textOf(c));
        if (isNamed(c, "NormaZuzycia")) {
            norm = t.isEmpty() ? QStringLiteral("0") : t;
            if (!isNumber(norm))
                fail(QStringLiteral("Niepoprawna norma zużycia <") + norm + QStringLiteral("> nakładu <")
                     + idText + u'>');
            hasNorm = true;
        } else if (isNamed(c, "CaloscInw")) {
            if (t == QLatin1String("1")) {
                m_wholeInvestment = true;
                sign = QStringLiteral("I");
            } else if (t != QLatin1String("0")) {
                fail(QStringLiteral("Parametr (CaloscInw=\"") + t + QStringLiteral("\") bez obsługi"));
            }
        } else if (isNamed(c, "WliczDoPomocn")) {
            if (t != QLatin1String("1"))
                flags |= 0x100000;
        } else if (isNamed(c, "PomLiczOd")) {
            if (t == QLatin1String("77"))
                flags |= 0x1000;
            else if (t == QLatin1String("82"))
                flags |= 0x3000;
            else if (t != QLatin1String("0"))
                fail(QStringLiteral("Wartość sposobu wyliczania wartości nakładów pomocniczych (PomLiczOd=\"") + t
                     + QStringLiteral("\") bez obsługi"));
        }
    }

    TRmsCode code;
    code.Kind = uint8_t(in.Kind);
    code.Code = in.Code;
    code.Number = in.Postfix;
    const QString codeText = FormatNakCode(code);
    XElem row(QStringLiteral("NAK"));
    row.attr(QStringLiteral("typ"), QString::number(in.Kind)).attr(QStringLiteral("kod"), codeText);
    if (hasNorm)
        row.attr(QStringLiteral("lokalny"), QStringLiteral("2"));
    row.attr(QStringLiteral("stary_kod"), codeText);
    if (hasNorm)
        row.attr(QStringLiteral("norma"), norm).attr(QStringLiteral("stara_norma"), norm);
    row.attr(QStringLiteral("stara_jm"), QString::number(in.Unit))
        .attr(QStringLiteral("flagi"), QString::number(flags));
    if (!sign.isEmpty())
        row.attr(QStringLiteral("znak"), sign);
    row.attr(QStringLiteral("grupa"), QStringLiteral("1")).attr(QStringLiteral("cena"), in.Price);
    return row;
}

std::vector<XElem> TConverter::coefficients(const pugi::xml_node& e)
{
    std::vector<XElem> out;
    for (const pugi::xml_node& c : e.children()) {
        QString letter;
        if (isNamed(c, "DlaDzialu")) {
            const QString t = trimCtrl(textOf(c));
            if (t != QLatin1String("0"))
                fail(QStringLiteral("Parametr <DlaDzialu>") + t + QStringLiteral("</DlaDzialu> bez obsługi"));
            continue;
        }
        if (isNamed(c, "Robocizna"))
            letter = QStringLiteral("R");
        else if (isNamed(c, "Materialy"))
            letter = QStringLiteral("M");
        else if (isNamed(c, "Sprzet"))
            letter = QStringLiteral("S");
        else
            continue;
        QString value = QStringLiteral("1"), reason;
        for (const pugi::xml_node& k : c.children()) {
            if (isNamed(k, "Wspolczynnik"))
                value = trimCtrl(textOf(k));
            else if (isNamed(k, "Uzasadnienie") && !textOf(k).isEmpty())
                reason = textOf(k);
        }
        if (q7::strToIntDef(value, 0) == 1)
            continue;
        if (!isNumber(value))
            fail(QStringLiteral("Niepoprawna wartość współczynnika <") + value + u'>');
        XElem k(QStringLiteral("WSPOLCZYNNIK"));
        k.attr(QStringLiteral("opis"), reason)
            .attr(QStringLiteral("tabela"), QString())
            .attr(QStringLiteral("opcje"), letter)
            .attr(QStringLiteral("wartosc"), value);
        out.push_back(std::move(k));
    }
    return out;
}

QByteArray TConverter::document()
{
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    SetXmlIndent(true, 2);
    WriteXmlHeader(out);
    XmlBeginTag(out, QStringLiteral("KOSZTORYS id=\"q7.0\" symbol=\"...\" struktura=\"1.0\""));
    XmlBeginTag(out, QStringLiteral("NAGLOWEK"));
    XmlEndTag(out, QStringLiteral("NAGLOWEK"));
    XmlBeginTag(out, QStringLiteral("STRONA_TYTULOWA"));
    writeElem(out, m_titleValues);
    XmlEndTag(out, QStringLiteral("STRONA_TYTULOWA"));
    XmlBeginTag(out, QStringLiteral("TRMS"));
    for (const XElem& e : m_registerLines)
        writeElem(out, e);
    XmlEndTag(out, QStringLiteral("TRMS"));

    XElem root(QStringLiteral("ELEMENT"));
    root.attr(QStringLiteral("typ"), QStringLiteral("ROZDZIAL"));
    root.add(XElem::text(QStringLiteral("TYTUL"), m_description));
    XElem& ov = root.add(XElem(QStringLiteral("NARZUTY")));
    ov.attr(QStringLiteral("flagi"), QString::number(m_overheadFlags))
        .attr(QStringLiteral("flagi2"), QStringLiteral("2"))
        .attr(QStringLiteral("vat"), m_vat);
    for (XElem& e : m_overheadLines)
        ov.add(std::move(e));
    for (XElem& e : m_chapters)
        root.add(std::move(e));
    writeElem(out, root);
    XmlEndTag(out, QStringLiteral("KOSZTORYS"));
    return bytes;
}

// Loads the file's bytes into doc. UTF-8 and Latin-1 go to the parser as they are; UTF-16,
// UTF-32, Windows-1250 and the other code pages are decoded first (no declaration: UTF-8, by
// the rules of XML). Bytes that are not text in the file's encoding, markup that is not
// well-formed and elements nested deeper than XmlMaxDepth end with the parser's error.
void loadNormaDocument(pugi::xml_document& doc, const QByteArray& bytes, const QString& fileName)
{
    // Entities stay unexpanded: the values are decoded as the conversion reads them.
    const unsigned options = pugi::parse_default & ~pugi::parse_escapes;
    const TXmlEncoding src = XmlEncodingOf(bytes, fileName, TXmlCharset::Utf8);
    QByteArray decoded;   // UTF-8 made here, when the file's bytes do not go in as they are
    pugi::xml_encoding encoding = pugi::encoding_utf8;
    switch (src.Kind) {
    case TXmlCharset::Utf8:
    case TXmlCharset::Ascii: {
        const qsizetype at = XmlInvalidUtf8At(bytes, src.Kind == TXmlCharset::Ascii);
        if (at >= 0) {
            const QString head = QString::fromUtf8(bytes.constData(), at);
            throw XmlErrorAtChar(head, head.size(), XmlErrBadEncoding, XmlBadBytesReason(src.Name), fileName);
        }
        break;
    }
    case TXmlCharset::Latin1:
        encoding = pugi::encoding_latin1;
        break;
    default:
        decoded = XmlDecodeText(bytes, src, fileName).toUtf8();
        break;
    }
    const bool raw = src.Kind == TXmlCharset::Utf8 || src.Kind == TXmlCharset::Ascii || src.Kind == TXmlCharset::Latin1;
    const QByteArray& input = raw ? bytes : decoded;
    const pugi::xml_parse_result r = doc.load_buffer(input.constData(), size_t(input.size()), options, encoding);
    if (!r) {
        doc.reset();
        // The offset counts bytes of the UTF-8 the parser read.
        const QByteArray utf8 = src.Kind == TXmlCharset::Latin1 ? QString::fromLatin1(bytes).toUtf8() : input;
        const qsizetype at = std::min<qsizetype>(qsizetype(r.offset), utf8.size());
        const QString head = QString::fromUtf8(utf8.constData(), at);
        throw XmlErrorAtChar(head, head.size(), int(r.status), XmlStatusReason(int(r.status)), fileName);
    }
    CheckXmlDepth(doc, XmlMaxDepth, input, fileName);
}

}

TImportResult ImportNormaBytes(const QByteArray& bytes, const QString& fileName)
{
    TImportResult r;
    try {
        pugi::xml_document doc;
        loadNormaDocument(doc, bytes, fileName);
        TConverter conv(doc);
        r.Xml = conv.run();
        r.ErrorText = conv.warnings().join(LineBreak);
        r.Ok = true;
    } catch (const q7::Exception& e) {
        r.Ok = false;
        r.Xml.clear();
        r.ErrorText = e.message();
    } catch (const std::bad_alloc&) {
        r.Ok = false;
        r.Xml.clear();
        r.ErrorText = QStringLiteral("Brak pamięci do konwersji pliku <") + fileName + u'>';
    } catch (const std::exception& e) {
        r.Ok = false;
        r.Xml.clear();
        r.ErrorText = QStringLiteral("Błąd konwersji pliku <") + fileName + QStringLiteral(">: ")
            + QString::fromLocal8Bit(e.what());
    }
    return r;
}

TImportResult ImportNormaFile(const QString& fileName)
{
    QFile file(fileName);
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile()) {
        TImportResult r;
        r.ErrorText = QStringLiteral("Nie odnaleziono pliku <") + fileName + u'>';
        return r;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        TImportResult r;
        r.ErrorText = QStringLiteral("Błąd odczytu pliku <") + fileName + QStringLiteral(">: ") + file.errorString();
        return r;
    }
    QByteArray bytes;
    try {
        bytes = file.readAll();
    } catch (const std::bad_alloc&) {
        TImportResult r;
        r.ErrorText = QStringLiteral("Brak pamięci do konwersji pliku <") + fileName + u'>';
        return r;
    }
    if (file.error() != QFileDevice::NoError) {
        TImportResult r;
        r.ErrorText = QStringLiteral("Błąd odczytu pliku <") + fileName + QStringLiteral(">: ") + file.errorString();
        return r;
    }
    return ImportNormaBytes(bytes, fileName);
}

}
