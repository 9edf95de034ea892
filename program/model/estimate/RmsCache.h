#pragma once
// The input cache of one estimate: one cached input per distinct code, mark, local kind,
// price and row-priced flag used by the estimate's rows, kept per kind in three sub-caches.
// Rows of an aggregated position (kinds 110, 120, 140) are cached under their base kind.
#include "RmsSubCache.h"

#include <QRecursiveMutex>

#include <array>
#include <cstdint>
#include <memory>

namespace pugi { class xml_node; }
class QIODevice;
class TQ7Data;
class TQ7DataLock;
class TQ7CPrices;
class TQ7NakEx;

class TRmsCache {
public:
    explicit TRmsCache(TQ7Data* data);
    ~TRmsCache();
    TRmsCache(const TRmsCache&) = delete;
    TRmsCache& operator=(const TRmsCache&) = delete;

    TQ7Data* Data;
    // Kinds 10, 20, 40 in this order.
    std::array<std::unique_ptr<TRmsSubCache>, 3> Subs;
    TQ7CPrices* Prices = nullptr;
    uint8_t ViewOrder = 0;
    uint8_t ViewKind = 10;
    TSortList* ViewList = nullptr;

    TRmsSubCache* R() const { return Subs[0].get(); }
    TRmsSubCache* M() const { return Subs[1].get(); }
    TRmsSubCache* S() const { return Subs[2].get(); }
    // The sub-cache of a kind (taken modulo 100); none for another kind.
    TRmsSubCache* SubOf(int kind) const;
    // As SubOf, but "Nieznany typ nakładu %d" for another kind.
    TRmsSubCache* SubOfKind(int kind) const;

    void SetPrices(TQ7CPrices* prices) { Prices = prices; }
    void SetCurType(uint8_t kind);
    void SetCurOrder(uint8_t order);
    void PickCurList();
    qsizetype GetCurCount() const;

    TRmsNode* FindOrAdd(const TRmsCode& key, QChar mark, int depth, bool add, bool rowPriced,
                        int32_t localKind, q7::Currency price);
    TRmsNode* FindByCode(const TRmsCode& key, int32_t localKind);
    TRmsNode* FindByCodeMark(const TRmsCode& key, int32_t localKind, QChar mark);
    TRmsNode* FindCommonNode(const TRmsCode& key, QChar mark);
    bool HasCode(const TRmsCode& key);
    TRmsNode* FindByInt(int32_t number) const;
    void AddNodeWithMark(TRmsNode* node, QChar mark, bool priceFixed);
    void AddNode(TRmsNode* node);
    // A node to be filed: given and not yet numbered.
    static void CheckNewNode(const TRmsNode* node);
    void SetNameAndUnit(const TRmsCode& key, uint8_t unit, const QString& name);
    void UpdateGlobalPrice(const TRmsCode& key, int column, TRmsPrice price);
    void ReFileRowPrice(TQ7NakEx* row);
    void ReFileRowMark(TQ7NakEx* row);
    void InsertPriceColumn(int i);
    void DeletePriceColumn(int i);
    void RefreshAllPrices();
    qsizetype LocateByInt(int32_t number) const;
    qsizetype LocateByCode(const QString& code) const;
    qsizetype LocateByName(const QString& name) const;
    // The first input in ByName of ViewKind whose name begins with the text (letter case
    // ignored): the inputs tab's search as the user types.
    qsizetype LocateByNamePrefix(const QString& prefix) const;
    void SaveToStream(QIODevice& stream) const;
    void LoadFromXml(const pugi::xml_node& element, bool merge);
    int32_t NextInt() const;

    // Total number of cached inputs of the three kinds.
    qsizetype TotalCount() const;
    // The document's lock, which every change of the cache holds; none without a document.
    TQ7DataLock* LockPtr() const;
};

// Base kind of an input kind: 110, 120, 140 (aggregated rows) give 10, 20, 40.
inline int BaseNakKind(int kind) { return kind % 100; }
