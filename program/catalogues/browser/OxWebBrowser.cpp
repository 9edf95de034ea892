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
    if (type != QTextDocument::HtmlResource || !name.isLocalFile())
        return QTextBrowser::loadResource(type, name);
    QFile file(name.toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return LocalPageForView(file.readAll(), QDir::toNativeSeparators(name.toLocalFile()));
}
