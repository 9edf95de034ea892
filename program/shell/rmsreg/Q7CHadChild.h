#pragma once
// The groups of inputs of one kind on the register windows' base: the window "Grupy nakładów
// RMS" (one at most, an MDI child) and its modal form, the group picker "Wybór grupy
// nakładów RMS".
#include "Q7CRmsParts.h"

class QMdiArea;
class QPushButton;

class TFQ7CHadChild : public TQ7CRegWindow {
public:
    TFQ7CHadChild(TFQ7CDataSql& sql, QWidget* parent = nullptr);

    void OpenGroups(int kind, int32_t groupId, bool force);
    void SetGroupKind(int kind);
    void ReloadGroups(int32_t groupId);
    int Kind() const { return m_kind; }
    int32_t CurrentId() const { return int32_t(CurrentKey()); }

    QTabBar* TabSet;

private:
    int m_kind = nkMaterial;
};

class TFQ7CHadSel : public TFQ7CHadChild {
public:
    TFQ7CHadSel(TFQ7CDataSql& sql, QWidget* parent = nullptr);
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
