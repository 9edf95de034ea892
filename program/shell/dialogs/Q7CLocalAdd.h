#pragma once
// "Dane nakładu": creates or edits one input row of a position. Its rules are those of
// TQ7LocalAddLogic; the dialog shows the form, reacts to the user and refuses OK with the
// rule's message, the focus on the offending field.
#include "Q7CLocalAddLogic.h"

#include <QDialog>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QToolButton;

// The register's pickers as the dialog uses them (the register windows install the real ones).
class TQ7CInputPicker {
public:
    virtual ~TQ7CInputPicker() = default;
    // The input register's picker for a kind; false when cancelled.
    virtual bool SelectRms(int kind, TQ7CRmsData& picked) = 0;
    // The price-service picker for a kind, with the service's price; false when cancelled.
    virtual bool SelectSek(int kind, TQ7CRmsData& picked, TRmsPrice& price) = 0;
};
// The installed pickers (not owned); none: the code button does nothing.
TQ7CInputPicker* InputPicker();
TQ7CInputPicker* SetInputPicker(TQ7CInputPicker* picker);

class TFQ7CLocalAdd : public QDialog {
public:
    explicit TFQ7CLocalAdd(QWidget* parent = nullptr);
    ~TFQ7CLocalAdd() override;

    // Fills the dialog from the row; "Typ <k> nakładu bez obsługi" for another kind.
    void SetInput(TQ7NakEx& nak);
    int LocalKind() const;
    TQ7LocalAddLogic* Logic() const { return m_logic.get(); }

    // The code button.
    void PickCode();
    // OK runs the rules (any failure keeps the dialog open); Cancel closes at once.
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Fill();
    void FillPrices();
    void ReadForm();
    void ModeChosen(bool global);
    bool Refuse(const TQ7LocalAddLogic::TRefusal& refusal);
    void Colour();

    std::unique_ptr<TQ7LocalAddLogic> m_logic;
    bool m_loading = false;
    QRadioButton* m_rbGlobal;
    QRadioButton* m_rbLocal;
    QLineEdit* m_edCode;
    QToolButton* m_btnCode;
    QLineEdit* m_edNorma;
    QLabel* m_lbSupl;
    QComboBox* m_cbSupl;
    QCheckBox* m_cbNakUsed;
    QLineEdit* m_edUnit;
    QPlainTextEdit* m_edName;
    QLineEdit* m_edNakPrice;
    QCheckBox* m_cbNakPriceFix;
    QLineEdit* m_edRmsPrice;
    QCheckBox* m_cbRmsPriceFix;
    QScrollArea* m_prices;
    QList<QLineEdit*> m_priceEdits;
    QPushButton* m_btnOk;
    QPushButton* m_btnCancel;
};
