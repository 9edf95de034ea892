#pragma once
// The price lists attached to an estimate and its price update and choice modes.
#include "RmsNode.h"

#include <QList>
#include <QString>
#include <cstdint>

namespace pugi { class xml_node; }
class QIODevice;
class TQ7Data;
class TQ7CPriceData;

struct TQ7CPriceEntry {
    QString Symbol;
    int Index = -1;   // place of the list in the program-wide price-list store
};

class TQ7CPrices {
public:
    // priceData: the program-wide store; by default the one the program installed.
    explicit TQ7CPrices(TQ7Data* data);
    TQ7CPrices(TQ7Data* data, TQ7CPriceData* priceData);

    TQ7Data* Data;
    QList<TQ7CPriceEntry> List;
    uint8_t ChoiceMode = 0;
    uint8_t UpdateMode = 1;
    TQ7CPriceData* PriceData;
    bool Changed = false;

    int GetCount() const { return int(List.size()); }
    QString GetName(int i) const { return List.at(i).Symbol; }
    void Add(const QString& symbol);
    void Delete(int i);
    TRmsPrice GetPrice(int i, const TRmsCode& key) const;
    void SetPrice(int i, const TRmsCode& key, TRmsPrice value);
    void SetChoiceMode(uint8_t mode);
    void SetUpdateMode(uint8_t mode);
    void LoadDefaults();
    void SaveDefaults() const;
    void WriteXml(QIODevice& stream) const;
    // "Nieznany tryb <…> aktualizacji cen" / "… wyboru cen" for mode texts it does not know.
    void LoadFromXml(const pugi::xml_node& node);
};

// The "PriceList" default: parts separated by ";", each optionally in double quotes.
QStringList SplitPriceListDefault(const QString& text);
QString JoinPriceListDefault(const QStringList& symbols);
