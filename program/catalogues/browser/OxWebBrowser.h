#pragma once
// The page view of the catalogue windows: local pages are shown in place, any other address
// goes to the desktop's own handler (a web browser, a mail program).
#include "OxPageDocument.h"
#include "OxPageText.h"

#include <QTextBrowser>
#include <QUrl>

#include <chrono>
#include <optional>

class TOxWebBrowser : public QTextBrowser {
public:
    // Navigation flags: allow autosearch 16; with "do not read from / write to the cache" 28.
    enum { nfAllowAutosearch = 16, nfNoReadFromCache = 4, nfNoWriteToCache = 8 };

    explicit TOxWebBrowser(QWidget* parent = nullptr);

    // 28 for local and script addresses (res://, file://, about:, javascript:, mailto:, in
    // any letter case), else 16.
    static int NavigationFlags(const QString& url);

    // Shows the address. A local file is read (again, when it is the page shown), and laid out
    // whole or refused, before this returns (within PageTimeLimit; the view shows its first
    // lines meanwhile); "about:blank" empties the view; other addresses open outside the
    // program.
    void NavigateWait(const QString& url);
    // Shows the file when it exists (true); else false and the page stays as it was.
    bool NavigateFile(const QString& fileName);

    // The flags of the last navigation (0 before the first).
    int LastFlags() const { return m_lastFlags; }
    // Why the page shown is not shown (None when it is).
    PageRefusal Refusal() const { return m_refusal; }
    // The processor time a page may take to be shown (PageTimeLimit).
    void SetTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }

protected:
    // A local page (QTextBrowser asks for it on every way to it: an address, a link, back,
    // forward, reload) is made apart from the view (MakePage: pages saved by the program are
    // Windows-1250 without a declaration, so bytes that are not UTF-8 are read as
    // Windows-1250), and QTextBrowser is given a blank in its place: Qt's own reading would lay
    // out what it read before anything could bound it. Once QTextBrowser is done with the
    // address, the page made takes the view's place and is laid out there (LayOutPage); a page
    // the view cannot show in bounded time has a line saying so in its place. What a page
    // names is read by TPageResources: pictures and style sheets from regular files only,
    // under the bounds of OxPageDocument.h.
    QVariant loadResource(int type, const QUrl& name) override;

private:
    void ShowMade(const QUrl& url);

    int m_lastFlags = 0;
    PageRefusal m_refusal = PageRefusal::None;
    std::chrono::milliseconds m_timeLimit;
    TPageDocument* m_page = nullptr;   // the document shown, once a page was
    // The page made for the address QTextBrowser is going to, with its time.
    TPageDocument* m_made = nullptr;
    QString m_madeName;
    std::optional<TPageDeadline> m_deadline;
};
