// Title-page files: the input is read as the field definitions (Strona.xml) and as the values
// of new estimates (StronaX.xml, into a page with fields of every kind). What reads is written
// again, and the written file reads back to the same fields and the same bytes.
#include "fuzzcommon.h"

#include <Q7CData.h>
#include <Q7CTitleDefs.h>
#include <Q7CXml.h>

#include <q7/exception.h>
#include <q7/prompts.h>

#include <QBuffer>

#include <pugixml.hpp>

namespace {

bool readDefs(const QByteArray& bytes, TQ7CTitleFieldDefs& fields)
{
    bool ok = true;
    try {
        FQ7CXml().LoadFromXml(bytes);
        fields = ReadTitleFieldDefs(FQ7CXml().XMLDocument);
    } catch (const q7::Exception&) {
        ok = false;
    }
    FQ7CXml().Detach();
    return ok;
}

QByteArray writeDefs(const TQ7CTitleFieldDefs& fields)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    WriteTitleFieldDefs(buffer, fields);
    return buffer.data();
}

void page(TQ7Data& data)
{
    data.TitleValues.AddField(QStringLiteral("KOSZTORYS_SYMBOL"), TQ7TitleKind::Text);
    data.TitleValues.AddField(QStringLiteral("KOSZTORYS_TYTUL"), TQ7TitleKind::Memo);
    data.TitleValues.AddField(QStringLiteral("KOSZTORYS_DATA"), TQ7TitleKind::Date);
    data.TitleValues.AddField(QStringLiteral("KOSZTORYS_WARTOSC"), TQ7TitleKind::Number);
}

bool readValues(const QByteArray& bytes, TQ7Data& data)
{
    bool ok = true;
    try {
        FQ7CXml().LoadFromXml(bytes);
        const std::vector<pugi::xml_node> values = XmlElementsByTagName(FQ7CXml().XMLDocument, "WARTOSCI");
        if (!values.empty())
            data.ReadTitleValues(values.front());
    } catch (const q7::Exception&) {
        ok = false;
    }
    FQ7CXml().Detach();
    return ok;
}

QByteArray writeValues(TQ7Data& data)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    SetXmlIndent(true, 2);
    WriteXmlHeader(buffer);
    data.WriteTitleValues(buffer);
    return buffer.data();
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

    TQ7CTitleFieldDefs first;
    if (readDefs(input, first)) {
        const QByteArray saved = writeDefs(first);
        TQ7CTitleFieldDefs again;
        const bool back = readDefs(saved, again);
        if (!back)
            fprintf(stderr, "the written definitions do not read back:\n%s\n", saved.constData());
        Q7_FUZZ_CHECK(back);
        Q7_FUZZ_CHECK(again.size() == first.size());
        Q7_FUZZ_CHECK(writeDefs(again) == saved);
    }

    TQ7Data values;
    page(values);
    if (readValues(input, values)) {
        const QByteArray saved = writeValues(values);
        TQ7Data loaded;
        page(loaded);
        Q7_FUZZ_CHECK(readValues(saved, loaded));
        if (writeValues(loaded) != saved)
            fprintf(stderr, "saved:\n%s\nread back and saved:\n%s\n", saved.constData(), writeValues(loaded).constData());
        Q7_FUZZ_CHECK(writeValues(loaded) == saved);
    }
    return 0;
}
