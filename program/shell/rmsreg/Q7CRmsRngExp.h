#pragma once
// "Parametry eksportu": the register of inputs written to a register file, with chosen price
// lists and the Sekocenbud links.
#include <Q7CRmsFile.h>

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QTreeWidget;

class TFQ7CRmsRngExp : public QDialog {
public:
    TFQ7CRmsRngExp(TFQ7CDataSql& sql, QWidget* parent = nullptr);

    // The file chooser of the target.
    void SelectFile();
    // The export of the button; false after its error box.
    bool ExportClick();
    TQ7CRmsExportOptions Options() const;
    // The target as it will be written (a bare name: in the estimates folder).
    QString TargetPath() const;

    QLineEdit* leTemplate;
    QToolButton* sbSelect;
    QCheckBox* cbLinks;
    QTreeWidget* lvPrices;
    QLabel* lbInfo;
    QProgressBar* ProgressBar;
    QPushButton* bnExport;
    QPushButton* bnCancel;

private:
    TFQ7CDataSql& m_sql;
};
