#pragma once
// The stand-in engine of the tests: the same file the component loads, bound here too so that
// the test reads its journal and sets its answers (one copy of its state per process).
#include "V5Records.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <dlfcn.h>

namespace printtest {

class Stub {
public:
    static Stub& instance()
    {
        static Stub s;
        return s;
    }
    static QString file() { return QStringLiteral(V5STUB_FILE); }

    bool loaded() const { return m_lib != nullptr; }
    void reset() { call<void (*)()>("StubReset")(); }
    void clearJournal() { call<void (*)()>("StubClearJournal")(); }
    // The calls made since the last reset or clear, one line each.
    QStringList journal() const
    {
        return QString::fromLatin1(call<const char* (*)()>("StubJournal")()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    void fail(const char* entry, const char* message) { call<void (*)(const char*, const char*)>("StubFail")(entry, message); }
    void missing(const char* name) { call<void (*)(const char*)>("StubMissing")(name); }
    void reject(bool on) { call<void (*)(uint8_t)>("StubReject")(on ? 1 : 0); }
    void setPageCount(int n) { call<void (*)(int32_t)>("StubSetPageCount")(n); }
    void setPageSize(int w, int h) { call<void (*)(int32_t, int32_t)>("StubSetPageSize")(w, h); }
    TPrintInfo printInfo() const { return *call<const TPrintInfo* (*)()>("StubPrintInfo")(); }
    TDrawParams drawParams() const { return *call<const TDrawParams* (*)()>("StubDrawParams")(); }
    QByteArray printTexts() const { return QByteArray(call<const char* (*)()>("StubPrintTexts")()); }
    void paint(void* painter) { call<void (*)(void*)>("StubPaint")(painter); }

private:
    // A reference of its own, so that the library stays when a component frees it.
    Stub() : m_lib(dlopen(QFile::encodeName(file()).constData(), RTLD_NOW)) {}
    template <typename F>
    F call(const char* name) const
    {
        return reinterpret_cast<F>(dlsym(m_lib, name));
    }
    void* m_lib;
};

}
