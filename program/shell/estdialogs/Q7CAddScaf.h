#pragma once
// "Parametry rusztowania": creates or edits one scaffolding entry of an estimate.
#include <QDialog>

class QLineEdit;
class TQ7Data;
class TQ7Scaf;

class TFQ7CAddScaf : public QDialog {
public:
    TFQ7CAddScaf(QWidget* parent, TQ7Data* data);

    // Fills the dialog from an entry; none: a new entry.
    void SetScaf(TQ7Scaf* scaf);
    // After OK: the entry edited or created.
    TQ7Scaf* Scaf() const { return m_scaf; }
    void done(int result) override;

    QLineEdit* edScafNum;
    QLineEdit* edScfCnt;
    QLineEdit* edScfCoef;

private:
    TQ7Data* m_data;
    TQ7Scaf* m_scaf = nullptr;
};
