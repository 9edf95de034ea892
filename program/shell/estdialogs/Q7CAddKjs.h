#pragma once
// "Pozycja kosztów jednorazowych sprzętu": one row of the one-off equipment costs with a
// preview of its value (the same cost the printouts give, KjsRowCost).
#include <Q7CKjs.h>

#include <QDialog>
#include <functional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TQ7Data;

// The register picker of inputs of a kind; true with the chosen code and name. The program
// installs the register's picker; until then none is installed and the button does nothing.
using TQ7SelectRms = std::function<bool(QWidget* parent, int kind, TRmsCode& code, QString& name)>;
TQ7SelectRms SetSelectRms(TQ7SelectRms picker);

class TFQ7CAddKjs : public QDialog {
public:
    TFQ7CAddKjs(QWidget* parent, TQ7Data* data);

    // Fills the dialog from a row.
    void SetRow(const TQ7KjsRow& row, const QString& name = {});
    // The row as the fields give it (after OK: the parsed code and a quantity of 0 to 65535).
    TQ7KjsRow Row() const;
    // Recomputes "Wartość" from the four number fields.
    void UpdateValue();
    void PickCode();
    void done(int result) override;

    QLineEdit* edCode;
    QPushButton* bnCode;
    QLineEdit* edQnt;
    QLineEdit* edDist;
    QLineEdit* edRate5;
    QLineEdit* edRate1;
    QLineEdit* edValue;
    QPlainTextEdit* edName;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TQ7Data* m_data;
    TRmsCode m_code;
    bool m_changed = false;
};
