// The letters after "&" as the user meets them in the main window: every level of its menus,
// an estimate window's menus merged in, and the windows that open inside the frame beside the
// menu bar (Alt+letter is one key for both). Two items of one level with one letter do not run:
// the key only moves between them.
#include "shelltest.h"

#include <Q7CChild.h>
#include <Q7CMnemonics.h>
#include <Q7CReg.h>
#include <Q7CProgramServices.h>
#include <Q7CServices.h>
#include <Q7CSystem.h>
#include <dbtestenv.h>
#include <q7/modal.h>
#include <screenshots.h>
#include <testenv.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>

namespace {

std::string S(const QString& s) { return s.toStdString(); }

// Letter -> the captions that give it, at one level.
using Letters = QMap<QChar, QStringList>;

void Add(Letters& letters, const QString& caption)
{
    const QChar c = MnemonicLetter(caption);
    if (!c.isNull())
        letters[c] << caption;
}

QString Clashes(const Letters& letters)
{
    QStringList out;
    for (auto it = letters.begin(); it != letters.end(); ++it)
        if (it->size() > 1)
            out << QString(it.key()) + QStringLiteral(": ") + it->join(QStringLiteral(", "));
    return out.join(QStringLiteral("; "));
}

// Every level of a menu, each filled as when it opens; where is the path to it.
void WalkMenu(QMenu* menu, const QString& where, QStringList& faults)
{
    emit menu->aboutToShow();
    Letters letters;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator() || !a->isVisible())
            continue;
        Add(letters, a->text());
        if (a->menu())
            WalkMenu(a->menu(), where + QStringLiteral(" > ") + a->text(), faults);
    }
    if (const QString c = Clashes(letters); !c.isEmpty())
        faults << where + QStringLiteral(": ") + c;
}

Letters BarLetters(QMenuBar* bar)
{
    Letters letters;
    for (QAction* a : bar->actions())
        if (a->isVisible())
            Add(letters, a->text());
    return letters;
}

// The letters of a window's controls that take Alt+letter while shown and enabled: labels of
// an edit, buttons, group boxes and tabs.
Letters WindowLetters(QWidget* window)
{
    Letters letters;
    auto shown = [window](QWidget* w) { return w->isVisibleTo(window) && w->isEnabled(); };
    for (QLabel* l : window->findChildren<QLabel*>())
        if (l->buddy() && shown(l))
            Add(letters, l->text());
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (shown(b))
            Add(letters, b->text());
    for (QGroupBox* g : window->findChildren<QGroupBox*>())
        if (shown(g))
            Add(letters, g->title());
    for (QTabBar* t : window->findChildren<QTabBar*>())
        if (shown(t))
            for (int i = 0; i < t->count(); ++i)
                if (t->isTabVisible(i) && t->isTabEnabled(i))
                    Add(letters, t->tabText(i));
    return letters;
}

// Shows the pages of the tab widgets that hold w.
void Reveal(QWidget* w, QWidget* top)
{
    for (QWidget *child = w, *p = w->parentWidget(); p && child != top; child = p, p = p->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(p->parentWidget()); tabs && qobject_cast<QStackedWidget*>(p))
            tabs->setCurrentWidget(child);
}

// check runs with the window as it is and then with every page of each of its tab widgets in
// front.
void EveryPage(QWidget* window, const std::function<void(const QString& page)>& check)
{
    check(QString());
    for (QTabWidget* tabs : window->findChildren<QTabWidget*>()) {
        for (int i = 0; i < tabs->count(); ++i) {
            if (!tabs->isTabVisible(i) || !tabs->isTabEnabled(i))
                continue;
            Reveal(tabs, window);
            tabs->setCurrentIndex(i);
            QCoreApplication::processEvents();
            check(tabs->tabText(i));
        }
    }
}

class Mnemonics : public ::testing::Test {
protected:
    void SetUp() override
    {
        dbtest::PrepareEngine();
        dir = q7test::freshDir(QStringLiteral("mnemonics-") +
                               QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        savedEstimates = SystemFolders.EstimatesDir;
        SystemFolders.EstimatesDir = dir;
        // The global registers too: their window opens in the frame as well.
        QDir().mkpath(dir + QStringLiteral("/global"));
        SettingsStore.WriteMachineString(QStringLiteral("Global"), dir + QStringLiteral("/global"));
        auto catalogues = std::make_shared<TQ7CCatalogueWindows>();
        auto services = std::make_unique<TQ7CProgramServices>(catalogues);
        services->ProgramFolder = dbtest::ShippedScripts();
        main = std::make_unique<TFQ7CMain>(std::move(services),
                                           EstimateWindowFactory(std::make_shared<TQ7CProgramChildServices>(catalogues)));
        main->NewsCheckOnShow = false;
        main->DataFolder = dir + QStringLiteral("/dane");
        main->ScriptFolder = dbtest::ShippedScripts();
        main->resize(1400, 860);
        main->show();
        prompts->answers = {q7::BtnYes};   // the global registers' database is made
        main->UMStartup();
        ASSERT_TRUE(main->DataSql() && main->DataSql()->Q7CDatabase.Connected());
        prompts->boxes.clear();
    }
    void TearDown() override
    {
        for (TQ7CEstimateWindow* w : main->EstimateWindows())
            w->Data().SetModified(false);
        main.reset();
        SystemFolders.EstimatesDir = savedEstimates;
    }
    void Trigger(const char* name)
    {
        QAction* a = main->Action(QLatin1String(name));
        ASSERT_NE(a, nullptr) << name;
        ASSERT_TRUE(a->isEnabled()) << name;
        a->trigger();
        QCoreApplication::processEvents();
    }

    q7test::ScopedRegistryDir reg;
    q7::ScriptedPromptsGuard prompts;
    q7::ScriptedModalGuard modal;
    QString dir, savedEstimates;
    std::unique_ptr<TFQ7CMain> main;
};

}

// The menu bar and every menu below it, alone and with an estimate window's menus merged in
// ("&Pozycja" beside the help menu).
TEST_F(Mnemonics, MenuLettersAreUniqueAtEveryLevel)
{
    struct Case {
        const char* name;
        const char* command;   // what opens first; none: the main window alone
        int menus;             // menus in the bar
    };
    const Case cases[] = {
        {"main window alone", nullptr, 5},
        {"estimate window", "FileNew", 8},
        {"input register", "mnuRms", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.command)
            Trigger(c.command);
        QStringList faults;
        Letters top = BarLetters(main->menuBar());
        if (const QString clash = Clashes(top); !clash.isEmpty())
            faults << QStringLiteral("menu bar: ") + clash;
        int menus = 0;
        for (QAction* a : main->menuBar()->actions()) {
            if (!a->isVisible() || !a->menu())
                continue;
            ++menus;
            WalkMenu(a->menu(), a->text(), faults);
        }
        EXPECT_EQ(menus, c.menus);
        EXPECT_TRUE(faults.isEmpty()) << S(faults.join(u'\n'));
    }
}

// A window that opens inside the frame shares Alt+letter with the menu bar: its controls take
// letters the bar does not have, and none twice.
TEST_F(Mnemonics, WindowsInTheFrameKeepClearOfTheMenuBar)
{
    struct Case {
        const char* command;
        const char* window;    // object name of the window opened
        const char* chooser;   // a list of what the window shows, each item chosen in turn
    };
    const Case cases[] = {
        {"mnuRms", "FQ7CRmsChild", nullptr},
        {"mnuSek", "FQ7CSek", nullptr},
        {"mnuHad", "FQ7CHadChild", nullptr},
        {"mnuKon", "Q7CKonChild", nullptr},
        {"mnuSearch", "FQ7CSearch", nullptr},
        {"mnuGlb", "GlbMain", "cbRegister"},
        {"FileNew", "MDIChild", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Trigger(c.command);
        QMdiSubWindow* sub = main->MdiArea()->activeSubWindow();
        ASSERT_NE(sub, nullptr);
        if (c.window) {
            EXPECT_EQ(sub->widget()->objectName(), QLatin1String(c.window));
        }
        q7test::SaveScreenshot(*main, QStringLiteral("mnemonics-") + QLatin1String(c.command));
        const Letters bar = BarLetters(main->menuBar());
        QStringList faults;
        QString shown;
        auto check = [&](const QString& page) {
            const Letters own = WindowLetters(sub->widget());
            const QString where = shown + (page.isEmpty() ? QString() : QStringLiteral("page ") + page + QStringLiteral(": "));
            for (auto it = own.begin(); it != own.end(); ++it)
                if (bar.contains(it.key()))
                    faults << where + QString(it.key()) + QStringLiteral(": ") + it->join(QStringLiteral(", "))
                                  + QStringLiteral(" and the menu ") + bar.value(it.key()).join(QStringLiteral(", "));
            if (const QString clash = Clashes(own); !clash.isEmpty())
                faults << where + QStringLiteral("twice in the window: ") + clash;
        };
        EveryPage(sub->widget(), check);
        if (c.chooser) {
            auto* list = sub->widget()->findChild<QComboBox*>(QLatin1String(c.chooser));
            ASSERT_NE(list, nullptr);
            EXPECT_GT(list->count(), 1);
            for (int i = 0; i < list->count(); ++i) {
                list->setCurrentIndex(i);
                emit list->activated(i);
                QCoreApplication::processEvents();
                shown = list->itemText(i) + QStringLiteral(": ");
                EveryPage(sub->widget(), check);
            }
        }
        EXPECT_TRUE(prompts->boxes.isEmpty()) << S(prompts->boxTexts().join(u'|'));
        faults.removeDuplicates();
        EXPECT_TRUE(faults.isEmpty()) << S(sub->widget()->objectName()) << ": " << S(faults.join(u'\n'));
        sub->close();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
