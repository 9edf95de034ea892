#pragma once
// What the program's HTML pages share: escaped text, the footer with the maker's address, and
// opening a page or an address in the system's browser.
#include <QByteArray>
#include <QString>
#include <QStringView>

class QUrl;

// Text for a page: & < > and the double quote as entities; control characters other than tab,
// line feed and carriage return, and characters no page may hold, become a blank.
QString HtmlEscape(QStringView text);
// The escaped text appended to a page's Windows-1250 bytes (what appendCp1250Refs makes of
// HtmlEscape(text)); most texts need no escaping and make no temporary string.
void AppendHtmlEscaped(QByteArray& out, QStringView text);
// The same bytes written at out, which has room for kEscapedRoom bytes a unit, as far as they
// go without a character reference (a character beyond the code page, or a surrogate, stops
// it); out is moved past them, and the number of units taken is returned. Writers keeping
// their own cursor into a page take the rest by AppendHtmlEscaped.
constexpr qsizetype kEscapedRoom = 6;
qsizetype WriteHtmlEscaped(char*& out, QStringView text);
// The same, then every CR LF pair "<br>".
QString HtmlEscapeLines(QStringView text);

// The maker's web address: the machine value "HomePageUrl"; empty when not set.
QString HomePageAddress();
// The footer of the program's pages: the product line and the maker, with a link to the
// address when there is one. Lines end with lineBreak.
QString PageFooterHtml(const QString& address, QStringView lineBreak);

// Opens the address with the system's handler; false shows failureText as an error box. Once
// the program's end has begun nothing opens (false, nothing shown).
bool OpenAddress(const QUrl& url, const QString& failureText);
// Opens a page or a web address in the browser; false shows that the browser cannot start.
bool OpenInBrowser(const QUrl& url);
QString BrowserFailureText();
