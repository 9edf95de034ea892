/*
 * Edits one scaffolding entry of an estimate, or creates it on OK. SetScaf loads the fields and
 * remembers which entry is edited, with null standing for a new one. Closing runs through done(),
 * which checks the symbol, the number of workers and the coefficient in that order and writes only
 * once they all pass, so a refusal or a cancel leaves the entry as it was. The write happens under
 * the data's Lock, and Scaf() then gives the entry edited or created.
 */
#include "Q7CAddScaf.h"
#include "Q7CEstDlgUtil.h"

#include <Q7CData.h>
#include <Q7CLimits.h>
#include <Q7CNodes.h>
#include <Q7CScaf.h>
#include <q7/numtext.h>

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMutexLocker>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

TFQ7CAddScaf::TFQ7CAddScaf(QWidget* parent, TQ7Data* data)
    : QDialog(parent), m_data(data)
{
    setObjectName(QStringLiteral("FQ7CAddScaf"));
    setWindowTitle(QStringLiteral("Parametry rusztowania"));
    edScafNum = new QLineEdit(this);
    edScafNum->setObjectName(QStringLiteral("edScafNum"));
    edScfCnt = new QLineEdit(this);
    edScfCnt->setObjectName(QStringLiteral("edScfCnt"));
    edScfCoef = new QLineEdit(this);
    edScfCoef->setObjectName(QStringLiteral("edScfCoef"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Rusztowanie"), edScafNum);
    form->addRow(QStringLiteral("&Liczba pracowników"), edScfCnt);
    form->addRow(QStringLiteral("&Współczynnik"), edScfCoef);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("Anuluj"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    SetScaf(nullptr);
}

// Null leaves m_scaf null, which makes done() add an entry; the local defaults only fill the
// fields. The constructor calls this last, as the three fields must exist by then.
void TFQ7CAddScaf::SetScaf(TQ7Scaf* scaf)
{
    m_scaf = scaf;
    TQ7Scaf defaults(m_data);
    const TQ7Scaf& shown = scaf ? *scaf : defaults;
    edScafNum->setText(shown.Symbol);
    edScfCnt->setText(q7::formatFloat(QStringLiteral("#0"), shown.Workers));
    // In every digit the file keeps (its 15): OK takes the field as it stands, so that 0,843 read
    // from a file stays 0,843.
    edScfCoef->setText(q7::floatToStr(KeptReal(shown.W), q7::polishFormat()));
}

void TFQ7CAddScaf::done(int result)
{
    if (result != QDialog::Accepted) {
        QDialog::done(result);
        return;
    }
    const QString symbol = edScafNum->text().trimmed();
    if (symbol.isEmpty())
        return estdlg::Refuse(edScafNum, QStringLiteral("Pole symbolu rusztowanie nie może być puste"));
    // Another entry with the symbol, letter case ignored: new and renamed entries alike.
    const TQ7Scaf* other = m_data->Scafs->FindBySymbol(symbol);
    // An edited entry may keep its own symbol, so only a match that is a different entry is
    // refused; for a new one m_scaf is null and any match counts.
    if (other && other != m_scaf)
        return estdlg::Refuse(edScafNum, QStringLiteral("Jest już rusztowanie o takim symbolu"));
    double workers = 0;
    // The limits apply to the rounded number: 0,4 becomes 0 and is refused, 0,5 becomes 1 and
    // passes. The cap of 1e9 keeps the cast to int32_t below in range.
    if (!estdlg::ReadNumber(edScfCnt, workers) || std::round(workers) <= 0 || std::round(workers) > 1e9)
        return estdlg::Refuse(edScfCnt, QStringLiteral("Liczba pracowników musi być większa od zera"));
    double coef = 0;
    if (!estdlg::ReadNumber(edScfCoef, coef) || coef < 0.05)
        return estdlg::Refuse(edScfCoef, QStringLiteral("Zbyt mały współczynnik pogodowy"));
    if (!IsFileReal(coef))
        return estdlg::Refuse(edScfCoef, NumberBeyondText(QStringLiteral("Współczynnik"), edScfCoef->text().trimmed()));
    // Its 15 digits, as the file keeps it.
    coef = KeptReal(coef);
    {
        QMutexLocker locker(&m_data->Lock);
        if (!m_scaf)
            m_scaf = m_data->Scafs->Add();
        // The comparison needs the old symbol, so it comes before the entry is renamed.
        if (m_scaf->Symbol != symbol) {
            // The positions name their scaffolding by symbol.
            for (TQ7DatNode* user : std::as_const(m_scaf->Users))
                user->ScafSymbol = symbol;
        }
        m_scaf->Symbol = symbol;
        m_scaf->Workers = int32_t(std::round(workers));
        m_scaf->W = coef;
    }
    QDialog::done(result);
}
