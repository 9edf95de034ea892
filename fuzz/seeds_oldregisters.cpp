// Seeds of the old-register harness: each register as the fixture writer makes it, and a
// register of inputs left unclosed with a key twice (read from a rebuilt copy).
#include "OldRegisterFixture.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace {

// Writes one seed: the kind byte, the data file's 4-byte length, the data file, then the index
// file. The index has no length, as it runs to the end.
void putRegister(const QString& out, const QString& name, uint8_t kind, const regfx::Files& f)
{
    const QString dir = out + QStringLiteral("/oldregisters");
    QDir().mkpath(dir);
    QByteArray bytes(5, '\0');
    bytes[0] = char(kind);
    const auto n = uint32_t(f.data.size());
    // The length fills bytes 1 to 4, low byte first: 258 becomes 02 01 00 00.
    for (int i = 0; i < 4; ++i)
        bytes[1 + i] = char((n >> (8 * i)) & 0xff);
    bytes += QByteArray(reinterpret_cast<const char*>(f.data.data()), qsizetype(f.data.size()));
    bytes += QByteArray(reinterpret_cast<const char*>(f.index.data()), qsizetype(f.index.size()));
    QFile file(dir + u'/' + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        exit(1);
    }
}

}

// The kind passed to putRegister tells the registers apart: 0 for inputs, 1 for sek, 2 for links
// and 3 for prices. Each must go with the writer of the same register.
void oldRegisterSeeds(const QString& out)
{
    const std::vector<regfx::Input> inputs = {{10, 1, 0, 149, 0, 0, "MUR", "Murarz"},
                                              {20, 123, 1, 33, 5, 2.5f, "CEM", "Cement portlandzki \x92\xA2"},
                                              {40, 42, 0, 148, 0, 0, "KOP", "Koparka"},
                                              {20, 124, 0, 33, 0, 0, "LONG", std::string(127, 'n')}};
    putRegister(out, QStringLiteral("inputs"), 0, regfx::inputFiles(inputs));
    // Works on a copy, so the seed above keeps its four distinct rows. The added row repeats the
    // 20, 123, 1 of "CEM" under another symbol and name.
    std::vector<regfx::Input> twice = inputs;
    twice.push_back({20, 123, 1, 33, 0, 0, "CEM2", "Cement drugi"});
    putRegister(out, QStringLiteral("inputs-unclosed"), 0, regfx::inputFiles(twice, {1, true}));
    putRegister(out, QStringLiteral("sek"), 1,
                regfx::sekFiles({{20, "S1", 33, 0, 12.5, "Cement"}, {10, "R1", 149, 0, 20, "Robocizna"}}));
    putRegister(out, QStringLiteral("links"), 2,
                regfx::linkFiles({{"S1", 33, 20, 123, 1, 0}, {"J1", 0, 70, 5, 0, 0}}));
    putRegister(out, QStringLiteral("prices"), 3,
                regfx::priceFiles({{20, 123, 1, 33, 0, 1, 12.5, 0, 0, "KNR"}, {10, 1, 0, 149, 0, 1, 20, 0, 0, ""}}));
}
