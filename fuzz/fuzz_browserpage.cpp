// The local pages the catalogue windows show (catalogue descriptions saved by the program, or
// any HTML file of that name): any bytes give the page's text and a document, never a crash or
// a hang. The text is the bytes themselves: UTF-8 when they are UTF-8, else Windows-1250 with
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

#include <q7/codec.h>

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QSet>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include <QBuffer>
#include <QImageWriter>

#include <zlib.h>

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

// The pictures of the folder, written byte by byte.
QByteArray bigEndian(quint32 v)
{
    const char bytes[] = {char(v >> 24), char(v >> 16 & 0xFF), char(v >> 8 & 0xFF), char(v & 0xFF)};
    return QByteArray(bytes, 4);
}

QByteArray rawDeflate(const QByteArray& data, int flush)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, flush);
    out.resize(out.size() - qsizetype(z.avail_out));
    deflateEnd(&z);
    return out;
}

// A zlib stream of that many bytes of the one given (a compressed megabyte repeated).
QByteArray deflated(qint64 bytes, char byte)
{
    constexpr qint64 piece = 1 << 20;
    const QByteArray whole(piece, byte);
    const QByteArray compressed = rawDeflate(whole, Z_FULL_FLUSH);
    const uLong wholeSum = adler32(1, reinterpret_cast<const Bytef*>(whole.constData()), uInt(piece));
    QByteArray out("\x78\x9c", 2);
    uLong sum = 1;
    for (; bytes >= piece; bytes -= piece) {
        out += compressed;
        sum = adler32_combine(sum, wholeSum, piece);
    }
    const QByteArray rest(bytes, byte);
    out += rawDeflate(rest, Z_FULL_FLUSH) + rawDeflate({}, Z_FINISH);
    return out + bigEndian(quint32(adler32(sum, reinterpret_cast<const Bytef*>(rest.constData()), uInt(rest.size()))));
}

QByteArray pngChunk(const char* type, const QByteArray& data)
{
    const QByteArray typed = QByteArray(type, 4) + data;
    return bigEndian(quint32(data.size())) + typed
           + bigEndian(quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))));
}

// Grey pixels, a byte each; data inflating to that many zeros; chunks before the data.
QByteArray greyPng(int width, int height, qint64 data, const QByteArray& before = {})
{
    return QByteArray("\x89PNG\r\n\x1a\n", 8)
           + pngChunk("IHDR", bigEndian(quint32(width)) + bigEndian(quint32(height)) + QByteArray("\x08\x00\x00\x00\x00", 5)) + before
           + pngChunk("IDAT", deflated(data, '\0')) + pngChunk("IEND", {});
}

// A progressive JPEG of a white picture with its shortest scan there that many times.
QByteArray scansJpeg(int side, int times)
{
    QImage picture(side, side, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.write(picture);
    qsizetype scan = -1, end = 0;
    for (qsizetype at = jpeg.indexOf("\xFF\xDA"); at >= 0; at = jpeg.indexOf("\xFF\xDA", at + 2)) {
        qsizetype next = at + 2;
        while (next + 1 < jpeg.size()
               && !(uchar(jpeg[next]) == 0xFF && uchar(jpeg[next + 1]) != 0 && (uchar(jpeg[next + 1]) < 0xD0 || uchar(jpeg[next + 1]) > 0xD7)))
            ++next;
        if (scan < 0 || next - at < end - scan) {
            scan = at;
            end = next;
        }
    }
    return jpeg.left(end) + jpeg.mid(scan, end - scan).repeated(times - 1) + jpeg.mid(end);
}

// A GIF of 10 x 10 whose codes fill the table with runs ever longer and name the longest that
// many times.
QByteArray codesGif(int longest)
{
    QByteArray out("GIF89a\x0A\x00\x0A\x00\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF,\x00\x00\x00\x00\x0A\x00\x0A\x00\x00\x02", 30);
    QByteArray data;
    quint32 bits = 0;
    int count = 0;
    auto put = [&](int code, int size) {
        bits |= quint32(code) << count;
        for (count += size; count >= 8; count -= 8, bits >>= 8)
            data += char(bits & 0xFF);
    };
    put(4, 3);
    put(0, 3);
    int size = 3;
    for (int next = 6; next < 4096;) {
        put(next, size);
        if (++next == 1 << size && size < 12)
            ++size;
    }
    for (int i = 0; i < longest; ++i)
        put(4095, 12);
    put(5, 12);
    if (count > 0)
        data += char(bits & 0xFF);
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        out += char(block.size());
        out += block;
    }
    return out + QByteArray("\x00;", 2);
}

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
    const QByteArray text = "Opis\0\0" + deflated(1 << 20, ' ');
    if (!write(QStringLiteral("tall.png"), greyPng(1, 4096, 4096 * 2)) || !write(QStringLiteral("scans.jpg"), scansJpeg(2048, 100000))
        || !write(QStringLiteral("zeros.png"), greyPng(2048, 2048, qint64(4) << 30))
        || !write(QStringLiteral("texts.png"), greyPng(16, 16, 16 * 17, pngChunk("zTXt", text).repeated(2000)))
        || !write(QStringLiteral("codes.gif"), codesGif(700000)))
        abort();
#ifdef Q7_FUZZ_ASAN
    __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
#endif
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
