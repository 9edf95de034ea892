// The catalogue page view (TOxWebBrowser, shown offscreen at 500 x 300) showing a local page of
// 64 KB, 256 KB, 1 MB and 4 MB of each shape that once held it for minutes or took gigabytes:
// one word ("Word"), non-breaking spaces ("Nbsp"), spans of a font size each with no space
// between them ("Sizes"), font faces each another ("Faces"), a letter with as many combining
// accents as fit ("Marks"), one picture of 4000 x 4000 pixels (69 KB) named by as many
// addresses as the view takes, 1000 ("Pictures"; too large to be read), the same with a picture
// of 2000 x 2000 ("Pictures2k"; read once), a file of 64 MB named by 16 addresses
// ("LargeFile"), and pictures of few bytes and pixels whose decoding took Qt seconds to minutes
// (a JPEG of 100 000 scans, a PNG of zeros inflating to 4 GB, one of texts inflating to 2 GB, a
// GIF whose codes make 2.9 billion pixels; "Decoding"), the last four filled up to their size
// with words; paragraphs each 17 000 000 pixels below the last ("Margins", the page of 76 bytes
// made longer), lines of a font of 100 points kept as written ("LargeFont"), a plain table of
// rows of five cells ("Table"); beside them the program's own description page of a catalogue
// of as many tables as fit ("Catalogue"). Each page is read, made and laid out whole, or
// refused, as the view does it when a page is opened. Beside them ("BM_Resize") a table of about
// 5000 rows and the page of a catalogue of about 2000 tables shown, then the view narrowed to
// half its width and the page laid out anew to its end (as a scroll to its end asks), or
// refused; and ("BM_Zoom") the same pages shown, then given one notch of Ctrl and the wheel, and
// twelve notches with two resizes between them, as a turn of the wheel and a drag of the
// window's edge queue them, and laid out anew to the end, or refused.
// Figures: the processor time of it ("cpu_s") and that per byte ("ns_per_B"; over the same at
// 64 KB, "x_64k": 1 is cost per byte flat), the peak of resident memory it added ("peak_MB"),
// and whether the page was shown (1) or refused (0) ("shown"; of a resize, after it).
// Goals: every page shown or refused within 2 s of processor time and 256 MB, when it is opened
// and when the view is resized or zoomed; x_64k <= 1.3.
// bench-libs: q7catbrowser
#include "OxPageDocument.h"
#include "OxWebBrowser.h"
#include "OxutilDos.h"
#include "Q7CKnrText.h"

#include "support/Application.h"
#include "support/PeakMemory.h"
#include "tests/pagepictures.h"
#include "tests/pagerelayout.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <ctime>
#include <map>
#include <memory>
#include <string>

namespace {

double ThreadCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The folder of the pages and of what they name: the picture and the large file.
const QTemporaryDir& Folder()
{
    static const std::unique_ptr<QTemporaryDir> dir = [] {
        auto d = std::make_unique<QTemporaryDir>();
        QImage picture(4000, 4000, QImage::Format_RGB32);
        picture.fill(Qt::white);
        picture.save(d->filePath(QStringLiteral("duzy.png")));
        picture.copy(0, 0, 2000, 2000).save(d->filePath(QStringLiteral("sredni.png")));
        QFile large(d->filePath(QStringLiteral("wielki.png")));
        if (large.open(QIODevice::WriteOnly))
            large.resize(64 * 1024 * 1024);
        using namespace pagepictures;
        const std::pair<const char*, QByteArray> hostile[] = {
            {"skany.jpg", ProgressiveJpeg(2048, 2048, 100000)},
            {"zera.png", GreyPng(2048, 2048, qint64(4) << 30)},
            {"teksty.png", GreyPng(16, 16, 16 * 17, false, PngText(1 << 20).repeated(2000))},
            {"kody.gif", Gif(10, 10, 700000)},
        };
        for (const auto& [name, bytes] : hostile) {
            QFile f(d->filePath(QLatin1String(name)));
            if (f.open(QIODevice::WriteOnly))
                f.write(bytes);
        }
        return d;
    }();
    return *dir;
}

// Words up to the size.
QByteArray FillWithWords(QByteArray page, qsizetype bytes)
{
    const QByteArray words = "Wykopy w gruncie kat. I-II, odwóz urobku na odległość do 1 km. ";
    while (page.size() + words.size() <= bytes)
        page += words;
    return page;
}

QByteArray Page(const std::string& shape, qsizetype bytes)
{
    QByteArray page;
    if (shape == "Word") {
        page = QByteArray(bytes, 'x');
    } else if (shape == "Nbsp") {
        page = QByteArray("&nbsp;").repeated(bytes / 6);
    } else if (shape == "Sizes") {
        for (int i = 0; page.size() < bytes - 64; ++i)
            page += "<span style=\"font-size:" + QByteArray::number(8 + i * 0.001, 'f', 3) + "pt\">x</span>";
    } else if (shape == "Faces") {
        for (int i = 0; page.size() < bytes - 64; ++i)
            page += "<font face=\"f" + QByteArray::number(i) + "\">x</font> ";
    } else if (shape == "Marks") {
        page = "a" + QString((bytes - 1) / 2, QChar(0x301)).toUtf8();
    } else if (shape == "Pictures" || shape == "Pictures2k") {
        const QByteArray name = shape == "Pictures" ? "duzy.png" : "sredni.png";
        for (int i = 0; i < 1000 && page.size() < bytes - 64; ++i)
            page += "<img src=\"" + name + "?" + QByteArray::number(i) + "\">";
        page = FillWithWords(page, bytes);
    } else if (shape == "LargeFile") {
        for (int i = 0; i < 16; ++i)
            page += "<img src=\"wielki.png?" + QByteArray::number(i) + "\">";
        page = FillWithWords(page, bytes);
    } else if (shape == "Decoding") {
        page = FillWithWords("<p>a<img src=\"skany.jpg\">b<img src=\"zera.png\">c<img src=\"teksty.png\">d<img src=\"kody.gif\">e</p>",
                             bytes);
    } else if (shape == "Margins") {
        const QByteArray paragraph = "<p style=\"margin-top:17000000px\">x</p>";
        page = paragraph.repeated(bytes / paragraph.size());
    } else if (shape == "LargeFont") {
        page = "<pre style=\"font-size:100pt\">" + QByteArray("x\n").repeated((bytes - 64) / 2) + "</pre>";
    } else if (shape == "Table") {
        page = "<table border=\"1\">\n";
        for (int r = 1; page.size() < bytes - 128; ++r)
            page += "<tr><td>" + QByteArray::number(r) + "</td><td>Wykop</td><td>m3</td><td>2,50</td><td>kat. II</td></tr>\n";
        page += "</table>";
    } else if (shape == "Catalogue") {
        // A table of the catalogue takes about 800 bytes of its page.
        QString text;
        for (int t = 0; t < bytes / 800; ++t) {
            text += QStringLiteral("!TOPIC %1 Roboty ziemne, wykopy mechaniczne\r\n").arg(101 + t);
            for (int line = 0; line < 6; ++line)
                text += QStringLiteral("  Wykopy w gruncie kat. I-II, odwóz urobku (zob. \x04%1\x05tablica %1\x05) & <uwagi>\r\n")
                            .arg(102 + t);
        }
        page = CatalogueTextPage(QStringLiteral("KNR 2-01"), WinToMazovia(text)).toUtf8();
    }
    return page;
}

std::map<std::string, double>& NsPerByteAt64k()
{
    static std::map<std::string, double> figures;
    return figures;
}

void BM_Page(benchmark::State& state, const std::string& shape)
{
    bench::EnsureApplication();
    const qsizetype bytes = qsizetype(state.range(0));
    const QByteArray page = Page(shape, bytes);
    const QString file = Folder().filePath(QStringLiteral("strona.html"));
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(page) != page.size()) {
            state.SkipWithError("the page could not be written");
            return;
        }
    }
    double seconds = 0;
    long peakKb = 0;
    bool shown = true;
    for (auto _ : state) {
        TOxWebBrowser browser;
        browser.resize(500, 300);
        browser.show();
        QCoreApplication::processEvents();
        const long before = bench::ResetPeak();
        const double start = ThreadCpuSeconds();
        browser.NavigateFile(file);
        seconds += ThreadCpuSeconds() - start;
        peakKb = std::max(peakKb, bench::PeakKb() - before);
        shown = shown && browser.Refusal() == PageRefusal::None;
    }
    const double perPage = seconds / double(state.iterations());
    const double nsPerByte = perPage * 1e9 / double(page.size());
    state.counters["cpu_s"] = perPage;
    state.counters["ns_per_B"] = nsPerByte;
    state.counters["peak_MB"] = double(peakKb) / 1024.0;
    state.counters["shown"] = shown ? 1 : 0;
    if (bytes == 64 * 1024)
        NsPerByteAt64k()[shape] = nsPerByte;
    else if (NsPerByteAt64k().count(shape))
        state.counters["x_64k"] = nsPerByte / NsPerByteAt64k()[shape];
}

void BM_Resize(benchmark::State& state, const std::string& shape)
{
    bench::EnsureApplication();
    const QByteArray page = Page(shape, qsizetype(state.range(0)));
    const QString file = Folder().filePath(QStringLiteral("strona.html"));
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(page) != page.size()) {
            state.SkipWithError("the page could not be written");
            return;
        }
    }
    double seconds = 0;
    long peakKb = 0;
    bool shown = true;
    for (auto _ : state) {
        TOxWebBrowser browser;
        browser.resize(500, 300);
        browser.show();
        QCoreApplication::processEvents();
        browser.NavigateFile(file);
        const long before = bench::ResetPeak();
        const double start = ThreadCpuSeconds();
        browser.resize(250, 300);
        QCoreApplication::processEvents();
        (void)browser.document()->size();
        seconds += ThreadCpuSeconds() - start;
        peakKb = std::max(peakKb, bench::PeakKb() - before);
        shown = shown && browser.Refusal() == PageRefusal::None;
    }
    state.counters["cpu_s"] = seconds / double(state.iterations());
    state.counters["peak_MB"] = double(peakKb) / 1024.0;
    state.counters["shown"] = shown ? 1 : 0;
}

void BM_Zoom(benchmark::State& state, const std::string& shape, int notches)
{
    bench::EnsureApplication();
    const QByteArray page = Page(shape, qsizetype(state.range(0)));
    const QString file = Folder().filePath(QStringLiteral("strona.html"));
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(page) != page.size()) {
            state.SkipWithError("the page could not be written");
            return;
        }
    }
    double seconds = 0;
    bool shown = true;
    for (auto _ : state) {
        TOxWebBrowser browser;
        browser.resize(500, 300);
        browser.show();
        QCoreApplication::processEvents();
        browser.NavigateFile(file);
        const double start = ThreadCpuSeconds();
        for (int notch = 1; notch <= notches; ++notch) {
            pagerelayout::CtrlWheel(*browser.viewport(), 1);
            if (notches > 1 && notch % 4 == 0 && notch < notches)
                browser.resize(browser.width() - 50, 300);
        }
        while (browser.RelayOutPending())
            QCoreApplication::processEvents();
        (void)browser.document()->size();
        seconds += ThreadCpuSeconds() - start;
        shown = shown && browser.Refusal() == PageRefusal::None;
    }
    state.counters["cpu_s"] = seconds / double(state.iterations());
    state.counters["shown"] = shown ? 1 : 0;
}

const bool kRegistered = [] {
    for (const char* shape : {"Word", "Nbsp", "Sizes", "Faces", "Marks", "Pictures", "Pictures2k", "LargeFile", "Decoding", "Margins",
                              "LargeFont", "Table", "Catalogue"})
        benchmark::RegisterBenchmark((std::string("BM_Page/") + shape).c_str(), BM_Page, std::string(shape))
            ->Arg(64 * 1024)
            ->Arg(256 * 1024)
            ->Arg(1024 * 1024)
            ->Arg(4 * 1024 * 1024)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(1);
    // A table of about 5000 rows, the page of a catalogue of about 2000 tables.
    for (const auto& [shape, bytes] : {std::pair{"Table", 448 * 1024}, std::pair{"Catalogue", 1600 * 1024}}) {
        benchmark::RegisterBenchmark((std::string("BM_Resize/") + shape).c_str(), BM_Resize, std::string(shape))
            ->Arg(bytes)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(1);
        for (const int notches : {1, 12})
            benchmark::RegisterBenchmark((std::string("BM_Zoom/") + shape + "/" + std::to_string(notches)).c_str(), BM_Zoom,
                                         std::string(shape), notches)
                ->Arg(bytes)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->Repetitions(1);
    }
    return true;
}();

}
