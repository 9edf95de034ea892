// The local pages the catalogue windows show (catalogue descriptions saved by the program, or
// any HTML file of that name): any bytes give the page's text and a document, never a crash or
// a hang. The text is the bytes themselves: UTF-8 when they are UTF-8, else Windows-1250 with
// every byte the code page defines kept. The view is given that text, or a line in its place
// when the page nests deeper than the view takes.
#include "fuzzcommon.h"

#include "OxPageText.h"

#include <q7/codec.h>

#include <QStringDecoder>
#include <QTextDocument>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    q7fuzz::init(argc, argv, true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = LocalPageText(bytes);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString asUtf8 = utf8.decode(bytes);
    if (!utf8.hasError()) {
        Q7_FUZZ_CHECK(text == asUtf8);
    } else {
        Q7_FUZZ_CHECK(text.size() == bytes.size());
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const char16_t c = q7::cp1250ToUnicode(uchar(bytes[i]));
            Q7_FUZZ_CHECK(text[i].unicode() == c);
        }
    }
    const QString shown = LocalPageForView(bytes, QStringLiteral("strona.html"));
    if (HtmlNestingDepth(text) > MaxPageDepth)
        Q7_FUZZ_CHECK(shown.startsWith(QStringLiteral("<p>Zbyt głębokie zagnieżdżenie znaczników")));
    else
        Q7_FUZZ_CHECK(shown == text);
    QTextDocument doc;
    doc.setHtml(shown);
    (void)doc.toPlainText();
    return 0;
}
