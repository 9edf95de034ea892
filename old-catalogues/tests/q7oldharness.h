/*
 * Loads the library once per test process, binds its entries into Lib and wraps the raw calls so
 * that tests work with Qt strings. Texts go in as CP1250 and come back through take(), which
 * copies and then frees them. The builders below make the standard catalogue and write it to a
 * folder, while setFolder() points the library's settings at such a folder. Lib::get() must come
 * before any call through an entry, since the pointers are null until then.
 */
#pragma once
// The library as the program sees it: Q7Old.so loaded by path, entries bound by name, every
// text handed out given back through its release entries; folders in the machine hive of
// the test's registry; a small catalogue written by the fixture writer.
#include "Q7Old.h"
#include "KnrFixture.h"

#include <q7/codec.h>
#include <q7/registry.h>
#include <testenv.h>

#include <QDir>
#include <QLibrary>
#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

// Readable failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace oldtest {

struct Lib {
    QLibrary lib{QStringLiteral(Q7OLD_FILE)};
    TQ7GetState getState = nullptr;
    TQ7GetKnrList getKnrList = nullptr;
    TQ7OpenKnr openKnr = nullptr;
    TQ7GetKnrLevel getKnrLevel = nullptr;
    TQ7GetKnrPos getKnrPos = nullptr;
    TQ7GetPosId getPosId = nullptr;
    TQ7GetPosLro getPosLro = nullptr;
    TQ7GetPosLroEx getPosLroEx = nullptr;
    TQ7GetRoByCode getRoByCode = nullptr;
    TQ7GetKnrText getKnrText = nullptr;
    TQ7SearchInKnr searchInKnr = nullptr;
    TQ7GetLastMessage lastMessage = nullptr;
    TQ7FreeText freeText = nullptr;
    TQ7FreeData freeData = nullptr;

    // The work-list folder the library opened at load: ro.dat (7, 8) and "bud"
    // (0102 -> 7, 8; 0103 -> 0104 -> 9), without .lrx so that its index is built in the cache.
    static QString& lroFolder()
    {
        // Empty until Lib::get() has run for the first time, as that is where the folder is made.
        static QString dir;
        return dir;
    }

    // All tests share this one instance. The work lists, the cache folder and the registry value
    // must be in place before load(), because the library looks for them while it is being loaded;
    // set later, they would have no effect on the open ro.dat.
    static Lib& get()
    {
        static Lib l;
        if (!l.lib.isLoaded()) {
            // ro.dat is opened once, when the library is loaded.
            lroFolder() = q7test::freshDir(QStringLiteral("lro"));
            qputenv("XDG_CACHE_HOME", q7test::freshDir(QStringLiteral("cache")).toUtf8());
            knrfix::WriteRoDat(lroFolder(), {{7, "Wykopy"}, {8, "Roboty"}, {9, "Zasypanie"}});
            knrfix::WriteLro(lroFolder(), QStringLiteral("bud"),
                             {{"0102", "", {7, 8}}, {"0103", "0104", {}}, {"0104", "", {9}}}, false);
            q7::machineHive().writeString(QStringLiteral("Software\\Tarvio\\R7Iduvada"), QStringLiteral("LRO"), lroFolder());
            if (!l.lib.load())
                ADD_FAILURE() << "cannot load " << Q7OLD_FILE << ": " << l.lib.errorString().toStdString();
            // Takes the pointer type from the member itself, so the member's declaration alone
            // decides the signature. A missing entry is reported in the running test and leaves
            // its pointer null.
            auto bind = [&](auto& f, const char* name) {
                f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(l.lib.resolve(name));
                if (!f)
                    ADD_FAILURE() << "no entry " << name;
            };
            bind(l.getState, "Q7GetState");
            bind(l.getKnrList, "Q7GetKnrList");
            bind(l.openKnr, "Q7OpenKnr");
            bind(l.getKnrLevel, "Q7GetKnrLevel");
            bind(l.getKnrPos, "Q7GetKnrPos");
            bind(l.getPosId, "Q7GetPosId");
            bind(l.getPosLro, "Q7GetPosLro");
            bind(l.getPosLroEx, "Q7GetPosLroEx");
            bind(l.getRoByCode, "Q7GetRoByCode");
            bind(l.getKnrText, "Q7GetKnrText");
            bind(l.searchInKnr, "Q7SearchInKnr");
            bind(l.lastMessage, "Q7GetLastMessage");
            bind(l.freeText, "Q7FreeText");
            bind(l.freeData, "Q7FreeData");
        }
        return l;
    }

    // Takes over a text from the library: the bytes are copied first, then the original goes back
    // through freeText. A null pointer gives an empty array and is handed to freeText all the
    // same.
    QByteArray take(char* p) const
    {
        QByteArray b = p ? QByteArray(p) : QByteArray();
        freeText(p);
        return b;
    }
    QString message() const { return q7::fromCp1250(take(lastMessage())); }

    int open(const QString& symbol, const QString& folder) const
    {
        return openKnr(q7::toCp1250(symbol).constData(), q7::toCp1250(folder).constData(), "");
    }
    int level(int h, int level, QString& xml) const
    {
        // A deliberately bad pointer: the library must overwrite it even when it fails. If it did
        // not, take() would read from address 1 and the test would crash.
        char* p = reinterpret_cast<char*>(1);
        const int r = getKnrLevel(h, level, &p);
        xml = q7::fromCp1250(take(p));
        return r;
    }
    int pos(int h, int no, QString& xml) const
    {
        char* p = reinterpret_cast<char*>(1);
        // Starts at 9 so that the check for 0 proves that the library wrote the flag.
        uint8_t flag = 9;
        const int r = getKnrPos(h, no, &flag, &p);
        EXPECT_EQ(flag, 0);
        xml = q7::fromCp1250(take(p));
        return r;
    }
    struct Found {
        int result = 0;
        QStringList lines;
        std::vector<int32_t> objects;
    };
    Found search(const QString& symbol, const QString& folder, const QString& words, bool positionsOnly) const
    {
        Found f;
        char* lines = nullptr;
        int32_t* objs = nullptr;
        // If the library leaves the count alone, -1 keeps the copying loop from running and the
        // object list stays empty.
        int32_t count = -1;
        f.result = searchInKnr(q7::toCp1250(symbol).constData(), q7::toCp1250(folder).constData(),
                               q7::toCp1250(words).constData(), positionsOnly ? 1 : 0, &lines, &objs, &count);
        const QString text = q7::fromCp1250(take(lines));
        // Splitting an empty text would give one empty line, and the comparison with the number of
        // objects would then fail for a search that found nothing.
        if (!text.isEmpty())
            f.lines = text.split(u'\n');
        for (int i = 0; i < count; ++i)
            f.objects.push_back(objs[i]);
        // Only after the loop has copied the numbers, as the array belongs to the library.
        freeData(objs);
        // Lines and objects run in parallel, so entry i of one describes entry i of the other.
        EXPECT_EQ(qsizetype(f.objects.size()), f.lines.size());
        return f;
    }
};

inline const QString Product = QStringLiteral("Software\\Tarvio\\R7Iduvada");

// The value stays in the hive until it is written again, so a test that depends on a folder has to
// set it itself.
inline void setFolder(const QString& name, const QString& folder)
{
    q7::machineHive().writeString(Product, name, folder);
}

inline QByteArray bytes(std::initializer_list<int> b)
{
    QByteArray out;
    for (int v : b)
        out.append(char(uint8_t(v)));
    return out;
}

inline QByteArray dos(const QString& s) { return q7::toMazovia(s); }

// Catalogue "K1": chapters 01, 02 and element 05; tables 0101, 0102; element 010100;
// positions 010101 (every part), 010103 (text variants over 2 rows), 010104 (a selection
// of kind 7), 010301 (record length byte 0); the last entry 020101.
inline knrfix::Catalogue standardCatalogue()
{
    knrfix::Catalogue c;
    c.symbol = QStringLiteral("K1");
    c.qst = "0 1 szt. Nak\x92" "ady\r\n4 2.5 m2 Powierzchnia wykopu\r\n7 1 m3 Obj\x91to\x9E\x8D & <gruntu>\r\n";
    // The record keys are the codes read as numbers, without leading zeros: 1 is chapter 01, 101
    // is table 0101 and 10101 is position 010101.
    auto rec = [](const char* title, uint8_t q) {
        knrfix::Record r;
        r.title = title;
        r.question = q;
        return r;
    };
    c.records[1] = rec("Roboty ziemne", 4);
    c.records[2] = rec("Rozbi\xA2rki", 7);
    c.records[5] = rec("Element 5", 0);
    c.records[101] = rec("Wykopy", 4);
    c.records[102] = rec("Nasypy", 4);
    c.records[10100] = rec("Opis tablicy", 4);
    knrfix::Record full = rec("Wykop & <r\x91" "czny>", 4);
    full.R = {{101, 0, 1.5}, {102, 0, 2.0}};
    full.M = {{1000001, 1, 0.25}, {1000002, 2, 3.0}, {-12, 0, 1.0}};
    // In set A the byte 0x02 picks R1 and 0x04 picks M2. The parts are joined into one program,
    // and its last byte 0 ends it, as in the other records that have a program.
    full.program = bytes({1, 1, 4, 0x02, 0, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})   // set A: R1, M2
                   + bytes({2, 1, 3, 1, 2})                                          // kind 3, rows 1..2
                   + bytes({61, 2}) + knrfix::Short("ab") + knrfix::Short("cd")     // "=" variants
                   + bytes({70, 2, 2, 14})                                           // work groups
                   + bytes({80, 1, 0xEE}) + "Wariant A" + bytes({0, 1, 0, 0, 2, 0});
    c.records[10101] = full;
    knrfix::Record eq = rec("Dwa wiersze", 7);
    eq.R = {{5, 0, 1.0}};
    eq.M = {{77, 0, 2.0}};
    eq.program = bytes({61, 1}) + knrfix::Short("x") + bytes({0});
    c.records[10103] = eq;
    knrfix::Record sel7 = rec("Wyb\xA2r", 4);
    sel7.R = {{5, 0, 1.0}};
    // Built like the kind 3 part above, but with kind 7 and rows 1..1.
    sel7.program = bytes({2, 1, 7, 1, 1, 0});
    c.records[10104] = sel7;
    c.records[10301] = rec("Zerowy", 4);   // its length byte is zeroed after writing
    c.records[20101] = rec("Ostatni wykop", 4);
    return c;
}

// Writes the standard catalogue into folder and zeroes the length byte of 010301.
inline void writeStandard(const QString& folder, knrfix::Catalogue c = standardCatalogue())
{
    // Write() returns the place of each record in units of 4 bytes, hence the factor in the seek.
    // A catalogue passed in without 010301 is left as written.
    const auto units = c.Write(folder);
    if (units.count(10301)) {
        QFile f(folder + u'/' + c.symbol + c.datExt);
        f.open(QIODevice::ReadWrite);
        f.seek(qint64(units.at(10301)) * 4);
        f.write(QByteArray(1, '\0'));
    }
}

// Open descriptors of this process.
inline int openFileCount()
{
    // Entries for pipes and sockets are links to no real file, and QDir lists them only with the
    // System flag. The listing's own descriptor may be counted too, so compare two counts rather
    // than rely on one.
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

}
