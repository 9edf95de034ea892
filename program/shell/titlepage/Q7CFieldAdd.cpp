/*
 * Copies one field definition between the cells of a list row and a set of input controls. SetRow
 * loads an existing row before the dialog is shown; if it is not called, m_row stays null and
 * accepting adds a row. On acceptance, done checks the symbol, turns the combo box positions into
 * the stored letters and codes, and writes the cells. The file is not touched here: the row is the
 * only result.
 */
#include "Q7CFieldAdd.h"

#include <OxBoxes.h>
#include <Q7CTitleDefs.h>
#include <q7/exception.h>
#include <q7/modal.h>

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Entry i here and entry i of kTypeLetters belong together, and i is also the position in cbType:
// position 2 shows "Kwota (waluta)" and is stored as K. The bounds 4 in SetRow and 3 in done
// follow this length.
const char* const kTypes[] = {"Tekst", "Lista", "Kwota (waluta)", "Data"};
const char16_t kTypeLetters[] = {u'T', u'L', u'K', u'D'};
// Runs parallel to kDictCodes: position 3, "Rodzaje umów", is stored as TU. SetRow's loop bound
// and done's qBound depend on there being five entries.
const char* const kDicts[] = {"<Bez słownika>", "Firmy i kontrahenci", "Rodzaje kosztorysów", "Rodzaje umów",
                              "Rodzaje branż"};
const char* const kDictCodes[] = {"", "RK", "TK", "TU", "TB"};

// The range starts at 0 because done takes 0 as "no size given". A value set from outside 0 to
// 9999 is pulled to the nearer end.
QSpinBox* NumberEdit(QWidget* parent, const char* name)
{
    auto* e = new QSpinBox(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setRange(0, 9999);
    e->setGroupSeparatorShown(true);
    e->setButtonSymbols(QAbstractSpinBox::NoButtons);
    return e;
}
}

TFQ7CFieldAdd::TFQ7CFieldAdd(QTreeWidget* list, QWidget* parent)
    : QDialog(parent), m_list(list)
{
    setObjectName(QStringLiteral("FQ7CFieldAdd"));
    setWindowTitle(QStringLiteral("Dane pola na stronie tytułowej kosztorysu"));
    edSymbol = new QLineEdit(this);
    edSymbol->setObjectName(QStringLiteral("edSymbol"));
    edSymbol->setMaxLength(30);
    cbType = new QComboBox(this);
    cbType->setObjectName(QStringLiteral("cbType"));
    for (const char* t : kTypes)
        cbType->addItem(QString::fromUtf8(t));
    edDesc = new QLineEdit(this);
    edDesc->setObjectName(QStringLiteral("edDesc"));
    edDesc->setMaxLength(30);
    cbDict = new QComboBox(this);
    cbDict->setObjectName(QStringLiteral("cbDict"));
    for (const char* d : kDicts)
        cbDict->addItem(QString::fromUtf8(d));
    edWidth = NumberEdit(this, "edWidth");
    edHeight = NumberEdit(this, "edHeight");

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Symbol pola"), edSymbol);
    form->addRow(QStringLiteral("&Typ pola"), cbType);
    form->addRow(QStringLiteral("&Opis pola"), edDesc);
    form->addRow(QStringLiteral("Sło&wnik"), cbDict);
    form->addRow(QStringLiteral("&Szerokość (znaki)"), edWidth);
    form->addRow(QStringLiteral("&Wysokość (wiersze)"), edHeight);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(q7::okCancelRow(*this));
}

// m_row has to be set before OK: done leaves this row out of the comparison of symbols and writes
// into it. A null row leaves the controls as they are.
void TFQ7CFieldAdd::SetRow(QTreeWidgetItem* row)
{
    m_row = row;
    if (!row)
        return;
    edSymbol->setText(row->text(fcSymbol));
    const QString type = row->text(fcType);
    // Only the first character counts. The emptiness test guards at(0), and a cell without a known
    // letter, such as the single space AddRow writes for a missing type, ends at position 0.
    const QChar letter = type.isEmpty() ? QChar() : type.at(0);
    int t = 0;
    for (int i = 0; i < 4; ++i)
        if (letter == QChar(kTypeLetters[i]))
            t = i;
    cbType->setCurrentIndex(t);
    edDesc->setText(row->text(fcDesc));
    // Position 0 is the fallback for a code that is not in the table, so the search starts at 1.
    int d = 0;
    for (int i = 1; i < 5; ++i)
        if (row->text(fcDict) == QLatin1String(kDictCodes[i]))
            d = i;
    cbDict->setCurrentIndex(d);
    // Text that is no number gives 0: "12 " becomes 12, "abc" becomes 0, and done later writes
    // that 0 as an empty cell.
    edWidth->setValue(row->text(fcWidth).trimmed().toInt());
    edHeight->setValue(row->text(fcHeight).trimmed().toInt());
}

// QDialog sends both accept and reject through here, so one override covers OK, Cancel and Esc.
// Any result but Accepted skips the block and leaves the row untouched.
void TFQ7CFieldAdd::done(int result)
{
    if (result == QDialog::Accepted) {
        // The symbol names the field's value in the estimate file and among the page's fields.
        QStringList others;
        // The edited row is left out, or its unchanged symbol would count as a duplicate of
        // itself. For a new field m_row is null, so all rows are compared.
        for (int i = 0; i < m_list->topLevelItemCount(); ++i)
            if (m_list->topLevelItem(i) != m_row)
                others << m_list->topLevelItem(i)->text(fcSymbol);
        const QString fault = TitleSymbolFault(edSymbol->text(), others);
        if (!fault.isEmpty()) {
            ErrorBox(TitleSymbolRefusal(edSymbol->text(), fault));
            edSymbol->setFocus();
            edSymbol->selectAll();
            // Leaving without QDialog::done keeps the dialog open, with the symbol selected for
            // retyping.
            return;
        }
        // Checked before a row is made, so a throw leaves the list unchanged. A combo box without
        // a selection gives -1.
        const int t = cbType->currentIndex();
        if (t < 0 || t > 3)
            throw q7::Exception(QStringLiteral("Typ pola bez obsługi"));
        const int d = qBound(0, cbDict->currentIndex(), 4);
        QTreeWidgetItem* row = m_row;
        if (!row) {
            // Giving the tree as parent appends the row at the end and makes the tree its owner.
            row = new QTreeWidgetItem(m_list);
            row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled
                          | Qt::ItemIsDropEnabled);
            // Set for a new row only; an edited row keeps the check mark the user gave it. Fields
            // reads this mark as Active.
            row->setCheckState(fcSymbol, Qt::Checked);
            row->setTextAlignment(fcWidth, Qt::AlignRight | Qt::AlignVCenter);
            row->setTextAlignment(fcHeight, Qt::AlignRight | Qt::AlignVCenter);
            m_row = row;
        }
        row->setText(fcSymbol, edSymbol->text());
        row->setText(fcType, QString(QChar(kTypeLetters[t])));
        row->setText(fcDesc, edDesc->text());
        row->setText(fcDict, QLatin1String(kDictCodes[d]));
        // 0 is no size: the field then takes the page's width and one line.
        row->setText(fcWidth, edWidth->value() > 0 ? QString::number(edWidth->value()) : QString());
        row->setText(fcHeight, edHeight->value() > 0 ? QString::number(edHeight->value()) : QString());
    }
    QDialog::done(result);
}
