#pragma once
// The calculation variant (which positions a calculation includes) and the variant-analysis
// list of named variant and charge-set combinations.
#include <SkCharge.h>

#include <QChar>
#include <QList>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>

namespace pugi { class xml_node; }
class QIODevice;
class TQ7Data;
class TQ7Node;

constexpr int32_t VariantStruckOutBit = int32_t(0x80000000u);
// Letters B to Z (bits 1 to 25; a mask may carry up to bit 30).
constexpr int32_t VariantLetterBits = 0x7FFFFFFE;

class TQ7Variant {
public:
    TQ7Variant();
    void Assign(const TQ7Variant& source);

    std::array<QString, 26> Descriptions;
    int32_t Selected = 1;
    int32_t Mode = 0;

    QString GetLetterText(QChar letter) const;
    void SetLetterText(QChar letter, const QString& text);
    bool HasLetter(QChar letter) const;
    void SetLetter(QChar letter, bool value);
    bool StruckOut() const { return (Selected & VariantStruckOutBit) != 0; }
    void SetStruckOut(bool value);
    // Whether a node with this mask and kind (1 chapter, 2 position) takes part.
    bool IncludesMask(int kind, int32_t variantMask) const;
    bool Includes(const TQ7Node* node) const;
    QString GetExpression() const;
    void WriteXml(QIODevice& stream, bool withDescriptions) const;
    // A mode or a switch that is text, not a number, is told through damaged (and read as 0);
    // without damaged it fails the reading.
    void ReadXml(const pugi::xml_node& node, const TChargesDamage& damaged = {});

    // Letters of a mask in alphabetical order (bit 0 = A).
    static QString MaskLetters(int32_t mask);

private:
    static int LetterIndex(QChar letter);
};

class TQ7VarListItem {
public:
    TQ7VarListItem();

    QString Description = QStringLiteral("<Nowy wariant>");
    std::unique_ptr<TQ7Variant> Variant;
    std::unique_ptr<TChgsRec> Charges;
    std::unique_ptr<TChgsResults> Results;
    bool Checked = true;

    void Calculate(TQ7Data& data);
    QString GetExpression() const { return Variant->GetExpression(); }
    void WriteXml(QIODevice& stream) const;
    // damaged: what ReadChargesXml tells of the item's charge set, and a switch or mode of the
    // item that is text (the item's description follows each message).
    void ReadXml(const pugi::xml_node& node, const TChargesDamage& damaged = {});
};

class TQ7VarList {
public:
    TQ7VarList() = default;
    ~TQ7VarList();
    TQ7VarList(const TQ7VarList&) = delete;
    TQ7VarList& operator=(const TQ7VarList&) = delete;

    QList<TQ7VarListItem*> List;   // owned

    int Count() const { return int(List.size()); }
    TQ7VarListItem* GetItem(int i) const { return List.at(i); }
    int Add(TQ7VarListItem* item);
    // Takes the item out without freeing it.
    void Remove(TQ7VarListItem* item);
    void WriteXml(QIODevice& stream) const;
    void ReadXml(const pugi::xml_node& node, const TChargesDamage& damaged = {});
};
