#pragma once
// The global registers window ("Rejestry globalne"): a list of the registers that GLB names
// and the docked view of the one chosen; the table views of contribution rates, the KST
// classification, tax offices and countries with their record dialogs; the text-file loader
// ("Wczytywanie danych z pliku tekstowego").
#include <GlobalLoad.h>
#include <Q7CRegWindow.h>

#include <QDialog>
#include <QPointer>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMdiArea;
class QMdiSubWindow;
class QPlainTextEdit;
class QProgressBar;
class QRadioButton;
class QSpinBox;
class TFGlbData;

// Shows the one window in the MDI area (made when there is none, else restored).
QMdiSubWindow* ShowGlbMain(QMdiArea* area, TFGlbData& glb);

class TFGlbMain : public QDialog {
public:
    explicit TFGlbMain(TFGlbData& glb, QWidget* parent = nullptr);
    ~TFGlbMain() override;

    QComboBox* RegisterBox() const { return cbRegister; }
    // Docks the view of the register; the exceptions of an unknown register go on.
    void OpenRegister(int glbId);
    QWidget* CurrentView() const { return m_current; }

private:
    void Chosen(int index);
    TFGlbData& m_glb;
    QComboBox* cbRegister;
    QWidget* PanelDock;
    QPointer<QWidget> m_current;
};

// What a table view shows and how it edits.
struct TGlbViewSpec {
    QString Table;                                   // also the prefix of its columns
    QStringList Orders;                              // captions of cbOrder (empty: none)
    QStringList OrderBy;                             // the "order by" of each
    QString SearchField;
    QList<TQ7CRegColumn> Columns;
    TGlbLoadKind Loader = TGlbLoadKind::Generic;
};

// A record dialog of a view: LoadRecord before a modification, SaveRecord on OK.
class TFGlbRecordDialog : public QDialog {
public:
    TFGlbRecordDialog(TFGlbData& glb, QWidget* parent) : QDialog(parent), m_glb(glb) {}
    int RecordId = 0;
    virtual void LoadRecord(int id) = 0;
    // Writes the record (insert for id 0) and answers its id; exceptions go on.
    virtual int Save() = 0;
    // Save under the error box "Niepowodzenie operacji na bazie.\r\n"; the dialog closes only
    // when it succeeded.
    bool SaveRecord();
    void accept() override;

protected:
    TFGlbData& m_glb;
};

class TFGlbTableView : public TQ7CRegWindow {
public:
    TFGlbTableView(TFGlbData& glb, TGlbViewSpec spec, std::function<TFGlbRecordDialog*(QWidget*)> makeDialog,
                   QWidget* parent = nullptr);
    void InitRegister(int glbId);
    void Reload(int64_t recordId);
    const TGlbViewSpec& Spec() const { return m_spec; }
    int RegisterId() const { return m_registerId; }
    QComboBox* OrderBox() const { return cbOrder; }
    // The load button's loader.
    void Load();

    void InsertRecord() override;
    void EditRecord() override;
    void DeleteRecord() override;

protected:
    void CurrentRowChanged(int row) override;

private:
    TFGlbData& m_glb;
    TGlbViewSpec m_spec;
    std::function<TFGlbRecordDialog*(QWidget*)> m_makeDialog;
    QComboBox* cbOrder = nullptr;
    QLabel* m_details = nullptr;
    int m_registerId = 0;
};

// The views by register symbol (trimmed, any case): ZUS, KST, US, KR, and the code registers
// CPV and CPVE; q7::Exception "Rejestr o symbolu <..> bez obsługi" for any other.
QWidget* MakeGlbView(TFGlbData& glb, const QString& symbol, int glbId, QWidget* parent);

class TFGlbZusAdd : public TFGlbRecordDialog {
public:
    TFGlbZusAdd(TFGlbData& glb, QWidget* parent = nullptr);
    void LoadRecord(int id) override;
    int Save() override;
    QLineEdit* edYear;
    QComboBox* cbMonth;
    QLineEdit *edBaseZ, *edZdr, *edZdrX, *edBaseS, *edEme, *edRen, *edCho, *edWyp;
};

class TFGlbKstAdd : public TFGlbRecordDialog {
public:
    TFGlbKstAdd(TFGlbData& glb, QWidget* parent = nullptr);
    void LoadRecord(int id) override;
    int Save() override;
    QLineEdit *edSymbol, *edName, *edRate;
};

class TFGlbUsAdd : public TFGlbRecordDialog {
public:
    TFGlbUsAdd(TFGlbData& glb, QWidget* parent = nullptr);
    void LoadRecord(int id) override;
    int Save() override;
    QLineEdit *edName, *edAdres, *edZip, *edCity, *edAddName, *edAddCity, *edBank, *edPIT, *edCIT, *edVat, *edPhone;
    QComboBox* cbWojewodztwo;
};

class TFGlbKrajAdd : public TFGlbRecordDialog {
public:
    TFGlbKrajAdd(TFGlbData& glb, QWidget* parent = nullptr);
    void LoadRecord(int id) override;
    int Save() override;
    QLineEdit *edSymbol, *edName;
    QCheckBox* cbUE;
};

class TFGlobalLoad : public QDialog {
public:
    TFGlobalLoad(TFGlbData& glb, TGlbLoadKind kind, const QString& registerSymbol, QWidget* parent = nullptr);
    // Puts the file into the memo (what the browse button does after its choice).
    void LoadPreview(const QString& fileName);
    // "&Czytaj": true when the lines were written.
    bool Read();

    QLineEdit* edFileName;
    QSpinBox* edPassRows;
    QPlainTextEdit* RichEdit;
    QProgressBar* Gauge;
    QRadioButton *rbSemicolon, *rbTab, *rbComma, *rbPoint, *rbUpdate, *rbDelete;

private:
    TFGlbData& m_glb;
    TGlbLoadKind m_kind;
    QString m_symbol;
};
