#pragma once
// Scaffolding entries: each collects the labour hours of the positions that use it and turns
// them into the standing time of the scaffolding-time rows.
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace pugi { class xml_node; }
class QIODevice;
class TQ7Data;
class TQ7DatNode;
class TQ7Scafs;

class TQ7Scaf {
public:
    explicit TQ7Scaf(TQ7Data* data);
    ~TQ7Scaf() = default;

    TQ7Data* Data;
    TQ7Scafs* Scafs = nullptr;
    QString Symbol;
    QList<TQ7DatNode*> Users;
    double LabourHours = 0;
    bool Settled = false;
    int32_t Workers = 0;
    double W = 0.84;
    double RunHours = 0;

    // Clears the symbol of every user and takes the entry out of its list (not freed).
    void Detach();
    double ScaffoldHours(bool settle);
    double ScaffoldHoursRun(bool settle);
    // The standing time of the given labour hours (a position calculated alone; no settling).
    double StandingHours(double hours);

private:
    double StandingTime(double hours, bool settle, bool run);
};

class TQ7Scafs {
public:
    explicit TQ7Scafs(TQ7Data* data) : Data(data) {}
    ~TQ7Scafs();
    TQ7Scafs(const TQ7Scafs&) = delete;
    TQ7Scafs& operator=(const TQ7Scafs&) = delete;

    TQ7Data* Data;
    QList<TQ7Scaf*> List;   // owned

    int Count() const { return int(List.size()); }
    TQ7Scaf* GetItem(int i) const { return List.at(i); }
    TQ7Scaf* Add();
    // Letter case ignored; none when absent.
    TQ7Scaf* FindBySymbol(const QString& symbol) const;
    void ResetTotals();
    void WriteXml(QIODevice& stream) const;
    // A number of workers that is text, not a number, is told through damaged (and read as 0);
    // without damaged it fails the reading.
    void ReadXml(const pugi::xml_node& node, const std::function<void(const QString&)>& damaged = {});
};
