/*
 * Edits one chapter or table row of an SQL catalogue in a small form with its symbol and title.
 * The caller constructs the dialog, then calls either SetNew or LoadRow before showing it; both
 * set the input mask of the symbol and m_loaded, and that flag later decides between an insert and
 * an update. OK passes through done, which checks the symbol and closes the dialog only when Store
 * has committed. After that TabId gives the caller the id of the stored row.
 */
#include "Q7CAddTab.h"

#include <OxBoxes.h>
#include <Q7CDataSql.h>
#include <q7/codec.h>
#include <q7/exception.h>
#include <q7/modal.h>

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFQ7CAddTab::TFQ7CAddTab(TFQ7CDataSql& sql, const QString& parentText, int parentId, int knrKey,
                         QWidget* parent)
    : QDialog(parent), m_sql(sql), m_parentId(parentId), m_knrKey(knrKey)
{
    setObjectName(QStringLiteral("FQ7CAddTab"));
    setWindowTitle(QStringLiteral("Dane rozdziału/tabeli w katalogu"));
    m_edParent = new QLineEdit(parentText, this);
    m_edParent->setObjectName(QStringLiteral("edParent"));
    m_edParent->setReadOnly(true);
    m_edSymbol = new QLineEdit(this);
    m_edSymbol->setObjectName(QStringLiteral("edSymbol"));
    m_edTitle = new QLineEdit(this);
    m_edTitle->setObjectName(QStringLiteral("edTitle"));
    m_edTitle->setMaxLength(4000);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Węzeł nadrzędny"), m_edParent);
    form->addRow(QStringLiteral("&Symbol"), m_edSymbol);
    form->addRow(QStringLiteral("&Tytuł rozdziału"), m_edTitle);
    QHBoxLayout* buttons = q7::okCancelRow(*this);
    auto* main = new QVBoxLayout(this);
    main->addLayout(form);
    main->addLayout(buttons);
    resize(420, sizeHint().height());
}

void TFQ7CAddTab::SetNew(const QString& mask, const QString& symbol)
{
    // With the flag off, Store inserts a row. The mask goes in before the symbol, because the
    // field fits a text to the mask it has.
    m_loaded = false;
    m_tabId = 0;
    m_edSymbol->setInputMask(mask);
    m_edSymbol->setText(symbol);
    m_edTitle->clear();
}

bool TFQ7CAddTab::LoadRow(int tabId)
{
    QString symbol, title;
    bool found = false;
    try {
        TFbTransaction tr(m_sql.Q7CDatabase);
        tr.StartTransaction();
        TFbQuery q(m_sql.Q7CDatabase, tr);
        q.SetSQL(QStringLiteral("select * from TAB where TAB_ID = ?"));
        q.SetParam(0, TFbParam::Integer(tabId));
        q.Open();
        if (!q.Eof()) {
            found = true;
            symbol = q.FieldByName(QStringLiteral("TAB_SYMBOL")).AsString().trimmed();
            title = q.FieldByName(QStringLiteral("TAB_TITLE")).AsString().trimmed();
        }
        q.Close();
        tr.Commit();
    } catch (const q7::Exception&) {
        // The row may have been found before the commit failed; that counts as a failed read too.
        // No member has been changed by then.
        found = false;
    }
    if (!found) {
        ErrorBox(QStringLiteral("Niepowodzenie odczytu z bazy danych"));
        return false;
    }
    m_loaded = true;
    m_tabId = tabId;
    // The parent's part of the symbol is fixed; the row's own two digits can change.
    const QString four = symbol.left(4);
    // A row "0102" has the prefix "01" and gets the mask \0\199: two fixed characters, then two
    // required digits. Each prefix character is escaped because 0 and 9 are mask characters in Qt
    // and would otherwise become places to type in. A symbol "05" has an empty prefix and gets the
    // mask 99.
    const QString prefix = four.left(qMax(0, int(four.size()) - 2));
    QString mask;
    for (QChar c : prefix)
        mask += QLatin1Char('\\') + c;
    m_edSymbol->setInputMask(mask + QStringLiteral("99"));
    m_edSymbol->setText(four);
    m_edTitle->setText(title);
    return true;
}

void TFQ7CAddTab::done(int result)
{
    // Accepting a dialog ends in this method, so a plain return keeps it open with what was typed.
    // Cancelling skips both the check and the store.
    if (result == QDialog::Accepted) {
        const QString symbol = m_edSymbol->text().trimmed();
        // The last two characters must be digits: "0105" passes, "01A5" and "5" are refused.
        if (symbol.size() < 2 || !symbol.at(symbol.size() - 1).isDigit() || !symbol.at(symbol.size() - 2).isDigit()) {
            ErrorBox(QStringLiteral("Niepoprawny symbol"));
            m_edSymbol->setFocus();
            return;
        }
        if (!Store())
            return;
    }
    QDialog::done(result);
}

bool TFQ7CAddTab::Store()
{
    // A transaction of its own: a failure leaves nothing half-written behind, whatever the
    // main transaction holds.
    TFbTransaction tr(m_sql.Q7CDatabase);
    try {
        tr.StartTransaction();
        // TAB_UPDATE receives the row's id in TAB_ID; TAB_INSERT hands the new id back in a
        // parameter of that name, read after the call.
        TFbStoredProc p(m_sql.Q7CDatabase, tr, m_loaded ? QStringLiteral("TAB_UPDATE") : QStringLiteral("TAB_INSERT"));
        p.ClearParams();
        if (m_loaded)
            p.SetParam(QStringLiteral("TAB_ID"), TFbParam::Integer(m_tabId));
        p.SetParam(QStringLiteral("TAB_TYPE"), TFbParam::String(QStringLiteral("0")));
        p.SetParam(QStringLiteral("TAB_TABID"), TFbParam::Integer(m_parentId));
        p.SetParam(QStringLiteral("TAB_KNRID"), TFbParam::Integer(m_knrKey));
        p.SetParam(QStringLiteral("TAB_SYMBOL"), TFbParam::String(m_edSymbol->text().trimmed()));
        p.SetParam(QStringLiteral("TAB_DEF"), TFbParam::String(QStringLiteral("1")));
        p.SetParam(QStringLiteral("TAB_PFX"), TFbParam::String(QString()));
        p.SetParam(QStringLiteral("TAB_TITLE"), TFbParam::String(m_edTitle->text().trimmed()));
        TFbTextWatch watch(TFbTextWatch::RefuseStores);
        p.ExecProc();
        const int id = m_loaded ? m_tabId : p.ParamByName(QStringLiteral("TAB_ID")).AsInteger();
        tr.Commit();
        // Taken over only after the commit, so a failed insert leaves TabId at 0 and the next OK
        // inserts again.
        m_tabId = id;
        return true;
    } catch (const q7::Exception& e) {
        try {
            if (tr.InTransaction())
                tr.Rollback();
        } catch (const q7::Exception&) {
            // The connection is gone; nothing was committed.
        }
        // This error is shown with its own message alone. The focus goes to the title when the
        // symbol fits the Windows-1250 code page, otherwise to the symbol.
        if (dynamic_cast<const EFbTextsChanged*>(&e)) {
            ErrorBox(e.message());
            (q7::isCp1250Text(m_edSymbol->text()) ? m_edTitle : m_edSymbol)->setFocus();
            return false;
        }
        ErrorBox(QStringLiteral("Niepowoedznie aktualizacji bazy danych.\n\r") + e.message());
        return false;
    }
}
