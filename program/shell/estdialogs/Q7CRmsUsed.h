#pragma once
// "Lista wystąpień nakładu": the positions in which one cached input occurs.
#include <QDialog>

class QLabel;
class QTableWidget;
class TRmsNode;

class TFQ7CRmsUsed : public QDialog {
public:
    explicit TFQ7CRmsUsed(QWidget* parent = nullptr);

    // Fills the window for a cached input (read under the document's Lock).
    void ShowInput(TRmsNode* node);

    QLabel* lbRmsSymbol;
    QLabel* lbRmsUnit;
    QLabel* lbRmsPrice;
    QLabel* lbRmsName;
    QTableWidget* sgUsers;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Layout();
    bool m_filling = false;
};
