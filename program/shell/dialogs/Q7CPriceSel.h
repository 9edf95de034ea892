#pragma once
// "Lista cenników", the price-list chooser, and "Parametry cennika (bazy cenowej)", the dialog
// that makes a new price list from it.
#include <QDialog>

class QLineEdit;
class QListWidget;
class QPushButton;
class TFQ7CDataSql;
class TQ7CSqlPriceData;

// A new price list: the symbol and description go into the database in capitals.
class TFQ7CAddPrc : public QDialog {
public:
    TFQ7CAddPrc(TFQ7CDataSql& sql, QWidget* parent = nullptr);
    // On OK: an empty symbol is refused ("Symbol cennika nie może być pusty"), a taken one too
    // ("Jest już cennik o takim symbolu"), a database failure is shown; each keeps the dialog
    // open with the focus on the symbol (on the name when it holds the text the database would
    // keep otherwise).
    void done(int result) override;

private:
    TFQ7CDataSql& m_sql;
    QLineEdit* m_edSymbol;
    QLineEdit* m_edName;
};

class TFQ7CPriceSel : public QDialog {
public:
    TFQ7CPriceSel(TQ7CSqlPriceData& store, TFQ7CDataSql& sql, QWidget* parent = nullptr);
    // The symbol selected; empty when none.
    QString Symbol() const;
    // OK closes only with an entry selected.
    void done(int result) override;
    // "&Nowy": the new-price-list dialog; after OK the store reloads and the list refills.
    void NewPriceList();

private:
    void Fill();

    TQ7CSqlPriceData& m_store;
    TFQ7CDataSql& m_sql;
    QListWidget* m_list;
    QPushButton* m_btnSelect;
};

// Shows the chooser; true after OK, and then symbol is the selected list's.
bool SelectPriceList(TQ7CSqlPriceData& store, TFQ7CDataSql& sql, QString& symbol, QWidget* parent = nullptr);
