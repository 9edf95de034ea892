#pragma once
// "Powiązania kodu": links the register's materials to Sekocenbud materials. The dialog works
// over a host that holds the inputs and the current input's link (the register window, or any
// other list of register inputs).
#include <Q7CDataSql.h>

#include <q7/currency.h>

#include <QDialog>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TQ7CSekView;

struct TQ7CRmsLinkInput {
    int32_t RmsId = 0;
    QString Eto;
    int32_t Postfix = 0;
    int Unit = 0;
    QString Name;
};

// The first Sekocenbud record linked to an input; PowId 0 when it has none.
struct TQ7CRmsLinkRecord {
    int32_t PowId = 0;
    int32_t SekId = 0;
    QString SekEto;
    int SekUnit = 0;
    QString SekName;
    std::optional<q7::Currency> SekPrice;
};
// Reads it on the transaction (the main one when none is given).
TQ7CRmsLinkRecord ReadRmsLink(TFQ7CDataSql& sql, int32_t rmsId, TFbTransaction* tr = nullptr);

class TQ7CRmsLinkHost {
public:
    virtual ~TQ7CRmsLinkHost() = default;
    // False when there is no current input.
    virtual bool CurrentInput(TQ7CRmsLinkInput& input) = 0;
    virtual TQ7CRmsLinkRecord CurrentLink() = 0;
    // -2 first, -1 prior, 1 next, 2 last.
    virtual void MoveInput(int step) = 0;
    // After a link changed: the host reads the inputs' links again.
    virtual void RefreshInputs() = 0;
    // Set by the dialog: the host calls it when its current input changes.
    std::function<void()> InputChanged;
};

class TFQ7CRmsLink : public QDialog {
public:
    TFQ7CRmsLink(TFQ7CDataSql& sql, TQ7CRmsLinkHost* host, QWidget* parent = nullptr);
    ~TFQ7CRmsLink() override;

    void ReloadLinkSek(int32_t sekId);
    void UpdateLinkButtons();
    void Link();
    void Unlink();

    TQ7CSekView* Sek;
    QLineEdit* edRmsEto;
    QLineEdit* edRmsPfx;
    QLineEdit* edRmsUnit;
    QPlainTextEdit* mmRmsName;
    QLineEdit* edSekEto;
    QLineEdit* edSekUnit;
    QLineEdit* edSekName;
    QPushButton* LinkBtn;
    QPushButton* UnLinkBtn;

private:
    void ShowInput();
    TFQ7CDataSql& m_sql;
    TQ7CRmsLinkHost* m_host;
};
