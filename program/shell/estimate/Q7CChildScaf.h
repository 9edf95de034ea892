#pragma once
// The scaffolding list of the estimate window: the tab "Rusztowania" with the positions of the
// selected scaffolding, and the page "Rusztowanie" that assigns the current position.
#include <QString>

class TMDIChild;
class TQ7Scaf;

// The list row whose data is scaf, refreshed (nothing when no row holds it: a report queued
// before the scaffolding was deleted). Also the positions grid when scaf is selected.
void UpdateScafRow(TMDIChild* window, TQ7Scaf* scaf);

// The standing time shown in the list: hours / team / factor, 0 when that does not divide.
double ScafListTime(double hours, int workers, double factor);
