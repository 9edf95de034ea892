/*
 * Puts the program's real dialogs behind the estimate window's service calls. The coefficient,
 * merge and price list calls run a dialog modally and hand its answer back as a plain value, with
 * nullopt for a dialog that was not accepted, so the caller decides what to store. Variant
 * analysis instead gets the document itself and returns nothing.
 */
#include "Q7CChildDialogs.h"

#include <Q7CCoefAdd.h>
#include <Q7CMain.h>
#include <Q7CMerge.h>
#include <Q7CVarAnalise.h>
#include <Q7CPriceSel.h>
#include <q7/exception.h>
#include <q7/modal.h>

std::optional<TQ7CCoefRec> TQ7CCoefDialogEditor::EditCoef(const TQ7CCoefs& coefs, int index)
{
    // Declared before the dialog, so it is destroyed after it and the dialog's pointer to it stays
    // valid throughout.
    TQ7CCoefs copy(nullptr);
    copy.Items = coefs.Items;
    copy.Node = coefs.Node;
    TFQ7CCoefAdd dialog;
    dialog.Coefs = &copy;
    dialog.SetIndex(index);
    if (q7::runModal(dialog) != QDialog::Accepted)
        return std::nullopt;
    return dialog.Rec();
}

std::optional<TQ7CMergeChoice> TQ7CDialogServices::AskMerge()
{
    TFQ7CMerge dialog;
    if (q7::runModal(dialog) != QDialog::Accepted)
        return std::nullopt;
    TQ7CMergeChoice choice;
    choice.FileName = dialog.FileName();
    // There is no default branch: a mode outside these three leaves Text at Skip, its initial
    // value.
    switch (dialog.HeaderMode()) {
    case TFQ7CMerge::Skip: choice.Text = TQ7CMergeText::Skip; break;
    case TFQ7CMerge::Append: choice.Text = TQ7CMergeText::Append; break;
    case TFQ7CMerge::Replace: choice.Text = TQ7CMergeText::Replace; break;
    }
    return choice;
}

void TQ7CDialogServices::ShowVariantAnalysis(TQ7Data& data)
{
    ShowVarAnalise(dynamic_cast<QWidget*>(data.Child), data);
}

std::optional<QString> TQ7CDialogServices::SelectPriceList(QWidget* parent)
{
    auto* main = dynamic_cast<TFQ7CMain*>(MainFrame());
    // A missing connection raises instead of returning nullopt, which callers read as a cancelled
    // choice.
    if (!main || !main->DataSql() || !main->PriceData())
        throw q7::Exception(QStringLiteral("Brak połączenia z bazą danych programu - cenniki są niedostępne."));
    QString symbol;
    // The leading :: is needed because the member of the same name hides the free function here.
    if (!::SelectPriceList(*main->PriceData(), *main->DataSql(), symbol, parent))
        return std::nullopt;
    return symbol;
}
