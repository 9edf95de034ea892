/*
 * Leads the user through the steps of a TQ7AddSteps object, one page at a time, in a modal dialog.
 * ShowSteps borrows the object for the length of the modal run, ShowStep fills the page for the
 * current step, and ApplyShown hands the choice back. "Dalej" stores the choice and goes on until
 * no step is left, while OK stores the page shown and closes at once. In the single-choice list
 * row 0 is the line for choosing nothing, so row numbers can be passed on as they are.
 */
#include "Q7CAdd.h"

#include <Q7CNaks.h>
#include <Q7CNodes.h>
#include <Q7CUnits.h>
#include <q7/modal.h>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

class EnterFilter : public QObject {
public:
    EnterFilter(QObject* parent, std::function<void()> onEnter) : QObject(parent), m_onEnter(std::move(onEnter)) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                m_onEnter();
                // The key stops here, even when the callback did nothing; passed on, it could also
                // press the dialog's default button and skip a step.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onEnter;
};

}

TFQ7CAdd::TFQ7CAdd(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FQ7CAdd"));
    setWindowTitle(QStringLiteral("Obsługa wariantów tabeli"));
    lbCaption = new QLabel(this);
    pcSteps = new QStackedWidget(this);
    tsNak = new QWidget(pcSteps);
    tsNak->setWindowTitle(QStringLiteral("Wybór nakładu"));
    lbNaks = new QListWidget(tsNak);
    lbNaks->setObjectName(QStringLiteral("lbNaks"));
    (new QVBoxLayout(tsNak))->addWidget(lbNaks);
    tsGroup = new QWidget(pcSteps);
    tsGroup->setWindowTitle(QStringLiteral("Wybór zestawu nakładów"));
    clbGroups = new QListWidget(tsGroup);
    clbGroups->setObjectName(QStringLiteral("clbGroups"));
    (new QVBoxLayout(tsGroup))->addWidget(clbGroups);
    pcSteps->addWidget(tsNak);
    pcSteps->addWidget(tsGroup);
    bnNext = new QPushButton(QStringLiteral("&Dalej >>"), this);
    bnNext->setObjectName(QStringLiteral("bnNext"));
    bnOk = new QPushButton(QStringLiteral("OK"), this);
    bnOk->setObjectName(QStringLiteral("bnOk"));
    bnNext->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bnNext);
    buttons->addWidget(bnOk);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbCaption);
    layout->addWidget(pcSteps, 1);
    layout->addLayout(buttons);
    connect(bnNext, &QPushButton::clicked, this, &TFQ7CAdd::NextStep);
    connect(bnOk, &QPushButton::clicked, this, &TFQ7CAdd::OkClicked);
    connect(lbNaks, &QListWidget::itemDoubleClicked, this, [this] { NextStep(); });
    // The filter is a child of the dialog, which deletes it. An Enter with no current row is
    // ignored, so it can't be taken as choosing nothing.
    lbNaks->installEventFilter(new EnterFilter(this, [this] {
        if (lbNaks->currentRow() >= 0)
            NextStep();
    }));
    resize(520, 360);
}

bool TFQ7CAdd::ShowSteps(TQ7AddSteps& steps)
{
    // The object stays the caller's and must outlive the modal run; outside it the pointer is
    // null, and ApplyShown and NextStep then do nothing.
    m_steps = &steps;
    ShowStep();
    const bool ok = q7::runModal(*this) == QDialog::Accepted;
    m_steps = nullptr;
    return ok;
}

void TFQ7CAdd::ShowStep()
{
    lbNaks->clear();
    clbGroups->clear();
    const TQ7AddFRec& step = m_steps->Steps.at(m_steps->Current);
    if (step.Kind == AddStepSets) {
        pcSteps->setCurrentWidget(tsGroup);
        lbCaption->setText(tsGroup->windowTitle());
        for (int i = 0; i < step.Options.size(); ++i) {
            auto* item = new QListWidgetItem(step.Options.at(i).Name, clbGroups);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            // Chosen holds option indexes from 0, so a step that already has choices shows them
            // ticked.
            item->setCheckState(step.Chosen.count(i) ? Qt::Checked : Qt::Unchecked);
        }
        clbGroups->setCurrentRow(0);
        clbGroups->setFocus();
        return;
    }
    pcSteps->setCurrentWidget(tsNak);
    lbCaption->setText(tsNak->windowTitle());
    if (step.Kind == AddStepInput) {
        lbNaks->addItem(QStringLiteral("<Nie wybieraj żadnego nakładu>"));
        const TQ7DatNode* node = m_steps->Node;
        for (int n : m_steps->Candidates(m_steps->Current)) {
            // Candidates are numbered from 1 and the row list from 0, so candidate 3 is item 2.
            // Without a node or a row, the bare number is shown.
            const TQ7NakEx* row = node ? node->Naks->GetItem(n - 1) : nullptr;
            lbNaks->addItem(row ? QStringLiteral("[") + NakCodeToStr(row->Code) + QStringLiteral("] ") + row->GetName()
                                : QString::number(n));
        }
    } else {
        lbNaks->addItem(QStringLiteral("<Nie wybieraj żadnego wariantu>"));
        for (const TQ7AddListRec& option : step.Options)
            lbNaks->addItem(option.Name);
    }
    lbNaks->setCurrentRow(0);
    lbNaks->setFocus();
}

void TFQ7CAdd::ApplyShown()
{
    if (!m_steps)
        return;
    if (m_steps->Steps.at(m_steps->Current).Kind == AddStepSets) {
        TQ7AddSet checked;
        for (int i = 0; i < clbGroups->count(); ++i) {
            if (clbGroups->item(i)->checkState() == Qt::Checked)
                checked.insert(i);
        }
        // The whole set of ticked rows is passed, an empty one included, so clearing every tick is
        // a choice as well.
        m_steps->ApplySets(checked);
    } else {
        // currentRow is -1 when nothing is current; this turns it into 0, the line for choosing
        // nothing.
        m_steps->ApplyInput(std::max(lbNaks->currentRow(), 0));
    }
}

void TFQ7CAdd::NextStep()
{
    if (!m_steps)
        return;
    // The choice has to be read before Next and ShowStep, since ShowStep clears both lists.
    ApplyShown();
    if (m_steps->Next())
        ShowStep();
    else
        accept();
}

void TFQ7CAdd::OkClicked()
{
    // Next is not called here, so steps after the shown one are passed over without being offered.
    ApplyShown();
    accept();
}
