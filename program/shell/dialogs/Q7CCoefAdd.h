#pragma once
// "Dane współczynnika": one coefficient record of a node, new or edited.
#include <Q7CCoefs.h>

#include <QDialog>

class QCheckBox;
class QLineEdit;

class TFQ7CCoefAdd : public QDialog {
public:
    explicit TFQ7CCoefAdd(QWidget* parent = nullptr);

    // The node's coefficients; the record goes there on OK (under the document's lock).
    TQ7CCoefs* Coefs = nullptr;
    // -1 for a new record; else shows record index ("Nie przypisano listy współczynników"
    // without Coefs).
    void SetIndex(int index);
    // After OK: the record's position and the record as stored.
    int Index() const { return m_index; }
    const TQ7CCoefRec& Rec() const { return m_rec; }

    // Checks and stores on OK; any other result closes at once.
    void done(int result) override;

private:
    bool Store();

    int m_index = -1;
    TQ7CCoefRec m_rec;
    QCheckBox* m_cbR;
    QCheckBox* m_cbM;
    QCheckBox* m_cbS;
    QLineEdit* m_edValue;
    QLineEdit* m_edTable;
    QLineEdit* m_edDesc;
};
