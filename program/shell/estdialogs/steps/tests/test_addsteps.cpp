// Steps of the table-variant wizard: how catalogue elements make steps, how walking them
// switches the position's rows, and what the position title takes.
#include "Q7CAddSteps.h"
#include "test_document_fakes.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// One answer of the scripted wizard: what the user picks at the step shown and how he leaves
// it: "&Dalej >>", OK, or the window's close button (nothing picked).
struct Answer {
    // Next and Ok run pick before the step is left, so the choice is already in the steps when
    // control moves on. Close carries an empty pick, which must not be called: an empty
    // std::function throws.
    enum How { Next, Ok, Close } how;
    std::function<void(TQ7AddSteps&)> pick;
};

// The entry is a position in the list the user sees: 0 is the "none" entry, and n is the n-th
// candidate or variant counted from 1.
Answer Pass(int entry) { return {Answer::Next, [entry](TQ7AddSteps& s) { s.ApplyInput(entry); }}; }
// Unlike Pass, the numbers here are option indices counted from 0, in the order of the AddOption
// calls. An option left out of the set counts as unchecked.
Answer PassSets(TQ7AddSet checked) { return {Answer::Next, [checked](TQ7AddSteps& s) { s.ApplySets(checked); }}; }
Answer OkWith(int entry) { return {Answer::Ok, [entry](TQ7AddSteps& s) { s.ApplyInput(entry); }}; }
Answer CloseBox() { return {Answer::Close, {}}; }

// Plays the user in place of the dialog. Run calls ShowSteps once for the whole walk. The result
// true means the walk was finished, by OK or past the last step, and false means the window was
// closed.
class ScriptedWizard : public TQ7AddView {
public:
    QList<Answer> answers;
    QList<int> shown;   // the step index of every step shown
    // Tells a wizard that was never opened (0) from one that was opened and closed at once (1).
    int runs = 0;

    bool ShowSteps(TQ7AddSteps& steps) override
    {
        // Counted before the loop, so it counts openings of the window and not steps.
        ++runs;
        while (true) {
            // Noted before the answer is taken, so a step at which the user closes the window is
            // in the list too.
            shown.append(steps.Current);
            if (answers.isEmpty())
                return false;
            const Answer a = answers.takeFirst();
            // Close returns before pick, leaving the current step without a choice.
            if (a.how == Answer::Close)
                return false;
            a.pick(steps);
            if (a.how == Answer::Ok)
                return true;
            // Next moves Current to the following step worth showing and returns false when there
            // is none. "Dalej" on the last step therefore ends like OK.
            if (!steps.Next())
                return true;
        }
    }
};

TQ7AddSet Set(std::initializer_list<int> n) { return TQ7AddSet(n); }

}

// The kinds are 1 for a select step, 2 for sets and 3 for a variant; 0 is the empty first step
// that a set puts in when nothing precedes it. A returned index holds just until a variant is
// inserted in front: in the last case the select step got 0, the sets 1 twice, and after the
// variant they stand at 1 and 2.
TEST(AddStepsPlacement, StepsGoWhereTheirKindBelongs)
{
    const struct {
        const char* name;
        QList<int> kinds;          // AddStep calls in order
        QList<int> indices;        // what each returned
        QList<int> stepKinds;      // the kinds of the steps afterwards
    } cases[] = {
        {"set, then variant: the variant takes the empty first step", {2, 3}, {1, 0}, {3, 2}},
        {"select, then variant: the variant goes in front", {1, 3}, {0, 0}, {3, 1}},
        {"sets share one step", {2, 2, 2}, {1, 1, 1}, {0, 2}},
        {"selects each make a step", {1, 1}, {0, 1}, {1, 1}},
        {"variants share the first step", {3, 3}, {0, 0}, {3}},
        {"variant first, then a set after it", {3, 2, 2}, {0, 1, 1}, {3, 2}},
        {"select, sets, then variant in front of all", {1, 2, 2, 3}, {0, 1, 1, 0}, {3, 1, 2}},
    };
    for (const auto& c : cases) {
        TQ7AddSteps steps;
        steps.Reset();
        QList<int> indices;
        for (int k : c.kinds)
            indices.append(steps.AddStep(k));
        // Read once all the calls are done, because a later variant can fill or shift the steps
        // made before it.
        QList<int> kinds;
        for (const TQ7AddFRec& s : steps.Steps)
            kinds.append(s.Kind);
        EXPECT_EQ(indices, c.indices) << c.name;
        EXPECT_EQ(kinds, c.stepKinds) << c.name;
    }
}

// The insertion has to move a step together with its options. The select step was made at index 0
// and is looked for at 1 afterwards, so the value in sel is out of date by then.
TEST(AddStepsPlacement, AVariantInFrontLeavesTheOtherStepsWhole)
{
    TQ7AddSteps steps;
    const int sel = steps.AddStep(AddStepInput);
    steps.AddOption(sel, {}, QStringLiteral("1 2"), {});
    steps.AddOption(steps.AddStep(AddStepVariant), QStringLiteral("Wariant I"), QStringLiteral("1"), QStringLiteral("I"));
    ASSERT_EQ(steps.Steps.size(), 2);
    ASSERT_EQ(steps.Steps.at(0).Options.size(), 1);
    EXPECT_EQ(steps.Steps.at(0).Options.at(0).Name, QStringLiteral("Wariant I"));
    ASSERT_EQ(steps.Steps.at(1).Options.size(), 1);
    EXPECT_EQ(steps.Steps.at(1).Options.at(0).Members, Set({1, 2}));
}

// Splitting "1,,x, -3, 300" gives 1, empty parts, x, -3 and 300. The empty parts and x fall out,
// while -3 and 300 stay, since the rows of a position are not known until Run. Numbers naming no
// row are dropped there.
TEST(AddStepsOptions, ListsAreSplitAtCommasAndBlanksAndKeepOnlyNumbers)
{
    const struct { const char* list; TQ7AddSet members; } cases[] = {
        {"1,2,3", Set({1, 2, 3})},
        {"1 2  3", Set({1, 2, 3})},
        {"1,,x, -3, 300", Set({-3, 1, 300})},
        {"", Set({})},
        {" , ,", Set({})},
        {"4000,2", Set({2, 4000})},   // no fixed size of a set
        {"7,7", Set({7})},
    };
    for (const auto& c : cases) {
        TQ7AddSteps steps;
        const int i = steps.AddStep(AddStepSets);
        // A choice is planted first so that the last check can show AddOption clearing it. An
        // index chosen among the old options must not outlive a change of the list.
        steps.Steps[i].Chosen = {0};
        steps.AddOption(i, QStringLiteral("a"), QString::fromUtf8(c.list), QStringLiteral("b"));
        ASSERT_EQ(steps.Steps.at(i).Options.size(), 1) << c.list;
        EXPECT_EQ(steps.Steps.at(i).Options.at(0).Members, c.members) << c.list;
        EXPECT_TRUE(steps.Steps.at(i).Chosen.empty()) << c.list;
    }
}

// A position of five active rows. Steps name rows by their number counted from 1, as in the
// comments beside the AddRow calls, while the row list itself counts from 0.
class AddStepsRun : public h7test::EstimateTest {
protected:
    void SetUp() override
    {
        EstimateTest::SetUp();
        root = MakeRoot();
        pos = AddPosition(root, QStringLiteral("Ławy"));
        AddRow(pos, 10, QStringLiteral("999-1"), 10);        // 1
        AddRow(pos, 10, QStringLiteral("111-1"), 10);        // 2
        AddRow(pos, 20, QStringLiteral("1234567-1"), 3);     // 3
        AddRow(pos, 20, QStringLiteral("2000001-0"), 3);     // 4
        AddRow(pos, 40, QStringLiteral("12345-2"), 50);      // 5
        steps.Reset();
    }
    // Numbers of the active rows.
    TQ7AddSet ActiveRows() const
    {
        TQ7AddSet out;
        for (int i = 0; i < pos->Naks->GetCount(); ++i) {
            if (pos->Naks->GetItem(i)->GetActive())
                out.insert(i + 1);
        }
        // One set holds the whole state, so a test comparing it also notices a row that was
        // switched without being named by any step.
        return out;
    }
    void SetRowActive(int n, bool value) { pos->Naks->GetItem(n - 1)->SetActive(value); }

    TQ7TopNode* root = nullptr;
    TQ7DatNode* pos = nullptr;
    TQ7AddSteps steps;
    ScriptedWizard wizard;
};

// The other tests depend on this order. Sorting by code would put 111-1 before 999-1 and swap rows
// 1 and 2 without an error elsewhere being easy to understand.
TEST_F(AddStepsRun, RowsAreNumberedInTheirListOrder)
{
    ASSERT_EQ(pos->Naks->GetCount(), 5);
    EXPECT_EQ(NakCodeToStr(pos->Naks->GetItem(0)->Code), QStringLiteral("999-1"));
    EXPECT_EQ(NakCodeToStr(pos->Naks->GetItem(4)->Code), QStringLiteral("12345-2"));
}

// An empty list of steps must end Run before the view is asked. Otherwise the user would face a
// window with nothing to choose.
TEST_F(AddStepsRun, WithoutStepsNothingIsShownAndNothingChanges)
{
    steps.Run(pos, wizard);
    EXPECT_EQ(wizard.runs, 0);
    EXPECT_EQ(ActiveRows(), Set({1, 2, 3, 4, 5}));
    EXPECT_TRUE(BoxTexts().isEmpty());
}

TEST_F(AddStepsRun, NumbersNamingNoRowAreDroppedAndReportedOnce)
{
    // "1, 300" on a position of five rows: member 1 stays, 300 is reported once though two
    // options name it.
    const int step = steps.AddStep(AddStepSets);
    steps.AddOption(step, QStringLiteral("A"), QStringLiteral("1, 300"), {});
    steps.AddOption(step, QStringLiteral("B"), QStringLiteral("300,,x, -3, 2"), {});
    // Both sets are checked because an unchecked one switches its rows off, which would hide
    // whether dropping the numbers changed any row.
    wizard.answers = {PassSets(Set({0, 1}))};
    steps.Run(pos, wizard);
    EXPECT_EQ(steps.Steps.at(step).Options.at(0).Members, Set({1}));
    EXPECT_EQ(steps.Steps.at(step).Options.at(1).Members, Set({2}));
    // Option A gives up 300 and option B gives up -3 and 300. Collected in a set they make two
    // numbers, listed in ascending order in the message.
    EXPECT_EQ(steps.Dropped, Set({-3, 300}));
    const QStringList boxes = BoxTexts();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first(), AddStepsDroppedText(Set({-3, 300})));
    EXPECT_TRUE(boxes.first().endsWith(QStringLiteral(": -3, 300")));
    EXPECT_EQ(ActiveRows(), Set({1, 2, 3, 4, 5}));
}

// Entry 0 is a real answer and not a skipped step: rows 3 and 4 are both switched off. Rows 1, 2
// and 5 are no candidates and keep their state.
TEST_F(AddStepsRun, ASelectStepLeftAtNoInputLeavesAllItsCandidatesInactive)
{
    steps.AddOption(steps.AddStep(AddStepInput), {}, QStringLiteral("3,4"), {});
    wizard.answers = {Pass(0)};
    steps.Run(pos, wizard);
    EXPECT_EQ(ActiveRows(), Set({1, 2, 5}));
}

// Entry 2 of the candidates 1, 2, 3 is row 2, so rows 1 and 3 go inactive. Rows 4 and 5 were not
// offered and stay as they were. The option has no addition, so the title stays too.
TEST_F(AddStepsRun, ASelectStepKeepsTheChosenCandidateOnly)
{
    steps.AddOption(steps.AddStep(AddStepInput), {}, QStringLiteral("1 2 3"), {});
    ASSERT_EQ(steps.Candidates(0), (QList<int>{1, 2, 3}));
    wizard.answers = {Pass(2)};
    steps.Run(pos, wizard);
    EXPECT_EQ(steps.Steps.at(0).Chosen, Set({2}));
    EXPECT_EQ(ActiveRows(), Set({2, 4, 5}));
    EXPECT_EQ(pos->Title, QStringLiteral("Ławy"));
}

// Entry 2 is the second variant, with rows 2 and 4, so 1, 3 and 5 go inactive. Its addition is
// joined to the title with a comma and a blank.
TEST_F(AddStepsRun, AVariantMakesExactlyItsRowsActiveAndExtendsTheTitle)
{
    const int v = steps.AddStep(AddStepVariant);
    steps.AddOption(v, QStringLiteral("Beton"), QStringLiteral("1,3,5"), QStringLiteral("z betonu"));
    steps.AddOption(v, QStringLiteral("Cegła"), QStringLiteral("2,4"), QStringLiteral("z cegły"));
    wizard.answers = {Pass(2)};
    steps.Run(pos, wizard);
    EXPECT_EQ(ActiveRows(), Set({2, 4}));
    EXPECT_EQ(pos->Title, QStringLiteral("Ławy, z cegły"));
}

TEST_F(AddStepsRun, TheWizardStartsPastTheEmptyFirstStepAndSkipsStepsSharingNoActiveRow)
{
    const int set = steps.AddStep(AddStepSets);                // index 1, index 0 empty
    steps.AddOption(set, QStringLiteral("Deskowanie"), QStringLiteral("3"), {});
    const int sel = steps.AddStep(AddStepInput);               // index 2
    steps.AddOption(sel, {}, QStringLiteral("3"), {});
    const int sel2 = steps.AddStep(AddStepInput);              // index 3
    steps.AddOption(sel2, {}, QStringLiteral("1,2"), {});
    ASSERT_EQ(steps.Steps.at(0).Kind, AddStepEmpty);
    // The set is left unchecked: row 3 goes, so the step offering only row 3 is not shown.
    wizard.answers = {PassSets({}), Pass(1)};
    steps.Run(pos, wizard);
    // Index 0 is passed over because it is empty, and 2 because its single row has just gone.
    // Whether a step is shown thus depends on the rows as the earlier steps left them. At step 3
    // entry 1 keeps row 1 and switches off row 2.
    EXPECT_EQ(wizard.shown, (QList<int>{1, 3}));
    EXPECT_EQ(ActiveRows(), Set({1, 4, 5}));
}

// The rows are looked at before the window opens. No step has an active row here, so the view is
// not called and the inactive rows are left inactive.
TEST_F(AddStepsRun, AStepWhoseRowsAreAllInactiveAtTheStartIsNotShown)
{
    SetRowActive(3, false);
    SetRowActive(4, false);
    steps.AddOption(steps.AddStep(AddStepInput), {}, QStringLiteral("3,4"), {});
    steps.Run(pos, wizard);
    EXPECT_EQ(wizard.runs, 0);
    EXPECT_EQ(ActiveRows(), Set({1, 2, 5}));
}

// Checking a set means "leave as it is" and not "switch on"; unchecking it switches its rows off.
// The additions come in option order whatever the order of checking, and an option without one
// adds no comma of its own.
TEST_F(AddStepsRun, ACheckedSetLeavesActiveAloneAndChosenAdditionsFollowInOptionOrder)
{
    SetRowActive(4, false);
    const int set = steps.AddStep(AddStepSets);
    steps.AddOption(set, QStringLiteral("Zbrojenie"), QStringLiteral("3,4"), QStringLiteral("zbrojone"));
    steps.AddOption(set, QStringLiteral("Izolacja"), QStringLiteral("5"), QString());
    steps.AddOption(set, QStringLiteral("Tynk"), QStringLiteral("2"), QStringLiteral("tynkowane"));
    steps.AddOption(set, QStringLiteral("Szalunek"), QStringLiteral("1"), QStringLiteral("w szalunku"));
    // Checked: 0, 1 (no addition), 2; unchecked: 3, whose row goes.
    wizard.answers = {PassSets(Set({2, 1, 0}))};
    steps.Run(pos, wizard);
    EXPECT_EQ(ActiveRows(), Set({2, 3, 5}));   // row 4 stays inactive though its set is checked
    EXPECT_EQ(pos->Title, QStringLiteral("Ławy, zbrojone, tynkowane"));
}

// Rows are switched as steps are passed, but the title is extended just when the wizard ends with
// OK. The variant is added second yet comes first. It leaves rows 1, 3, 4, 5; entry 2 of the
// candidates 3 and 4 then keeps row 4, which gives 1, 4, 5, and entry 0 drops both, which gives 1,
// 5.
TEST_F(AddStepsRun, TheCloseButtonAppliesOnlyTheStepsAlreadyPassed)
{
    const struct { const char* name; QList<Answer> answers; TQ7AddSet active; QString title; } cases[] = {
        {"closed at the first step", {CloseBox()}, Set({1, 2, 3, 4, 5}), QStringLiteral("Ławy")},
        // The variant was passed (rows 1, 3, 4, 5), the select step not: its rows stay as the
        // variant left them and the title takes no addition.
        {"closed at the second step", {Pass(1), CloseBox()}, Set({1, 3, 4, 5}), QStringLiteral("Ławy")},
        {"OK at the second step", {Pass(1), OkWith(2)}, Set({1, 4, 5}), QStringLiteral("Ławy, wariant I")},
        {"both passed", {Pass(1), Pass(0)}, Set({1, 5}), QStringLiteral("Ławy, wariant I")},
    };
    for (const auto& c : cases) {
        // The cases share one position, so the rows, the title and the steps are all put back
        // first. Otherwise a case would start from what the previous one switched off.
        for (int n = 1; n <= 5; ++n)
            SetRowActive(n, true);
        pos->Title = QStringLiteral("Ławy");
        steps.Reset();
        steps.AddOption(steps.AddStep(AddStepInput), {}, QStringLiteral("3,4"), {});
        steps.AddOption(steps.AddStep(AddStepVariant), QStringLiteral("I"), QStringLiteral("1,3,4,5"), QStringLiteral("wariant I"));
        ScriptedWizard w;
        w.answers = c.answers;
        steps.Run(pos, w);
        EXPECT_EQ(ActiveRows(), c.active) << c.name;
        EXPECT_EQ(pos->Title, c.title) << c.name;
    }
}

// The step without options keeps its index 0 but has no row to offer, so the walk starts at 1.
// Entry 1 there keeps row 1 and switches off row 2.
TEST_F(AddStepsRun, StepsWithoutOptionsAreSkipped)
{
    steps.AddStep(AddStepInput);                                // no option
    steps.AddOption(steps.AddStep(AddStepInput), {}, QStringLiteral("1,2"), {});
    wizard.answers = {Pass(1)};
    steps.Run(pos, wizard);
    EXPECT_EQ(wizard.shown, (QList<int>{1}));
    EXPECT_EQ(ActiveRows(), Set({1, 3, 4, 5}));
}
