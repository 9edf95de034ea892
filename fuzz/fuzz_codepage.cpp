// Code pages: Windows-1250 both ways, the XML value decoding and the DOS tables.
#include "fuzzcommon.h"

#include <q7/codec.h>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    q7fuzz::init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = q7::fromCp1250(bytes);
    Q7_FUZZ_CHECK(text.size() == bytes.size());
    // Back to bytes: every defined byte as it was, an undefined one as "?".
    QByteArray expected = bytes;
    for (char& c : expected)
        if (q7::cp1250ToUnicode(uchar(c)) == 0xFFFD)
            c = '?';
    Q7_FUZZ_CHECK(q7::toCp1250(text) == expected);
    QByteArray appended("x");
    q7::appendCp1250(appended, text);
    Q7_FUZZ_CHECK(appended.mid(1) == expected);

    // The same bytes read as UTF-16 text, which may hold anything.
    const QString wide = QString::fromUtf16(reinterpret_cast<const char16_t*>(data), qsizetype(size / 2));
    // One byte per character: a surrogate pair is one character outside the code page.
    QByteArray perChar;
    for (qsizetype i = 0; i < wide.size(); ++i) {
        if (wide[i].isHighSurrogate() && i + 1 < wide.size() && wide[i + 1].isLowSurrogate()) {
            perChar += '?';
            ++i;
        } else {
            perChar += char(q7::unicodeToCp1250(wide[i].unicode()));
        }
    }
    Q7_FUZZ_CHECK(q7::toCp1250(wide) == perChar);

    // The XML decoders note an undefined byte wherever it stands (a reference is ASCII alone).
    const bool undefined = text.contains(QChar(0xFFFD));
    q7::takeCp1250XmlUndefined();
    const QString xml = q7::fromCp1250Xml(bytes.constData(), bytes.size());
    Q7_FUZZ_CHECK(xml.size() <= bytes.size());
    Q7_FUZZ_CHECK(q7::takeCp1250XmlUndefined() == undefined);
    Q7_FUZZ_CHECK(q7::fromCp1250XmlLiteral(bytes.constData(), bytes.size()) == text);
    Q7_FUZZ_CHECK(q7::takeCp1250XmlUndefined() == undefined);

    for (auto table : {q7::DosTable::MazoviaToWin, q7::DosTable::MazoviaFrameToWin, q7::DosTable::Cp852ToWin,
                       q7::DosTable::WinToMazovia, q7::DosTable::MazoviaUpper})
        Q7_FUZZ_CHECK(q7::translateBytes(bytes, table).size() == bytes.size());
    Q7_FUZZ_CHECK(q7::fromMazovia(bytes).size() == bytes.size());
    Q7_FUZZ_CHECK(q7::fromCp852(bytes).size() == bytes.size());
    Q7_FUZZ_CHECK(q7::toMazovia(text).size() == text.size());
    return 0;
}
