#pragma once
// "Wariant kosztorysu, zakres obliczeń": which letters, which positions and how the letters
// combine. The variant changes only when the page closes with OK.
#include <QWidget>
#include <functional>

class QCheckBox;
class QGroupBox;
class QListWidget;
class QPushButton;
class QRadioButton;
class TQ7DataLock;
class TQ7Variant;

class TFQ7CVariant : public QWidget {
public:
    TFQ7CVariant(QWidget* parent, TQ7Variant* variant);

    // Carries the edited descriptions back; must be set before the page closes with OK.
    std::function<void(TFQ7CVariant&)> OnSave;

    // The closing of OK: refuses an impossible range (error box), else writes the letters,
    // the struck-out switch and the mode into the variant and calls OnSave. q7::Exception
    // without OnSave.
    bool CloseQuery();
    // Edits the description of the current item (not letter A) in "Opis wariantu".
    void EditCurrent();

    QString ItemText(int index) const;
    // Letter 'A' + index's description as the page holds it: 99 characters from the
    // second character of the item text on, trimmed.
    QString LetterDescription(int index) const;
    // Writes the descriptions of letters B to Z into a variant.
    void SaveDescriptions(TQ7Variant& target) const;

    TQ7Variant* Variant;
    // Guards the variant while OK writes it (the calculation reads it); may be none.
    TQ7DataLock* Lock = nullptr;
    QListWidget* clbVariants;
    QCheckBox* cbPosActive;
    QCheckBox* cbPosInactive;
    QGroupBox* rgVarRange;
    QRadioButton* rbOneOf;
    QRadioButton* rbAllOf;
    QPushButton* bnEdit;

private:
    void UpdateRange();
    bool AnyLetterBtoZ() const;
    bool m_filling = false;
};
