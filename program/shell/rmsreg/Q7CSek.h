#pragma once
// The Sekocenbud records: the register window "Rejestr Sekcenbud" (one at most, an MDI
// child), its modal picker and the list they share with the link dialog.
#include "Q7CRmsParts.h"

#include <RmsNode.h>

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QMdiArea;
class QPushButton;
class QToolButton;

class TQ7CSekView : public QWidget {
public:
    // withTabs: the kinds' tabs (the link dialog has none and lists materials only).
    TQ7CSekView(TFQ7CDataSql& sql, bool withTabs, const QString& etoTitle, QWidget* parent);

    void ReloadSek(int32_t sekId);
    void SetSekKind(int kind, int32_t sekId);
    int Kind() const { return m_kind; }
    int32_t CurrentId() const;
    // The filter button's click.
    void FilterClick();

    TQ7CRegModel* SekDataSet;
    TOxDBGrid* SekDbGrid;
    TQ7CNavigator* Navigator;
    QComboBox* cbOrder;
    QToolButton* sbFiltered;
    QLineEdit* edBegSymbol;
    QLineEdit* edFilter;
    QPushButton* bnClose;
    QTabBar* TabSet = nullptr;
    TQ7COfflineBar* Offline;
    std::function<void()> Chosen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TFbTransaction m_tr;
    int m_kind = nkMaterial;
    int32_t m_idBeforeLoss = 0;
    TQ7CSqlPart m_filter;
};

class TFQ7CSek : public QWidget {
public:
    TFQ7CSek(TFQ7CDataSql& sql, QWidget* parent = nullptr);
    TQ7CSekView* View;
};

class TFQ7CSekSel : public QDialog {
public:
    TFQ7CSekSel(TFQ7CDataSql& sql, QWidget* parent = nullptr);
    TQ7CSekView* View;
};

// The single register window, made on first use.
TFQ7CSek* ShowSek(TFQ7CDataSql& sql, QMdiArea* mdi);
TFQ7CSek* SekChild();
// The picker: true with the record as an input (postfix 0, flags 0) and its price.
bool SelectSek(TFQ7CDataSql& sql, TQ7CRmsData& data, TRmsPrice& price, QWidget* parent = nullptr);
