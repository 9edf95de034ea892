#pragma once
// What every entry of V5.so shares: text crossing in Windows-1250, the document look-up, and
// the guard that turns whatever the engine raises into the entry's failure answer.
#include "V5.h"

#include "V5Docs.h"
#include "V5Utils.h"

#include <q7/codec.h>
#include <q7/currency.h>

#include <cstdlib>
#include <cstring>
#include <exception>

namespace v5exports {

using namespace v5;


inline QString text(const char* s)
{
    return s ? q7::fromCp1250(s, qsizetype(std::strlen(s))) : QString();
}

inline char* handOut(const QString& s)
{
    const QByteArray bytes = q7::toCp1250(s);
    char* out = static_cast<char*>(std::malloc(size_t(bytes.size()) + 1));
    if (out)
        std::memcpy(out, bytes.constData(), size_t(bytes.size()) + 1);
    return out;
}

// A handed-out text for an output the caller asked for; always a text, empty at worst, so
// the caller frees every output alike.
inline void putText(char** out, const QString& value)
{
    if (out)
        *out = handOut(value);
}

template <typename T>
void put(T* out, T value)
{
    if (out)
        *out = value;
}

// The message of the exception in flight; call only inside a catch block.
inline QString failureMessage()
{
    try {
        throw;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Nieznany błąd.");
    }
}

// Traces the exception in flight and answers its message; call only inside a catch block.
inline QString traceFailure(const char* entry)
{
    const QString message = failureMessage();
    Trace(QString::fromLatin1(entry) + QStringLiteral(": ") + message);
    return message;
}

// The message V5GetLastError hands out. Every entry but V5GetLastError and the releases
// empties it on entry, so that the caller can tell after any call whether that call failed.
QString& LastError();

// Traces the exception in flight and keeps its message for the caller; only in a catch block.
inline void keepFailure(const char* entry)
{
    LastError() = traceFailure(entry);
}

// Entries nest: report building calls the caller back, who calls entries again. When the
// outermost entry on a document ends, the pages of its report made again from their compact
// records during it are compacted again, all but the last one, which the caller is likely to
// look at next (a preview lays a page out, then draws it).
class TSettleOnExit {
public:
    explicit TSettleOnExit(int32_t Handle) : m_handle(Handle) { ++depth(); }
    ~TSettleOnExit()
    {
        if (--depth() > 0)
            return;
        try {
            if (TV5Doc* doc = V5Docs().FindDoc(m_handle))
                doc->WorkingDoc().GrManager().Store().Settle(true);
        } catch (...) {
            // Memory short: the pages stay as nodes until the next settling.
        }
    }
    TSettleOnExit(const TSettleOnExit&) = delete;
    TSettleOnExit& operator=(const TSettleOnExit&) = delete;

private:
    static int& depth()
    {
        thread_local int d = 0;
        return d;
    }
    int32_t m_handle;
};

// Runs f on the document of Handle; Neutral when there is none or when f raises.
template <typename R, typename F>
R onDoc(const char* entry, int32_t handle, R neutral, F&& f)
{
    TSettleOnExit settle(handle);
    LastError().clear();
    try {
        if (TV5Doc* doc = V5Docs().FindDoc(handle))
            return f(*doc);
    } catch (...) {
        keepFailure(entry);
    }
    return neutral;
}

template <typename F>
void onDocVoid(const char* entry, int32_t handle, F&& f)
{
    TSettleOnExit settle(handle);
    LastError().clear();
    try {
        if (TV5Doc* doc = V5Docs().FindDoc(handle))
            f(*doc);
    } catch (...) {
        keepFailure(entry);
    }
}

template <typename R, typename F>
R guarded(const char* entry, R neutral, F&& f)
{
    LastError().clear();
    try {
        return f();
    } catch (...) {
        keepFailure(entry);
    }
    return neutral;
}

inline uint8_t b(bool v) { return v ? 1 : 0; }

inline TGrNode* asNode(void* node) { return static_cast<TGrNode*>(node); }

inline Variant toVariant(const TV5Value* v)
{
    if (!v)
        return Variant();
    switch (v->Type) {
    case varNull: return Variant::null();
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
        if (v->Int64 >= INT32_MIN && v->Int64 <= INT32_MAX)
            return Variant::fromInt32(int32_t(v->Int64));
        return Variant::fromInt64(v->Int64);
    case varInt64: return Variant::fromInt64(v->Int64);
    case varSingle:
    case varDouble: return Variant::fromDouble(v->Double);
    case varDate: return Variant::fromDate(v->Double);
    case varCurrency: return Variant::fromCurrency(q7::Currency::fromRaw(v->Int64));
    case varBoolean: return Variant::fromBool(v->Int64 != 0);
    case varString: return Variant::fromString(text(v->Text));
    default: return Variant();
    }
}

}
