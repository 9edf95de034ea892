/*
 * Edits the code, unit, group and details of one register input, while m_edit holds the record and
 * does the loading and saving. A caller starts with LoadInput() for an existing input or
 * SetNewInput() for a new one. Typing in the group or details drops the group id held in m_edit,
 * and picking a group sets it again. On OK, done() hands the four texts to m_edit and lets the
 * dialog close only when the save succeeds.
 */
#include "Q7CAddRms.h"

#include "Q7CHadChild.h"

#include <OxBoxes.h>
#include <q7/codec.h>
#include <q7/modal.h>

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

TFQ7CAddRms::TFQ7CAddRms(TFQ7CDataSql& sql, QWidget* parent) : QDialog(parent), m_sql(sql), m_edit(sql)
{
    setObjectName(QStringLiteral("FQ7CAddRms"));
    setWindowTitle(QStringLiteral("Dane nakładu"));
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    edSymbol = new QLineEdit(this);
    edSymbol->setObjectName(QStringLiteral("edSymbol"));
    // A loaded code stays as it is: only a new input takes one.
    edSymbol->setReadOnly(true);
    edSymbol->setEnabled(false);
    edSymbol->setFocusPolicy(Qt::NoFocus);
    edUnit = new QLineEdit(this);
    edUnit->setObjectName(QStringLiteral("edUnit"));
    edUnit->setMaxLength(8);
    edGroup = new QLineEdit(this);
    edGroup->setObjectName(QStringLiteral("edGroup"));
    edGroup->setMaxLength(127);
    sbGroupSel = new QToolButton(this);
    sbGroupSel->setObjectName(QStringLiteral("sbGroupSel"));
    sbGroupSel->setText(QStringLiteral("..."));
    sbGroupSel->setToolTip(QStringLiteral("Wybierz grupę nakładów"));
    edDetails = new QLineEdit(this);
    edDetails->setObjectName(QStringLiteral("edDetails"));
    edDetails->setMaxLength(127);
    stFullName = new QLabel(this);
    stFullName->setObjectName(QStringLiteral("stFullName"));
    stFullName->setFrameShape(QFrame::StyledPanel);
    stFullName->setWordWrap(true);
    stFullName->setMinimumWidth(380);

    auto* groupRow = new QHBoxLayout;
    groupRow->addWidget(edGroup);
    groupRow->addWidget(sbGroupSel);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Kod nakładu"), edSymbol);
    form->addRow(QStringLiteral("&Jednostka miary"), edUnit);
    form->addRow(QStringLiteral("&Grupa nakładów"), groupRow);
    form->addRow(QStringLiteral("&Szczegóły nakładu"), edDetails);
    auto* main = new QVBoxLayout(this);
    main->addLayout(form);
    main->addWidget(stFullName);
    main->addLayout(q7::okCancelRow(*this));

    // textEdited comes from the user's typing and not from setText(), so filling these fields from
    // code leaves the group id alone.
    connect(edGroup, &QLineEdit::textEdited, this, [this] { NameEdited(); });
    connect(edDetails, &QLineEdit::textEdited, this, [this] { NameEdited(); });
    connect(sbGroupSel, &QToolButton::clicked, this, [this] { SelectGroup(); });
    if (parent)
        move(parent->geometry().center() - rect().center());
}

// Nothing here locks the code field again, so call this on a dialog that has not been through
// SetNewInput().
void TFQ7CAddRms::LoadInput(int32_t id)
{
    m_edit.LoadInput(id);
    switch (m_edit.Kind) {
    case nkLabour: setWindowTitle(QStringLiteral("Dane zawodu")); break;
    case nkMaterial: setWindowTitle(QStringLiteral("Dane materiału")); break;
    default: setWindowTitle(QStringLiteral("Dane sprzętu")); break;
    }
    // The limit depends on the kind and goes in before the text, because setText() cuts to the
    // limit in force.
    edSymbol->setMaxLength(TQ7CRmsInputEdit::CodeLength(m_edit.Kind));
    edSymbol->setText(m_edit.CodeText());
    edUnit->setText(UnitName(m_edit.Unit));
    edGroup->setText(m_edit.GroupName);
    edDetails->setText(m_edit.Details);
    stFullName->setText(m_edit.GroupName.trimmed() + u' ' + m_edit.Details.trimmed());
}

void TFQ7CAddRms::SetNewInput(uint8_t kind)
{
    m_edit.SetNewInput(kind);
    edSymbol->setMaxLength(TQ7CRmsInputEdit::CodeLength(kind));
    // Undoes the constructor's lock in full before the focus call below: setFocus() has no effect
    // on a disabled field.
    edSymbol->setReadOnly(false);
    edSymbol->setEnabled(true);
    edSymbol->setFocusPolicy(Qt::StrongFocus);
    setTabOrder(edSymbol, edUnit);
    edSymbol->setFocus();
}

void TFQ7CAddRms::NameEdited()
{
    stFullName->setText(edGroup->text().trimmed() + u' ' + edDetails->text().trimmed());
    // The id belonged to the names before this edit. An edit of the details drops it as well as
    // one of the group.
    m_edit.GroupId = -1;
}

// The picker finds its starting row by kind and name, so it also works while the id is -1.
// Cancelling leaves the fields and the id unchanged.
void TFQ7CAddRms::SelectGroup()
{
    TQ7CHadData data;
    data.Id = m_edit.GroupId;
    data.Kind = m_edit.Kind;
    data.Name = edGroup->text().left(127);
    if (!SelectHad(m_sql, data, this))
        return;
    // setText() does not reach NameEdited(), so the chosen id is not reset to -1.
    edGroup->setText(data.Name);
    stFullName->setText(data.Name.trimmed() + u' ' + edDetails->text().trimmed());
    m_edit.GroupId = data.Id;
}

// Any result but Accepted goes straight to QDialog::done(). A false from Save() or an exception
// returns early, which keeps the dialog open with the typed texts.
void TFQ7CAddRms::done(int result)
{
    if (result == QDialog::Accepted) {
        try {
            if (!m_edit.Save(edSymbol->text(), edUnit->text(), edGroup->text(), edDetails->text()))
                return;
        } catch (const q7::Exception& e) {
            ErrorBox(e.message());
            // Takes the user to the first enabled field whose text does not fit code page 1250; a
            // locked code field is passed over.
            if (dynamic_cast<const EFbTextsChanged*>(&e))
                for (QLineEdit* edit : {edSymbol, edGroup, edDetails})
                    if (!q7::isCp1250Text(edit->text()) && edit->isEnabled()) {
                        edit->setFocus();
                        break;
                    }
            return;
        }
    }
    QDialog::done(result);
}
