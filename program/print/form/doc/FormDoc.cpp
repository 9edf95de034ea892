/*
 * Keeps a form's drawn nodes, its data fields and the window's editor in step. Changes run through
 * one path: the editor's text is stored, macros and formulas are run by the data manager, then
 * relayout fits table rows to the data, binds field nodes anew and repaints. Loading is split into
 * steps: the display mode must be set before LoadFromStream, which passes it to the buffer, and
 * AfterLoad acts on that same mode. The owner and the editor may both be absent, and the helpers
 * at the end take care of that.
 */
#include "FormDoc.h"

#include "FormDataManager.h"
#include "FormGrManager.h"
#include "FormGrStruct.h"
#include "IntList.h"
#include "Q7Filer.h"

#include "DataStruct.h"
#include "GrField.h"
#include "IOBinBuf.h"
#include "V5Stream.h"

#include <OxBoxes.h>
#include <Oxutil.h>
#include <q7/datetime.h>
#include <q7/exception.h>

namespace q7form {

TDoc::TDoc(TDocOwner* Owner)
    : m_owner(Owner),
      m_header(std::make_unique<v5::TDocHeader>()),
      m_config(std::make_unique<v5::TDocConfig>()),
      m_grStruct(std::make_unique<TGrStruct>()),
      m_grManager(std::make_unique<TGrManager>(this)),
      m_dataStruct(std::make_unique<v5::TDataStruct>()),
      m_dataManager(std::make_unique<TDataManager>(this))
{
    // The member already starts as 1; the call is needed to hand the mode on to the graphics
    // manager and the nodes, which exist by now.
    SetDisplayMode(1);
}

TDoc::~TDoc()
{
    // The editor first: it may still point at nodes and fields.
    m_editor.reset();
    m_grManager.reset();
    m_grStruct.reset();
    m_dataStruct.reset();
    m_dataManager.reset();
    m_config.reset();
    m_header.reset();
}

void TDoc::SetEditor(std::unique_ptr<TDocEditorHooks> Editor)
{
    m_editor = std::move(Editor);
}

// The mode is held in three places, so it must be changed through here to keep them equal.
void TDoc::SetDisplayMode(uint8_t Mode)
{
    m_displayMode = Mode;
    m_grManager->SetDisplayMode(Mode);
    m_grStruct->Nodes().SetDisplayMode(Mode);
}

QString TDoc::GetFileName() const
{
    TFiler* filer = m_owner ? m_owner->Filer() : nullptr;
    return filer ? filer->FileName() : QString();
}

void TDoc::BeforeLoad()
{
    NotifyChanged();
}

void TDoc::AfterLoad()
{
    const double now = q7::now();
    m_header->FormCreateDate = now;
    m_header->FormModifyDate = now;
    if (m_displayMode == 0) {
        RunMacro(QStringLiteral("%START"), 0);
    } else if (m_displayMode == 1) {
        v5::TGrForm* form = m_grStruct->Form();
        for (v5::TGrNode* n = form; n; n = n->NextNodeWithin(form))
            n->Flags |= DesignFlag;
        m_grManager->AddDefaultPage();
    }
    // Only recorded here; ApplyScale is what brings it to the editor and the pages.
    m_config->SetLastScale(100);
}

void TDoc::ApplyScale()
{
    SetScale(m_config->LastScale());
}

void TDoc::SetScale(int Percent)
{
    if (m_editor)
        m_editor->SetZoom(Percent);
    m_grManager->SetScale(Percent);
    NotifyChanged();
}

void TDoc::LoadFromStream(v5::TStream& Stream)
{
    v5::TIOBinBuf buffer;
    buffer.LoadMode = m_displayMode;
    // Tables keep the rows the form was saved with.
    buffer.KeepTableRows = true;
    buffer.Refresh();
    buffer.LoadFromStream(Stream);
    // The parts are read one after another from the same buffer, so this order has to match the
    // order of the sections in the stream.
    m_header->LoadFromBuf(buffer);
    m_config->LoadFromBuf(buffer);
    m_grManager->LoadFromBuf(buffer);
    m_dataManager->LoadFromBuf(buffer);
    buffer.Refresh();
}

void TDoc::BindFields()
{
    // Uses are counted from zero, one for each bound node, because DropUnusedTables below relies
    // on the counts; it must come after the whole walk.
    m_dataStruct->ResetUses();
    for (v5::TGrNode* n = m_grStruct->First(nkField); n; n = m_grStruct->Next(nkField, n)) {
        auto* field = static_cast<v5::TGrField*>(n);
        v5::TDataField* data = m_dataStruct->FindField(field->DataFieldId.trimmed());
        // A name without a data field binds null, so a node never keeps a pointer to an earlier
        // field.
        field->BindDataField(data);
        if (data)
            data->AddUse();
    }
    m_dataStruct->DropUnusedTables();
}

void TDoc::FitTables()
{
    for (v5::TGrNode* n = m_grStruct->First(nkTable); n; n = m_grStruct->Next(nkTable, n)) {
        const int size = m_dataStruct->GetTableSize(n->Name);
        // A table whose data gives no size keeps the rows it has.
        if (size > 0)
            static_cast<v5::TGrTable*>(n)->SetRowCount(size);
    }
}

void TDoc::relayout()
{
    // Rows are fitted before binding, so that the walk over field nodes meets the rows the tables
    // have now.
    FitTables();
    BindFields();
    m_grManager->LayoutAndRedraw();
    EditorRefresh();
    NotifyChanged();
}

void TDoc::Recalculate()
{
    // Text still in the edit control goes into its field first, or the formulas would work with
    // the old value.
    EditorStore();
    // "%USTAW" runs before the formulas so that they see what it sets, and "%TEST" after them so
    // that it sees their results. Failed macros do not stop the sequence, but a formula's
    // exception skips both "%TEST" and the new layout.
    m_dataManager->RunMacro(QStringLiteral("%USTAW"), 0);
    m_dataManager->Recalculate();
    m_dataManager->RunMacro(QStringLiteral("%TEST"), 0);
    relayout();
}

bool TDoc::RunMacro(const QString& Name, int Row)
{
    EditorStore();
    const bool ok = m_dataManager->RunMacro(Name, Row);
    relayout();
    return ok;
}

bool TDoc::RunFieldMacro(v5::TGrField* Field, const QString& Prefix)
{
    if (!Field || !Field->IsBound())
        return false;
    const QString name = Prefix + Field->DataField()->GetName().trimmed();
    int row = 0;
    if (Field->DataField()->IsTableField())
        if (v5::TGrTableRow* r = Field->GetTableRow())
            row = r->GetIndex() + 1;
    const bool ok = RunMacro(name, row);
    // Formulas are worked out even when the macro failed; the answer is still the macro's own.
    Recalculate();
    return ok;
}

void TDoc::AppendRow()
{
    v5::TGrField* field = EditedField();
    v5::TGrTableRow* row = field ? field->GetTableRow() : nullptr;
    v5::TGrTable* table = row ? field->Table() : nullptr;
    if (!table)
        return;
    TIntList path;
    // The field's place within its row is noted while the row still stands; the same path then
    // leads to the matching field of another row.
    TIntList::GetPath(field, row, path);
    EditorEnd();
    table->IncRowCount();
    const int rows = table->RowCount();
    // The data row index counts from 0: a table grown from 3 to 4 rows gets its new data row at 3.
    m_dataStruct->Fields().InsertTableRow(table->Name, rows - 1);
    BindFields();
    Recalculate();
    m_grManager->LayoutAndRedraw();
    NotifyChanged();
    // Found only now: the recalculation may have refitted the table's rows.
    if (v5::TGrTableRow* last = table->LastRow())
        EditorBegin(dynamic_cast<v5::TGrField*>(TIntList::FollowPath(last, path)));
}

void TDoc::DeleteRow()
{
    v5::TGrField* field = EditedField();
    v5::TGrTableRow* row = field ? field->GetTableRow() : nullptr;
    v5::TGrTable* table = row ? field->Table() : nullptr;
    if (!table)
        return;
    TIntList path;
    TIntList::GetPath(field, row, path);
    // Read before the row count falls, since row must not be used after that.
    const int position = row->GetIndex();
    EditorEnd();
    table->DecRowCount();
    const int rows = table->RowCount();
    m_dataStruct->Fields().DeleteTableRow(table->Name, position);
    BindFields();
    Recalculate();
    m_grManager->LayoutAndRedraw();
    NotifyChanged();
    // Editing stays at the same position or moves to the new last row: deleting position 2 of 3
    // rows leaves 2, so at is 1. The second limit below covers a table the recalculation made
    // shorter still.
    const int at = std::min(rows - 1, position);
    if (v5::TGrTableRow* target = table->GetRow(std::min(at, table->RowCount() - 1)))
        EditorBegin(dynamic_cast<v5::TGrField*>(TIntList::FollowPath(target, path)));
}

void TDoc::SetFieldValue(const QString& Name, int Index, bool Redraw, const v5::Variant& Value)
{
    v5::TDataField* field = m_dataStruct->FindField(Name);
    if (!field)
        return;
    field->SetValueEx(Index, Value);
    if (Redraw) {
        m_grManager->LayoutAndRedraw();
        EditorRefresh();
    }
}

void TDoc::GetFieldValue(const QString& Name, int Index, v5::Variant& Value) const
{
    Value = v5::Variant();
    const v5::TDataField* field = m_dataStruct->FindField(Name);
    // Index 0 skips the range check because it asks for the whole column.
    if (field && (Index == 0 || field->IsValidIndex(Index)))
        Value = field->GetValueEx(Index);
}

QString TDoc::PrintTitle(int PageNo) const
{
    return QStringLiteral("%1 [-%2-]").arg(ExtractFileName(GetFileName())).arg(PageNo);
}

void TDoc::PrintPage(int PageNo, TDrawParams& Params, int Job)
{
    m_grManager->PrintPage(PrintTitle(PageNo), PageNo, Params, Job);
}

// True lets the caller go on, either because the calculation passed or because the user chose Yes.
// Errors the macro only logs do not lead to the question, since RunMacro's answer is not looked at
// here.
bool TDoc::askOnError(const QString& Question, bool Macro)
{
    QString message;
    try {
        Recalculate();
        if (Macro)
            RunMacro(QStringLiteral("%ZAPIS"), 0);
        return true;
    } catch (const q7::Exception& e) {
        message = e.message();
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    }
    const int answer = ShowMessageBox(QStringLiteral("Wystąpił błąd podczas obliczeń:\r[%1]\r").arg(message) + Question,
                                      ox::Warning, ox::YesNo, q7::BtnNo, 0, true);
    return answer == q7::BtnYes;
}

bool TDoc::CanClose()
{
    // A form being designed is not calculated, so its formulas cannot hold up closing.
    if (m_displayMode == 1)
        return true;
    return askOnError(QStringLiteral("Czy chcesz zamknąć formularz?"), true);
}

bool TDoc::CanPrint()
{
    if (m_displayMode == 1)
        return true;
    return askOnError(QStringLiteral("Czy chcesz drukować formularz?"), false);
}

void TDoc::NotifyChanged()
{
    if (m_owner)
        m_owner->Changed();
}

void TDoc::EditorStore()
{
    if (m_editor)
        m_editor->StoreEditText();
}

void TDoc::EditorEnd()
{
    if (m_editor)
        m_editor->EndEdit();
}

void TDoc::EditorBegin(v5::TGrField* Field)
{
    // Null is allowed, so callers can pass the result of a dynamic_cast straight in.
    if (m_editor && Field)
        m_editor->BeginEdit(Field);
}

void TDoc::EditorRefresh()
{
    if (m_editor) {
        m_editor->Reposition();
        m_editor->RefreshText();
    }
}

v5::TGrField* TDoc::EditedField() const
{
    return m_editor ? m_editor->EditedField() : nullptr;
}

}
