// The entries of V5.so: each finds its document, calls the engine and turns whatever the
// engine raises into the entry's failure answer, since nothing may cross the C boundary.
#include "V5ExportsCommon.h"

#include "GrDraw.h"
#include "OxVersion.h"

Q7_VERSION_BLOCK_V5;

using namespace v5;
using namespace v5exports;

extern "C" {

V5_API int32_t V5LibraryStart(void)
{
    return guarded("V5LibraryStart", int32_t(0), [] {
        SetExceptionsActive(true);
        PinEngineFonts();
        return int32_t(1);
    });
}

V5_API void V5LibraryEnd(void)
{
    guarded("V5LibraryEnd", 0, [] {
        V5Docs().Clear();
        return 0;
    });
}

V5_API uint8_t V5SetExceptionsActive(uint8_t active)
{
    SetExceptionsActive(active != 0);
    return active;
}

V5_API uint8_t V5GetExceptionsActive(void) { return b(ExceptionsActive()); }

V5_API void V5GetLibType(int32_t* kind)
{
    if (kind)
        *kind = 0;
}

V5_API uint8_t V5LoadFromFile(const char* fileName, int32_t* handle)
{
    int added = -1;
    try {
        const QString name = text(fileName);
        Trace(QStringLiteral("V5LoadFromFile:00 <") + name + QStringLiteral(">"));
        TV5Doc* doc = V5Docs().AddDoc();
        added = doc->ID();
        Trace(QStringLiteral("V5LoadFromFile:01"));
        // A template that does not load leaves no document behind, whatever the switch.
        if (!doc->TemplateDoc().LoadFromFile(name)) {
            V5Docs().RemoveDoc(added);
            return 0;
        }
        Trace(QStringLiteral("V5LoadFromFile:02"));
        doc->WorkingDoc().LoadFromFile(name);
        doc->WorkingDoc().GrManager().Clear();
        Trace(QStringLiteral("V5LoadFromFile:03"));
        if (handle)
            *handle = doc->ID();
        return 1;
    } catch (...) {
        traceFailure("V5LoadFromFile");
        if (added >= 0) {
            try {
                V5Docs().RemoveDoc(added);
            } catch (...) {
            }
        }
    }
    return 0;
}

V5_API int32_t V5LoadFromFileInt(const char* fileName, int32_t* handle)
{
    return V5LoadFromFile(fileName, handle) ? 0 : 1;
}

V5_API uint8_t V5CloseDoc(int32_t handle)
{
    return guarded("V5CloseDoc", uint8_t(0), [&] { return b(V5Docs().RemoveDoc(handle)); });
}

V5_API uint8_t V5BeginDoc(int32_t handle)
{
    return onDoc("V5BeginDoc", handle, uint8_t(0), [](TV5Doc& d) { return b(d.BeginDoc()); });
}

V5_API int32_t V5BeginDocInt(int32_t handle) { return V5BeginDoc(handle) ? 0 : 1; }

V5_API uint8_t V5OpenReport(int32_t handle)
{
    return onDoc("V5OpenReport", handle, uint8_t(0), [](TV5Doc& d) { return b(d.OpenReport()); });
}

V5_API uint8_t V5CloseReport(int32_t handle)
{
    return onDoc("V5CloseReport", handle, uint8_t(0), [](TV5Doc& d) { return b(d.CloseReport()); });
}

V5_API void V5Execute(int32_t handle)
{
    onDocVoid("V5Execute", handle, [](TV5Doc& d) { d.Execute(); });
}

V5_API uint8_t V5BeginPage(int32_t handle)
{
    return onDoc("V5BeginPage", handle, uint8_t(0), [](TV5Doc& d) { return b(d.BeginPage()); });
}

V5_API uint8_t V5EndPage(int32_t handle)
{
    return onDoc("V5EndPage", handle, uint8_t(0), [](TV5Doc& d) { return b(d.EndPage()); });
}

V5_API uint8_t V5OpenCont(int32_t handle, const char* name)
{
    return onDoc("V5OpenCont", handle, uint8_t(0), [&](TV5Doc& d) { return b(d.OpenCont(text(name), 0)); });
}

V5_API uint8_t V5ShowCont(int32_t handle, const char* name)
{
    return onDoc("V5ShowCont", handle, uint8_t(0), [&](TV5Doc& d) { return b(d.ShowCont(text(name), 0)); });
}

V5_API uint8_t V5HideCont(int32_t handle, const char* name)
{
    return onDoc("V5HideCont", handle, uint8_t(0), [&](TV5Doc& d) { return b(d.HideCont(text(name), 0)); });
}

V5_API uint8_t V5CloseContEx(int32_t handle)
{
    return onDoc("V5CloseContEx", handle, uint8_t(0), [](TV5Doc& d) { return b(d.CloseCont()); });
}

V5_API uint8_t V5OpenTable(int32_t handle, const char* name)
{
    return onDoc("V5OpenTable", handle, uint8_t(0), [&](TV5Doc& d) { return b(d.OpenTable(text(name), 0)); });
}

V5_API uint8_t V5CloseTableEx(int32_t handle)
{
    return onDoc("V5CloseTableEx", handle, uint8_t(0), [](TV5Doc& d) { return b(d.CloseTable()); });
}

V5_API uint8_t V5OpenRow(int32_t handle, int32_t rowNo)
{
    return onDoc("V5OpenRow", handle, uint8_t(0), [&](TV5Doc& d) { return b(d.OpenRow(0, rowNo)); });
}

V5_API uint8_t V5CloseRowEx(int32_t handle)
{
    return onDoc("V5CloseRowEx", handle, uint8_t(0), [](TV5Doc& d) { return b(d.CloseRow()); });
}

V5_API uint8_t V5CloseRowExx(int32_t handle, const char* tableName)
{
    return onDoc("V5CloseRowExx", handle, uint8_t(0), [&](TV5Doc& d) {
        Trace(QStringLiteral("V5CloseRowExx <") + text(tableName) + QStringLiteral(">"));
        return b(d.CloseRow());
    });
}

V5_API void V5SetValue(int32_t handle, const char* name, const TV5Value* value)
{
    onDocVoid("V5SetValue", handle, [&](TV5Doc& d) { d.SetValue(text(name), toVariant(value)); });
}

V5_API void V5SetPageTemplate(int32_t handle, const char* pageName)
{
    onDocVoid("V5SetPageTemplate", handle, [&](TV5Doc& d) { d.SetPageTemplate(text(pageName)); });
}

V5_API void V5SetObjectCallBack(int32_t handle, void* userObject)
{
    onDocVoid("V5SetObjectCallBack", handle, [&](TV5Doc& d) { d.SetUserObject(userObject); });
}

V5_API void V5SetNewPageCallBack(int32_t handle, TV5PageCallBack callBack)
{
    onDocVoid("V5SetNewPageCallBack", handle, [&](TV5Doc& d) { d.SetNewPageCallBack(callBack); });
}

V5_API void V5SetBeforeEndPageCallBack(int32_t handle, TV5PageCallBack callBack)
{
    onDocVoid("V5SetBeforeEndPageCallBack", handle, [&](TV5Doc& d) { d.SetBeforeEndPageCallBack(callBack); });
}

V5_API void V5SetAfterNewPageCallBack(int32_t handle, TV5PageCallBack callBack)
{
    onDocVoid("V5SetAfterNewPageCallBack", handle, [&](TV5Doc& d) { d.SetAfterNewPageCallBack(callBack); });
}

V5_API void V5SetMakeReportCallBack(int32_t handle, TV5MakeReportCallBack callBack)
{
    onDocVoid("V5SetMakeReportCallBack", handle, [&](TV5Doc& d) { d.SetMakeReportCallBack(callBack); });
}

V5_API int32_t V5GetPageCount(int32_t handle)
{
    return onDoc("V5GetPageCount", handle, int32_t(0),
                 [](TV5Doc& d) { return int32_t(d.WorkingDoc().GrManager().PageCount()); });
}

V5_API void* V5GetPage(int32_t handle, int32_t pageNo)
{
    return onDoc("V5GetPage", handle, static_cast<void*>(nullptr), [&](TV5Doc& d) -> void* {
        TGrManager& w = d.WorkingDoc().GrManager();
        if (w.PageCount() == 0 || pageNo > w.PageCount())
            return nullptr;
        return w.PageByNumber(pageNo < 1 ? 1 : pageNo);
    });
}

V5_API char* V5GetPageName(int32_t handle, int32_t pageNo)
{
    return guarded("V5GetPageName", static_cast<char*>(nullptr), [&] {
        TV5Doc* d = V5Docs().FindDoc(handle);
        return handOut(d ? d->GetPageName(pageNo) : QStringLiteral("<Nieznana>"));
    });
}

V5_API void V5FreeText(char* text) { std::free(text); }

}
