// The program body of Q7Ctrl: one copy per user, the splash, the title and help file, the
// settings, the main window and the legacy register module; the rest of the start runs in the
// main window once it shows.
// main() (Q7CtrlMain.cpp) runs it; the scenario test runs it too.
#include "Q7CStartup.h"

#include <Q7CBase.h>
#include <Q7CConfig.h>
#include <Q7CImpQ7Old.h>
#include <Q7CCalcThread.h>
#include <Q7CInstGuard.h>
#include <Q7CMain.h>
#include <Q7CChild.h>
#include <Q7CChildDialogs.h>
#include <Q7CChargesPanelPage.h>
#include <Q7CReg.h>
#include <Q7CSplash.h>
#include <Q7CTerminate.h>
#include <Q7CTitleFormDoc.h>
#include <Q7CIcons.h>
#include <Q7CProgramServices.h>
#include <Q7CUtil.h>
#include <Q7V5Prn.h>
#include <V5Config.h>
#include <FbClient.h>
#include <q7/prompts.h>
#include <q7/qtprompts.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>

#include <ibase.h>

#include <csignal>

namespace {

// The embedded engine takes SIGINT and SIGTERM for its own shut-down; the program then ends
// too instead of running on without its database.
int EngineShutDown(const int reason, const int, void*)
{
    if (reason == fb_shutrsn_signal)
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    return 0;
}

}

QStringList CommandLineFiles()
{
    QStringList files;
    for (const QString& arg : QCoreApplication::arguments().mid(1))
        files << QFileInfo(arg).absoluteFilePath();
    return files;
}

int RunQ7Ctrl(QApplication& app, const QStringList& files, const TQ7CStartHooks& hooks)
{
    // A write past a file size limit (ulimit -f) fails as on a full disk and is told, instead of
    // ending the program with every estimate open.
    std::signal(SIGXFSZ, SIG_IGN);
    InstallTerminationHandler();
    // No organisation: the per-user files live in ~/.local/share/Q7Ctrl.
    QCoreApplication::setApplicationName(QStringLiteral("Q7Ctrl"));
    q7::installPolishQtTexts();

    q7::QtPrompts* qtPrompts = nullptr;
    if (!hooks.KeepPrompts) {
        auto prompts = std::make_unique<q7::QtPrompts>();
        qtPrompts = prompts.get();
        q7::setPrompts(std::move(prompts));
    }
    InstallSettingsWriteWarning();

    TQ7CInstGuard guard(hooks.GuardName);
    if (!guard.IsFirstInstance(files))
        return 0;
    // Should the program end without its normal close (exit() inside a library: Qt's on a lost
    // display), its databases are closed and the lock given back all the same; uncommitted work
    // is rolled back. Cleared once the normal close below is done.
    SetAbnormalEndClose([&guard] {
        TraceOut(QStringLiteral("Zamknięte bazy danych: %1").arg(TFbDatabase::CloseAllOfThisThread()));
        guard.Release();
    });
    struct NormalClose {
        ~NormalClose() { SetAbnormalEndClose({}); }
    } normalClose;

    ShowSplash(4);
    // The title once: no display name, which the window system would add to every title.
    q7::setApplicationTitle(QStringLiteral("R7-Iduvada"));
    QApplication::setWindowIcon(ProgramIcon());
    if (qtPrompts)
        qtPrompts->setHelpFile(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Q7CTRL.HLP")));
    TraceEnabled = ReadTraceSwitch();

    const QString dataFolder = UserDataFolder();
    PrepareEmbeddedEngine(dataFolder);
    InstallCalcThread();
    ISC_STATUS_ARRAY status;
    fb_shutdown_callback(status, EngineShutDown, fb_shut_finish, nullptr);

    TQ7CConfig config;
    try {
        config.Start();
    } catch (const q7::Exception& e) {
        // Settings that cannot be read leave their defaults; the program still starts.
        TraceOut(QStringLiteral("Konfiguracja: ") + e.message());
    }
    FQ7CConfig = &config;
    InstallChargesPanelPage();
    // The forms configuration: the company whose folder form documents look in.
    q7form::TV5Registry formsRegistry;
    q7form::FV5Registry = &formsRegistry;
    q7form::TV5Config formsConfig(formsRegistry);
    q7form::FV5Config = &formsConfig;
    // With "Beta" = 1 the estimate windows show the title page as a form document.
    InstallFormTitlePages();

    int result = 0;
    {
        auto catalogues = std::make_shared<TQ7CCatalogueWindows>();
        TFQ7CMain main(std::make_unique<TQ7CProgramServices>(catalogues),
                       EstimateWindowFactory(std::make_shared<TQ7CProgramChildServices>(catalogues)));
        // The print dialog of form documents, one for the program's lifetime.
        q7form::TFQ7V5Prn formPrint(&main);
        q7form::SetFormPrintDialog(&formPrint);
        main.DataFolder = dataFolder;
        main.CommandLine = files;
        // The registers of the DOS-era program; it goes before the main window, which stops
        // the record-file engine.
        TFQ7CBase base;
        InstallRebuildWindow(base);
        FQ7CBase = &base;
        if (qtPrompts)
            qtPrompts->setOwner(&main);
        main.ScanImportPlugins(QCoreApplication::applicationDirPath());
        guard.OnActivate = [&main](const QStringList& more) { main.ActivateFromLaterCopy(more); };
        // No hand-over reaches the window once it is gone, whatever event loop runs later.
        const auto forget = qScopeGuard([&guard] { guard.OnActivate = nullptr; });
        // Closing the window ends the program only when no later start's files wait to open;
        // once it ends, later starts are taken no more.
        main.BeforeEnd = [&guard] { return guard.StopTaking(); };
        main.show();
        // After the window is on screen: the databases and the command line.
        QTimer::singleShot(0, &main, [&main] { main.UMStartup(); });
        if (hooks.Started)
            hooks.Started(main);
        result = app.exec();
        // However the loop ended (a signal, the database engine's shut-down): nothing more is
        // taken; what a later start handed over meanwhile is not opened.
        guard.StopTaking(true);
        if (qtPrompts)
            qtPrompts->setOwner(nullptr);
        q7form::SetFormPrintDialog(nullptr);
    }
    // The windows and databases are closed: a later start waiting for the lock runs now.
    guard.Release();
    SetTitleFormFactory(nullptr);
    q7form::FV5Config = nullptr;
    q7form::FV5Registry = nullptr;
    FQ7CConfig = nullptr;
    return result;
}
