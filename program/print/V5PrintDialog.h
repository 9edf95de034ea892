#pragma once
// The printer and print dialogs of the printouts the engine prints (the report preview, the
// form documents). The engine takes from them the printer (or the PDF file), the copies and
// which pages; paper size, orientation and margins come from the template's pages, and its
// own job takes no colour, page order, two-sided printing or page sets of the system from a
// dialog. So the dialog offers only what the printout takes, and says where the page comes
// from.
#include <QPrintDialog>

class QLabel;
class QPrinter;

class TV5PrintDialog : public QPrintDialog {
public:
    // What the caller takes from the dialog besides the printer.
    enum Offer {
        OfferRange = 1,       // all pages or pages from .. to
        OfferSelection = 2,   // the page on screen
        OfferCopies = 4,      // the number of copies (always whole sets)
    };
    enum Purpose { Print, Setup };

    TV5PrintDialog(QPrinter* printer, Purpose purpose, int offers, QWidget* parent = nullptr);

    // The line that tells where the page's size, orientation and margins come from.
    static QString PageNote();

    void setVisible(bool visible) override;

private:
    // Hides what the printout would ignore: Qt shows some of it again whenever the dialog is
    // shown or another printer is chosen.
    void Trim();

    int m_offers;
    QLabel* m_note = nullptr;
};
