#pragma once
// "Określenie normy dla nakładu": a norm for an active row whose norm is 0.
#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class TQ7DatNode;
class TQ7NakEx;

class TFQ7CNakZero : public QDialog {
public:
    explicit TFQ7CNakZero(QWidget* parent = nullptr);

    // Fills the dialog from the row and runs it (q7::runModal); on OK the row takes the active
    // flag, the consumption flag and the norm under the document's Lock. True on OK.
    bool ZeroNormDialog(TQ7NakEx* nak);
    // After a table is inserted: asks for every active row of the position whose norm is 0;
    // returns how many rows were asked about.
    int AskZeroNorms(TQ7DatNode* node);
    void SetRow(const TQ7NakEx* nak);
    void done(int result) override;

    QLineEdit* edCode;
    QLineEdit* edNorma;
    QLineEdit* edUnit;
    QPlainTextEdit* mmName;
    QCheckBox* cbActive;
    QCheckBox* cbConsumption;
    double Norm = 0;
};
