/*
 * Builds the documents panel, a tree beside a caption, and the small dialog it opens to ask for a
 * document's kind. Right-clicking the tree pops up a menu whose action runs NewDocument; that
 * shows the dialog modally and turns the kind chosen into a folder name kept in FolderName.
 */
#include "Q7CDocs.h"

#include <q7/modal.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

TFQ7CAddDoc::TFQ7CAddDoc(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FQ7CAddDoc"));
    setWindowTitle(QStringLiteral("Parametry dokumentu"));
    cbType = new QComboBox(this);
    cbType->setObjectName(QStringLiteral("cbType"));
    // NewDocument tells the kinds apart by position, index 1 being the protocol, so a change of
    // order here has to be made there too.
    cbType->addItems({QStringLiteral("Faktura VAT"), QStringLiteral("Protokół odbioru robót")});
    cbType->setCurrentIndex(0);
    cbTemplate = new QComboBox(this);
    cbTemplate->setObjectName(QStringLiteral("cbTemplate"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Rodzaj dokumentu"), cbType);
    form->addRow(QStringLiteral("&Szablon dokumentu"), cbTemplate);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("Anuluj"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

TFQ7CDocs::TFQ7CDocs(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("FQ7CDocs"));
    setWindowTitle(QStringLiteral("Dokumenty"));
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    tvDocs = new QTreeWidget(splitter);
    tvDocs->setObjectName(QStringLiteral("tvDocs"));
    tvDocs->setHeaderHidden(true);
    tvDocs->setSortingEnabled(true);
    tvDocs->sortByColumn(0, Qt::AscendingOrder);
    pnCaption = new QLabel(QStringLiteral("Brak dokumentów"), splitter);
    pnCaption->setAlignment(Qt::AlignCenter);
    pmDocs = new QMenu(this);
    pmDocs->addAction(QStringLiteral("&Nowy dokument"), this, &TFQ7CDocs::NewDocument);
    // Without this policy the tree does not emit customContextMenuRequested. The signal gives the
    // point in the viewport's coordinates, hence the mapping through viewport() to the screen.
    tvDocs->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tvDocs, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { pmDocs->popup(tvDocs->viewport()->mapToGlobal(at)); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);
}

void TFQ7CDocs::NewDocument()
{
    TFQ7CAddDoc dialog(this);
    if (q7::runModal(dialog) != QDialog::Accepted)
        return;
    // Any index but 1 gives the invoices folder. A cancelled dialog returns earlier, so the folder
    // of the previous choice stays.
    FolderName = dialog.cbType->currentIndex() == 1 ? QStringLiteral("Protokoły") : QStringLiteral("Faktury");
}
