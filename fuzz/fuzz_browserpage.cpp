// The local pages the catalogue windows show (catalogue descriptions saved by the program, or
// any HTML file of that name): any bytes give the page's text and a document, never a crash or
// a hang; any bytes read as a picture of each kind are judged in time that grows with them, and
// an input that begins as a picture is one the page names. The text is the bytes themselves: UTF-8 when they are UTF-8, else Windows-1250 with
// every byte the code page defines kept. The page is made as the view makes it (MakePage: its
// pictures and style sheets read by the view's own rules, its text normalised) and laid out
// as the view lays it out (LayOutPage), within the view's time: the page, or the line that names
// the first limit it passed. A page shown holds no more images, table cells and list items than
// were counted for it. Each input takes at most the processor time and the memory of the goal
// (2 s and 256 MB; the time scaled for the sanitizers' slowness).
//
// The harness's folder holds what inputs may name: a picture of 4000 x 4000 pixels ("big.png",
// 69 KB), a large file ("large.png", 64 MB, of holes), a picture of 1 x 4096 ("tall.png"), and
// pictures of few bytes and pixels whose decoding took Qt 6 s to minutes: a progressive JPEG
// of 2048 x 2048 with a scan of its 100 000 times ("scans.jpg", 1.2 MB), a PNG of 2048 x 2048
// whose data inflates to 4 GB of zeros ("zeros.png", 4 MB), one with 2000 texts of a megabyte
// each ("texts.png", 2 MB) and a GIF whose codes make 2.9 billion pixels ("codes.gif", 1 MB).
#include "fuzzcommon.h"

#include "OxPageDocument.h"
#include "OxPageText.h"
#include "tests/pagepictures.h"

#include <q7/codec.h>

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QSet>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define Q7_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define Q7_FUZZ_ASAN 1
#endif
#ifdef Q7_FUZZ_ASAN
#include <sanitizer/allocator_interface.h>
#endif

namespace {

struct Made {
    qint64 images = 0;
    qint64 cells = 0;
};

bool write(const QString& name, const QByteArray& bytes)
{
    QFile f(q7fuzz::path(name));
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

void countFrame(QTextFrame* frame, Made& made)
{
    if (auto* table = qobject_cast<QTextTable*>(frame))
        made.cells += qint64(table->rows()) * table->columns();
    for (QTextFrame* child : frame->childFrames())
        countFrame(child, made);
}

std::chrono::milliseconds processCpu()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return std::chrono::milliseconds(qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000);
}

// The goal, and how much slower the code runs here.
constexpr std::chrono::milliseconds GoalTime{2000};
constexpr qint64 GoalBytes = 256 * 1024 * 1024;
#ifdef Q7_FUZZ_ASAN
constexpr int Slowdown = 3;
#else
constexpr int Slowdown = 1;
#endif

// Memory taken while an input runs: allocated now, and the most since the input began.
std::atomic<qint64> allocated{0};
std::atomic<qint64> peak{0};
#ifdef Q7_FUZZ_ASAN
void onMalloc(const volatile void*, size_t size)
{
    const qint64 now = allocated += qint64(size);
    qint64 high = peak.load(std::memory_order_relaxed);
    while (now > high && !peak.compare_exchange_weak(high, now, std::memory_order_relaxed)) {
    }
}
void onFree(const volatile void* p)
{
    allocated -= qint64(__sanitizer_get_allocated_size(const_cast<const void*>(p)));
}
#endif

}

#ifdef Q7_FUZZ_ASAN
// Qt's font caches drop fontconfig's patterns without freeing them, at exit and also when an
// entry makes way for another during a run, which the leak check after an input would take for
// the input's: a finding of no input, that came and went with the order of the inputs and the
// machine's speed. Memory fontconfig allocated is not the page code's to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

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
    // What an input may name.
    QImage big(4000, 4000, QImage::Format_RGB32);
    big.fill(Qt::white);
    if (!big.save(q7fuzz::path(QStringLiteral("big.png"))))
        abort();
    QFile large(q7fuzz::path(QStringLiteral("large.png")));
    if (!large.open(QIODevice::WriteOnly) || !large.resize(64 * 1024 * 1024))
        abort();
    using namespace pagepictures;
    if (!write(QStringLiteral("tall.png"), GreyPng(1, 4096, 4096 * 2))
        || !write(QStringLiteral("scans.jpg"), ProgressiveJpeg(2048, 2048, 100000))
        || !write(QStringLiteral("zeros.png"), GreyPng(2048, 2048, qint64(4) << 30))
        || !write(QStringLiteral("texts.png"), GreyPng(16, 16, 16 * 17, false, PngText(1 << 20).repeated(2000)))
        || !write(QStringLiteral("codes.gif"), Gif(10, 10, 700000)))
        abort();
#ifdef Q7_FUZZ_ASAN
    __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
#endif
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // The bounds on pictures read any bytes as a picture of each kind; an input that begins as
    // a picture does is the picture of a page that names it.
    for (const char* format : {"png", "jpeg", "gif", "bmp"})
        (void)PictureDecodingBounded(bytes, format);
    if (bytes.startsWith("\x89PNG") || bytes.startsWith("\xFF\xD8") || bytes.startsWith("GIF8") || bytes.startsWith("BM")) {
        QFile picture(q7fuzz::path(QStringLiteral("input.pic")));
        if (!picture.open(QIODevice::WriteOnly) || picture.write(bytes) != bytes.size())
            abort();
        bytes = "<p>Przed<img src=\"input.pic\">po</p>";
    }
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
    const QString name = QStringLiteral("strona.html");
    const QString shown = LocalPageForView(bytes, name, &measure);
    const PageRefusal limit = RefusalOf(bytes.size(), measure);
    if (limit == PageRefusal::None) {
        Q7_FUZZ_CHECK(shown == text);
        Q7_FUZZ_CHECK(!measure.Stopped);
        Q7_FUZZ_CHECK(measure.Depth <= MaxPageDepth && measure.Work <= MaxPageWork && measure.Images <= MaxPageImages
                      && measure.TableWork <= MaxTableWork);
    } else {
        Q7_FUZZ_CHECK(shown == RefusalLine(limit, name));
        Q7_FUZZ_CHECK(limit == PageRefusal::TooLarge ? bytes.size() > MaxPageBytes : measure.Stopped);
    }

    // The page as the view makes it and lays it out.
    const std::chrono::milliseconds cpu = processCpu();
    peak = allocated.load();
    const qint64 before = allocated.load();
    PageRefusal refusal;
    Made made;
    QSet<QTextList*> lists;
    qint64 listItems = 0;
    {
        TPageDocument doc;
        const TPageDeadline deadline;
        refusal = MakePage(doc, bytes, name, QUrl::fromLocalFile(q7fuzz::path(name)), deadline);
        // Given a width, a page whose layout exists is laid out from its top at once.
        if (refusal == PageRefusal::None && !FirstLayoutFits(doc))
            refusal = PageRefusal::TooLong;
        doc.setTextWidth(500);
        if (refusal == PageRefusal::None)
            refusal = LayOutPage(doc, deadline);
        if (refusal == PageRefusal::TooSlow || refusal == PageRefusal::TooLong)
            ShowRefusal(doc, refusal, name);
        (void)doc.documentLayout()->documentSize();
        (void)doc.toPlainText();
        Q7_FUZZ_CHECK(refusal == limit
                      || (limit == PageRefusal::None && (refusal == PageRefusal::TooSlow || refusal == PageRefusal::TooLong)));
        if (refusal != PageRefusal::None) {
            Q7_FUZZ_CHECK(doc.toPlainText() == [&] {
                QTextDocument line;
                line.setHtml(RefusalLine(refusal, name));
                return line.toPlainText();
            }());
        } else {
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
    }
    const std::chrono::milliseconds took = processCpu() - cpu;
    if (took > GoalTime * Slowdown) {
        fprintf(stderr, "the page took %lld ms of processor time\n", static_cast<long long>(took.count()));
        Q7_FUZZ_CHECK(took <= GoalTime * Slowdown);
    }
#ifdef Q7_FUZZ_ASAN
    if (peak - before > GoalBytes) {
        fprintf(stderr, "the page took %lld MB of memory\n", static_cast<long long>((peak - before) >> 20));
        Q7_FUZZ_CHECK(peak - before <= GoalBytes);
    }
#else
    (void)before;
#endif
    return 0;
}
