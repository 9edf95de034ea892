// Old catalogues through the library's entries: one input makes the symbol, S.DAT, S.IDX,
// S.QST, S.txt, katalogi.xml and the search words (each part behind a 2-byte little-endian
// length; 0xFFFF: the file is missing). The catalogue is opened, every level and element its
// index names is asked for, the list, the text and a search run. Every answer with a code
// >= 0 is whole, well-formed XML with its root; the search's lines match its objects.
#include "fuzzcommon.h"

#include <q7/codec.h>
#include <q7/registry.h>

#include <QXmlStreamReader>

#include <cstring>
#include <set>
#include <vector>

namespace {

// The library reads its folders while it is made: an empty registry until the harness has
// its own.
struct EarlyRegistry {
    EarlyRegistry() { qputenv("Q7_REGISTRY_DIR", "/nonexistent/q7fuzz-registry"); }
} g_earlyRegistry;

}

// The entries as the library defines them, and its list, to close the catalogues that each
// input opens (the library has no entry for it).
#include "Q7OldMain.cpp"

namespace {

QString g_folder;

// The bytes up to the 0 that ends them where they cross.
void checkXml(const char* text, const char* root)
{
    Q7_FUZZ_CHECK(text != nullptr);
    const QString xml = q7::fromCp1250(text, qsizetype(std::strlen(text)));
    QXmlStreamReader r(xml);
    bool rootSeen = false;
    while (!r.atEnd()) {
        if (r.readNext() == QXmlStreamReader::StartElement && !rootSeen) {
            rootSeen = true;
            if (r.name() != QLatin1String(root)) {
                fprintf(stderr, "root %s, not %s\n", qPrintable(r.name().toString()), root);
                Q7_FUZZ_CHECK(false);
            }
        }
    }
    if (r.hasError())
        fprintf(stderr, "not XML: %s at %lld\n%s\n", qPrintable(r.errorString()), r.characterOffset(), text);
    Q7_FUZZ_CHECK(!r.hasError());
    Q7_FUZZ_CHECK(rootSeen);
}

void dropMessage()
{
    Q7FreeText(Q7GetLastMessage());
}

uint32_t le32(const QByteArray& b, qsizetype at)
{
    const auto* u = reinterpret_cast<const uint8_t*>(b.constData() + at);
    return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}

}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    q7fuzz::init(argc, argv);
    g_folder = q7fuzz::path(QStringLiteral("knr"));
    for (const char* v : {"KNR", "TXT"})
        q7::machineHive().writeString(QStringLiteral("Software\\Tarvio\\R7Iduvada"), QLatin1String(v), g_folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // symbol, .DAT, .IDX, .QST, .txt, katalogi.xml, words
    std::vector<QByteArray> parts;
    std::vector<bool> present;
    size_t at = 0;
    for (int i = 0; i < 7; ++i) {
        if (at + 2 > size) {
            parts.emplace_back();
            present.push_back(i == 0 || i == 6);
            continue;
        }
        const size_t len = size_t(data[at]) | size_t(data[at + 1]) << 8;
        at += 2;
        const bool missing = len == 0xFFFF;
        const size_t take = missing ? 0 : std::min(len, size - at);
        parts.emplace_back(reinterpret_cast<const char*>(data + at), qsizetype(take));
        present.push_back(!missing);
        at += take;
    }
    // The symbol names files: no folder delimiter, no 0 (it crosses as a C text), not too long.
    QByteArray symbol = parts[0].left(40);
    symbol = symbol.left(symbol.indexOf('\0') < 0 ? symbol.size() : symbol.indexOf('\0')).replace('/', '_');
    if (symbol.isEmpty())
        symbol = "K1";
    QByteArray words = parts[6].left(60);
    words.truncate(words.indexOf('\0') < 0 ? words.size() : words.indexOf('\0'));

    QDir(g_folder).removeRecursively();
    QDir().mkpath(g_folder);
    const QString base = g_folder + u'/' + q7::fromCp1250(symbol);
    const QString names[] = {base + QStringLiteral(".DAT"), base + QStringLiteral(".IDX"), base + QStringLiteral(".QST"),
                             base + QStringLiteral(".txt"), g_folder + QStringLiteral("/katalogi.xml")};
    for (int i = 0; i < 5; ++i)
        if (present[size_t(i) + 1])
            q7fuzz::writeFile(names[i], reinterpret_cast<const uint8_t*>(parts[size_t(i) + 1].constData()),
                              size_t(parts[size_t(i) + 1].size()));

    int32_t state = 0;
    double stamp = 0;
    char* text = nullptr;
    Q7GetState(&state, &stamp, &text);
    Q7FreeText(text);
    if (Q7GetKnrList(&text) >= 0)
        checkXml(text, "KATALOGI");
    Q7FreeText(text);
    dropMessage();

    const QByteArray folder = q7::toCp1250(g_folder);
    const int32_t h = Q7OpenKnr(symbol.constData(), folder.constData(), "");
    dropMessage();
    if (h >= 0) {
        // The levels and elements the index names, and their parents.
        const QByteArray& idx = parts[2];
        std::set<int64_t> levels{0}, elements;
        for (qsizetype e = 8; e + 8 <= idx.size() && elements.size() < 48; e += 8) {
            const uint32_t n = le32(idx, e);
            elements.insert(int32_t(n));
            levels.insert(int32_t(n / 100));
            levels.insert(int32_t(n / 10000));
        }
        for (int64_t level : levels) {
            if (Q7GetKnrLevel(h, int32_t(level), &text) >= 0)
                checkXml(text, "POZIOM");
            Q7FreeText(text);
            dropMessage();
        }
        for (int64_t n : elements) {
            uint8_t flag = 9;
            if (Q7GetKnrPos(h, int32_t(n), &flag, &text) >= 0)
                checkXml(text, "POZYCJA");
            Q7_FUZZ_CHECK(flag == 0);
            Q7FreeText(text);
            dropMessage();
        }
    }

    for (int32_t positionsOnly : {0, 1}) {
        char* lines = nullptr;
        int32_t* objects = nullptr;
        int32_t count = -1;
        const int32_t r = Q7SearchInKnr(symbol.constData(), folder.constData(),
                                        words.isEmpty() ? "a" : words.constData(), positionsOnly, &lines, &objects, &count);
        Q7_FUZZ_CHECK(lines != nullptr && count >= 0);
        if (r >= 0) {
            const qsizetype n = std::strlen(lines) == 0 ? 0 : QByteArray(lines).count('\n') + 1;
            Q7_FUZZ_CHECK(n == count);
            Q7_FUZZ_CHECK((count == 0) == (objects == nullptr));
        }
        Q7FreeText(lines);
        Q7FreeData(objects);
        dropMessage();
    }

    if (Q7GetKnrText(symbol.constData(), "", &text) == 1)
        Q7_FUZZ_CHECK(std::strlen(text) > 0);
    Q7FreeText(text);
    dropMessage();

    // Every input starts from no open catalogue (each keeps its .DAT open).
    std::lock_guard<std::mutex> g(g_lock);
    if (g_list)
        g_list->Catalogues.clear();
    return 0;
}
