#pragma once
// The HTML export of an estimate: one page (head with the style sheet "Q7Ctrl.css", title
// page, body) written by the printout's walk, opened in the browser and mailed on request.
#include "Q7CPrn.h"

#include <Q7CPage.h>
#include <Q7CUtil.h>
#include <q7/codec.h>

#include <QByteArray>
#include <QString>

#include <cstring>
#include <string_view>

class QIODevice;
class TFQ7CPrnPB;

// Text of a page, encoded in Windows-1250 as it is written. Lines of the page end with "\n\r".
class THtmlStream {
public:
    explicit THtmlStream(QIODevice& device, const QString& shownName);
    ~THtmlStream();
    THtmlStream(const THtmlStream&) = delete;
    THtmlStream& operator=(const THtmlStream&) = delete;

    // Markup as it stands.
    THtmlStream& operator<<(QStringView markup);
    THtmlStream& operator<<(const QString& markup) { return *this << QStringView(markup); }
    THtmlStream& operator<<(const char16_t* markup) { return *this << QStringView(markup); }
    // Text of the estimate or the settings, escaped.
    THtmlStream& Text(QStringView text);
    // Writes out what is held; a short write, this one or one before, raises the failure with
    // the file's name.
    void Flush();
    // The bytes held, for a writer that appends to them itself; Appended() after it. A write
    // that fails here is remembered for Flush, never taken for a failure of what was appended.
    QByteArray& Bytes() { return m_bytes; }
    void Appended();

private:
    QIODevice& m_device;
    QString m_name;
    QByteArray m_bytes;   // encoded as it comes, written out in large pieces
    QString m_failure;    // the first write that failed
};

// Appends to a page's Windows-1250 bytes through a cursor: markup of the export's sources as it
// stands (ASCII), texts escaped, figures in the printouts' formats. The sections written this
// way are millions of short pieces: room is made in large steps, not a resize of the array per
// piece. The array's size is right again once the writer is gone.
class THtmlBytes {
public:
    explicit THtmlBytes(QByteArray& bytes) : m_bytes(bytes) { Open(); }
    ~THtmlBytes() { Close(); }
    THtmlBytes(const THtmlBytes&) = delete;
    THtmlBytes& operator=(const THtmlBytes&) = delete;

    THtmlBytes& operator<<(std::string_view markup)
    {
        Room(qsizetype(markup.size()));
        std::memcpy(m_at, markup.data(), markup.size());
        m_at += markup.size();
        return *this;
    }
    THtmlBytes& operator<<(char c)
    {
        Room(1);
        *m_at++ = c;
        return *this;
    }
    // Markup with letters beyond ASCII, or made elsewhere.
    THtmlBytes& Markup(QStringView markup);
    THtmlBytes& Text(QStringView text);
    // Text of one character; a plain one (most marks: a blank) straight.
    THtmlBytes& Char(QChar c)
    {
        const char16_t u = c.unicode();
        if (u < 0x20 || u > 0x7E || u == u'&' || u == u'<' || u == u'>' || u == u'"')
            return Text(QStringView(&c, 1));
        return *this << char(u);
    }
    // FloatToWidth, QString::number(x, 'f', decimals) right-justified, FormatRate/FormatPrice
    // with the pattern read once by the caller.
    THtmlBytes& FloatToWidth(int width, double x);
    THtmlBytes& Fixed(double x, int width, int decimals);
    THtmlBytes& Money(const QString& pattern, double x);
    // q7::formatFloat by "#0." and decimals zeros.
    THtmlBytes& PointPattern(double x, int decimals);
    // A number's decimal digits.
    THtmlBytes& Number(int n);

private:
    void Room(qsizetype n)
    {
        if (m_end - m_at < n)
            Grow(n);
    }
    void Grow(qsizetype n);
    void Open();
    void Close() { m_bytes.resize(m_at - m_bytes.constData()); }

    QByteArray& m_bytes;
    char* m_at = nullptr;    // the next byte to write
    char* m_end = nullptr;   // the end of the room
};

// The HTML form of a printout's places (the walk's output).
class TQ7HtmlOutput : public TQ7PrnOutput {
public:
    explicit TQ7HtmlOutput(THtmlStream& out) : m_out(out) {}

    QString StopQuestion() const override;
    void ChapterHeader(TPrintRunState& run, TQ7Node& chapter, const QString& prefix, const TChgsRec& charges) override;
    void PageBreak(TPrintRunState& run) override;
    void Position(TPrintRunState& run, TQ7DatNode& position, TChgsResults& results, int& counter,
                  const QString& prefix) override;
    void ChapterSums(TPrintRunState& run, TQ7Node& chapter, const QString& prefix, const TChgsResults& results) override;
    void CostSettlement(TPrintRunState& run, TQ7Node& chapter, const QString& prefix, const TChgsRec& charges,
                        const TChgsResults& results) override;
    void TesTable(TPrintRunState& run, const TChgsRec& charges) override;
    void CpvTable(TPrintRunState& run) override;
    void Summary(TPrintRunState& run) override;
    void InputSummary(TPrintRunState& run, TQ7InputFamily family, int first, int last, TQ7Node& chapter,
                      const QString& prefix) override;
    void AfterMaterials(TPrintRunState& run) override;

    // The page header: company, the estimate's title, its symbol and the date.
    void PageHeader(TPrintRunState& run);
    THtmlStream& Stream() { return m_out; }

private:
    THtmlStream& m_out;
};

// UnitNameShort(code, false) escaped into the page's bytes, the names made once.
std::string_view HtmlUnitShort(int code);

// The position block (calculated first) appended to a page's Windows-1250 bytes; and as text.
void WritePositionHtml(TPrintRunState& run, TQ7DatNode& position, TChgsResults& results, int& counter,
                       const QString& prefix, QByteArray& bytes);
QString PositionHtml(TPrintRunState& run, TQ7DatNode& position, TChgsResults& results, int& counter,
                     const QString& prefix);
// The sections of sums: the div KOSZTY, the div TSUMY, the TES, CPV and input summary tables.
QString CostSettlementToHtml(TPrintRunState& run, const TChgsRec& charges, const TChgsResults& results,
                             const QString& title, const QString& numberText);
QString SummaryToHtml(TPrintRunState& run, int kind);
QString TesTableHtml(TPrintRunState& run, const TChgsRec& charges);
QString CpvTableHtml(TPrintRunState& run);
// The input summary appended to a page's Windows-1250 bytes.
void WriteInputSummaryHtml(TPrintRunState& run, TQ7InputFamily family, int first, int last, const QString& prefix,
                           QByteArray& bytes);
// The chapter's sum line of the printout kind; empty for the bill of quantities.
QString ChapterSumsHtml(const TPrintRunState& run, const TQ7Node& chapter, const QString& prefix,
                        const TChgsResults& results);

// The title page from the estimate's title-page fields; the values a run worked out (when
// given and stored) stand whether the title-page definition has their fields or not.
QString TitlePageHtml(TQ7Data& data, const QDate& date, const QString& footer, const TTitleRunValues* run = nullptr);
// The footer of the export: the product and the maker, linked to "HomePageUrl" when it is set.
QString ExportFooterHtml();
// The column heads of the printout kind.
QString ColumnHeadHtml(int kind);

// The body of the page (from the first page's div to the end of the document) after the walk
// over the whole estimate; the run's values go into the estimate as the printout's do.
// The title-page values of the run.
TTitleRunValues WriteHtmlBody(TQ7Data& data, TQ7PrnHost& host, QIODevice& device, const QString& shownName);
// The head of the page with the style sheet's bytes.
QByteArray HtmlHead(const QByteArray& styleSheet);

// The output file: the typed name trimmed, its extension ".html"; a name without a folder
// (or a relative one) goes beside the estimate file, or into the folder of estimates for an
// estimate not saved yet. Nothing typed: the estimate's own name; empty without one.
QString HtmlOutputName(const QString& typed, const QString& estimateFile);
// The program's folder, where "Q7Ctrl.css" is read; tests point it elsewhere.
QString& HtmlProgramFolder();
QString HtmlStyleSheetFile();

// The whole export run of the dialog (its options, log, buttons and output file).
void ExportEstimateHtml(TQ7Data& data, TFQ7CPrnPB& dialog);

// Sends a file by the system's mail program: "xdg-email" with subject, body and the file
// attached, the address last when given. The program's answer (0 done); a program that cannot
// start gives 1; a failure is told in a box. The wait for it is bounded. Once the program's end
// has begun nothing starts and nothing is told (1).
int SendFileByMail(const QString& address, const QString& subject, const QString& filePath, const QString& note);
// The mail program and the longest wait for it (tests replace them).
QString& MailProgram();
int& MailWaitMs();
// Opens the written page in the browser. When no browser takes it (the opener fails, now or
// when it ends) the user is told, with the file the page was written to. Once the program's end
// has begun nothing opens.
void OpenPageInBrowser(const QString& filePath);
// The opener ("xdg-open"); empty: the system's URL handling (tests).
QString& BrowserProgram();
// The message of a browser that did not start, naming the written file.
QString BrowserFailureText(const QString& filePath);
