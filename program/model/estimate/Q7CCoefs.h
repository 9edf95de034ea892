#pragma once
// The coefficients of one node: each multiplies the R, M and/or S quantities below the node.
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>

namespace pugi { class xml_node; }
class QIODevice;
class TQ7Data;
class TQ7Node;

constexpr uint8_t CoefR = 1;
constexpr uint8_t CoefM = 2;
constexpr uint8_t CoefS = 4;

struct TQ7CCoefRec {
    QString Description;
    QString Table;
    double Value = 0;   // held at the precision of the old 6-byte real
    uint8_t Flags = 0;
};
using TQ7CCoefsTab = QList<TQ7CCoefRec>;

class TQ7CCoefs {
public:
    explicit TQ7CCoefs(TQ7Data* data) : Data(data) {}
    virtual ~TQ7CCoefs() = default;

    TQ7CCoefsTab Items;
    TQ7Node* Node = nullptr;
    TQ7Data* Data;

    int GetCount() const { return int(Items.size()); }
    const TQ7CCoefRec& Get(int i) const { return Items.at(i); }
    void Put(int i, const TQ7CCoefRec& rec);
    int Add(const TQ7CCoefRec& rec);
    void Delete(int i);
    double GetFactorR() const { return Factor(CoefR); }
    double GetFactorM() const { return Factor(CoefM); }
    double GetFactorS() const { return Factor(CoefS); }
    void WriteXml(QIODevice& stream) const;
    // Appends the WSPOLCZYNNIK children; the number read. Options holding a character other
    // than the letters are told through damaged (the letters read); without damaged they fail
    // the reading.
    int ReadXml(const pugi::xml_node& node, const std::function<void(const QString&)>& damaged = {});

    // "R", "M", "S" letters of the flags, in that order.
    static QString FlagLetters(uint8_t flags);
    // The flags of those letters, as the writer writes them; known false when the text holds
    // any other character (blanks around it aside; a small letter was never one of them).
    static uint8_t FlagsFromLetters(const QString& text, bool* known = nullptr);

private:
    double Factor(uint8_t bit) const;
};
