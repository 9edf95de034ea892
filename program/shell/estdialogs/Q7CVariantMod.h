#pragma once
// "Wariant kosztorysu, zakres obliczeń, narzuty główne": the modal host of the variant page
// and the overheads panel. The panel edits a copy of the charge set; OK puts the copy into
// the live set under the document's Lock, Cancel leaves the set as it was.
#include "Q7CChargesPage.h"

#include <SkCharge.h>

#include <QDialog>
#include <memory>

class QLineEdit;
class QTabWidget;
class QWidget;
class TFQ7CVariant;
class TQ7DataLock;
class TQ7Variant;

class TFQ7CVariantMod : public QDialog {
public:
    // charges and variant may each be none; lock guards the live charge set (may be none).
    TFQ7CVariantMod(QWidget* parent, TChgsRec* charges, TQ7Variant* variant, TQ7DataLock* lock = nullptr);
    ~TFQ7CVariantMod() override;

    TFQ7CVariant* VariantPage() const { return m_variantPage; }
    TQ7ChargesPage* ChargesPage() const { return m_chargesPage.get(); }
    // Set on OK when the panel reported a change.
    bool ChargesChanged() const { return m_chargesChanged; }
    // The set the panel edits until OK.
    TChgsRec* EditedCharges() { return &m_copy; }
    // The top panel with "&Opis", for the name of a variant-analysis entry.
    void ShowDescription(const QString& text);
    QString Description() const;

    void done(int result) override;

    QWidget* pnTop;
    QLineEdit* edDesc;
    QTabWidget* pcPages;

private:
    TFQ7CVariant* m_variantPage = nullptr;
    std::unique_ptr<TQ7ChargesPage> m_chargesPage;
    TChgsRec* m_charges;
    TChgsRec m_copy;
    TQ7DataLock* m_lock;
    bool m_edited = false;
    bool m_chargesChanged = false;
};
