/*
 * Lets the user edit one page's print settings through a copy held in the widgets. EditPageProps
 * fills them with SetPage, runs the dialog modally and calls GetPage after OK, so Cancel needs no
 * undo. The offset edits can hold text that is not a number; eventFilter and GetPage both pass it
 * through OffsetValue, so what is shown on leaving an edit and what is stored agree.
 */
#include "V5PageProps.h"

#include <q7/modal.h>

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace q7form {

// The whole trimmed text must be one decimal integer, because toInt does not accept a leading
// part: "-40" gives -40, while "1-2" gives 0 and not 1.
int OffsetValue(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

TFV5PageProps::TFV5PageProps(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FV5PageProps"));
    setWindowTitle(QStringLiteral("Parametry wydruku strony"));

    auto* elements = new QGroupBox(QStringLiteral(" Drukowane elementy "), this);
    auto* el = new QVBoxLayout(elements);
    // Takes the member pointer by reference, so one call both creates the box and sets the field.
    // The captions need fromUtf8 for their Polish letters, and the order of the calls is the order
    // on screen.
    auto check = [&](QCheckBox*& box, const char* name, const char* caption) {
        box = new QCheckBox(QString::fromUtf8(caption), elements);
        box->setObjectName(QString::fromLatin1(name));
        el->addWidget(box);
    };
    check(cbData, "cbData", "&Dane");
    check(cbLabels, "cbLabels", "&Opisy");
    check(cbLines, "cbLines", "&Linie");
    check(cbFills, "cbFills", "&Wypełnienia");
    check(cbPictures, "cbPictures", "&Rysunki");
    check(cbCrossOut, "cbCrossOut", "&Przekreślenia");

    auto* offsets = new QGroupBox(QStringLiteral(" Przesunięcie "), this);
    auto* ol = new QGridLayout(offsets);
    // Offsets in tenths of a millimetre: digits and a minus sign only (typed or pasted).
    auto edit = [&](QLineEdit*& e, const char* name) {
        e = new QLineEdit(offsets);
        e->setObjectName(QString::fromLatin1(name));
        // Five characters, sign included, bound what can be entered to -9999 .. 99999, so the
        // conversion to int cannot overflow.
        e->setMaxLength(5);
        // The pattern limits the characters, not their order: an empty edit, "-" and "1-2" all
        // pass, which is why readers of the text go through OffsetValue.
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[-0-9]*")), e));
        e->installEventFilter(this);
    };
    edit(edHorzOffset, "edHorzOffset");
    edit(edVertOffset, "edVertOffset");
    ol->addWidget(new QLabel(QStringLiteral("W poziomie:"), offsets), 0, 0);
    ol->addWidget(edHorzOffset, 0, 1);
    ol->addWidget(new QLabel(QStringLiteral("W pionie:"), offsets), 1, 0);
    ol->addWidget(edVertOffset, 1, 1);
    // The empty third row takes the spare height, keeping both offsets at the top beside the
    // taller group of check boxes.
    ol->setRowStretch(2, 1);

    cbFitToPage = new QCheckBox(QStringLiteral("Dostosuj rozmiar do kartki papieru"), this);
    cbFitToPage->setObjectName(QStringLiteral("cbFitToPage"));

    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Anuluj"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnHelp = new QPushButton(QStringLiteral("Pomoc"), this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    // Hidden explicitly, so showing the dialog does not bring it up with the other children.
    btnHelp->setVisible(false);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* groups = new QHBoxLayout;
    groups->addWidget(elements);
    groups->addWidget(offsets);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnHelp);
    auto* main = new QVBoxLayout(this);
    main->addLayout(groups);
    main->addWidget(cbFitToPage);
    main->addLayout(buttons);
}

// Leaving an offset edit shows the number it holds.
bool TFV5PageProps::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut && (watched == edHorzOffset || watched == edVertOffset)) {
        auto* e = static_cast<QLineEdit*>(watched);
        // Rewrites the text in its plain form: "007" becomes "7" and a lone "-" becomes "0".
        e->setText(QString::number(OffsetValue(e->text())));
    }
    // The event is passed on, not consumed, so the edit still handles its own loss of focus.
    return QDialog::eventFilter(watched, event);
}

void TFV5PageProps::SetPage(const v5::TPrintPage& page)
{
    setWindowTitle(QStringLiteral("Strona %1.").arg(page.PageNo));
    cbData->setChecked(page.PrintData);
    cbLabels->setChecked(page.PrintLabels);
    cbLines->setChecked(page.PrintLines);
    cbFills->setChecked(page.PrintFills);
    cbPictures->setChecked(page.PrintPictures);
    cbCrossOut->setChecked(page.PrintCrossOut);
    edHorzOffset->setText(QString::number(page.HorzOffset));
    edVertOffset->setText(QString::number(page.VertOffset));
    cbFitToPage->setChecked(page.FitToPage);
}

// Writes just the settings shown here; the page's number and its print flag stay as they were. The
// offsets are converted again because OK can be triggered by Enter while an edit still has the
// focus.
void TFV5PageProps::GetPage(v5::TPrintPage& page) const
{
    page.PrintData = cbData->isChecked();
    page.PrintLabels = cbLabels->isChecked();
    page.PrintLines = cbLines->isChecked();
    page.PrintFills = cbFills->isChecked();
    page.PrintPictures = cbPictures->isChecked();
    page.PrintCrossOut = cbCrossOut->isChecked();
    page.HorzOffset = OffsetValue(edHorzOffset->text());
    page.VertOffset = OffsetValue(edVertOffset->text());
    page.FitToPage = cbFitToPage->isChecked();
}

bool EditPageProps(v5::TPrintPage& page, QWidget* parent)
{
    TFV5PageProps dialog(parent);
    dialog.SetPage(page);
    if (q7::runModal(dialog) != QDialog::Accepted)
        return false;
    dialog.GetPage(page);
    return true;
}

}
