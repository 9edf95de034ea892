/*
 * Reads, lists and changes the register of inputs (RMS) and their groups (HAD). Look-ups and the
 * dialog's writes go through stored procedures, while the lists come from SQL pieces that keep
 * text and bound values in step, so pieces must be joined by Append or in the same order on both
 * sides. The input dialog's object is first filled by a load or set up as new, then saved on the
 * main transaction, which takes a new group and its input together. The deletions run in
 * transactions of their own and leave the main one alone.
 */
#include "Q7CRmsSql.h"

#include "Q7CDbTexts.h"
#include "Q7CRmsFileData.h"

#include <OxBoxes.h>
#include <q7/exception.h>

#include <QRegularExpression>

namespace {

// Undoes the work but keeps the transaction open for its next user. Its own failure is swallowed
// so that a caller's catch block can rethrow the first exception.
void RollbackQuietly(TFbTransaction& t)
{
    try {
        if (t.InTransaction())
            t.RollbackRetaining();
    } catch (const q7::Exception&) {
        // The failure that brought us here is the one to report.
    }
}

// Upper-cased to match the upper(column) side of the conditions. " beton, b20 " gives "BETON" and
// "B20"; blank text gives an empty list and so no condition at all.
QStringList FilterWords(const QString& text)
{
    return text.trimmed().toUpper().split(QRegularExpression(QStringLiteral("[ ,]")), Qt::SkipEmptyParts);
}

}

bool FindRmsBySymbol(TFQ7CDataSql& sql, const TRmsCode& code, TQ7CRmsData& data, int32_t* groupId)
{
    TFbStoredProc& p = sql.Proc(QStringLiteral("RMS_GETBYSYMBOL"));
    p.ClearParams();
    p.SetParam(QStringLiteral("RMS_TYPE"), TFbParam::Integer(code.Kind));
    p.SetParam(QStringLiteral("RMS_ETO"), TFbParam::String(code.Code.trimmed()));
    p.SetParam(QStringLiteral("RMS_PFX"), TFbParam::Integer(code.Number));
    p.ExecProc();
    // A null id is how the procedure reports no match. data and groupId are still untouched then,
    // so callers may use them only after true.
    if (p.ParamByName(QStringLiteral("RMS_ID")).IsNull())
        return false;
    data.RmsId = p.ParamByName(QStringLiteral("RMS_ID")).AsInteger();
    data.Key = code;
    const int unit = p.ParamByName(QStringLiteral("RMS_UNIT")).AsInteger();
    // A stored number that is no known unit becomes 0 instead of being cut to eight bits, which
    // could turn it into another unit's code.
    data.Unit = IsUnitCode(unit) ? uint8_t(unit) : 0;
    data.Flags = p.ParamByName(QStringLiteral("RMS_FLAGS")).AsInteger();
    data.GroupName = p.ParamByName(QStringLiteral("HAD_NAME")).AsString().trimmed();
    // With rlDetails a group named "*Inne" is left out of the name, while GroupName above keeps it
    // for messages.
    data.Name = RmsNameText(data.GroupName, p.ParamByName(QStringLiteral("RMS_DETAILS")).AsString(), rlDetails);
    if (groupId)
        *groupId = p.ParamByName(QStringLiteral("HAD_ID")).AsInteger();
    return true;
}

bool GetHadById(TFQ7CDataSql& sql, int32_t id, TQ7CHadData& data, QString* mode)
{
    TFbStoredProc& p = sql.Proc(QStringLiteral("HAD_GETBYID"));
    p.ClearParams();
    p.SetParam(QStringLiteral("HAD_ID"), TFbParam::Integer(id));
    p.ExecProc();
    // Both columns must be null to mean that the group is missing; a group with just one of them
    // null is still returned.
    if (p.ParamByName(QStringLiteral("HAD_TYPE")).IsNull() && p.ParamByName(QStringLiteral("HAD_NAME")).IsNull())
        return false;
    data.Id = id;
    data.Kind = uint8_t(p.ParamByName(QStringLiteral("HAD_TYPE")).AsInteger());
    data.Name = p.ParamByName(QStringLiteral("HAD_NAME")).AsString().trimmed().left(127);
    if (mode)
        *mode = p.ParamByName(QStringLiteral("HAD_MODE")).AsString();
    return true;
}

// A display text, not a key: labour loses its postfix and everything after the third character, so
// different labour inputs can look the same. "0000123" with postfix 1 shows as "000" for labour
// and "0000123-1" for equipment.
QString RmsCodeText(int kind, const QString& eto, int postfix)
{
    switch (kind) {
    case nkLabour:
        return eto.left(3);
    case nkMaterial:
        return PadRightTo(eto.trimmed(), EtoCodeLength) + QLatin1Char('-') + QString::number(postfix);
    case nkEquipment:
        return eto.trimmed() + QLatin1Char('-') + QString::number(postfix);
    default:
        return QStringLiteral("*******");
    }
}

// Group "*Inne" with details "Cement" gives "Cement", but "*Inne Cement" in the layout by name,
// where the rows are sorted by group and the group has to show. An empty group name still leaves
// the blank in front of the details.
QString RmsNameText(const QString& groupName, const QString& details, int layout)
{
    const QString name = groupName.trimmed() + QLatin1Char(' ');
    if (!name.startsWith(QLatin1Char('*')) || layout == rlName)
        return name + details.trimmed();
    return details.trimmed();
}

// All words must occur, in any order: "beton b20" gives two conditions with the values "%BETON%"
// and "%B20%". The column name goes into the SQL text itself, so pass a fixed name, never typed
// text; the words are bound.
TQ7CSqlPart WordsFilter(const QString& column, const QString& text)
{
    TQ7CSqlPart part;
    for (const QString& w : FilterWords(text)) {
        part.Sql += QStringLiteral(" and (upper(%1) like ?)").arg(column);
        part.Params << TFbParam::String(QLatin1Char('%') + w + QLatin1Char('%'));
    }
    return part;
}

// Matches from the start of the column, unlike the word filter, which matches anywhere. The text
// starts with no blank, so whoever adds it to a clause must put one before it.
TQ7CSqlPart SymbolFilter(const QString& column, const QString& symbol)
{
    TQ7CSqlPart part;
    const QString s = symbol.trimmed().toUpper();
    if (!s.isEmpty()) {
        part.Sql = QStringLiteral("and (upper(%1) starting with ?) ").arg(column);
        part.Params << TFbParam::String(s);
    }
    return part;
}

TQ7CRmsFilter BuildRmsFilter(const QString& groupWords, const QString& symbol, const QString& detailWords)
{
    TQ7CRmsFilter f;
    f.Groups = WordsFilter(QStringLiteral("HAD_NAME"), groupWords);
    f.Inputs = WordsFilter(QStringLiteral("RMS_DETAILS"), detailWords);
    TQ7CSqlPart sym = SymbolFilter(QStringLiteral("RMS_ETO"), symbol);
    if (!sym.IsEmpty()) {
        // A leading blank keeps the fragment apart from the closing bracket before it.
        sym.Sql.prepend(QLatin1Char(' '));
        // The symbol's condition goes first, in text and values alike: symbol "012" and detail
        // word "stal" bind "012", then "%STAL%". Joining only the texts the other way round would
        // bind each value to the wrong marker.
        sym.Append(f.Inputs);
        f.Inputs = sym;
    }
    return f;
}

int CheckedRmsLayout(int layout, bool picker)
{
    if (layout < rlDetails || layout > rlName)
        return picker ? rlCodes : rlDetails;
    return layout;
}

TQ7CSqlPart RmsGroupsSql(int kind, const TQ7CSqlPart& groupFilter)
{
    TQ7CSqlPart part;
    part.Sql = QStringLiteral("select HAD_ID, HAD_NAME, HAD_TYPE, HAD_MODE from HAD where (HAD_TYPE = ?)");
    part.Params << TFbParam::Integer(kind);
    // The filter must come before the sort clause, and its values after the kind, whose marker
    // stands first.
    part.Append(groupFilter);
    part.Sql += QStringLiteral(" order by HAD_NAME");
    return part;
}

TQ7CSqlPart RmsInputsSql(int layout, int kind, int32_t groupId, const TQ7CRmsFilter& filter)
{
    static const QString columns = QStringLiteral(
        "select RMS_ID, RMS_TYPE, RMS_ETO, RMS_PFX, RMS_FLAGS, RMS_UNIT, RMS_HADID, RMS_STATE, RMS_DETAILS, HAD_NAME ");
    TQ7CSqlPart part;
    layout = CheckedRmsLayout(layout, false);
    // These two layouts show one group, so the kind and the group words play no part here; the
    // words narrow the list of groups instead. The left join brings in the group's name.
    if (layout == rlDetails || layout == rlCodes) {
        part.Sql = columns + QStringLiteral("from RMS left join HAD on RMS_HADID = HAD_ID where (RMS_HADID = ?)");
        part.Params << TFbParam::Integer(groupId);
        part.Append(filter.Inputs);
        part.Sql += layout == rlDetails ? QStringLiteral(" order by RMS_DETAILS") : QStringLiteral(" order by RMS_ETO, RMS_PFX");
        return part;
    }
    // Layout 3 and layout 2 with group words need the group of every row; inputs without a
    // group still show in layout 2 without group words.
    const bool inner = layout == rlName || !filter.Groups.IsEmpty();
    part.Sql = columns + (inner ? QStringLiteral("from RMS join HAD on RMS_HADID = HAD_ID where (RMS_TYPE = ?)")
                                : QStringLiteral("from RMS left join HAD on RMS_HADID = HAD_ID where (RMS_TYPE = ?)"));
    part.Params << TFbParam::Integer(kind);
    // The values follow the markers: kind, symbol, detail words, group words. Changing the order
    // of these two calls is harmless only because each moves its text and values together.
    part.Append(filter.Inputs);
    part.Append(filter.Groups);
    part.Sql += layout == rlName ? QStringLiteral(" order by HAD_NAME, RMS_DETAILS") : QStringLiteral(" order by RMS_ETO, RMS_PFX");
    return part;
}

// ---- Input dialog -------------------------------------------------------------------------

void TQ7CRmsInputEdit::LoadInput(int32_t id)
{
    TFbStoredProc& p = m_sql.Proc(QStringLiteral("RMS_GETBYID"));
    p.ClearParams();
    p.SetParam(QStringLiteral("RMS_ID"), TFbParam::Integer(id));
    p.ExecProc();
    if (p.ParamByName(QStringLiteral("RMS_TYPE")).IsNull())
        throw q7::Exception(QStringLiteral("Brak w rejestrze nakładu o podanym identyfikatorze"));
    const int kind = p.ParamByName(QStringLiteral("RMS_TYPE")).AsInteger();
    if (kind != nkLabour && kind != nkMaterial && kind != nkEquipment)
        throw q7::Exception(QStringLiteral("Typ nakładu bez obsługi"));
    // Both refusals come before this first assignment, so an unknown id or kind leaves the object
    // as it was.
    Kind = uint8_t(kind);
    Eto = p.ParamByName(QStringLiteral("RMS_ETO")).AsString().trimmed().left(EtoCodeLength);
    Postfix = p.ParamByName(QStringLiteral("RMS_PFX")).AsInteger();
    const int unit = p.ParamByName(QStringLiteral("RMS_UNIT")).AsInteger();
    Unit = IsUnitCode(unit) ? uint8_t(unit) : 0;
    Details = p.ParamByName(QStringLiteral("RMS_DETAILS")).AsString().trimmed();
    Flags = p.ParamByName(QStringLiteral("RMS_FLAGS")).AsInteger();
    const QString state = p.ParamByName(QStringLiteral("RMS_STATE")).AsString();
    // An empty state becomes a blank, so that a later save has one character to write back.
    State = state.isEmpty() ? QChar(u' ') : state[0];
    GroupName = p.ParamByName(QStringLiteral("HAD_NAME")).AsString().trimmed();
    InputId = id;
    GroupId = p.ParamByName(QStringLiteral("HAD_ID")).AsInteger();
}

// Changes just the id and the kind; all other fields keep what they held, including a preset
// GroupId that the save will use.
void TQ7CRmsInputEdit::SetNewInput(uint8_t kind)
{
    InputId = -1;
    Kind = kind;
}

QString TQ7CRmsInputEdit::CodeText() const
{
    if (Eto.isEmpty())
        return QString();
    return Eto + QLatin1Char('-') + QString::number(Postfix);
}

int TQ7CRmsInputEdit::CodeLength(int kind)
{
    switch (kind) {
    case nkLabour: return 7;
    case nkMaterial: return 11;
    case nkEquipment: return 9;
    default: return 11;
    }
}

// Parses first, then checks for a duplicate, settles the group, writes the input and commits. The
// fields change only after the commit, so after a refusal or an exception the dialog can be
// corrected and saved again.
bool TQ7CRmsInputEdit::Save(const QString& codeText, const QString& unitText, const QString& groupText,
                            const QString& details)
{
    uint8_t unit = 0;
    TRmsCode code;
    try {
        unit = UnitCode(unitText.trimmed());
        // The code of a stored input is fixed: codeText is ignored and the loaded code stays,
        // which is also why the duplicate check below is for new inputs alone.
        if (InputId > 0) {
            code.Kind = Kind;
            code.Code = Eto;
            code.Number = Postfix;
        } else {
            CheckRmsCodeText(codeText);
            ParseEtoCode(Kind, codeText.trimmed(), code);
        }
    } catch (const q7::Exception& e) {
        ErrorBox(e.message());
        return false;
    }

    TFbTransaction& tr = m_sql.Q7CTransaction;
    // A transaction already open is joined, so work pending on it is committed, or on an exception
    // rolled back, together with this input.
    if (!tr.InTransaction())
        tr.StartTransaction();
    // The group is looked up by its name too: a name the database keeps otherwise could find
    // another group.
    TFbTextWatch watch(TFbTextWatch::StoresAndLookUps);
    try {
        TQ7CRmsData found;
        if (InputId <= 0 && FindRmsBySymbol(m_sql, code, found)) {
            ErrorBoxFmt(QStringLiteral("Nakład o kodzie <%s>, jest już w rejestrzew grupie <%s>"),
                        {NakCodeToStr(code), found.GroupName});
            return false;
        }
        const QString group = groupText.trimmed();
        // A positive GroupId wins and groupText is not compared with it. Whoever lets the user
        // type another group must set GroupId to -1, or the input stays in the old group while
        // GroupName takes the new text.
        int32_t groupId = GroupId > 0 ? GroupId : 0;
        if (groupId == 0) {
            TFbQuery q(m_sql.Q7CDatabase, tr);
            // The name is compared without regard to case and within the kind, so "cement" finds
            // "CEMENT", but a material group is not found for equipment. With several matches the
            // first row returned is taken.
            q.SetSQL(QStringLiteral("select HAD_ID from HAD where (HAD_TYPE = ?) and (upper(HAD_NAME) = ?)"));
            q.SetParam(0, TFbParam::Integer(Kind));
            q.SetParam(1, TFbParam::String(group.toUpper()));
            q.Open();
            if (!q.Eof())
                groupId = q.Field(0).AsInteger();
            q.Close();
            if (groupId == 0
                && ShowMessageBox(QStringLiteral("Grupa <") + group + QStringLiteral("> nie istnieje.\n\r")
                                      + QStringLiteral("Czy dopisać grupę o takiej nazwie do rejestru?"),
                                  ox::Confirmation, ox::YesNo, q7::BtnYes, 0, false)
                       != q7::BtnYes)
                return false;
        }
        if (groupId == 0) {
            // Not committed on its own: if the input's write fails below, the rollback takes the
            // new group away too.
            TFbStoredProc& p = m_sql.Proc(QStringLiteral("HAD_INSERT"));
            p.ClearParams();
            p.SetParam(QStringLiteral("HAD_NAME"), TFbParam::String(group));
            p.SetParam(QStringLiteral("HAD_TYPE"), TFbParam::Integer(Kind));
            p.ExecProc();
            groupId = p.ParamByName(QStringLiteral("HAD_ID")).AsInteger();
        }
        // Kept in a local until the commit; an id set earlier would make the next try after a
        // failure update a row that was rolled back.
        int32_t inputId = InputId;
        if (InputId > 0) {
            TFbStoredProc& p = m_sql.Proc(QStringLiteral("RMS_UPDATE_BYID"));
            p.ClearParams();
            p.SetParam(QStringLiteral("RMS_ID"), TFbParam::Integer(InputId));
            p.SetParam(QStringLiteral("RMS_UNIT"), TFbParam::Integer(unit));
            p.SetParam(QStringLiteral("RMS_DETAILS"), TFbParam::String(details.trimmed()));
            // The flags the input had: an edit of its texts must not clear them.
            p.SetParam(QStringLiteral("RMS_FLAGS"), TFbParam::Integer(Flags));
            p.SetParam(QStringLiteral("RMS_STATE"), TFbParam::String(QString(State)));
            p.SetParam(QStringLiteral("RMS_HADID"), TFbParam::Integer(groupId));
            p.ExecProc();
        } else {
            TFbStoredProc& p = m_sql.Proc(QStringLiteral("RMS_INSERT"));
            p.ClearParams();
            p.SetParam(QStringLiteral("RMS_HADID"), TFbParam::Integer(groupId));
            p.SetParam(QStringLiteral("RMS_TYPE"), TFbParam::Integer(Kind));
            p.SetParam(QStringLiteral("RMS_ETO"), TFbParam::String(code.Code));
            p.SetParam(QStringLiteral("RMS_PFX"), TFbParam::Integer(code.Number));
            p.SetParam(QStringLiteral("RMS_UNIT"), TFbParam::Integer(unit));
            p.SetParam(QStringLiteral("RMS_DETAILS"), TFbParam::String(details.trimmed()));
            p.SetParam(QStringLiteral("RMS_FLAGS"), TFbParam::Integer(Flags));
            p.SetParam(QStringLiteral("RMS_STATE"), TFbParam::String(QString(State)));
            p.ExecProc();
            inputId = p.ParamByName(QStringLiteral("RMS_ID")).AsInteger();
        }
        // What was typed comes back from the database as typed, or is refused. The dialog's
        // data changes only once stored: refused, it is still a new input's.
        RefuseChangedTexts(watch);
        // Must follow the text check, whose exception can still undo everything at this point. The
        // retaining commit leaves the main transaction open for the windows that read through it.
        tr.CommitRetaining();
        if (InputId <= 0) {
            Eto = code.Code;
            Postfix = code.Number;
        }
        InputId = inputId;
        GroupId = groupId;
        GroupName = group;
        Unit = unit;
        Details = details.trimmed();
        return true;
    } catch (...) {
        RollbackQuietly(tr);
        throw;
    }
}

void DeleteRmsInput(TFQ7CDataSql& sql, int32_t rmsId)
{
    // A separate transaction, so that neither the commit nor the rollback here touches work
    // pending on the main one.
    TFbTransaction tr(sql.Q7CDatabase);
    tr.StartTransaction();
    try {
        TFbQuery q(sql.Q7CDatabase, tr);
        q.SetSQL(QStringLiteral("select count(*) from NAK where NAK_RMSID = ?"));
        q.SetParam(0, TFbParam::Integer(rmsId));
        q.Open();
        const int uses = q.Eof() ? 0 : q.Field(0).AsInteger();
        q.Close();
        // Thrown inside the try, so the refusal also passes through the rollback below and reaches
        // the caller with its own text.
        if (uses > 0)
            throw q7::Exception(QStringLiteral("Nakład jest używany w katalogach (%1) i nie może zostać usunięty z rejestru.").arg(uses));
        q.SetSQL(QStringLiteral("delete from RMS where RMS_ID = ?"));
        q.SetParam(0, TFbParam::Integer(rmsId));
        q.ExecSQL();
        // Inside the try as well, since a commit can fail like any statement and then needs the
        // same rollback.
        tr.Commit();
    } catch (...) {
        try {
            tr.Rollback();
        } catch (const q7::Exception&) {
        }
        // Once the inner handler has ended, this rethrows the outer exception, so a failed
        // rollback never hides the reason.
        throw;
    }
}

void DeleteRmsGroup(TFQ7CDataSql& sql, int32_t hadId)
{
    TFbTransaction tr(sql.Q7CDatabase);
    tr.StartTransaction();
    try {
        TFbQuery q(sql.Q7CDatabase, tr);
        q.SetSQL(QStringLiteral("delete from HAD where HAD_ID = ?"));
        q.SetParam(0, TFbParam::Integer(hadId));
        // No uses are counted first, unlike for a single input: a refusal comes from the database
        // itself, and its message is passed on behind the fixed text.
        q.ExecSQL();
        tr.Commit();
    } catch (const q7::Exception& e) {
        try {
            tr.Rollback();
        } catch (const q7::Exception&) {
        }
        throw q7::Exception(QStringLiteral("Niepowodzenie usuwania grupy nakładów.\n\r") + e.message());
    }
}
