#include "OxWebBrowser.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <QUrl>

#include <utility>

TOxWebBrowser::TOxWebBrowser(QWidget* parent) : QTextBrowser(parent), m_timeLimit(PageTimeLimit)
{
    // Lines end between words only, never within one (a run of 256 characters has a place to
    // end a line made in it): how high a page may be laid out is reckoned so (TPageHeights).
    setWordWrapMode(QTextOption::WordWrap);
    // The scroll bar stays in its place whatever the page's height: Qt lays the page out anew
    // (RelayOut) each time the view's width changes, which it would then do of itself, with no
    // bound, as the scroll bar came and went.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Links inside a page move within it; links elsewhere go through NavigateWait.
    setOpenLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (url.scheme().isEmpty() && !url.fragment().isEmpty() && url.path().isEmpty())
            scrollToAnchor(url.fragment());
        else
            NavigateWait((url.isRelative() ? source().resolved(url) : url).toString());
    });
    // QTextBrowser is done with an address: the page made for it takes the view's place.
    connect(this, &QTextBrowser::sourceChanged, this, &TOxWebBrowser::ShowMade);
}

int TOxWebBrowser::NavigationFlags(const QString& url)
{
    static const char* const local[] = {"res://", "file://", "about:", "javascript:", "mailto:"};
    int flags = nfAllowAutosearch;
    for (const char* prefix : local)
        if (url.startsWith(QLatin1StringView(prefix), Qt::CaseInsensitive))
            return flags | nfNoReadFromCache | nfNoWriteToCache;
    return flags;
}

void TOxWebBrowser::NavigateWait(const QString& url)
{
    m_lastFlags = NavigationFlags(url);
    const QUrl target(url);
    const QString scheme = target.scheme().toLower();
    if (scheme == QLatin1StringView("file")) {
        // A local page is read again when it is named again (it may have been saved anew),
        // as the flags say, with no new place in the history.
        if (target.adjusted(QUrl::RemoveFragment) != source().adjusted(QUrl::RemoveFragment)) {
            setSource(target, QTextDocument::HtmlResource);
            return;
        }
        reload();
        if (target.fragment().isEmpty())
            verticalScrollBar()->setValue(0);
        else
            scrollToAnchor(target.fragment());
        return;
    }
    if (url.compare(QLatin1StringView("about:blank"), Qt::CaseInsensitive) == 0) {
        clearHistory();
        clear();
        m_laidOut = false;
        m_refusal = PageRefusal::None;
        return;
    }
    if (scheme == QLatin1StringView("javascript") || scheme == QLatin1StringView("res"))
        return;  // nothing of the kind runs here
    QDesktopServices::openUrl(target);
}

bool TOxWebBrowser::NavigateFile(const QString& fileName)
{
    if (!QFileInfo(fileName).isFile())
        return false;
    NavigateWait(QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath()).toString());
    return true;
}

QVariant TOxWebBrowser::loadResource(int type, const QUrl& name)
{
    if (type != QTextDocument::HtmlResource && type != QTextDocument::MarkdownResource
        && type != QTextDocument::UnknownResource) {
        // The documents the view shows read through their own resources; this is for any other.
        if (m_page)
            return m_page->Resources().Load(type, name);
        return QByteArray();
    }
    const QUrl url = name.isRelative() ? source().resolved(name) : name;
    m_deadline.emplace(m_timeLimit);
    m_laidOut = false;   // QTextBrowser puts its blank in the page's place
    // Only files: a device or a pipe never ends.
    QByteArray bytes;
    const QString path = url.toLocalFile();
    QFile file(path);
    if (url.isLocalFile() && QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly))
        bytes = file.read(MaxPageBytes + 1);
    delete m_made;
    m_made = new TPageDocument(this);
    m_madeName = QDir::toNativeSeparators(path);
    const QTextDocument* shown = document();
    m_made->setDefaultFont(shown->defaultFont());
    m_made->setDefaultStyleSheet(shown->defaultStyleSheet());
    m_made->setDefaultTextOption(shown->defaultTextOption());
    m_made->setDocumentMargin(shown->documentMargin());
    m_refusal = MakePage(*m_made, bytes, m_madeName, url, *m_deadline);
    // A blank for QTextBrowser to read (nothing at all it would take for a missing page).
    return QStringLiteral(" ");
}

void TOxWebBrowser::ShowMade(const QUrl& url)
{
    if (!m_made)
        return;   // a place on the page shown
    TPageDocument* page = m_made;
    m_made = nullptr;
    const TPageDeadline deadline = *m_deadline;
    TPageDocument* old = m_page;
    m_page = page;
    // The view lays out what it shows first as it is given the page, a step of Qt's from its
    // top: that too only within the height Qt lays out.
    if (m_refusal == PageRefusal::None && !FirstLayoutFits(*page)) {
        m_refusal = PageRefusal::TooLong;
        ShowRefusal(*page, m_refusal, m_madeName);
    }
    m_pageName = m_madeName;
    verticalScrollBar()->setValue(0);
    // Qt lays out the view's first lines anew each time the page's width changes: the page has
    // none till the view gives it its own (with none at all it would be laid out on lines
    // without end as soon as it gets its layout); the scroll bar keeps its place.
    page->setPageSize(QSizeF(0, 0));
    setDocument(page);   // lays out what the view shows first
    delete old;

    if (m_refusal == PageRefusal::None) {
        // The rest in steps, the view drawn again a tenth of a second apart so that its first
        // lines show at once. Nothing else runs meanwhile: Qt would lay out more of the page at
        // a time than a step, past the page's time and height.
        auto due = TPageDeadline::ThreadCpu() + std::chrono::milliseconds(100);
        m_refusal = LayOutPage(*page, deadline, [&] {
            if (TPageDeadline::ThreadCpu() >= due) {
                viewport()->repaint();
                due = TPageDeadline::ThreadCpu() + std::chrono::milliseconds(100);
            }
            if (OnLayoutStep)
                OnLayoutStep();
            return true;
        });
        if (m_refusal != PageRefusal::None)
            ShowRefusal(*page, m_refusal, m_madeName);
    }
    m_laidOut = m_refusal == PageRefusal::None;
    // The scroll bars as the whole page has them, before QTextBrowser takes a place on it again.
    QAbstractTextDocumentLayout* layout = page->documentLayout();
    emit layout->documentSizeChanged(layout->documentSize());
    if (!url.fragment().isEmpty())
        scrollToAnchor(url.fragment());
}

void TOxWebBrowser::resizeEvent(QResizeEvent* e)
{
    // Qt lays the page out anew when the view's width changes only. While changes wait, the
    // page keeps the layout it has, and the view its scroll bars, till they are laid out.
    if (!m_laidOut || document() != m_page || (!m_widthChanged && e->oldSize().width() == e->size().width())) {
        QTextBrowser::resizeEvent(e);
        return;
    }
    m_widthChanged = true;
    QueueRelayOut();
}

void TOxWebBrowser::changeEvent(QEvent* e)
{
    if ((e->type() != QEvent::FontChange && e->type() != QEvent::ApplicationFontChange) || !m_laidOut || document() != m_page) {
        QTextBrowser::changeEvent(e);
        return;
    }
    // What QTextEdit does, but for giving the page the view's font (which lays the whole page
    // out anew, even at the font it has): that waits for the layout of all the changes.
    QAbstractScrollArea::changeEvent(e);
    if (m_relayingOut || font() == m_page->defaultFont())
        return;
    m_fontChanged = true;
    QueueRelayOut();
}

void TOxWebBrowser::QueueRelayOut()
{
    if (m_relayOutQueued)
        return;
    m_relayOutQueued = true;
    // Behind the events queued by then: the other notches of a turn of the wheel, the other
    // steps of a resize, and all that came while the thread laid a page out.
    QMetaObject::invokeMethod(this, [this] { RelayOutChanges(); }, Qt::QueuedConnection);
}

void TOxWebBrowser::ResizeToView()
{
    const QSize view = viewport()->size();
    QResizeEvent e(view, QSize(int(document()->pageSize().width()), view.height()));
    QTextBrowser::resizeEvent(&e);
}

void TOxWebBrowser::RelayOutChanges()
{
    m_relayOutQueued = false;
    const bool widthChanged = std::exchange(m_widthChanged, false);
    const bool fontChanged = std::exchange(m_fontChanged, false);
    if (!m_laidOut || document() != m_page) {
        // No page is laid out since (a line in its place, a blank): Qt lays out what is there.
        if (widthChanged)
            ResizeToView();
        if (fontChanged)
            document()->setDefaultFont(font());
        return;
    }
    const bool widthDiffers = document()->pageSize().width() != viewport()->width();
    const QFont shown = m_page->defaultFont(), next = font();
    if (!widthDiffers && next == shown) {
        if (widthChanged)
            ResizeToView();   // its height only: the scroll bars
        return;
    }
    ++m_relayOuts;
    m_relayingOut = true;
    const TPageDeadline deadline(m_timeLimit);
    const int place = verticalScrollBar()->value();
    PageRefusal refusal = PageRefusal::None;
    bool takeFont = next != shown;
    TPageHeights heights;
    if (takeFont) {
        // How high the page may be laid out at the new font, before Qt lays out anything at it.
        if (!heights.Reckon(*m_page, next, deadline)) {
            refusal = PageRefusal::TooSlow;
        } else {
            std::swap(m_page->Heights(), heights);
            if (!FirstLayoutFits(*m_page)) {
                std::swap(m_page->Heights(), heights);
                takeFont = false;
            }
        }
    }
    if (refusal == PageRefusal::None && (takeFont || widthDiffers)) {
        const bool atNext = takeFont;
        refusal = RelayOut(deadline, [&] {
            if (widthDiffers)
                ResizeToView();
            if (atNext)
                m_page->setDefaultFont(next);
        });
        if (refusal == PageRefusal::TooLong && takeFont) {
            // Not at this font: the page is laid out anew at its own (within the time left).
            std::swap(m_page->Heights(), heights);
            takeFont = false;
            refusal = RelayOut(deadline, [&] { m_page->setDefaultFont(shown); });
        }
    }
    if (refusal == PageRefusal::None && !takeFont && next != shown) {
        // The view keeps the font the page is shown at: its own (the program's would go on to
        // be the larger).
        QFont own = shown;
        own.setResolveMask(QFont::AllPropertiesResolved);
        setFont(own);
        verticalScrollBar()->setValue(place);
    }
    if (refusal != PageRefusal::None) {
        Refuse(refusal);
        if (m_page->defaultFont() != next)
            m_page->setDefaultFont(next);
        if (document()->pageSize().width() != viewport()->width())
            ResizeToView();
    }
    m_relayingOut = false;
}

PageRefusal TOxWebBrowser::RelayOut(const TPageDeadline& deadline, const std::function<void()>& change)
{
    // Qt lays the page out anew at once down to the place the view shows: the view is at the
    // page's top meanwhile, as when it was given the page.
    QScrollBar* bar = verticalScrollBar();
    const int place = bar->value();
    bar->setValue(0);
    change();
    const PageRefusal refusal = LayOutPage(*m_page, deadline, [this] {
        if (OnLayoutStep)
            OnLayoutStep();
        return true;
    });
    if (refusal == PageRefusal::None) {
        QAbstractTextDocumentLayout* layout = m_page->documentLayout();
        emit layout->documentSizeChanged(layout->documentSize());
        bar->setValue(place);
    }
    return refusal;
}

void TOxWebBrowser::Refuse(PageRefusal refusal)
{
    if (refusal == PageRefusal::None)
        return;
    m_refusal = refusal;
    m_laidOut = false;
    ShowRefusal(*m_page, refusal, m_pageName);
    verticalScrollBar()->setValue(0);
}
