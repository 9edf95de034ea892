/*
 * Small modal form for the text of one variant letter. The caller puts the letter and its present
 * text in with SetLetter, runs the dialog and, once it has been accepted, reads the result with
 * Description. The form stores nothing outside its own widgets, so after a cancel the caller keeps
 * its old text simply by not reading the field.
 */
#include "Q7CVariantEdit.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFQ7CVariantEdit::TFQ7CVariantEdit(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FQ7CVariantEdit"));
    setWindowTitle(QStringLiteral("Opis wariantu"));
    stSymbol = new QLabel(this);
    stSymbol->setObjectName(QStringLiteral("stSymbol"));
    QFont font(QStringLiteral("Times New Roman"), 24);
    font.setBold(true);
    stSymbol->setFont(font);
    stSymbol->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    stSymbol->setAlignment(Qt::AlignCenter);
    stSymbol->setMinimumSize(48, 48);
    edOpis = new QLineEdit(this);
    edOpis->setObjectName(QStringLiteral("edOpis"));
    // The limit also applies to text set from code: QLineEdit cuts a longer description passed to
    // SetLetter down to 99 characters.
    edOpis->setMaxLength(99);
    auto* label = new QLabel(QStringLiteral("&Opis wariantu"), this);
    label->setBuddy(edOpis);
    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("Anuluj"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* fields = new QVBoxLayout;
    fields->addWidget(label);
    fields->addWidget(edOpis);
    auto* row = new QHBoxLayout;
    row->addWidget(stSymbol);
    row->addLayout(fields, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
    resize(380, 130);
}

void TFQ7CVariantEdit::SetLetter(QChar letter, const QString& description)
{
    stSymbol->setText(QString(letter));
    edOpis->setText(description);
}

QString TFQ7CVariantEdit::Description() const
{
    // Blanks at both ends are dropped, so an entry made of blanks alone comes back as an empty
    // string.
    return edOpis->text().trimmed();
}
