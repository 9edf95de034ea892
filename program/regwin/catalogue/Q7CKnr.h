#pragma once
// "Rejestr katalogów": the catalogues of table KNR, SQL base and libraries alike; the record
// dialog "Dane katalogu KNR" (also the head data of a catalogue read from a file) and its
// clash dialog "Zasady wczytywania katalogu".
#include <Q7CRegWindow.h>

#include <QDialog>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class TFQ7CDataSql;
class TFQ7CSelTable;
class TQ7CKnrSource;

// Load modes of the record dialog.
enum : uint8_t {
    lmPlain = 0,       // add or modify from the register: a clash of designations is an error
    lmUpdateTables = 1,
    lmReplace = 2,
    lmNew = 3          // a new catalogue (also: under another designation)
};

class TFQ7CKnrUpd : public QDialog {
public:
    explicit TFQ7CKnrUpd(QWidget* parent = nullptr);
    // Mode 1, 2, 3 select the first, second, third choice (0 the first).
    void SetLoadMode(uint8_t mode);
    uint8_t GetLoadMode() const;
    QLineEdit* edKnrSign;
    QButtonGroup* rgUpdMode;
};

class TFQ7CKnrAdd : public QDialog {
public:
    explicit TFQ7CKnrAdd(TFQ7CDataSql& sql, QWidget* parent = nullptr);

    int CatalogueId = 0;
    int CatalogueLink = 0;
    int DuplicateId = 0;
    uint8_t LoadMode = lmNew;
    // The transaction the row is written in, left open (a catalogue file stores its contents
    // in it too); none: the main transaction, committed.
    TFbTransaction* WriteTransaction = nullptr;

    // Fills the dialog from the KNR row; q7::Exception "Niepowodzenie odczytu danych katalogu
    // z bazy" when there is none.
    void LoadCatalogue(int id);
    // The checks of OK: symbol and designation filled, the designation nobody else's (a clash
    // in a load mode asks how to load, again for each new designation taken).
    bool CheckCatalogue();
    // OK checks and writes; the dialog stays open unless both succeed.
    void done(int result) override;

    QLineEdit* edKnrSymbol;
    QLineEdit* edKnrSign;
    QLineEdit* edKnrGroup;
    QLineEdit* edKnrName;
    QLineEdit* edKnrVendor;
    QLineEdit* edKnrIssue;
    QLineEdit* edKnrVersion;
    QCheckBox* cbKnrActive;
    QCheckBox* cbKnrDef;

private:
    void WriteCatalogue();
    TFQ7CDataSql& m_sql;
};

class TFQ7CKnr : public TQ7CRegWindow {
public:
    // chooser: the table chooser that opens a catalogue (none: "&Otwórz katalog" does nothing).
    TFQ7CKnr(TFQ7CDataSql& sql, TFQ7CSelTable* chooser, QWidget* parent = nullptr);

    void RefreshCatalogues(int id);
    void AddCatalogue();
    void EditCatalogue();
    void DeleteCatalogue();
    void LoadCatalogueFile();
    void OpenCatalogue();
    void SaveCatalogue();

    void InsertRecord() override { Guard([this] { AddCatalogue(); }); }
    void EditRecord() override { Guard([this] { EditCatalogue(); }); }
    void DeleteRecord() override { Guard([this] { DeleteCatalogue(); }); }
    void OpenRecord() override { Guard([this] { OpenCatalogue(); }); }

    // The first catalogue library (socket 1), which gives the tables' work lists a saved
    // catalogue carries; none: the file holds no work lists.
    TQ7CKnrSource* WorkLists = nullptr;

    // The pop-up menu as it opens for the current row.
    QMenu* PopupMenu();
    QLabel* NameLabel() const { return m_name; }

protected:
    void CurrentRowChanged(int row) override;

private:
    // A failure of a command is shown as the program shows errors.
    void Guard(const std::function<void()>& command);
    TFQ7CDataSql& m_sql;
    TFQ7CSelTable* m_chooser;
    QLabel* m_name;
    QMenu* m_popup;
    QAction* m_mnuOpen;
    QAction* m_mnuLoad;
    QAction* m_mnuSave;
};
