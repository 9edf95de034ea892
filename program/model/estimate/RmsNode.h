#pragma once
// One cached input of an estimate: code, mark, local kind and price with its name, unit,
// price-list columns, total quantity and the rows that use it.
#include "RmsNakList.h"

#include <Q7CUnits.h>
#include <q7/currency.h>

#include <QChar>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class TRmsSubCache;
class TRmsCache;
class TQ7Data;
class TQ7NakEx;

// A price that may be null (no price yet, or none in a price list).
using TRmsPrice = std::optional<q7::Currency>;

constexpr int RmsPriceColumns = 11;
constexpr int32_t RmsFlagPriceFixed = 0x1;
constexpr int32_t RmsFlagRowPriced = 0x2000;

class TRmsNode {
public:
    explicit TRmsNode(TRmsSubCache* owner);
    // A node that only stands for a key in a search of the sorted lists: it has no list of
    // users (a search per row read makes none).
    struct Probe {};
    TRmsNode(TRmsSubCache* owner, Probe) : Owner(owner) {}
    ~TRmsNode();
    TRmsNode(const TRmsNode&) = delete;
    TRmsNode& operator=(const TRmsNode&) = delete;

    TRmsSubCache* Owner;
    int32_t RmsInternal = 0;
    std::unique_ptr<TRmsNakList> Users;
    double RmsQnt = 0;
    TRmsCode RmsKey;
    int32_t RmsFlags = 0;
    QChar RmsMark = u' ';
    QString RmsName;
    std::array<TRmsPrice, RmsPriceColumns> RmsPrices;
    TRmsPrice RmsPrice;
    uint8_t RmsUnit = 0;
    int32_t RmsLocal = 0;

    TRmsPrice GetPrice(int column) const;
    void SetColumnPrice(int column, TRmsPrice price);
    bool GetPriceFixed() const { return RmsFlags & RmsFlagPriceFixed; }
    void SetPriceFixed(bool value);
    bool GetRowPriced() const { return RmsFlags & RmsFlagRowPriced; }
    void SetRowPriced(bool value);
    void ClearPrices();
    void FetchPrices();
    // The price the attached lists give under the choice mode (special inputs: 1.00).
    bool PickPrice(q7::Currency& price) const;
    // Whether rows should take the price now; price gets the input's price when it has one.
    bool RefreshPrice(bool store, q7::Currency& price);
    void SetPrice(TRmsPrice price);
    void SetOldKey(uint8_t oldKind, int32_t number, uint8_t postfix);
    void UpdateNak(TQ7NakEx* row, int32_t localKind, uint8_t unit, const QString& name);
    void RemoveNak(TQ7NakEx* row);
    void CopyFrom(const TRmsNode& other);

    // The special inputs (R 999-250, M 9999999-250, S 99999-250) always cost 1.00.
    static bool IsSpecialKey(const TRmsCode& key);

    TRmsCache* Cache() const;
    TQ7Data* Data() const;
};
