#pragma once
// Fakes of the main window's tests: later windows and estimate windows that log what they
// were asked, and a main window built with them.
#include <Q7CData.h>
#include <Q7CMain.h>
#include <Q7CShell.h>
#include <Q7CSystem.h>
#include <testenv.h>

#include <QDir>
#include <q7/exception.h>
#include <q7/prompts.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QStringList>
#include <functional>
#include <memory>
// Readable texts in failure reports (shared with the database tests' helpers).
#include <dbtestenv.h>

namespace shelltest {

// One log for everything the fakes were asked, in order.
struct Log {
    QStringList lines;
    QStringList activated;   // estimate windows told they became active
};

class FakeServices : public TQ7CShellServices {
public:
    explicit FakeServices(Log& log) : m_log(log) {}
    bool globalConnected = false;
    bool failCatalogueCheck = false;
    bool failBTree = false;
    bool rmsRegisterActive = false;
    // Runs inside the catalogue check: where a box of the start-up is up and its loop runs.
    std::function<void()> duringCheck;

    void OpenGlobalDatabase(const QString& location, int version, const QString&) override
    {
        m_log.lines << QStringLiteral("global:%1:%2").arg(location).arg(version);
    }
    bool GlobalConnected() const override { return globalConnected; }
    void CheckCatalogues(TFQ7CDataSql&) override
    {
        m_log.lines << QStringLiteral("check");
        if (duringCheck)
            duringCheck();
        if (failCatalogueCheck)
            throw q7::Exception(QStringLiteral("Katalogi niedostępne"));
    }
    void StartBTree() override
    {
        m_log.lines << QStringLiteral("btree:start");
        if (failBTree)
            throw q7::Exception(QStringLiteral("Błąd (10450) inicjowanie BTree Filer'a"));
    }
    void StopBTree() override { m_log.lines << QStringLiteral("btree:stop"); }
    void ImportRmsRegister(const QString& f) override { m_log.lines << QStringLiteral("q7r:") + f; }
    void ReadKnrFile(const QString& f) override { m_log.lines << QStringLiteral("q7k:") + f; }
    void Run(TQ7CCommand c, TFQ7CMain&) override { m_log.lines << QStringLiteral("run:%1").arg(int(c)); }
    void ShowRmsRegister(int layout, TFQ7CMain&) override { m_log.lines << QStringLiteral("rms:%1").arg(layout); }
    bool IsRmsRegister(const QWidget* w) const override { return rmsRegisterActive && w; }

private:
    Log& m_log;
};

// An estimate window that only logs; its answers are set by the test.
class FakeChild : public TQ7CEstimateWindow {
public:
    explicit FakeChild(Log& log) : m_log(log) {}
    ~FakeChild() override
    {
        m_alive = false;
        if (TQ7CMainFrame* m = MainFrame())
            m->UpdateMenuStates();
    }
    bool failOpen = false;
    bool canCut = false, canCopy = false, canPaste = false;
    QList<QMenu*> menus;
    QList<QMenu*> MergedMenus() override { return menus; }
    void Activated() override { m_log.activated << m_name; }

    TQ7Data& Data() override { return m_data; }
    QString FileName() const override { return m_name; }
    void SetFileName(const QString& n) override
    {
        m_name = n;
        setWindowTitle(n);
    }
    int NewEstimateNumber() const override { return m_number; }
    void SetNewEstimateNumber(int n) override { m_number = n; }
    bool Alive() const override { return m_alive; }
    void NewEstimate() override { m_log.lines << QStringLiteral("new:") + m_name; }
    void OpenEstimateXml() override
    {
        m_log.lines << QStringLiteral("open:") + m_name;
        if (failOpen)
            throw q7::Exception(QStringLiteral("Pusty kosztorys"));
    }
    void OpenOldEstimate() override { m_log.lines << QStringLiteral("dat:") + m_name; }
    void ReadEstimateXml() override { m_log.lines << QStringLiteral("xml:") + m_name; }
    bool Save(const QString& n) override
    {
        m_log.lines << QStringLiteral("save:") + n;
        m_number = 0;
        return true;
    }
    bool CanCut() override { return canCut; }
    bool CanCopy() override { return canCopy; }
    bool CanPaste() override { return canPaste; }
    void Cut() override { m_log.lines << QStringLiteral("768"); }
    void Copy() override { m_log.lines << QStringLiteral("769"); }
    void Paste() override { m_log.lines << QStringLiteral("770"); }
    void PrintDialog() override { m_log.lines << QStringLiteral("1130"); }
    void RefreshDetails() override { m_log.lines << QStringLiteral("1131"); }
    void NewPosition() override { m_log.lines << QStringLiteral("1132"); }
    void DeletePosition() override { m_log.lines << QStringLiteral("1133"); }
    void VariantAnalysis() override { m_log.lines << QStringLiteral("1134"); }
    void ExportDialog() override { m_log.lines << QStringLiteral("1135"); }

private:
    Log& m_log;
    TQ7Data m_data;
    QString m_name;
    int m_number = 0;
    bool m_alive = true;
};

// What a command does: its handler, also for a command still to be built (disabled, so that
// trigger() would do nothing) whose route the fakes already serve.
inline void RunCommand(QAction* action)
{
    emit action->triggered(false);
}

// A main window over fakes; with fakeChildren the estimate windows are FakeChild (the next
// one made is configured by nextChild), else the program's plain estimate window.
// The program makes the estimates folder when a chooser starts there: the tests' one lies in
// the tests' own folder, never in the user's documents. A folder a test set itself stays.
struct EstimatesInTemp {
    QString saved = SystemFolders.EstimatesDir;
    EstimatesInTemp()
    {
        if (SystemFolders.EstimatesDir == TQ7CSystem().EstimatesDir)
            SystemFolders.EstimatesDir = QDir(q7test::tempDir()).filePath(QStringLiteral("Moje kosztorysy"));
    }
    ~EstimatesInTemp() { SystemFolders.EstimatesDir = saved; }
};

struct Shell {
    EstimatesInTemp estimates;
    Log log;
    FakeServices* services = nullptr;
    std::unique_ptr<TFQ7CMain> main;
    std::function<void(FakeChild&)> nextChild;

    explicit Shell(bool fakeChildren = true)
    {
        auto s = std::make_unique<FakeServices>(log);
        services = s.get();
        TQ7CEstimateWindowFactory factory;
        if (fakeChildren)
            factory = [this]() -> TQ7CEstimateWindow* {
                auto* c = new FakeChild(log);
                if (nextChild)
                    nextChild(*c);
                return c;
            };
        main = std::make_unique<TFQ7CMain>(std::move(s), factory);
        main->NewsCheckOnShow = false;
    }
    QAction* action(const char* name) const { return main->Action(QLatin1String(name)); }
};

}
