/*
 * Computes the formulas of a document's fields by recursion. Computing a cell runs its formula in
 * the evaluator, which asks for other fields through the callbacks set in the constructor, and
 * those compute what they are asked for before handing a value back. The flags kept for each row
 * stop a finished formula from running again and turn a circular reference into a recorded name
 * instead of endless recursion. Fields of other form files take the same path through the cache.
 * Macros use the same evaluator and callbacks, one line of text at a time.
 */
#include "DataManager.h"

#include "V5Errors.h"

#include "OxBoxes.h"
#include "Oxutil.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace v5 {

namespace {
const char* const Unit = "DataManager";
}

// The callbacks capture this, so the object must stay at one address for as long as the evaluator
// lives; the deleted copy operations keep it there.
TDataManager::TDataManager() : m_eval(std::make_unique<TEval>())
{
    m_eval->OnGetValue = [this](const QString& Form, const QString& Name, Variant& Value, int Index) {
        GetValueCallback(Form, Name, Value, Index);
    };
    m_eval->OnGetValueRaw = [this](const QString& Form, const QString& Name, Variant& Value, int Index) {
        GetValueRawCallback(Form, Name, Value, Index);
    };
    m_eval->OnSetValue = [this](const QString& Name, int Index, const Variant& Value) {
        SetValueCallback(Name, Index, Value);
    };
    m_eval->OnSetTableSize = [this](const QString& Table, int Count) { m_data.SetTableSize(Table, Count); };
}

TDataManager::~TDataManager() = default;

void TDataManager::LoadFromBuf(TIOBuffer& Buffer)
{
    m_data.Clear();
    m_data.LoadFromBuf(Buffer);
}

void TDataManager::SaveToBuf(TIOBuffer& Buffer) const
{
    m_data.SaveToBuf(Buffer);
}

void TDataManager::RegisterVariables()
{
    // Cleared first, so that names of fields that have since gone do not stay known to the
    // evaluator.
    m_eval->ClearVariables();
    const TDataFieldList& fields = m_data.Fields();
    for (int i = 0; i < fields.Count(); ++i) {
        const TDataField* f = fields.Items(i);
        if (f->IsScalarVar())
            m_eval->AddVariable(f->Name, false);
        else if (f->IsTableField())
            m_eval->AddVariable(f->Name, true);
    }
}

// A field without a formula counts as done from the start, so its stored value stands. The
// evaluating marks are cleared as well, because an exception leaving ComputeCell skips the line
// that takes the mark down, and the next pass would report that field as a circular reference.
void TDataManager::ResetFlags()
{
    const TDataFieldList& fields = m_data.Fields();
    for (int i = 0; i < fields.Count(); ++i) {
        TDataField* f = fields.Items(i);
        if (f->IsMacro())
            continue;
        const bool done = !f->HasExpression();
        for (int row = 1; row <= f->GetValueCount(); ++row) {
            f->SetEvaluated(row, done);
            f->SetEvaluating(row, false);
        }
    }
}

void TDataManager::EvaluateAll()
{
    RegisterVariables();
    m_data.Fields().Sort();
    m_cycles.clear();
    ResetFlags();
    // Other forms are read afresh in each pass, so changes made to their files since the last one
    // are seen.
    m_cache.Clear();

    const TDataFieldList& fields = m_data.Fields();
    for (int i = 0; i < fields.Count(); ++i) {
        TDataField* f = fields.Items(i);
        if (f->IsMacro())
            continue;
        // The value is thrown away; the call is made for its effect, index 0 computing the whole
        // column of a table field.
        Variant value;
        GetFieldValue(f, 0, value, true);
    }

    if (!m_cycles.isEmpty()) {
        // One name a line, as a string list's text gives them.
        QString names;
        for (const QString& n : std::as_const(m_cycles))
            names += n + QStringLiteral("\r\n");
        m_cycles.clear();
        ShowMessageBox(QStringLiteral("Odwołania cykliczne do pól:\r") + names, ox::Warning, ox::Ok, q7::BtnOk, 0,
                       false);
    }
}

void TDataManager::GetFieldValue(TDataField* Field, int Index, Variant& Value, bool Compute)
{
    // For a field that is not a table field Index is ignored and row 1 is computed. For a table
    // field Index must lie between 0 and the row count.
    v5Assert(Field != nullptr, Unit, __LINE__);
    if (Compute) {
        if (Field->IsTableField()) {
            v5Assert(Index >= 0 && Index <= Field->GetValueCount(), Unit, __LINE__);
            if (Index > 0) {
                ComputeCell(Field, Index);
            } else {
                // The count is read again each time: a formula may resize its own table.
                for (int row = 1; row <= Field->GetValueCount(); ++row)
                    ComputeCell(Field, row);
            }
        } else {
            ComputeCell(Field, 1);
        }
    }
    // Read from the field after computing, not taken from ComputeCell, so within a circular
    // reference the asking formula gets the value the cell already held.
    Value = Field->IsTableField() ? Field->GetValueEx(Index) : Field->GetValue();
}

// Runs the formula of one cell unless it is done. Say A uses B and B uses A: computing A marks it
// and asks for B, B asks for A again, and A, still marked, is put on the list and not entered a
// second time. B then finishes, and A after it, so only A is named.
Variant TDataManager::ComputeCell(TDataField* Field, int Row)
{
    v5Assert(Row >= 1 && Row <= Field->GetValueCount(), Unit, __LINE__);
    if (Field->IsEvaluating(Row)) {
        // Finds the sorted place regardless of case: with Alfa and Gamma listed, beta goes between
        // them, and a later BETA meets it and is not added.
        auto at = std::lower_bound(m_cycles.begin(), m_cycles.end(), Field->Name,
                                   [](const QString& a, const QString& b) {
                                       return QString::compare(a, b, Qt::CaseInsensitive) < 0;
                                   });
        if (at == m_cycles.end() || QString::compare(*at, Field->Name, Qt::CaseInsensitive) != 0)
            m_cycles.insert(at, Field->Name);
        return Variant();
    }
    if (Field->HasExpression() && !Field->IsEvaluated(Row)) {
        // The mark must be up before the evaluator runs, since the formula may come back to this
        // same cell through the callbacks.
        Field->SetEvaluating(Row, true);
        Variant result;
        m_eval->Evaluate(Field->Name, Field->Expression, result, Field->IsTableField() ? Row : 0);
        Field->SetValueEx(Row, result);
        Field->SetEvaluating(Row, false);
        Field->SetEvaluated(Row, true);
    }
    return Field->GetValueEx(Row);
}

void TDataManager::GetValueCallback(const QString& Form, const QString& Name, Variant& Value, int Index)
{
    getValue(Form, Name, Value, Index, true);
}

// Reads values as they are stored, without starting a computation.
void TDataManager::GetValueRawCallback(const QString& Form, const QString& Name, Variant& Value, int Index)
{
    getValue(Form, Name, Value, Index, false);
}

void TDataManager::getValue(const QString& Form, const QString& Name, Variant& Value, int Index, bool Compute)
{
    Value = Variant();
    // A foreign field lives in the cache's data part: it is held until its value is had,
    // even when its own formula makes the cache read another form.
    std::shared_ptr<TDataStruct> hold;
    // The lookup comes before the hold, because it is the lookup that loads the other form. A name
    // that is not found leaves the value empty.
    TDataField* f = FindFieldEx(Form, Name);
    if (!TrimCtrl(Form).isEmpty())
        hold = m_cache.DataPtr();
    if (f)
        GetFieldValue(f, Index, Value, Compute);
}

// An assignment to an unknown name or to a macro is passed over without a message.
void TDataManager::SetValueCallback(const QString& Name, int Index, const Variant& Value)
{
    TDataField* f = m_data.FindField(Name);
    if (!f || f->IsMacro())
        return;
    if (f->IsTableField()) {
        f->SetValueEx(Index, Value);
        // If the write has changed this column's row count, the other columns of the table follow,
        // so that they stay equally long.
        m_data.SetTableSize(f->Table, f->GetValueCount());
    } else {
        f->SetValue(Value);
    }
}

TDataField* TDataManager::FindFieldEx(const QString& Form, const QString& Name)
{
    const QString form = TrimCtrl(Form);
    if (form.isEmpty())
        return m_data.FindField(Name);
    return FindForeignField(form, Name);
}

TDataField* TDataManager::FindForeignField(const QString& Form, const QString& Name)
{
    const QString path = ResolveForm(Form);
    if (path.isEmpty()) {
        ErrorBox(Form + QStringLiteral("\rOdnalezienie formularza nie jest możliwe."));
        return nullptr;
    }
    m_cache.LoadFile(path);
    return m_cache.FindField(Name);
}

// A path with a slash that names an existing file is taken as it is. Otherwise the folder is
// dropped and only the name is looked for in SearchPath: C:\forms\order becomes order, gets the
// default extension, and is sought there. With no search folder the result is empty, which
// FindForeignField reports.
QString TDataManager::ResolveForm(const QString& Form) const
{
    if (Form.contains(QLatin1Char('/')) && QFileInfo(Form).isFile())
        return Form;
    // The name part: a formula written on Windows may give a folder with backslashes.
    QString name = Form.mid(Form.lastIndexOf(QLatin1Char('\\')) + 1);
    name = AddDefaultExt(ExtractFileName(name), QStringLiteral(".v5f"));
    const QString folder = StripTrailingBackslash(SearchPath);
    if (folder.isEmpty())
        return QString();
    return FindFileInDirs(name, QStringList{folder});
}

// Messages go in pairs, a line of asterisks and then the text. An EEvalError costs only its own
// line: the rest still run and the result is false at the end. An abort or any other exception
// caught here ends the macro at once, and what earlier lines have set stays set.
bool TDataManager::RunMacro(const QString& Name)
{
    m_macroMessages.clear();
    TDataField* macro = m_data.FindMacro(Name);
    if (!macro) {
        m_macroMessages << QStringLiteral("***") << QStringLiteral("Makro '%1' nie istnieje.").arg(Name);
        return false;
    }
    m_cache.Clear();
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    m_macroLines = macro->Expression.split(lineBreak);
    // A text that ends in a line break has no empty last line.
    if (!m_macroLines.isEmpty() && m_macroLines.last().isEmpty())
        m_macroLines.removeLast();
    RegisterVariables();

    const QString macroName = macro->Name;
    bool ok = true;
    for (QString line : std::as_const(m_macroLines)) {
        const qsizetype comment = line.indexOf(QStringLiteral("//"));
        if (comment >= 0)
            line.truncate(comment);
        if (TrimCtrl(line).isEmpty())
            continue;
        try {
            Variant result;
            m_eval->Evaluate(macroName, line, result, 0);
        } catch (const EEvalAbortError& e) {
            m_macroMessages << QStringLiteral("***")
                            << QStringLiteral("Eval abort\r\nPole: '%1'").arg(e.FieldName());
            return false;
        } catch (const EEvalError& e) {
            m_macroMessages << QStringLiteral("***")
                            << e.message() + QStringLiteral("\r\nPole: '") + e.FieldName() + QStringLiteral("'");
            ok = false;
        } catch (const q7::Exception& e) {
            m_macroMessages << QStringLiteral("***") << e.message();
            return false;
        } catch (const std::exception& e) {
            m_macroMessages << QStringLiteral("***") << QString::fromUtf8(e.what());
            return false;
        }
    }
    return ok;
}

}
