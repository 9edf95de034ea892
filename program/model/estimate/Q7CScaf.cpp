/*
 * Divides labour hours by the crew size and by a coefficient to get how long a scaffolding stands,
 * and keeps the entries in an owning list that is written to and read from XML. The public time
 * methods all end in StandingTime and differ in the hours they pass and in the wording of a
 * warning. Settling marks an entry as counted, so a second settling is reported; ResetTotals
 * clears that mark and has to run before a new round of settling.
 */
#include "Q7CScaf.h"

#include "Q7CData.h"
#include "Q7CLimits.h"
#include "Q7CNodes.h"

#include <OxBoxes.h>
#include <Q7CXml.h>
#include <q7/exception.h>
#include <q7/numtext.h>

TQ7Scaf::TQ7Scaf(TQ7Data* data) : Data(data) {}

// An entry that is in no list throws before anything has changed. Afterwards the destructor of the
// list no longer reaches the entry, so whoever detaches it has to delete it.
void TQ7Scaf::Detach()
{
    const qsizetype i = Scafs ? Scafs->List.indexOf(this) : -1;
    if (i < 0)
        throw q7::Exception(QStringLiteral("Rusztowanie <") + Symbol + QStringLiteral("> nie należy do listy"));
    for (TQ7DatNode* user : Users)
        user->ScafSymbol.clear();
    Users.clear();
    Scafs->List.removeAt(i);
    Scafs = nullptr;
}

double TQ7Scaf::ScaffoldHours(bool settle)
{
    return StandingTime(LabourHours, settle, false);
}

double TQ7Scaf::ScaffoldHoursRun(bool settle)
{
    return StandingTime(RunHours, settle, true);
}

double TQ7Scaf::StandingHours(double hours)
{
    return StandingTime(hours, false, false);
}

// With 100 hours, 4 workers and W at 0.84 the result is 100 / 4 = 25, then 25 / 0.84, about 29.76.
// Without workers the user is told and the hours go on undivided, which gives about 119.05.
double TQ7Scaf::StandingTime(double hours, bool settle, bool run)
{
    double t = hours;
    if (Workers == 0)
        CalcErrorBox(QStringLiteral("Brak składu zespołu dla rusztowania <") + Symbol + QStringLiteral(">"));
    else
        t = hours / Workers;
    if (W < 0.05) {
        // The two warnings differ by one word, as the program always showed them.
        CalcInfoBox((run ? QStringLiteral("Zbyta mały współczynnik \"w\" dla rusztowania <")
                     : QStringLiteral("Zbyt mały współczynnik \"w\" dla rusztowania <"))
                + Symbol + QStringLiteral("> przyjęto 0.84"));
        // Stored in the entry, not just used for this result: later calls no longer warn, and the
        // next save writes 0.84.
        W = 0.84;
    }
    const double result = t / W;
    // A repeated settling is only reported; the caller gets the same result either way.
    if (settle) {
        if (Settled)
            CalcInfoBox(QStringLiteral("Powtórne naliczanie czasu pracy rusztowania <") + Symbol + QStringLiteral(">"));
        else
            Settled = true;
    }
    return result;
}

TQ7Scafs::~TQ7Scafs()
{
    qDeleteAll(List);
}

TQ7Scaf* TQ7Scafs::Add()
{
    auto* scaf = new TQ7Scaf(Data);
    scaf->Scafs = this;
    List.append(scaf);
    return scaf;
}

TQ7Scaf* TQ7Scafs::FindBySymbol(const QString& symbol) const
{
    for (TQ7Scaf* scaf : List) {
        if (scaf->Symbol.compare(symbol, Qt::CaseInsensitive) == 0)
            return scaf;
    }
    return nullptr;
}

// LabourHours is left alone; only the hours of the run and the settled mark start anew.
void TQ7Scafs::ResetTotals()
{
    for (TQ7Scaf* scaf : List) {
        scaf->RunHours = 0;
        scaf->Settled = false;
    }
}

void TQ7Scafs::WriteXml(QIODevice& stream) const
{
    if (List.isEmpty())
        return;
    XmlBeginTag(stream, QStringLiteral("RUSZTOWANIA"));
    for (const TQ7Scaf* scaf : List) {
        XmlBeginTag(stream, QStringLiteral("RUSZTOWANIE symbol=") + XmlQuotedAttr(scaf->Symbol, true)
                                + QStringLiteral(" pracownicy=") + XmlQuotedAttr(QString::number(scaf->Workers))
                                + QStringLiteral(" wspolczynnik=") + XmlQuotedAttr(q7::floatToStr(scaf->W)));
        XmlEndTag(stream, QStringLiteral("RUSZTOWANIE"));
    }
    XmlEndTag(stream, QStringLiteral("RUSZTOWANIA"));
}

void TQ7Scafs::ReadXml(const pugi::xml_node& node, const std::function<void(const QString&)>& damaged)
{
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element || XmlNodeName(child) != u"RUSZTOWANIE")
            continue;
        const QString symbol = GetXmlAttr(child, "symbol");
        // Text would be no workers unseen, and the standing time of the scaffolding another.
        int workers = 0;
        if (!ReadFileInt(child, "pracownicy", workers)) {
            const QString message =
                DamagedValueMessage(QStringLiteral("pracownicy"), GetXmlAttr(child, "pracownicy"), QStringLiteral("RUSZTOWANIE"))
                + QStringLiteral(" rusztowania <%1>").arg(ShortValue(symbol));
            if (!damaged)
                throw q7::EConvertError(message);
            damaged(message);
        }
        // Its 15 digits, as the next save writes it.
        const double w = KeptReal(FileReal(child, "wspolczynnik"));
        // Added only once the values are read, so a throw above leaves no half-filled entry in the
        // list. Entries read before it stay.
        TQ7Scaf* scaf = Add();
        scaf->Symbol = symbol;
        scaf->Workers = workers;
        scaf->W = w;
    }
}
