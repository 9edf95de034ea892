#include "OxWebBrowser.h"

#include "OxPageText.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextDocument>
#include <QUrl>

TOxWebBrowser::TOxWebBrowser(QWidget* parent) : QTextBrowser(parent)
{
    // Links inside a page move within it; links elsewhere go through NavigateWait.
    setOpenLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (url.scheme().isEmpty() && !url.fragment().isEmpty() && url.path().isEmpty())
            scrollToAnchor(url.fragment());
        else
            NavigateWait(url.toString());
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
        setSource(target, QTextDocument::HtmlResource);
        return;
    }
    if (url.compare(QLatin1StringView("about:blank"), Qt::CaseInsensitive) == 0) {
        clearHistory();
        clear();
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
    const QUrl url = name.isRelative() && m_pageUrl.isValid() ? m_pageUrl.resolved(name) : name;
    if (!url.isLocalFile())
        return QTextBrowser::loadResource(type, name);
    // Nothing, as the document takes it: for no value at all it reads the file itself.
    const QVariant nothing = type == QTextDocument::HtmlResource ? QVariant() : QVariant(QByteArray());
    // Only files: a device or a pipe never ends.
    const QString path = url.toLocalFile();
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return nothing;
    if (type == QTextDocument::HtmlResource) {
        TPageMeasure measure;
        const QString shown = LocalPageForView(file.read(MaxPageBytes + 1), QDir::toNativeSeparators(path), &measure);
        m_pageUrl = url;
        m_pageLevels = measure.ElementLevels;
        m_whiteSpaceWork = measure.WhiteSpaceWork;
        m_workLeft = MaxPageWork - measure.Work;
        return shown;
    }
    if (type != QTextDocument::StyleSheetResource)
        return file.readAll();
    const QByteArray bytes = file.read(MaxPageBytes + 1);
    const QString css = QString::fromUtf8(bytes);
    qint64 work = bytes.size() + StyleRulesOf(css) * m_pageLevels / 2 * StyleRuleWork;
    // A sheet may keep white space as written anywhere, or make any element an empty paragraph.
    if (css.contains(u'\\') || css.contains(QLatin1StringView("space"), Qt::CaseInsensitive)
        || css.contains(QLatin1StringView("paragraph"), Qt::CaseInsensitive))
        work += m_whiteSpaceWork;
    if (bytes.size() > MaxPageBytes || work > m_workLeft)
        return nothing;
    m_workLeft -= work;
    m_whiteSpaceWork = 0;   // counted once
    return bytes;
}
