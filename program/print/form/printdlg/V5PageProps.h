#pragma once
// "Parametry wydruku strony": what one page of a form prints (data, labels, lines, fills,
// pictures, cross-outs), its offset and whether it is fitted to the paper.
#include <PrintPage.h>

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace q7form {

class TFV5PageProps : public QDialog {
public:
    explicit TFV5PageProps(QWidget* parent = nullptr);

    // Shows the settings (the caption names the page).
    void SetPage(const v5::TPrintPage& page);
    // Takes the values back; an offset that is not a number is 0.
    void GetPage(v5::TPrintPage& page) const;

    QCheckBox *cbData, *cbLabels, *cbLines, *cbFills, *cbPictures, *cbCrossOut, *cbFitToPage;
    QLineEdit *edHorzOffset, *edVertOffset;
    QPushButton *btnOk, *btnCancel, *btnHelp;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The page's settings in the dialog, modally (q7::runModal); true and the settings changed
// after OK, false and nothing changed otherwise.
bool EditPageProps(v5::TPrintPage& page, QWidget* parent = nullptr);

// The number an offset edit holds; 0 when it holds none ("", "-", "1-2").
int OffsetValue(const QString& text);

}
