// The HTML export's run: the page assembled from its head, the style sheet, the title page and
// the body the walk wrote into a file of its own beside the output (under no name), which it
// replaces only when complete; then the browser and the mail.
#include "Q7CHtml.h"

#include "Q7CPrnPB.h"

#include <LaBil.h>
#include <OxBoxes.h>
#include <Q7EndHold.h>
#include <Oxutil.h>
#include <OxutilWords.h>
#include <Q7CConfig.h>
#include <Q7CData.h>
#include <Q7CNodes.h>
#include <Q7CPage.h>
#include <Q7CSystem.h>
#include <Q7CUtil.h>
#include <q7/codec.h>
#include <q7/exception.h>
#include <q7/prompts.h>
#include <q7/replacefile.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QUrl>

#include <cerrno>
#include <charconv>

#include <unistd.h>

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

template <typename F>
struct Finally {
    F f;
    ~Finally() { f(); }
};
template <typename F>
Finally(F) -> Finally<F>;

// Pieces of text are gathered up to this size before they are encoded and written.
constexpr qsizetype kChunk = 64 * 1024;

QString WriteFailure(const QString& name, const QString& reason)
{
    return S("Niepowodzenie zapisu pliku <") + name + S(">.\n\r") + reason;
}

void WriteAll(QIODevice& device, const QByteArray& bytes, const QString& name)
{
    if (!bytes.isEmpty() && device.write(bytes) != bytes.size())
        throw q7::Exception(WriteFailure(name, device.errorString()));
}

const char16_t* const kAborted = u"***** Raport przerwany przez użytkownika *****";

}

// ---- The stream ----

THtmlStream::THtmlStream(QIODevice& device, const QString& shownName) : m_device(device), m_name(shownName)
{
    m_bytes.reserve(2 * kChunk);
}

THtmlStream::~THtmlStream() = default;

THtmlStream& THtmlStream::operator<<(QStringView markup)
{
    // Encoded at once into the bytes to be written: no second copy of the text.
    q7::appendCp1250Refs(m_bytes, markup);
    Appended();
    return *this;
}

void THtmlStream::Appended()
{
    if (m_bytes.size() < kChunk)
        return;
    // A disk that takes no more is the page's failure, not that of the position being written:
    // told once, when the body is done.
    if (m_failure.isEmpty() && m_device.write(m_bytes) != m_bytes.size())
        m_failure = WriteFailure(m_name, m_device.errorString());
    m_bytes.truncate(0);
}

THtmlStream& THtmlStream::Text(QStringView text) { return *this << HtmlEscape(text); }

void THtmlStream::Flush()
{
    if (!m_failure.isEmpty())
        throw q7::Exception(m_failure);
    WriteAll(m_device, m_bytes, m_name);
    m_bytes.truncate(0);
}

// ---- Bytes through a cursor ----

namespace {

// Room made at once beyond what a piece needs.
constexpr qsizetype kRoomStep = 16 * 1024;

}

void THtmlBytes::Open()
{
    const qsizetype used = m_bytes.size();
    if (m_bytes.capacity() < used + kRoomStep)
        m_bytes.reserve(used + kRoomStep);
    // The whole capacity as room: the bytes beyond the cursor are cut again in Close.
    m_bytes.resize(m_bytes.capacity());
    m_at = m_bytes.data() + used;
    m_end = m_bytes.data() + m_bytes.size();
}

void THtmlBytes::Grow(qsizetype n)
{
    Close();
    const qsizetype used = m_bytes.size();
    m_bytes.reserve(std::max(2 * m_bytes.capacity(), used + n + kRoomStep));
    Open();
}

THtmlBytes& THtmlBytes::Markup(QStringView markup)
{
    const qsizetype n = markup.size();
    Room(n);
    const char16_t* src = markup.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = src[i];
        const unsigned char b = c < 0x80 ? static_cast<unsigned char>(c) : q7::unicodeToCp1250(c);
        if (b == '?' && c != u'?') {
            // A character beyond the code page: the rest as references.
            Close();
            q7::appendCp1250Refs(m_bytes, markup.mid(i));
            Open();
            break;
        }
        *m_at++ = char(b);
    }
    return *this;
}

THtmlBytes& THtmlBytes::Text(QStringView text)
{
    Room(kEscapedRoom * text.size());
    const qsizetype taken = WriteHtmlEscaped(m_at, text);
    if (taken < text.size()) {
        Close();
        AppendHtmlEscaped(m_bytes, text.mid(taken));
        Open();
    }
    return *this;
}

THtmlBytes& THtmlBytes::FloatToWidth(int width, double x)
{
    Room(std::max(width, 0) + kFigureRoom);
    if (char* end = WriteFloatToWidth(m_at, width, x)) {
        m_at = end;
    } else {
        Close();
        AppendFloatToWidth(m_bytes, width, x);
        Open();
    }
    return *this;
}

THtmlBytes& THtmlBytes::Fixed(double x, int width, int decimals)
{
    Room(std::max(width, 0) + kFigureRoom);
    if (char* end = WriteFixed(m_at, x, width, decimals)) {
        m_at = end;
    } else {
        Close();
        AppendFixed(m_bytes, x, width, decimals);
        Open();
    }
    return *this;
}

THtmlBytes& THtmlBytes::Money(const QString& pattern, double x)
{
    Room(kFigureRoom);
    if (char* end = WriteMoney(m_at, pattern, x)) {
        m_at = end;
        return *this;
    }
    char16_t chars[q7::NumberChars];
    const qsizetype n = MoneyChars(pattern, x, chars);
    if (n >= 0)
        return Markup(QStringView(chars, n));
    Close();
    AppendMoney(m_bytes, pattern, x);
    Open();
    return *this;
}

THtmlBytes& THtmlBytes::PointPattern(double x, int decimals)
{
    Room(kFigureRoom);
    if (char* end = WritePointPattern(m_at, x, decimals)) {
        m_at = end;
    } else {
        Close();
        AppendPointPattern(m_bytes, x, decimals);
        Open();
    }
    return *this;
}

THtmlBytes& THtmlBytes::Number(int n)
{
    Room(16);
    m_at = std::to_chars(m_at, m_at + 16, n).ptr;
    return *this;
}

// ---- The walk's places ----

QString TQ7HtmlOutput::StopQuestion() const { return S("Przerwać eksport kosztorysu?"); }

void TQ7HtmlOutput::PageHeader(TPrintRunState& run)
{
    const TQ7Node* root = run.Data.Nodes ? run.Data.Nodes->Root : nullptr;
    m_out << u"<div class=\"GLOWNY_NAGLOWEK\">\n\r<table cellspacing=\"0\">\n\r<tr>\n\r<td class=\"GLOWNY_LEWY\">"
          << HtmlEscapeLines(ConfigValue(S("Nazwa firmy (strony)"))) << u"</td>\n\r<td class=\"GLOWNY_SRODEK\">";
    m_out.Text(root ? root->Title : QString());
    m_out << u"</td>\n\r<td class=\"GLOWNY_PRAWY\">";
    m_out.Text(run.Data.Symbol);
    m_out << u"<br>" << run.Options().Date.toString(QStringLiteral("yyyy-MM-dd"))
          << u"</td>\n\r</tr>\n\r</table>\n\r</div>\n\r";
}

void TQ7HtmlOutput::PageBreak(TPrintRunState& run)
{
    // Each later page starts on a sheet of its own when printed.
    m_out << ExportFooterHtml() << u"\n\r</div>\n\r<div class=\"GLOWNY\" style=\"page-break-before: always;\">";
    PageHeader(run);
}

void TQ7HtmlOutput::ChapterHeader(TPrintRunState& run, TQ7Node& node, const QString& prefix, const TChgsRec&)
{
    const TQ7PrnOptions& o = run.Options();
    m_out << u"<div class=\"ROZDZIAL\">\n\r<table class=\"ROZDZIAL_NAGLOWEK\">\n\r<tr>\n\r<td class=\"N_NUMER\">";
    m_out.Text(prefix);
    m_out << u"</td>\n\r<td class=\"N_TYTUL\">";
    m_out.Text(node.Title);
    m_out << u"</td>\n\r</tr></table>\n\r";
    if (o.PrintCPV) {
        m_out << u"<table class=\"POZYCJA_CPV\"><tr>\n\r<td class=\"CPV_SYMBOL\">CPV: ";
        m_out.Text(node.CpvSymbol);
        m_out << u"</td><td class=\"CPV_OPIS\">";
        m_out.Text(node.CpvName);
        m_out << u"</td></tr></table>\n\r";
    }
    if (node.OwnCharges && node.Charges && ChargeFlag(*node.Charges, ChgFlagPrint) && run.Prices() && o.Body == 0)
        m_out << ChargesHtml(*node.Charges);
    if (o.PrintOblPoz && !node.CalcText.isEmpty()) {
        m_out << u"<br><table class=\"OBLICZENIA\"><tr><td><pre>";
        m_out.Text(node.CalcText);
        m_out << u"</pre></td></tr></table>";
    }
    m_out << u"</div>\n\r";
}

namespace {
// Writes a block into the page's bytes whole or, when the writing throws, not at all.
template <typename Write>
void WriteWhole(THtmlStream& out, Write write)
{
    QByteArray& bytes = out.Bytes();
    const qsizetype start = bytes.size();
    try {
        write(bytes);
    } catch (...) {
        bytes.truncate(start);
        throw;
    }
    out.Appended();
}
}

void TQ7HtmlOutput::Position(TPrintRunState& run, TQ7DatNode& position, TChgsResults& results, int& counter,
                             const QString& prefix)
{
    // A position that fails leaves nothing half written in the page.
    WriteWhole(m_out, [&](QByteArray& bytes) { WritePositionHtml(run, position, results, counter, prefix, bytes); });
}

void TQ7HtmlOutput::ChapterSums(TPrintRunState& run, TQ7Node& node, const QString& prefix, const TChgsResults& results)
{
    m_out << ChapterSumsHtml(run, node, prefix, results);
}

void TQ7HtmlOutput::CostSettlement(TPrintRunState& run, TQ7Node& node, const QString& prefix, const TChgsRec& charges,
                                   const TChgsResults& results)
{
    const TQ7PrnOptions& o = run.Options();
    m_out << u"<div class=\"REZULTATY\">\n\r";
    if (o.ChargesInResults && run.Prices() && o.Body == 0)
        m_out << ChargesHtml(charges);
    m_out << CostSettlementToHtml(run, charges, results, node.Title, prefix) << u"</div>\n\r";
}

void TQ7HtmlOutput::TesTable(TPrintRunState& run, const TChgsRec& charges) { m_out << TesTableHtml(run, charges); }

void TQ7HtmlOutput::CpvTable(TPrintRunState& run) { m_out << CpvTableHtml(run); }

void TQ7HtmlOutput::Summary(TPrintRunState& run) { m_out << SummaryToHtml(run, run.Options().Body); }

void TQ7HtmlOutput::InputSummary(TPrintRunState& run, TQ7InputFamily family, int first, int last, TQ7Node&,
                                 const QString& prefix)
{
    // As a position's block: all or nothing in the page.
    WriteWhole(m_out, [&](QByteArray& bytes) { WriteInputSummaryHtml(run, family, first, last, prefix, bytes); });
}

void TQ7HtmlOutput::AfterMaterials(TPrintRunState&) { TraceOut(QStringLiteral("ExportLevel: 04")); }

QString ExportFooterHtml() { return PageFooterHtml(HomePageAddress(), u"\n\r"); }

QString ColumnHeadHtml(int kind)
{
    if (kind == 1)
        return S("<div class=\"NAGINW\">\n\r<table cellspacing=\"0\">\n\r<thead>\n\r  <tr>\n\r"
                 "  <th class=\"NAGINW_PODSTAWA\">Pozycja.<br><span class=\"nobr\">Podstawa wyceny</span></th>\n\r"
                 "  <th class=\"NAGINW_NAZWA\"><span class=\"nobr\">Opis pozycji</span></th>\n\r"
                 "  <th class=\"NAGINW_ILOSC\">Ilość<br>jednostka</th>\n\r"
                 "  <th class=\"NAGINW_CENAJ\">Cena<br>jednostkowa</th>\n\r"
                 "  <th class=\"NAGINW_WARTOSC\">Wartość</th>\n\r"
                 "  </tr>\n\r</thead>\n\r</table>\n\r</div>\n\r");
    if (kind == 2)
        return S("<div class=\"NAGPDM\">\n\r<table cellspacing=\"0\">\n\r<thead>\n\r  <tr>\n\r"
                 "  <th class=\"NAGPDM_PODSTAWA\">Pozycja.<br><span class=\"nobr\">Podstawa wyceny</span></th>\n\r"
                 "  <th class=\"NAGPDM_NAZWA\"><span class=\"nobr\">Opis pozycji</span></th>\n\r"
                 "  <th class=\"NAGPDM_JEDNOSTKA\">Jednostka</th>\n\r"
                 "  <th class=\"NAGPDM_ILOSC\">Ilość</th>\n\r"
                 "  </tr>\n\r</thead>\n\r</table>\n\r</div>\n\r");
    return S("<div class=\"NAGRMS\">\n\r<table cellspacing=\"0\">\n\r<thead>\n\r  <tr>\n\r"
             "  <th class=\"NAGRMS_PODSTAWA\">Pozycja.<br>Podstawa<br>wyceny</th>\n\r"
             "  <th class=\"NAGRMS_ETO\">Kod<br>ETO</th>\n\r"
             "  <th class=\"NAGRMS_NAZWA\"><span class=\"nobr\">Nazwa nakładu</span></th>\n\r"
             "  <th class=\"NAGRMS_TYP\"><span class=\"nobr\">T<br>y<br>p</span></th>\n\r"
             "  <th class=\"NAGRMS_NORMA\">Norma</th>\n\r"
             "  <th class=\"NAGRMS_JEDNOSTKA\">Jedn.<br>miary</th>\n\r"
             "  <th class=\"NAGRMS_ILOSC\">Ilość</th>\n\r"
             "  <th class=\"NAGRMS_CENA\">Cena<br>/<br>stawka</th>\n\r"
             "  <th class=\"NAGRMS_CENAJ\">Cena<br>jednos-<br>tkowa</th>\n\r"
             "  <th class=\"NAGRMS_R\">R</th>\n\r"
             "  <th class=\"NAGRMS_M\">M</th>\n\r"
             "  <th class=\"NAGRMS_S\">S</th>\n\r"
             "  </tr>\n\r</thead>\n\r</table>\n\r</div>\n\r");
}

// ---- The body ----

TTitleRunValues WriteHtmlBody(TQ7Data& data, TQ7PrnHost& host, QIODevice& device, const QString& shownName)
{
    const TQ7PrnOptions& o = host.Options();
    TPrintRunState run(data, host);
    THtmlStream out(device, shownName);
    TQ7HtmlOutput html(out);
    out << u"<div class=\"GLOWNY\">\n\r";
    // A description of blanks alone exports nothing of it, as it prints nothing.
    if (o.Text && DescriptionToPrint(data.Description)) {
        html.PageHeader(run);
        out << u"<div class=\"OPIS\">";
        for (const QString& line : std::as_const(data.Description)) {
            out << u"<p>";
            out.Text(line);
            out << u"</p>";
        }
        out << u"</div>";
    }
    html.PageHeader(run);
    TQ7Node* root = BeginRun(run);
    out << ColumnHeadHtml(o.Body);
    if (root)
        WalkChapter(run, html, *root, QString(), run.Results);
    const bool stopped = host.Aborted();
    host.Log(stopped ? QString::fromUtf16(kAborted) : QStringLiteral("Formatowanie raportu"));
    if (stopped)
        out << u"<p class=\"PRZERWANY\">" << kAborted << u"</p>\n\r";
    const TTitleRunValues values = EndRun(run);
    if (values.Stored)
        data.SetTitleValue(QStringLiteral("KOSZTORYS_SLOWNIE"), TotalInWords(values.Final()));
    out << ExportFooterHtml() << u"\n\r</div>\n\r</body>\n\r</html>\n\r";
    out.Flush();
    return values;
}

QByteArray HtmlHead(const QByteArray& styleSheet)
{
    return QByteArray("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n\r<html>\n\r<head>\n\r"
                      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1250\">\n\r"
                      "<style>\n\r")
        + styleSheet + QByteArray("</style>\n\r</head>\n\r<body>\n\r");
}

// ---- Files ----

QString HtmlOutputName(const QString& typed, const QString& estimateFile)
{
    QString name = typed.trimmed();
    if (name.isEmpty()) {
        if (estimateFile.isEmpty())
            return {};
        name = estimateFile;
    }
    QFileInfo fi(name);
    if (fi.isRelative()) {
        // Beside the estimate; an estimate not saved yet has no folder of its own: the folder
        // of estimates where saving it would start (its nearest existing parent).
        QString base;
        if (QFileInfo(estimateFile).isAbsolute())
            base = QFileInfo(estimateFile).absolutePath();
        else
            base = q7::existingFolder(SystemFolders.EstimatesDir);
        if (base.isEmpty())
            base = QDir::currentPath();
        fi.setFile(QDir(base).filePath(name));
    }
    // Only the last extension goes; a name that is all extension keeps it as its name.
    QString file = fi.fileName();
    const qsizetype dot = file.lastIndexOf(u'.');
    if (dot > 0)
        file.truncate(dot);
    return QDir::cleanPath(fi.absolutePath() + u'/' + file + QStringLiteral(".html"));
}

QString& HtmlProgramFolder()
{
    static QString folder;
    return folder;
}

QString HtmlStyleSheetFile()
{
    const QString folder = HtmlProgramFolder().isEmpty() ? QCoreApplication::applicationDirPath() : HtmlProgramFolder();
    return QDir(folder).filePath(QStringLiteral("Q7Ctrl.css"));
}

// ---- The run ----

namespace {

[[noreturn]] void ExportBroken() { throw q7::Exception(S("Procedura eksportu przerwana z powodu błędu")); }

QByteArray ReadStyleSheet()
{
    const QString name = HtmlStyleSheetFile();
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        throw q7::Exception(S("Nie odnaleziono pliku arkusza stylów <") + name + u'>');
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw q7::Exception(S("Niepowodzenie odczytu pliku <") + name + S(">.\n\r") + file.errorString());
    return bytes;
}

// The body's file goes beside the output: the folder must exist.
void CheckBodyFolder(const QString& folder)
{
    if (!QFileInfo(folder).isDir()) {
        ErrorBox(S("Niepowodzenie ustalenia nazwy pliku tymczasowego.\n\rFolder: [") + folder + S("]\n\rBłąd (")
                 + QString::number(ENOENT) + S(") ") + GetErrorString(ENOENT));
        ExportBroken();
    }
}

// The body's file, written aside as the page is and never put in place: a run cut short leaves
// nothing of it behind.
void OpenBodyFile(q7::TReplaceFile& body, const QString& folder)
{
    if (!body.Open()) {
        const int code = body.Error() > 0 ? body.Error() : EIO;
        ErrorBox(S("Niepowodzenie tworzenia pliku tymczasowego.\n\rFolder: [") + folder + S("]\n\rPlik: [")
                 + body.FileName() + S("]\n\rBłąd (") + QString::number(code) + S(") ") + GetErrorString(code)
                 + S("\n\r") + body.ErrorString());
        ExportBroken();
    }
}

void CopyBody(const q7::TReplaceFile& body, QIODevice& page, const QString& output)
{
    QByteArray chunk(kChunk, Qt::Uninitialized);
    for (qint64 at = 0;;) {
        const ssize_t n = ::pread(body.Handle(), chunk.data(), size_t(chunk.size()), off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw q7::Exception(WriteFailure(output, q7::fileErrorText(errno) + u'.'));
        if (n == 0)
            return;
        WriteAll(page, QByteArray::fromRawData(chunk.constData(), n), output);
        at += n;
    }
}

}

void ExportEstimateHtml(TQ7Data& data, TFQ7CPrnPB& dialog)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Finally cursor{[] { QApplication::restoreOverrideCursor(); }};
    dialog.lbError->setVisible(false);
    dialog.StartRun();
    Finally idle{[&] { dialog.EndRun(); }};
    dialog.ApplyPrintFills();

    const QString output = HtmlOutputName(dialog.leTemplate->text(), dialog.EstimateFile());
    if (output.isEmpty())
        throw q7::Exception(S("Brak nazwy pliku wyjściowego"));
    const QString folder = QFileInfo(output).absolutePath();
    // What the page needs beside the estimate is checked before the walk writes anything into
    // the estimate: a run that cannot finish changes nothing.
    const QByteArray styleSheet = ReadStyleSheet();
    CheckBodyFolder(folder);
    // The page replaces the previous output only once it is complete; one that could not (a
    // folder of its name, a folder that takes no file) is told before the walk.
    q7::TReplaceFile page(output);
    if (!page.Open())
        throw q7::Exception(WriteFailure(output, page.ErrorString()));
    q7::TReplaceFile body(output);
    OpenBodyFile(body, folder);

    const TTitleRunValues values = WriteHtmlBody(data, dialog, body.Device(), output);
    const bool stopped = dialog.Aborted();
    if (body.FailedStep() != q7::TReplaceFile::Step::None)
        throw q7::Exception(WriteFailure(output, body.ErrorString()));

    {
        // The page being put together and in place: an end of the program waits for it.
        const q7::TEndHold hold;
        WriteAll(page.Device(), HtmlHead(styleSheet), output);
        if (dialog.Options().TitlePage) {
            QByteArray title;
            q7::appendCp1250Refs(title, TitlePageHtml(data, dialog.Options().Date, ExportFooterHtml(), &values));
            WriteAll(page.Device(), title, output);
        }
        CopyBody(body, page.Device(), output);
        if (!page.Commit())
            throw q7::Exception(WriteFailure(output, page.ErrorString()));
    }
    body.Discard();

    if (dialog.cbRunExplorer->isChecked())
        OpenPageInBrowser(output);
    // A stopped page is opened to be looked at, never sent.
    if (dialog.cbSendMail->isChecked() && !stopped) {
        const QString bare = BareFileName(output);
        const TQ7Node* root = data.Nodes ? data.Nodes->Root : nullptr;
        SendFileByMail(QString(), S("Kosztorys: ") + bare, output,
                       S("Kosztorys: (") + bare + S(") ") + (root ? root->Title : QString()));
    }
}
