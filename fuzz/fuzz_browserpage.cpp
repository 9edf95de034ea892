// The local pages the catalogue windows show (catalogue descriptions saved by the program, or
// any HTML file of that name): any bytes give the page's text and a document, never a crash or
// a hang. The text is the bytes themselves: UTF-8 when they are UTF-8, else Windows-1250 with
// every byte the code page defines kept. The view is given that text, or, for a page over a
// limit of what the view shows in bounded time, the line that names the first limit passed.
// What is given is laid out whole; a page given to the view holds no more images, table cells
// and list items than were counted for it.
#include "fuzzcommon.h"

#include "OxPageText.h"

#include <q7/codec.h>

#include <QAbstractTextDocumentLayout>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include <QSet>

#include <cstdlib>
#include <unistd.h>

namespace {

struct Made {
    qint64 images = 0;
    qint64 cells = 0;
};

void countFrame(QTextFrame* frame, Made& made)
{
    if (auto* table = qobject_cast<QTextTable*>(frame))
        made.cells += qint64(table->rows()) * table->columns();
    for (QTextFrame* child : frame->childFrames())
        countFrame(child, made);
}

}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    q7fuzz::init(argc, argv, true);
    // The run ends without the static destructors: once pages are laid out, Qt's font caches
    // let go of fontconfig's patterns at exit without freeing them, which the leak check at
    // the exit would report. libFuzzer reports its findings through _Exit, never through exit.
    atexit([] {
        fflush(stdout);
        fflush(stderr);
        _exit(0);
    });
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
    TPageMeasure measure;
    const QString shown = LocalPageForView(bytes, QStringLiteral("strona.html"), &measure);
    const PageRefusal refusal = RefusalOf(bytes.size(), measure);
    if (refusal == PageRefusal::None) {
        Q7_FUZZ_CHECK(shown == text);
        Q7_FUZZ_CHECK(!measure.Stopped);
        Q7_FUZZ_CHECK(measure.Depth <= MaxPageDepth && measure.Work <= MaxPageWork && measure.Images <= MaxPageImages);
    } else {
        Q7_FUZZ_CHECK(shown == RefusalLine(refusal, QStringLiteral("strona.html")));
        Q7_FUZZ_CHECK(refusal == PageRefusal::TooLarge ? bytes.size() > MaxPageBytes : measure.Stopped);
    }
    QTextDocument doc;
    doc.setHtml(shown);
    doc.setTextWidth(500);
    (void)doc.documentLayout()->documentSize();
    (void)doc.toPlainText();
    if (refusal == PageRefusal::None) {
        Made made;
        QSet<QTextList*> lists;
        qint64 listItems = 0;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isImageFormat())
                    made.images += it.fragment().length();
            if (QTextList* list = b.textList(); list && !lists.contains(list)) {
                lists.insert(list);
                listItems += list->count();
            }
        }
        countFrame(doc.rootFrame(), made);
        Q7_FUZZ_CHECK(made.images <= measure.Images);
        Q7_FUZZ_CHECK(made.cells <= measure.Cells);
        Q7_FUZZ_CHECK(listItems <= measure.ListItems);
    }
    return 0;
}
