/*
 * Lets the user edit the normative, unit and question of a position's first measurement line.
 * SetPosition must come before the dialog is run: it remembers the node and copies its values into
 * the fields. Closing goes through done, which checks the fields one after another and writes to
 * the node only when all of them pass. A refused field returns before QDialog::done, so the dialog
 * stays open.
 */
#include "Q7CPosProps.h"
#include "Q7CEstDlgUtil.h"

#include <Q7CData.h>
#include <Q7CLimits.h>
#include <Q7CNaks.h>
#include <Q7CNodes.h>
#include <Q7CUnits.h>
#include <q7/numtext.h>

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMutexLocker>
#include <QPushButton>
#include <QVBoxLayout>

TFQ7CPosProps::TFQ7CPosProps(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FQ7CPosProps"));
    setWindowTitle(QStringLiteral("Właściwości pozycji"));
    edNorma = new QLineEdit(this);
    edNorma->setObjectName(QStringLiteral("edNorma"));
    edUnit = new QLineEdit(this);
    edUnit->setObjectName(QStringLiteral("edUnit"));
    edQuestion = new QLineEdit(this);
    edQuestion->setObjectName(QStringLiteral("edQuestion"));
    lbId = new QLabel(this);
    QFont bold = lbId->font();
    bold.setBold(true);
    lbId->setFont(bold);
    auto* form = new QFormLayout;
    form->addRow(lbId);
    form->addRow(QStringLiteral("&Normatyw"), edNorma);
    form->addRow(QStringLiteral("&Jednostka miary"), edUnit);
    form->addRow(QStringLiteral("&Pytanie"), edQuestion);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("Anuluj"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    resize(380, 160);
}

void TFQ7CPosProps::SetPosition(TQ7DatNode* node)
{
    // The pointer is kept, not a copy, so the node has to outlive the dialog; done writes through
    // it.
    m_node = node;
    lbId->setText(QStringLiteral("Id = ") + QString::number(node->Id));
    if (node->Survays->GetCount() > 0) {
        const TQ7Survay* line = node->Survays->GetItem(0);
        edNorma->setText(q7::formatFloat(QStringLiteral("0.#####"), line->Normative, q7::polishFormat()));
        edUnit->setText(UnitName(line->UnitCode));
        edQuestion->setText(line->Question);
    } else {
        edNorma->clear();
        edUnit->clear();
        edQuestion->clear();
    }
}

void TFQ7CPosProps::done(int result)
{
    // Cancel, Esc and the close button arrive here as Rejected and skip the checks. The same path
    // closes a dialog that was never given a position.
    if (result != QDialog::Accepted || !m_node) {
        QDialog::done(result);
        return;
    }
    // The limit applies after rounding to five decimals, so 0.009996 passes: 999.6 rounds to 1000.
    double norm = 0;
    // Compared in the five decimals the field shows: 0.009 is too small, 0.01 is not.
    if (!estdlg::ReadNumber(edNorma, norm) || std::round(norm * 100000) < 1000)
        return estdlg::Refuse(edNorma, QStringLiteral("Niepoprawny normatyw pozycji"));
    // A number the file writes and reads back, in the decimals it keeps (a fifth is rounded
    // here, or the save would change it).
    if (!IsFileReal(norm))
        return estdlg::Refuse(edNorma, NumberBeyondText(QStringLiteral("Normatyw"), edNorma->text().trimmed()));
    norm = KeptNormative(norm);
    uint8_t unit = 0;
    if (!FindUnitCode(edUnit->text().trimmed(), unit))
        return estdlg::Refuse(edUnit, QStringLiteral("Niepoprawna jednostka miary"));
    const QString question = edQuestion->text().trimmed();
    if (question.isEmpty())
        return estdlg::Refuse(edQuestion, QStringLiteral("Pole pytania nie może być puste"));
    {
        // Taken only after the last check, so a refusal leaves the line as it was and the Lock is
        // not held while a message is up. The block releases it before the dialog closes.
        QMutexLocker locker(&m_node->Data->Lock);
        if (m_node->Survays->GetCount() == 0) {
            auto* line = new TQ7Survay();
            line->Node = m_node;
            m_node->Survays->Add(line);
        }
        TQ7Survay* line = m_node->Survays->GetItem(0);
        line->Normative = norm;
        line->UnitCode = unit;
        line->Question = question;
    }
    QDialog::done(result);
}
