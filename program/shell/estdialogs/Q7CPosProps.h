#pragma once
// "Właściwości pozycji": the normative quantity, unit and question of a position's first
// measurement line.
#include <QDialog>

class QLabel;
class QLineEdit;
class TQ7DatNode;

class TFQ7CPosProps : public QDialog {
public:
    explicit TFQ7CPosProps(QWidget* parent = nullptr);

    void SetPosition(TQ7DatNode* node);
    // OK writes the first measurement line (made when the position has none) under Lock.
    void done(int result) override;

    QLineEdit* edNorma;
    QLineEdit* edUnit;
    QLineEdit* edQuestion;
    QLabel* lbId;

private:
    TQ7DatNode* m_node = nullptr;
};
