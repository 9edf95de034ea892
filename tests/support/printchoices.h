#pragma once
// GUI tests of the printer and print dialogs: which of the choices a print dialog can show a
// user finds in it, its "Options" pane opened when it offers one.
#include "shown.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QStringList>
#include <QWidget>

namespace q7test {

// Every choice of Qt's print dialog, by its control: the printer and its file, the page set-up
// ("properties": paper size, orientation, margins), the pages, the copies and their order,
// colour and two-sided printing.
inline const QStringList& PrintDialogChoices()
{
    static const QStringList choices = {
        "printers",   "filename",    "properties", "printAll",  "printRange", "printSelection", "printCurrentPage",
        "pagesRadioButton", "pageSetCombo", "copies", "collate", "reverse", "color",    "grayscale",
        "noDuplex",   "duplexLong",  "duplexShort",
    };
    return choices;
}

// The choices of PrintDialogChoices a user can get to in dialog (shown, not yet accepted).
inline QStringList OfferedPrintChoices(QDialog& dialog)
{
    // The "Options" button of the button row opens (and closes) the pane of pages and copies.
    auto* pane = dialog.findChild<QWidget*>(QStringLiteral("QPrintSettingsOutput"));
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    if (pane && pane->isHidden() && buttons)
        for (QAbstractButton* b : buttons->buttons())
            if (buttons->buttonRole(b) == QDialogButtonBox::ResetRole && Reachable(*b, dialog)) {
                b->click();
                break;
            }
    QStringList offered;
    for (const QString& name : PrintDialogChoices()) {
        auto* control = dialog.findChild<QWidget*>(name);
        if (control && Reachable(*control, dialog))
            offered << name;
    }
    return offered;
}

}
