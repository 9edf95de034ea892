// Seeds of the old-catalogue, charge-set and journal harnesses: a catalogue from the
// catalogue fixture writer, charge sets as the program saves them, and fileblocks with the
// journals that save-mode operations leave when the program stops before their last write.
#include "fixture.h"
#include "KnrFixture.h"

#include "IsamEngine.h"
#include "IsamFile.h"

#include <SkCharge.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <cstdio>
#include <functional>

namespace {

using Put = std::function<void(const char*, const QString&, const QByteArray&)>;

// A file that is absent or won't open gives an empty array, the same as an empty file. The journal
// snapshots rely on this when there is no .DIA file.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each value is cut to its low 8 bits, so a byte above 127 such as 0xEE can stand in a list of
// plain ints.
QByteArray bytes(std::initializer_list<int> b)
{
    QByteArray out;
    for (int v : b)
        out.append(char(uint8_t(v)));
    return out;
}

// The catalogue harness's parts, each behind its 2-byte length.
QByteArray catalogueInput(const std::vector<QByteArray>& parts)
{
    QByteArray out;
    for (const QByteArray& p : parts) {
        // Cutting a part at 0xFFFE bytes keeps its length within two bytes. The low byte goes
        // first: 300 is written as 2C 01.
        const int n = int(std::min<qsizetype>(p.size(), 0xFFFE));
        out.append(char(n & 0xff)).append(char(n >> 8)).append(p.left(n));
    }
    return out;
}

void catalogues(const Put& put, const QString& tmp)
{
    knrfix::Catalogue c;
    c.symbol = QStringLiteral("K1");
    // The literal is split after \x92 because a hex escape takes every hex digit that follows, and
    // the "a" and "d" of "ady" are hex digits. The same holds for "\x91" before "czny" below.
    c.qst = "0 1 szt. Nak\x92" "ady\r\n4 2.5 m2 Powierzchnia wykopu\r\n7 1 m3 Obj\x91to\x9E\x8D & <gruntu>\r\n";
    auto rec = [](const char* title, uint8_t q) {
        knrfix::Record r;
        r.title = title;
        r.question = q;
        return r;
    };
    c.records[1] = rec("Roboty ziemne", 4);
    c.records[2] = rec("Rozbi\xA2rki", 7);
    c.records[101] = rec("Wykopy", 4);
    c.records[10100] = rec("Opis tablicy", 4);
    knrfix::Record full = rec("Wykop & <r\x91" "czny>", 4);
    full.R = {{101, 0, 1.5}, {102, 0, 2.0}};
    full.M = {{1000001, 1, 0.25}, {1000002, 2, 3.0}, {-12, 0, 1.0}};
    full.S = {{3001, 0, 0.5}};
    // Appending a plain literal stops at its NUL, so the zero byte that follows "Wariant A" comes
    // from the next bytes() list.
    full.program = bytes({1, 1, 4, 0x02, 0, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) + bytes({2, 1, 3, 1, 2})
                   + bytes({41}) + knrfix::Real48(5.0) + bytes({61, 2}) + knrfix::Short("ab") + knrfix::Short("cd")
                   + bytes({70, 2, 2, 14}) + bytes({80, 1, 0xEE}) + "Wariant A" + bytes({0, 1, 0, 0, 2, 0});
    c.records[10101] = full;
    knrfix::Record lt = rec("Trzy teksty", 7);
    lt.R = {{5, 0, 1.0}};
    lt.program = bytes({60, 3}) + knrfix::Short("x") + knrfix::Short("y") + knrfix::Short("z") + bytes({0});
    c.records[10102] = lt;
    knrfix::Record gt = rec("Pary", 4);
    gt.M = {{77, 0, 2.0}};
    gt.program = bytes({62, 101}) + knrfix::Short("p") + bytes({10, 1, 0});
    c.records[10103] = gt;
    c.records[20101] = rec("Ostatni", 4);
    const QString dir = tmp + QStringLiteral("/knr");
    QDir().mkpath(dir);
    c.Write(dir);
    const QByteArray txt = "!TOPIC 1 Wst\x91p\r\nLinia\r\n!TOPIC 2 Dalej\r\n!WIDTH 80\r\nTekst\r\n";
    const QByteArray list = knrfix::KatalogiXml({QStringLiteral("K1"), QStringLiteral("K2")});
    // The parts go in by position: symbol, data file, index file, questions, topic text, catalogue
    // list, then a single word.
    put("oldknr", QStringLiteral("standard"),
        catalogueInput({"K1", readAll(dir + QStringLiteral("/K1.DAT")), readAll(dir + QStringLiteral("/K1.IDX")), c.qst, txt,
                        list, "wykop"}));
    // One level, a title holding a 0 byte and a symbol that needs escaping.
    knrfix::Catalogue one;
    // The symbol also names the two files, so the file system must allow a quote and "<" in names.
    // Where it doesn't, readAll gives empty parts and no error.
    one.symbol = QStringLiteral("K\"<");
    one.qst = "0 1 szt. Nak\x92" "ady\r\n";
    one.records[100] = rec("Pierwszy", 0);
    // The explicit length of 8 keeps the bytes after the zero; without it the title would end at
    // "Po".
    one.records[10001].title = QByteArray("Po\0zycja", 8);
    one.Write(dir);
    put("oldknr", QStringLiteral("regression-zero-in-title"),
        catalogueInput({"K\"<", readAll(dir + QStringLiteral("/K\"<.DAT")), readAll(dir + QStringLiteral("/K\"<.IDX")), one.qst,
                        "", knrfix::KatalogiXml({QStringLiteral("K1")}), "poz"}));
}

QByteArray chargesXml(const TChgsRec& set)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    WriteChargesXml(set, buffer);
    return buffer.data();
}

void charges(const Put& put)
{
    TChgsRec set;
    InitCharges(set);
    put("charges", QStringLiteral("defaults"), chargesXml(set));
    set.ChargeFlags |= ChgFlagLabourDays | ChgFlagInvestorMaterials;
    set.ChargeFlags2 |= ChgFlag2UnitPrices;
    // Runs after the flags are set and before the rates are, so the rates below are saved as given
    // here.
    AlignChargesWithFlags(set);
    set.VatRate = 23;
    set.Item(1).Rate = 25.5f;
    set.Item(1).IndirectCost = 65;
    set.Item(2).PurchaseCost = 8.25f;
    set.Item(3).Profit = 12.5f;
    put("charges", QStringLiteral("all-switches"), chargesXml(set));
    // A new set, so the switches and rates of the seed before don't carry over.
    TChgsRec blank;
    InitCharges(blank);
    // One symbol is two spaces and the other a null string: different values, yet both are empty
    // once trimmed.
    AddCharge(blank, QStringLiteral("  "), true);
    AddCharge(blank, QString(), false);
    put("charges", QStringLiteral("regression-two-empty-symbols"), chargesXml(blank));
}

// flag byte, data file, index file (each behind its 4-byte length), dialog file.
QByteArray journalInput(bool saveMode, const QByteArray& dat, const QByteArray& ix, const QByteArray& dia)
{
    QByteArray out(1, char(saveMode ? 1 : 0));
    for (const QByteArray* b : {&dat, &ix}) {
        const auto n = uint32_t(b->size());
        // Low byte first: a size of 1000 becomes E8 03 00 00.
        for (int i = 0; i < 4; ++i)
            out.append(char((n >> (8 * i)) & 0xff));
        out += *b;
    }
    // The dialog file has no length of its own and is whatever remains, so it must stay last.
    return out + dia;
}

// Runs each operation on a newly written fileblock, copies the three files before each write it
// makes, and saves some of those copies as seeds. The last seeds come from built files, with no
// operation run.
void journals(const Put& put, const QString& tmp)
{
    using namespace isam;
    const auto keyOf = [](int i) {
        char b[8];
        std::snprintf(b, sizeof b, "k%03d", i);
        return std::string(b);
    };
    fx::FileblockFixture f;
    f.data.recLen = 24;
    // Record i + 1 holds the even key i * 2, so the keys run from k000 to k078.
    for (int i = 0; i < 40; ++i)
        f.data.records.push_back(fx::liveRecord(24, keyOf(i * 2)));
    f.data.deleted = {31, 17, 5};
    fx::IndexFixture one;
    one.keyLen = 6;
    one.pageSize = 4;
    one.freePages = 3;
    one.scramblePages = true;
    fx::IndexFixture two;
    two.keyLen = 3;
    two.pageSize = 4;
    two.allowDups = true;
    for (int i = 0; i < 40; ++i) {
        // Records count from 1, so i of 4, 16 and 30 are the deleted records 5, 17 and 31, which
        // get no index entries. Change this test together with the list of deleted records.
        if (i != 4 && i != 16 && i != 30) {
            one.entries.push_back({keyOf(i * 2), i + 1});
            // Only five different keys, "0" to "4", for 37 entries, which is why this index allows
            // duplicates.
            two.entries.push_back({std::to_string(i % 5), i + 1});
        }
    }
    f.indexes = {one, two};
    const QString base = tmp + QStringLiteral("/j");
    // encodeName gives the path in the bytes the file system uses, so the fixture writer and QFile
    // reach the same files.
    const std::string dat = QFile::encodeName(base + QStringLiteral(".DAT")).toStdString();
    const std::string ix = QFile::encodeName(base + QStringLiteral(".IX")).toStdString();

    struct Op {
        const char* name;
        std::function<void(IsamEngine&, Fileblock)> run;
    };
    // The arguments depend on the fixture. Key k009 is odd and so new, falling between k006 and
    // k010; record 3 has i = 2 and therefore key k004; record 7 is a live one.
    const Op ops[] = {
        {"insert-key-split", [&](IsamEngine& e, Fileblock fb) { e.InsertKey(fb, 1, 77, IsamKeyStr("k009")); }},
        {"remove-key", [&](IsamEngine& e, Fileblock fb) { e.RemoveKey(fb, 1, 3, IsamKeyStr("k004")); }},
        {"add-record", [&](IsamEngine& e, Fileblock fb) {
             std::vector<uint8_t> rec(24, 0x41);
             int32_t ref = 0;
             // AddRecord must come first, as it fills in the record number that the key below
             // points to.
             e.AddRecord(fb, ref, rec.data());
             e.InsertKey(fb, 2, ref, IsamKeyStr("9"));
         }},
        {"delete-record", [&](IsamEngine& e, Fileblock fb) { e.DeleteRecord(fb, 7); }},
    };
    for (const Op& op : ops) {
        fx::writeFileblock(dat, ix, f);
        // A journal left by the operation before would otherwise lie beside the new files when
        // they are opened.
        QFile::remove(base + QStringLiteral(".DIA"));
        IsamEngine eng;
        eng.StartIsamEngine(0, 16);
        Fileblock fb;
        eng.OpenFileblock(fb, base, false, false, true, false);
        // The files as they stand before each write to the data or index file.
        std::vector<std::array<QByteArray, 3>> stops;
        // Set only after the open, so that only the operation's own writes are caught. Writes to
        // the .DIA file make no stop, but its content is copied at each one.
        isamSetFaultHook([&](const QString& name, int64_t, int64_t len) {
            if (len > 0 && !name.endsWith(QLatin1String(".DIA")))
                stops.push_back({readAll(base + QStringLiteral(".DAT")), readAll(base + QStringLiteral(".IX")),
                                 readAll(base + QStringLiteral(".DIA"))});
            return false;
        });
        op.run(eng, fb);
        // The hook holds references to stops, which lives for one pass of this loop, so it must be
        // cleared within the pass. Clearing it before the close also keeps the close's writes out
        // of stops.
        isamSetFaultHook({});
        eng.CloseFileblock(fb);
        eng.StopIsamEngine();
        // Takes at most five stops, spread evenly: 10 stops give a step of 3 and the indexes 0, 3,
        // 6 and 9. With fewer than three the division gives 0, and the minimum of 1 keeps the loop
        // moving.
        for (size_t i = 0; i < stops.size(); i += std::max<size_t>(1, stops.size() / 3)) {
            const auto& s = stops[i];
            put("journal", QStringLiteral("%1-%2").arg(QLatin1String(op.name)).arg(i), journalInput(i % 2 == 0, s[0], s[1], s[2]));
        }
        // The final stop is saved with the flag set, even if the loop took it already: index 9 of
        // 10 is odd and went out with flag 0. An operation that wrote nothing gives no seed.
        if (!stops.empty()) {
            const auto& s = stops.back();
            put("journal", QStringLiteral("%1-last").arg(QLatin1String(op.name)), journalInput(true, s[0], s[1], s[2]));
        }
    }
    // No journal: a fresh dialog file, and none.
    const fx::Bytes d = fx::buildDataFile(f.data, 2), x = fx::buildIndexFile(f.indexes);
    const QByteArray db(reinterpret_cast<const char*>(d.data()), qsizetype(d.size()));
    const QByteArray xb(reinterpret_cast<const char*>(x.data()), qsizetype(x.size()));
    put("journal", QStringLiteral("no-dialog"), journalInput(true, db, xb, {}));
    put("journal", QStringLiteral("fresh-dialog"), journalInput(false, db, xb, QByteArray(1, '\0')));
    // A save-mode open that makes the dialog file and then fails on the data file.
    QByteArray defect = db;
    // Writing to the copy detaches it, so db keeps its bytes.
    defect[20] = 1;
    put("journal", QStringLiteral("regression-made-dialog-then-failed"), journalInput(true, defect, xb, {}));
}

}

void answerSeeds(const QString& out)
{
    QTemporaryDir tmp;
    // Files go to out/harness/name, and a name used twice under one harness replaces the earlier
    // seed. A short write counts as a failure and ends the program.
    const Put put = [&](const char* harness, const QString& name, const QByteArray& b) {
        const QString dir = out + u'/' + QLatin1String(harness);
        QDir().mkpath(dir);
        QFile f(dir + u'/' + name);
        if (!f.open(QIODevice::WriteOnly) || f.write(b) != b.size()) {
            fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
            exit(1);
        }
    };
    catalogues(put, tmp.path());
    charges(put);
    journals(put, tmp.path());
}
