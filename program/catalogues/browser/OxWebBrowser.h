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
    // UTF-8 are read as Windows-1250. A page too large or too deep for the view is not given
    // to it; a line says so in its place (LocalPageForView).
    QVariant loadResource(int type, const QUrl& name) override;

private:
    int m_lastFlags = 0;
};
