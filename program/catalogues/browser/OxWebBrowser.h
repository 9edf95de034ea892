#pragma once
// The page view of the catalogue windows: local pages are shown in place, any other address
// goes to the desktop's own handler (a web browser, a mail program).
#include "OxPageDocument.h"
#include "OxPageText.h"

#include <QTextBrowser>
#include <QUrl>

#include <chrono>
#include <functional>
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
    // The processor time a page may take to be shown, and each time it is laid out anew
    // (PageTimeLimit).
    void SetTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }
    // How many times the page shown was laid out anew (each of any number of changes at once),
    // and whether changes wait to be (RelayOutChanges).
    int RelayOuts() const { return m_relayOuts; }
    bool RelayOutPending() const { return m_relayOutQueued; }
    // Runs between the steps of every layout of a page (the tests deliver changes meanwhile).
    std::function<void()> OnLayoutStep;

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
    // Qt lays the page out anew, from its top and with no bound, whenever the view's width
    // changes (a resize, a style's frame) and whenever its font does (a zoom: Ctrl and the
    // wheel, zoomIn, zoomOut; the view's or the program's font): the view lays the page shown
    // out anew itself, as it did the first time and within a time limit of its own
    // (RelayOutChanges), or gives the page's place to the line saying why it is not shown. A
    // font at which the page would be laid out higher than MaxPageHeight is not taken: the
    // view keeps the one the page is shown at. Such a change is not laid out at once: the page
    // keeps its layout until the events that came meanwhile (the notches of a turn of the
    // wheel, the steps of a resize, those that came while a page was laid out) are handled,
    // and all of them are laid out once, within one time limit.
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void ShowMade(const QUrl& url);
    // The changes that came since the page was last laid out, laid out at once.
    void QueueRelayOut();
    void RelayOutChanges();
    // Qt's own handling of a resize, from the width the page is laid out at to the view's.
    void ResizeToView();
    // Qt's own handling of a change that lays the page out anew (change: Qt lays out its first
    // lines there, as when it was given the page), then the rest of the page laid out in the
    // steps and within the time of its first layout (LayOutPage), the view at its place on the
    // page again. The refusal, if any: the page is then laid out in part.
    PageRefusal RelayOut(const TPageDeadline& deadline, const std::function<void()>& change);
    // The line in the place of the page shown.
    void Refuse(PageRefusal refusal);

    int m_lastFlags = 0;
    PageRefusal m_refusal = PageRefusal::None;
    std::chrono::milliseconds m_timeLimit;
    TPageDocument* m_page = nullptr;   // the document shown, once a page was
    // The page shown is laid out whole (not a blank, nor a line in its place), and its name.
    bool m_laidOut = false;
    QString m_pageName;
    // The page made for the address QTextBrowser is going to, with its time.
    TPageDocument* m_made = nullptr;
    QString m_madeName;
    std::optional<TPageDeadline> m_deadline;
    // Changes waiting for RelayOutChanges, queued once.
    bool m_widthChanged = false;
    bool m_fontChanged = false;
    bool m_relayOutQueued = false;
    bool m_relayingOut = false;
    int m_relayOuts = 0;
};
