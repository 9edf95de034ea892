#pragma once
// The name split dialog: an input's full name divided into group name and details. The caller
// fills the texts before showing it and reads edRmsDetails after OK.
#include <QDialog>

class QLabel;
class QLineEdit;

class TFQ7CRmsDivide : public QDialog {
public:
    explicit TFQ7CRmsDivide(QWidget* parent = nullptr);
    // OK asks before closing when the full name does not start with the header.
    void done(int result) override;

    QLabel* stRmsName;
    QLineEdit* edEto;
    QLineEdit* edOld;
    QLineEdit* edRmsHeader;
    QLineEdit* edRmsDetails;
};
