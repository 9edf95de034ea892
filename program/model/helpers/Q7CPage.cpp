/*
 * Makes text fit for HTML pages, either as a string or directly as Windows-1250 bytes. The byte
 * writer goes as far as it can without a character reference, and the appending function sends the
 * rest through the string version, so both must escape alike. The remaining functions build the
 * page footer from a configured address and open addresses with the system's handler, reporting a
 * failure in a box.
 */
#include "Q7CPage.h"

#include <OxBoxes.h>
#include <Q7CReg.h>
#include <Q7CUtil.h>
#include <q7/codec.h>
#include <q7/exception.h>
#include <q7/prompts.h>

#include <QDesktopServices>
#include <QUrl>

#include <bit>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Characters a page cannot carry, even as references.
bool Unfit(char16_t c)
{
    if (c < 0x20)
        return c != u'\t' && c != u'\n' && c != u'\r';
    return (c >= 0x7F && c <= 0x9F) || c == 0xFFFE || c == 0xFFFF;
}

}

QString HtmlEscape(QStringView text)
{
    const qsizetype n = text.size();
    // Most texts need nothing: the part up to the first character that does is taken whole.
    qsizetype i = 0;
    // A surrogate ends this scan even in a valid pair, because only the second loop looks at two
    // units together.
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'&' || c == u'<' || c == u'>' || c == u'"' || Unfit(c) || QChar::isSurrogate(c))
            break;
    }
    if (i == n)
        return text.toString();
    QString out;
    out.reserve(n + n / 8);
    out.append(text.left(i));
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        switch (c) {
        case u'&': out += QLatin1StringView("&amp;"); continue;
        case u'<': out += QLatin1StringView("&lt;"); continue;
        case u'>': out += QLatin1StringView("&gt;"); continue;
        case u'"': out += QLatin1StringView("&quot;"); continue;
        default: break;
        }
        // The low half is taken here by the extra step of i, so the loop goes on after the whole
        // pair.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            out += text[i];
            out += text[++i];
            continue;
        }
        // A lone half of a pair has no character to refer to.
        if (Unfit(c) || QChar::isSurrogate(c))
            out += u' ';
        else
            out += QChar(c);
    }
    return out;
}

qsizetype WriteHtmlEscaped(char*& out, QStringView text)
{
    const qsizetype n = text.size();
    const char16_t* src = text.utf16();
    char* dst = out;
    qsizetype i = 0;
    const auto entity = [&dst](std::string_view e) {
        std::memcpy(dst, e.data(), e.size());
        dst += e.size();
    };
    while (i < n) {
#if defined(__SSE2__)
        // Eight characters at once while they are all plain: 0x20 to 0x7E but & < > ".
        if (i + 8 <= n) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
            // The comparisons are signed, so units from 0x8000 up count as negative and are caught
            // by the test against 0x20.
            __m128i odd = _mm_or_si128(_mm_cmpgt_epi16(units, _mm_set1_epi16(0x7E)),
                                       _mm_cmplt_epi16(units, _mm_set1_epi16(0x20)));
            for (const short special : {u'&', u'<', u'>', u'"'})
                odd = _mm_or_si128(odd, _mm_cmpeq_epi16(units, _mm_set1_epi16(special)));
            // Eight bytes are stored before the mask is known. Those past the plain start are
            // overwritten or lie beyond the final dst, and the room for eight units, 48 bytes,
            // covers them.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(units, units));
            // There are two mask bits per unit: for ab<cdefg the lowest set bit is 4, which halves
            // to a lead of 2.
            const unsigned mask = unsigned(_mm_movemask_epi8(odd));
            if (mask == 0) {
                dst += 8;
                i += 8;
                continue;
            }
            // The plain start of the block stands; the first other character is taken below.
            const qsizetype lead = qsizetype(std::countr_zero(mask)) / 2;
            dst += lead;
            i += lead;
        }
#endif
        const char16_t c = src[i];
        if (c < 0x80) {
            switch (c) {
            case u'&': entity("&amp;"); break;
            case u'<': entity("&lt;"); break;
            case u'>': entity("&gt;"); break;
            case u'"': entity("&quot;"); break;
            default: *dst++ = Unfit(c) ? ' ' : char(c); break;
            }
        } else if (Unfit(c)) {
            *dst++ = ' ';
        } else {
            // A '?' here marks a character without a byte in the code page; a real question mark
            // is below 0x80 and took the branch above.
            const unsigned char b = QChar::isSurrogate(c) ? '?' : q7::unicodeToCp1250(c);
            // Leaves the loop before i moves on, so i is the number of units taken.
            if (b == '?')
                break;
            *dst++ = char(b);
        }
        ++i;
    }
    out = dst;
    return i;
}

void AppendHtmlEscaped(QByteArray& out, QStringView text)
{
    // Most of a text is written in place; a character that needs a reference sends the rest
    // the long way (a pair of surrogates is never split: both halves stop the short one).
    const qsizetype at = out.size();
    // Room for the worst case, six bytes for a double quote. The pointer is taken after the
    // resize, which may move the bytes.
    out.resize(at + kEscapedRoom * text.size());
    char* dst = out.data() + at;
    const qsizetype taken = WriteHtmlEscaped(dst, text);
    out.truncate(dst - out.constData());
    if (taken < text.size())
        q7::appendCp1250Refs(out, HtmlEscape(text.mid(taken)));
}

QString HtmlEscapeLines(QStringView text)
{
    // Escaping comes first, or the brackets of the added tags would be escaped too. A lone CR or
    // LF stays as it is.
    QString out = HtmlEscape(text);
    out.replace(QLatin1StringView("\r\n"), QLatin1StringView("<br>"));
    return out;
}

QString HomePageAddress()
{
    // A failed read is only traced and gives an empty address, for which the footer shows the
    // maker without a link.
    try {
        return SettingsStore.ReadMachineString(QStringLiteral("HomePageUrl")).trimmed();
    } catch (const q7::Exception& e) {
        TraceOut(QStringLiteral("HomePageUrl: ") + e.message());
    }
    return {};
}

QString PageFooterHtml(const QString& address, QStringView lineBreak)
{
    const QString br = lineBreak.toString();
    QString maker = QStringLiteral("Tarvio");
    if (!address.isEmpty()) {
        // Escaped because the address stands both in a quoted attribute and in the link's text.
        const QString a = HtmlEscape(address);
        maker = QStringLiteral("<a href=\"") + a + QStringLiteral("\">Tarvio ") + a + QStringLiteral("</a>");
    }
    return QStringLiteral("<div class=\"STOPKA\">") + br + QStringLiteral("<table>") + br + QStringLiteral("<tr>") + br
        + QStringLiteral("<td>") + br + QStringLiteral("<span class=\"nobr\">R7-Iduvada</span>") + br
        + QStringLiteral("</td>") + br + QStringLiteral("<td style=\"text-align: right;\"> ") + maker + br
        + QStringLiteral("</td>") + br + QStringLiteral("</tr>") + br + QStringLiteral("</table>") + br
        + QStringLiteral("</div>") + br + br;
}

bool OpenAddress(const QUrl& url, const QString& failureText)
{
    // The program is ending: nothing opens, nothing is told.
    if (q7::endBegun())
        return false;
    // An invalid address is not passed to the system and ends in the same beep and box as a failed
    // start.
    if (url.isValid() && QDesktopServices::openUrl(url))
        return true;
    q7::prompts().beep(q7::BoxSound::Simple);
    ErrorBox(failureText);
    return false;
}

QString BrowserFailureText()
{
    return QString::fromUtf8("Nie można uruchomić przeglądarki internetowej.\rSprawdź czy jest poprawnie zainstalowana w tym komputerze.");
}

bool OpenInBrowser(const QUrl& url) { return OpenAddress(url, BrowserFailureText()); }
