#pragma once
// The two small dialogs of the catalogue position editor: "Dane nakładu" (one input row of
// the position, checked against the register) and "Dane wariantu, grupy, wyboru".
#include "Q7CKnrEditData.h"

#include <Q7CModelHooks.h>
#include <Q7CUnits.h>

#include <QDialog>
#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TFQ7CDataSql;

// Picks an input of a kind from the register: true and the input when the user chose one.
using TQ7CPickInput = std::function<bool(int kind, TQ7CRmsData& data)>;

class TFQ7CAddNak : public QDialog {
public:
    explicit TFQ7CAddNak(TFQ7CDataSql& sql, QWidget* parent = nullptr);

    // The code button's picker; none: the button does nothing.
    TQ7CPickInput PickInput;

    // 10, 20 or 40.
    int Kind() const;
    void SetKind(int kind);
    void SetHandling(const QString& handling);
    void SetNorm(double norm);
    // A code typed but not yet checked (a row the register does not hold).
    void SetCode(const QString& code);

    // The code field checked against the register (see the rules in the source); false after
    // its box.
    bool Validate();
    // Fills code, unit and name from the register input of that id; q7::Exception
    // "Nie znaleziono nakładu w rejestrze" when there is none.
    void LoadFromRegister(int32_t rmsId);

    // The row as the dialog gives it (after OK).
    TQ7CKnrInput Row() const;
    int32_t RmsId() const { return m_rmsId; }

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Pick();

    TFQ7CDataSql& m_sql;
    int32_t m_rmsId = 0;
    TRmsCode m_code;
    bool m_checked = false;   // the code field's text was found as it stands
    double m_norm = 0;
    QRadioButton* m_rbR;
    QRadioButton* m_rbM;
    QRadioButton* m_rbS;
    QLineEdit* m_edCode;
    QPushButton* m_btnCode;
    QLineEdit* m_edName;
    QLineEdit* m_edUnit;
    QLineEdit* m_edNorm;
    QComboBox* m_cbHandling;
    QPushButton* m_btnOk;
    QPushButton* m_btnCancel;
};

class TFQ7CAddVar : public QDialog {
public:
    explicit TFQ7CAddVar(QWidget* parent = nullptr);
    void SetValues(const QString& name, const QString& addition);
    // Trimmed.
    QString Name() const;
    QString Addition() const;

private:
    QLineEdit* m_edName;
    QLineEdit* m_edAddition;
};
