#pragma once
// What the main window needs of windows and engines that come later (registers, catalogue
// chooser, global registers, record-file engine, old imports, catalogue check). The program
// installs the real ones as they land; until then each command leaves a trace line through
// NotBuilt (and stays disabled in the menus), and tests put fakes in.
#include <QString>
#include <optional>

class QWidget;
class TFQ7CMain;
class TFQ7CDataSql;

// The end of every command whose window is not built yet: the trace line "Brak obsługi: "
// followed by what was asked. Counted, so that a test can tell a command that reached one.
void NotBuilt(const QString& what);
// How many times NotBuilt ran in this process.
int NotBuiltCount();

// The estimates folder, where file choosers start: made when it does not exist yet; when it
// cannot be made, its nearest existing parent.
QString EstimatesFolder();

// Commands of the main menu served by other windows.
enum class TQ7CCommand {
    KnrRegister,        // "Rejestr katalogów &KNR"
    RmsGroups,          // "Rejestr &grup RMS"
    GlobalData,         // "&Dane globalne"
    Contractors,        // "K&ontrahenci"
    Search,             // "&Szukaj w katalogach", tbSearch
    Sekocenbud,         // "Seko&cenbud"
    TitlePageParams,    // "&Parametry strony tytułowej"
    PriceImport,        // "&Import cen"
    ImportQ7Old,        // "Import &danych z Q7"
    ImportDosRms,       // "Import nakładów własnych"
    RmsNameSplit,       // "Podział &nazw nakładów RMS": the check of name splits
};

class TQ7CShellServices {
public:
    virtual ~TQ7CShellServices() = default;

    // Global registers: opens the database at location; whether it is connected.
    virtual void OpenGlobalDatabase(const QString& location, int version, const QString& server);
    virtual bool GlobalConnected() const;
    // After a lost server: the databases of the services attach anew, quietly when the server
    // is still away; whether any was lost.
    virtual bool ReattachIfLost() { return false; }
    // The catalogue check run right after the main database opened.
    virtual void CheckCatalogues(TFQ7CDataSql& sql);
    // The record-file engine of the DOS-era data.
    virtual void StartBTree();
    virtual void StopBTree();

    // Files by kind: register file (.q7r) import and catalogue file (.q7k) reading. Until
    // they are built a file of either kind (opened, dropped or named on the command line) is
    // refused with a warning.
    virtual void ImportRmsRegister(const QString& fileName);
    virtual void ReadKnrFile(const QString& fileName);

    virtual void Run(TQ7CCommand command, TFQ7CMain& main);
    // "Rejestr nakładów &RMS" with the layout of "Rejestr RMS (układ)".
    virtual void ShowRmsRegister(int layout, TFQ7CMain& main);
    // Whether the window is the register of inputs, and its register export.
    virtual bool IsRmsRegister(const QWidget* window) const;
    virtual void ExportRegister(QWidget* window);

    // The catalogue chooser: the chosen catalogue symbol, nothing when cancelled.
    virtual std::optional<QString> ChooseCatalogue();
};
