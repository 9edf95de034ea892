#pragma once
// "Aktualizacja listy katalogów": brings the rows of table KNR that one catalogue library serves
// in line with that library's catalogue list (the KATALOGI text the library answered).
#include "Q7CKnrList.h"

#include <QDialog>
#include <QList>
#include <QString>

class QTableWidget;
class TFQ7CDataSql;

class TFQ7CKnrUpdate : public QDialog {
public:
    // The rows to delete, add and change for socket. A list text that does not parse raises
    // the parser's q7::Exception (the caller names the library); nothing is written then.
    TFQ7CKnrUpdate(TFQ7CDataSql& sql, int socket, const QString& knrListXml, QWidget* parent = nullptr);

    // False when the list and the table agree: the dialog need not be shown.
    bool HasChanges() const { return !m_nothingToDo; }
    // After OK: true when every row was stored.
    bool AllStored() const { return m_allStored; }
    int Socket() const { return m_socket; }
    const QList<TFKnrRec>& Rows() const { return m_rows; }
    QTableWidget* Grid() const { return m_grid; }

    // The status column's text: "Usunięty", "Nowy", "Aktualizacja", else empty.
    static QString StatusText(int status);

    // OK runs KNR_DELETE, KNR_INSERT or KNR_UPDATE per row (a failing row shows its box and the
    // next row follows) and commits; a failed commit keeps the dialog open.
    void done(int result) override;

protected:
    // The grid's client area changed size: columns and rows follow.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillGrid();
    // Column 1 takes what columns 0 and 2 leave; each row the height of its column-1 text.
    void LayoutGrid();
    void StoreRow(const TFKnrRec& row);

    TFQ7CDataSql& m_sql;
    int m_socket;
    QList<TFKnrRec> m_rows;
    bool m_nothingToDo = false;
    bool m_allStored = false;
    QTableWidget* m_grid;
};

// The update as the start-up check runs it: the dialog is shown only when there is something to
// change. True when it was shown, closed with OK and every change was stored (the caller then
// keeps the list's stamp and version). A list text that does not parse raises as the constructor.
bool RunKnrUpdate(TFQ7CDataSql& sql, int socket, const QString& knrListXml, QWidget* parent = nullptr);
