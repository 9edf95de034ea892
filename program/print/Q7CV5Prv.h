#pragma once
// "Podgląd wydruku": the pages of a report built in a TV5Doc, one at a time at a chosen zoom,
// with printing of the whole report, a range or the page on screen.
#include <QDialog>

class QComboBox;
class QFrame;
class QPrinter;
class QPrintDialog;
class QToolButton;
class TV5Doc;
class TV5ScrollBox;

class TFQ7CV5Prv : public QDialog {
public:
    explicit TFQ7CV5Prv(QWidget* parent = nullptr);
    ~TFQ7CV5Prv() override;

    // Shows the report modally (through runModal) and releases the window afterwards. Both
    // print buttons write one PDF: the estimate file's name (OfferedPdfName) until a printer
    // dialog of the window chooses another.
    static void Preview(TV5Doc& doc, const QString& estimateFile = QString());
    // The PDF file offered for an estimate: its name with ".pdf" in the folder a PDF was last
    // written to, else beside the estimate (the estimates folder for one not saved yet).
    static QString OfferedPdfName(const QString& estimateFile);
    // The window while Preview shows it.
    static TFQ7CV5Prv* Current();

    // Binds the document: the printer choice of its print options, its scale at opening.
    void Bind(TV5Doc& doc);
    void SetScale(int n, bool redraw);
    // The zoom box's digits, or the scale at opening when there are none.
    void ZoomFromText();
    void FillPages(int page);
    void GoToPage(int n, bool redraw);
    void PrintAll();
    void PrintCurrentPage();
    void PrinterSetup();

    int DefaultScale() const { return m_defaultScale; }
    int CurrentScale() const { return m_scale; }
    int CurrentPage() const { return m_page; }
    int PageCount() const { return m_pageCount; }

    QFrame* ToolBar;
    QToolButton *tbPrintAll, *tbPrintPage, *tbPrnSetup, *sbtnPrevPage, *sbtnNextPage, *tbSave;
    QComboBox *cbPages, *cbScale;
    TV5ScrollBox* ScrollBox;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void Layout();
    void Draw(QPainter& canvas, const QRect& area, int x, int y);
    // The printer of the dialog becomes the program's printer choice.
    void TakePrinter(const QPrinter& printer);
    // The PDF file the print dialog offers (its file box and the printer's document name).
    void OfferPdf(QPrinter& printer, QPrintDialog& dialog) const;

    TV5Doc* m_doc = nullptr;
    QString m_estimateFile;
    // The PDF both print buttons write: the one offered at opening, then the one a printer
    // dialog of this window chose.
    QString m_pdfFile;
    int m_defaultScale = 100;
    int m_scale = 100;
    int m_page = 1;
    int m_pageCount = 0;
    bool m_painting = false;
};
