// The news check against a small HTTP server on 127.0.0.1, and the news window.
#include "shelltest.h"

#include <testenv.h>

#include <Q7CConfig.h>
#include <Q7CInfo.h>
#include <Q7CReg.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTreeWidget>
#include <QUrl>

using namespace shelltest;

namespace {

// Answers every request with the status and body set; silent: answers nothing.
class NewsServer {
public:
    // No port is given to listen, so the system picks a free one and url() reads it back. The
    // slots run on the test's own thread, so a request is answered only while check() turns the
    // event loop.
    NewsServer()
    {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // The head can come in several pieces. Nothing is counted or answered until
                    // the blank line that ends it has arrived.
                    request += s->readAll();
                    if (!request.contains("\r\n\r\n"))
                        return;
                    // Counted before the silent test, so a request left without an answer shows
                    // here too.
                    ++requests;
                    // The connection stays open with no reply, so the check can end only by its
                    // own time-out.
                    if (silent)
                        return;
                    s->write("HTTP/1.1 " + status + "\r\nContent-Type: text/xml\r\nContent-Length: " +
                             QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    // Closes only after the bytes written above have gone out.
                    s->disconnectFromHost();
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/news.xml").arg(server.serverPort()); }

    QTcpServer server;
    QByteArray status = "200 OK";
    QByteArray body;
    bool silent = false;
    QByteArray request;
    int requests = 0;
};

QByteArray newsXml(int day)
{
    // Three items: day 0, the day asked for (inside a GROUP), and a day that is no number with a
    // file address. Byte B3 is "ł" in Windows-1250, so the text comes out right only if the
    // declared encoding is followed.
    return QByteArray("<?xml version=\"1.0\" encoding=\"Windows-1250\"?>\r<NEWS>\r"
                      "<INFO day=\"0\" url=\"http://example.invalid/zawsze\" text=\"Zawsze nowe\"/>\r"
                      "<GROUP><INFO day=\"") + QByteArray::number(day) +
           "\" url=\"https://example.invalid/nowa\" text=\"Nowa wersja \xB3\"/></GROUP>\r"
           "<INFO day=\"oops\" url=\"file:///etc/passwd\" text=\"Plik\"/>\r</NEWS>\r";
}

class NewsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SettingsStore.WriteMachineString(QStringLiteral("NewsUrl"), server.url());
        config.LoadValues();
        FQ7CConfig = &config;
    }
    // config is a member of the fixture and goes with it, so the global pointer must not outlive
    // the test.
    void TearDown() override { FQ7CConfig = nullptr; }

    // Runs a check; true when a download was started (and then waits for its end). The
    // download's own time-out is generous unless a case is about it: a busy machine answers late.
    bool check(int timeoutMs = q7test::kPatienceMs)
    {
        // Kept in a member after the return, so that a test can still ask for its window. The next
        // call replaces it.
        check_ = std::make_unique<TQ7CNewsCheck>(&parent);
        // Read through the fixture at the time of the call, so day counts rest on the fixed number
        // and not on the clock.
        check_->Today = [this] { return today; };
        check_->TimeoutMs = timeoutMs;
        bool finished = false;
        check_->Finished = [&] { finished = true; };
        if (!check_->Start())
            return false;
        // Longer than the check's own time-out by kPatienceMs, so with 300 ms the check has to
        // report its end itself well before this loop gives up.
        QDeadlineTimer deadline(timeoutMs + q7test::kPatienceMs);
        while (!finished && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(finished);
        return true;
    }

    q7test::ScopedRegistryDir reg;
    NewsServer server;
    TQ7CConfig config;
    QWidget parent;
    std::unique_ptr<TQ7CNewsCheck> check_;
    int today = 46000;
};

}

TEST_F(NewsTest, ChecksOnlyAfterFiveDays)
{
    server.body = newsXml(today);
    // Four days back, 45996, is too soon; five days back, 45995, is enough.
    SettingsStore.WriteLastInfoAccess(today - 4);
    EXPECT_FALSE(check());
    EXPECT_EQ(server.requests, 0);
    SettingsStore.WriteLastInfoAccess(today - 5);
    EXPECT_TRUE(check());
    EXPECT_EQ(server.requests, 1);
    EXPECT_TRUE(server.request.contains("User-Agent: Q7Ctrl\r\n"));
    EXPECT_EQ(SettingsStore.ReadLastInfoAccess(), today);
}

TEST_F(NewsTest, SwitchedOffOrNoAddressDownloadsNothing)
{
    // Ten days back, so the date is never what stops the check here.
    SettingsStore.WriteLastInfoAccess(today - 10);
    config.Values[config.IndexOf(QStringLiteral("Internet"))] = QStringLiteral("0");
    EXPECT_FALSE(check());
    config.Values[config.IndexOf(QStringLiteral("Internet"))] = QStringLiteral("1");
    SettingsStore.WriteMachineString(QStringLiteral("NewsUrl"), QString());
    EXPECT_FALSE(check());
    SettingsStore.WriteMachineString(QStringLiteral("NewsUrl"), QStringLiteral("file:///etc/hosts"));
    EXPECT_FALSE(check());
    EXPECT_EQ(server.requests, 0);
    EXPECT_EQ(SettingsStore.ReadLastInfoAccess(), today - 10);
}

TEST_F(NewsTest, NewItemsByDay)
{
    // With today at 46000 this is 45993: an item of day 45994 is listed, one of 45993 is not, and
    // a negative day is listed like day 0.
    const int last = today - 7;
    struct Case {
        int day;
        QStringList listed;
    };
    // Day 0 and a bad number always; a day after the last check is new, the day itself not.
    const Case cases[] = {
        {last + 1, {"Zawsze nowe", "Nowa wersja ł", "Plik"}},
        {last, {"Zawsze nowe", "Plik"}},
        {-3, {"Zawsze nowe", "Nowa wersja ł", "Plik"}},
    };
    for (const Case& c : cases) {
        // A finished check writes today's date, and the next one would then not start, so each
        // case sets it back.
        SettingsStore.WriteLastInfoAccess(last);
        server.body = newsXml(c.day);
        ASSERT_TRUE(check());
        TFQ7CInfo* w = check_->Window();
        ASSERT_NE(w, nullptr) << c.day;
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Informacje ...."));
        QTreeWidgetItem* root = w->Tree()->topLevelItem(0);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->text(0), QStringLiteral("Informacje ..."));
        EXPECT_TRUE(root->isExpanded());
        QStringList listed;
        // The item inside GROUP is expected directly under the root, in document order.
        for (int i = 0; i < root->childCount(); ++i)
            listed << root->child(i)->text(0);
        EXPECT_EQ(listed, c.listed) << c.day;
    }
}

TEST_F(NewsTest, NothingNewWritesTheDateWithoutAWindow)
{
    SettingsStore.WriteLastInfoAccess(today - 6);
    server.body = "<?xml version=\"1.0\"?><NEWS><INFO day=\"5\" url=\"http://a.invalid/\" text=\"Stare\"/></NEWS>";
    ASSERT_TRUE(check());
    EXPECT_EQ(check_->Window(), nullptr);
    EXPECT_EQ(SettingsStore.ReadLastInfoAccess(), today);
}

TEST_F(NewsTest, FailedAnswersLeaveTheDate)
{
    struct Case {
        QByteArray status;
        QByteArray body;
        bool silent;
    };
    // The oversized body is well-formed XML, as blanks may precede the root element, so only its
    // length can make it fail.
    const Case cases[] = {
        {"404 Not Found", "<html/>", false},
        {"200 OK", "to nie jest XML <", false},
        {"200 OK", QByteArray(int(TQ7CNewsCheck::MaxBytes) + 10, ' ') + "<NEWS/>", false},
        {"200 OK", "", true},
    };
    for (const Case& c : cases) {
        SettingsStore.WriteLastInfoAccess(today - 9);
        server.status = c.status;
        server.body = c.body;
        server.silent = c.silent;
        // Only the silent case is meant to run out of time; the others get the long limit, so that
        // a slow machine is not taken for a failure.
        ASSERT_TRUE(check(c.silent ? 300 : q7test::kPatienceMs));
        EXPECT_EQ(SettingsStore.ReadLastInfoAccess(), today - 9) << c.status.constData();
        EXPECT_EQ(check_->Window(), nullptr);
    }
}

TEST(NewsWindow, ClickOpensTheItemUnderTheMouseOnlyForWebAddresses)
{
    TFQ7CInfo w;
    QList<QUrl> opened;
    // Collects the addresses in place of opening them.
    w.OpenUrl = [&](const QUrl& u) { opened << u; };
    ASSERT_TRUE(w.LoadNews({{0, QStringLiteral("http://a.invalid/1"), QStringLiteral("Pierwsza")},
                            {0, QStringLiteral("file:///etc/passwd"), QStringLiteral("Plik")},
                            {0, QStringLiteral("https://a.invalid/3"), QStringLiteral("Trzecia")}}));
    w.show();
    QTreeWidgetItem* root = w.Tree()->topLevelItem(0);
    // Something else selected first: the click still opens the clicked item.
    w.Tree()->setCurrentItem(root->child(0));
    // The root has no address and the second item has a file address, so four clicks leave two
    // entries, in click order.
    emit w.Tree()->itemClicked(root->child(2), 0);
    emit w.Tree()->itemClicked(root, 0);
    emit w.Tree()->itemClicked(root->child(1), 0);
    emit w.Tree()->itemClicked(root->child(0), 0);
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(QStringLiteral("https://a.invalid/3")), QUrl(QStringLiteral("http://a.invalid/1"))}));
    EXPECT_FALSE(w.LoadNews({}));
}
