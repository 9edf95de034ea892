#include "OxWebBrowser.h"

#include "OxPageDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QScrollBar>
#include <QTextDocument>
#include <QUrl>

TOxWebBrowser::TOxWebBrowser(QWidget* parent) : QTextBrowser(parent), m_timeLimit(PageTimeLimit)
{
    // Links inside a page move within it; links elsewhere go through NavigateWait, a link
    // beside the page found beside it.
    setOpenLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (url.scheme().isEmpty() && !url.fragment().isEmpty() && url.path().isEmpty())
            scrollToAnchor(url.fragment());
        else
            NavigateWait((url.isRelative() && !m_back.isEmpty() ? m_back.last().url.resolved(url) : url).toString());
    });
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
        Go(target);
        return;
    }
    if (url.compare(QLatin1StringView("about:blank"), Qt::CaseInsensitive) == 0) {
        m_back.clear();
        m_forward.clear();
        Blank();
        HistoryChanged();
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

void TOxWebBrowser::doSetSource(const QUrl& name, QTextDocument::ResourceType)
{
    const QUrl url = name.isRelative() && !m_back.isEmpty() ? m_back.last().url.resolved(name) : name;
    if (url.isLocalFile())
        Go(url);
    else if (url.isValid())
        NavigateWait(url.toString());
}

void TOxWebBrowser::Go(const QUrl& url)
{
    if (!m_back.isEmpty()) {
        // A page named again is read again (it may have been saved anew), with no new visit.
        if (m_back.last().url == url) {
            Show({url, 0, 0});
            return;
        }
        m_back.last() = Here();
    }
    m_back.append({url, 0, 0});
    m_forward.clear();
    Show(m_back.last());
    HistoryChanged();
}

void TOxWebBrowser::backward()
{
    if (m_back.size() <= 1)
        return;
    m_back.last() = Here();
    m_forward.append(m_back.takeLast());
    Show(m_back.last());
    HistoryChanged();
}

void TOxWebBrowser::forward()
{
    if (m_forward.isEmpty())
        return;
    if (!m_back.isEmpty())
        m_back.last() = Here();
    m_back.append(m_forward.takeLast());
    Show(m_back.last());
    HistoryChanged();
}

void TOxWebBrowser::home()
{
    if (!m_back.isEmpty())
        Go(m_back.first().url);
}

void TOxWebBrowser::reload()
{
    if (!m_back.isEmpty())
        Show(Here());
}

TOxWebBrowser::Visit TOxWebBrowser::Here() const
{
    return {m_back.isEmpty() ? QUrl() : m_back.last().url, horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

void TOxWebBrowser::HistoryChanged()
{
    emit backwardAvailable(m_back.size() > 1);
    emit forwardAvailable(!m_forward.isEmpty());
    emit historyChanged();
}

void TOxWebBrowser::Blank()
{
    auto* page = new TPageDocument(this);
    page->setDefaultFont(document()->defaultFont());
    TPageDocument* old = m_page;
    m_page = page;
    setDocument(page);
    delete old;
    m_refusal = PageRefusal::None;
}

void TOxWebBrowser::Show(const Visit& visit)
{
    const TPageDeadline deadline(m_timeLimit);
    const QString path = visit.url.toLocalFile();
    const QString name = QDir::toNativeSeparators(path);
    // Only files: a device or a pipe never ends.
    QByteArray bytes;
    QFile file(path);
    if (QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly))
        bytes = file.read(MaxPageBytes + 1);
    file.close();

    // The page is made apart and given to the view as a whole: Qt's own reading would lay out
    // what it read before anything could bound it.
    auto* page = new TPageDocument(this);
    const QTextDocument* shown = document();
    page->setDefaultFont(shown->defaultFont());
    page->setDefaultStyleSheet(shown->defaultStyleSheet());
    page->setDefaultTextOption(shown->defaultTextOption());
    page->setDocumentMargin(shown->documentMargin());
    m_refusal = MakePage(*page, bytes, name, visit.url, deadline);
    TPageDocument* old = m_page;
    m_page = page;
    setDocument(page);   // lays out what the view shows first
    delete old;

    if (m_refusal == PageRefusal::None) {
        // The rest in steps; meanwhile the program repaints and runs what is due, and should it
        // show another page in this view, this one is left as it is.
        // (A tenth of a second apart: each time the view draws itself again.)
        const QPointer<TOxWebBrowser> self(this);
        const QPointer<TPageDocument> laying(page);
        auto due = TPageDeadline::ThreadCpu() + std::chrono::milliseconds(100);
        const bool whole = LayOutPage(*page, deadline, [&] {
            if (TPageDeadline::ThreadCpu() < due)
                return true;
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            due = TPageDeadline::ThreadCpu() + std::chrono::milliseconds(100);
            return self && laying && m_page == laying;
        });
        if (!self || !laying || m_page != laying)
            return;
        if (!whole) {
            m_refusal = PageRefusal::TooSlow;
            ShowRefusal(*page, m_refusal, name);
        }
    }
    // The scroll bars as the whole page has them, before a place on it is taken again.
    QAbstractTextDocumentLayout* layout = page->documentLayout();
    emit layout->documentSizeChanged(layout->documentSize());
    if (!visit.url.fragment().isEmpty()) {
        scrollToAnchor(visit.url.fragment());
    } else {
        horizontalScrollBar()->setValue(visit.hpos);
        verticalScrollBar()->setValue(visit.vpos);
    }
    emit sourceChanged(visit.url);
}

QVariant TOxWebBrowser::loadResource(int type, const QUrl& name)
{
    // The documents the view shows read through their own resources; this is for any other.
    if (m_page)
        return m_page->Resources().Load(type, name);
    return QByteArray();
}
