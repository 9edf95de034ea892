// Title-page files: the input is read as the field definitions (Strona.xml) and as the values
// of new estimates (StronaX.xml, into a page with fields of every kind). What reads is written
// again, and the written file reads back to the same fields and the same bytes. The page of the
// definitions read, filled, is saved as the estimate saves it, and its values read back.
#include "fuzzcommon.h"

#include <Q7CData.h>
#include <Q7CTitleDefs.h>
#include <Q7CXml.h>

#include <q7/exception.h>
#include <q7/prompts.h>

#include <QBuffer>
#include <QDate>

#include <pugixml.hpp>

namespace {

// Only q7::Exception counts as a refusal and gives false; another type would leave the function
// before Detach. When the reader throws, the assignment never happens, so fields keeps what the
// caller passed in.
bool readDefs(const QByteArray& bytes, TQ7CTitleFieldDefs& fields)
{
    bool ok = true;
    try {
        FQ7CXml().LoadFromXml(bytes);
        fields = ReadTitleFieldDefs(FQ7CXml().XMLDocument);
    } catch (const q7::Exception&) {
        ok = false;
    }
    // Runs after success and refusal alike: readValues loads into the same FQ7CXml(), so neither
    // reader should leave its document attached for the next.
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

// Used for both the page read from the input and the one read back, so their written bytes can be
// compared.
void page(TQ7Data& data)
{
    data.TitleValues.AddField(QStringLiteral("KOSZTORYS_SYMBOL"), TQ7TitleKind::Text);
    data.TitleValues.AddField(QStringLiteral("KOSZTORYS_TYTUL"), TQ7TitleKind::Memo);
    data.TitleValues.AddField(QStringLiteral("KOSZTORYS_DATA"), TQ7TitleKind::Date);
    data.TitleValues.AddField(QStringLiteral("KOSZTORYS_WARTOSC"), TQ7TitleKind::Number);
}

// The page of the definitions as the window builds it; filled, each field with a value of its
// kind.
void pageOf(TQ7Data& data, const TQ7CTitleFieldDefs& fields, bool filled)
{
    for (const TQ7CTitleFieldDef& d : fields) {
        if (!d.Active)
            continue;
        // The type letter picks the kind: D a date, K a number, L plain text. T is a memo when its
        // height is above 1 or its dictionary is RK: " 3 " gives a memo, while "1" or a height
        // that is no number (toInt gives 0) stays text. Fields of other letters are left out.
        const QChar type = d.TypeLetter();
        TQ7TitleKind kind = TQ7TitleKind::Text;
        if (type == u'D')
            kind = TQ7TitleKind::Date;
        else if (type == u'K')
            kind = TQ7TitleKind::Number;
        else if (type == u'T' && (d.Height.trimmed().toInt() > 1 || d.Dictionary == QLatin1String("RK")))
            kind = TQ7TitleKind::Memo;
        else if (type != u'T' && type != u'L')
            continue;
        data.TitleValues.AddField(d.Symbol, kind);
        if (filled)
            data.SetTitleField(d.Symbol, kind == TQ7TitleKind::Date     ? QVariant(QDate(2024, 3, 1))
                                         : kind == TQ7TitleKind::Number ? QVariant(12.5)
                                                                        : QVariant(d.Description));
    }
}

// Fills data in place, so its fields must be added first. True means only that nothing threw.
bool readValues(const QByteArray& bytes, TQ7Data& data)
{
    bool ok = true;
    try {
        FQ7CXml().LoadFromXml(bytes);
        const std::vector<pugi::xml_node> values = XmlElementsByTagName(FQ7CXml().XMLDocument, "WARTOSCI");
        // Only the first WARTOSCI element is read. XML without one still succeeds and leaves the
        // page as it was.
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
    // Set on each call, ahead of the header, so two writings compared byte by byte share one
    // layout.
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
    // Refused input is no finding; the same bytes still go on to the values half below.
    if (readDefs(input, first)) {
        // The comparison starts from the first writing, not from the input, whose layout may
        // differ from the writer's.
        const QByteArray saved = writeDefs(first);
        TQ7CTitleFieldDefs again;
        const bool back = readDefs(saved, again);
        if (!back)
            fprintf(stderr, "the written definitions do not read back:\n%s\n", saved.constData());
        Q7_FUZZ_CHECK(back);
        Q7_FUZZ_CHECK(again.size() == first.size());
        Q7_FUZZ_CHECK(writeDefs(again) == saved);

        TQ7Data filled;
        pageOf(filled, first, true);
        const QByteArray values = writeValues(filled);
        TQ7Data reopened;
        // Same fields but no values, so equal bytes below mean the values came from the file.
        pageOf(reopened, first, false);
        const bool opens = readValues(values, reopened);
        if (!opens)
            fprintf(stderr, "the values of the page do not read back:\n%s\n", values.constData());
        Q7_FUZZ_CHECK(opens);
        Q7_FUZZ_CHECK(writeValues(reopened) == values);
    }

    TQ7Data values;
    page(values);
    if (readValues(input, values)) {
        const QByteArray saved = writeValues(values);
        TQ7Data loaded;
        page(loaded);
        Q7_FUZZ_CHECK(readValues(saved, loaded));
        // Printed before the check, which aborts the process.
        if (writeValues(loaded) != saved)
            fprintf(stderr, "saved:\n%s\nread back and saved:\n%s\n", saved.constData(), writeValues(loaded).constData());
        Q7_FUZZ_CHECK(writeValues(loaded) == saved);
    }
    return 0;
}
