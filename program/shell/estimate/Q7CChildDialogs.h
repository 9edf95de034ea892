#pragma once
// The estimate window's services as the program gives them: the dialogs of the estimate
// dialogs libraries in place of the window's do-nothing defaults.
#include "Q7CChild.h"

#include <Q7CCoefPanel.h>

// "Dane współczynnika" as the coefficient page's editor: the dialog works on a copy of the
// list, and the page stores the record it answers under the document's lock.
class TQ7CCoefDialogEditor : public TQ7CCoefEditor {
public:
    std::optional<TQ7CCoefRec> EditCoef(const TQ7CCoefs& coefs, int index) override;
};

class TQ7CDialogServices : public TQ7CChildServices {
public:
    std::optional<TQ7CMergeChoice> AskMerge() override;
    void ShowVariantAnalysis(TQ7Data& data) override;
    TQ7CCoefEditor* CoefEditor() override { return &m_coefEditor; }
    // "Lista cenników" over the main window's database.
    std::optional<QString> SelectPriceList(QWidget* parent) override;

private:
    TQ7CCoefDialogEditor m_coefEditor;
};
