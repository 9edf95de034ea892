#include "Q7CProgramServices.h"

#include <GlbCpv.h>
#include <GlbData.h>
#include <GlbMain.h>
#include <Q7CDataSql.h>
#include <Q7CImpPrice.h>
#include <Q7CKonSel.h>
#include <Q7CBTree.h>
#include <Q7CKnrCheck.h>
#include <Q7CKnrEditor.h>
#include <Q7CKnrLinkImpl.h>
#include <Q7CKnrList.h>
#include <Q7CKnrText.h>
#include <Q7CKnrUpdate.h>
#include <Q7CMain.h>
#include <Q7COldReader.h>
#include <Q7COldSetup.h>
#include <Q7CSelTable.h>
#include <Q7CFpPar.h>
#include <Q7CTitleDefs.h>
#include <Q7CTitlePage.h>
#include <OxBoxes.h>
#include <Q7CConfig.h>
#include <q7/exception.h>
#include <q7/modal.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

TQ7CCatalogueWindows::TQ7CCatalogueWindows() = default;

TQ7CCatalogueWindows::~TQ7CCatalogueWindows()
{
    // The table window hosts the editor's page: it goes first.
    m_selTable.reset();
    m_list.reset();
    m_editor.reset();
}

void TQ7CCatalogueWindows::Start(TFQ7CDataSql& sql)
{
    TQ7KnrLink::Program().Setup(&sql, nullptr);
    if (Started())
        return;
    m_editor = std::make_unique<TQ7CKnrEditor>(sql);
    m_list = std::make_unique<TFQ7CKnrList>(sql);
    InstallKnrCatalogues(m_list.get());
    m_selTable = std::make_unique<TFQ7CSelTable>(KnrLink(), &sql, m_editor.get());
    m_selTable->SetChooser([this] { return ChooseCatalogue(); });
}

std::optional<QString> TQ7CCatalogueWindows::ChooseCatalogue()
{
    if (!m_list)
        return std::nullopt;
    const int result = q7::runModal(*m_list);
    m_list->hide();
    if (result != QDialog::Accepted)
        return std::nullopt;
    return m_list->GetKnrSymbol();
}

TQ7CProgramServices::TQ7CProgramServices(std::shared_ptr<TQ7CCatalogueWindows> catalogues)
    : m_catalogues(std::move(catalogues))
{
}

TQ7CProgramServices::~TQ7CProgramServices()
{
    SetSelectKon({});
}

void TQ7CProgramServices::OpenGlobalDatabase(const QString& location, int version, const QString& server)
{
    if (!m_global) {
        m_global = std::make_unique<TFGlbData>();
        SetGlbDataModule(m_global.get());
    }
    m_global->Macs.ScriptFolder = ProgramFolder;
    m_global->OpenDatabase(location, version, server);
}

bool TQ7CProgramServices::GlobalConnected() const { return m_global && m_global->Connected(); }

void TQ7CProgramServices::Run(TQ7CCommand command, TFQ7CMain& main)
{
    TFQ7CDataSql* sql = main.DataSql();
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
    default:
        TQ7CShellServices::Run(command, main);
    }
}

void TQ7CProgramServices::CheckCatalogues(TFQ7CDataSql& sql)
{
    QWidget* owner = QApplication::activeWindow();
    if (FQ7CConfig) {
        // A library that cannot be registered leaves the program without old catalogues only.
        try {
            RegisterOldCatalogues(*FQ7CConfig,
                                  ProgramFolder.isEmpty() ? QCoreApplication::applicationDirPath() : ProgramFolder,
                                  UserDataFolder());
        } catch (const q7::Exception& e) {
            ErrorBox(QStringLiteral("Nie można zarejestrować biblioteki starych katalogów.\n\r") + e.message());
        }
    }
    InstallTitlePageDefinitions(ProgramFolder.isEmpty() ? QCoreApplication::applicationDirPath() : ProgramFolder,
                                CatalogueDataFolder());
    m_catalogues->Start(sql);
    // The "RK" fields of the title page choose from the contractors of the main database.
    SetSelectKon([&sql](QWidget* parent, TQ7CContractor& chosen) {
        if (!sql.Q7CDatabase.Connected())
            return false;
        TQ7CKonData kon;
        if (!SelectKon(sql, kon, parent))
            return false;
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

void TQ7CProgramServices::StartBTree() { cbtree::StartBTree(); }
void TQ7CProgramServices::StopBTree() { cbtree::StopBTree(); }

std::optional<QString> TQ7CProgramServices::ChooseCatalogue() { return m_catalogues->ChooseCatalogue(); }

bool InstallTitlePageDefinitions(const QString& programFolder, const QString& catalogueFolder)
{
    const QString target = QDir(catalogueFolder).filePath(kTitleDefsFile);
    const QString source = QDir(programFolder).filePath(kTitleDefsFile);
    if (QFileInfo::exists(target) || !QFileInfo(source).isFile())
        return false;
    QDir().mkpath(catalogueFolder);
    return QFile::copy(source, target);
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
    return [] { return ChooseCpvCode(QApplication::activeWindow()); };
}
