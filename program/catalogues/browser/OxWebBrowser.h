#pragma once
// The page view of the catalogue windows: local pages are shown in place, any other address
// goes to the desktop's own handler (a web browser, a mail program).
#include "OxPageText.h"

#include <QList>
#include <QTextBrowser>
#include <QUrl>

#include <chrono>

class TPageDocument;

class TOxWebBrowser : public QTextBrowser {
public:
    // Navigation flags: allow autosearch 16; with "do not read from / write to the cache" 28.
    enum { nfAllowAutosearch = 16, nfNoReadFromCache = 4, nfNoWriteToCache = 8 };

    explicit TOxWebBrowser(QWidget* parent = nullptr);

    // 28 for local and script addresses (res://, file://, about:, javascript:, mailto:, in
    // any letter case), else 16.
    static int NavigationFlags(const QString& url);

    // Shows the address. A local file is read, and laid out whole or refused, before this
    // returns (meanwhile the program repaints and runs what is due; the user's input waits);
    // "about:blank" empties the view; other addresses open outside the program.
    void NavigateWait(const QString& url);
    // Shows the file when it exists (true); else false and the page stays as it was.
    bool NavigateFile(const QString& fileName);

    // The flags of the last navigation (0 before the first).
    int LastFlags() const { return m_lastFlags; }
    // Why the page shown is not shown (None when it is).
    PageRefusal Refusal() const { return m_refusal; }
    // The processor time a page may take to be shown (PageTimeLimit).
    void SetTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }

    // The history is the view's own: each page it shows is made by it (TPageDocument), never
    // read by QTextBrowser, so QTextBrowser's own history (source(), isBackwardAvailable())
    // stays empty.
    void backward() override;
    void forward() override;
    void home() override;
    void reload() override;

protected:
    // Pages saved by the program are Windows-1250 without a declaration: bytes that are not
    // UTF-8 are read as Windows-1250. A page the view cannot show in bounded time is not given
    // to it, or is taken back once its time is up; a line says so in its place (MakePage,
    // LayOutPage). What a page names is read by TPageResources: pictures and style sheets from
    // regular files only, under the bounds of OxPageDocument.h.
    void doSetSource(const QUrl& name, QTextDocument::ResourceType type) override;
    QVariant loadResource(int type, const QUrl& name) override;

private:
    struct Visit {
        QUrl url;
        int hpos = 0, vpos = 0;
    };
    void Go(const QUrl& url);
    void Show(const Visit& visit);
    void Blank();
    Visit Here() const;
    void HistoryChanged();

    int m_lastFlags = 0;
    PageRefusal m_refusal = PageRefusal::None;
    std::chrono::milliseconds m_timeLimit;
    TPageDocument* m_page = nullptr;   // the document shown, once a page was
    QList<Visit> m_back;               // the last is the page shown
    QList<Visit> m_forward;
};
