/*
 * Hosts the variant page and the overheads panel as tabs of one dialog and decides on closing what
 * reaches the live data. The constructor adds a tab for each part it is given; the panel comes
 * from a factory that has to be registered beforehand. On OK, done asks the variant page and then
 * the panel whether they may close, and copies the edited charge set back under the lock. The
 * caller must set OnSave on the variant page before OK, because its CloseQuery throws without it.
 */
#include "Q7CVariantMod.h"
#include "Q7CVariantPage.h"

#include <OxBoxes.h>
#include <Q7CData.h>
#include <q7/exception.h>

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMutexLocker>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
// A function-local static is built at first use, so a factory can be registered during static
// initialisation in any order. It is empty until one is set.
TQ7ChargesPageFactory& Factory()
{
    static TQ7ChargesPageFactory factory;
    return factory;
}
}

// Hands back the replaced factory, so that a caller can restore it later. With an empty one,
// dialogs built afterwards have no overheads tab.
TQ7ChargesPageFactory SetChargesPageFactory(TQ7ChargesPageFactory factory)
{
    TQ7ChargesPageFactory previous = std::move(Factory());
    Factory() = std::move(factory);
    return previous;
}

TFQ7CVariantMod::TFQ7CVariantMod(QWidget* parent, TChgsRec* charges, TQ7Variant* variant, TQ7DataLock* lock)
    : QDialog(parent), m_charges(charges), m_lock(lock)
{
    setObjectName(QStringLiteral("FQ7CVariantMod"));
    setWindowTitle(QStringLiteral("Wariant kosztorysu, zakres obliczeń, narzuty główne"));
    pnTop = new QWidget(this);
    edDesc = new QLineEdit(pnTop);
    edDesc->setObjectName(QStringLiteral("edDesc"));
    auto* descLabel = new QLabel(QStringLiteral("&Opis"), pnTop);
    descLabel->setBuddy(edDesc);
    auto* top = new QHBoxLayout(pnTop);
    top->addWidget(descLabel);
    top->addWidget(edDesc, 1);
    pnTop->hide();
    pcPages = new QTabWidget(this);
    pcPages->setObjectName(QStringLiteral("pcPages"));
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("Anuluj"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pnTop);
    layout->addWidget(pcPages, 1);
    layout->addWidget(buttons);

    if (variant) {
        m_variantPage = new TFQ7CVariant(pcPages, variant);
        m_variantPage->Lock = lock;
        pcPages->addTab(m_variantPage, m_variantPage->windowTitle());
    }
    if (charges && Factory()) {
        {
            // The lock covers just the copying; the panel then works on m_copy and needs no lock
            // while the user edits.
            QMutexLocker locker(m_lock);
            m_copy = *charges;
        }
        m_chargesPage = Factory()(pcPages);
        if (m_chargesPage) {
            m_chargesPage->SetCharges(&m_copy);
            m_chargesPage->SetEditable(true);
            m_chargesPage->SetOnChange([this] { m_edited = true; });
            QWidget* w = m_chargesPage->Widget();
            pcPages->addTab(w, w->windowTitle());
        }
    }
    resize(560, 420);
}

TFQ7CVariantMod::~TFQ7CVariantMod() = default;

void TFQ7CVariantMod::ShowDescription(const QString& text)
{
    edDesc->setText(text);
    pnTop->show();
}

QString TFQ7CVariantMod::Description() const
{
    return edDesc->text();
}

// QDialog's accept and reject both end here. Returning before QDialog::done keeps the window open.
void TFQ7CVariantMod::done(int result)
{
    if (result == QDialog::Accepted) {
        try {
            if (m_variantPage && !m_variantPage->CloseQuery()) {
                pcPages->setCurrentWidget(m_variantPage);
                return;
            }
        } catch (const q7::Exception& e) {
            ErrorBox(e.message());
            return;
        }
        if (m_chargesPage && !m_chargesPage->CloseQuery()) {
            pcPages->setCurrentWidget(m_chargesPage->Widget());
            return;
        }
        // Without a reported change nothing is copied, so an untouched panel cannot overwrite the
        // live set with the copy taken at construction.
        if (m_chargesPage && m_edited && m_charges) {
            QMutexLocker locker(m_lock);
            *m_charges = m_copy;
            m_chargesChanged = true;
        }
    }
    if (m_chargesPage)
        m_chargesPage->Close();
    QDialog::done(result);
}
