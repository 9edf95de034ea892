#pragma once
// Shared pieces of the link tests: the fake catalogue libraries beside the test program, their
// controls, and socket tables made in code.
#include <Q7CSockets.h>

#include <q7/codec.h>

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <memory>

namespace linktest {

// File names relative to the program's folder, as a "Links" entry may give them.
inline const QString kFake = QStringLiteral("fakeq7old.so");
inline const QString kLean = QStringLiteral("fakeq7old_lean.so");

inline QString FakePath(const QString& name = kFake)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

// The fake's settings and call log (the same loaded library the sockets bind).
class Fake {
public:
    explicit Fake(const QString& name = kFake) : m_lib(FakePath(name))
    {
        m_lib.load();
        m_set = reinterpret_cast<void (*)(const char*, const char*)>(m_lib.resolve("FakeQ7Set"));
        m_log = reinterpret_cast<char* (*)()>(m_lib.resolve("FakeQ7Log"));
        m_free = reinterpret_cast<void (*)(char*)>(m_lib.resolve("Q7FreeText"));
        if (m_set)
            m_set("", nullptr);
    }
    ~Fake()
    {
        if (m_set)
            m_set("", nullptr);
    }
    bool Loaded() const { return m_set && m_log && m_free; }
    // Texts go in as the library gives them out: Windows-1250.
    void Set(const char* name, const QString& value) { m_set(name, q7::toCp1250(value).constData()); }
    void Set(const char* name, int value) { Set(name, QString::number(value)); }
    void Unset(const char* name) { m_set(name, nullptr); }
    // The calls so far, one a line, and a fresh log.
    QStringList Log()
    {
        char* text = m_log();
        const QStringList lines = QString::fromLatin1(text).split(u'\n', Qt::SkipEmptyParts);
        m_free(text);
        return lines;
    }

private:
    QLibrary m_lib;
    void (*m_set)(const char*, const char*) = nullptr;
    char* (*m_log)() = nullptr;
    void (*m_free)(char*) = nullptr;
};

// Entry 0 the SQL base, then a library per given path in slots 1, 2, ... ; an empty path leaves
// its slot empty.
inline TQ7Sockets Sockets(const QStringList& libraries)
{
    TQ7Sockets table;
    auto sql = std::make_unique<TQ7Socket>();
    sql->Name = QStringLiteral("IB6 (SQL) Q7Ctrl.q7b");
    table.push_back(std::move(sql));
    for (int i = 0; i < libraries.size(); ++i) {
        if (libraries[i].isEmpty()) {
            table.emplace_back();
            continue;
        }
        auto s = std::make_unique<TQ7Socket>();
        s->No = i + 1;
        s->Name = QStringLiteral("Lib%1").arg(i + 1);
        s->Vendor = QStringLiteral("Tarvio");
        s->Library = libraries[i];
        s->Version = QStringLiteral("1.0");
        s->Updated = 45000;
        table.push_back(std::move(s));
    }
    return table;
}

}
