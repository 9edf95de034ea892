#pragma once
// "Uzupełnianie bazy RMS": adds the own inputs of the DOS-era register RMS.DAT to the
// program's register; a name longer than 80 characters is shortened by the user in
// "Modyfikacja nazwy nakładu" (TFRmsNameModify).
#include <QDialog>

#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class TFQ7CBase;
class TFQ7CDataSql;

class TFRmsNameModify : public QDialog {
public:
    explicit TFRmsNameModify(QWidget* parent = nullptr);
    QPlainTextEdit* edOldName;
    QLineEdit* edName;
};

// The name the user gives an input in TFRmsNameModify (trimmed); nothing when cancelled.
std::optional<QString> AskShorterName(const QString& fullName, const QString& shortened, QWidget* parent);

class TFQ7CRmsNewFromOld : public QDialog {
public:
    TFQ7CRmsNewFromOld(TFQ7CDataSql& sql, TFQ7CBase& base, QWidget* parent = nullptr);

    QPushButton* bnExecute;
    QPushButton* bnClose;
    QProgressBar* Gauge;

    // "&Wykonaj": both buttons off while the import runs, on again however it ends.
    void Execute();
    bool Running() const { return m_running; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    TFQ7CDataSql& m_sql;
    TFQ7CBase& m_base;
    bool m_running = false;
};
