#pragma once
// The tab "Cenniki" of the estimate window: the price lists attached to the estimate, its price
// update and choice modes, the defaults for new estimates, attaching and detaching lists.
#include <QWidget>

class QButtonGroup;
class QMenu;
class QPushButton;
class QTreeWidget;
class TQ7Data;

class TQ7CPricesPage : public QWidget {
public:
    TQ7CPricesPage(TQ7Data& data, QWidget* parent = nullptr);

    // The list and the two modes from the estimate.
    void Fill();
    // " Cennik lokalny ": 0 update, 1 frozen. " Algorytm wyboru ": 0 first, 1 lowest, 2 highest;
    // both re-price the cache where the mode asks for it.
    void SetUpdateMode(int mode);
    void SetChoiceMode(int mode);
    // "Zapisz &domyślne".
    void SaveDefaults();
    // Attaches the list; false (after saying why) when the estimate has no room for it.
    bool Attach(const QString& symbol);
    // Detaches the selected list; false when none is selected.
    bool DetachSelected();
    // The selected list's index; -1 when none.
    int SelectedIndex() const;
    void SetMenu(QMenu* popup);

    QTreeWidget* lvPrices;
    QButtonGroup* rgUpdate;
    QButtonGroup* rgChoice;
    QPushButton* btSaveDefaults;

private:
    TQ7Data& m_data;
    bool m_filling = false;
};
