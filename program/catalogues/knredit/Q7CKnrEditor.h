#pragma once
// The page "Edycja" of the table selection window: the editor of one catalogue position of
// the SQL base with its header, measurement question, unit, normative, inputs, variants,
// groups and selections.
#include "Q7CKnrDialogs.h"
#include "Q7CKnrEditData.h"

#include <Q7CKnrEditing.h>

#include <QWidget>

class QAction;
class QLineEdit;
class QPlainTextEdit;
class QComboBox;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TFQ7CDataSql;

class TQ7CKnrEditor : public QWidget, public TQ7CKnrEditPage {
public:
    explicit TQ7CKnrEditor(TFQ7CDataSql& sql, QWidget* parent = nullptr);

    // The register picker of the input dialog's code button (none: the button does nothing).
    TQ7CPickInput PickInput;

    QWidget* Widget() override { return this; }
    void Clear() override;
    int EditedId() const override { return m_data.EditedId; }
    void SetEditedId(int id) override { m_data.EditedId = id; }
    void LoadFromXml(const QString& positionXml, uint8_t flag, QString* tableSymbol) override;
    int SavePosition(int parentId, int knrId, const QString& symbol) override;

    const TQ7CKnrEditData& Data() const { return m_data; }

    // The commands (also behind the lists' menus and keys).
    void AddInput();
    void ModifyInput();
    void DeleteInput();
    void AddOption(TQ7CKnrList list);
    void ModifyOption(TQ7CKnrList list);
    void DeleteOption(TQ7CKnrList list);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TListView {
        QTreeWidget* Tree = nullptr;
        QAction* Add = nullptr;
        QAction* Modify = nullptr;
        QAction* Delete = nullptr;
    };

    void BuildList(TListView& view, const QString& add, const QString& modify, const QString& remove);
    TListView& View(TQ7CKnrList list);
    TQ7CKnrList ListOf(QObject* tree, bool* found) const;
    int Selected(QTreeWidget* tree) const;
    void FillFields();
    void ReadFields();
    void FillInputs(int select);
    void FillList(TQ7CKnrList list, int select);
    void UpdateCommands();
    // Shows the input list's check boxes for the option selected on the shown page, or hides them.
    void UpdateChecks();
    void TakeChecks();
    // The list of the shown page with a selected row; false when none.
    bool ShownOption(TQ7CKnrList& list, int& index) const;

    TFQ7CDataSql& m_sql;
    TQ7CKnrEditData m_data;
    bool m_filling = false;

    QPlainTextEdit* m_edHeader;
    QTabWidget* m_pages;
    QLineEdit* m_edQuestion;
    QComboBox* m_cbUnit;
    QLineEdit* m_edNormative;
    TListView m_inputs;
    TListView m_variants;
    TListView m_groups;
    TListView m_selections;
};
