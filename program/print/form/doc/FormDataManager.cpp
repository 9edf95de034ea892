/*
 * Works out the formulas and macros of a form by joining the evaluator to the document's data
 * fields. A formula that reads a field comes back through a callback into GetValue, GetFieldValue
 * and EvaluateElement, which work that field out first, so dependencies are settled by recursion
 * and not by a planned order. Marks on each element, set afresh by ResetEvaluation, tell what is
 * done and what is still being worked out; the second kind is how a circular reference is noticed.
 * Macros use the same evaluator line by line, store values through SetValue and do not reset those
 * marks.
 */
#include "FormDataManager.h"

#include "FormDoc.h"

#include "V5Errors.h"

#include <OxBoxes.h>
#include <Oxutil.h>
#include <Q7CUtil.h>
#include <q7/exception.h>

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace q7form {

namespace {

const char* const DataUnit = "DataManager";

const QString BrNames = QStringLiteral("$BRNAMES");
const QString BrValues = QStringLiteral("$BRVALUES");

// The folder that holds Path; "" for a bare name, "/" for the root. A folder that is its own
// parent ends every walk up the tree.
QString parentFolder(const QString& Path)
{
    const QString p = StripTrailingBackslash(Path);
    const qsizetype slash = p.lastIndexOf(u'/');
    if (slash < 0)
        return QString();
    if (slash == 0)
        return QStringLiteral("/");
    return p.left(slash);
}

// The name part of a file name written with either kind of slash (formulas may come from
// Windows).
QString namePart(const QString& FileName)
{
    // With no slash of either kind cut is -1, and mid(0) then gives the whole name.
    const qsizetype cut = std::max(FileName.lastIndexOf(u'/'), FileName.lastIndexOf(u'\\'));
    return FileName.mid(cut + 1);
}

// Parts of a name: nothing that could leave the folder it is put in.
bool plainName(const QString& Name)
{
    return !Name.isEmpty() && Name != QLatin1String(".") && Name != QLatin1String("..") &&
           !Name.contains(u'/') && !Name.contains(u'\\');
}

}

// The callbacks capture this, so they are valid only while the manager lives; it owns the
// evaluator that holds them.
TDataManager::TDataManager(TDoc* Doc) : TDocComponent(Doc), m_eval(std::make_unique<v5::TEval>())
{
    m_eval->SetBrowseValues(true);
    // The two read callbacks differ only in the last argument: this one works a formula out before
    // answering, the raw one hands back what the field holds now.
    m_eval->OnGetValue = [this](const QString& Form, const QString& Name, v5::Variant& Value, int Index) {
        GetValue(Form, Name, Value, Index, true);
    };
    m_eval->OnGetValueRaw = [this](const QString& Form, const QString& Name, v5::Variant& Value, int Index) {
        GetValue(Form, Name, Value, Index, false);
    };
    m_eval->OnGetVal = [this](const QString& Name, v5::Variant& Value) {
        Value = v5::Variant::fromString(Owner() ? Owner()->GetParam(Name) : QString());
    };
    m_eval->OnSetValue = [this](const QString& Name, int Index, const v5::Variant& Value) {
        SetValue(Name, Index, Value);
    };
    m_eval->OnSetParam = [this](const QString& Name, const v5::Variant& Value) { AddParam(Name, Value); };
    m_eval->OnRunDll2 = [this](const QString& Library, const QString& Procedure) {
        return RunDll2(Library, Procedure);
    };
    m_eval->OnBrowse = [this](const QString& FileName, const QString& Library, const QString& Procedure) {
        return Browse(FileName, Library, Procedure);
    };
}

TDataManager::~TDataManager() = default;

v5::TDataStruct& TDataManager::DataStruct() const
{
    return Doc().DataStruct();
}

QString TDataManager::CompanyFolder() const
{
    return CompanyFolderSource ? CompanyFolderSource() : QString();
}

// ---- other forms ----

v5::TDataField* TDataManager::FindFormField(const QString& Form, const QString& Name)
{
    const QString form = TrimCtrl(Form);
    if (form.isEmpty())
        return DataStruct().FindField(Name);
    const QString file = AddDefaultExt(form, QStringLiteral(".v5f"));
    const QString path = LocateForm(file);
    if (path.isEmpty()) {
        ErrorBox(file + QStringLiteral("\rOdnalezienie formularza nie jest możliwe."));
        return nullptr;
    }
    m_cache.LoadFile(path);
    return m_cache.FindField(Name);
}

// A path that does not exist as written still has a chance: only its name part is looked for, so
// "C:\forms\x" is searched as "x.v5f" in the form folders.
QString TDataManager::LocateForm(const QString& FileName) const
{
    if (FileName.contains(u'/') && QFileInfo(FileName).isFile())
        return FileName;
    const QString name = AddDefaultExt(namePart(FileName), QStringLiteral(".v5f"));
    if (!plainName(name))
        return QString();
    return FindFileInDirs(name, FormSearchDirs());
}

// With the document in /firm/a/b and the company folder /firm, the walk adds /firm/a and /firm,
// then stops at "/", which does not contain "/firm". The company folder is appended after the walk
// in any case, so a document kept elsewhere still finds the company's forms. The order matters, as
// the nearest folder holding the name wins.
QStringList TDataManager::FormSearchDirs() const
{
    const QString own = StripTrailingBackslash(parentFolder(Doc().GetFileName()));
    const QString company = StripTrailingBackslash(CompanyFolder());
    QStringList dirs{own};
    // Up from the document's folder while the company folder is part of the path, taking the
    // folders inside the company's.
    if (!company.isEmpty()) {
        QString d = own;
        for (;;) {
            const QString up = parentFolder(d);
            if (up == d)
                break;
            d = up;
            if (!d.contains(company))
                break;
            if (d.startsWith(company))
                dirs << d;
        }
        dirs << company;
    }
    return dirs;
}

// ---- the evaluator's callbacks ----

void TDataManager::GetValue(const QString& Form, const QString& Name, v5::Variant& Value, int Index, bool Evaluate)
{
    Value = v5::Variant();
    // The browse names are tested before any field, so a field called $BRNAMES could not be
    // reached from a formula, and Form plays no part for them.
    if (GetBrowseVariable(Name, Index, Value))
        return;
    // A field of another form lives in the cache's data part: it is held until its value is
    // had, even when its own formula makes the cache read yet another form.
    std::shared_ptr<v5::TDataStruct> hold;
    v5::TDataField* field = FindFormField(Form, Name);
    if (!TrimCtrl(Form).isEmpty())
        hold = m_cache.DataPtr();
    if (field)
        GetFieldValue(field, Index, Value, Evaluate);
}

// True means the name was one of the two arrays, even when Index was out of range; the caller then
// must not go on to look for a field.
bool TDataManager::GetBrowseVariable(const QString& Name, int Index, v5::Variant& Value)
{
    if (SameTrimText(Name, BrNames)) {
        GetArrayElement(Name, m_browseNames, Value, Index);
        return true;
    }
    if (SameTrimText(Name, BrValues)) {
        GetArrayElement(Name, m_browseValues, Value, Index);
        return true;
    }
    return false;
}

void TDataManager::GetArrayElement(const QString& Name, const v5::Variant& Array, v5::Variant& Value, int Index)
{
    Value = v5::Variant();
    if (Index == 0) {
        Value = Array;
        return;
    }
    // Formulas count from 1 and the array here from its own low bound: with bounds 0 to 2, Index 3
    // reads item 2, while Index 4 gives 3, past the high bound, and ends in the error box.
    if (Array.isArray() && Index - 1 >= Array.arrayLow() && Index - 1 <= Array.arrayHigh()) {
        Value = Array.arrayItem(Index - 1);
        return;
    }
    ErrorBox(QStringLiteral("Index tabeli spoza dopuszczalnego zakresu (%1[%2]).").arg(Name).arg(Index));
}

// Unknown names and macros are passed over in silence. A value set in a field that has a formula
// lasts only until the next Recalculate, which works the formula out again and overwrites it.
void TDataManager::SetValue(const QString& Name, int Index, const v5::Variant& Value)
{
    v5::TDataField* field = DataStruct().FindField(Name);
    if (!field || field->IsMacro())
        return;
    if (field->IsTableField()) {
        field->SetValueEx(Index, Value);
        // The table takes over the column's count after the store, since the store may have
        // changed it; TDoc::FitTables reads table sizes to set the rows of the drawn tables.
        DataStruct().SetTableSize(field->Table, field->GetValueCount());
    } else {
        field->SetValue(Value);
    }
}

void TDataManager::AddParam(const QString& Name, const v5::Variant& Value)
{
    m_paramNames.append(Name);
    m_paramValues.append(Value);
}

void TDataManager::clearParams()
{
    m_paramNames.clear();
    m_paramValues.clear();
}

// ---- evaluation ----

void TDataManager::PrepareVariables()
{
    // The list is rebuilt from nothing before each recalculation and each macro text, so the
    // evaluator knows exactly the fields the document has now. The flag tells it whether a name
    // takes an index.
    m_eval->ClearVariables();
    v5::TDataFieldList& fields = DataStruct().Fields();
    for (int i = 0; i < fields.Count(); ++i) {
        const v5::TDataField* f = fields.Items(i);
        if (f->IsScalarVar())
            m_eval->AddVariable(f->Name, false);
        else if (f->IsTableField())
            m_eval->AddVariable(f->Name, true);
    }
    m_eval->AddVariable(BrNames, true);
    m_eval->AddVariable(BrValues, true);
    // A form that has a $FILENAME field gets the document's name without folder and extension:
    // "/a/b/x.v5f" gives "x".
    if (v5::TDataField* f = DataStruct().FindField(QStringLiteral("$FILENAME")))
        f->SetValue(v5::Variant::fromString(ChangeFileExt(ExtractFileName(Doc().GetFileName()), QString())));
}

void TDataManager::ResetEvaluation()
{
    v5::TDataFieldList& fields = DataStruct().Fields();
    for (int i = 0; i < fields.Count(); ++i) {
        v5::TDataField* f = fields.Items(i);
        if (f->IsMacro())
            continue;
        // An element without a formula counts as done from the start, so its typed or loaded value
        // is never replaced by a result. Elements with one are marked undone and are worked out
        // when first read.
        const bool done = !f->HasExpression();
        for (int row = 1; row <= f->GetValueCount(); ++row) {
            f->SetEvaluated(row, done);
            f->SetEvaluating(row, false);
        }
    }
}

void TDataManager::EvaluateElement(v5::TDataField* Field, int I, v5::Variant& Value)
{
    v5::v5Assert(I >= 1 && I <= Field->GetValueCount(), DataUnit, __LINE__);
    // Meeting an element already under way means its formula depends on itself. With A reading B
    // and B reading A, A starts, B starts, and the read of A lands here: A is listed and taken as
    // empty, B is finished with that, then A. Only A is named, and the recursion ends.
    if (Field->IsEvaluating(I)) {
        // The search ignores case just as the comparison below does; the two must agree, or the
        // list would lose its order and take the same name twice.
        auto at = std::lower_bound(m_cycles.begin(), m_cycles.end(), Field->Name,
                                   [](const QString& a, const QString& b) {
                                       return QString::compare(a, b, Qt::CaseInsensitive) < 0;
                                   });
        if (at == m_cycles.end() || QString::compare(*at, Field->Name, Qt::CaseInsensitive) != 0)
            m_cycles.insert(at, Field->Name);
        Value = v5::Variant();
        return;
    }
    if (Field->HasExpression() && !Field->IsEvaluated(I)) {
        Field->SetEvaluating(I, true);
        v5::Variant result;
        try {
            // A scalar field keeps its one value as element 1, but its formula is given row 0,
            // meaning no row; a table formula gets the row it is worked out for.
            m_eval->Evaluate(Field->Name, Field->Expression, result, Field->IsTableField() ? I : 0);
        } catch (...) {
            // A failed element is not left "being worked out": a later read would take it for
            // a circular reference.
            if (I <= Field->GetValueCount())
                Field->SetEvaluating(I, false);
            throw;
        }
        // The formula may have resized its own table.
        v5::v5Assert(I <= Field->GetValueCount(), DataUnit, __LINE__);
        // The result is stored before the element is marked done, so a read that finds the mark
        // also finds the value.
        Field->SetValueEx(I, result);
        Field->SetEvaluating(I, false);
        Field->SetEvaluated(I, true);
    }
    Value = Field->GetValueEx(I);
}

void TDataManager::GetFieldValue(v5::TDataField* Field, int Index, v5::Variant& Value, bool Evaluate)
{
    v5::v5Assert(Field != nullptr, DataUnit, __LINE__);
    v5::Variant element;
    if (Evaluate) {
        if (Field->IsTableField()) {
            // Index 0 asks for the whole column, so all its rows are worked out before the column
            // is read below.
            v5::v5Assert(Index >= 0 && Index <= Field->GetValueCount(), DataUnit, __LINE__);
            if (Index == 0) {
                // The count is read again each time: a formula may resize its own table.
                for (int row = 1; row <= Field->GetValueCount(); ++row)
                    EvaluateElement(Field, row, element);
            } else {
                EvaluateElement(Field, Index, element);
            }
        } else {
            EvaluateElement(Field, 1, element);
        }
    }
    // Read from the field after the work, not taken from element, because for Index 0 the answer
    // is the column and not its last row.
    Value = Field->IsTableField() ? Field->GetValueEx(Index) : Field->GetValue();
}

void TDataManager::Recalculate()
{
    PrepareVariables();
    // Sorting comes before the loop so that fields are started in name order; a field that others
    // need may still be finished earlier through their reads.
    DataStruct().Fields().Sort();
    m_cycles.clear();
    // Without this, formulas worked out in the last pass would still count as done and keep their
    // old results.
    ResetEvaluation();
    m_cache.Clear();

    v5::TDataFieldList& fields = DataStruct().Fields();
    for (int i = 0; i < fields.Count(); ++i) {
        v5::TDataField* f = fields.Items(i);
        if (f->IsMacro())
            continue;
        v5::Variant value;
        // A formula's exception leaves the loop here: later fields stay undone and no box on
        // circular references appears. The next pass clears what was gathered.
        GetFieldValue(f, 0, value, true);
    }

    if (!m_cycles.isEmpty()) {
        QString names;
        for (const QString& n : std::as_const(m_cycles))
            names += n + QStringLiteral("\r\n");
        // Emptied before the box opens, as the names are already copied into its text.
        m_cycles.clear();
        ShowMessageBox(QStringLiteral("Odwołania cykliczne do pól:\r") + names, ox::Warning, ox::Ok, q7::BtnOk, 0,
                       false);
    }
}

// ---- macros ----

void TDataManager::log(const QString& Line)
{
    m_macroLog.append(Line);
    TraceOut(Line);
}

bool TDataManager::RunMacro(const QString& Name, int Row)
{
    // The log covers one macro only, so after TDoc::Recalculate it holds the messages of "%TEST"
    // and no longer those of "%USTAW".
    m_macroLog.clear();
    v5::TDataField* macro = DataStruct().FindMacro(Name);
    if (!macro) {
        log(QStringLiteral("***"));
        log(QStringLiteral("Makro '%1' nie istnieje.").arg(Name));
        return false;
    }
    m_cache.Clear();
    // Parameters gathered by SETPARAM last for one macro run and do not carry over into the next.
    clearParams();
    // The field may go while its lines run (a reload); its texts are taken now.
    const QString name = macro->Name;
    const QString text = macro->Expression;
    return RunMacroText(name, text, Row);
}

bool TDataManager::RunMacroText(const QString& Name, const QString& Text, int Row)
{
    // "\r\n" stands first so that a Windows line end counts as one break and not as two.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    m_macroLines = Text.split(lineBreak);
    struct Lines {
        QStringList& lines;
        ~Lines() { lines.clear(); }
    } emptied{m_macroLines};
    PrepareVariables();
    bool ok = true;
    // The loop runs over its own copy, so a change to m_macroLines while a line is evaluated
    // cannot disturb it.
    const QStringList lines = m_macroLines;
    for (QString line : lines) {
        const qsizetype comment = line.indexOf(QStringLiteral("//"));
        if (comment >= 0)
            line.truncate(comment);
        if (TrimCtrl(line).isEmpty())
            continue;
        try {
            v5::Variant result;
            m_eval->Evaluate(Name, line, result, Row);
        } catch (const v5::EEvalAbortError& e) {
            // An abort ends the macro at this line; what earlier lines stored stays stored.
            log(QStringLiteral("***"));
            log(QStringLiteral("Eval abort\r\nPole: '%1'").arg(e.FieldName()));
            return false;
        } catch (const v5::EEvalError& e) {
            log(QStringLiteral("***"));
            log(e.message() + QStringLiteral("\r\nPole: '") + e.FieldName() + QStringLiteral("'"));
            // An ordinary evaluation error costs only its own line: if the second of three lines
            // fails, the third still runs and the answer is false.
            ok = false;
        } catch (const q7::Exception& e) {
            log(QStringLiteral("***"));
            log(e.message());
            return false;
        }
    }
    return ok;
}

void TDataManager::LoadFromBuf(v5::TIOBuffer& Buffer)
{
    // Clearing drops the earlier fields, so no pointer to one of them may be kept across this
    // call.
    DataStruct().Clear();
    DataStruct().LoadFromBuf(Buffer);
}

}
