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

class TFQ7CDataSql;

// The header proposed for an input's full name: the longest of the kind's group names that the
// name begins with (letter case ignored, a whole word), else the name's first word; the details
// are what follows it.
struct TQ7CNameSplit {
    QString Header, Details;
};
TQ7CNameSplit ProposeNameSplit(const QString& fullName, const QStringList& groupNames);

// The check of name splits: every input kept whole in its details (an input without a group,
// or in a group whose name begins with "*", as inputs brought over from older data are) is
// offered in the name split dialog; OK files it under the header's group of its kind (made
// when there is none) with the new details, keeping its code, unit, flags and state. Anuluj
// leaves it as it is, and asks whether to end the check. The number of inputs changed.
int CheckRmsNameSplits(TFQ7CDataSql& sql, QWidget* parent = nullptr);
