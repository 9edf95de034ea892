#include "V5PrintDialog.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

namespace {

void hideChild(QWidget& dialog, const char* name)
{
    if (auto* w = dialog.findChild<QWidget*>(QLatin1String(name)))
        w->hide();
}

}

TV5PrintDialog::TV5PrintDialog(QPrinter* printer, Purpose purpose, int offers, QWidget* parent)
    : QPrintDialog(printer, parent), m_offers(offers)
{
    // The PDF file is one of the engine's printers; the page set-up ("Properties") is not
    // offered at all.
    PrintDialogOptions options = PrintToFile;
    if (offers & OfferRange)
        options |= PrintPageRange;
    if (offers & OfferSelection)
        options |= PrintSelection;
    setOptions(options);

    m_note = new QLabel(PageNote(), this);
    m_note->setObjectName(QStringLiteral("PageNote"));
    m_note->setWordWrap(true);
    if (auto* box = qobject_cast<QBoxLayout*>(layout()))
        box->insertWidget(1, m_note);

    // A set-up prints nothing: its button does not say "print".
    if (purpose == Setup)
        if (auto* buttons = findChild<QDialogButtonBox*>())
            if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok))
                ok->setText(QStringLiteral("OK"));

    if (auto* printers = findChild<QComboBox*>(QStringLiteral("printers")))
        connect(printers, &QComboBox::currentIndexChanged, this, [this] { Trim(); });
}

QString TV5PrintDialog::PageNote()
{
    return QStringLiteral("Rozmiar papieru, orientację strony i marginesy ustala szablon wydruku.");
}

void TV5PrintDialog::setVisible(bool visible)
{
    QPrintDialog::setVisible(visible);
    if (visible)
        Trim();
}

void TV5PrintDialog::Trim()
{
    // Paper size, orientation, margins, pages per sheet and the system's job options.
    hideChild(*this, "properties");
    // Colour and two-sided printing: the engine's job prints in colour, two-sided only as the
    // printer's own setting (or a form's reversed pages) has it.
    if (auto* tabs = findChild<QTabWidget*>(QStringLiteral("tabs")))
        if (auto* options = findChild<QWidget*>(QStringLiteral("optionsTab")))
            tabs->setTabVisible(tabs->indexOf(options), false);
    // Last page first, odd or even pages, lists of pages: the system's, which the engine's
    // job never sees.
    for (const char* name : {"reverse", "pageSetLabel", "pageSetCombo", "pagesRadioButton", "pagesLineEdit",
                             "printCurrentPage"})
        hideChild(*this, name);
    // Copies are whole sets, never loose pages.
    hideChild(*this, "collate");
    const bool pages = m_offers & (OfferRange | OfferSelection);
    if (!pages)
        hideChild(*this, "gbPrintRange");
    if (!(m_offers & OfferCopies))
        if (auto* copies = findChild<QSpinBox*>(QStringLiteral("copies")))
            copies->parentWidget()->hide();
    // Nothing left below the printer: no "Options" to open.
    if (!pages && !(m_offers & OfferCopies)) {
        hideChild(*this, "QPrintSettingsOutput");
        if (auto* buttons = findChild<QDialogButtonBox*>())
            for (QAbstractButton* b : buttons->buttons())
                if (buttons->buttonRole(b) == QDialogButtonBox::ResetRole)
                    b->hide();
    }
}
