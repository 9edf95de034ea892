#pragma once
// "Import baz danych ze starego systemu Q7": the registers, price files and catalogues of the
// DOS-era program, checked in three lists and carried into the program by "&Wykonaj". An item
// imported is unchecked; one that failed stays checked, its reason in the log.
#include "Q7COldImport.h"

#include <QDialog>

#include <optional>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

class TFQ7CImpQ7Old : public QDialog, private TQ7COldImportSink {
public:
    TFQ7CImpQ7Old(TFQ7CDataSql& sql, TFQ7CBase& base, TQ7CKnrSource& link, QWidget* parent = nullptr);

    QListWidget* clbData;
    QListWidget* clbPrices;
    QListWidget* clbKnr;
    QPlainTextEdit* RichEdit;
    QProgressBar* Gauge;
    QPushButton* bnExecute;
    QPushButton* bnClose;

    // "&Wykonaj": every checked item in the lists' order; the buttons are off meanwhile.
    void Execute();
    bool Running() const { return m_running; }

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void Log(const QString& line) override;
    void Range(int maximum) override;
    void Position(int value) override;
    // The folder the catalogue files go to, chosen once a run; none when the user cancelled.
    std::optional<QString> CatalogueFolder();

    TFQ7CDataSql& m_sql;
    TFQ7CBase& m_base;
    TQ7CKnrSource& m_link;
    bool m_running = false;
};

// The register module's rebuilds shown in the rebuild progress window.
void InstallRebuildWindow(TFQ7CBase& base);
