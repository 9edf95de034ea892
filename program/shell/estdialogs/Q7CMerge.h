#pragma once
// "Dołączanie kosztorysu": the estimate file to merge into the current one and what becomes
// of its description.
#include <QDialog>

class QLineEdit;
class QPushButton;
class QRadioButton;

class TFQ7CMerge : public QDialog {
public:
    // What the merge does with the merged estimate's description.
    enum Header { Skip = 0, Append = 1, Replace = 2 };

    explicit TFQ7CMerge(QWidget* parent = nullptr);

    QString FileName() const;
    Header HeaderMode() const;
    // The browse button: "Wybór kosztorysu" from the default estimates folder.
    void Browse();
    void done(int result) override;

    QLineEdit* edFileName;
    QPushButton* bnBrowse;
    QRadioButton* rbSkip;
    QRadioButton* rbAppend;
    QRadioButton* rbReplace;
};
