#pragma once
// The overheads engine: a position's calculated input rows into its results table.
#include "SkCharge.h"

#include <QHash>

class TQ7DatNode;
class TQ7Scaf;

// Fills the position's results table from its rows (calculated before) with the charge set:
// the direct costs by charge symbol, then each symbol's overheads. No set: "Niezdefiniowane
// narzuty" and the table stays cleared.
void SkCalc(TChgsResults& table, const TQ7DatNode& position, const TChgsRec* charges);

class TQ7Data;

// The start of a run over the whole estimate: the scaffoldings' run hours are cleared and
// collected from every position that uses them before any position is costed, so the
// standing time does not depend on the order of the tree.
void StartEstimateRun(TQ7Data& data);

// While it lives, a position calculated alone on this thread takes its scaffolding's users'
// hours from one walk over the estimate that sums them for every scaffolding, not from a walk
// of its own: a queue of positions holds a scaffolding-time position for each scaffolding,
// and each walked the whole estimate. A scaffolding's sum is walked for again once one of its
// users was calculated (Forget); the others still hold, as a position's hours come from its
// own rows alone.
class TQ7UserHoursScope {
public:
    explicit TQ7UserHoursScope(const TQ7Data& data);
    ~TQ7UserHoursScope();
    TQ7UserHoursScope(const TQ7UserHoursScope&) = delete;
    TQ7UserHoursScope& operator=(const TQ7UserHoursScope&) = delete;

    // The position was calculated, or tried: the sum of its scaffolding no longer holds.
    void Forget(const TQ7DatNode& position);

    const TQ7Data& Data;
    QHash<const TQ7Scaf*, double> Sums;

private:
    TQ7UserHoursScope* m_outer;
};
