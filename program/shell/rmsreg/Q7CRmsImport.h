#pragma once
// "Parametry importu rejestru RMS": the Sekocenbud links of a register file taken into the
// inputs the register holds. The file is read and checked whole before the dialog shows.
#include <Q7CRmsFile.h>

#include <QDialog>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;

class TFQ7CRmsImport : public QDialog {
public:
    // q7::Exception (EXmlError for a file that does not read) when the file cannot be taken:
    // not XML, an unreadable input, a price list the database lacks.
    TFQ7CRmsImport(TFQ7CDataSql& sql, const QString& fileName, QWidget* parent = nullptr);

    // The button "&Import"; false after its error box.
    bool ImportLinks();

    // The six choices: shown, not yet taking part in the import (links only).
    QList<QComboBox*> Choices;
    QTreeWidget* lvPrices;
    QLabel* lbInfo;
    QProgressBar* ProgressBar;
    QPushButton* bnImport;
    QPushButton* bnClose;

private:
    TFQ7CDataSql& m_sql;
    TQ7CRmsFileData m_file;
};

// Opens the import dialog for the file, modally; its errors go to the error box.
void ImportRmsRegister(TFQ7CDataSql& sql, const QString& fileName, QWidget* parent = nullptr);
