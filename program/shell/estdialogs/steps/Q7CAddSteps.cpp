/*
 * Turns the choices among a position's input rows into a new set of active rows. Callers collect
 * steps with AddStep and AddOption; Run then removes numbers that fit no row, loads Active from
 * the position, lets the view walk the steps, and writes Active back to the rows. Active is the
 * state they share: a choice changes it, and Skipped consults it to pass over steps that no longer
 * matter. Row numbers start at 1, option indices at 0.
 */
#include "Q7CAddSteps.h"

#include <OxBoxes.h>
#include <Q7CData.h>
#include <Q7CNaks.h>
#include <Q7CNodes.h>

#include <QMutexLocker>
#include <QRegularExpression>
#include <QStringList>

namespace {

bool SharesRow(const TQ7AddSet& members, const TQ7AddSet& active)
{
    for (int n : members) {
        if (active.count(n))
            return true;
    }
    return false;
}

// An empty addition leaves the title without a dangling comma; "Mur" with "cegła" becomes "Mur,
// cegła".
void AppendAddition(QString& title, const QString& addition)
{
    if (!addition.isEmpty())
        title += QStringLiteral(", ") + addition;
}

}

QString AddStepsDroppedText(const TQ7AddSet& numbers)
{
    QStringList list;
    for (int n : numbers)
        list << QString::number(n);
    return QStringLiteral("Warianty tabeli wskazują nakłady, których nie ma w pozycji: %1").arg(list.join(QStringLiteral(", ")));
}

void TQ7AddSteps::Reset()
{
    Steps.clear();
    Current = 0;
    Active.clear();
    Dropped.clear();
    Node = nullptr;
}

// Returns the index to pass to AddOption. Use it before adding further steps: a variant step put
// in front moves the others up by one.
int TQ7AddSteps::AddStep(int kind)
{
    switch (kind) {
    case AddStepInput:
        Steps.append(TQ7AddFRec{AddStepInput, {}, {}});
        return int(Steps.size()) - 1;
    case AddStepSets:
        // Set options that follow one another gather in one step; once another kind of step comes
        // between, a new one is begun.
        if (Steps.size() > 1 && Steps.last().Kind == AddStepSets)
            return int(Steps.size()) - 1;
        // Index 0 stays free for a variant step.
        if (Steps.isEmpty())
            Steps.append(TQ7AddFRec{});
        Steps.append(TQ7AddFRec{AddStepSets, {}, {}});
        return int(Steps.size()) - 1;
    case AddStepVariant:
        if (Steps.isEmpty()) {
            Steps.append(TQ7AddFRec{AddStepVariant, {}, {}});
            return 0;
        }
        if (Steps.first().Kind == AddStepVariant)
            return 0;
        // The free place kept by a set step becomes the variant step, so the indices of the steps
        // behind it stay valid.
        if (Steps.first().Kind == AddStepEmpty && Steps.first().Options.isEmpty()) {
            Steps.first().Kind = AddStepVariant;
            return 0;
        }
        // Any other first step keeps its content and moves up behind the variant step.
        Steps.prepend(TQ7AddFRec{AddStepVariant, {}, {}});
        return 0;
    default:
        Steps.append(TQ7AddFRec{});
        return int(Steps.size()) - 1;
    }
}

void TQ7AddSteps::AddOption(int step, const QString& name, const QString& list, const QString& addition)
{
    if (step < 0 || step >= Steps.size())
        return;
    TQ7AddListRec option;
    option.Name = name;
    option.Addition = addition;
    // A run of commas and blanks counts as one separator: "3, 5 x 8" gives 3, 5 and 8, while x
    // fails in toInt and is left out.
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    for (const QString& part : list.split(separators, Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = part.toInt(&ok);
        if (ok)
            option.Members.insert(n);
    }
    Steps[step].Options.append(option);
    Steps[step].Chosen.clear();
}

// An input step is judged by its first option, the one Candidates offers; other kinds are shown if
// any option meets Active. With Active {1, 2}, a set step offering {5} and {2, 6} is shown because
// of row 2.
bool TQ7AddSteps::Skipped(int step) const
{
    const TQ7AddFRec& s = Steps.at(step);
    if (s.Kind == AddStepEmpty || s.Options.isEmpty())
        return true;
    if (s.Kind == AddStepInput)
        return !SharesRow(s.Options.first().Members, Active);
    for (const TQ7AddListRec& option : s.Options) {
        if (SharesRow(option.Members, Active))
            return false;
    }
    return true;
}

// Active must be filled before this call, since Skipped compares the steps with it.
bool TQ7AddSteps::Start()
{
    Current = 0;
    while (Current < Steps.size() && Skipped(Current))
        ++Current;
    return Current < Steps.size();
}

bool TQ7AddSteps::Next()
{
    // The test uses Active as the present step left it, so an earlier choice can hide a later
    // step.
    ++Current;
    while (Current < Steps.size() && Skipped(Current))
        ++Current;
    return Current < Steps.size();
}

QList<int> TQ7AddSteps::Candidates(int step) const
{
    QList<int> rows;
    const TQ7AddFRec& s = Steps.at(step);
    if (s.Options.isEmpty())
        return rows;
    for (int n : s.Options.first().Members)
        rows.append(n);
    return rows;
}

// Works on the step at Current. Entry 0 or one beyond the list changes neither Chosen nor Active.
void TQ7AddSteps::ApplyInput(int entry)
{
    if (Current < 0 || Current >= Steps.size() || entry <= 0)
        return;
    TQ7AddFRec& s = Steps[Current];
    if (s.Kind == AddStepInput) {
        const QList<int> rows = Candidates(Current);
        if (entry > rows.size())
            return;
        const int row = rows.at(entry - 1);
        s.Chosen = {row};
        // With candidates 2, 4 and 6 and entry 2, all three leave Active and row 4 goes back in.
        // Chosen holds that row number here, but an option index in a variant step.
        for (int n : s.Options.first().Members)
            Active.erase(n);
        Active.insert(row);
    } else if (s.Kind == AddStepVariant) {
        if (entry > s.Options.size())
            return;
        s.Chosen = {entry - 1};
        // The variant replaces Active as a whole, so rows it does not name become inactive as
        // well.
        Active = s.Options.at(entry - 1).Members;
    }
}

void TQ7AddSteps::ApplySets(const TQ7AddSet& checked)
{
    if (Current < 0 || Current >= Steps.size() || Steps.at(Current).Kind != AddStepSets)
        return;
    TQ7AddFRec& s = Steps[Current];
    s.Chosen.clear();
    // Sets take rows out and add none: a checked option leaves Active as it is, an unchecked one
    // removes its members.
    for (int i = 0; i < s.Options.size(); ++i) {
        if (checked.count(i)) {
            s.Chosen.insert(i);
            continue;
        }
        for (int n : s.Options.at(i).Members)
            Active.erase(n);
    }
}

void TQ7AddSteps::Close(TQ7DatNode* node)
{
    QString title = node ? node->Title : QString();
    for (const TQ7AddFRec& s : Steps) {
        switch (s.Kind) {
        case AddStepInput:
            if (s.Options.isEmpty())
                break;
            // Entry 0 is ignored by ApplyInput, so its effect comes here: the candidates are
            // removed and, with Chosen empty, none is put back.
            for (int n : s.Options.first().Members)
                Active.erase(n);
            Active.insert(s.Chosen.begin(), s.Chosen.end());
            break;
        case AddStepVariant:
            if (!s.Chosen.empty() && *s.Chosen.begin() < s.Options.size())
                AppendAddition(title, s.Options.at(*s.Chosen.begin()).Addition);
            break;
        case AddStepSets:
            for (int i : s.Chosen) {
                if (i < s.Options.size())
                    AppendAddition(title, s.Options.at(i).Addition);
            }
            break;
        default:
            break;
        }
    }
    if (node && title != node->Title) {
        QMutexLocker locker(&node->Data->Lock);
        node->SetTitle(title);
    }
}

void TQ7AddSteps::Run(TQ7DatNode* node, TQ7AddView& view)
{
    if (Steps.isEmpty() || !node)
        return;
    Node = node;
    const int rows = int(node->Naks->GetCount());
    Dropped.clear();
    for (TQ7AddFRec& s : Steps) {
        for (TQ7AddListRec& option : s.Options) {
            // The iterator is moved by hand because erase already returns the next element. For a
            // position with 12 rows, 0 and 13 are dropped while 1 and 12 stay.
            for (auto it = option.Members.begin(); it != option.Members.end();) {
                if (*it < 1 || *it > rows) {
                    Dropped.insert(*it);
                    it = option.Members.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
    if (!Dropped.empty())
        ShowMessageBox(AddStepsDroppedText(Dropped), ox::Warning, ox::Ok, 0, 0, false);
    Active.clear();
    for (int i = 0; i < rows; ++i) {
        if (node->Naks->GetItem(i)->GetActive())
            Active.insert(i + 1);
    }
    // With nothing to show, rows and title stay as they are.
    if (!Start())
        return;
    if (view.ShowSteps(*this))
        Close(node);
    // Close takes this lock too, but has released it by now. The wizard runs before the lock is
    // taken, so it is not held while the user decides.
    QMutexLocker locker(&node->Data->Lock);
    for (int i = 0; i < rows; ++i) {
        TQ7NakEx* row = node->Naks->GetItem(i);
        const bool active = Active.count(i + 1) > 0;
        if (row->GetActive() != active)
            row->SetActive(active);
    }
}
