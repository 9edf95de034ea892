#include "Doc.h"

#include "GrField.h"
#include "IOBinBuf.h"
#include "PrintPage.h"
#include "V5Stream.h"
#include "V5Utils.h"

#include <QHash>

#include <optional>

namespace v5 {

namespace {
bool g_exceptionsActive = true;
}

bool ExceptionsActive() { return g_exceptionsActive; }
void SetExceptionsActive(bool Active) { g_exceptionsActive = Active; }

TDoc::TDoc() = default;
TDoc::~TDoc() = default;

template <typename F> bool TDoc::guarded(F&& f)
{
    if (g_exceptionsActive)
        return f();
    try {
        return f();
    } catch (...) {
        return false;
    }
}

static QString step(const char* Op, int N)
{
    return QStringLiteral("%1:%2").arg(QLatin1String(Op)).arg(N, 2, 10, QLatin1Char('0'));
}

bool TDoc::LoadFromStream(TStream& Stream)
{
    return guarded([&] {
        Trace(step("TDoc.LoadFromStream", 0));
        TIOBinBuf buffer;
        buffer.LoadMode = 0;
        buffer.Refresh();
        Stream.SetPosition(0);
        buffer.LoadFromStream(Stream);
        Trace(step("TDoc.LoadFromStream", 5));
        m_header.LoadFromBuf(buffer);
        Trace(step("TDoc.LoadFromStream", 6) + QStringLiteral(" Header"));
        m_config.LoadFromBuf(buffer);
        Trace(step("TDoc.LoadFromStream", 7) + QStringLiteral(" Config"));
        m_grManager.LoadFromBuf(buffer);
        Trace(step("TDoc.LoadFromStream", 8) + QStringLiteral(" GrManager"));
        m_dataManager.LoadFromBuf(buffer);
        Trace(step("TDoc.LoadFromStream", 9) + QStringLiteral(" DataManager"));
        buffer.Refresh();
        Trace(step("TDoc.LoadFromStream", 13));
        return true;
    });
}

bool TDoc::SaveToStream(TStream& Stream)
{
    return guarded([&] {
        TIOBinBuf buffer;
        buffer.LoadMode = 0;
        buffer.Refresh();
        m_header.SaveToBuf(buffer);
        m_config.SaveToBuf(buffer);
        m_grManager.SaveToBuf(buffer);
        m_dataManager.SaveToBuf(buffer);
        buffer.SaveToStream(Stream);
        buffer.Refresh();
        return true;
    });
}

bool TDoc::LoadFromFile(const QString& FileName)
{
    return guarded([&] {
        Trace(step("TDoc.LoadFromFile", 0) + QStringLiteral(" <") + FileName + QLatin1Char('>'));
        TFileStream stream;
        stream.Open(FileName, TFileStream::fmOpenRead | TFileStream::fmShareDenyNone);
        Trace(step("TDoc.LoadFromFile", 1));
        stream.SetPosition(0);
        const bool ok = LoadFromStream(stream);
        Trace(step("TDoc.LoadFromFile", 13));
        return ok;
    });
}

bool TDoc::SaveToFile(const QString& FileName)
{
    // Built in memory first, so a document that fails to save never empties the file.
    return guarded([&] {
        TMemoryStream stream;
        if (!SaveToStream(stream))
            return false;
        SaveFileAtomically(FileName, stream.Bytes());
        return true;
    });
}

bool TDoc::LoadHeaderFromFile(const QString& FileName)
{
    return guarded([&] {
        TIOBinBuf buffer;
        buffer.LoadMode = 0;
        buffer.LoadFromFile(FileName);
        m_header.LoadFromBuf(buffer);
        return true;
    });
}

bool TDoc::Evaluate()
{
    return guarded([&] {
        m_dataManager.EvaluateAll();
        FitTables();
        BindFields();
        return true;
    });
}

bool TDoc::RunMacro(const QString& Name)
{
    return guarded([&] { return m_dataManager.RunMacro(Name); });
}

// Tables filled from data get as many rows as their data table; rows a report handed out
// are the report's own.
void TDoc::fitTable(TGrNode* Node)
{
    if (Node->ObjectType() != otTable || static_cast<TGrTable*>(Node)->RowsFromReport)
        return;
    const int size = m_dataManager.DataStruct().GetTableSize(Node->Name);
    if (size > 0)
        static_cast<TGrTable*>(Node)->SetRowCount(size);
}

namespace {

// Some table of the data has rows: only then may a fit change a table.
bool dataHasRows(const TDataStruct& Data)
{
    const TDataFieldList& fields = Data.Fields();
    for (int i = 0; i < fields.Count(); ++i) {
        const TDataField* f = fields.Items(i);
        if (f->IsTableField() && Data.GetTableSize(f->Table) > 0)
            return true;
    }
    return false;
}

}

// Every node but the root in pre-order, a child of the root at a time, each page made again
// from its compact record compacted again before the next one. A page held compactly is not
// made again when no table can change: its fields are bound all at once, by their data-field
// names, when it is made again, and a use of their data fields is counted for each.
void TDoc::fitAndBind(bool Fit, bool Bind, const std::function<void(TGrNode*)>& Each)
{
    TGrForm* root = m_grManager.Root();
    if (!root)
        return;
    TDataStruct& data = m_dataManager.DataStruct();
    // A report's fields bear a few dozen data-field names; each is looked up once.
    QHash<QString, TDataField*> found;
    auto find = [&](const QString& Id) {
        auto it = found.constFind(Id);
        if (it == found.constEnd())
            it = found.insert(Id, data.FindField(Id.trimmed()));
        return it.value();
    };
    const bool fitting = Fit && dataHasRows(data);
    TPageStore& store = m_grManager.Store();
    if (Bind)
        data.ResetUses();
    // The pages compact now are passed over; one made again before (and compacted since, by
    // the settling after an earlier page) is walked.
    std::vector<bool> passed(size_t(root->ChildCount()), false);
    if (!fitting)
        for (int i = 0; i < root->ChildCount(); ++i)
            passed[size_t(i)] = TPageStore::IsCompact(*root->Child(i));
    std::optional<TPageStore::TCompactBinding> compact;
    if (Bind && !fitting)
        compact.emplace(store, find);
    for (int i = 0; i < root->ChildCount(); ++i) {
        TGrNode* top = root->Child(i);
        if (size_t(i) < passed.size() && passed[size_t(i)]) {
            if (Bind)
                compact->Count(static_cast<TGrPage&>(*top));
        } else {
            for (TGrNode* n = top; n; n = n->NextNodeWithin(top)) {
                if (fitting)
                    fitTable(n);
                if (Bind && n->ObjectType() == otField) {
                    auto* field = static_cast<TGrField*>(n);
                    TDataField* f = find(field->DataFieldId);
                    field->BindDataField(f);
                    if (f)
                        f->AddUse();
                }
            }
        }
        if (Each)
            Each(top);
        store.Settle();
    }
    if (compact)
        compact->AddUses();
    if (Bind)
        data.DropUnusedTables();
}

void TDoc::FitTables()
{
    fitAndBind(true, false, {});
}

void TDoc::BindFields()
{
    fitAndBind(false, true, {});
}

// One walk gives what the two give apart: a row a fit adds comes after its table in the walk
// and is bound after the fit, and binding changes nothing a fit reads (the use counts it
// keeps are read only when the unused tables are dropped, at the end).
void TDoc::FitAndBind(const std::function<void(TGrNode*)>& Each)
{
    fitAndBind(true, true, Each);
}

void TDoc::SetDataValue(const QString& Name, int Index, const Variant& Value)
{
    TDataStruct& data = m_dataManager.DataStruct();
    TDataField* field = data.FindField(Name);
    if (!field)
        return;
    if (Index == field->GetValueCount() + 1) {
        if (field->Table.isEmpty())
            field->SetValueCount(Index);
        else
            for (int i = 0; i < data.Fields().Count(); ++i) {
                TDataField* f = data.Fields().Items(i);
                if (f->BelongsToTable(field->Table))
                    f->SetValueCount(f->GetValueCount() + 1);
            }
    }
    field->SetValueEx(Index, Value);
}

void TDoc::GetDataValue(const QString& Name, int Index, Variant& Value)
{
    Value = Variant();
    if (TDataField* field = m_dataManager.DataStruct().FindField(Name))
        Value = field->Values().GetValue(Index);
}

TGrField* TDoc::SetNodeValue(TGrNode* Node, const QString& Name, const Variant& Value)
{
    auto* field = static_cast<TGrField*>(TGrStruct::FindField(Node, Name));
    if (field)
        field->SetShownValue(Value);
    return field;
}

bool TDoc::SetPageValue(TGrNode* Top, const QString& Name, const Variant& Value)
{
    if (TPageStore::IsCompact(*Top))
        return m_grManager.Store().SetValue(static_cast<TGrPage&>(*Top), Name, Value);
    return SetNodeValue(Top, Name, Value) != nullptr;
}

TGrPage* TDoc::layout(int PageNo, int Zoom, int UnitSystem)
{
    TGrPage* page = m_grManager.PageByNumber(PageNo);
    if (page)
        page->Recalc(UnitSystem, nullptr, Zoom, ScreenPixelsPerInchX(), 254, ScreenPixelsPerInchY(), 254, 0, 0);
    return page;
}

TGrPage* TDoc::LayoutForScreen(int PageNo, int Zoom)
{
    return layout(PageNo, Zoom, usScreen);
}

TGrPage* TDoc::LayoutForDivision(int PageNo, int Zoom)
{
    return layout(PageNo, Zoom, usPrinter);
}

}
