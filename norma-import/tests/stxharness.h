#pragma once
// The plug-in as the program sees it: Q7Stx.so loaded by file name, entries bound by name,
// every text handed out given back through its release entry. The XML that comes back is
// read with the program's own XML module.
#include "Q7Stx.h"
#include "normafixture.h"

#include <Q7CXml.h>
#include <q7/codec.h>
#include <testenv.h>

#include <QFile>
#include <QLibrary>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace stxtest {

struct Plugin {
    QLibrary lib{QStringLiteral(Q7STX_FILE)};
    TQ7DllInfo info = nullptr;
    TQ7Imp imp = nullptr;
    TQ7FreeText freeText = nullptr;

    static Plugin& get()
    {
        static Plugin p;
        if (!p.lib.isLoaded()) {
            if (!p.lib.load())
                ADD_FAILURE() << "cannot load " << Q7STX_FILE << ": " << p.lib.errorString().toStdString();
            p.info = reinterpret_cast<TQ7DllInfo>(p.lib.resolve("Q7DllInfo"));
            p.imp = reinterpret_cast<TQ7Imp>(p.lib.resolve("Q7Imp"));
            p.freeText = reinterpret_cast<TQ7FreeText>(p.lib.resolve("Q7FreeText"));
        }
        return p;
    }

    // Takes a handed-out text and gives it back to the plug-in.
    QByteArray take(char* p) const
    {
        QByteArray b = p ? QByteArray(p) : QByteArray();
        freeText(p);
        return b;
    }
};

// The outcome of one Q7Imp call with the XML read into a DOM.
struct Result {
    bool ok = false;
    QByteArray xml;
    QString error;
    std::unique_ptr<TFQ7CXml> dom;

    pugi::xml_node root() const { return dom ? dom->DocumentElement() : pugi::xml_node(); }
};

inline QString testDir()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    QString name = QString::fromUtf8(info->test_suite_name()) + u'_' + QString::fromUtf8(info->name());
    name.replace(u'/', u'_');
    return q7test::freshDir(name);
}

// Q7Imp, called on a thread of its own: the plug-in's thread-local writer state then lives
// and dies with that thread. The LeakSanitizer of GCC 12 misreads a dynamic TLS block of a
// dlopen'ed library that is still alive at exit and aborts the leak check.
inline int32_t callImp(const char* fileName, char** xml, char** err)
{
    int32_t result = 0;
    std::thread call([&] { result = Plugin::get().imp(fileName, xml, err); });
    call.join();
    return result;
}

inline Result importFile(const QString& fileName)
{
    Plugin& p = Plugin::get();
    Result r;
    char* xml = nullptr;
    char* err = nullptr;
    const QByteArray name = q7::toCp1250(fileName);
    r.ok = callImp(name.constData(), &xml, &err) != 0;
    EXPECT_NE(xml, nullptr);
    EXPECT_NE(err, nullptr);
    r.xml = p.take(xml);
    r.error = q7::fromCp1250(p.take(err));
    if (r.ok) {
        r.dom = std::make_unique<TFQ7CXml>();
        try {
            r.dom->LoadFromXml(r.xml);
        } catch (const q7::Exception& e) {
            ADD_FAILURE() << "returned XML does not load: " << e.what();
        }
    } else {
        EXPECT_TRUE(r.xml.isEmpty());
    }
    return r;
}

inline Result importBytes(const QByteArray& bytes, const QString& name = QStringLiteral("kosztorys.xml"))
{
    const QString path = testDir() + u'/' + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    return importFile(path);
}

inline Result import(const normafix::Doc& doc)
{
    return importBytes(q7::toCp1250(doc.text()));
}

// ---- Reading the result ------------------------------------------------------------------

inline std::vector<pugi::xml_node> kids(const pugi::xml_node& n, const char* name = nullptr)
{
    std::vector<pugi::xml_node> out;
    for (const pugi::xml_node& c : n.children())
        if (c.type() == pugi::node_element && (!name || std::strcmp(c.name(), name) == 0))
            out.push_back(c);
    return out;
}

inline pugi::xml_node kid(const pugi::xml_node& n, const char* name, size_t index = 0)
{
    const auto k = kids(n, name);
    return index < k.size() ? k[index] : pugi::xml_node();
}

inline QStringList names(const pugi::xml_node& n)
{
    QStringList out;
    for (const pugi::xml_node& c : kids(n))
        out << QString::fromLatin1(c.name());
    return out;
}

inline QString at(const pugi::xml_node& n, const char* name)
{
    return GetXmlAttr(n, name);
}

// The attribute names in writing order.
inline QStringList attrNames(const pugi::xml_node& n)
{
    QStringList out;
    for (const pugi::xml_attribute& a : n.attributes())
        out << QString::fromLatin1(a.name());
    return out;
}

// "name=value" of every attribute, in writing order.
inline QStringList attrPairs(const pugi::xml_node& n)
{
    QStringList out;
    for (const pugi::xml_attribute& a : n.attributes())
        out << QString::fromLatin1(a.name()) + u'=' + GetXmlAttr(n, a.name());
    return out;
}

// The root chapter, the chapters below it and the positions of a chapter.
inline pugi::xml_node rootChapter(const Result& r)
{
    return kid(r.root(), "ELEMENT");
}
inline pugi::xml_node chapter(const Result& r, size_t i = 0)
{
    return kid(rootChapter(r), "ELEMENT", i);
}
inline pugi::xml_node position(const Result& r, size_t i = 0, size_t chap = 0)
{
    return kid(chapter(r, chap), "ELEMENT", i);
}

}

// Texts in failure messages.
inline std::ostream& operator<<(std::ostream& os, const QString& s)
{
    return os << s.toStdString();
}
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
