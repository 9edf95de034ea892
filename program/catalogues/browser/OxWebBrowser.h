#pragma once
// The page view of the catalogue windows: local pages are shown in place, any other address
// goes to the desktop's own handler (a web browser, a mail program).
#include <QTextBrowser>

class TOxWebBrowser : public QTextBrowser {
public:
    // Navigation flags: allow autosearch 16; with "do not read from / write to the cache" 28.
    enum { nfAllowAutosearch = 16, nfNoReadFromCache = 4, nfNoWriteToCache = 8 };

    explicit TOxWebBrowser(QWidget* parent = nullptr);

    // 28 for local and script addresses (res://, file://, about:, javascript:, mailto:, in
    // any letter case), else 16.
    static int NavigationFlags(const QString& url);

    // Shows the address. A local file loads before this returns, so there is nothing to wait
    // for; "about:blank" empties the view; other addresses open outside the program.
    void NavigateWait(const QString& url);
    // Shows the file when it exists (true); else false and the page stays as it was.
    bool NavigateFile(const QString& fileName);

    // The flags of the last navigation (0 before the first).
    int LastFlags() const { return m_lastFlags; }

protected:
    // Pages saved by the program are Windows-1250 without a declaration: bytes that are not
    // UTF-8 are read as Windows-1250. A page the view cannot show in bounded time is not
    // given to it; a line says so in its place (LocalPageForView). What a page names (images,
    // style sheets) is read from files only: a device or a pipe never ends. A style sheet the
    // page links (or one such sheet imports) is read only up to MaxPageBytes and within what
    // is left of the page's work, as each of its rules is matched against every element of
    // the page and those around it, and it may keep white space as written anywhere. What is
    // not read is not shown.
    QVariant loadResource(int type, const QUrl& name) override;

private:
    int m_lastFlags = 0;
    QUrl m_pageUrl;   // of the page shown: what it names is found beside it
    qint64 m_pageLevels = 0;      // TPageMeasure::ElementLevels of the page shown
    qint64 m_whiteSpaceWork = 0;  // TPageMeasure::WhiteSpaceWork, until a sheet takes it
    qint64 m_workLeft = 0;
};
