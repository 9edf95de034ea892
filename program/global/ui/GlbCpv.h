#pragma once
// A code register of the global database (CPV, CPVE) as a filterable list and as a tree built
// level by level from the codes, and the chooser "Wybór symbolu CPV" over the same view.
#include <GlbCodes.h>
#include <Q7CRegWindow.h>

#include <optional>
#include <utility>

class QLineEdit;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TFGlbData;

class TFGlbCpv : public TQ7CRegWindow {
public:
    explicit TFGlbCpv(TFGlbData& glb, QWidget* parent = nullptr);
    void InitRegister(int glbId);
    // Reopens the list by the filter button's state and the filter's texts.
    void ApplyFilter();
    QString CurrentSymbol() const;
    QString CurrentName() const;
    const TGlbCodeRegister& Register() const { return m_register; }
    // The list and the tree go with a lost server and come again from the register's start.
    void DropRecords() override;
    void ReadRecordsAgain() override;

    QTreeWidget* TreeView;
    QTabWidget* Tabs;
    QToolButton* sbFiltered;
    QLineEdit* edFilter;
    QLineEdit* edBegSymbol;

private:
    void AddNodes(QTreeWidgetItem* parent, const QList<TGlbCodeNode>& nodes);
    void Expand(QTreeWidgetItem* item);
    TFGlbData& m_glb;
    TGlbCodeRegister m_register;
};

// The chooser: true and data filled when a code was chosen.
bool SelectCpv(TFGlbData& glb, TGlbData& data, int glbId, QWidget* parent = nullptr);
// The estimate window's CPV choice: the code and description chosen in the register CPV of
// the open global database; none when cancelled, and "Baza danych globalnych jest
// niedostępna" without the database.
std::optional<std::pair<QString, QString>> ChooseCpvCode(QWidget* parent = nullptr);
