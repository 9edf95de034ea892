/*
 * Fetches a news file when a check is due and lists the new items in a window whose entries open
 * web addresses. Start() decides and sends the request; the reply's finished signal leads to
 * Done(), which has ParseNews pick the items, stores today's day number and fills the window
 * through LoadNews. A click goes through OpenItem to OpenUrl. The day read in Start() stays in
 * m_lastAccess for the filter in Done(). A failed download or parse is traced, without a box.
 */
#include "Q7CInfo.h"

#include <Q7CConfig.h>
#include <Q7CReg.h>
#include <Q7CUtil.h>
#include <Q7CXml.h>
#include <q7/exception.h>

#include <QDate>
#include <QDesktopServices>
#include <QHeaderView>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <pugixml.hpp>


namespace {

const QString kRootText = QStringLiteral("Informacje ...");
constexpr int kUrlRole = Qt::UserRole;

// Guards both the address that is fetched and the one a click opens: a file: address is refused,
// and so is text without a scheme.
bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

}

// 30 December 1899 gives 0 and 1 January 1900 gives 2.
int TodayDayNumber()
{
    return int(QDate::currentDate().toJulianDay() - QDate(1899, 12, 30).toJulianDay());
}

bool ParseNews(const QByteArray& xml, int lastAccess, QList<TQ7CNewsItem>& items, QString& reason)
{
    items.clear();
    // The file comes from elsewhere: read in the encoding it declares (none: UTF-8, by the
    // rules of XML), as Windows-1250 bytes whose values the XML readers decode.
    QByteArray bytes;
    pugi::xml_document doc;
    try {
        const TXmlEncoding encoding = XmlEncodingOf(xml, QString(), TXmlCharset::Utf8);
        bytes = encoding.Kind == TXmlCharset::Cp1250 ? xml
                                                      : XmlTextAsCp1250(XmlDecodeText(xml, encoding, QString()), QString());
        // parse_escapes is off because pugixml would write character reference 322 (ł) as two
        // UTF-8 bytes into text that is Windows-1250. Naming encoding_utf8 makes it take the bytes
        // as they are, with no guess and no conversion.
        const pugi::xml_parse_result r = doc.load_buffer(bytes.constData(), size_t(bytes.size()),
                                                         pugi::parse_default & ~pugi::parse_escapes,
                                                         pugi::encoding_utf8);
        if (!r || !doc.document_element()) {
            reason = r ? XmlStatusReason(int(pugi::status_no_document_element)) : XmlStatusReason(int(r.status));
            return false;
        }
        CheckXmlDepth(doc, XmlMaxDepth, bytes, QString());
    } catch (const EXmlError& e) {
        reason = e.message();
        return false;
    }
    for (const pugi::xml_node& info : XmlElementsByTagName(doc, "INFO")) {
        TQ7CNewsItem item;
        item.Day = GetXmlAttrInt(info, "day");
        // With lastAccess 100, day 100 is dropped and 101 is kept; day 0 or below is kept whatever
        // lastAccess is.
        if (item.Day >= 1 && item.Day <= lastAccess)
            continue;
        item.Url = GetXmlAttr(info, "url").trimmed();
        item.Text = GetXmlAttr(info, "text");
        items.append(item);
    }
    return true;
}

TFQ7CInfo::TFQ7CInfo(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("FQ7CInfo"));
    setWindowTitle(QStringLiteral("Informacje ...."));
    resize(490, 288);
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("tvInfo"));
    m_tree->setHeaderHidden(true);
    m_tree->setFont(QFont(QStringLiteral("Tahoma"), 11));
    layout->addWidget(m_tree);
    auto* close = new QPushButton(QStringLiteral("&Zamknij"), this);
    close->setObjectName(QStringLiteral("bnClose"));
    // Hides and does not delete: TQ7CNewsCheck keeps the pointer and fills the same window again.
    QObject::connect(close, &QPushButton::clicked, this, &QWidget::hide);
    layout->addWidget(close, 0, Qt::AlignHCenter);
    OpenUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    // The item under the mouse opens, not the one selected before the click.
    QObject::connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) { OpenItem(item); });
}

bool TFQ7CInfo::LoadNews(const QList<TQ7CNewsItem>& items)
{
    m_tree->clear();
    m_urls.clear();
    if (items.isEmpty())
        return false;
    auto* root = new QTreeWidgetItem(m_tree, {kRootText});
    for (const TQ7CNewsItem& item : items) {
        auto* child = new QTreeWidgetItem(root, {item.Text});
        // Taken before the append, so it is the index the address is about to get, 0 for the first
        // item. OpenItem looks it up in m_urls, which is why both are cleared together.
        child->setData(0, kUrlRole, int(m_urls.size()));
        m_urls.append(item.Url);
    }
    return true;
}

void TFQ7CInfo::OpenItem(QTreeWidgetItem* item)
{
    if (!item || !item->parent())
        return;
    const int index = item->data(0, kUrlRole).toInt();
    const QUrl url(m_urls.value(index));
    if (!isWebAddress(url)) {
        TraceOut(QStringLiteral("Informacje: pominięty adres <") + m_urls.value(index) + u'>');
        return;
    }
    if (OpenUrl)
        OpenUrl(url);
}

void TFQ7CInfo::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_tree->expandAll();
    if (parentWidget())
        move(parentWidget()->geometry().center() - rect().center());
}

TQ7CNewsCheck::TQ7CNewsCheck(QWidget* parent) : QObject(parent), m_parent(parent), m_net(new QNetworkAccessManager(this))
{
    m_net->setProxy(QNetworkProxy::NoProxy);
}

QString TQ7CNewsCheck::NewsUrl()
{
    // A setting that cannot be read gives an empty address, which Start() takes as no check.
    try {
        return SettingsStore.ReadMachineString(QStringLiteral("NewsUrl")).trimmed();
    } catch (const q7::Exception& e) {
        TraceOut(QStringLiteral("NewsUrl: ") + e.message());
        return {};
    }
}

bool TQ7CNewsCheck::Start()
{
    if (m_reply)
        return false;
    m_lastAccess = SettingsStore.ReadLastInfoAccess();
    bool isNumber = false;
    const QString setting = ConfigValue(QStringLiteral("Internet")).trimmed();
    int internet = setting.toInt(&isNumber);
    // Text that is no number, an empty setting included, counts as 1 and lets the check run; 0 or
    // 2 switches it off.
    if (!isNumber)
        internet = 1;
    // With today 1000, a last access on 996 stops the check and one on 995 lets it run.
    if (internet != 1 || m_lastAccess >= Today() - 4)
        return false;
    const QUrl url(NewsUrl());
    if (!isWebAddress(url))
        return false;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Q7Ctrl"));
    request.setTransferTimeout(TimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    m_reply = m_net->get(request);
    // abort() makes the reply finish with an error, so an answer that is too long ends in Done()
    // like a failed download.
    QObject::connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        if (received > MaxBytes && m_reply)
            m_reply->abort();
    });
    QObject::connect(m_reply, &QNetworkReply::finished, this, [this] { Done(); });
    return true;
}

void TQ7CNewsCheck::Done()
{
    QNetworkReply* reply = m_reply;
    // Cleared first, so Running() is false and a new Start() is possible by the time Finished is
    // called. The reply is deleted later because this runs inside its own signal.
    m_reply = nullptr;
    reply->deleteLater();
    const QByteArray bytes = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    if (reply->error() != QNetworkReply::NoError || bytes.size() > MaxBytes) {
        TraceOut(QStringLiteral("Informacje: ") + reply->errorString());
    } else {
        QList<TQ7CNewsItem> items;
        QString reason;
        if (!ParseNews(bytes, m_lastAccess, items, reason)) {
            TraceOut(QStringLiteral("Informacje: niepoprawny XML (") + reason + u')');
        } else {
            try {
                // Written for an empty list too, but not after a failed download or parse, so the
                // next Start() may try again. If the write throws, that is traced and the news is
                // still shown.
                SettingsStore.WriteLastInfoAccess(Today());
            } catch (const q7::Exception& e) {
                TraceOut(QStringLiteral("LastIAccess: ") + e.message());
            }
            if (!items.isEmpty()) {
                if (!m_window)
                    m_window = new TFQ7CInfo(m_parent);
                m_window->LoadNews(items);
                m_window->show();
            }
        }
    }
    if (Finished)
        Finished();
}
