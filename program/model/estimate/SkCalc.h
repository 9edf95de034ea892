#pragma once
// The overheads engine: a position's calculated input rows into its results table.
#include "SkCharge.h"

class TQ7DatNode;

// Fills the position's results table from its rows (calculated before) with the charge set:
// the direct costs by charge symbol, then each symbol's overheads. No set: "Niezdefiniowane
// narzuty" and the table stays cleared.
void SkCalc(TChgsResults& table, const TQ7DatNode& position, const TChgsRec* charges);

class TQ7Data;

// The start of a run over the whole estimate: the scaffoldings' run hours are cleared and
// collected from every position that uses them before any position is costed, so the
// standing time does not depend on the order of the tree.
void StartEstimateRun(TQ7Data& data);
