/*
 * Lets the user tick variant letters, choose active or inactive positions and say how the letters
 * combine. The constructor fills the widgets from the variant and connects the signals afterwards;
 * from then on edits, descriptions included, live in the widgets. CloseQuery checks the settings,
 * writes letters, switch and mode into the variant and calls OnSave, where the owner can fetch the
 * descriptions, for instance with SaveDescriptions. Row 0, letter A, exchanges later changes with
 * the check box for active positions and does not count for the range choice.
 */
#include "Q7CVariantPage.h"
#include "Q7CVariantEdit.h"

#include <OxBoxes.h>
#include <Q7CData.h>
#include <Q7CVariant.h>
#include <q7/exception.h>
#include <q7/modal.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMutexLocker>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Index 0 gives A, 1 gives B and 25 gives Z; the list rows use the same numbering.
QChar Letter(int index) { return QChar(u'A' + index); }

// Enter on the list edits the current item.
class EnterFilter : public QObject {
public:
    EnterFilter(QObject* parent, std::function<void()> onEnter) : QObject(parent), m_onEnter(std::move(onEnter)) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                m_onEnter();
                // Returning true ends the key press here; passed on, it could reach the dialog and
                // press its default button, OK.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onEnter;
};

}

TFQ7CVariant::TFQ7CVariant(QWidget* parent, TQ7Variant* variant)
    : QWidget(parent), Variant(variant)
{
    setObjectName(QStringLiteral("FQ7CVariant"));
    setWindowTitle(QStringLiteral("Wariant kosztorysu, zakres obliczeń"));
    clbVariants = new QListWidget(this);
    clbVariants->setObjectName(QStringLiteral("clbVariants"));
    auto* listLabel = new QLabel(QStringLiteral("&Aktywne warianty"), this);
    listLabel->setBuddy(clbVariants);
    auto* posBox = new QGroupBox(QStringLiteral(" Zakres pozycji "), this);
    cbPosActive = new QCheckBox(QStringLiteral("Pozycje &aktywne"), posBox);
    cbPosActive->setObjectName(QStringLiteral("cbPosActive"));
    cbPosActive->setChecked(true);
    cbPosInactive = new QCheckBox(QStringLiteral("Pozycje &nieaktywne"), posBox);
    cbPosInactive->setObjectName(QStringLiteral("cbPosInactive"));
    auto* posLayout = new QVBoxLayout(posBox);
    posLayout->addWidget(cbPosActive);
    posLayout->addWidget(cbPosInactive);
    rgVarRange = new QGroupBox(QStringLiteral(" Zakres wariantów "), this);
    rgVarRange->setObjectName(QStringLiteral("rgVarRange"));
    rbOneOf = new QRadioButton(QStringLiteral("&Jeden z wybranych"), rgVarRange);
    rbAllOf = new QRadioButton(QStringLiteral("&Wszystkie z wybranych"), rgVarRange);
    rbOneOf->setChecked(true);
    auto* rangeLayout = new QVBoxLayout(rgVarRange);
    rangeLayout->addWidget(rbOneOf);
    rangeLayout->addWidget(rbAllOf);
    rgVarRange->setEnabled(false);
    bnEdit = new QPushButton(QStringLiteral("&Edytuj wariant"), this);
    bnEdit->setObjectName(QStringLiteral("bnEdit"));
    bnEdit->setEnabled(false);

    auto* side = new QVBoxLayout;
    side->addWidget(posBox);
    side->addWidget(rgVarRange);
    side->addWidget(bnEdit);
    side->addStretch(1);
    auto* left = new QVBoxLayout;
    left->addWidget(listLabel);
    left->addWidget(clbVariants, 1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(side);

    // Filling from the variant.
    m_filling = true;
    // Item text is the letter, a blank and the description, so row 1 with the description "tani"
    // reads "B tani". ItemText and LetterDescription rely on this form.
    for (int i = 0; i < 26; ++i) {
        const QChar letter = Letter(i);
        auto* item = new QListWidgetItem(QString(letter) + u' ' + (variant ? variant->GetLetterText(letter) : QString()), clbVariants);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(variant && variant->HasLetter(letter) ? Qt::Checked : Qt::Unchecked);
    }
    clbVariants->item(0)->setCheckState(variant && variant->HasLetter(u'A') ? Qt::Checked : Qt::Unchecked);
    clbVariants->setCurrentRow(1);
    cbPosInactive->setChecked(variant && variant->StruckOut());
    (variant && variant->Mode == 1 ? rbAllOf : rbOneOf)->setChecked(true);
    // Has to follow the filling of the check marks, which decide whether the range box is enabled.
    UpdateRange();
    m_filling = false;

    connect(clbVariants, &QListWidget::itemClicked, this, [this] { bnEdit->setEnabled(clbVariants->currentRow() > 0); });
    connect(clbVariants, &QListWidget::currentRowChanged, this, [this](int row) { bnEdit->setEnabled(row > 0); });
    // This handler and the one for cbPosActive set each other's widget. They do not loop, because
    // Qt sends no change signal when the state being set is already there. A new item text arrives
    // here too and merely repeats the update.
    connect(clbVariants, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (m_filling)
            return;
        if (clbVariants->row(item) == 0)
            cbPosActive->setChecked(item->checkState() == Qt::Checked);
        else
            UpdateRange();
    });
    connect(cbPosActive, &QCheckBox::toggled, this, [this](bool on) {
        clbVariants->item(0)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    });
    connect(clbVariants, &QListWidget::itemDoubleClicked, this, [this] { EditCurrent(); });
    connect(bnEdit, &QPushButton::clicked, this, [this] { EditCurrent(); });
    clbVariants->installEventFilter(new EnterFilter(this, [this] { EditCurrent(); }));
}

bool TFQ7CVariant::AnyLetterBtoZ() const
{
    for (int i = 1; i < 26; ++i) {
        if (clbVariants->item(i)->checkState() == Qt::Checked)
            return true;
    }
    return false;
}

// Choosing between one and all of the letters makes sense once a letter from B to Z is ticked.
// CloseQuery reads the enabled state of the box as the sign that there is one, so the two must
// stay in step.
void TFQ7CVariant::UpdateRange()
{
    rgVarRange->setEnabled(AnyLetterBtoZ());
}

QString TFQ7CVariant::ItemText(int index) const
{
    return clbVariants->item(index)->text();
}

QString TFQ7CVariant::LetterDescription(int index) const
{
    // Position 0 is the letter itself, and trimming removes the blank behind it: "B tani" gives
    // "tani".
    return ItemText(index).mid(1, 99).trimmed();
}

// Letter A keeps the text it has in the target. No lock is taken here, so a caller writing to a
// shared variant has to hold it.
void TFQ7CVariant::SaveDescriptions(TQ7Variant& target) const
{
    for (int i = 1; i < 26; ++i)
        target.SetLetterText(Letter(i), LetterDescription(i));
}

void TFQ7CVariant::EditCurrent()
{
    // The row is -1 when the list has no current item; that and row 0, letter A, are both turned
    // away below.
    const int index = clbVariants->currentRow();
    if (index <= 0 || index > 25)
        return;
    TFQ7CVariantEdit editor(this);
    editor.SetLetter(Letter(index), ItemText(index).mid(1).trimmed());
    if (q7::runModal(editor) == QDialog::Accepted)
        clbVariants->item(index)->setText(QString(Letter(index)) + u' ' + editor.Description());
}

bool TFQ7CVariant::CloseQuery()
{
    // With both position boxes off and no letter from B to Z ticked, no position could match.
    // Ticking C, for example, enables the range box and lets the same settings pass.
    if (!cbPosActive->isChecked() && !cbPosInactive->isChecked() && !rgVarRange->isEnabled()) {
        ErrorBox(QStringLiteral("Ustawione warunki powodują, że żadna z pozycji nie będzie ich spełniać."));
        clbVariants->setFocus();
        return false;
    }
    // Tested before the first write, so a missing OnSave leaves the variant untouched.
    if (!OnSave)
        throw q7::Exception(QStringLiteral("Brak procedury SAVE w Q7CVariant"));
    if (Variant) {
        // One lock spans all the writes, so a calculation holding the same lock does not meet new
        // letters with the old mode.
        QMutexLocker locker(Lock);
        for (int i = 0; i < 26; ++i)
            Variant->SetLetter(Letter(i), clbVariants->item(i)->checkState() == Qt::Checked);
        Variant->SetStruckOut(cbPosInactive->isChecked());
        Variant->Mode = rbAllOf->isChecked() ? 1 : 0;
    }
    // The lock has been released at the end of the block above, so OnSave can take it for its own
    // writes.
    OnSave(*this);
    return true;
}
