#pragma once
// The input dialog of the register: a new input (its code editable) or an existing one, with
// its group made when missing. OK checks and writes; the dialog stays open after any refusal.
#include <Q7CRmsSql.h>

#include <QDialog>

class QLabel;
class QLineEdit;
class QToolButton;

class TFQ7CAddRms : public QDialog {
public:
    explicit TFQ7CAddRms(TFQ7CDataSql& sql, QWidget* parent = nullptr);

    void LoadInput(int32_t id);
    void SetNewInput(uint8_t kind);
    int32_t InputId() const { return m_edit.InputId; }
    int32_t GroupId() const { return m_edit.GroupId; }
    const TQ7CRmsInputEdit& Edit() const { return m_edit; }

    // The group button: the group picker.
    void SelectGroup();
    void done(int result) override;

    QLineEdit* edSymbol;
    QLineEdit* edUnit;
    QLineEdit* edGroup;
    QToolButton* sbGroupSel;
    QLineEdit* edDetails;
    QLabel* stFullName;

private:
    void NameEdited();
    TFQ7CDataSql& m_sql;
    TQ7CRmsInputEdit m_edit;
    bool m_filling = false;
};
