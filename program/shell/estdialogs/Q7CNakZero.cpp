/*
 * Asks for the norm of inputs whose norm is 0. AskZeroNorms collects the active rows of a node
 * with such a norm and runs ZeroNormDialog for each in turn; that fills the fields through SetRow,
 * shows the dialog modally and, after OK, writes both flags and the norm to the row. The number
 * passes from done() to ZeroNormDialog in the member Norm. The data's Lock is held while rows are
 * collected and while one is written, not while the dialog is open.
 */
#include "Q7CNakZero.h"
#include "Q7CEstDlgUtil.h"

#include <Q7CData.h>
#include <Q7CLimits.h>
#include <Q7CNaks.h>
#include <Q7CNodes.h>
#include <Q7CUnits.h>
#include <q7/longwords.h>
#include <q7/modal.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMutexLocker>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFQ7CNakZero::TFQ7CNakZero(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FQ7CNakZero"));
    setWindowTitle(QStringLiteral("Określenie normy dla nakładu"));
    edCode = new QLineEdit(this);
    edCode->setReadOnly(true);
    edNorma = new QLineEdit(this);
    edNorma->setObjectName(QStringLiteral("edNorma"));
    edUnit = new QLineEdit(this);
    edUnit->setReadOnly(true);
    mmName = new QPlainTextEdit(this);
    mmName->setReadOnly(true);
    q7::wrapLongWords(*mmName);
    mmName->setMaximumHeight(60);
    cbActive = new QCheckBox(QStringLiteral("&Aktywny"), this);
    cbConsumption = new QCheckBox(QStringLiteral("&Zużycie"), this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Kod ETO nakładu"), edCode);
    form->addRow(QStringLiteral("&Norma"), edNorma);
    form->addRow(QStringLiteral("Jednostka miary"), edUnit);
    form->addRow(mmName);
    form->addRow(cbActive);
    form->addRow(cbConsumption);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("Anuluj"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

// One dialog serves row after row, so the norm goes back to 0 each time instead of showing the
// number typed for the row before.
void TFQ7CNakZero::SetRow(const TQ7NakEx* nak)
{
    edCode->setText(NakCodeToStr(nak->Code));
    edNorma->setText(QStringLiteral("0"));
    edUnit->setText(UnitName(nak->GetUnitCode()));
    mmName->setPlainText(nak->GetName());
    cbActive->setChecked(nak->GetActive());
    cbConsumption->setChecked(nak->GetConsumption());
    edNorma->setFocus();
}

void TFQ7CNakZero::done(int result)
{
    if (result == QDialog::Accepted) {
        // The number lands in Norm before it is checked, so Norm counts only once the dialog has
        // closed with OK.
        if (!estdlg::ReadNumber(edNorma, Norm)) {
            estdlg::Refuse(edNorma, QStringLiteral("Niepoprawna wartość normy"));
            return;
        }
        // As the file keeps it; one beyond any quantity the next opening would refuse.
        Norm = KeptNorm(Norm);
        if (!IsQuantity(Norm)) {
            estdlg::Refuse(edNorma, QuantityBeyondText(QStringLiteral("Norma"), edNorma->text().trimmed()));
            return;
        }
    }
    QDialog::done(result);
}

bool TFQ7CNakZero::ZeroNormDialog(TQ7NakEx* nak)
{
    SetRow(nak);
    if (q7::runModal(*this) != QDialog::Accepted)
        return false;
    QMutexLocker locker(&nak->Data->Lock);
    nak->SetActive(cbActive->isChecked());
    nak->SetConsumption(cbConsumption->isChecked());
    nak->Norm = Norm;
    return true;
}

// Returns how many rows were asked about, cancelled ones included. The list is fixed before the
// first dialog and its pointers are used after the lock is released, so the rows must outlive the
// whole run.
int TFQ7CNakZero::AskZeroNorms(TQ7DatNode* node)
{
    QList<TQ7NakEx*> rows;
    {
        QMutexLocker locker(&node->Data->Lock);
        for (qsizetype i = 0; i < node->Naks->GetCount(); ++i) {
            TQ7NakEx* row = node->Naks->GetItem(i);
            if (row->GetActive() && row->Norm == 0)
                rows.append(row);
        }
    }
    for (TQ7NakEx* row : std::as_const(rows))
        ZeroNormDialog(row);
    return int(rows.size());
}
