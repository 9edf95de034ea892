#pragma once
// The MDI main window "R7-Iduvada": menus, tool bar, status bar hints; the second half of the
// start (databases, record-file engine, price lists, command line), opening, creating and
// saving estimates, the reopen list, dropped files, the import plug-ins and the news check.
#include "Q7CMenuStates.h"
#include "Q7CRecent.h"
#include "Q7CServices.h"

#include <Q7CShell.h>
#include <Q7CSystem.h>
#include <q7/prompts.h>

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class QAction;
class QLineEdit;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QMimeData;
class QToolBar;
class TFQ7CDataSql;
class TQ7CSqlPriceData;
class TQ7CNewsCheck;

class TFQ7CMain : public QMainWindow, public TQ7CMainFrame {
public:
    // services: the later windows (none: the do-nothing ones); factory: makes estimate
    // windows (none: the program's plain estimate window).
    explicit TFQ7CMain(std::unique_ptr<TQ7CShellServices> services = nullptr,
                       TQ7CEstimateWindowFactory factory = nullptr, QWidget* parent = nullptr);
    ~TFQ7CMain() override;

    // ---- Start ----
    // The folder whose *.so are import plug-ins and where Q7Stx.so is looked for.
    QString ProgramFolder;
    // The per-user data folder: the main database lives here when "Q7CDATA" and
    // "Baza danych (serwer)" are both empty.
    QString DataFolder;
    // Where the database scripts are read from; empty: the program's folder.
    QString ScriptFolder;
    // Files to open once the databases are open (absolute names).
    QStringList CommandLine;
    // Whether showing the window runs the news check (the program: yes).
    bool NewsCheckOnShow = true;
    // Asked once closing the window would end the program (every estimate window closed): false
    // keeps it running (files a later start handed over wait to be opened). Nothing: it ends.
    std::function<bool()> BeforeEnd;

    // Runs the start-up work once: global database, main database (created without a question
    // in the data folder) and its catalogue check, record-file engine, price lists, menu
    // states, command-line files. A failure is shown and the later steps do not run. Files a
    // later start hands over meanwhile (while a box of the start-up is up) open at its end.
    void UMStartup();
    bool StartupDone() const { return m_startupDone; }

    // ---- Files ----
    // Opens a file in a new estimate window (.dat: a DOS-era estimate), or makes a new estimate
    // "Kosztorys N" when fileName is empty. A failure frees the window; the window shows its
    // own message. Returns the window, none on failure. An estimate file already open in a
    // window is not opened again: that window comes to the front and is returned. Nothing closes
    // the window while it is being filled; when the main window closed meanwhile (a box of the
    // opening was up) the window is freed and none is returned.
    TQ7CEstimateWindow* OpenEstimateFile(const QString& fileName);
    // The estimate window whose own file (saved under its name) is this one, however named: the
    // same canonical path (through a link, ".."), or the same file itself (device and inode, as
    // the file is now: a hard link, a folder mounted at another place); none when no window has
    // it open.
    TQ7CEstimateWindow* WindowOfFile(const QString& fileName) const;
    // The window shown (not as an icon) and made the active one, the main window brought to
    // the front with it.
    void BringToFront(TQ7CEstimateWindow* window);
    // Files from the command line (or a later copy of the program): by extension, ".q7x" or
    // none an estimate, ".q7k" a catalogue file, ".q7r" a register import. A file of another
    // kind and a folder are told in a box that names them. Once the start-up has left the
    // program without its database, the catalogues and registers are named in one box that
    // says why they are not read; the estimates open all the same. While files of the list are
    // still to open, the window refuses to close (the box of an earlier one is up); none opens
    // once its close was accepted.
    void OpenCommandLineFiles(const QStringList& files);
    // A later start of the program: the window comes to the front and opens the files it
    // handed over as the command line's.
    void ActivateFromLaterCopy(const QStringList& files);
    // Dropped files: the same, except that a file without extension is ignored.
    void OpenDroppedFiles(const QStringList& files);
    // What a file manager dropped: its local files.
    void DropMime(const QMimeData& mime);
    // Estimate XML from an import plug-in, as a new, unsaved estimate named after the source
    // with ".q7x". A failure frees the window and raises; none when the main window closed
    // while a box of the reading was up.
    TQ7CEstimateWindow* OpenImportedEstimate(const QString& fileName, const QByteArray& xml);

    void SaveActiveEstimate();
    void SaveActiveEstimateAs();
    void FileOpen();
    void ImportRegisterFile();

    // ---- Import plug-ins ----
    // Adds one item under "&Kosztorys" > "&Import" per plug-in of the folder.
    void ScanImportPlugins(const QString& folder);
    // Imports through the library (a plug-in item's path, else Q7Stx.so of the program folder).
    void ImportThrough(const QString& libraryPath);

    // ---- Windows ----
    QMdiArea* MdiArea() const { return m_mdi; }
    QList<TQ7CEstimateWindow*> EstimateWindows() const;
    TQ7CEstimateWindow* ActiveEstimate() const;
    QWidget* ActiveChildWidget() const;
    // Sends a message of Q7CShell.h to the active estimate window (nothing without one).
    void SendToActive(int message);
    TQ7CNewsCheck* NewsCheck() const { return m_news; }

    TFQ7CDataSql* DataSql() const { return m_sql.get(); }
    // The main database is there and attached.
    bool DatabaseOpen() const;
    TQ7CSqlPriceData* PriceData() const { return m_priceData.get(); }
    TQ7CShellServices& Services() { return *m_services; }
    TQ7CRecentFiles& RecentFiles() { return m_recent; }
    QMenu* ReopenMenu() const { return m_reopenMenu; }
    QMenu* ImportMenu() const { return m_importMenu; }
    // The open dialog's request as the next Open uses it.
    const q7::FileRequest& OpenRequest() const { return m_openRequest; }
    // "&Spis treści" (F1): the help file beside the program; a missing one is reported.
    QString HelpFile() const;
    void HelpContents();
    // An action or menu by object name (tbSave, mnuSave, ...); none when unknown.
    QAction* Action(const QString& name) const;

    // After a lost connection to the database server, opening a menu tries the server
    // again: the database commands come back once it answers.
    void ReattachIfLost();

    // ---- TQ7CMainFrame ----
    void UpdateMenuStates() override;
    void AddRecentFile(const QString& fileName) override;
    QString KnrSymbol() const override;
    void SetKnrSymbol(const QString& symbol) override;
    bool NewPositionEnabled() const override;
    void SetPositionCommands(bool newPosition, bool deletePosition) override;
    std::optional<QString> AskSaveFileName(const QString& name, bool newEstimate) override;
    bool SaveEstimate(TQ7CEstimateWindow& window) override;
    QLineEdit* edKnr() const { return m_edKnr; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QAction* addAction(QMenu* menu, const QString& name, const QString& text, const QString& hint = {});
    QAction* toolAction(const QString& name, const QString& hint);
    void BuildMenus();
    void BuildToolBar();
    void RebuildReopenMenu();
    void ChildActivated(QMdiSubWindow* sub);
    TQ7CEstimateWindow* NewChild();
    // A new estimate window at the size it last closed with when that fits the free area of
    // the main window, else filling that area.
    void PlaceEstimateWindow(QWidget* window);
    // Frees the window of an opening that failed, each of the two once.
    void FreeChild(const QPointer<TQ7CEstimateWindow>& child, const QPointer<QMdiSubWindow>& sub);
    int NextEstimateNumber() const;
    bool SaveChildAs(TQ7CEstimateWindow* child, bool defaultFolder);
    void StartMainDatabase();
    void OpenHelpAddress(const QString& valueName, bool mail);
    QString HelpAddress(const QString& valueName) const;
    // The maker's page and mail commands are enabled when their address is set.
    void UpdateHelpStates();
    // The commands still to be built stay disabled (Q7CMenuStates.h).
    void DisableNotYetBuilt();
    // The window's place, saved under "Q7CMain" in the user branch.
    void SavePlacement();
    void RestorePlacement();

    std::unique_ptr<TQ7CShellServices> m_services;
    TQ7CEstimateWindowFactory m_factory;
    QMdiArea* m_mdi;
    QToolBar* m_toolBar = nullptr;
    QLineEdit* m_edKnr = nullptr;
    QMenu* m_fileMenu = nullptr;
    QMenu* m_reopenMenu = nullptr;
    QMenu* m_importMenu = nullptr;
    QAction* m_importPlain = nullptr;
    QHash<QString, QAction*> m_actions;
    QList<QPointer<QAction>> m_mergedMenus;
    TQ7CRecentFiles m_recent;
    q7::FileRequest m_openRequest;
    QString m_saveFolder;
    std::unique_ptr<TFQ7CDataSql> m_sql;
    std::unique_ptr<TQ7CSqlPriceData> m_priceData;
    TQ7CNewsCheck* m_news = nullptr;
    bool m_shown = false;
    // The window's close was accepted (the program is ending): no file opens any more.
    bool m_closed = false;
    // Files of the lists being opened that are still to open.
    qsizetype m_filesLeft = 0;
    bool m_startupDone = false;
    bool m_starting = false;
    QStringList m_handedWhileStarting;
    bool m_btreeStarted = false;
};

// $XDG_RUNTIME_DIR when it is what it should be: a folder of the user's alone (the user's own,
// no rights for anybody else); empty otherwise.
QString UserRuntimeFolder();

// FIREBIRD_LOCK and FIREBIRD_TMP, when not set: the lock folder in the user's runtime folder
// ($XDG_RUNTIME_DIR, when it is a folder of the user's alone), else in the data folder; the
// temporary folder in the data folder.
void PrepareEmbeddedEngine(const QString& dataFolder);
