#pragma once
// The rules of "Dane nakładu" without its widgets: loading a row, looking its code up in the
// estimate's input cache and then in the register, picking the price of the price lists, and
// the OK that links the row to its cached input. The dialog shows and edits Form.
#include <Q7CModelHooks.h>
#include <RmsNode.h>

#include <QList>
#include <QString>
#include <optional>

class TQ7NakEx;
class TQ7Data;

class TQ7LocalAddLogic {
public:
    // The controls' values.
    struct TForm {
        bool Global = true;             // "&Globalny" / "&Lokalny"
        QString Code;                   // "&Kod nakładu"
        double Norm = 0;                // "&Norma"
        int Supl = 0;                   // "Obsługa nakładów &pomocniczych"
        bool Used = false;              // "&Zużycie"
        QString Unit;                   // "&Jednostka miary"
        QString Name;                   // "Naz&wa nakładu"
        q7::Currency NakPrice;          // "Lok&alna"
        bool NakPriceFixed = false;     // "&Ustalona"
        q7::Currency RmsPrice;          // "K&osztorysowa"
        bool RmsPriceFixed = false;     // "U&stalona"
        QList<TRmsPrice> ListPrices;    // one per price list of the estimate
        QList<bool> ListModified;
        // Changed by the user since the last look-up.
        bool CodeModified = false;
        bool NakPriceModified = false;
        bool RmsPriceModified = false;
    };

    // Where the focus goes after a refusal.
    enum class TField { None, Code, Unit, Name, Norm };
    struct TRefusal {
        QString Message;
        TField Focus = TField::None;
    };

    explicit TQ7LocalAddLogic(TQ7NakEx& nak);

    TForm Form;
    int32_t RmsId = 0;
    int32_t LocalKind = 1;
    TRmsCode Key;
    TRmsPrice RmsPrice;
    TRmsPrice ListPrice;
    bool RmsPriceFixedShown = false;
    // A labour row priced from the labour rate: the estimate price shows the rate, disabled.
    bool RateShown = false;

    TQ7NakEx& Nak() const { return m_nak; }
    // Fills Form from the row; "Typ <k> nakładu bez obsługi" for a kind other than R, M, S.
    void SetInput();
    // Code widths of the kind in global and in local mode.
    int CodeWidth() const;
    // "&Globalny" or "&Lokalny" chosen.
    void SwitchMode(bool global);
    // The price of the price lists by the estimate's choice mode (fills Form.ListPrices).
    void PickListPrice();
    // The row's own price edited (the row's "&Ustalona" follows).
    void NakPriceTyped(q7::Currency price);
    // The estimate price edited (copied into the row price unless fixed; "U&stalona" follows).
    void RmsPriceTyped(q7::Currency price);
    void NakPriceFixedClicked(bool checked);
    void RmsPriceFixedClicked(bool checked);
    // A pick from the register or the price service: code, unit, name, id, local kind, key,
    // then the look-up; the service's price fixed as the estimate price. The look-up's
    // message, empty when it passed.
    QString Picked(const TQ7CRmsData& data, bool priceService, TRmsPrice servicePrice);

    // The look-up of the code; false with the refusal filled.
    bool LookupCode(TRefusal& refusal);
    // OK: checks everything first, then changes the row and the cache under the document's
    // lock. False (nothing changed) with the refusal filled.
    bool Ok(TRefusal& refusal);

private:
    q7::Currency LabourRateOfRow() const;
    bool PriceFromRate() const;
    const TChgsRec* Charges() const;

    TQ7NakEx& m_nak;
    TQ7Data* m_data;
    uint8_t m_kind = 0;
    QString m_globalCode;
    QString m_localCode;
    // The user typed the estimate price: a look-up keeps it instead of filling the field.
    bool m_rmsPriceTyped = false;
};
