#include "Q7CProgramServices.h"

#include <Q7CBTree.h>
#include <Q7CKnr.h>
#include <Q7CKnrCheck.h>
#include <Q7CKnrFile.h>
#include <Q7CRegWindow.h>
#include <Q7CSearch.h>
#include <Q7CShell.h>
#include <Q7CKnrEditor.h>
#include <Q7CKnrLinkImpl.h>
#include <Q7CKnrList.h>
#include <Q7CKnrUpdate.h>
#include <Q7CMain.h>
#include <Q7COldSetup.h>
#include <Q7CSelTable.h>
#include <OxBoxes.h>
#include <Q7CConfig.h>
#include <q7/exception.h>
#include <q7/modal.h>

#include <QApplication>
#include <QCoreApplication>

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
    m_sql = &sql;
    if (Started())
        return;
    m_editor = std::make_unique<TQ7CKnrEditor>(sql);
    m_list = std::make_unique<TFQ7CKnrList>(sql);
    InstallKnrCatalogues(m_list.get());
    m_selTable = std::make_unique<TFQ7CSelTable>(KnrLink(), &sql, m_editor.get());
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
    m_catalogues->Start(sql);
    CheckCatalogueLists([&sql, owner](int socket, const QString& listXml) {
        return RunKnrUpdate(sql, socket, listXml, owner);
    });
}

void TQ7CProgramServices::StartBTree() { cbtree::StartBTree(); }
void TQ7CProgramServices::StopBTree() { cbtree::StopBTree(); }

std::optional<QString> TQ7CProgramServices::ChooseCatalogue() { return m_catalogues->ChooseCatalogue(); }

void TQ7CProgramServices::Run(TQ7CCommand command, TFQ7CMain& main)
{
    TFQ7CDataSql* sql = m_catalogues->Sql();
    if (command == TQ7CCommand::KnrRegister && sql) {
        TFQ7CKnr window(*sql, m_catalogues->SelTable(), &main);
        q7::runModal(window);
        return;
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
            w->InsertCatalogTable = InsertCatalogTable;
            w->SetLibrarySearch([](int socket, const QString& symbol, bool columnsOnly, const QString& words, QStringList& lines,
                                   QList<int>& ids) {
                TQ7KnrLink::Program().SearchInKnr(socket, symbol, lines, ids, columnsOnly, words,
                                                  ConfigValue(QStringLiteral("Folder bazy KNR")));
            });
            return w;
        });
        return;
    }
    TQ7CShellServices::Run(command, main);
}

void TQ7CProgramServices::ReadKnrFile(const QString& fileName)
{
    TFQ7CDataSql* sql = m_catalogues->Sql();
    if (!sql) {
        TQ7CShellServices::ReadKnrFile(fileName);
        return;
    }
    int id = 0;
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
