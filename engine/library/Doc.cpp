#include "Doc.h"

#include "GrField.h"
#include "IOBinBuf.h"
#include "PrintPage.h"
#include "V5Stream.h"
#include "V5Utils.h"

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

template <typename F> void TDoc::eachByPage(F&& f, const std::function<void(TGrNode*)>& Each)
{
    TGrForm* root = m_grManager.Root();
    if (!root)
        return;
    for (int i = 0; i < root->ChildCount(); ++i) {
        TGrNode* top = root->Child(i);
        for (TGrNode* n = top; n; n = n->NextNodeWithin(top))
            f(n);
        if (Each)
            Each(top);
        m_grManager.Store().Settle();
    }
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

void TDoc::bindField(TGrNode* Node)
{
    if (Node->ObjectType() != otField)
        return;
    auto* field = static_cast<TGrField*>(Node);
    TDataField* found = m_dataManager.DataStruct().FindField(field->DataFieldId.trimmed());
    field->BindDataField(found);
    if (found)
        found->AddUse();
}

void TDoc::FitTables()
{
    eachByPage([&](TGrNode* n) { fitTable(n); }, {});
}

void TDoc::BindFields()
{
    TDataStruct& data = m_dataManager.DataStruct();
    data.ResetUses();
    eachByPage([&](TGrNode* n) { bindField(n); }, {});
    data.DropUnusedTables();
}

// One walk gives what the two give apart: a row a fit adds comes after its table in the walk
// and is bound after the fit, and binding changes nothing a fit reads (the use counts it
// keeps are read only when the unused tables are dropped, at the end).
void TDoc::FitAndBind(const std::function<void(TGrNode*)>& Each)
{
    TDataStruct& data = m_dataManager.DataStruct();
    data.ResetUses();
    eachByPage(
        [&](TGrNode* n) {
            fitTable(n);
            bindField(n);
        },
        Each);
    data.DropUnusedTables();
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
