#pragma once
// The groups of inputs of one kind: the window "Grupy nakładów RMS" (one at most, an MDI
// child) and its modal form, the group picker "Wybór grupy nakładów RMS".
#include "Q7CRmsParts.h"

#include <QDialog>
#include <QPointer>

class QMdiArea;
class QPushButton;

// The list itself, shared by the window and the picker.
class TQ7CHadView : public QWidget {
public:
    TQ7CHadView(TFQ7CDataSql& sql, QWidget* parent);

    void OpenGroups(int kind, int32_t groupId, bool force);
    void SetGroupKind(int kind);
    void ReloadGroups(int32_t groupId);
    int Kind() const { return m_kind; }
    int32_t CurrentId() const;

    TQ7CRegModel* Rows;
    TOxDBGrid* HadDBGrid;
    TQ7CNavigator* HadNavigator;
    QTabBar* TabSet;
    // Enter or a double click in the grid.
    std::function<void()> Chosen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TFQ7CDataSql& m_sql;
    int m_kind = nkMaterial;
};

class TFQ7CHadChild : public QWidget {
public:
    TFQ7CHadChild(TFQ7CDataSql& sql, QWidget* parent = nullptr);
    ~TFQ7CHadChild() override;
    TQ7CHadView* View;
};

class TFQ7CHadSel : public QDialog {
public:
    TFQ7CHadSel(TFQ7CDataSql& sql, QWidget* parent = nullptr);
    TQ7CHadView* View;
    QPushButton* bnSelect;
};

// The single groups window: brought up when it exists, made (kind 20) otherwise; its tabs
// enabled by enableTabs.
TFQ7CHadChild* ShowHadChild(TFQ7CDataSql& sql, QMdiArea* mdi, bool enableTabs);
// The window while it exists.
TFQ7CHadChild* HadChild();
// The group picker: starts on the group of Data's kind and name (letter case ignored); true
// with the chosen group.
bool SelectHad(TFQ7CDataSql& sql, TQ7CHadData& data, QWidget* parent = nullptr);
