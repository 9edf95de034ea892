/*
 * Two modal dialogs work together here: one lists the known price lists and returns the chosen
 * symbol, the other adds a new list to the database. SelectPriceList runs the chooser, whose
 * "&Nowy" button opens the second dialog over it. The new list is inserted through the SQL object,
 * while the symbols shown come from the store, so the store has to reload before the list is
 * refilled. Both dialogs do their checks in done, where returning without calling the base leaves
 * the window open.
 */
#include "Q7CPriceSel.h"

#include <OxBoxes.h>
#include <Q7CDataSql.h>
#include <Q7CPriceData.h>
#include <q7/codec.h>
#include <q7/exception.h>
#include <q7/modal.h>

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

// ---- New price list ----

TFQ7CAddPrc::TFQ7CAddPrc(TFQ7CDataSql& sql, QWidget* parent) : QDialog(parent), m_sql(sql)
{
    setObjectName(QStringLiteral("FQ7CAddPrc"));
    setWindowTitle(QStringLiteral("Parametry cennika (bazy cenowej)"));
    m_edSymbol = new QLineEdit(this);
    m_edSymbol->setObjectName(QStringLiteral("edPrcSymbol"));
    m_edSymbol->setMaxLength(20);
    m_edName = new QLineEdit(this);
    m_edName->setObjectName(QStringLiteral("edPrcName"));
    m_edName->setMaxLength(128);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Symbol cennika"), m_edSymbol);
    form->addRow(QStringLiteral("&Opis cennika"), m_edName);
    QHBoxLayout* buttons = q7::okCancelRow(*this);
    auto* main = new QVBoxLayout(this);
    main->addLayout(form);
    main->addLayout(buttons);
    setFixedSize(sizeHint());
}

// The insert runs while the dialog is still open, so after a failure the typed texts stay for
// correction. A cancel skips the checks and goes straight to the base.
void TFQ7CAddPrc::done(int result)
{
    if (result == QDialog::Accepted) {
        // Trimming serves this test alone: a symbol of blanks is refused, but " A " is passed on
        // with its spaces.
        if (m_edSymbol->text().trimmed().isEmpty()) {
            ErrorBox(QStringLiteral("Symbol cennika nie może być pusty"));
            m_edSymbol->setFocus();
            return;
        }
        try {
            // Bound parameters; the taken symbol is found by a query or by the unique index.
            m_sql.InsertPriceList(m_edSymbol->text(), m_edName->text());
        } catch (const q7::Exception& e) {
            ErrorBox(e.message());
            // The exception doesn't say which text would change. If the symbol passes the cp1250
            // test, the name is taken as the cause; for any other failure the focus goes to the
            // symbol.
            const bool name = dynamic_cast<const EFbTextsChanged*>(&e) && q7::isCp1250Text(m_edSymbol->text());
            (name ? m_edName : m_edSymbol)->setFocus();
            return;
        }
    }
    QDialog::done(result);
}

// ---- Chooser ----

TFQ7CPriceSel::TFQ7CPriceSel(TQ7CSqlPriceData& store, TFQ7CDataSql& sql, QWidget* parent)
    : QDialog(parent), m_store(store), m_sql(sql)
{
    setObjectName(QStringLiteral("FQ7CPriceSel"));
    setWindowTitle(QStringLiteral("Lista cenników"));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lvPrices"));
    m_btnSelect = new QPushButton(QStringLiteral("&Wybierz"), this);
    m_btnSelect->setObjectName(QStringLiteral("btnSelect"));
    m_btnSelect->setDefault(true);
    m_btnSelect->setEnabled(false);
    auto* btnNew = new QPushButton(QStringLiteral("&Nowy"), this);
    btnNew->setObjectName(QStringLiteral("btnNew"));
    auto* cancel = new QPushButton(QStringLiteral("Anuluj"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(m_btnSelect, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnNew, &QPushButton::clicked, this, [this] { NewPriceList(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_list, &QListWidget::itemClicked, this,
            [this] { m_btnSelect->setEnabled(!m_list->selectedItems().isEmpty()); });
    // A double click bypasses the button and its enabled state, which is why done checks the
    // selection again.
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_btnSelect);
    buttons->addWidget(btnNew);
    buttons->addStretch();
    buttons->addWidget(cancel);
    auto* main = new QVBoxLayout(this);
    main->addWidget(m_list, 1);
    main->addLayout(buttons);
    Fill();
}

// Clearing the list drops the selection, so the select button is disabled again until an entry is
// clicked.
void TFQ7CPriceSel::Fill()
{
    m_list->clear();
    m_list->addItems(m_store.SortedSymbols());
    m_btnSelect->setEnabled(false);
}

// QListWidget selects one entry at a time by default, so the first selected item is the only one.
// The list outlives the modal run, so this can still be read after the dialog has closed.
QString TFQ7CPriceSel::Symbol() const
{
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text();
}

void TFQ7CPriceSel::done(int result)
{
    if (result == QDialog::Accepted && m_list->selectedItems().isEmpty())
        return;
    QDialog::done(result);
}

void TFQ7CPriceSel::NewPriceList()
{
    TFQ7CAddPrc dialog(m_sql, this);
    if (q7::runModal(dialog) != QDialog::Accepted)
        return;
    // By now the new list is already inserted. A failed reload is only reported, and the list is
    // refilled with whatever symbols the store holds.
    try {
        m_store.LoadPriceLists();
    } catch (const q7::Exception& e) {
        ErrorBox(e.message());
    }
    Fill();
}

// After a cancel symbol keeps the caller's value.
bool SelectPriceList(TQ7CSqlPriceData& store, TFQ7CDataSql& sql, QString& symbol, QWidget* parent)
{
    TFQ7CPriceSel dialog(store, sql, parent);
    if (q7::runModal(dialog) != QDialog::Accepted)
        return false;
    symbol = dialog.Symbol();
    return true;
}
