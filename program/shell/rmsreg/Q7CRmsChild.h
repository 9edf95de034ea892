#pragma once
// The register of inputs: the window "Rejestr RMS" (one at most, an MDI child) and its modal
// form, the input picker "Rejestr nakładów RMS". Both browse the inputs of one kind in four
// layouts, filter them, add, modify and delete inputs and groups and show the Sekocenbud
// record linked to a material.
#include "Q7CRmsParts.h"
#include "Q7CRmsLink.h"

#include <QDialog>

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMdiArea;
class QMenu;
class QPushButton;
class QSplitter;
class QToolButton;

class TQ7CRmsView : public QWidget, public TQ7CRmsLinkHost {
public:
    TQ7CRmsView(TFQ7CDataSql& sql, bool picker, QWidget* parent);
    ~TQ7CRmsView() override;

    void OpenRegister(int kind, int layout, bool force, int32_t inputId, int32_t groupId);
    void SetKind(int kind, int32_t inputId, int32_t groupId);
    void ReloadRegister(int32_t groupId, int32_t inputId);
    void SetLayout(int layout);
    int Kind() const { return m_kind; }
    int Layout() const { return m_layout; }

    // The commands.
    void AddInput();
    void ModifyInput();
    void DeleteInput();
    void DeleteGroup();
    void FilterClick();
    void LinksClick();
    void OpenLinkDialog();

    int32_t CurrentInputId() const;
    int32_t CurrentGroupId() const;

    // TQ7CRmsLinkHost
    bool CurrentInput(TQ7CRmsLinkInput& input) override;
    TQ7CRmsLinkRecord CurrentLink() override { return m_link; }
    void MoveInput(int step) override;
    void RefreshInputs() override;

    TFbTransaction RmsTransaction;
    TQ7CRegModel* RmsDataSet;
    TQ7CRegModel* HadDataSet;
    TOxDBGrid* RmsDbGrid;
    TOxDBGrid* HadDBGrid;
    QSplitter* Splitter;
    TQ7CNavigator* RmsNavigator;
    QComboBox* cbSort;
    QToolButton* sbFiltered;
    QLineEdit* edHadFilter;
    QLineEdit* edBegSymbol;
    QLineEdit* edRmsFilter;
    QCheckBox* cbLinkSek;
    QTabBar* TabSet;
    QWidget* pnBottom;
    QPushButton* bnLink;
    QLineEdit* edSekEto;
    QLineEdit* edSekUnit;
    QLineEdit* edSekPrice;
    QLineEdit* edSekName;
    QMenu* RmsPopupMenu;
    QAction* mnAdd;
    QAction* mnModify;
    QAction* mnDelete;
    QAction* Links;
    QMenu* HadPopupMenu;
    QAction* mnDeleteGroup;
    TQ7COfflineBar* Offline;
    // The picker's choice (Enter or a double click).
    std::function<void()> Chosen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void OpenInputs(int32_t groupId);
    void GroupChanged();
    void InputChangedHere();
    void LoadLinks();
    void ShowLink();
    TFQ7CDataSql& m_sql;
    bool m_picker;
    int m_kind = nkMaterial;
    int m_layout = rlDetails;
    TQ7CRmsFilter m_filter;
    TQ7CRmsLinkRecord m_link;
    bool m_reloading = false;
    int32_t m_groupBeforeLoss = 0, m_inputBeforeLoss = 0;
};

class TFQ7CRmsChild : public QWidget {
public:
    TFQ7CRmsChild(TFQ7CDataSql& sql, QWidget* parent = nullptr);
    TQ7CRmsView* View;
    // "&Eksport rejestru" while this window is active.
    void WMExportRegister();

private:
    TFQ7CDataSql& m_sql;
};

class TFQ7CRmsSel : public QDialog {
public:
    TFQ7CRmsSel(TFQ7CDataSql& sql, QWidget* parent = nullptr);
    TQ7CRmsView* View;
};

// The single register window: brought up (keeping its layout) when it exists, made with
// kind 20 and the layout otherwise; tabs enabled by enableTabs.
TFQ7CRmsChild* ShowRmsChild(TFQ7CDataSql& sql, QMdiArea* mdi, bool enableTabs, int layout);
TFQ7CRmsChild* RmsChild();
// The input picker, with the layout of the setting "Rejestr RMS (układ)". locate: start on
// the input of Data's code. True with the chosen input.
bool SelectRms(TFQ7CDataSql& sql, TQ7CRmsData& data, bool locate, QWidget* parent = nullptr);
