// Charge sets: the input is a NARZUTY element, read into a cleared set and into the default
// one. A set that reads is saved; what was saved reads back, into the same kind of set, to a
// set with as many items that saves the same bytes (nothing merged or lost by a save and a
// reload), and so does the defaults file written from it.
#include "fuzzcommon.h"

#include <SkCharge.h>
#include <Q7CXml.h>

#include <q7/exception.h>
#include <q7/prompts.h>

#include <QBuffer>

namespace {

QByteArray save(const TChgsRec& set)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    WriteChargesXml(set, buffer);
    return buffer.data();
}

TChgsRec start(bool defaults)
{
    TChgsRec set;
    if (defaults)
        InitCharges(set);
    else
        ClearCharges(set);
    return set;
}

// False when the bytes are no document or the element cannot be read.
bool read(TChgsRec& set, const QByteArray& bytes)
{
    bool ok = true;
    try {
        FQ7CXml().LoadFromXml(bytes);
        ReadChargesXml(set, FQ7CXml().DocumentElement());
    } catch (const q7::Exception&) {
        ok = false;
    }
    FQ7CXml().Detach();
    return ok;
}

}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    q7fuzz::init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static q7::ScriptedPromptsGuard prompts;
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const bool defaults : {false, true}) {
        TChgsRec first = start(defaults);
        if (!read(first, input))
            continue;
        const QByteArray saved = save(first);
        TChgsRec again = start(defaults);
        const bool back = read(again, saved);
        if (!back)
            fprintf(stderr, "the saved set does not read back:\n%s\n", saved.constData());
        Q7_FUZZ_CHECK(back);
        Q7_FUZZ_CHECK(again.ItemCount == first.ItemCount);
        if (save(again) != saved)
            fprintf(stderr, "saved:\n%s\nread back and saved:\n%s\n", saved.constData(), save(again).constData());
        Q7_FUZZ_CHECK(save(again) == saved);

        // The same through the defaults file.
        const QString file = q7fuzz::path(QStringLiteral("Narzuty.xml"));
        try {
            SaveDefaultCharges(first, file);
        } catch (const q7::Exception& e) {
            fprintf(stderr, "%s\n", qPrintable(e.message()));
            Q7_FUZZ_CHECK(false);
        }
        TChgsRec loaded = start(defaults);
        prompts->boxes.clear();
        try {
            LoadDefaultChargesFile(loaded, file);
        } catch (const q7::Exception& e) {
            fprintf(stderr, "%s\n", qPrintable(e.message()));
            Q7_FUZZ_CHECK(false);
        }
        Q7_FUZZ_CHECK(prompts->boxes.isEmpty());
        Q7_FUZZ_CHECK(save(loaded) == saved);
    }
    return 0;
}
