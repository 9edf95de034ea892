#pragma once
// "Drukowanie": a small window that says which page is being printed. It is made on first use
// and kept; while it shows it takes the focus back whenever another window takes it.
#include <QDialog>

class QLabel;

namespace q7form {

class TFV5PrnInfo : public QDialog {
public:
    explicit TFV5PrnInfo(QWidget* parent = nullptr);
    QLabel* lbInfo;

protected:
    void changeEvent(QEvent* event) override;
};

// Shows the text in the window (made now, owned by owner, when there is none yet) and paints
// it at once.
void ShowInfo(const QString& text, QWidget* owner = nullptr);
void HideInfo();
// The window once made; null before the first ShowInfo.
TFV5PrnInfo* PrnInfo();

}
