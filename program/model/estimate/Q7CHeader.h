#pragma once
// The header total of an estimate, carried from file to file unchanged.
#include <q7/currency.h>

namespace pugi { class xml_node; }
class QIODevice;

class TQ7CHeader {
public:
    q7::Currency Total;

    void WriteXml(QIODevice& stream) const;
    // Every SUMA1 child sets Total from suma; text that is not money fails the reading.
    void LoadFromXml(const pugi::xml_node& node);
};
