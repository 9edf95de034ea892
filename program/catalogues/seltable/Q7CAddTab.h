#pragma once
// "Dane rozdziału/tabeli w katalogu": a chapter or table of a catalogue of the SQL base, new
// or read from its row; stored on OK in a transaction of its own.
#include <QDialog>
#include <QString>

class QLineEdit;
class TFQ7CDataSql;

class TFQ7CAddTab : public QDialog {
    Q_OBJECT
public:
    // parentText: the parent node's text; knrKey: the catalogue's KNR_ID.
    TFQ7CAddTab(TFQ7CDataSql& sql, const QString& parentText, int parentId, int knrKey,
                QWidget* parent = nullptr);

    // A new row: the mask and the proposed symbol.
    void SetNew(const QString& mask, const QString& symbol);
    // Reads the row of tabId; false (after the box "Niepowodzenie odczytu z bazy danych")
    // when there is none.
    bool LoadRow(int tabId);

    // The row's id: the loaded one, or the one TAB_INSERT gave (0 before).
    int TabId() const { return m_tabId; }

public slots:
    void done(int result) override;

private:
    bool Store();

    TFQ7CDataSql& m_sql;
    int m_parentId;
    int m_knrKey;
    int m_tabId = 0;
    bool m_loaded = false;
    QLineEdit* m_edParent;
    QLineEdit* m_edSymbol;
    QLineEdit* m_edTitle;
};
