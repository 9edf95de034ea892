#pragma once
// What the program itself puts behind the main window's and the estimate window's services:
// the catalogue windows (made once the main database is open), the catalogue-list check and
// the record-file engine.
#include <Q7CChildDialogs.h>
#include <Q7CServices.h>

#include <functional>
#include <memory>
#include <optional>

#include <QString>

class QWidget;
class TFQ7CKnrList;
class TFQ7CSelTable;
class TQ7CKnrEditor;
class TFGlbData;
class TFQ7CBase;

// The catalogue windows of the program: one chooser, one position editor, one table window.
class TQ7CCatalogueWindows {
public:
    TQ7CCatalogueWindows();
    ~TQ7CCatalogueWindows();

    // Points the catalogue link at the open main database and makes the windows (top-level,
    // owned here: they outlive no window of the program).
    void Start(TFQ7CDataSql& sql);
    bool Started() const { return m_list != nullptr; }

    // The chooser, modal; the chosen designation, nothing when cancelled or before Start.
    std::optional<QString> ChooseCatalogue();

    TFQ7CKnrList* KnrList() const { return m_list.get(); }
    // The main database the windows were made for (none before Start).
    TFQ7CDataSql* Sql() const { return m_sql; }
    TFQ7CSelTable* SelTable() const { return m_selTable.get(); }
    TQ7CKnrEditor* Editor() const { return m_editor.get(); }

private:
    std::unique_ptr<TQ7CKnrEditor> m_editor;   // outlives the table window that hosts it
    std::unique_ptr<TFQ7CKnrList> m_list;
    std::unique_ptr<TFQ7CSelTable> m_selTable;
    TFQ7CDataSql* m_sql = nullptr;
};

class TQ7CProgramServices : public TQ7CShellServices {
public:
    explicit TQ7CProgramServices(std::shared_ptr<TQ7CCatalogueWindows> catalogues);
    ~TQ7CProgramServices() override;

    // The global registers' module: made at the start-up, opened when its folder is set.
    void OpenGlobalDatabase(const QString& location, int version, const QString& server) override;
    bool GlobalConnected() const override;
    bool ReattachIfLost() override;
    // The catalogue register and search, "&Dane globalne", "K&ontrahenci", "&Import cen", the
    // title-page fields, the input groups and Sekocenbud, the imports of the DOS-era data; the
    // rest as the shell has them.
    void Run(TQ7CCommand command, TFQ7CMain& main) override;

    // The old-catalogue library registered when it is not yet (as an installer would), the
    // windows once the main database is open, then the lists of the libraries.
    void CheckCatalogues(TFQ7CDataSql& sql) override;
    void StartBTree() override;
    void StopBTree() override;
    std::optional<QString> ChooseCatalogue() override;
    // A catalogue file read into the SQL base.
    void ReadKnrFile(const QString& fileName) override;

    // Puts a table found by the catalogue search into an estimate window (none: the search
    // offers no insertion).
    std::function<void(QWidget* estimate, const QString& catalogue, const QString& table)> InsertCatalogTable;

    // The registers of inputs, groups and Sekocenbud records and the register files
    // (Q7CRegisterServices.cpp).
    void ImportRmsRegister(const QString& fileName) override;
    void ShowRmsRegister(int layout, TFQ7CMain& main) override;
    bool IsRmsRegister(const QWidget* window) const override;
    void ExportRegister(QWidget* window) override;

    // Where the catalogue libraries lie (empty: the program's folder).
    QString ProgramFolder;

private:
    // The windows of the input groups and Sekocenbud; false for another command.
    bool RunRegisterCommand(TQ7CCommand command, TFQ7CMain& main);
    // The catalogue register and the catalogue search; false for another command.
    bool RunCatalogueCommand(TQ7CCommand command, TFQ7CMain& main);

    // The program's register module; one of the services' own when the program made none.
    TFQ7CBase& Base();

    std::shared_ptr<TQ7CCatalogueWindows> m_catalogues;
    std::unique_ptr<TFGlbData> m_global;
    std::unique_ptr<TFQ7CBase> m_base;
    TFQ7CDataSql* m_sql = nullptr;
};

// The title-page field definitions the program ships, copied from the program's folder into the
// catalogue data folder when none are there yet, as an installer would; false when nothing
// was copied (there was a file, or nothing to copy, or the copy failed).
bool InstallTitlePageDefinitions(const QString& programFolder, const QString& catalogueFolder);

// The estimate window's services: the dialogs, and the program's catalogue chooser.
class TQ7CProgramChildServices : public TQ7CDialogServices {
public:
    explicit TQ7CProgramChildServices(std::shared_ptr<TQ7CCatalogueWindows> catalogues);
    std::optional<QString> ChooseCatalogue() override;
    // The estimate of the DOS-era program, read by the old-estimate reader.
    void LoadOldEstimate(TQ7Data& data, const QString& fileName) override;
    // "Wybór symbolu CPV" of the global registers.
    std::function<std::optional<std::pair<QString, QString>>()> CpvChooser() override;
    // The printout dialog (print, and the recalculation button).
    void ShowPrintDialog(TMDIChild& window, int mode) override;
    std::optional<std::pair<QString, QString>> SelectTable(const QString& catalogue) override;

private:
    std::shared_ptr<TQ7CCatalogueWindows> m_catalogues;
};
