// The next start on the same home. The user has copied the list of old catalogues into the
// folder of "Folder bazy KNR" (the old catalogue files went there during the day), and the
// maker's news answers from a server: the start offers the catalogues in "Aktualizacja listy
// katalogów" and shows the news in "Informacje ....".
#include "scenario.h"

#include <KnrFixture.h>
#include <Q7CConfig.h>
#include <Q7CData.h>
#include <Q7CDataSql.h>
#include <Q7CInfo.h>
#include <Q7CNaks.h>
#include <Q7CNodes.h>
#include <Q7CPosPanel.h>
#include <Q7CReg.h>
#include <screenshots.h>

#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTreeWidget>

namespace scenario {

namespace {

// The maker's news file, served over HTTP on this machine.
class NewsServer : public QObject {
public:
    NewsServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    m_request += s->readAll();
                    if (!m_request.contains("\r\n\r\n"))
                        return;
                    ++Requests;
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + QByteArray::number(Body.size())
                             + "\r\nConnection: close\r\n\r\n" + Body);
                    s->disconnectFromHost();
                });
            }
        });
    }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/informacje.xml").arg(m_server.serverPort()); }
    QByteArray Body;
    int Requests = 0;

private:
    QTcpServer m_server;
    QByteArray m_request;
};

const QString kOld = QStringLiteral("KNR STARY");

void NextStart(Day& d)
{
    ASSERT_TRUE(d.WaitUntil([&] { return d.main->StartupDone(); }));
    EXPECT_TRUE(d.main->isVisible());
    ASSERT_NE(d.main->DataSql(), nullptr);
    EXPECT_TRUE(d.main->DataSql()->Q7CDatabase.Connected());
    EXPECT_TRUE(d.main->EstimateWindows().isEmpty());
    EXPECT_EQ(d.NewBoxes(), QStringList());
}

// "Aktualizacja listy katalogów" came up at the start with the old catalogue as new; accepted,
// the catalogue is chosen in F11 like any other and its table goes into an estimate.
void CatalogueListUpdate(Day& d)
{
    EXPECT_EQ(d.remembered.value(QStringLiteral("update-title")), QStringLiteral("Aktualizacja listy katalogów"));
    EXPECT_EQ(d.remembered.value(QStringLiteral("update-rows")),
              QStringLiteral("STARY\n[KNR STARY]|Katalog STARY\nWyd wydanie: 1 wersja: 1.0|Nowy"));
    d.Trigger(QStringLiteral("FileNew"));
    TMDIChild* w = d.Active();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(d.Select(w, w->TreeView()->topLevelItem(0)));
    d.main->SetKnrSymbol(QString());
    QStringList offered;
    d.modal->steps << [&](QDialog& dialog) {
        auto* tree = Child<QTreeWidget>(dialog, "tvKnr");
        ASSERT_NE(tree, nullptr);
        QTreeWidgetItem* active = tree->topLevelItem(1);
        for (int i = 0; i < active->childCount(); ++i)
            offered << active->child(i)->text(0);
        for (int i = 0; i < active->childCount(); ++i)
            if (active->child(i)->text(0).startsWith(kOld + u' '))
                tree->setCurrentItem(active->child(i));
        q7test::SaveScreenshot(dialog, QStringLiteral("old-catalogue-chosen"));
        Child<QPushButton>(dialog, "btnOk")->click();
    };
    d.TriggerInWindow(QStringLiteral("actF11"));
    EXPECT_TRUE(offered.contains(QStringLiteral("KNR STARY Katalog STARY (1)"))) << S(offered.join(u'|'));
    EXPECT_TRUE(offered.contains(QStringLiteral("PRZ-01 Katalog przykładowy: drobne roboty remontowe (dane zmyślone do nauki programu) (2024)")))
        << S(offered.join(u'|'));
    ASSERT_TRUE(w->NewPositionMode());
    EXPECT_EQ(w->PosPanel()->edCatalog->text(), kOld);
    QLineEdit* table = w->PosPanel()->edTable;
    table->setText(QStringLiteral("010101"));
    emit table->textEdited(table->text());
    PressKey(table, Qt::Key_Return);
    EXPECT_EQ(d.NewBoxes(), QStringList());
    ASSERT_FALSE(w->NewPositionMode());
    auto* position = dynamic_cast<TQ7DatNode*>(w->CurNode());
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->Title, QStringLiteral("Wykop ręczny"));
    const QStringList rows = InputRows(w);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows.first().startsWith(QStringLiteral("M|0000777-0|"))) << S(rows.first());
    w->Data().SetModified(false);
}

// The news of the maker's server in "Informacje ....": the new items listed, a click opens its
// address, and the day of the check is kept so that the next start does not ask again.
void NewsCheck(Day& d)
{
    TFQ7CInfo* info = nullptr;
    EXPECT_TRUE(d.WaitUntil([&] {
        info = d.main->findChild<TFQ7CInfo*>(QStringLiteral("FQ7CInfo"));
        return info && info->isVisible();
    }));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->windowTitle(), QStringLiteral("Informacje ...."));
    QTreeWidget* tree = info->Tree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* root = tree->topLevelItem(0);
    EXPECT_EQ(root->text(0), QStringLiteral("Informacje ..."));
    QStringList items;
    for (int i = 0; i < root->childCount(); ++i)
        items << root->child(i)->text(0);
    EXPECT_EQ(items, (QStringList{QStringLiteral("Nowy katalog przykładowy"), QStringLiteral("Zawsze aktualne")}));
    q7test::SaveScreenshot(*info, QStringLiteral("news"));
    UrlRecorder browser;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    tree->setCurrentItem(root->child(0));
    info->OpenItem(root->child(0));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_EQ(browser.opened, QList<QUrl>{QUrl(QStringLiteral("https://przyklad.invalid/katalog"))});
    EXPECT_EQ(SettingsStore.ReadLastInfoAccess(), TodayDayNumber());
    Child<QPushButton>(*info, "bnClose")->click();
    EXPECT_FALSE(info->isVisible());
    EXPECT_EQ(d.NewBoxes(), QStringList());
}

}

void PrepareNextStart(Day& d)
{
    // What closing the day asked is not this start's.
    d.NewBoxes();
    // The list of the old catalogues whose files went into the folder during the day.
    const QString knr = d.remembered.value(QStringLiteral("knr-folder"));
    ASSERT_FALSE(knr.isEmpty());
    ASSERT_TRUE(QFileInfo::exists(QDir(knr).filePath(QStringLiteral("STARY.DAT"))));
    ASSERT_TRUE(knrfix::WriteFile(QDir(knr).filePath(QStringLiteral("katalogi.xml")), knrfix::KatalogiXml({QStringLiteral("STARY")})));
    // The news, one item older than the last check there never was.
    auto news = std::make_shared<NewsServer>();
    news->Body = "<?xml version=\"1.0\" encoding=\"Windows-1250\"?>\r<INFORMACJE>\r"
                 "<INFO day=\"1\" url=\"https://przyklad.invalid/katalog\" text=\"Nowy katalog przyk\xB3" "adowy\"/>\r"
                 "<INFO day=\"0\" url=\"https://przyklad.invalid/zawsze\" text=\"Zawsze aktualne\"/>\r</INFORMACJE>\r";
    d.kept << news;
    SettingsStore.WriteMachineString(QStringLiteral("NewsUrl"), news->Url());
    // The start shows the update of the catalogue list; the user accepts it.
    d.modal->steps << [&d](QDialog& dialog) {
        d.remembered[QStringLiteral("update-title")] = dialog.windowTitle();
        QStringList rows;
        if (auto* grid = dialog.findChild<QTableWidget*>())
            for (int r = 0; r < grid->rowCount(); ++r) {
                QStringList cells;
                for (int c = 0; c < grid->columnCount(); ++c)
                    cells << (grid->item(r, c) ? grid->item(r, c)->text() : QString());
                rows << cells.join(u'|');
            }
        d.remembered[QStringLiteral("update-rows")] = rows.join(u'\n');
        q7test::SaveScreenshot(dialog, QStringLiteral("catalogue-list-update"));
        dialog.accept();
    };
}

const std::vector<Step>& NextStartSteps()
{
    static const std::vector<Step> steps = {
        {"next-start", NextStart},
        {"catalogue-list-update", CatalogueListUpdate},
        {"news-check", NewsCheck},
    };
    return steps;
}

}
