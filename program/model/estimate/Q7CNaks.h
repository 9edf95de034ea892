#pragma once
// The input rows and the measurement lines of a position.
#include <Q7CUnits.h>
#include <q7/currency.h>

#include <QChar>
#include <QList>
#include <QString>
#include <cstdint>

class TQ7Data;
class TQ7Naks;
class TQ7DatNode;
class TRmsNode;
struct TChgsRec;

// Input kinds of a row.
constexpr uint8_t NakKindR = 10;
constexpr uint8_t NakKindM = 20;
constexpr uint8_t NakKindS = 40;
constexpr uint8_t NakKindJ = 70;
constexpr uint8_t NakKindAggR = 110;
constexpr uint8_t NakKindAggM = 120;
constexpr uint8_t NakKindAggS = 140;

// Row flags.
constexpr int32_t NakFlagActive = 0x10;
constexpr int32_t NakFlagAdditional = 0x40;
constexpr int32_t NakFlagConsumption = 0x100;
constexpr int32_t NakFlagAuxiliary = 0x1000;
constexpr int32_t NakFlagAuxFromLabour = 0x2000;
constexpr int32_t NakFlagPriceFixedToo = 0x4000;
constexpr int32_t NakFlagPriceFixed = 0x8000;
constexpr int32_t NakFlagScaffoldTime = 0x40000;
constexpr int32_t NakFlagNotInAuxBase = 0x100000;
constexpr int32_t NakFlagPriceFromRate = 0x200000;

// Position kinds (bits 0xF0 of the row list's flags).
constexpr int PosKindStandard = 0;
constexpr int PosKindAggregated = 16;
constexpr int PosKindUnitPrice = 32;

// Row-list flags.
constexpr int32_t NaksFlagOwnPosition = 0x100;
constexpr int32_t NaksFlagScaffoldTime = 0x200;

// One input row of a position.
class TQ7NakEx {
public:
    explicit TQ7NakEx(TQ7Data* data);
    TQ7NakEx(const TQ7NakEx&) = delete;
    TQ7NakEx& operator=(const TQ7NakEx&) = delete;

    TQ7Data* Data;
    TQ7Naks* Naks = nullptr;
    TQ7DatNode* Node = nullptr;
    TRmsNode* RmsNode = nullptr;
    TRmsCode Code;
    TRmsCode OldCode;
    double Norm = 0;
    double OldNorm = 0;
    int32_t Flags = 0;
    uint8_t OldUnit = 0;
    int32_t Group = 0;
    q7::Currency Price;
    QChar Mark = u' ';
    double Quantity = 0;
    q7::Currency Value;
    double CountedQuantity = 0;
    q7::Currency CalcPrice;
    int32_t CalcFlags = 0;
    uint8_t CalcKind = 0;
    QChar CalcMark = u' ';
    uint8_t CalcGroup = 0;
    q7::Currency CountedValue;
    // The last calculation's value (quantity × price) is past the largest amount: Value and
    // CountedValue hold 0 for it, it is told in their place, and the results take it from
    // ValueAmount and CountedValueAmount.
    bool ValueBeyond = false;

    // Kind byte of Code.
    uint8_t Kind() const { return Code.Kind; }

    // Linked cached input.
    TRmsNode* GetRmsNode() const { return RmsNode; }
    void SetRmsNode(TRmsNode* node) { RmsNode = node; }
    uint8_t GetUnitCode() const;
    QString GetName() const;
    int32_t GetLocalKind() const;
    int32_t GetRmsInt() const;

    bool GetAdditional() const { return Flags & NakFlagAdditional; }
    void SetAdditional(bool value) { SetFlag(NakFlagAdditional, value); }
    bool GetAuxiliary() const { return Flags & NakFlagAuxiliary; }
    void SetAuxiliary(bool value) { SetFlag(NakFlagAuxiliary, value); }
    bool GetAuxFromLabour() const { return Flags & NakFlagAuxFromLabour; }
    void SetAuxFromLabour(bool value) { SetFlag(NakFlagAuxFromLabour, value); }
    bool GetNotInAuxBase() const { return Flags & NakFlagNotInAuxBase; }
    void SetNotInAuxBase(bool value) { SetFlag(NakFlagNotInAuxBase, value); }
    bool GetConsumption() const { return Flags & NakFlagConsumption; }
    void SetConsumption(bool value) { SetFlag(NakFlagConsumption, value); }
    bool GetPriceFixed() const { return Flags & NakFlagPriceFixed; }
    bool GetPriceFromRate() const { return Flags & NakFlagPriceFromRate; }
    bool GetScaffoldTime() const { return Flags & NakFlagScaffoldTime; }
    // Also sets the row list's scaffolding-time flag to the same value.
    void SetScaffoldTime(bool value);
    bool GetCalcActive() const { return CalcFlags & NakFlagActive; }
    void SetCalcActive(bool value);

    bool GetActive() const { return Flags & NakFlagActive; }
    // Keeps the cached input's total in step; an additional row cannot be made inactive.
    void SetActive(bool value);
    bool IsBulkMaterial() const { return Mark == u'M'; }
    void SetBulkMaterial(bool value);
    bool IsInvestorMaterial() const { return Mark == u'I'; }
    void SetInvestorMaterial(bool value);
    void SetCountedQuantity(double q);

    void SetPrice(q7::Currency p);
    void SetMark(QChar c);
    void SetPriceFixed(bool value);
    // Sets or clears the fixed-price state only; the previous state.
    bool SwapPriceFixed(bool value);
    void SetPriceFromRate(bool value);
    // Takes the cached input's current price; whether the price changed.
    bool UpdatePriceFromRms(bool store);

    // Calculation: the norm times the multiplier (the norm alone for consumption and
    // auxiliary rows), and one row's quantity, price and value for a calculation.
    double NormQuantity(double multiplier) const;
    void CalcRow(const TChgsRec* charges, bool wholeMode, double multiplier);
    // The value and the counted value of the last calculation in złoty, as the results sum
    // them: past the largest amount too (ValueBeyond), kept finite.
    double ValueAmount() const;
    double CountedValueAmount() const;

    void SetKind(uint8_t kind);
    // Old-format input key: kind, number, postfix.
    void SetCodeFromOld(const TOldNakCode& old);
    void SetOldCodeFromOld(const TOldNakCode& old);

private:
    void SetFlag(int32_t bit, bool value) { Flags = value ? (Flags | bit) : (Flags & ~bit); }
    // The price of the shared cached input of this row's code and mark, when there is one.
    void TakeCommonPrice();
    // Re-files the row after a price change (document not loading) and marks the document.
    void ReFilePrice();
    void Queue();
};

// The rows of a position: all rows in order, and the view of those that belong to its kind.
class TQ7Naks {
public:
    TQ7Naks(TQ7Data* data, TQ7DatNode* node);
    ~TQ7Naks();
    TQ7Naks(const TQ7Naks&) = delete;
    TQ7Naks& operator=(const TQ7Naks&) = delete;

    TQ7Data* Data;
    TQ7DatNode* Node;
    QList<TQ7NakEx*> List;   // owned
    int32_t Flags = 0;
    QList<TQ7NakEx*> View;   // not owned

    qsizetype GetCount() const { return List.size(); }
    TQ7NakEx* GetItem(qsizetype i) const { return List.at(i); }
    qsizetype GetViewCount() const { return View.size(); }
    TQ7NakEx* GetViewItem(qsizetype i) const { return View.at(i); }

    void Add(TQ7NakEx* row);
    // Adds a row of a file being read without making the view again: the reader calls
    // RebuildView once its rows are all in.
    void AddWithoutView(TQ7NakEx* row);
    // Rows of kinds R, M and S only, kept in kind order.
    void InsertSorted(TQ7NakEx* row);
    void Delete(TQ7NakEx* row);

    void GetLabourList(QList<TQ7NakEx*>& out) const;
    void GetMaterialList(QList<TQ7NakEx*>& out) const;
    void GetEquipmentList(QList<TQ7NakEx*>& out) const;
    void GetUnitPriceList(QList<TQ7NakEx*>& out) const;
    void GetAggregatedList(QList<TQ7NakEx*>& out) const;
    void RebuildView();

    int GetPosKind() const { return Flags & 0xF0; }
    void SetPosKind(int kind);
    bool GetOwnPosition() const { return Flags & NaksFlagOwnPosition; }
    void SetOwnPosition(bool value);
    bool GetScaffoldTime() const { return Flags & NaksFlagScaffoldTime; }
    void SetScaffoldTime(bool value);
    // Price of the last unit-price row in ten-thousandths; 0 without one.
    double GetUnitPrice() const;
    TQ7NakEx* FindFirstOfKind(int kind) const;
    bool SumLabour(double& normSum, double& quantitySum, bool& hasConsumption, uint8_t& unit,
                   q7::Currency& lastPrice, q7::Currency& valueSum) const;
};

// One measurement line of a position.
class TQ7Survay {
public:
    TQ7Survay() = default;

    uint8_t UnitCode = 0;
    double Measured = 0;
    double Normative = 0;
    QString Question;
    int32_t QuestionCode = 0;
    TQ7DatNode* Node = nullptr;

    void SetMeasured(double x);
    // Measured / Normative; 0 for a line without a normative unit.
    double GetUnits() const;
};

class TQ7Survays {
public:
    TQ7Survays() = default;
    ~TQ7Survays();
    TQ7Survays(const TQ7Survays&) = delete;
    TQ7Survays& operator=(const TQ7Survays&) = delete;

    QList<TQ7Survay*> List;   // owned

    void Clear();
    qsizetype GetCount() const { return List.size(); }
    TQ7Survay* GetItem(qsizetype i) const { return List.at(i); }
    qsizetype Add(TQ7Survay* line);
};
