#include "Q7CRmsDivide.h"

#include <OxBoxes.h>
#include <q7/modal.h>

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

TFQ7CRmsDivide::TFQ7CRmsDivide(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FQ7CRmsDivide"));
    setWindowTitle(QStringLiteral("FQ7CRmsDivide"));
    stRmsName = new QLabel(this);
    stRmsName->setObjectName(QStringLiteral("stRmsName"));
    stRmsName->setFrameShape(QFrame::StyledPanel);
    stRmsName->setWordWrap(true);
    stRmsName->setMinimumWidth(420);
    auto grey = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setReadOnly(true);
        e->setBackgroundRole(QPalette::Button);
        return e;
    };
    edEto = grey("edEto");
    edOld = grey("edOld");
    edRmsHeader = new QLineEdit(this);
    edRmsHeader->setObjectName(QStringLiteral("edRmsHeader"));
    edRmsHeader->setMaxLength(80);
    edRmsDetails = new QLineEdit(this);
    edRmsDetails->setObjectName(QStringLiteral("edRmsDetails"));
    edRmsDetails->setMaxLength(80);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("ETO"), edEto);
    form->addRow(QStringLiteral("Stare szczegóły"), edOld);
    form->addRow(QStringLiteral("&Nagłówek"), edRmsHeader);
    form->addRow(QStringLiteral("&Szczegóły"), edRmsDetails);
    auto* main = new QVBoxLayout(this);
    main->addWidget(new QLabel(QStringLiteral("Nazwa dotychczasowa"), this));
    main->addWidget(stRmsName);
    main->addLayout(form);
    main->addLayout(q7::okCancelRow(*this));
}

void TFQ7CRmsDivide::done(int result)
{
    if (result == QDialog::Accepted
        && !stRmsName->text().trimmed().toUpper().startsWith(edRmsHeader->text().trimmed().toUpper())
        && ShowMessageBox(QStringLiteral("Początek tekstu nie zgadza się z nagłówkiem - kontynuować?"), ox::Confirmation,
                          ox::YesNo, q7::BtnYes, 0, false)
               != q7::BtnYes)
        return;
    QDialog::done(result);
}
