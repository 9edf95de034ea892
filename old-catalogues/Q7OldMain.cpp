// The entries of the library. Nothing but a result crosses: every failure, also one thrown
// by the foundation or a short allocation, becomes a negative code with its message.
#include "Q7Old.h"

#include <KnrAnswers.h>
#include <KnrCore.h>
#include <KnrScramble.h>
#include <KnrWorkLists.h>
#include <OldPosition.h>
#include <OxVersion.h>

#include <q7/codec.h>
#include <q7/exception.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

// Wraps the catalogue functions of the knr namespace as plain C entries. An entry clears its
// outputs, converts the Windows-1250 arguments and runs its work inside guarded, which turns
// exceptions into a negative code; results go out as malloc copies that the caller returns through
// the two free entries. Open catalogues and work lists live in one shared list behind g_lock, and
// a handle must come from Q7OpenKnr before levels or positions can be asked for. Messages gather
// during a call and stay readable through Q7GetLastMessage until the next guarded call clears
// them.
Q7_VERSION_BLOCK_Q7OLD;

namespace {

// The open catalogues; the index in the list is the handle. Closed at unload.
struct TKnrList {
    // No entry removes or reorders an element, so a handle keeps its meaning until unload. Since
    // the vector holds pointers, its growth does not move the catalogues themselves.
    std::vector<std::unique_ptr<knr::TKnr>> Catalogues;
    knr::TWorkLists WorkLists;
};

// Everything but the search shares the list: one call at a time.
std::mutex g_lock;
// Null when start-up failed and again after unload, so code under the lock must test it before
// use.
TKnrList* g_list = nullptr;

// The static object g_life runs this on load and unload. It is defined after g_lock and g_list, so
// it is destroyed before the mutex its destructor locks.
struct LibraryLife {
    LibraryLife()
    {
        // An exception leaving a static constructor would end the whole program while the library
        // loads. It is caught here instead, and the null list makes the later entries that need it
        // answer with a failure.
        try {
            knr::SetScramble(knr::MachineInt(QString::fromLatin1(knr::ScrambleDistanceValue), knr::DefaultScrambleDistance),
                             knr::MachineInt(QString::fromLatin1(knr::ScrambleShiftValue), knr::DefaultScrambleShift));
            // Errors reported by the position code join the same message list, so the caller gets
            // them through Q7GetLastMessage.
            oldpos::SetOldPosErrorSink([](const QString& t) { knr::Message(t); });
            g_list = new TKnrList;
            const QString lro = knr::MachineFolder(QStringLiteral("LRO"));
            if (!lro.isEmpty())
                g_list->WorkLists.OpenRo(lro);
            // Drops what was reported while loading, so that it is not taken for the message of a
            // call.
            knr::ClearMessages();
        } catch (...) {
            g_list = nullptr;
        }
    }
    ~LibraryLife()
    {
        // Waits for a call that still holds the list before deleting it.
        std::lock_guard<std::mutex> g(g_lock);
        delete g_list;
        g_list = nullptr;
    }
} g_life;

// Uses malloc because Q7FreeText releases with free. One byte is added for the closing zero: 5
// bytes of text take 6, and an empty text still gets a block of 1.
char* handOut(const QByteArray& bytes)
{
    char* p = static_cast<char*>(std::malloc(size_t(bytes.size()) + 1));
    if (!p)
        throw std::bad_alloc();
    std::memcpy(p, bytes.constData(), size_t(bytes.size()));
    p[bytes.size()] = '\0';
    return p;
}

// A null out is skipped before anything is allocated, so nothing is left without an owner. If
// handOut throws, *out keeps the null set by clearOut.
void setText(char** out, const QByteArray& bytes)
{
    if (out)
        *out = handOut(bytes);
}

// Has to run before the body: emptyIfUnset recognises an unfilled output by its null, and the
// caller's variable may hold anything on entry.
void clearOut(char** out)
{
    if (out)
        *out = nullptr;
}

// Empty texts for every output the call did not fill (a short allocation leaves null).
void emptyIfUnset(char** out)
{
    if (out && !*out) {
        // Runs outside guarded, so a failed allocation must not throw here.
        char* p = static_cast<char*>(std::malloc(1));
        if (p)
            *p = '\0';
        *out = p;
    }
}

QString text(const char* s) { return s ? q7::fromCp1250(s, qsizetype(std::strlen(s))) : QString(); }

// Runs body, turning anything thrown into -1 and its message.
template <class F>
int32_t guarded(F&& body)
{
    // Clearing first ties the messages to this call; anything reported by the body before it
    // throws is kept, and the exception's text is added after it.
    knr::ClearMessages();
    try {
        return body();
    } catch (const std::bad_alloc&) {
        knr::Message(QStringLiteral("Brak pamięci"));
    } catch (const q7::Exception& e) {
        knr::Message(e.message());
    } catch (const std::exception& e) {
        knr::Message(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        knr::Message(QStringLiteral("Nieoczekiwany błąd biblioteki katalogów"));
    }
    return knr::ErrFailed;
}

// Call with g_lock held. The list keeps ownership of the result. With two catalogues open, handles
// 0 and 1 are found and 2 is refused with a message.
knr::TKnr* catalogue(int32_t handle)
{
    if (!g_list || handle < 0 || size_t(handle) >= g_list->Catalogues.size()) {
        knr::Message(QStringLiteral("Niepoprawny numer katalogu (%1)").arg(handle));
        return nullptr;
    }
    return g_list->Catalogues[size_t(handle)].get();
}

}

extern "C" {

Q7OLD_API int32_t Q7GetState(int32_t* state, double* stamp, char** version)
{
    if (state)
        *state = 0;
    if (stamp)
        *stamp = 0;
    clearOut(version);
    const int32_t r = guarded([&]() -> int32_t {
        int s = 0;
        double t = 0;
        // The answer goes into locals first, so if this throws the caller still sees the zeros set
        // above.
        knr::StateAnswer(knr::MachineFolder(QStringLiteral("KNR")), s, t);
        if (state)
            *state = s;
        if (stamp)
            *stamp = t;
        setText(version, QByteArray());
        return 0;
    });
    emptyIfUnset(version);
    return r;
}

Q7OLD_API int32_t Q7GetKnrList(char** xml)
{
    clearOut(xml);
    const int32_t r = guarded([&]() -> int32_t {
        // No lock is taken, because the answer is built from the folder and does not touch the
        // shared list.
        QByteArray out;
        const int res = knr::CatalogueListAnswer(knr::MachineFolder(QStringLiteral("KNR")), out);
        if (res == 0)
            setText(xml, out);
        return res;
    });
    emptyIfUnset(xml);
    return r;
}

Q7OLD_API int32_t Q7OpenKnr(const char* symbol, const char* folder, const char* /*x*/)
{
    return guarded([&]() -> int32_t {
        // The closing slash gives both spellings of a folder one form, so "a" and "a/" can match
        // the same open catalogue below. The folder comparison minds letter case, the symbol
        // comparison does not.
        const QString s = text(symbol), f = knr::WithSlash(text(folder));
        // Held from the search to the push_back, so two threads asking for the same catalogue
        // cannot both add it.
        std::lock_guard<std::mutex> g(g_lock);
        if (!g_list) {
            knr::Message(QStringLiteral("Niepowodzenie inicjowania biblioteki katalogów"));
            return knr::ErrFailed;
        }
        for (size_t i = 0; i < g_list->Catalogues.size(); ++i) {
            const knr::TKnr& k = *g_list->Catalogues[i];
            if (k.Symbol.compare(s, Qt::CaseInsensitive) == 0 && k.Folder == f)
                return int32_t(i);
        }
        auto k = std::make_unique<knr::TKnr>();
        const int r = k->Open(s, f);
        // Just -2 passes through; every other negative result becomes -1. The catalogue joins the
        // list after this test, so a failed one is destroyed with k and uses up no handle.
        if (r < 0)
            return r == -2 ? -2 : -1;
        g_list->Catalogues.push_back(std::move(k));
        return int32_t(g_list->Catalogues.size() - 1);
    });
}

Q7OLD_API int32_t Q7GetKnrLevel(int32_t handle, int32_t level, char** xml)
{
    clearOut(xml);
    const int32_t r = guarded([&]() -> int32_t {
        // Held for the whole answer, since the catalogue object is shared by all callers with the
        // same handle.
        std::lock_guard<std::mutex> g(g_lock);
        knr::TKnr* k = catalogue(handle);
        if (!k)
            return knr::ErrFailed;
        QString out;
        const int res = knr::LevelAnswer(*k, level, out);
        if (res == 0)
            setText(xml, q7::toCp1250(out));
        return res;
    });
    emptyIfUnset(xml);
    return r;
}

Q7OLD_API int32_t Q7GetKnrPos(int32_t handle, int32_t posNo, uint8_t* flag, char** xml)
{
    if (flag)
        *flag = 0;
    clearOut(xml);
    const int32_t r = guarded([&]() -> int32_t {
        std::lock_guard<std::mutex> g(g_lock);
        knr::TKnr* k = catalogue(handle);
        if (!k)
            return knr::ErrFailed;
        QString out;
        const int res = knr::PositionAnswer(*k, posNo, out);
        if (res == 0)
            setText(xml, q7::toCp1250(out));
        return res;
    });
    emptyIfUnset(xml);
    return r;
}

Q7OLD_API int32_t Q7GetPosId(int32_t /*handle*/, const char* t)
{
    return guarded([&]() -> int32_t { return knr::PosIdAnswer(text(t)); });
}

namespace {

// ro.dat is opened when the library is loaded; when it could not be then (no folder yet, or
// the files put in later), a work-list request looks again. Under g_lock.
void openWorkListsLate()
{
    // Expects the caller to have checked g_list. After a failed attempt the next request tries
    // again; once the file is open, this returns at once.
    if (g_list->WorkLists.RoOpen())
        return;
    const QString lro = knr::MachineFolder(QStringLiteral("LRO"));
    if (!lro.isEmpty())
        g_list->WorkLists.OpenRo(lro);
}

// Serves both work-list entries; numbers chooses between the entries' texts and their numbers.
int32_t posLro(const char* lroName, const char* code, char** out, bool numbers)
{
    clearOut(out);
    const int32_t r = guarded([&]() -> int32_t {
        std::lock_guard<std::mutex> g(g_lock);
        if (!g_list)
            return -1;
        openWorkListsLate();
        QString t;
        const int res = g_list->WorkLists.PosLro(text(lroName), text(code), numbers, t);
        // The result is a count, so any value from 0 up is a success and sets the text, unlike the
        // entries that test for exactly 0.
        if (res >= 0)
            setText(out, q7::toCp1250(t));
        return res;
    });
    emptyIfUnset(out);
    return r;
}

}

Q7OLD_API int32_t Q7GetPosLro(const char* lroName, const char* code, char** out)
{
    return posLro(lroName, code, out, false);
}

Q7OLD_API int32_t Q7GetPosLroEx(const char* lroName, const char* code, char** out)
{
    return posLro(lroName, code, out, true);
}

Q7OLD_API int32_t Q7GetRoByCode(int32_t roNo, char** out)
{
    clearOut(out);
    const int32_t r = guarded([&]() -> int32_t {
        std::lock_guard<std::mutex> g(g_lock);
        if (!g_list)
            return -1;
        openWorkListsLate();
        QString t;
        const int res = g_list->WorkLists.RoByCode(roNo, t);
        if (res == 0)
            setText(out, q7::toCp1250(t));
        return res;
    });
    emptyIfUnset(out);
    return r;
}

Q7OLD_API int32_t Q7GetKnrText(const char* symbol, const char* /*x*/, char** html)
{
    clearOut(html);
    const int32_t r = guarded([&]() -> int32_t {
        QString out;
        const int res = knr::KnrTextAnswer(knr::MachineFolder(QStringLiteral("TXT")), text(symbol), out);
        // Success is 1 here, not 0; any other result leaves the page to be filled with an empty
        // text.
        if (res == 1)
            setText(html, q7::toCp1250(out));
        return res;
    });
    emptyIfUnset(html);
    return r;
}

// Works from symbol and folder instead of a handle and leaves g_lock alone, so a long search does
// not hold up the other entries.
Q7OLD_API int32_t Q7SearchInKnr(const char* symbol, const char* folder, const char* words,
                                int32_t positionsOnly, char** lines, int32_t** objects, int32_t* count)
{
    clearOut(lines);
    if (objects)
        *objects = nullptr;
    if (count)
        *count = 0;
    const int32_t r = guarded([&]() -> int32_t {
        QStringList found;
        std::vector<int32_t> objs;
        const int res = knr::SearchAnswer(text(symbol), text(folder), text(words), positionsOnly != 0, found, objs);
        if (res < 0)
            return res;
        // join puts the line feed between lines only: three lines give two line feeds.
        const QByteArray joined = q7::toCp1250(found.join(u'\n'));
        int32_t* arr = nullptr;
        // With no lines found the array stays null, rather than a block of size zero.
        if (!objs.empty()) {
            arr = static_cast<int32_t*>(std::malloc(objs.size() * sizeof(int32_t)));
            if (!arr)
                throw std::bad_alloc();
            std::memcpy(arr, objs.data(), objs.size() * sizeof(int32_t));
        }
        // The array does not belong to the caller yet, so it must be freed here if the text cannot
        // be allocated. The array and count are handed over after both allocations have succeeded.
        try {
            setText(lines, joined);
        } catch (...) {
            std::free(arr);
            throw;
        }
        if (objects)
            *objects = arr;
        else
            std::free(arr);
        if (count)
            *count = int32_t(objs.size());
        return res;
    });
    emptyIfUnset(lines);
    return r;
}

Q7OLD_API char* Q7GetLastMessage(void)
{
    // Does not go through guarded, which would clear the very messages to be returned. Reading
    // does not clear them either; if the copy cannot be made, the answer is null.
    try {
        return handOut(q7::toCp1250(knr::Messages().join(knr::Crlf)));
    } catch (...) {
        return nullptr;
    }
}

Q7OLD_API void Q7FreeText(char* t)
{
    // Matches the malloc in handOut and emptyIfUnset; the memory must go back to the same
    // allocator.
    std::free(t);
}

Q7OLD_API void Q7FreeData(void* data)
{
    std::free(data);
}

}
