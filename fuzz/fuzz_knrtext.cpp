// Catalogue description texts (Mazovia, with topics, links and directives) turned into the page
// the table chooser shows. Any bytes give a page whose markup is only the converter's own: the
// catalogue's characters never open a tag, every link and bold text is closed, and every link
// target is a topic number.
//
// Input: one byte n, then n % 32 bytes of the catalogue's designation, then the text.
#include "fuzzcommon.h"

#include "Q7CKnrText.h"

#include <q7/codec.h>

#include <QStringList>

namespace {

// The tags the converter writes; a "<" that opens anything else came from the catalogue's text.
const QStringList& knownTags()
{
    static const QStringList tags = {
        QStringLiteral("<!DOCTYPE "), QStringLiteral("<html "), QStringLiteral("<head>"), QStringLiteral("</head>"),
        QStringLiteral("<title>"),    QStringLiteral("</title>"), QStringLiteral("<body "), QStringLiteral("<hr "),
        QStringLiteral("<font "),     QStringLiteral("<br>"),    QStringLiteral("<h3>"),   QStringLiteral("</h3>"),
        QStringLiteral("<ul>"),       QStringLiteral("</ul>"),   QStringLiteral("<li>"),   QStringLiteral("</li>"),
        QStringLiteral("<pre>"),      QStringLiteral("</pre>"),  QStringLiteral("<b>"),    QStringLiteral("</b>"),
        QStringLiteral("<a href=\"#T"), QStringLiteral("<a name=\"T"), QStringLiteral("<a href=\"http"),
        QStringLiteral("</a>"),       QStringLiteral("</font>"), QStringLiteral("</body>"), QStringLiteral("</html>"),
        // The program's page footer.
        QStringLiteral("<div class=\"STOPKA\">"), QStringLiteral("</div>"), QStringLiteral("<table>"),
        QStringLiteral("</table>"),   QStringLiteral("<tr>"),    QStringLiteral("</tr>"),  QStringLiteral("<td>"),
        QStringLiteral("<td style=\"text-align: right;\">"), QStringLiteral("</td>"),
        QStringLiteral("<span class=\"nobr\">"), QStringLiteral("</span>"),
    };
    return tags;
}

qsizetype count(const QString& page, const char* what)
{
    return page.count(QLatin1StringView(what));
}

void checkPage(const QString& page)
{
    Q7_FUZZ_CHECK(page.startsWith(QLatin1StringView("<!DOCTYPE HTML PUBLIC")));
    Q7_FUZZ_CHECK(page.endsWith(QLatin1StringView("</font></body></html>")));
    for (qsizetype at = page.indexOf(u'<'); at >= 0; at = page.indexOf(u'<', at + 1)) {
        const QStringView rest = QStringView(page).mid(at);
        bool known = false;
        for (const QString& tag : knownTags())
            known = known || rest.startsWith(tag);
        if (!known)
            fprintf(stderr, "foreign markup at %lld: %s\n", (long long)at, qPrintable(rest.left(40).toString()));
        Q7_FUZZ_CHECK(known);
        // A topic link or anchor names a number.
        for (const char* ref : {"<a href=\"#T", "<a name=\"T"}) {
            if (!rest.startsWith(QLatin1StringView(ref)))
                continue;
            qsizetype i = qsizetype(strlen(ref));
            const qsizetype digitsFrom = i;
            while (i < rest.size() && rest[i] >= u'0' && rest[i] <= u'9')
                ++i;
            Q7_FUZZ_CHECK(i > digitsFrom && i < rest.size() && rest[i] == u'"');
        }
    }
    Q7_FUZZ_CHECK(count(page, "<a ") == count(page, "</a>"));
    Q7_FUZZ_CHECK(count(page, "<b>") == count(page, "</b>"));
    Q7_FUZZ_CHECK(count(page, "<pre>") == 1 && count(page, "</pre>") == 1);
    Q7_FUZZ_CHECK(count(page, "<ul>") == 1 && count(page, "</ul>") == 1);
    Q7_FUZZ_CHECK(count(page, "<li>") == count(page, "</li>"));
}

}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    q7fuzz::init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t nameSize = std::min<size_t>(data[0] % 32, size - 1);
    const QString designation = q7::fromCp1250(reinterpret_cast<const char*>(data + 1), qsizetype(nameSize));
    const QByteArray text(reinterpret_cast<const char*>(data + 1 + nameSize), qsizetype(size - 1 - nameSize));

    // The page's file name never leaves its folder.
    const QString pageName = CatalogueDescriptionName(designation);
    if (!pageName.isEmpty()) {
        Q7_FUZZ_CHECK(pageName.endsWith(QLatin1StringView(".html")));
        Q7_FUZZ_CHECK(!pageName.contains(u'/') && !pageName.contains(u'\\') && !pageName.contains(QLatin1StringView("..")));
    }

    const QString page = CatalogueTextPage(designation.trimmed(), text, QStringLiteral("https://example.pl/"));
    checkPage(page);
    return 0;
}
