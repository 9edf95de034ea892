/*
 * Connects the shell's commands to the program's own windows, databases and catalogue libraries.
 * Control enters through Run, which handles some commands itself, offers the rest to the register
 * and catalogue handlers and leaves what remains to the shell. CheckCatalogues has to run with the
 * main database before the catalogue windows can be used: it calls Start on the shared
 * TQ7CCatalogueWindows, and until then the choosers return nothing and the catalogue commands fall
 * through to the shell. Both service classes hold that object by shared pointer, so given the same
 * one they use one set of windows, made once and hidden between uses.
 */
#include "Q7CProgramServices.h"
#include "Q7CRegisterPickers.h"

#include <GlbCpv.h>
#include <GlbData.h>
#include <GlbMain.h>
#include <Q7CDataSql.h>
#include <Q7CImpPrice.h>
#include <Q7CKonSel.h>
#include <Q7CBTree.h>
#include <Q7CKnr.h>
#include <Q7CKnrCheck.h>
#include <Q7CKnrFile.h>
#include <Q7CRegWindow.h>
#include <Q7CSearch.h>
#include <q7/replacefile.h>
#include <Q7CShell.h>
#include <Q7CKnrEditor.h>
#include <Q7CKnrLinkImpl.h>
#include <Q7CKnrList.h>
#include <Q7CKnrText.h>
#include <Q7CKnrUpdate.h>
#include <Q7CMain.h>
#include <Q7CPrnPB.h>
#include <Q7CChild.h>
#include <Q7CBase.h>
#include <Q7CImpQ7Old.h>
#include <Q7CRmsNewFromOld.h>
#include <Q7COldReader.h>
#include <Q7COldSetup.h>
#include <Q7CSelTable.h>
#include <Q7CFpPar.h>
#include <Q7CTitleDefs.h>
#include <Q7CTitlePage.h>
#include <Q7CUtil.h>
#include <OxBoxes.h>
#include <Q7CConfig.h>
#include <q7/exception.h>
#include <q7/registry.h>
#include <q7/modal.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

// Defined here, where the window types are complete: the header only forward-declares them, and
// unique_ptr needs the full type to delete its object.
TQ7CCatalogueWindows::TQ7CCatalogueWindows() = default;

TQ7CCatalogueWindows::~TQ7CCatalogueWindows()
{
    // The table window hosts the editor's page: it goes first.
    m_selTable.reset();
    m_list.reset();
    m_editor.reset();
}

// The link and m_sql are set on each call, the windows only on the first, so a repeat call keeps
// the existing windows and their callbacks.
void TQ7CCatalogueWindows::Start(TFQ7CDataSql& sql)
{
    TQ7KnrLink::Program().Setup(&sql, nullptr);
    m_sql = &sql;
    if (Started())
        return;
    // The editor has to exist before the table window, which receives a plain pointer to it and
    // does not own it.
    m_editor = std::make_unique<TQ7CKnrEditor>(sql);
    m_editor->PickInput = InstallRegisterPickers(sql);
    m_list = std::make_unique<TFQ7CKnrList>(sql);
    InstallKnrCatalogues(m_list.get());
    m_selTable = std::make_unique<TFQ7CSelTable>(KnrLink(), &sql, m_editor.get());
    // The table window asks for a catalogue through the same modal chooser as the services, so a
    // cancelled choice reaches it as an empty optional.
    m_selTable->SetChooser([this] { return ChooseCatalogue(); });
    SetKnrChooserReset([this] {
        if (m_selTable)
            m_selTable->Reset();
    });
}

std::optional<QString> TQ7CCatalogueWindows::ChooseCatalogue()
{
    if (!m_list)
        return std::nullopt;
    // The list is a lasting member, not a local dialog, so it is hidden after the modal run and
    // can be shown again by the next call.
    const int result = q7::runModal(*m_list);
    m_list->hide();
    if (result != QDialog::Accepted)
        return std::nullopt;
    return m_list->GetKnrSymbol();
}

TQ7CProgramServices::TQ7CProgramServices(std::shared_ptr<TQ7CCatalogueWindows> catalogues)
    : m_catalogues(std::move(catalogues))
{
    // A table the catalogue search found goes into the estimate window as F11 puts one there.
    InsertCatalogTable = [](QWidget* estimate, const QString& catalogue, const QString& table) {
        // A null pointer or a window of another type fails the cast, and the request is then
        // dropped without a message.
        if (auto* window = dynamic_cast<TMDIChild*>(estimate))
            window->InsertCatalogTable(catalogue, table);
    };
}

TQ7CProgramServices::~TQ7CProgramServices()
{
    // The installed contractor callback holds a reference to the main database, so it is replaced
    // by an empty one when the services go.
    SetSelectKon({});
}

void TQ7CProgramServices::OpenGlobalDatabase(const QString& location, int version, const QString& server)
{
    // The module is made and published once; a later call reopens the same object with the new
    // location, so pointers to it stay valid.
    if (!m_global) {
        m_global = std::make_unique<TFGlbData>();
        SetGlbDataModule(m_global.get());
    }
    // Set before opening and on each call, so a changed ProgramFolder is taken over at the next
    // open.
    m_global->Macs.ScriptFolder = ProgramFolder;
    m_global->OpenDatabase(location, version, server);
}

bool TQ7CProgramServices::GlobalConnected() const { return m_global && m_global->Connected(); }

// True means that the connection had been lost, not that it is back: a failed Reattach is
// swallowed and still gives true. Callers can ask GlobalConnected for the present state.
bool TQ7CProgramServices::ReattachIfLost()
{
    if (!m_global || !m_global->Keeper.Lost())
        return false;
    try {
        m_global->Keeper.Reattach();
    } catch (const q7::Exception&) {
    }
    return true;
}

void TQ7CProgramServices::Run(TQ7CCommand command, TFQ7CMain& main)
{
    TFQ7CDataSql* sql = main.DataSql();
    // Worked out once per command. The contractor, price and import commands do nothing without a
    // connection, yet still return, so they never reach the shell's handler.
    const bool database = sql && sql->Q7CDatabase.Connected();
    switch (command) {
    case TQ7CCommand::TitlePageParams: {
        TFQ7CFpPar editor(&main);
        q7::runModal(editor);
        return;
    }
    case TQ7CCommand::GlobalData:
        if (GlobalConnected())
            ShowGlbMain(main.MdiArea(), *m_global);
        else
            ErrorBox(QStringLiteral("Baza danych globalnych jest niedostępna"));
        return;
    case TQ7CCommand::Contractors:
        if (database)
            ShowKonChild(main.MdiArea(), *sql);
        return;
    case TQ7CCommand::PriceImport:
        if (database)
            ShowImpPrice(*sql, &main);
        return;
    case TQ7CCommand::ImportQ7Old:
        if (database) {
            TFQ7CImpQ7Old window(*sql, Base(), KnrLink(), &main);
            q7::runModal(window);
        }
        return;
    case TQ7CCommand::ImportDosRms:
        if (database) {
            TFQ7CRmsNewFromOld window(*sql, Base(), &main);
            q7::runModal(window);
        }
        return;
    default:
        // The order matters: each handler returns false for a command it does not take, and the
        // shell is asked only when both have refused.
        if (!RunRegisterCommand(command, main) && !RunCatalogueCommand(command, main))
            TQ7CShellServices::Run(command, main);
    }
}

void TQ7CProgramServices::CheckCatalogues(TFQ7CDataSql& sql)
{
    // Taken on entry, so the updates started below get the same owner even if another window has
    // become active by then.
    QWidget* owner = QApplication::activeWindow();
    if (FQ7CConfig) {
        // A library that cannot be registered leaves the program without old catalogues only.
        try {
            // An empty ProgramFolder stands for the directory of the executable; the title-page
            // definitions below use the same rule.
            RegisterOldCatalogues(*FQ7CConfig,
                                  ProgramFolder.isEmpty() ? QCoreApplication::applicationDirPath() : ProgramFolder,
                                  UserDataFolder());
        } catch (const q7::ERegistryException& e) {
            // A settings file that cannot be written is told once by the settings store's warning.
            if (e.told())
                TraceOut(QStringLiteral("Biblioteka starych katalogów: ") + e.message());
            else
                ErrorBox(QStringLiteral("Nie można zarejestrować biblioteki starych katalogów.\n\r") + e.message());
        } catch (const q7::Exception& e) {
            ErrorBox(QStringLiteral("Nie można zarejestrować biblioteki starych katalogów.\n\r") + e.message());
        }
    }
    InstallTitlePageDefinitions(ProgramFolder.isEmpty() ? QCoreApplication::applicationDirPath() : ProgramFolder,
                                CatalogueDataFolder());
    m_sql = &sql;
    // The windows are started even if the registration above failed, since its exceptions end in a
    // trace or an error box.
    m_catalogues->Start(sql);
    // The "RK" fields of the title page choose from the contractors of the main database.
    SetSelectKon([&sql](QWidget* parent, TQ7CContractor& chosen) {
        // Tested at each use, because this callback outlives the method and the database may have
        // been closed since.
        if (!sql.Q7CDatabase.Connected())
            return false;
        TQ7CKonData kon;
        if (!SelectKon(sql, kon, parent))
            return false;
        // The caller's contractor is written only after a successful choice; a cancel leaves its
        // fields as they were.
        chosen.Name = kon.Name;
        chosen.Address = kon.Address;
        chosen.PostalCode = kon.Zip;
        chosen.City = kon.City;
        chosen.TaxNumber = kon.Nip;
        return true;
    });
    CheckCatalogueLists([&sql, owner](int socket, const QString& listXml) {
        return RunKnrUpdate(sql, socket, listXml, owner);
    });
}

TFQ7CBase& TQ7CProgramServices::Base()
{
    // The program's own module is looked for on each call, so it takes precedence even after a
    // private one has been made here.
    if (FQ7CBase)
        return *FQ7CBase;
    if (!m_base) {
        m_base = std::make_unique<TFQ7CBase>();
        InstallRebuildWindow(*m_base);
    }
    return *m_base;
}

void TQ7CProgramServices::StartBTree() { cbtree::StartBTree(); }
void TQ7CProgramServices::StopBTree() { cbtree::StopBTree(); }

std::optional<QString> TQ7CProgramServices::ChooseCatalogue() { return m_catalogues->ChooseCatalogue(); }

bool InstallTitlePageDefinitions(const QString& programFolder, const QString& catalogueFolder)
{
    const QString target = QDir(catalogueFolder).filePath(kTitleDefsFile);
    const QString source = QDir(programFolder).filePath(kTitleDefsFile);
    // An existing target is never overwritten, so definitions already in the catalogue folder
    // survive a new program version.
    if (QFileInfo::exists(target) || !QFileInfo(source).isFile())
        return false;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    // readAll returns whatever it managed to read, so only the error state tells a broken read
    // from a complete one.
    if (in.error() != QFileDevice::NoError)
        return false;
    QDir().mkpath(catalogueFolder);
    // Whole or not at all: a file cut short would stand in the way of the next start's copy.
    return q7::TReplaceFile(target).Replace(bytes);
}

bool TQ7CProgramServices::RunCatalogueCommand(TQ7CCommand command, TFQ7CMain& main)
{
    // Null before Start; both commands then return false and Run passes them to the shell.
    TFQ7CDataSql* sql = m_catalogues->Sql();
    if (command == TQ7CCommand::KnrRegister && sql) {
        TFQ7CKnr window(*sql, m_catalogues->SelTable(), &main);
        // A saved catalogue carries its tables' work lists when the first library is there.
        if (TQ7KnrLink::Program().HasSocket(1))
            window.WorkLists = &TQ7KnrLink::Program();
        q7::runModal(window);
        return true;
    }
    if (command == TQ7CCommand::Search && sql) {
        ShowSingleMdi(main.MdiArea(), QStringLiteral("FQ7CSearch"), [&]() -> QWidget* {
            auto* w = new TFQ7CSearch(*sql);
            w->EstimateWindows = [&main] {
                QList<QWidget*> list;
                for (TQ7CEstimateWindow* e : main.EstimateWindows())
                    list << e;
                return list;
            };
            // A copy: assigning the services' member later does not change a search window that is
            // already open.
            w->InsertCatalogTable = InsertCatalogTable;
            w->SetLibrarySearch([](int socket, const QString& symbol, bool columnsOnly, const QString& words, QStringList& lines,
                                   QList<int>& ids) {
                // The arguments are reordered here: the results, lines and ids, come before
                // columnsOnly and words. The folder setting is read at each search, so a change
                // applies to the next one.
                TQ7KnrLink::Program().SearchInKnr(socket, symbol, lines, ids, columnsOnly, words,
                                                  ConfigValue(QStringLiteral("Folder bazy KNR")));
            });
            return w;
        });
        return true;
    }
    return false;
}

void TQ7CProgramServices::ReadKnrFile(const QString& fileName)
{
    TFQ7CDataSql* sql = m_catalogues->Sql();
    if (!sql) {
        TQ7CShellServices::ReadKnrFile(fileName);
        return;
    }
    int id = 0;
    // The global function needs its leading colons, as the member of the same name would hide it.
    // A program exception ends in an error box and does not reach the caller.
    try {
        ::ReadKnrFile(*sql, fileName, id, QApplication::activeWindow());
    } catch (const q7::Exception& e) {
        ErrorBox(e.message());
    }
}

TQ7CProgramChildServices::TQ7CProgramChildServices(std::shared_ptr<TQ7CCatalogueWindows> catalogues)
    : m_catalogues(std::move(catalogues))
{
}

std::optional<QString> TQ7CProgramChildServices::ChooseCatalogue() { return m_catalogues->ChooseCatalogue(); }

void TQ7CProgramChildServices::LoadOldEstimate(TQ7Data& data, const QString& fileName)
{
    TQ7COldReader(&data).LoadFromFile(fileName);
}

std::function<std::optional<std::pair<QString, QString>>()> TQ7CProgramChildServices::CpvChooser()
{
    // The lambda captures nothing, so it may outlive this object, and the parent window is looked
    // up when the chooser opens.
    return [] { return ChooseCpvCode(QApplication::activeWindow()); };
}

void TQ7CProgramChildServices::ShowPrintDialog(TMDIChild& window, int mode)
{
    ShowEstimatePrintDialog(&window, window.Data(), window.FileName(), window.TitleDocument(), mode);
}

std::optional<std::pair<QString, QString>> TQ7CProgramChildServices::SelectTable(const QString& catalogue)
{
    TFQ7CSelTable* window = m_catalogues->SelTable();
    if (!window)
        return std::nullopt;
    // The catalogue is loaded before the window is shown. The pair returned takes its catalogue
    // symbol from the window, not from the argument, so it reflects a catalogue switched to during
    // the dialog.
    window->LoadKnr(catalogue);
    const int result = q7::runModal(*window);
    window->hide();
    if (result != QDialog::Accepted)
        return std::nullopt;
    return std::make_pair(window->GetKnrSymbol(), window->GetTableSymbol());
}
