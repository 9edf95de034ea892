#pragma once
// The cached inputs of one kind (R, M or S) in three sorted lists: by internal number, by code
// and by name. ByNumber owns the inputs.
#include "SortList.h"
#include "RmsNode.h"

#include <QCollator>

#include <cstdint>
#include <functional>

namespace pugi { class xml_node; }
class QIODevice;
class TRmsCache;
class TQ7CPrices;
struct TQ7CRmsData;

class TRmsSubCache {
public:
    TRmsSubCache(TRmsCache* owner, uint8_t kind);
    ~TRmsSubCache();
    TRmsSubCache(const TRmsSubCache&) = delete;
    TRmsSubCache& operator=(const TRmsSubCache&) = delete;

    TRmsCache* Owner;
    TSortList ByNumber;
    TSortList ByCode;
    TSortList ByName;
    uint8_t Kind;
    // How much of the code key ByCode compares (0: all six parts).
    int32_t CompareDepth = 0;
    // Set while price columns are shifted.
    bool Busy = false;

    qsizetype Count() const { return ByNumber.Count(); }
    TRmsNode* GetItem(qsizetype i) const { return ByNumber.Get(i); }

    // Searches ByCode for the first input equal to the probe at the given depth.
    TRmsNode* FindByKey(const TRmsNode& probe, int depth, qsizetype* index = nullptr);
    TRmsNode* FindOrAdd(const TRmsCode& key, QChar mark, int depth, bool add, bool rowPriced,
                        int32_t localKind, q7::Currency price);
    // A cached input of the probe's code, number and local kind (its mark preferred), at any
    // price; none when there is none.
    const TRmsNode* FindLocalLike(const TRmsNode& probe);
    // Changes a filed input's price and moves it to its new place in ByCode (the price is
    // part of the code key).
    void ChangePrice(TRmsNode* node, TRmsPrice price);
    // Moves an input whose name changed to its place in ByName.
    void ReFileName(TRmsNode* node);
    TRmsNode* AddFromRegister(const TQ7CRmsData& record, QChar mark, int32_t localKind, bool rowPriced,
                              q7::Currency price);
    TRmsNode* AddFromRow(TRmsNode* n, TQ7NakEx* row, bool rowPriced);
    // Files a prepared input (RmsInternal already set) in the three lists.
    void FileNode(TRmsNode* node);
    // Takes an input out of the three lists and frees it.
    void DropNode(TRmsNode* node);
    void ReFileRow(TQ7NakEx* row);
    void UpdateGlobalPrice(const TRmsCode& key, int column, TRmsPrice price);
    void InsertPriceColumn(int i);
    void DeletePriceColumn(int i);
    void RefreshAllPrices();
    void LoadRmsXml(const pugi::xml_node& element, bool merge);
    void SaveRmsXml(QIODevice& stream) const;
    // The letter of the kind: R, M or S.
    QChar KindLetterChar() const;

    // The ByCode comparison at the current depth.
    int CompareCode(const TRmsNode* a, const TRmsNode* b) const;
    // The ByName comparison: letter case ignored, Polish alphabetical order.
    int CompareName(const QString& a, const QString& b) const;

private:
    // Moves the price columns of every input from column i on (count: the columns in use),
    // then recomputes each input's price.
    void shiftPriceColumns(int i, const std::function<void(TRmsNode*, int, TQ7CPrices*)>& shift);

    QCollator m_collator;
};
