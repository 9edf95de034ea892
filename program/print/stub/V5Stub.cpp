// A stand-in for V5.so in tests of its callers: a subset of the entries, each writing one line
// per call into a journal, answering from settings the test makes through the Stub* entries.
// Built three ways: whole, bare (only start, end, switch and failure; every building entry
// missing) and foreign (no start entry at all).
#include "V5.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

// C linkage keeps each exported name unmangled, so a caller can look the entry up by its plain
// name; default visibility keeps it exported even where the library is built with hidden symbols.
#define STUB_API extern "C" __attribute__((visibility("default")))

namespace {

// Everything the entries remember between calls. One document is open at a time: open holds its
// handle, or -1 for none, since 0 is a valid handle (the first one given out). The callbacks and
// user belong to the library as a whole, not to a handle.
struct State {
    std::string journal;
    std::map<std::string, std::string> failures;   // entry -> message it fails with
    std::set<std::string> missing;                 // containers and tables the template lacks
    std::string lastError;
    int32_t nextHandle = 0;
    int32_t open = -1;
    bool reject = false;
    int32_t pageCount = 1;
    int32_t pageWidth = 300, pageHeight = 400;
    uint8_t exceptions = 1;
    void* user = nullptr;
    TV5PageCallBack newPage = nullptr, beforeEnd = nullptr, afterNew = nullptr;
    TV5MakeReportCallBack makeReport = nullptr;
    TV5PaintCallBack paint = nullptr;
    TPrintInfo printInfo{};
    TDrawParams drawParams{};
    std::string pageTemplate, searchPath;
    std::string printTexts;   // the texts of the last print record: name|caption|font
    int32_t pages = 0;
};

State& st()
{
    // Built on the first call, so an entry can use it without depending on the order in which
    // static objects are initialised.
    static State s;
    return s;
}

void log(const std::string& line)
{
    st().journal += line;
    st().journal += '\n';
}

// A null text becomes an empty one; constructing std::string from a null pointer would be
// undefined.
std::string str(const char* s) { return s ? s : ""; }

// Journals the call and answers whether the entry is set to fail (its message kept).
bool enter(const char* entry, const std::string& args)
{
    // The call is journaled before the failure is looked up, so failing calls appear in the
    // journal too. A failure stays set for later calls of the entry until StubReset.
    log(std::string(entry) + "(" + args + ")");
    // Each call through here drops the previous message, so a caller has to fetch the error before
    // it calls another such entry.
    st().lastError.clear();
    auto f = st().failures.find(entry);
    if (f == st().failures.end())
        return false;
    st().lastError = f->second;
    return true;
}

// Marked as possibly unused, like the helpers below, because the bare and foreign builds compile
// out the entries that call them.
[[maybe_unused]] std::string h(int32_t handle) { return std::to_string(handle); }

// Returns a malloc copy with its terminating zero, owned by the caller, who gives it back through
// V5FreeText. The allocator must stay the one V5FreeText releases with.
char* handOut(const std::string& s)
{
    char* out = static_cast<char*>(std::malloc(s.size() + 1));
    std::memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

// Six decimals, as printf's %f in the C locale: the log reads the same under any locale.
[[maybe_unused]] std::string fixed6(double d)
{
    // 400 characters hold any finite double: the largest has 309 digits before the point, and a
    // sign, the point and six decimals bring it to 317.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 6);
    return std::string(buf, r.ptr);
}

// The journal form of a value is its type number, a colon and the member that type uses: type 4
// with Double 1.5 reads "4:1.500000". Types not listed here are written from Int64.
[[maybe_unused]] std::string valueText(const TV5Value* v)
{
    if (!v)
        return "null";
    std::string s = std::to_string(v->Type) + ":";
    switch (v->Type) {
    case 256: return s + str(v->Text);
    case 4:
    case 5:
    case 7: return s + fixed6(v->Double);
    default: return s + std::to_string(v->Int64);
    }
}

[[maybe_unused]] void keepPrintInfo(const TPrintInfo* info)
{
    // A call without a record leaves the one kept from an earlier call.
    if (!info)
        return;
    st().printInfo = *info;
    // The texts are joined into a string of the stub's own, so a test can read them after the
    // caller has released its record. A null text leaves its place empty, as in "Doc||Arial".
    st().printTexts = str(info->DocName) + "|" + str(info->OverprintCaption) + "|" + str(info->OverprintFontName);
}

}

// ---- What the tests set and read ----

STUB_API void StubReset()
{
    // Settings, callbacks, journal and the open document go back to their defaults, but the handle
    // counter runs on. A handle from before the reset therefore can't match a document loaded
    // after it.
    State fresh;
    fresh.nextHandle = st().nextHandle;
    st() = fresh;
}
// The pointer refers to the live journal: copy the text before the next journaled call, which may
// move it.
STUB_API const char* StubJournal() { return st().journal.c_str(); }
// Empties the journal alone; failures, callbacks and the open document stay, so a test can drop
// the lines of its preparation.
STUB_API void StubClearJournal() { st().journal.clear(); }
// The key is the exported entry name exactly as the entry passes it to enter. Setting the same
// entry again replaces its message.
STUB_API void StubFail(const char* entry, const char* message) { st().failures[str(entry)] = str(message); }
// Opening, showing or hiding a group of that name answers false, as for a template without it.
STUB_API void StubMissing(const char* name) { st().missing.insert(str(name)); }
// Unlike StubFail, this makes loading fail with a message that depends on the exceptions switch;
// see V5LoadFromFile.
STUB_API void StubReject(uint8_t reject) { st().reject = reject != 0; }
STUB_API void StubSetPageCount(int32_t count) { st().pageCount = count; }
STUB_API void StubSetPageSize(int32_t width, int32_t height)
{
    st().pageWidth = width;
    st().pageHeight = height;
}
STUB_API const TPrintInfo* StubPrintInfo() { return &st().printInfo; }
STUB_API const TDrawParams* StubDrawParams() { return &st().drawParams; }
STUB_API const char* StubPrintTexts() { return st().printTexts.c_str(); }
STUB_API void* StubUserObject() { return st().user; }
// Raises the paint callback as the engine does while drawing an owner-drawn container.
STUB_API void StubPaint(void* painter)
{
    // Fixed arguments let a test check that each one arrives in its place. Without a callback set,
    // nothing happens.
    if (st().paint)
        st().paint(st().user, painter, 1, 2, 11, 22, "KONT", "TAB", 3);
}

// ---- The entries ----

#ifndef STUB_FOREIGN
STUB_API int32_t V5LibraryStart(void)
{
    // Written by log and not enter, so StubFail has no effect on starting, and the last error is
    // left as it was.
    log("V5LibraryStart()");
    return 1;
}
#endif

STUB_API void V5LibraryEnd(void) { log("V5LibraryEnd()"); }

STUB_API uint8_t V5SetExceptionsActive(uint8_t active)
{
    // The answer of enter is ignored: the switch is stored even when the entry is set to fail,
    // though the failure message is kept.
    enter("V5SetExceptionsActive", std::to_string(active));
    st().exceptions = active;
    return active;
}

// Not journaled and does not clear the message, so asking twice gives the same text, each time in
// a new copy to free.
STUB_API char* V5GetLastError(void) { return handOut(st().lastError); }
STUB_API void V5FreeText(char* text) { std::free(text); }

#if !defined(STUB_BARE) && !defined(STUB_FOREIGN)

STUB_API uint8_t V5GetExceptionsActive(void)
{
    if (enter("V5GetExceptionsActive", ""))
        return 0;
    return st().exceptions;
}

STUB_API uint8_t V5LoadFromFile(const char* fileName, int32_t* handle)
{
    // enter stands first so that a rejected load is journaled too. Rejection leaves a message only
    // while exceptions are on; with them off the caller gets 0 and an empty error, unless StubFail
    // gave one.
    if (enter("V5LoadFromFile", str(fileName)) || st().reject) {
        if (st().reject && st().exceptions)
            st().lastError = "Niepoprawny szablon";
        return 0;
    }
    // A second load replaces the open document without closing it; V5CloseDoc and V5Execute then
    // refuse the earlier handle.
    st().open = st().nextHandle++;
    if (handle)
        *handle = st().open;
    return 1;
}

STUB_API uint8_t V5CloseDoc(int32_t handle)
{
    // A handle other than the open one answers 0 with an empty error, while a failure set by
    // StubFail also leaves its message.
    if (enter("V5CloseDoc", h(handle)) || handle != st().open)
        return 0;
    st().open = -1;
    return 1;
}

STUB_API uint8_t V5Execute(int32_t handle)
{
    if (enter("V5Execute", h(handle)) || handle != st().open)
        return 0;
    // Page numbers start again from 1 in each run.
    st().pages = 0;
    // The callback runs inside this call, so the entries it uses are journaled between the
    // V5Execute line and the V5Execute:end line.
    if (st().makeReport)
        st().makeReport(st().user);
    log("V5Execute:end");
    return 1;
}

// The name is also turned into the text given to enter, so the journal line and the StubFail key
// match the exported symbol.
#define STUB_SIMPLE(name)                                                                                     \
    STUB_API uint8_t name(int32_t handle) { return enter(#name, h(handle)) ? 0 : 1; }
// Like STUB_SIMPLE, with a name that StubMissing can make absent. The call is journaled first; a
// missing name answers 0 with no error message, which tells it apart from a failure.
#define STUB_NAMED(name)                                                                                      \
    STUB_API uint8_t name(int32_t handle, const char* text)                                                   \
    {                                                                                                         \
        return enter(#name, h(handle) + "," + str(text)) || st().missing.count(str(text)) ? 0 : 1;            \
    }

STUB_SIMPLE(V5OpenReport)
STUB_SIMPLE(V5CloseReport)
STUB_SIMPLE(V5CloseContEx)
STUB_SIMPLE(V5CloseTableEx)
STUB_SIMPLE(V5CloseRowEx)
STUB_NAMED(V5OpenCont)
STUB_NAMED(V5ShowCont)
STUB_NAMED(V5HideCont)
STUB_NAMED(V5OpenTable)
STUB_NAMED(V5CloseRowExx)

STUB_API uint8_t V5BeginPage(int32_t handle)
{
    if (enter("V5BeginPage", h(handle)))
        return 0;
    // The count grows between the two callbacks, yet both receive the same number: for the first
    // page newPage gets 0 + 1 and afterNew gets the count, now 1.
    if (st().newPage)
        st().newPage(st().user, st().pages + 1);
    ++st().pages;
    if (st().afterNew)
        st().afterNew(st().user, st().pages);
    return 1;
}

STUB_API uint8_t V5EndPage(int32_t handle)
{
    if (enter("V5EndPage", h(handle)))
        return 0;
    // Receives the number of the page being ended, as the count changes only in V5BeginPage.
    if (st().beforeEnd)
        st().beforeEnd(st().user, st().pages);
    return 1;
}

STUB_API uint8_t V5OpenRow(int32_t handle, int32_t rowNo)
{
    return enter("V5OpenRow", h(handle) + "," + std::to_string(rowNo)) ? 0 : 1;
}

STUB_API void V5SetValue(int32_t handle, const char* name, const TV5Value* value)
{
    enter("V5SetValue", h(handle) + "," + str(name) + "," + valueText(value));
}

STUB_API void V5SetValueEx(int32_t handle, const char* name, int32_t index, const TV5Value* value)
{
    enter("V5SetValueEx", h(handle) + "," + str(name) + "," + std::to_string(index) + "," + valueText(value));
}

STUB_API int32_t V5GetPageCount(int32_t handle)
{
    if (enter("V5GetPageCount", h(handle)))
        return 0;
    return st().pageCount;
}

STUB_API void V5PrintPage(int32_t handle, int32_t pageNo, const TPrintInfo* info)
{
    // A missing record is journaled as printer index -9.
    enter("V5PrintPage", h(handle) + "," + std::to_string(pageNo) + "," + std::to_string(info ? info->PrinterIndex : -9));
    keepPrintInfo(info);
}

STUB_API void V5PrintRangeEx(int32_t handle, int32_t fromPage, int32_t toPage, int32_t copies, uint8_t byPage,
                             const TPrintInfo* info)
{
    enter("V5PrintRangeEx", h(handle) + "," + std::to_string(fromPage) + "," + std::to_string(toPage) + "," +
                                std::to_string(copies) + "," + std::to_string(byPage) + "," +
                                std::to_string(info ? info->PrinterIndex : -9));
    keepPrintInfo(info);
}

STUB_API void V5DrawPage(int32_t handle, void* painter, int32_t pageNo, TDrawParams* params)
{
    enter("V5DrawPage", h(handle) + "," + std::to_string(pageNo));
    // Copied, so StubDrawParams still answers after the caller's record is gone. Nothing is drawn
    // on the painter.
    if (params)
        st().drawParams = *params;
    (void)painter;
}

STUB_API void V5PreparePage(int32_t handle, int32_t pageNo, int32_t zoom, int32_t* width, int32_t* height)
{
    if (enter("V5PreparePage", h(handle) + "," + std::to_string(pageNo) + "," + std::to_string(zoom)))
        return;
    // Multiplied before dividing, in whole numbers: 300 x 400 at zoom 150 gives 450 x 600, and at
    // zoom 33 gives 99 x 132. A failing call leaves both outputs untouched.
    if (width)
        *width = st().pageWidth * zoom / 100;
    if (height)
        *height = st().pageHeight * zoom / 100;
}

STUB_API int32_t V5SetCursor(int32_t handle, int16_t cursor)
{
    enter("V5SetCursor", h(handle) + "," + std::to_string(cursor));
    // The journal shows the signed number and the answer its unsigned 16 bits: -5 returns 65531.
    return uint16_t(cursor);
}

STUB_API void V5GetDocInfoEx(int32_t handle, char** symbol, char** version, char** company)
{
    enter("V5GetDocInfoEx", h(handle));
    // Each output may be null; those given receive separate copies, each to be released through
    // V5FreeText.
    if (symbol)
        *symbol = handOut("KOSZ-1");
    if (version)
        *version = handOut("2.05");
    if (company)
        *company = handOut("Firma");
}

STUB_API void V5SetObjectCallBack(int32_t handle, void* user)
{
    enter("V5SetObjectCallBack", h(handle));
    // This one pointer is handed to every callback. The journal line leaves it out, as its value
    // would differ between runs.
    st().user = user;
}

// Stores the callback in the given member of the state. Null switches it off, since the places
// that raise callbacks test for it first.
#define STUB_CALLBACK(name, type, member)                                                                     \
    STUB_API void name(int32_t handle, type callBack)                                                         \
    {                                                                                                         \
        enter(#name, h(handle));                                                                              \
        st().member = callBack;                                                                               \
    }

STUB_CALLBACK(V5SetPaintCallBack, TV5PaintCallBack, paint)
STUB_CALLBACK(V5SetNewPageCallBack, TV5PageCallBack, newPage)
STUB_CALLBACK(V5SetBeforeEndPageCallBack, TV5PageCallBack, beforeEnd)
STUB_CALLBACK(V5SetAfterNewPageCallBack, TV5PageCallBack, afterNew)
STUB_CALLBACK(V5SetMakeReportCallBack, TV5MakeReportCallBack, makeReport)

STUB_API char* V5GetPageTemplate(int32_t handle)
{
    enter("V5GetPageTemplate", h(handle));
    return handOut(st().pageTemplate);
}

STUB_API void V5SetPageTemplate(int32_t handle, const char* name)
{
    enter("V5SetPageTemplate", h(handle) + "," + str(name));
    st().pageTemplate = str(name);
}

STUB_API char* V5GetSearchPath(int32_t handle)
{
    enter("V5GetSearchPath", h(handle));
    return handOut(st().searchPath);
}

STUB_API void V5SetSearchPath(int32_t handle, const char* path)
{
    // A failing call keeps the previous path.
    if (!enter("V5SetSearchPath", h(handle) + "," + str(path)))
        st().searchPath = str(path);
}

// The flags are journaled and not kept.
STUB_API void V5SetFlags(int32_t handle, uint8_t flags) { enter("V5SetFlags", h(handle) + "," + std::to_string(flags)); }

#endif
