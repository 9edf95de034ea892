// The registers of the DOS-era program (inputs, price service, links, price files) as the
// imports read them, through the legacy register module: one input is the register's kind
// (1 byte: 0 inputs, 1 price service, 2 links, 3 price file), the data file's length (4 bytes,
// little-endian), the data file and the index file. Whatever the bytes, the reading ends with
// records or an exception, both files stay as they were and the process lives on.
#include "fuzzcommon.h"

#include <IsamEngine.h>
#include <Q7CBase.h>

#include <q7/exception.h>

#include <QFile>

#include <cstring>

namespace {

QByteArray readAll(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TFQ7CBase& base()
{
    static TFQ7CBase b;
    b.Folder = [](const QString&) { return q7fuzz::workDir(); };
    return b;
}

// Every record of every kind, and each input looked up again by its own key.
void readInputs(TFQ7CBase& b)
{
    b.OpenRms();
    for (const uint8_t kind : {uint8_t(10), uint8_t(20), uint8_t(40)}) {
        b.SetRmsKind(kind, true);
        TFQ7CBase::Walk(b.RmsSet, [&](const QByteArray& bytes) {
            const auto r = oldreg::RecordOf<oldpos::TRmsRecord>(bytes);
            int32_t ref = 0;
            oldpos::TRmsRecord found;
            b.FindRmsRecord(oldreg::RmsKey(r.Type(), r.Eto(), r.Pfx()), ref, found);
            (void)b.RmsSet.DisplayText(7);
            (void)b.RmsSet.DisplayText(3);
            (void)b.RmsSet.FieldValue(QStringLiteral("Rms_Code"));
        });
    }
    b.CloseRms();
}

}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    q7fuzz::init(argc, argv);
    isam::isamEngine().StartIsamEngine(2, 32);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    const int kind = data[0] % 4;
    uint32_t n = 0;
    std::memcpy(&n, data + 1, 4);
    data += 5;
    size -= 5;
    n = uint32_t(std::min<size_t>(n, size));
    static const char* const names[][2] = {{"RMS.DAT", "RMS.IX"}, {"RMSSEK.DAT", "RMSSEK.IX"},
                                           {"POWSEK.DAT", "POWSEK.IX"}, {"F.CEN", "F.CX"}};
    for (const auto& pair : names)
        for (const char* file : pair)
            QFile::remove(q7fuzz::path(QLatin1String(file)));
    const QString dat = q7fuzz::path(QLatin1String(names[kind][0]));
    const QString ix = q7fuzz::path(QLatin1String(names[kind][1]));
    q7fuzz::writeFile(dat, data, n);
    q7fuzz::writeFile(ix, data + n, size - n);
    const QByteArray datBefore = readAll(dat);
    const QByteArray ixBefore = readAll(ix);
    TFQ7CBase& b = base();
    try {
        switch (kind) {
        case 0:
            readInputs(b);
            break;
        case 1:
            b.OpenSek();
            TFQ7CBase::Walk(b.SekSet, [&](const QByteArray&) { (void)b.SekSet.DisplayText(4); });
            b.CloseSek();
            break;
        case 2:
            b.OpenPow();
            TFQ7CBase::Walk(b.PowSet, [&](const QByteArray&) { (void)b.PowSet.FieldValue(QStringLiteral("POW_NAME")); });
            b.ClosePow();
            break;
        default:
            b.OpenCen(dat);
            TFQ7CBase::Walk(b.CenSet, [](const QByteArray& bytes) { (void)oldreg::RecordOf<oldreg::TCenRecord>(bytes).Price1(); });
            b.CloseCen();
        }
    } catch (const q7::Exception&) {
    }
    // Whatever happened, everything is closed for the next input.
    while (b.RmsOpenCount() > 0)
        b.CloseRms();
    for (btf::TBTFVSet* s : {static_cast<btf::TBTFVSet*>(&b.SekSet), static_cast<btf::TBTFVSet*>(&b.PowSet),
                             static_cast<btf::TBTFVSet*>(&b.CenSet)}) {
        try {
            s->Close();
        } catch (const q7::Exception&) {
        }
    }
    Q7_FUZZ_CHECK(readAll(dat) == datBefore);
    Q7_FUZZ_CHECK(readAll(ix) == ixBefore);
    Q7_FUZZ_CHECK(isam::isamEngine().IsamEngineStarted());
    return 0;
}
