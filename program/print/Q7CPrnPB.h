#pragma once
// "Wydruk kosztorysu" / "Eksport kosztorysu": every option of an estimate printout, kept as
// the printout parameters "Params", a log of the run and the run itself.
#include "Q7CPrn.h"

#include <QDialog>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QButtonGroup;
class QTabWidget;
class QToolButton;
class QGroupBox;
class TQ7Data;
class TQ7TitleDoc;
class TV5Doc;

class TFQ7CPrnPB : public QDialog, public TQ7PrnHost {
public:
    // mode 0 print, 1 HTML export.
    TFQ7CPrnPB(QWidget* owner, int mode);
    ~TFQ7CPrnPB() override;

    // The estimate, the path of its file and the window's title-page form (none unless "Beta").
    void SetData(TQ7Data* data, const QString& estimateFile = QString(), TQ7TitleDoc* titleDoc = nullptr);
    void LoadParams();
    void SaveParams();
    void Log(const QString& text) override;
    void bnPrintClick();
    void sbSelectClick();
    // SaveParams; a settings file that cannot be written is told, once, and the dialog stays.
    void tbSaveParClick();
    void rgPriceModeClick(int index);

    // The shipped template's name, offered when none was saved.
    static QString ShippedTemplateName();
    // The setting "Folder szablonów V5", else the templates folder beside the program.
    static QString TemplateFolder();

    // TQ7PrnHost
    const TQ7PrnOptions& Options() const override;
    void ShowTotal(q7::Currency total) override;
    void ShowError() override;
    bool StopRequested() override;
    void ClearStopRequest() override { m_stopRequested = false; }
    bool Aborted() const override { return m_aborted; }
    void SetAborted() override { m_aborted = true; }
    TQ7TitleDoc* TitleDoc() override { return m_titleDoc; }

    int Mode() const { return m_mode; }
    const QString& EstimateFile() const { return m_estimateFile; }
    // A run's frame: the log cleared, the run button "&Stop", closing refused; and back.
    void StartRun();
    void EndRun();
    // "Drukuj wypełnienia" (1 when not a number) for the engine's printing.
    void ApplyPrintFills();
    bool Running() const { return m_running; }
    TQ7Data* Data() const { return m_data; }
    TV5Doc& V5Doc() { return *m_v5; }

    QTabWidget* PageControl;
    QLineEdit* leTemplate;
    QLabel* lbTemplate;
    QToolButton* sbSelect;
    QDateEdit* deDate;
    QGroupBox* rgBody;
    QButtonGroup* rgBodyButtons;
    QCheckBox *cbPrintSymKNR, *cbPrintOblPoz, *cbPrintSumRMS, *cbPrintSumPoz, *cbPrintCJ, *cbPrintCPV, *cbPriceActive;
    QGroupBox* rgPriceMode;
    QButtonGroup* rgPriceModeButtons;
    QCheckBox *cbRunExplorer, *cbSendMail;
    QLabel *lbTotal_, *lbError;
    QComboBox *cbNewPageLevel, *cbNewPageRMS, *cbNewPageTES, *cbNewPageCPV, *cbNewPageResults;
    QCheckBox *cbTitlePage, *cbPrintNoChar, *cbPrintNo2, *cbPrintTypMat, *cbResultsTes, *cbTotal, *cbText,
        *cbPrintCJCalc, *cbNoPerformer, *cbVariants, *cbChargesInResults;
    QComboBox *cbResultsLevel, *cbRmsLevel, *cbTesLevel, *cbCpvLevel;
    QPlainTextEdit* RichEdit;
    QPushButton *bnPrint, *bnClose, *tbSavePar;

    // Close and Esc: nothing while a run goes on.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    // Minimising the dialog minimises the program, as the preview does.
    void changeEvent(QEvent* event) override;
    // Return in any box (the template's name, the date, a level) never starts a run.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Build();
    void RunPrint();
    void RunExport();
    void DropTotal();

    int m_mode;
    TQ7Data* m_data = nullptr;
    TQ7TitleDoc* m_titleDoc = nullptr;
    QString m_estimateFile;
    bool m_running = false;
    bool m_stopRequested = false;
    bool m_aborted = false;
    std::unique_ptr<TV5Doc> m_v5;
    mutable TQ7PrnOptions m_options;
};

// The dialog on an estimate, modal (the estimate window's print, export and recalculation).
void ShowEstimatePrintDialog(QWidget* owner, TQ7Data& data, const QString& estimateFile, TQ7TitleDoc* titleDoc,
                             int mode);
