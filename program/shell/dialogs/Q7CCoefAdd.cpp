/*
 * Shows one coefficient record in a form built in code and writes it back to the list in Coefs.
 * SetIndex copies a record into the fields, or leaves them at the new-record defaults; OK arrives
 * in done, which lets the dialog close only when Store has accepted the fields and written the
 * record. Coefs has to be assigned before SetIndex is given an index of 0 or more. The list is
 * touched under its document's lock when it has a document, while parsing and error boxes stay
 * outside that lock.
 */
#include "Q7CCoefAdd.h"

#include <OxBoxes.h>
#include <Q7CData.h>
#include <Q7CLimits.h>
#include <q7/exception.h>
#include <q7/numtext.h>
#include <q7/real48.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMutexLocker>
#include <QPushButton>
#include <QVBoxLayout>

TFQ7CCoefAdd::TFQ7CCoefAdd(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FQ7CCoefAdd"));
    setWindowTitle(QStringLiteral("Dane współczynnika"));
    auto* kinds = new QGroupBox(this);
    auto* kl = new QHBoxLayout(kinds);
    m_cbR = new QCheckBox(QStringLiteral("&Robocizna"), kinds);
    m_cbM = new QCheckBox(QStringLiteral("&Materiały"), kinds);
    m_cbS = new QCheckBox(QStringLiteral("&Sprzęt"), kinds);
    m_cbR->setObjectName(QStringLiteral("cbR"));
    m_cbM->setObjectName(QStringLiteral("cbM"));
    m_cbS->setObjectName(QStringLiteral("cbS"));
    // A new record starts with all three kinds ticked and the value 1, so it applies to everything
    // until the user narrows it.
    for (QCheckBox* b : {m_cbR, m_cbM, m_cbS}) {
        b->setChecked(true);
        kl->addWidget(b);
    }
    m_edValue = new QLineEdit(this);
    m_edValue->setObjectName(QStringLiteral("edValue"));
    m_edValue->setText(q7::formatFloat(QStringLiteral(",0.####"), 1.0, q7::polishFormat()));
    m_edTable = new QLineEdit(this);
    m_edTable->setObjectName(QStringLiteral("edTable"));
    m_edDesc = new QLineEdit(this);
    m_edDesc->setObjectName(QStringLiteral("edDesc"));
    m_edDesc->setMaxLength(255);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Współczynnik"), m_edValue);
    form->addRow(QStringLiteral("&Tabela"), m_edTable);
    form->addRow(QStringLiteral("&Opis współczynnika"), m_edDesc);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("Anuluj"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* main = new QVBoxLayout(this);
    main->addWidget(kinds);
    main->addLayout(form);
    main->addWidget(buttons);
}

// A negative index leaves the fields alone and just marks the record as new. With a missing list
// the exception leaves m_index at its former value.
void TFQ7CCoefAdd::SetIndex(int index)
{
    if (index >= 0) {
        if (!Coefs)
            throw q7::Exception(QStringLiteral("Nie przypisano listy współczynników"));
        TQ7CCoefRec rec;
        {
            // A locker given a null pointer locks nothing, so a list without a document works too.
            // The record is copied out, and the widgets are filled after the lock is released.
            QMutexLocker<TQ7DataLock> locker(Coefs->Data ? &Coefs->Data->Lock : nullptr);
            rec = Coefs->Get(index);
        }
        m_cbR->setChecked(rec.Flags & CoefR);
        m_cbM->setChecked(rec.Flags & CoefM);
        m_cbS->setChecked(rec.Flags & CoefS);
        m_edValue->setText(q7::formatFloat(QStringLiteral(",0.####"), rec.Value, q7::polishFormat()));
        m_edTable->setText(rec.Table);
        m_edDesc->setText(rec.Description);
    }
    m_index = index;
}

void TFQ7CCoefAdd::done(int result)
{
    if (result == QDialog::Accepted && !Store())
        return;
    QDialog::done(result);
}

bool TFQ7CCoefAdd::Store()
{
    if (!m_cbR->isChecked() && !m_cbM->isChecked() && !m_cbS->isChecked()) {
        ErrorBox(QStringLiteral("Nie wybrano żadnego rodzaju nakładów"));
        m_cbR->setFocus();
        return false;
    }
    // The field shows thousands apart by the hard space of a Polish desktop; typed, by a blank.
    QString text = m_edValue->text().trimmed();
    // Blanks are taken out before parsing: "1 250,5" is read as 1250,5.
    text.remove(u' ');
    text.remove(QChar(0x00A0));
    double value = 0;
    // The Polish form is tried first and the file's form second, so both "1,5" and "1.5" are
    // accepted.
    if (!q7::tryStrToFloat(text, value, q7::polishFormat()) && !q7::tryStrToFloat(text, value, q7::fileFormat())) {
        // In the words of the program's other number fields (the inputs grid's prices).
        ErrorBox(QStringLiteral("'%1' nie jest poprawną wartością liczbową").arg(m_edValue->text().trimmed()));
        m_edValue->setFocus();
        return false;
    }
    // As the file keeps it; a number it cannot give back is refused as typed.
    value = KeptCoefficient(value);
    if (!IsFileReal(value)) {
        ErrorBox(NumberBeyondText(QStringLiteral("Współczynnik"), m_edValue->text().trimmed()));
        m_edValue->setFocus();
        return false;
    }
    if (!Coefs) {
        ErrorBox(QStringLiteral("Nie przypisano listy współczynników"));
        return false;
    }
    TQ7CCoefRec rec;
    rec.Flags = uint8_t((m_cbR->isChecked() ? CoefR : 0) | (m_cbM->isChecked() ? CoefM : 0) |
                        (m_cbS->isChecked() ? CoefS : 0));
    rec.Value = value;
    rec.Table = m_edTable->text();
    rec.Description = m_edDesc->text();
    QMutexLocker<TQ7DataLock> locker(Coefs->Data ? &Coefs->Data->Lock : nullptr);
    // The count is checked under the same lock as the write. An index past the end is appended
    // instead: index 5 in a list of 2 makes Add answer 3, and m_index becomes 2.
    if (m_index < 0 || m_index >= Coefs->GetCount())
        m_index = Coefs->Add(rec) - 1;   // Add answers the new count
    else
        Coefs->Put(m_index, rec);
    // m_rec holds the value after KeptCoefficient, which may differ from the text typed.
    m_rec = rec;
    return true;
}
