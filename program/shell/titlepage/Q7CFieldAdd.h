#pragma once
// "Dane pola na stronie tytułowej kosztorysu": one field definition of the title page, for a
// new row of the editor's list or for one of its rows.
#include <QDialog>

class QComboBox;
class QLineEdit;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;

class TFQ7CFieldAdd : public QDialog {
public:
    // list: the editor's list the new row goes into.
    explicit TFQ7CFieldAdd(QTreeWidget* list, QWidget* parent = nullptr);

    // Fills the dialog from a row; OK then writes into that row instead of adding one.
    void SetRow(QTreeWidgetItem* row);
    // The row written by OK (a new one, or the row given).
    QTreeWidgetItem* Row() const { return m_row; }
    void done(int result) override;

    QLineEdit* edSymbol;
    QComboBox* cbType;
    QLineEdit* edDesc;
    QComboBox* cbDict;
    QSpinBox* edWidth;
    QSpinBox* edHeight;

private:
    QTreeWidget* m_list;
    QTreeWidgetItem* m_row = nullptr;
};

// Columns of the editor's list.
enum TQ7CFieldColumn { fcSymbol = 0, fcType, fcDesc, fcDict, fcWidth, fcHeight };
