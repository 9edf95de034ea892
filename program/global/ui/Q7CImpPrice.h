#pragma once
// The price import wizard ("Import cen"): a text file of prices of one kind of input in fixed
// columns, previewed, then written into a chosen price list (and the price-service records).
#include <GlbTextParse.h>

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableWidget;
class TFQ7CDataSql;

class TFQ7CImpPrice_ : public QDialog {
public:
    explicit TFQ7CImpPrice_(TFQ7CDataSql& sql, QWidget* parent = nullptr);

    int PageIndex() const;
    // "&Dalej >>" (validating the page left) and "<< &Wstecz".
    void Next();
    void Back();
    const QStringList& Lines() const { return m_lines; }
    impprice::Kind Kind() const;
    impprice::CodePage CodePage() const;

    QRadioButton *rbLabour, *rbMaterials, *rbEquipment;
    QLineEdit* edFileName;
    QRadioButton *rbNoPolish, *rbMazovia, *rbCp852, *rbWin1250, *rbIso;
    QRadioButton *rbPoint, *rbComma;
    QTableWidget* DrawGrid;
    QComboBox* cbSymbol;
    QCheckBox* cbUpdateSek;
    QProgressBar* Gauge;
    QPushButton *btnBack, *btnNext, *btnClose;
    // Whether the last import was written.
    bool Imported() const { return m_imported; }

private:
    bool LeavePage(int page);
    void ShowPage(int page);
    void UpdateButtons();
    void FillPreview();
    void RunImport();
    TFQ7CDataSql& m_sql;
    QStackedWidget* m_pages;
    QStringList m_lines;
    bool m_imported = false;
};

// The wizard, modal, over the open main database.
void ShowImpPrice(TFQ7CDataSql& sql, QWidget* parent);
