#include "Q7CKnrText.h"

#include "OxBoxes.h"
#include "OxutilDos.h"
#include "Q7CConfig.h"
#include "Q7CPage.h"

#include <q7/codec.h>
#include <q7/replacefile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const QString kEmptyPage = QStringLiteral("<HTML></HTML>");
const QString kBreak = QStringLiteral("\n\r");

QString baseName(const QString& designation)
{
    const qsizetype dot = designation.indexOf(u'.');
    return dot < 0 ? designation : designation.left(dot);
}

// The catalogue's own "<", ">" and "&" are text, not markup.
void appendEscaped(QString& out, QStringView s)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c != u'<' && c != u'>' && c != u'&')
            continue;
        out.append(s.mid(start, i - start));
        out.append(c == u'<' ? QLatin1StringView("&lt;") : c == u'>' ? QLatin1StringView("&gt;") : QLatin1StringView("&amp;"));
        start = i + 1;
    }
    out.append(s.mid(start));
}

QString escaped(const QString& s)
{
    QString out;
    appendEscaped(out, s);
    return out;
}

// Decimal digits without a text in between: the page has tens of thousands of numbers.
void appendInt(QString& out, qint64 v, int width = 0)
{
    char buf[24];
    char* end = buf + sizeof buf;
    char* p = end;
    const bool negative = v < 0;
    quint64 u = negative ? 0 - quint64(v) : quint64(v);
    do {
        *--p = char('0' + u % 10);
        u /= 10;
    } while (u);
    while (end - p < width)
        *--p = '0';
    if (negative)
        *--p = '-';
    out.append(QLatin1StringView(p, end - p));
}

// Table numbers: 1xx are tables 1..99, 2xx tables 9900..9999, others as written.
void appendTableNumber(QString& out, qint64 n)
{
    qint64 t = n;
    if (n / 100 == 1)
        t = n % 100;
    else if (n / 100 == 2)
        t = n % 100 + 9900;
    appendInt(out, t, 4);
}

// The link's target as written, without leading zeros; 0 when it is not a number.
void appendNumber(QString& out, QStringView text)
{
    text = text.trimmed();
    qsizetype i = 0;
    while (i + 1 < text.size() && text[i] == u'0')
        ++i;
    const QStringView digits = text.mid(i);
    bool number = !digits.isEmpty() && digits.size() <= 18;
    for (QChar c : digits)
        number = number && c >= u'0' && c <= u'9';
    if (number)
        out.append(digits);
    else
        out.append(u'0');
}

// The line's text with links, written as \x04 target \x05 text \x05, turned into anchors.
// A link without its closing \x05 runs to the end of the line.
void appendLinked(QString& out, QStringView line)
{
    qsizetype from = 0;
    for (;;) {
        const qsizetype open = line.indexOf(QChar(4), from);
        const qsizetype mid = open < 0 ? -1 : line.indexOf(QChar(5), open + 1);
        if (mid < 0) {
            appendEscaped(out, line.mid(from));
            return;
        }
        appendEscaped(out, line.mid(from, open - from));
        out.append(QLatin1StringView("<a href=\"#T"));
        appendNumber(out, line.mid(open + 1, mid - open - 1));
        out.append(QLatin1StringView("\">"));
        const qsizetype close = line.indexOf(QChar(5), mid + 1);
        appendEscaped(out, line.mid(mid + 1, close < 0 ? -1 : close - mid - 1));
        out.append(QLatin1StringView("</a>"));
        if (close < 0)
            return;
        from = close + 1;
    }
}

// The file of that name in the folder, its letter case ignored when no exact match exists.
QString findFileNoCase(const QString& dir, const QString& name)
{
    const QString exact = QDir(dir).filePath(name);
    if (QFileInfo(exact).isFile())
        return exact;
    const QStringList entries = QDir(dir).entryList(QDir::Files);
    for (const QString& entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return QDir(dir).filePath(entry);
    return {};
}

}

QString CatalogueDescriptionName(const QString& designation)
{
    if (designation.contains(u'/') || designation.contains(u'\\') || designation.contains(QLatin1StringView("..")))
        return {};
    const QString name = baseName(designation).trimmed();
    if (name.isEmpty())
        return {};
    return name + QLatin1StringView(".html");
}

QString CatalogueTextPage(const QString& name, const QByteArray& text, const QString& footerAddress)
{
    // One conversion of the whole text: the table keeps line ends and link marks as they are.
    const QString all = MazoviaFrameToWin(text);

    // Two walks over the lines: the first writes the index, which comes first in the page;
    // the second writes the lines straight into the page.
    QString indexText = QStringLiteral("<ul>") + kBreak;
    auto indexEntry = [&](qint64 number) {
        indexText.append(QLatin1StringView("<li><a href=\"#T"));
        appendInt(indexText, number);
        indexText.append(QLatin1StringView("\">"));
    };
    auto anchor = [](QString& out, qint64 number) {
        out.append(QLatin1StringView("<a name=\"T"));
        appendInt(out, number);
        out.append(QLatin1StringView("\">"));
    };
    QString rest;   // a topic line's text, kept between lines so that it is not allocated again
    auto walk = [&](QString* body) {
        bool firstLine = true;
        auto newLine = [&] {
            if (!firstLine)
                body->append(QLatin1StringView("\r\n"));
            firstLine = false;
        };
        // Topics whose anchor waits for the next line with text; a topic that follows another
        // before any text still gets its anchor, so that every index link has a target.
        QList<qint64> pending;
        qsizetype pos = 0;
        while (pos < all.size()) {
            qsizetype end = all.indexOf(u'\n', pos);
            const qsizetype next = end < 0 ? all.size() : end + 1;
            if (end < 0)
                end = all.size();
            QStringView line = QStringView(all).mid(pos, end - pos);
            pos = next;
            if (line.endsWith(u'\r'))
                line.chop(1);
            auto starts = [&](const char* word) { return line.startsWith(QLatin1StringView(word), Qt::CaseInsensitive); };
            const bool directive = line.startsWith(u'!');
            if (directive && (starts("!WIDTH") || starts("!SCROLL") || starts("!NOWRAP") || starts("!INDEX")))
                continue;
            if (!directive || !starts("!TOPIC")) {
                if (!body)
                    continue;
                newLine();
                const QStringView trimmed = line.trimmed();
                if (pending.isEmpty() || trimmed.isEmpty()) {
                    appendLinked(*body, line);
                    continue;
                }
                for (qsizetype i = 0; i + 1 < pending.size(); ++i) {
                    anchor(*body, pending[i]);
                    body->append(QLatin1StringView("</a>"));
                }
                body->append(QLatin1StringView("<b>"));
                anchor(*body, pending.last());
                appendLinked(*body, trimmed);
                body->append(QLatin1StringView("</a></b>"));
                pending.clear();
                continue;
            }
            rest.resize(0);
            rest.append(line.mid(6).trimmed());
            rest.append(u' ');
            qsizetype digits = 0;
            qint64 number = 0;
            while (digits < rest.size() && digits < 18 && rest[digits] >= u'0' && rest[digits] <= u'9')
                number = number * 10 + (rest[digits++].unicode() - u'0');
            const QStringView title = QStringView(rest).mid(digits);
            pending.append(number);
            if (number < 100) {
                if (number > 0 && !body) {
                    indexEntry(number);
                    appendEscaped(indexText, title.trimmed());
                    indexText.append(QLatin1StringView("</a></li>"));
                    indexText.append(kBreak);
                }
                continue;
            }
            if (!body) {
                indexEntry(number);
                indexText.append(QLatin1StringView("Tablica: "));
                appendTableNumber(indexText, number);
                indexText.append(QLatin1StringView(" - "));
                appendEscaped(indexText, title.trimmed());
                indexText.append(QLatin1StringView("</a></li>"));
                indexText.append(kBreak);
                continue;
            }
            newLine();
            body->append(QLatin1StringView("<b>Tablica: "));
            appendTableNumber(*body, number);
            body->append(QLatin1StringView(" -"));
            appendLinked(*body, title);
            body->append(QLatin1StringView("</b>"));
        }
        // Topics the text ends with, before any line of text: their anchors close the last
        // line, so that every index link has its target.
        if (body) {
            for (const qint64 number : std::as_const(pending)) {
                anchor(*body, number);
                body->append(QLatin1StringView("</a>"));
            }
        }
    };
    walk(nullptr);

    indexText += QLatin1StringView("</ul>");

    const QString title = QLatin1StringView("<title>Katalog ") + escaped(name) + QLatin1StringView("</title>");
    QString page;
    // Links and anchors make the page about a third longer than its text.
    page.reserve(all.size() + all.size() / 2 + indexText.size() + 1024);
    page += QLatin1StringView("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
                              "\"http://www.w3.org/TR/html4/loose.dtd\">");
    page += kBreak;
    page += QLatin1StringView("<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"pl\" xml:lang=\"pl\">");
    page += kBreak + kBreak + QLatin1StringView("<head>") + kBreak + kBreak + title;
    page += kBreak + QLatin1StringView("</head>") + kBreak + kBreak;
    page += QLatin1StringView("<body background=\"index.gif\"><hr align=left><font style=\"COLOR: black; "
                              "FONT: 8pt/11pt 'curier new'\"><br>");
    page += kBreak + title + kBreak;
    page += QLatin1StringView("<h3>Katalog ") + escaped(name) + QLatin1StringView("</h3>") + kBreak;
    page += indexText;
    page += kBreak + QLatin1StringView("<pre>") + kBreak;
    walk(&page);
    page += QLatin1StringView("</pre>") + kBreak + PageFooterHtml(footerAddress, kBreak)
        + QLatin1StringView("</font></body></html>");
    return page;
}

QString CatalogueTextToHtml(const QString& designation, const QString& txtDir, const QString& catalogueDir)
{
    return CatalogueTextToHtml(designation, designation, txtDir, catalogueDir);
}

QString CatalogueTextToHtml(const QString& designation, const QString& textName, const QString& txtDir,
                            const QString& catalogueDir)
{
    const QString pageName = CatalogueDescriptionName(designation);
    if (pageName.isEmpty() || CatalogueDescriptionName(textName).isEmpty())
        return kEmptyPage;
    const QString name = baseName(designation).trimmed();
    const QString textFile = findFileNoCase(txtDir, baseName(textName).trimmed() + QLatin1StringView(".TXT"));
    if (textFile.isEmpty())
        return kEmptyPage;
    QFile in(textFile);
    if (!in.open(QIODevice::ReadOnly)) {
        ErrorBox(QStringLiteral("Nie można odczytać opisu katalogu <%1>: %2").arg(textFile, in.errorString()));
        return kEmptyPage;
    }
    const QString page = CatalogueTextPage(name, in.readAll(), HomePageAddress());

    const QString folder = DescriptionFolderOf(catalogueDir);
    const QString target = QDir(folder).filePath(pageName);
    if (!QDir().mkpath(folder)) {
        ErrorBox(QStringLiteral("Nie można utworzyć folderu <%1>.").arg(folder));
        return page;
    }
    // Written whole or not at all: a failed save leaves the previous page.
    q7::TReplaceFile out(target);
    if (!out.Replace(q7::toCp1250(page)))
        ErrorBox(out.ErrorString());
    return page;
}

QString CatalogueTextToHtml(const QString& designation) { return CatalogueTextToHtml(designation, designation); }

QString CatalogueTextToHtml(const QString& designation, const QString& textName)
{
    if (!FQ7CConfig)
        return kEmptyPage;
    return CatalogueTextToHtml(designation, textName, FQ7CConfig->GetValue(QStringLiteral("Folder bazy TXT")),
                               CatalogueDataFolder());
}

QString CatalogueDataFolder()
{
    const QString set = ConfigValue(QStringLiteral("Folder bazy KATALOGI")).trimmed();
    if (!set.isEmpty())
        return set;
    // Nothing set up: the program keeps its database in the user's data folder.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return folder.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share/Q7Ctrl") : folder;
}

QString DescriptionFolderOf(const QString& catalogueDir) { return QDir(catalogueDir).filePath(QStringLiteral("Opisy")); }

QString CatalogueDescriptionFolder() { return DescriptionFolderOf(CatalogueDataFolder()); }
