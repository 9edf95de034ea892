// The estimate window's calculation variant: the dialog of the variant and the main charges,
// the variant's text in the status bar, and the letter buttons of the measurement tab.
#include "Q7CChild.h"

#include <Q7CData.h>
#include <Q7CNodes.h>
#include <Q7CPosPanel.h>
#include <Q7CVariant.h>
#include <Q7CVariantMod.h>
#include <Q7CVariantPage.h>
#include <q7/modal.h>

#include <QHBoxLayout>
#include <QListWidget>
#include <QCheckBox>
#include <QMutexLocker>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>

namespace {
constexpr char kGroupProperty[] = "q7group";
}

void TMDIChild::VariantDialog()
{
    TQ7Node* root = m_data->Nodes->Root;
    TFQ7CVariantMod dialog(this, root ? root->Charges : nullptr, m_data->Variant.get(), &m_data->Lock);
    dialog.VariantPage()->OnSave = [this](TFQ7CVariant& page) { ApplyVariantDialog(page); };
    if (q7::runModal(dialog) != QDialog::Accepted)
        return;
    SetStatusText(3, QStringLiteral("Wariant: ") + m_data->Variant->GetExpression());
    UpdateVariantHints();
    m_data->SetModified(true);
    // Membership in the variant changes the images and the totals of every node.
    RefreshOverlays(m_tree->topLevelItem(0), true);
    if (dialog.ChargesChanged()) {
        if (root)
            root->Invalidate();
        if (m_posPanel->OnShowCharges && m_curNode)
            m_posPanel->OnShowCharges(m_curNode, m_curNode->OwnCharges);
    }
    m_tree->viewport()->update();
    CalculateQueued();
}

void TMDIChild::ApplyVariantDialog(TFQ7CVariant& page)
{
    TQ7Variant& variant = *m_data->Variant;
    // The calculation thread reads the variant during its passes, which hold the lock.
    QMutexLocker locker(&m_data->Lock);
    page.SaveDescriptions(variant);
    for (int i = 0; i < 26; ++i)
        variant.SetLetter(QChar(u'A' + i), page.clbVariants->item(i)->checkState() == Qt::Checked);
    variant.SetStruckOut(page.cbPosInactive->isChecked());
    variant.Mode = page.rbAllOf->isChecked() ? 1 : 0;
}

void TMDIChild::UpdateVariantHints()
{
    if (!m_pnVariants)
        return;
    for (QToolButton* b : m_pnVariants->findChildren<QToolButton*>()) {
        const int tag = b->property("tag").toInt();
        b->setToolTip(m_data->Variant->GetLetterText(QChar(u'A' + tag)));
    }
}

void TMDIChild::SetNodeActive(bool active)
{
    if (!m_curNode)
        return;
    {
        // The calculation reads the mask: it changes between the thread's passes.
        CalcSuspension suspension(m_data.get());
        QMutexLocker locker(&m_data->Lock);
        m_curNode->SetActive(active);
    }
    RefreshOverlays(m_curItem, false);
    m_tree->viewport()->update();
    CalculateQueued();
}

void TMDIChild::BuildVariantPanel()
{
    // Each button is a toggle of its own (a group of one that may be all up); the window
    // keeps the panel hidden.
    m_pnVariants = new QWidget(m_posPanel->tsObmiar);
    m_pnVariants->setObjectName(QStringLiteral("pnVariants"));
    auto* row = new QHBoxLayout(m_pnVariants);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < 26; ++i) {
        auto* b = new QToolButton(m_pnVariants);
        const QString letter(QChar(u'A' + i));
        b->setObjectName(QStringLiteral("sb") + letter);
        b->setText(letter);
        b->setCheckable(true);
        b->setProperty("tag", i);
        b->setProperty(kGroupProperty, i + 1);
        row->addWidget(b);
        connect(b, &QToolButton::toggled, this, [this, b](bool down) {
            if (!m_curNode)
                return;
            const int group = b->property(kGroupProperty).toInt();
            if (group == 1) {
                SetNodeActive(down);
                return;
            }
            const int32_t mask = int32_t(1) << (group - 1);
            {
                CalcSuspension suspension(m_data.get());
                QMutexLocker locker(&m_data->Lock);
                if (down)
                    m_curNode->VariantMask |= mask;
                else
                    m_curNode->VariantMask &= ~mask;
            }
            RefreshOverlays(m_curItem, false);
            m_tree->viewport()->update();
            CalculateQueued();
        });
    }
    m_pnVariants->hide();
    UpdateVariantHints();
}
