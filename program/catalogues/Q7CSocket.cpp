/*
 * Calls the C functions of a catalogue library and turns their CP1250 texts into QString. A call
 * first gets its function from Bind, which loads the library when needed, then runs it, takes over
 * the returned texts with TakeText and ends in AfterCall, which fetches the library's message.
 * Texts must be taken before AfterCall, since it may throw and they would then never be freed.
 */
#include "Q7CSocket.h"

#include "OxBoxes.h"
#include "Q7CUtil.h"
#include "Q7Old.h"

#include <q7/codec.h>
#include <q7/exception.h>

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

namespace {

// Indexed by the enum Export, so both must keep the same order: eOpenKnr is 2 and finds
// "Q7OpenKnr". The three helper functions are not listed here, as LoadLocked looks them up itself.
const char* const kExportNames[] = {"Q7GetState", "Q7GetKnrList", "Q7OpenKnr", "Q7GetKnrLevel", "Q7GetKnrPos",
                                    "Q7GetPosId", "Q7GetPosLro", "Q7GetPosLroEx", "Q7GetRoByCode",
                                    "Q7SearchInKnr"};

QByteArray cp(const QString& text) { return q7::toCp1250(text); }

// One mutex for the bindings of all sockets; it guards only their creation in SocketLib.
std::mutex& bindingMutex()
{
    static std::mutex m;
    return m;
}

}

TQ7SocketLib::TQ7SocketLib(QString library) : m_library(std::move(library)) {}

TQ7SocketLib::~TQ7SocketLib()
{
    // A loaded library stays loaded for the life of the process: texts and threads of it may
    // still be about.
    delete m_lib;
}

QString TQ7SocketLib::LibraryPath() const
{
    if (m_library.isEmpty() || QDir::isAbsolutePath(m_library))
        return m_library;
    return QDir(QCoreApplication::applicationDirPath()).filePath(m_library);
}

// The caller holds m_mutex, which is why a relaxed read of m_loaded is enough.
void TQ7SocketLib::LoadLocked()
{
    if (m_loaded.load(std::memory_order_relaxed))
        return;
    auto lib = std::make_unique<QLibrary>(LibraryPath());
    if (m_library.isEmpty() || !lib->load())
        // Not remembered: the next call tries again.
        throw q7::Exception(QStringLiteral("Niepowodzenie ładowania biblioteki <%1>").arg(m_library));
    auto need = [&](const char* name) {
        QFunctionPointer f = lib->resolve(name);
        if (!f)
            throw q7::Exception(QStringLiteral("Biblioteka <%1> nie ma wymaganej procedury ").arg(m_library) +
                                QLatin1String(name));
        return f;
    };
    m_helpers.lastMessage = reinterpret_cast<TQ7GetLastMessage>(need("Q7GetLastMessage"));
    m_helpers.freeText = reinterpret_cast<TQ7FreeText>(need("Q7FreeText"));
    m_helpers.freeData = reinterpret_cast<TQ7FreeData>(need("Q7FreeData"));
    // Kept only once all three helpers are found: an exception above destroys the QLibrary object
    // and leaves m_lib null, so a later call starts afresh.
    m_lib = lib.release();
    m_loaded.store(true, std::memory_order_release);
}

// The first look takes no lock. Its acquire pairs with the release store below, so a thread that
// sees the address also sees m_helpers filled in, which TakeText and AfterCall read without the
// lock.
void* TQ7SocketLib::Bind(Export e, bool quiet)
{
    if (void* f = m_exports[e].load(std::memory_order_acquire))
        return f;
    std::lock_guard lock(m_mutex);
    // Another thread may have bound the function while this one waited for the lock.
    if (void* f = m_exports[e].load(std::memory_order_acquire))
        return f;
    LoadLocked();
    void* f = reinterpret_cast<void*>(m_lib->resolve(kExportNames[e]));
    if (!f) {
        // quiet covers only a missing function; a library that cannot be loaded has already thrown
        // from LoadLocked.
        if (quiet)
            return nullptr;
        throw q7::Exception(QStringLiteral("Biblioteka <%1> nie ma wymaganej procedury ").arg(m_library) +
                            QLatin1String(kExportNames[e]));
    }
    m_exports[e].store(f, std::memory_order_release);
    return f;
}

// The text is copied and then given back to the library's own free function, as the library
// allocated it. The pointer is nulled, so taking it twice gives an empty text instead of a second
// free.
QString TQ7SocketLib::TakeText(char*& text)
{
    if (!text)
        return QString();
    const QString s = q7::fromCp1250(text, qsizetype(qstrlen(text)));
    m_helpers.freeText(text);
    text = nullptr;
    return s;
}

// The message decides, not the result: -1 without a message passes silently, and 0 with a message
// still shows the box.
void TQ7SocketLib::AfterCall(int result, bool raiseNegative)
{
    char* raw = m_helpers.lastMessage();
    const QString message = TakeText(raw);
    if (message.isEmpty())
        return;
    if (result < 0 && raiseNegative)
        throw q7::Exception(message);
    ShowMessageBox(message, ox::Plain, ox::Ok, 0, 0, false);
}

void TQ7SocketLib::GetState(int& state, q7::TDateTime& stamp, QString& version)
{
    auto f = reinterpret_cast<TQ7GetState>(Bind(eGetState));
    int32_t s = 0;
    double t = 0;
    char* v = nullptr;
    // Cleared after Bind, so a failure to load or bind leaves the caller's values untouched.
    state = 0;
    stamp = 0;
    const int r = f(&s, &t, &v);
    state = s;
    stamp = t;
    const QString text = TakeText(v);
    if (!text.isEmpty())
        version = text;
    AfterCall(r, false);
}

void TQ7SocketLib::GetKnrList(QString& xml)
{
    auto f = reinterpret_cast<TQ7GetKnrList>(Bind(eGetKnrList));
    xml.clear();
    char* out = nullptr;
    const int r = f(&out);
    xml = TakeText(out);
    AfterCall(r, true);
}

int TQ7SocketLib::OpenKnr(const QString& symbol, const QString& folder, const QString& x)
{
    auto f = reinterpret_cast<TQ7OpenKnr>(Bind(eOpenKnr));
    // The converted byte arrays are temporaries that live to the end of this statement, so the
    // pointers hold only during the call.
    const int r = f(cp(TextBeforeDot(symbol)).constData(), cp(folder).constData(), cp(x).constData());
    AfterCall(r, false);
    return r;
}

int TQ7SocketLib::GetKnrLevel(int handle, int node, QString& xml)
{
    auto f = reinterpret_cast<TQ7GetKnrLevel>(Bind(eGetKnrLevel));
    char* out = nullptr;
    const int r = f(handle, node, &out);
    xml = TakeText(out);
    AfterCall(r, true);
    return r;
}

int TQ7SocketLib::GetKnrPos(int handle, int posNo, QString& xml, uint8_t& flag)
{
    auto f = reinterpret_cast<TQ7GetKnrPos>(Bind(eGetKnrPos));
    char* out = nullptr;
    // The flag is written straight into the caller's variable, which keeps its old value if the
    // library does not set it.
    const int r = f(handle, posNo, &flag, &out);
    xml = TakeText(out);
    AfterCall(r, true);
    return r;
}

int TQ7SocketLib::GetPosId(int handle, const QString& text)
{
    auto f = reinterpret_cast<TQ7GetPosId>(Bind(eGetPosId));
    const int r = f(handle, cp(text).constData());
    AfterCall(r, false);
    return r;
}

int TQ7SocketLib::GetPosLro(const QString& lroName, const QString& code, QString& text)
{
    auto f = reinterpret_cast<TQ7GetPosLro>(Bind(eGetPosLro));
    char* out = nullptr;
    const int r = f(cp(lroName).constData(), cp(code).constData(), &out);
    text = TakeText(out);
    AfterCall(r, false);
    return r;
}

int TQ7SocketLib::GetPosLroEx(const QString& lroName, const QString& code, QString& text)
{
    auto f = reinterpret_cast<TQ7GetPosLroEx>(Bind(eGetPosLroEx));
    char* out = nullptr;
    const int r = f(cp(lroName).constData(), cp(code).constData(), &out);
    text = TakeText(out);
    AfterCall(r, false);
    return r;
}

int TQ7SocketLib::GetRoByCode(int roNo, QString& text)
{
    auto f = reinterpret_cast<TQ7GetRoByCode>(Bind(eGetRoByCode));
    char* out = nullptr;
    const int r = f(roNo, &out);
    text = TakeText(out);
    AfterCall(r, false);
    return r;
}

int TQ7SocketLib::SearchInKnr(const QString& symbol, const QString& folder, QStringList& lines,
                              QList<int>& objects, bool positionsOnly, const QString& words)
{
    auto f = reinterpret_cast<TQ7SearchInKnr>(Bind(eSearchInKnr, true));
    if (!f)
        return -1;
    char* text = nullptr;
    int32_t* numbers = nullptr;
    int32_t count = 0;
    const int r = f(cp(TextBeforeDot(symbol)).constData(), cp(folder).constData(), cp(words).constData(),
                    positionsOnly ? 1 : 0, &text, &numbers, &count);
    const QString all = TakeText(text);
    // Splitting an empty text would give one empty line, hence the check.
    const QStringList found = all.isEmpty() ? QStringList() : all.split(u'\n');
    // Both lists grow together, so lines and objects stay in step if they came in equally long.
    // Three lines with the numbers 7 and 9 append 7, 9 and 0.
    for (qsizetype i = 0; i < found.size(); ++i) {
        lines << found[i];
        // A line without its number (a short array) is a chapter or table line.
        objects << (numbers && i < count ? int(numbers[i]) : 0);
    }
    m_helpers.freeData(numbers);
    AfterCall(r, false);
    return r;
}

// Makes the binding without loading anything. It copies the library path at that moment, so a
// later change of socket.Library does not reach it; the reference is good while the binding lives.
TQ7SocketLib& SocketLib(TQ7Socket& socket)
{
    std::lock_guard lock(bindingMutex());
    if (!socket.Binding)
        socket.Binding = std::make_shared<TQ7SocketLib>(socket.Library);
    return *socket.Binding;
}
