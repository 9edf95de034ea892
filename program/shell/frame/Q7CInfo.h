#pragma once
// The news check: at most once in five days, when the setting "Internet" allows it, a small XML
// news file is fetched from the address of the machine setting "NewsUrl" (empty: no check) and
// its new items are listed in the window "Informacje ....". A click opens an item's address.
#include <QDialog>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QTreeWidget;
class QTreeWidgetItem;
class QUrl;

struct TQ7CNewsItem {
    int Day = 0;
    QString Url;
    QString Text;
};

// The items of a news text that count as new after lastAccess (day < 1 or day > lastAccess).
// False when the text is not XML (reason set); true with the list (possibly empty) otherwise.
bool ParseNews(const QByteArray& xml, int lastAccess, QList<TQ7CNewsItem>& items, QString& reason);

// Today as the program counts days (from 30 December 1899).
int TodayDayNumber();

class TFQ7CInfo : public QDialog {
public:
    explicit TFQ7CInfo(QWidget* parent = nullptr);

    // Fills the tree; true when at least one item was listed.
    bool LoadNews(const QList<TQ7CNewsItem>& items);
    QTreeWidget* Tree() const { return m_tree; }
    const QStringList& Urls() const { return m_urls; }

    // Opens the item's address: only http and https; the root opens nothing.
    void OpenItem(QTreeWidgetItem* item);
    // What opens an address (the desktop's browser unless a test puts another).
    std::function<void(const QUrl&)> OpenUrl;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QTreeWidget* m_tree;
    QStringList m_urls;
};

// One news check. Start() decides and, when due, downloads asynchronously; the window (owned
// by parent) is shown when new items came. LastIAccess is written only after an answer that
// parsed as news XML.
class TQ7CNewsCheck : public QObject {
public:
    explicit TQ7CNewsCheck(QWidget* parent);

    // Today's day number (tests set another).
    std::function<int()> Today = TodayDayNumber;
    // Longest wait for the whole answer.
    int TimeoutMs = 10000;
    static constexpr qint64 MaxBytes = 1 << 20;

    // False when no download was started (switched off, checked lately, no address).
    bool Start();
    bool Running() const { return m_reply != nullptr; }
    // The window made by the last check that listed items; none otherwise.
    TFQ7CInfo* Window() const { return m_window; }
    // Called when a started check has ended, whatever came of it.
    std::function<void()> Finished;

    static QString NewsUrl();

private:
    void Done();
    QWidget* m_parent;
    QNetworkAccessManager* m_net;
    QNetworkReply* m_reply = nullptr;
    int m_lastAccess = 0;
    TFQ7CInfo* m_window = nullptr;
};
