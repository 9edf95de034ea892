// The estimate window inside the real main window, made by the program's own factory and
// services: whatever road it comes by (new, open, a Norma import, the reopen list), the user
// sees its tree, its position panel and its tabs inside the main window, and the panels the
// program docks into other windows show inside them.
#include <Q7CChild.h>
#include <Q7CChgs.h>
#include <Q7CCfgColors.h>
#include <Q7CConfig.h>
#include <Q7CConfigWindow.h>
#include <Q7CData.h>
#include <Q7CMain.h>
#include <Q7CNodes.h>
#include <Q7CPosPanel.h>
#include <Q7CProgramServices.h>
#include <Q7CSystem.h>
#include <Q7CTitlePage.h>
#include <Q7CSocketsWin.h>
#include <q7/codec.h>
#include <q7/modal.h>
#include <q7/prompts.h>

#include <normafixture.h>
#include <screenshots.h>
#include <shown.h>
#include <testenv.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QScrollArea>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>
#include <QAction>

namespace {

// The position panel as the window shows it: in its scrolling view.
QWidget* PanelView(TMDIChild* w)
{
    return w->findChild<QScrollArea*>(QStringLiteral("sbPosPanel"));
}

std::string S(const QString& s) { return s.toStdString(); }

class ProgramWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The estimates folder, made when a chooser starts there, lies in the tests' folder.
        savedEstimates = SystemFolders.EstimatesDir;
        SystemFolders.EstimatesDir = q7test::freshDir(QStringLiteral("estimates"));
        for (qsizetype i = 0; i < TQ7CConfig::Items().size(); ++i)
            config.Values.append(QString());
        previousConfig = FQ7CConfig;
        FQ7CConfig = &config;
        // The title page's field definitions as the program's first start puts them.
        const QString catalogues_ = q7test::freshDir(QStringLiteral("catalogues"));
        config.Values[config.IndexOf(QStringLiteral("Folder bazy KATALOGI"))] = catalogues_;
        EXPECT_TRUE(InstallTitlePageDefinitions(QFileInfo(QStringLiteral(Q7STX_FILE)).path(), catalogues_));
        auto catalogues = std::make_shared<TQ7CCatalogueWindows>();
        main = std::make_unique<TFQ7CMain>(std::make_unique<TQ7CProgramServices>(catalogues),
                                           EstimateWindowFactory(std::make_shared<TQ7CProgramChildServices>(catalogues)));
        main->NewsCheckOnShow = false;
        main->resize(1200, 800);
        main->show();
        dir = q7test::freshDir(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    }
    void TearDown() override
    {
        for (TQ7CEstimateWindow* w : main->EstimateWindows())
            w->Data().SetModified(false);
        main.reset();
        FQ7CConfig = previousConfig;
        SystemFolders.EstimatesDir = savedEstimates;
    }

    TMDIChild* Active() { return dynamic_cast<TMDIChild*>(main->ActiveEstimate()); }

    // Everything of the estimate window a user sees, checked in the main window.
    void ExpectShown(TMDIChild* w, const std::string& road)
    {
        SCOPED_TRACE(road);
        ASSERT_NE(w, nullptr);
        auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
        ASSERT_NE(sub, nullptr);
        EXPECT_TRUE(w->Form()->isVisible());
        EXPECT_EQ(w->Form()->window(), main.get());
        EXPECT_FALSE(w->Form()->isWindow());
        EXPECT_EQ(S(q7test::NotFilling(*w, *sub)), "");
        EXPECT_EQ(S(q7test::NotFilling(*w->Form(), *w)), "");
        // Not a title bar sliver: the sub-window has room for the tree and the panel.
        EXPECT_GE(w->TreeView()->height(), 100);
        EXPECT_EQ(S(q7test::NotShownInside(*w->TreeView(), *main)), "");
        EXPECT_EQ(S(q7test::NotShownInside(*PanelView(w), *main)), "");
        // Its picture in the MDI frame is ours.
        const QImage icon = sub->windowIcon().pixmap(16).toImage();
        EXPECT_FALSE(icon.isNull());
        EXPECT_NE(icon, sub->style()->standardIcon(QStyle::SP_TitleBarMenuButton).pixmap(16).toImage());

        // Every tab of the window, and every page of the position tabs on "Pozycje".
        QTabWidget* pages = w->PageControl();
        const int positions = pages->currentIndex();
        for (int i = 0; i < pages->count(); ++i) {
            pages->setCurrentIndex(i);
            EXPECT_EQ(S(q7test::NotPlacedInside(*pages->currentWidget(), *main)), "") << S(pages->tabText(i));
        }
        pages->setCurrentIndex(positions);
        QTabWidget* pos = w->PosTabs();
        const int page = pos->currentIndex();
        for (int i = 0; i < pos->count(); ++i) {
            pos->setCurrentIndex(i);
            EXPECT_EQ(S(q7test::NotPlacedInside(*pos->currentWidget(), *main)), "") << S(pos->tabText(i));
            // The overheads panel docked as a page shows its switches and rates.
            if (auto* charges = dynamic_cast<TFQ7CChgs*>(pos->currentWidget()))
                EXPECT_EQ(S(q7test::NotShownInside(*charges, *main)), "");
        }
        pos->setCurrentIndex(page);

        // Maximised: the tree and panel fill the frame, and the title names the program once.
        sub->showMaximized();
        EXPECT_EQ(S(q7test::NotShownInside(*w->TreeView(), *main)), "");
        EXPECT_EQ(S(q7test::NotShownInside(*PanelView(w), *main)), "");
        EXPECT_EQ(S(q7test::NotFilling(*sub, *main->MdiArea()->viewport())), "");
        const QString title = q7test::ShownTitle(main->windowTitle());
        EXPECT_EQ(title.count(QStringLiteral("R7-Iduvada")), 1) << S(title);
        EXPECT_TRUE(title.contains(w->FileName())) << S(title);
        q7test::SaveScreenshot(*main, QString::fromStdString(road));
        sub->showNormal();
        EXPECT_EQ(q7test::ShownTitle(main->windowTitle()), QStringLiteral("R7-Iduvada"));
    }

    // A saved estimate with one chapter, made through a window of its own and closed.
    QString SavedEstimate()
    {
        TQ7CEstimateWindow* made = main->OpenEstimateFile(QString());
        auto* w = dynamic_cast<TMDIChild*>(made);
        EXPECT_NE(w, nullptr);
        if (!w)
            return {};
        TQ7Node* chapter = w->NewChapter(2, w->ItemOf(w->Data().Nodes->Root));
        EXPECT_NE(chapter, nullptr);
        const QString file = dir + QStringLiteral("/zapisany.q7x");
        EXPECT_TRUE(w->Save(file));
        w->SetFileName(file);
        w->SetNewEstimateNumber(0);
        w->Data().SetModified(false);
        qobject_cast<QMdiSubWindow*>(w->parentWidget())->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(main->EstimateWindows().isEmpty());
        return file;
    }

    q7test::ScopedRegistryDir reg;
    q7::ScriptedPromptsGuard prompts;
    TQ7CConfig config;
    TQ7CConfig* previousConfig = nullptr;
    std::unique_ptr<TFQ7CMain> main;
    QString dir, savedEstimates;
};

TEST_F(ProgramWindows, EstimateWindowShowsInsideTheMainWindowByEveryRoad)
{
    // New.
    TMDIChild* created = dynamic_cast<TMDIChild*>(main->OpenEstimateFile(QString()));
    ExpectShown(created, "new");
    EXPECT_EQ(created->TreeView()->topLevelItem(0)->text(0).contains(QStringLiteral("<Nowy kosztorys>")), true);
    created->Data().SetModified(false);
    qobject_cast<QMdiSubWindow*>(created->parentWidget())->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Open, through the open dialog.
    const QString file = SavedEstimate();
    prompts->files = {file};
    main->FileOpen();
    TMDIChild* opened = Active();
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->FileName(), file);
    ExpectShown(opened, "open");
    qobject_cast<QMdiSubWindow*>(opened->parentWidget())->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Reopen from the list of closed files.
    ASSERT_FALSE(main->ReopenMenu()->actions().isEmpty());
    main->ReopenMenu()->actions().first()->trigger();
    TMDIChild* reopened = Active();
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->FileName(), file);
    ExpectShown(reopened, "reopen");

    // A Norma estimate through the program's import plug-in, beside the open one.
    const QString norma = dir + QStringLiteral("/norma.xml");
    {
        QFile f(norma);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(q7::toCp1250(normafix::Doc().text()));
    }
    main->ScanImportPlugins(QFileInfo(QStringLiteral(Q7STX_FILE)).absolutePath());
    QAction* import = nullptr;
    for (QAction* a : main->ImportMenu()->actions())
        if (QFileInfo(a->data().toString()) == QFileInfo(QStringLiteral(Q7STX_FILE)))
            import = a;
    ASSERT_NE(import, nullptr);
    prompts->files = {norma};
    import->trigger();
    EXPECT_TRUE(prompts->boxTexts().value(0).startsWith(QStringLiteral("Kosztorys został wczytany poprawnie.")))
        << S(prompts->boxTexts().join(u'|'));
    TMDIChild* imported = Active();
    ASSERT_NE(imported, nullptr);
    EXPECT_NE(imported, reopened);
    EXPECT_EQ(imported->Data().Nodes->Root->GetFirstChild()->Title, QStringLiteral("Roboty ziemne"));
    ExpectShown(imported, "import");
}

// The panels docked into the settings window, opened as the main window opens it.
TEST_F(ProgramWindows, SettingsWindowShowsItsDockedPanels)
{
    q7::ScriptedModalGuard modal;
    QStringList docked;
    modal.steps << [&](QDialog& dialog) {
        auto* window = dynamic_cast<TFQ7CConfig*>(&dialog);
        ASSERT_NE(window, nullptr);
        auto* list = window->findChild<QListWidget*>();
        ASSERT_NE(list, nullptr);
        for (const char* caption : {"Baza danych (katalogi)", "Widok (kolory)"}) {
            list->setCurrentRow(config.IndexOf(QString::fromUtf8(caption)));
            QWidget* form = window->DockedForm();
            ASSERT_NE(form, nullptr) << caption;
            docked << form->windowTitle();
            EXPECT_EQ(S(q7test::NotShownInside(*form, *window)), "") << caption;
            q7test::SaveScreenshot(*window, QString::fromUtf8(caption));
        }
        dialog.accept();
    };
    main->Action(QStringLiteral("mnuConfig"))->trigger();
    EXPECT_EQ(modal.names, QStringList{QStringLiteral("FQ7CConfig")});
    EXPECT_EQ(docked, (QStringList{QStringLiteral("Bazy katalogów"), QStringLiteral("Konfiguracja kolorów")}));
}


TEST_F(ProgramWindows, TitlePageFieldsEditorOpensFromTheToolsMenu)
{
    // The new estimate shows the shipped fields on its title page.
    TMDIChild* w = dynamic_cast<TMDIChild*>(main->OpenEstimateFile(QString()));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(prompts->boxes.isEmpty());
    EXPECT_NE(w->findChild<QWidget*>(QStringLiteral("KOSZTORYS_WARTOSC")), nullptr);

    const QString savedEstimates = SystemFolders.EstimatesDir;
    SystemFolders.EstimatesDir = dir;
    q7::ScriptedModalGuard modal;
    int rows = -1;
    modal.steps << [&rows](QDialog& dialog) {
        if (auto* list = dialog.findChild<QTreeWidget*>(QStringLiteral("lvFields")))
            rows = list->topLevelItemCount();
        q7test::SaveScreenshot(dialog);
        dialog.reject();
    };
    QAction* item = main->findChild<QAction*>(QStringLiteral("mnuFpPar"));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    EXPECT_EQ(modal.names, QStringList{QStringLiteral("FQ7CFpPar")});
    SystemFolders.EstimatesDir = savedEstimates;
    // No file of the estimates folder yet: the editor shows the shipped definitions.
    EXPECT_TRUE(prompts->boxes.isEmpty());
    EXPECT_EQ(rows, w->TitlePage()->FieldCount());
    EXPECT_GT(rows, 10);
}

}
