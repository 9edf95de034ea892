// Seeds of the old-estimate harness: the tests' sample estimate with its title page, and the
// damaged files of the reader's tests (a circle of siblings, too many rows, a broken chain).
#include "OldEstimateFixture.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace {

void putOld(const QString& out, const QString& name, const fx::Bytes& dat, const fx::Bytes& pg)
{
    const QString dir = out + QStringLiteral("/oldestimate");
    QDir().mkpath(dir);
    QByteArray bytes(4, '\0');
    const auto n = uint32_t(dat.size());
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((n >> (8 * i)) & 0xff);
    bytes += QByteArray(reinterpret_cast<const char*>(dat.data()), qsizetype(dat.size()));
    bytes += QByteArray(reinterpret_cast<const char*>(pg.data()), qsizetype(pg.size()));
    QFile f(dir + u'/' + name);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
        exit(1);
    }
}

}

void oldEstimateSeeds(const QString& out)
{
    oefx::Sample s = oefx::sampleEstimate();
    putOld(out, QStringLiteral("sample"), s.b.dataFile(), oefx::titlePage(s.page));

    oefx::Builder c;
    const int h = c.add(oefx::header(0x0241));
    const int root = c.add(oefx::chapter("K"));
    const int p1 = c.add(oefx::position("KNR", "0101-01"));
    const int p2 = c.add(oefx::position("KNR", "0102"));
    fx::Bytes list = oefx::inputList({{10, 1, "", 1, 0x10, ' ', 0, 1}}, {{1, 1, 1, "m"}});
    for (int i = 5; i <= 9; ++i)
        list[size_t(i)] = 255;
    const int l = c.add(list);
    const int a = c.add(oefx::localInput(20, -7, 1.0, 3, "A"));
    const int b = c.add(oefx::localInput(20, -7, 2.0, 3, "B"));
    oefx::put16(c.rec(h), 26, a);
    c.link(a, 5, b);
    c.link(b, 5, a);
    c.link(root, 10, p1);
    c.link(p1, 8, p2);
    c.link(p2, 8, p1);
    c.link(p1, 89, l);
    c.unclosed = 1;
    putOld(out, QStringLiteral("hostile"), c.dataFile(), {});

    // Values no estimate file keeps (2^60 and 2^100, exact in the file's reals): a measured
    // quantity and a norm beyond any quantity, prices beyond any amount of a row, a local input
    // and a one-off cost, a rate no price holds. Once taken as they stood, and the estimate saved
    // with them asked about damaged values when opened.
    oefx::Builder v;
    const int vh = v.add(oefx::header());
    const int vroot = v.add(oefx::chapter("K"));
    const int vpos = v.add(oefx::position("KNR", "0101"));
    v.link(vroot, 10, vpos);
    const double beyond = 1152921504606846976.0;
    v.link(vpos, 89, v.add(oefx::inputList({{10, 101, "", float(beyond), 0x10, ' ', 12.5, 1},
                                            {20, 5, "", 2.0f, 0x10, ' ', beyond, 1},
                                            {20, -7, "", 1.0f, 0x10, ' ', 0, 1}},
                                           {{beyond, 33, 1, "a"}, {-2.5, 33, 100, "b"}})));
    const int local = v.add(oefx::localInput(20, -7, beyond * beyond, 3, "Piasek"));
    oefx::put16(v.rec(vh), 26, local);
    v.link(vpos, 18, v.add(oefx::charges(3, {{"R", float(beyond)}, {"M", 0}, {"S", 0}})));
    fx::Bytes kjs = oefx::kjs(1, 1);
    kjs[9] = 40;
    oefx::putStr(kjs, 10, "00012", 5);
    oefx::put32(kjs, 18, 1);
    oefx::put16(kjs, 22, 1);
    oefx::putReal(kjs, 24, 7);
    oefx::putReal(kjs, 30, beyond);
    oefx::putReal(kjs, 36, 1.5);
    const int k = v.add(kjs);
    oefx::put16(v.rec(vh), 82, k - 1);
    putOld(out, QStringLiteral("regression-values-beyond-the-file"), v.dataFile(), oefx::titlePage(oefx::TitlePage()));
}
