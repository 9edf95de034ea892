#pragma once
// "Drukuj": the print dialog of form documents, made once at program start. The form window
// gives it the template's identity, one entry per page and its per-page print handler, then
// runs Execute. The user chooses the printer, the order of the pages, which pages print and,
// per page, the printed elements, an offset and fitting to the paper, whether each page waits
// for a confirmation (manual feed) and whether odd pages are reversed for two-sided printing.
// The page settings are saved per template and printer.
#include "PrinterList.h"

#include <PrintPage.h>

#include <QDialog>
#include <QIcon>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QPushButton;
class QToolButton;
class QTreeWidget;

namespace q7form {

// Prints one page as one print job of one copy: the program-wide printer's Copies is 1 while
// the dialog repeats the pages for collated copies.
using TPrintPageHandler = std::function<void(int PageNo, v5::TDrawParams& Params)>;

class TFQ7V5Prn : public QDialog {
public:
    explicit TFQ7V5Prn(QWidget* parent = nullptr);
    ~TFQ7V5Prn() override;

    // The template's FormSymbol, FormVersion and FormCompany: the key of the saved settings.
    QString FormSymbol, FormVersion, FormCompany;
    // Nothing prints without it.
    TPrintPageHandler OnPrintPage;

    // A new entry at the end of the list with new settings; the caller sets its PageNo.
    v5::TPrintPage& AddPage();
    void ClearPages();
    // The list emptied and filled with the pages 1 .. count.
    void SetPageCount(int count);
    int Count() const { return int(m_pages.size()); }
    // The settings of the entry at that place in the list.
    v5::TPrintPage& Page(int index) { return *m_pages.at(size_t(index)); }

    // Reads the printers and the saved settings, shows the dialog modally (q7::runModal) and,
    // after "Drukuj", prints. True when "Drukuj" was pressed.
    bool Execute();

    void FillPrinters();
    // The saved settings of every entry for the template and the current printer, then the
    // entries in their saved order.
    void LoadPageSettings();
    // Every entry's print position becomes its place in the list; the settings are saved.
    void SavePageSettings();
    // The flagged pages in list order, as many times as collated copies are asked for.
    void PrintPages();
    void PrinterSetup();

    // Moves the entry to place `to` and selects it.
    void MovePage(int from, int to);
    void TogglePrint(int index);
    // The page-properties dialog for the entry; true after OK.
    bool EditPage(int index);
    void RefreshItem(int index);
    void RefreshAll();

    // The texts of an entry's columns.
    static QString ElementsText(const v5::TPrintPage& page);
    static QString OffsetText(const v5::TPrintPage& page);
    static QString ScaleText(const v5::TPrintPage& page);

    QComboBox* cbPrinters;
    QPushButton* btnPrinterSetup;
    QTreeWidget* lvPages;
    QToolButton *sbtnMoveUp, *sbtnMoveDown;
    QCheckBox *cbConfirmPagePrint, *cbDuplexMode;
    QPushButton *btnSaveSettings, *btnOk, *btnCancel, *btnHelp;

private:
    int CurrentRow() const;

    std::vector<std::unique_ptr<v5::TPrintPage>> m_pages;
    TPrinterList m_printers;
    // 0 not printed, 1 printed.
    QIcon m_images[2];
};

// The program's dialog, made at start with the other long-lived windows; null before and after.
TFQ7V5Prn* FormPrintDialog();
void SetFormPrintDialog(TFQ7V5Prn* dialog);

}
