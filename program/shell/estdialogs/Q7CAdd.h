#pragma once
// "Obsługa wariantów tabeli": walks the steps of an inserted table, one page per step.
#include <Q7CAddSteps.h>

#include <QDialog>

class QListWidget;
class QPushButton;
class QStackedWidget;
class QLabel;

class TFQ7CAdd : public QDialog, public TQ7AddView {
public:
    explicit TFQ7CAdd(QWidget* parent = nullptr);

    // Shows the wizard modally (q7::runModal) from steps.Current; true when it closed with OK.
    bool ShowSteps(TQ7AddSteps& steps) override;

    // "&Dalej >>": applies the step shown and shows the next one, or closes with OK.
    void NextStep();
    // OK: applies the step shown and closes.
    void OkClicked();

    QStackedWidget* pcSteps;
    QWidget* tsNak;       // "Wybór nakładu"
    QWidget* tsGroup;     // "Wybór zestawu nakładów"
    QLabel* lbCaption;
    QListWidget* lbNaks;
    QListWidget* clbGroups;
    QPushButton* bnNext;
    QPushButton* bnOk;

private:
    void ShowStep();
    void ApplyShown();
    TQ7AddSteps* m_steps = nullptr;
};
