#pragma once
// The choices a catalogue table offers among its input rows (one input of several, sets of
// inputs, named variants of the table), collected as steps while the position is read and
// walked by the wizard "Obsługa wariantów tabeli". No widgets here: the catalogue and the
// estimate window both build steps; the wizard only shows them.
#include <QList>
#include <QString>
#include <set>

class TQ7DatNode;

// Row numbers (1-based places in the position's input list) or option indices. Any size.
using TQ7AddSet = std::set<int>;

// Step kinds.
constexpr int AddStepEmpty = 0;
constexpr int AddStepInput = 1;     // NAKSEL: one input out of several
constexpr int AddStepSets = 2;      // NAKGRP: sets of inputs to take or leave
constexpr int AddStepVariant = 3;   // NAKVAR: a variant of the table

struct TQ7AddListRec {
    QString Name;
    QString Addition;   // added to the position title when the option is taken
    TQ7AddSet Members;
};

struct TQ7AddFRec {
    int Kind = AddStepEmpty;
    QList<TQ7AddListRec> Options;
    TQ7AddSet Chosen;
};

class TQ7AddSteps;

// The wizard window as the steps see it: shows the steps from Current on, applying each with
// ApplyInput/ApplySets and moving on with Next. True when closed with OK (after applying the
// step shown), false when closed otherwise.
class TQ7AddView {
public:
    virtual ~TQ7AddView() = default;
    virtual bool ShowSteps(TQ7AddSteps& steps) = 0;
};

class TQ7AddSteps {
public:
    QList<TQ7AddFRec> Steps;
    int Current = 0;
    TQ7AddSet Active;

    void Reset();
    // The step that takes the next option of an element of this kind.
    int AddStep(int kind);
    // List: whole numbers split at commas and blanks; anything else in it is left out.
    void AddOption(int step, const QString& name, const QString& list, const QString& addition);

    // Walks the steps for a position: does nothing without steps; else takes the active rows
    // into Active, drops and reports once the numbers that name no row of the position, shows
    // the steps that remain to be chosen, applies the closing rules on OK, and then (OK or
    // not) sets every row active exactly when its number is in Active.
    void Run(TQ7DatNode* node, TQ7AddView& view);

    // Walking, for the wizard. The first step to show; false when there is none.
    bool Start();
    // A step with no option, or whose options share no row with Active, is not shown.
    bool Skipped(int step) const;
    // Moves Current to the next step shown; false when the last one has been passed.
    bool Next();
    // The rows a select-one step offers: members of its first option, in row order.
    QList<int> Candidates(int step) const;
    // A select-one step: entry 0 chooses nothing, entry n the n-th candidate. A variant step:
    // entry 0 chooses no variant, entry n option n - 1.
    void ApplyInput(int entry);
    // A set step: the indices of the checked options.
    void ApplySets(const TQ7AddSet& checked);
    // The closing rules of OK: candidates of select-one steps follow their choice; the
    // position title takes ", " and the addition of each chosen variant and set.
    void Close(TQ7DatNode* node);

    // Members that named no row at the last Run, in order.
    TQ7AddSet Dropped;

    TQ7DatNode* Node = nullptr;
};

// The message for numbers of a table's option lists that name no input row.
QString AddStepsDroppedText(const TQ7AddSet& numbers);
