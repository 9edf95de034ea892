#pragma once
// A column of a grid that always shows its texts whole: input codes are read off the grid and
// typed elsewhere, so a code cut short ("039900…") is a code lost.
class QAbstractItemView;

// Keeps the column at least as wide as the widest text it shows, whatever the model does
// (reset, new rows, new values, another model) and whatever width the user or a saved
// setting gave it; a wider column stays as it is.
void KeepColumnWhole(QAbstractItemView* view, int column);
// Widens the column now when one of its texts does not fit (the rows the view would measure).
void FitColumnWhole(QAbstractItemView* view, int column);
