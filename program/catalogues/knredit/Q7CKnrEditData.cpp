/*
 * Keeps one catalogue position in memory while it is edited, fills it from XML and stores it
 * through database procedures. Option membership is held twice: m_ids has the row identities and
 * is the source, while the Members of the steps are row numbers that Renumber derives from it.
 * m_ids must keep the same shape as the steps: variants in step 0, then m_groups group steps, then
 * the selections. Changes to rows or identities therefore end in Renumber, directly or through
 * Resort. Save writes those derived numbers and does not call Check, so a caller runs Check first.
 */
#include "Q7CKnrEditData.h"

#include <OxBoxes.h>
#include <Q7CDataSql.h>
#include <Q7CDbTexts.h>
#include <Q7CModelHooks.h>
#include <Q7CUnits.h>
#include <Q7CXml.h>
#include <q7/exception.h>
#include <q7/numtext.h>

#include <algorithm>
#include <cmath>
#include <memory>

// "P+" has no bit of its own, so 0 is a valid answer and an unknown code needs -1. Save turns that
// -1 into 0, which stores the row as "P+".
int32_t HandlingFlag(const QString& handling)
{
    if (handling == QLatin1String("P+"))
        return 0;
    if (handling == QLatin1String("P-"))
        return 0x100000;
    if (handling == QLatin1String("Ps"))
        return 0x1000;
    if (handling == QLatin1String("Pr"))
        return 0x2000;
    return -1;
}

// The first bit that matches wins: 0x3000 gives "Ps", although the "Pr" bit is set too. Other bits
// are ignored, so flags with none of the three give "P+".
QString HandlingOfFlags(int32_t flags)
{
    if (flags & 0x1000)
        return QStringLiteral("Ps");
    if (flags & 0x2000)
        return QStringLiteral("Pr");
    if (flags & 0x100000)
        return QStringLiteral("P-");
    return QStringLiteral("P+");
}

// "*" is one-way: KnrKindOfLetter gives 0 for it, and Save refuses such a row.
QString KnrKindLetter(int kind)
{
    switch (kind) {
    case nkLabour: return QStringLiteral("R");
    case nkMaterial: return QStringLiteral("M");
    case nkEquipment: return QStringLiteral("S");
    default: return QStringLiteral("*");
    }
}

// Compares exactly, so a lower-case letter or one with a blank beside it also gives 0.
int KnrKindOfLetter(const QString& letter)
{
    if (letter == QLatin1String("R"))
        return nkLabour;
    if (letter == QLatin1String("M"))
        return nkMaterial;
    if (letter == QLatin1String("S"))
        return nkEquipment;
    return 0;
}

// Halves go away from zero: 1.234567 becomes 123456.7, then 123457, then 1.23457. The shown norm,
// the stored norm and the normative all pass through here, so they agree in precision.
double KnrRound5(double value)
{
    return std::round(value * 100000.0) / 100000.0;
}

// Shows at least two and at most five decimals: 2.5 gets a trailing zero, 0.123456 ends in 12346.
QString KnrNormText(double norm)
{
    return q7::formatFloat(QStringLiteral("#0.00###"), KnrRound5(norm), q7::polishFormat());
}

// Blanks between digits are dropped, so "1 250" reads as 1250. The Polish format is tried first
// and decides for a text that both formats accept. An empty text gives false and leaves value as
// it was.
bool KnrParseNumber(const QString& text, double& value)
{
    QString t = text.trimmed();
    t.remove(u' ');
    if (t.isEmpty())
        return false;
    return q7::tryStrToFloat(t, value, q7::polishFormat()) || q7::tryStrToFloat(t, value, q7::fileFormat());
}

namespace {

// Sort key of Resort. Kinds other than R, M and S share rank 3, so they stand last and keep their
// order among themselves.
int KindRank(const QString& kind)
{
    if (kind == QLatin1String("R"))
        return 0;
    if (kind == QLatin1String("M"))
        return 1;
    if (kind == QLatin1String("S"))
        return 2;
    return 3;
}

// Whole numbers of a list split at ",", blanks ignored; the ones from 1 to 255.
QList<int> ListNumbers(const QString& list)
{
    // Parts that do not fit are dropped without an error: "3, x, 0, 300, 7" gives 3 and 7. Repeats
    // stay in the list and merge only when the caller puts them in a set.
    QList<int> out;
    for (const QString& part : list.split(QLatin1Char(','))) {
        bool ok = false;
        const int n = part.trimmed().toInt(&ok);
        if (ok && n >= 1 && n <= 255)
            out << n;
    }
    return out;
}

// Writes the form that ListNumbers reads: the members 10, 2 and 1 give "1,2,10", no members give
// an empty text.
QString JoinMembers(const TQ7AddSet& members)
{
    QStringList parts;
    for (int n : members)   // std::set: ascending
        parts << QString::number(n);
    return parts.join(QLatin1Char(','));
}

}

// Clear makes step 0 here; Count, Add and Delete use Steps[0] without testing that it exists.
TQ7CKnrEditData::TQ7CKnrEditData()
{
    Clear();
}

// m_nextIdent is not reset, so identities given out before are not used again for new rows.
void TQ7CKnrEditData::Clear()
{
    Header.clear();
    Question.clear();
    UnitName.clear();
    Normative = 0;
    m_inputs.clear();
    m_steps.Reset();
    m_steps.Steps.clear();
    TQ7AddFRec variants;
    variants.Kind = AddStepVariant;
    m_steps.Steps << variants;
    // One empty list beside the one step, since Renumber walks m_ids and the steps with the same
    // indexes.
    m_ids = {QList<TQ7AddSet>()};
    m_groups = 0;
}

// Index from 0, or -1 when no row has the identity. AddInput and ReplaceInput use it to find where
// sorting has put their row.
int TQ7CKnrEditData::IndexOfIdent(int ident) const
{
    for (int i = 0; i < m_inputs.size(); ++i)
        if (m_inputs[i].Ident == ident)
            return i;
    return -1;
}

// The sort must be stable: a row appended at the end then lands last within its kind. With R, R, M
// and a new R the order becomes R, R, R, M and the new row has index 2. Row numbers may shift,
// hence the Renumber.
void TQ7CKnrEditData::Resort()
{
    std::stable_sort(m_inputs.begin(), m_inputs.end(),
                     [](const TQ7CKnrInput& a, const TQ7CKnrInput& b) { return KindRank(a.Kind) < KindRank(b.Kind); });
    Renumber();
}

// Rebuilds the Members of each option from its identities: if those rows stand at indexes 0 and 3,
// Members becomes 1 and 4. Whatever Members held before is lost, so membership has to be changed
// in m_ids.
void TQ7CKnrEditData::Renumber()
{
    for (int s = 0; s < m_steps.Steps.size(); ++s) {
        for (int o = 0; o < m_steps.Steps[s].Options.size(); ++o) {
            TQ7AddSet numbers;
            for (int ident : m_ids[s][o]) {
                const int i = IndexOfIdent(ident);
                // Only numbers up to 255 are listed. A row further down keeps its identity in
                // m_ids, so its number appears once the row moves up.
                if (i >= 0 && i < 255)
                    numbers.insert(i + 1);
            }
            m_steps.Steps[s].Options[o].Members = numbers;
        }
    }
}

// An Ident set by the caller is overwritten. Options naming later rows follow: a new R before a
// single M turns that M from row 1 into row 2 in their Members.
int TQ7CKnrEditData::AddInput(TQ7CKnrInput row)
{
    row.Ident = m_nextIdent++;
    const int ident = row.Ident;
    m_inputs << row;
    Resort();
    return IndexOfIdent(ident);
}

int TQ7CKnrEditData::ReplaceInput(int index, TQ7CKnrInput row)
{
    if (index < 0 || index >= m_inputs.size())
        return -1;
    // The old identity is taken over whatever the caller passed, so options that name this row go
    // on naming it.
    row.Ident = m_inputs[index].Ident;
    const int ident = row.Ident;
    // A row of another kind now goes to the end of that kind, as a new one would.
    if (KindRank(row.Kind) != KindRank(m_inputs[index].Kind)) {
        m_inputs.removeAt(index);
        m_inputs << row;
    } else {
        m_inputs[index] = row;
    }
    Resort();
    return IndexOfIdent(ident);
}

// The identity also leaves each option. Deleting row 2 turns the members 1, 2, 3 into 1, 2, the
// second now being the former row 3.
void TQ7CKnrEditData::DeleteInput(int index)
{
    if (index < 0 || index >= m_inputs.size())
        return;
    const int ident = m_inputs[index].Ident;
    m_inputs.removeAt(index);
    for (auto& step : m_ids)
        for (auto& ids : step)
            ids.erase(ident);
    // Removing a row leaves the others in kind order, so no sorting is needed, only new numbers.
    Renumber();
}

// Variants are options inside step 0, while a group or selection is a step of its own. Six steps
// with m_groups at 2 mean 6 - 1 - 2 = 3 selections.
int TQ7CKnrEditData::Count(TQ7CKnrList list) const
{
    switch (list) {
    case TQ7CKnrList::Variants: return int(m_steps.Steps[0].Options.size());
    case TQ7CKnrList::Groups: return m_groups;
    case TQ7CKnrList::Selections: return int(m_steps.Steps.size()) - 1 - m_groups;
    }
    return 0;
}

// With two groups, selection 0 is step 3. The index is not checked here.
int TQ7CKnrEditData::StepOf(TQ7CKnrList list, int index) const
{
    switch (list) {
    case TQ7CKnrList::Variants: return 0;
    case TQ7CKnrList::Groups: return 1 + index;
    case TQ7CKnrList::Selections: return 1 + m_groups + index;
    }
    return 0;
}

// The index must be below Count(list). A variant is found by its place in step 0, a group or
// selection is option 0 of its step.
const TQ7AddListRec& TQ7CKnrEditData::Option(TQ7CKnrList list, int index) const
{
    const int s = StepOf(list, index);
    return m_steps.Steps[s].Options[list == TQ7CKnrList::Variants ? index : 0];
}

// Same addressing as Option. After writing through the reference, Renumber must run before Members
// is read.
TQ7AddSet& TQ7CKnrEditData::IdsOf(TQ7CKnrList list, int index)
{
    return m_ids[StepOf(list, index)][list == TQ7CKnrList::Variants ? index : 0];
}

// A new group goes in after the last group and moves the selection steps up by one; selection
// indexes stay valid because StepOf counts them from m_groups. The member set starts empty, so
// nothing has to be renumbered.
int TQ7CKnrEditData::Add(TQ7CKnrList list, const QString& name, const QString& addition)
{
    TQ7AddListRec option;
    option.Name = name.trimmed();
    option.Addition = addition.trimmed();
    if (list == TQ7CKnrList::Variants) {
        m_steps.Steps[0].Options << option;
        m_ids[0] << TQ7AddSet();
        return int(m_steps.Steps[0].Options.size()) - 1;
    }
    TQ7AddFRec step;
    step.Kind = list == TQ7CKnrList::Groups ? AddStepSets : AddStepInput;
    step.Options << option;
    // Taken before the insertion, when the count still equals the index the new entry will get.
    const int index = Count(list);
    const int at = list == TQ7CKnrList::Groups ? 1 + m_groups : int(m_steps.Steps.size());
    m_steps.Steps.insert(at, step);
    m_ids.insert(at, QList<TQ7AddSet>{TQ7AddSet()});
    if (list == TQ7CKnrList::Groups)
        ++m_groups;
    return index;
}

void TQ7CKnrEditData::Modify(TQ7CKnrList list, int index, const QString& name, const QString& addition)
{
    if (index < 0 || index >= Count(list))
        return;
    const int s = StepOf(list, index);
    TQ7AddListRec& option = m_steps.Steps[s].Options[list == TQ7CKnrList::Variants ? index : 0];
    option.Name = name.trimmed();
    option.Addition = addition.trimmed();
}

// Deleting a variant removes one option and step 0 stays even when empty; deleting a group or
// selection removes its whole step. Row numbers depend on the rows alone, so the other options
// need no update.
void TQ7CKnrEditData::Delete(TQ7CKnrList list, int index)
{
    if (index < 0 || index >= Count(list))
        return;
    if (list == TQ7CKnrList::Variants) {
        m_steps.Steps[0].Options.removeAt(index);
        m_ids[0].removeAt(index);
        return;
    }
    const int s = StepOf(list, index);
    m_steps.Steps.removeAt(s);
    m_ids.removeAt(s);
    if (list == TQ7CKnrList::Groups)
        --m_groups;
}

// The numbers refer to the present row order and replace the option's earlier members. They are
// turned into identities at once, so later sorting does not make them point at other rows.
void TQ7CKnrEditData::SetMembers(TQ7CKnrList list, int index, const TQ7AddSet& numbers)
{
    if (index < 0 || index >= Count(list))
        return;
    TQ7AddSet ids;
    for (int n : numbers)
        if (n >= 1 && n <= m_inputs.size() && n <= 255)
            ids.insert(m_inputs[n - 1].Ident);
    IdsOf(list, index) = ids;
    Renumber();
}

void TQ7CKnrEditData::LoadFromXml(const QString& xml, uint8_t flag, QString* tableSymbol, TQ7CRmsLookup* lookup)
{
    TFQ7CXml doc;
    doc.LoadFromText(xml);
    const pugi::xml_node root = doc.DocumentElement();
    std::vector<pugi::xml_node> positions;
    if (root && XmlNodeName(root) == QLatin1String("POZYCJA"))
        positions.push_back(root);
    if (root)
        for (const pugi::xml_node& n : XmlElementsByTagName(root, "POZYCJA"))
            positions.push_back(n);
    if (positions.empty())
        throw q7::Exception(QStringLiteral("Pusta lista danych pozycji"));
    // More than one position is not an error: after the box the first one is loaded.
    if (positions.size() > 1)
        ErrorBox(QStringLiteral("Lista danych pozycji zawiera wiecej niż jeden węzeł <POZYCJA>"));
    const pugi::xml_node pos = positions.front();

    // Built aside, so that a text that fails leaves the editor as it was.
    TQ7CKnrEditData out;
    // The final assignment replaces the whole object, so the edited id and the identity counter
    // have to be carried over first.
    out.EditedId = EditedId;
    out.m_nextIdent = m_nextIdent;
    QString table;
    for (pugi::xml_node child = pos.first_child(); child; child = child.next_sibling()) {
        const QString name = XmlNodeName(child);
        if (name == QLatin1String("TYTUL")) {
            out.Header = GetXmlNodeText(child);
        } else if (name == QLatin1String("PODSTAWA")) {
            table = GetXmlAttr(child, "tabela");
        }
    }
    // Each OBM overwrites the one before, so the last one counts. Without any, Normative stays 0
    // and Check refuses the position.
    for (const pugi::xml_node& obm : XmlElementsByTagName(pos, "OBM")) {
        out.Question = GetXmlAttr(obm, "pytanie");
        bool ok = false;
        const int unit = GetXmlAttr(obm, "jm_kod").trimmed().toInt(&ok);
        // Inside the class the member UnitName hides the function of that name, hence the "::".
        out.UnitName = ok ? ::UnitName(unit) : QString();
        const double normative = GetXmlAttr(obm, "normatyw").trimmed().toDouble(&ok);
        if (!ok)
            throw q7::Exception(QStringLiteral("Brak lub niepoprawny normatyw w węźle <OBMIAR>"));
        out.Normative = KnrRound5(normative);
    }

    // Inputs first in the text's order: the lists number them that way.
    QList<int> idents;
    for (const pugi::xml_node& nak : XmlElementsByTagName(pos, "NAK")) {
        const int kind = GetXmlAttrInt(nak, "typ");
        TRmsCode code;
        ParseNakCodeOfKind(kind, GetXmlAttr(nak, "kod"), code);
        TQ7CKnrInput row;
        row.Kind = KnrKindLetter(kind);
        row.Code = code.Code.trimmed() + QLatin1Char('-') + QString::number(code.Number);
        row.Norm = KnrNormText(GetXmlAttrFloat(nak, "norma"));
        row.Handling = HandlingOfFlags(GetXmlAttrInt(nak, "flagi"));
        row.Unit = ::UnitName(GetXmlAttrInt(nak, "jm"));
        // Without a look-up the unit comes from the text, the name stays empty and RmsId stays 0.
        if (flag == 0 && lookup) {
            TQ7CRmsData data;
            lookup->GetRmsBySymbol(code, data);
            row.RmsId = data.RmsId;
            row.Unit = ::UnitName(data.Unit);
            row.Name = data.Name;
        }
        row.Ident = out.m_nextIdent++;
        idents << row.Ident;
        out.m_inputs << row;
    }
    // Turns the text's row numbers into identities through idents. If the text lists an M and then
    // an R, "1" means the M; after sorting, that M is row 2 and Members says 2.
    const auto option = [&](TQ7CKnrList list, const pugi::xml_node& node) {
        const int index = out.Add(list, GetXmlAttr(node, "pytanie"), GetXmlAttr(node, "dodatek"));
        TQ7AddSet ids;
        for (int n : ListNumbers(GetXmlAttr(node, "lista")))
            if (n <= idents.size())
                ids.insert(idents[n - 1]);
        out.IdsOf(list, index) = ids;
    };
    // Only direct children are read here. The three kinds may come mixed, as Add puts each into
    // its own section.
    for (pugi::xml_node child = pos.first_child(); child; child = child.next_sibling()) {
        const QString name = XmlNodeName(child);
        if (name == QLatin1String("NAKVAR"))
            option(TQ7CKnrList::Variants, child);
        else if (name == QLatin1String("NAKGRP"))
            option(TQ7CKnrList::Groups, child);
        else if (name == QLatin1String("NAKSEL"))
            option(TQ7CKnrList::Selections, child);
    }
    // Sorts the rows and, through Renumber, fills the Members that the lambda above left empty.
    out.Resort();
    *this = out;
    if (tableSymbol)
        *tableSymbol = table;
}

// A passed check has Field None and no message. The rows' kinds and norms are not examined here;
// Save throws on those it cannot store.
TQ7CKnrRefusal TQ7CKnrEditData::Check() const
{
    if (Header.trimmed().isEmpty())
        return {TQ7CKnrField::Header, QStringLiteral("Brak opisu/nagłówka")};
    // Rounding comes first, so 0.009996 counts as 0.01 and passes, while 0.00999 is refused.
    if (KnrRound5(Normative) < 0.01)
        return {TQ7CKnrField::Normative, QStringLiteral("Zerowy lub zbyt mały normatyw")};
    uint8_t unit = 0;
    if (!FindUnitCode(UnitName, unit) || !IsUnitCode(unit))
        return {TQ7CKnrField::Unit, QStringLiteral("Brak lub niepoprawna jednostka normatywu")};
    if (Question.trimmed().isEmpty())
        return {TQ7CKnrField::Question, QStringLiteral("Brak pytania")};
    if (m_inputs.isEmpty())
        return {TQ7CKnrField::Inputs, QStringLiteral("Lista nakładów jest pusta")};
    return {};
}

int TQ7CKnrEditData::Save(TFQ7CDataSql& sql, int parentId, int knrId, const QString& symbol)
{
    uint8_t unit = 0;
    // The result is not tested here; an unknown unit is refused in Check.
    FindUnitCode(UnitName, unit);
    // The main transaction's own work is made durable first; the position then goes in a
    // transaction of its own, so a failure part-way leaves neither half a position nor the
    // old one deleted.
    sql.RefreshMainTransaction();
    TFbTransaction tr(sql.Q7CDatabase);
    tr.StartTransaction();
    // Each procedure is bound to tr, so all their work is committed or rolled back together.
    const auto proc = [&](const char* name) {
        auto p = std::make_unique<TFbStoredProc>(sql.Q7CDatabase, tr, QString::fromLatin1(name));
        p->ClearParams();
        return p;
    };
    const auto text = [](const QString& v) { return TFbParam::String(v); };
    const auto integer = [](int64_t v) { return TFbParam::Integer(v); };
    int id = 0;
    TFbTextWatch watch;
    try {
        if (EditedId > 0) {
            auto del = proc("TAB_DELETE");
            del->SetParam(QStringLiteral("TAB_ID"), integer(EditedId));
            del->ExecProc();
        }
        {
            auto tab = proc("TAB_INSERT");
            tab->SetParam(QStringLiteral("TAB_TYPE"), text(QStringLiteral("5")));
            tab->SetParam(QStringLiteral("TAB_TABID"), integer(parentId));
            tab->SetParam(QStringLiteral("TAB_KNRID"), integer(knrId));
            tab->SetParam(QStringLiteral("TAB_SYMBOL"), text(symbol));
            tab->SetParam(QStringLiteral("TAB_DEF"), text(QStringLiteral("0")));
            tab->SetParam(QStringLiteral("TAB_PFX"), text(QString()));
            tab->SetParam(QStringLiteral("TAB_TITLE"), text(Header));
            tab->ExecProc();
            // The id is an output of the procedure and can be read only after it has run; the
            // unit, input and variant records below are tied to it.
            id = tab->ParamByName(QStringLiteral("TAB_ID")).AsInteger();
        }
        {
            auto sur = proc("SUR_INSERT");
            sur->SetParam(QStringLiteral("SUR_TABID"), integer(id));
            sur->SetParam(QStringLiteral("SUR_QUEST"), text(Question.trimmed()));
            sur->SetParam(QStringLiteral("SUR_UNIT"), integer(unit));
            sur->SetParam(QStringLiteral("SUR_GROUP"), integer(1));
            sur->SetParam(QStringLiteral("SUR_QNT"), TFbParam::Float(KnrRound5(Normative)));
            sur->ExecProc();
        }
        auto nak = proc("NAK_INSERT");
        // NAK_POS is the same 1-based number that VAR_LIST uses, so the rows must be written in
        // the order of m_inputs.
        for (int n = 1; n <= m_inputs.size(); ++n) {
            const TQ7CKnrInput& row = m_inputs[n - 1];
            const int kind = KnrKindOfLetter(row.Kind);
            if (kind == 0)
                throw q7::Exception(QStringLiteral("Typ nakładu bez osbługi"));
            double norm = 0;
            if (!KnrParseNumber(row.Norm, norm))
                throw q7::Exception(QStringLiteral("'%1' is not a valid floating point value").arg(row.Norm));
            const int32_t flags = HandlingFlag(row.Handling);
            // One procedure object serves all rows; clearing it keeps values of the previous row
            // out of this one.
            nak->ClearParams();
            nak->SetParam(QStringLiteral("NAK_POS"), integer(n));
            nak->SetParam(QStringLiteral("NAK_TABID"), integer(id));
            nak->SetParam(QStringLiteral("NAK_TYPE"), integer(kind));
            nak->SetParam(QStringLiteral("NAK_NORM"), TFbParam::Float(KnrRound5(norm)));
            nak->SetParam(QStringLiteral("NAK_GROUP"), integer(1));
            nak->SetParam(QStringLiteral("NAK_RMSID"), integer(row.RmsId));
            nak->SetParam(QStringLiteral("NAK_FLAGS"), integer(flags < 0 ? 0 : flags));
            nak->ExecProc();
        }
        auto var = proc("VAR_INSERT");
        for (int s = 0; s < m_steps.Steps.size(); ++s) {
            const TQ7AddFRec& step = m_steps.Steps[s];
            // Step 0 is known by its place, the others by their Kind. Without variants step 0 has
            // no options and writes nothing.
            int type = 0;
            if (s == 0)
                type = 0;
            else if (step.Kind == AddStepSets)
                type = 1;
            else if (step.Kind == AddStepInput)
                type = 10;
            else
                throw q7::Exception(QStringLiteral("Wariant bez obsługi"));
            for (const TQ7AddListRec& option : step.Options) {
                var->ClearParams();
                var->SetParam(QStringLiteral("VAR_TABID"), integer(id));
                var->SetParam(QStringLiteral("VAR_TYPE"), integer(type));
                var->SetParam(QStringLiteral("VAR_NAME"), text(option.Name.trimmed()));
                var->SetParam(QStringLiteral("VAR_TEXT"), text(option.Addition.trimmed()));
                var->SetParam(QStringLiteral("VAR_LIST"), text(JoinMembers(option.Members)));
                var->ExecProc();
            }
        }
        // What was typed comes back from the database as typed, or is refused.
        RefuseChangedTexts(watch);
        tr.Commit();
    } catch (const q7::Exception&) {
        // A failing rollback is swallowed so that the caller gets the first error, which the outer
        // throw passes on.
        try {
            if (tr.InTransaction())
                tr.Rollback();
        } catch (const q7::Exception&) {
        }
        throw;
    }
    // Set only after the commit: a failed save still points at the old position, and the next save
    // replaces the one just written.
    EditedId = id;
    return id;
}
