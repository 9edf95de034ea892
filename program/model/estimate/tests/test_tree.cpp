// The estimate tree: numbering, structure, charges, coefficients, queueing, totals, moves.
#include "test_document_fakes.h"

#include "Q7CCoefs.h"

using namespace h7test;

namespace {

// The tests check the estimate tree through one small sample that BuildSample makes, calculates
// and leaves with known totals: R 170 and M 30 at the root. Each test then changes the tree by
// moving, detaching, striking out or replacing charges, and compares numbers, parents, charge
// pointers and sums with those figures. Some changes reach the totals at once and others only
// after RunQueue, so where a test calls RunQueue is part of what it checks. The node pointers are
// plain pointers into the tree: after a test deletes chapterB, both chapterB and b1 dangle.
class TreeTest : public EstimateTest {
protected:
    // root
    //   1 chapter A: 1.1 position a1, 1.2 chapter B: 1.2.1 position b1
    //   2 chapter C: 2.1 position c1
    void BuildSample()
    {
        root = MakeRoot(QStringLiteral("Budowa"));
        chapterA = AddChapter(root, QStringLiteral("Roboty ziemne"));
        a1 = AddPosition(chapterA, QStringLiteral("Wykopy"));
        chapterB = AddChapter(chapterA, QStringLiteral("Fundamenty"));
        b1 = AddPosition(chapterB, QStringLiteral("Beton"), QStringLiteral("KNR 2-02"), QStringLiteral("0202-03"));
        chapterC = AddChapter(root, QStringLiteral("Dach"));
        c1 = AddPosition(chapterC, QStringLiteral("Krycie"));
        AddRow(a1, 10, QStringLiteral("999-1"), 20.0, 2.0);    // R 40
        AddRow(b1, 10, QStringLiteral("999-1"), 20.0, 5.0);    // R 100
        AddRow(b1, 20, QStringLiteral("1234567-1"), 3.0, 10);  // M 30
        AddRow(c1, 10, QStringLiteral("111-1"), 30.0, 1.0);    // R 30
        // Queued only once all the rows are in, so the single RunQueue below calculates each
        // position with its complete rows: chapter A gets R 40 + 100 = 140 and the root 170.
        for (TQ7DatNode* p : {a1, b1, c1})
            p->SetRecalcPending(1);
        RunQueue();
    }

    TQ7TopNode* root = nullptr;
    TQ7TopNode* chapterA = nullptr;
    TQ7TopNode* chapterB = nullptr;
    TQ7TopNode* chapterC = nullptr;
    TQ7DatNode* a1 = nullptr;
    TQ7DatNode* b1 = nullptr;
    TQ7DatNode* c1 = nullptr;
};

TEST_F(TreeTest, NumbersAndCaptionsFollowThePlaceInTheTree)
{
    BuildSample();
    EXPECT_EQ(root->GetCaption(), QStringLiteral("Budowa"));
    // The root shows its bare title; below it the number comes first, and a position puts its
    // catalogue symbols between number and title.
    EXPECT_EQ(chapterA->GetCaption(), QStringLiteral("1. Roboty ziemne"));
    EXPECT_EQ(chapterB->GetNumberText(), QStringLiteral("1.2"));
    EXPECT_EQ(b1->GetCaption(), QStringLiteral("1.2.1. KNR 2-02 0202-03 Beton"));
    EXPECT_EQ(c1->GetNumberText(), QStringLiteral("2.1"));
    // As long as a node hangs in the tree both numbers agree; they differ only after Detach, as
    // the next test shows.
    for (TQ7Node* n : data->Nodes->List)
        EXPECT_EQ(n->GetNumberToRoot(), n->GetNumberText());
    EXPECT_EQ(chapterA->GetNextSibling(), chapterC);
    EXPECT_EQ(chapterC->GetNextSibling(), nullptr);
    EXPECT_EQ(root->GetNextSibling(), nullptr);
    EXPECT_EQ(root->GetFirstChild(), chapterA);
}

TEST_F(TreeTest, ADetachedNodeNumbersItselfOnlyToTheRoot)
{
    BuildSample();
    chapterB->Detach();
    // Not in the tree any more: the number to the root includes the node itself.
    EXPECT_EQ(chapterB->GetNumberText(), QString());
    // The 2 is the last part of its former number 1.2. For b1 the plain number leaves the detached
    // top out (1), while the number to the root counts it (2.1).
    EXPECT_EQ(chapterB->GetNumberToRoot(), QStringLiteral("2"));
    EXPECT_EQ(b1->GetNumberText(), QStringLiteral("1"));
    EXPECT_EQ(b1->GetNumberToRoot(), QStringLiteral("2.1"));
    // After Detach the test frees the node itself, and its children go with it.
    delete chapterB;
}

TEST_F(TreeTest, ASecondRootIsRefusedAndTheTreeStaysAsItWas)
{
    BuildSample();
    const qsizetype count = data->Nodes->List.size();
    // The unique_ptr keeps ownership because the refused AddChild must not take the node over. The
    // count was taken before this node was created, so the equal count below also shows that it
    // has not entered List.
    std::unique_ptr<TQ7Node> other(CreateNodeOfKind(data.get(), NodeKindChapter));
    try {
        data->Nodes->AddChild(nullptr, other.get());
        FAIL() << "no exception";
    } catch (const q7::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Może być tylko jeden węzeł główny"));
    }
    EXPECT_EQ(data->Nodes->Root, root);
    EXPECT_EQ(data->Nodes->List.size(), count);
    EXPECT_EQ(other->Parent, nullptr);
}

TEST_F(TreeTest, InsertBeforeRenumbersTheSiblings)
{
    BuildSample();
    auto* inserted = static_cast<TQ7TopNode*>(CreateNodeOfKind(data.get(), NodeKindChapter));
    // The new chapter takes the place and number of chapterC. Numbers follow the position among
    // the siblings, so chapterC becomes 3 and its child c1 moves along from 2.1 to 3.1.
    data->Nodes->InsertBefore(chapterC, inserted);
    EXPECT_EQ(inserted->Parent, root);
    EXPECT_EQ(inserted->GetNumberText(), QStringLiteral("2"));
    EXPECT_EQ(chapterC->GetNumberText(), QStringLiteral("3"));
    EXPECT_EQ(c1->GetNumberText(), QStringLiteral("3.1"));
    EXPECT_TRUE(data->Nodes->List.contains(inserted));
}

TEST_F(TreeTest, NodeIdsAreUniqueAndAssignIdsFillsOnlyMissingOnes)
{
    BuildSample();
    // A set drops duplicates, so its size equals that of List only if no two nodes share an id.
    QSet<int> ids;
    for (TQ7Node* n : data->Nodes->List)
        ids.insert(n->Id);
    EXPECT_EQ(ids.size(), data->Nodes->List.size());
    // 0 marks a missing id. The call starts at the root but must leave chapterA's id alone, since
    // an id already given has to stay stable.
    chapterB->Id = 0;
    b1->Id = 0;
    const int keep = chapterA->Id;
    root->AssignIds();
    EXPECT_EQ(chapterA->Id, keep);
    EXPECT_GT(chapterB->Id, 0);
    EXPECT_GT(b1->Id, chapterB->Id);   // a node gets its id before its children
}

TEST_F(TreeTest, RaiseErrorAppendsTheCaptionInBrackets)
{
    BuildSample();
    try {
        b1->RaiseError(QStringLiteral("Błąd"));
        FAIL();
    } catch (const q7::Exception& e) {
        // The line break is \n\r in this order, and the coefficient texts use the same one.
        EXPECT_EQ(e.message(), QStringLiteral("Błąd\n\r[1.2.1. KNR 2-02 0202-03 Beton]"));
    }
}

// ---- Charges ----

TEST_F(TreeTest, ChargesPassToEveryDescendantWithoutItsOwnSet)
{
    BuildSample();
    auto* own = new TChgsRec();
    InitCharges(*own);
    // The flag is set before the set is handed over, so that chapterA holds it as its own. Only
    // the address is used in the checks further down, because replacing the set frees it.
    chapterA->SetOwnCharges(true);
    chapterA->SetCharges(own);
    EXPECT_EQ(a1->Charges, own);
    EXPECT_EQ(chapterB->Charges, own);
    EXPECT_EQ(b1->Charges, own);
    // c1 lies outside chapterA and still shares the root's set.
    EXPECT_EQ(c1->Charges, root->Charges);

    // A deeper own set is not replaced by a change above it.
    auto* deeper = new TChgsRec();
    InitCharges(*deeper);
    chapterB->SetOwnCharges(true);
    chapterB->SetCharges(deeper);
    auto* other = new TChgsRec();
    InitCharges(*other);
    chapterA->SetCharges(other);   // own set replaced: the old one is freed
    EXPECT_EQ(a1->Charges, other);
    EXPECT_EQ(b1->Charges, deeper);

    // Dropping an own set: the window releases it and gives the parent's.
    chapterA->SetOwnCharges(false);
    chapterA->SetCharges(nullptr);
    // With null the chapter has no set at all until the next call hands it the root's, which then
    // passes to a1 but stops at chapterB, whose own flag is still set.
    EXPECT_EQ(chapterA->Charges, nullptr);
    chapterA->SetCharges(root->Charges);
    EXPECT_EQ(a1->Charges, root->Charges);
    EXPECT_EQ(b1->Charges, deeper);
}

TEST_F(TreeTest, DroppingChargesNeverFreesASetSharedWithTheParent)
{
    BuildSample();
    a1->SetCharges(nullptr);   // a1 only shares its parent's set
    EXPECT_EQ(a1->Charges, nullptr);
    // The shared set is still alive and usable.
    int index = -1;
    // Reading through chapterA would hit freed memory if a1 had released a set it does not own.
    EXPECT_TRUE(FindCharge(*chapterA->Charges, QStringLiteral("R"), index));
}

// ---- Coefficients ----

TEST_F(TreeTest, CoefficientsMultiplyDownTheTreeAndListRootFirst)
{
    BuildSample();
    root->Coefs->Add(TQ7CCoefRec{QStringLiteral("zima"), QString(), 1.2, CoefR});
    chapterB->Coefs->Add(TQ7CCoefRec{QStringLiteral("wys."), QStringLiteral("  Tab. 3 "), 1.5, CoefM | CoefS});
    b1->Coefs->Add(TQ7CCoefRec{QStringLiteral("inne"), QString(), 2.0, CoefR | CoefS});
    // The zeros show that GetCoefFactors does not multiply into what it is given: starting from
    // them, the products would stay 0.
    double r = 0, m = 0, s = 0;
    b1->GetCoefFactors(r, m, s);
    // Each factor multiplies only the coefficients that carry its letter: R 1.2 * 2.0 = 2.4, M 1.5
    // from chapterB alone, S 1.5 * 2.0 = 3.0.
    EXPECT_DOUBLE_EQ(r, 2.4);
    EXPECT_DOUBLE_EQ(m, 1.5);
    EXPECT_DOUBLE_EQ(s, 3.0);
    EXPECT_EQ(b1->GetCoefCountWithParents(), 3);
    EXPECT_EQ(b1->GetInheritedCoefCount(), 2);
    EXPECT_EQ(root->GetInheritedCoefCount(), 0);
    // Each coefficient gives its value with three decimals and its letters in brackets; a note
    // follows on a line of its own, trimmed. The short names, such as zima, do not appear.
    EXPECT_EQ(b1->GetCoefsText(), QStringLiteral("*1.200(R)\n\r*1.500(MS)\n\rTab. 3\n\r*2.000(RS)"));
    // Ancestors without coefficients: only the node's own.
    c1->Coefs->Add(TQ7CCoefRec{QString(), QStringLiteral("   "), 0.5, 0});
    chapterA->Coefs->Items.clear();
    root->Coefs->Items.clear();
    EXPECT_EQ(c1->GetCoefsText(), QStringLiteral("*0.500()"));
}

// ---- State and queueing ----

TEST_F(TreeTest, SetActiveQueuesAndMarksOnlyOnAChange)
{
    BuildSample();
    // Building the sample may have left the flag set, so it is cleared to make the next check
    // meaningful.
    data->SetModified(false);
    const int before = data->Semaphore.available();
    // a1 is already active, so the call must have no effect: no unsaved change, no queue entry, no
    // semaphore release.
    a1->SetActive(true);
    EXPECT_FALSE(data->Modified);
    EXPECT_EQ(data->Semaphore.available(), before);
    EXPECT_EQ(a1->RecalcPending, 0);

    a1->SetActive(false);
    EXPECT_FALSE(a1->GetActive());
    EXPECT_TRUE(data->Modified);
    EXPECT_EQ(a1->RecalcPending, 1);
    EXPECT_EQ(data->Semaphore.available(), before + 1);
    // Striking out also takes the position out of the default variant, which is bit 0 of the mask.
    EXPECT_EQ(a1->VariantMask & 1, 0);
}

TEST_F(TreeTest, OverlayShowsActiveAndVariantMembership)
{
    BuildSample();
    // The values seen here fit a sum of 1 for membership in the variant and 2 for being active.
    EXPECT_EQ(a1->OverlayIndex(), 3);   // active, in the default variant
    a1->SetActive(false);
    EXPECT_EQ(a1->OverlayIndex(), 0);   // struck out, not in the default variant
    EXPECT_EQ(chapterA->OverlayIndex(), 3);
    // Once the variant takes struck-out nodes, a1 belongs to it again while still inactive, hence
    // 1. chapterA stayed at 3 all along, although its position was struck out.
    data->Variant->SetStruckOut(true);
    EXPECT_EQ(a1->OverlayIndex(), 1);
}

TEST_F(TreeTest, SetRecalcPendingReleasesTheSemaphoreByTheCount)
{
    BuildSample();
    const int before = data->Semaphore.available();
    b1->SetRecalcPending(3);
    b1->SetRecalcPending(0);
    b1->SetRecalcPending(-1);
    // Only a positive count releases the semaphore, and by that many: 3 + 0 + 0. The field keeps
    // the last value set, here -1, not a sum.
    EXPECT_EQ(data->Semaphore.available(), before + 3);
    EXPECT_EQ(b1->RecalcPending, -1);
}

// ---- Totals and structural editing ----

TEST_F(TreeTest, ChapterTotalsAreTheSumOfTheirPositions)
{
    BuildSample();
    EXPECT_DOUBLE_EQ(BaseOf(chapterB->Results, QStringLiteral("R")), 100.0);
    EXPECT_DOUBLE_EQ(BaseOf(chapterA->Results, QStringLiteral("R")), 140.0);
    EXPECT_DOUBLE_EQ(BaseOf(chapterA->Results, QStringLiteral("M")), 30.0);
    // chapterA brings 140, already with chapterB's 100 inside, and chapterC 30; adding chapterB
    // once more would give 270.
    EXPECT_DOUBLE_EQ(BaseOf(root->Results, QStringLiteral("R")), 170.0);
}

TEST_F(TreeTest, InvalidateTakesTheChapterOutOfItsAncestorsUntilItIsRecalculated)
{
    BuildSample();
    chapterB->Invalidate();
    EXPECT_TRUE(data->Modified);
    // Before the queue runs, chapterB's old figures are already off each ancestor: 170 - 100 = 70
    // at the root, and M 30 - 30 = 0 in chapterA.
    EXPECT_DOUBLE_EQ(BaseOf(root->Results, QStringLiteral("R")), 70.0);
    EXPECT_DOUBLE_EQ(BaseOf(chapterA->Results, QStringLiteral("M")), 0.0);
    EXPECT_DOUBLE_EQ(BaseOf(b1->Results, QStringLiteral("R")), 0.0);
    EXPECT_EQ(b1->RecalcPending, 1);
    EXPECT_EQ(chapterB->RecalcPending, 1);
    RunQueue();
    // The recalculation adds the figures back exactly once. Without the earlier subtraction the
    // root would end at 270.
    EXPECT_DOUBLE_EQ(BaseOf(root->Results, QStringLiteral("R")), 170.0);
    EXPECT_DOUBLE_EQ(BaseOf(chapterA->Results, QStringLiteral("M")), 30.0);
}

TEST_F(TreeTest, DetachSubtractsAndQueuesTheFormerParent)
{
    BuildSample();
    chapterB->Detach();
    EXPECT_EQ(chapterB->Parent, nullptr);
    EXPECT_FALSE(chapterA->Children.contains(chapterB));
    EXPECT_TRUE(data->Nodes->List.contains(chapterB));   // until freed
    // The former parent is only queued, yet the root already reads 70: Detach subtracts at once
    // and does not wait for the queue.
    EXPECT_EQ(chapterA->RecalcPending, 1);
    EXPECT_DOUBLE_EQ(BaseOf(root->Results, QStringLiteral("R")), 70.0);
    delete chapterB;
    EXPECT_FALSE(data->Nodes->List.contains(b1));
}

// One way of moving chapterB from chapter A to chapter C. Every case must end with the same
// totals; only the order inside chapterC differs.
struct MoveCase {
    const char* name;
    int mode;
    bool before;   // target is chapterC's position c1 (in front of it) instead of chapterC
};

// GoogleTest finds this by argument-dependent lookup and prints the case by its name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const MoveCase& c, std::ostream* os)
{
    *os << c.name;
}


// Deriving from TreeTest lets the parameterized cases reuse the sample and its node pointers.
class MoveTest : public TreeTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(MoveTest, MovedTotalsLeaveTheOldChaptersAndReachTheNewOnes)
{
    BuildSample();
    const MoveCase c = GetParam();
    // With MoveBefore the target is the future next sibling, with the append modes the future
    // parent; chapterC becomes the parent either way.
    TQ7Node* target = c.before ? static_cast<TQ7Node*>(c1) : chapterC;
    chapterB->MoveTo(target, c.mode);
    EXPECT_EQ(chapterB->Parent, chapterC);
    EXPECT_EQ(chapterB->GetNumberText(), c.before ? QStringLiteral("2.1") : QStringLiteral("2.2"));
    EXPECT_EQ(c1->GetNumberText(), c.before ? QStringLiteral("2.2") : QStringLiteral("2.1"));
    // A move relinks the node and must not list it a second time.
    EXPECT_EQ(data->Nodes->List.count(chapterB), 1);
    RunQueue();
    // Chapter A keeps only a1: 140 - 100 = 40. Chapter C grows to 30 + 100 = 130, and the root
    // stays at 170, so nothing is lost or counted twice on the way.
    EXPECT_DOUBLE_EQ(BaseOf(chapterA->Results, QStringLiteral("R")), 40.0);
    EXPECT_DOUBLE_EQ(BaseOf(chapterA->Results, QStringLiteral("M")), 0.0);
    EXPECT_DOUBLE_EQ(BaseOf(chapterC->Results, QStringLiteral("R")), 130.0);
    EXPECT_DOUBLE_EQ(BaseOf(chapterC->Results, QStringLiteral("M")), 30.0);
    EXPECT_DOUBLE_EQ(BaseOf(root->Results, QStringLiteral("R")), 170.0);
    EXPECT_DOUBLE_EQ(BaseOf(root->Results, QStringLiteral("M")), 30.0);
}

INSTANTIATE_TEST_SUITE_P(Modes, MoveTest,
                         ::testing::Values(MoveCase{"append0", MoveAppend, false},
                                           MoveCase{"append2", MoveAppendToo, false},
                                           MoveCase{"before4", MoveBefore, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TreeTest, MoveTakesTheNewParentsChargesUnlessItHasItsOwn)
{
    BuildSample();
    auto* setC = new TChgsRec();
    InitCharges(*setC);
    chapterC->SetOwnCharges(true);
    chapterC->SetCharges(setC);
    chapterB->MoveTo(chapterC, MoveAppend);
    // chapterB only shared the set of its old parent, so it and b1 switch to the set of chapterC.
    EXPECT_EQ(chapterB->Charges, setC);
    EXPECT_EQ(b1->Charges, setC);

    auto* own = new TChgsRec();
    InitCharges(*own);
    a1->SetOwnCharges(true);
    a1->SetCharges(own);
    // a1 carries its own set and keeps it in the new chapter, even though c1 beside it uses setC.
    a1->MoveTo(c1, MoveBefore);
    EXPECT_EQ(a1->Charges, own);
    EXPECT_EQ(a1->Parent, chapterC);
}

TEST_F(TreeTest, UnsupportedOrImpossibleMovesLeaveTheNodeWhereItWas)
{
    BuildSample();
    // An unknown mode has to be refused before anything is unlinked; the checks at the end would
    // show a half-done move.
    for (int mode : {1, 3, 5, -1}) {
        try {
            chapterB->MoveTo(chapterC, mode);
            FAIL() << mode;
        } catch (const q7::Exception& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Tryb bez obsługi"));
        }
    }
    // Into its own subtree, onto itself, in front of the root: refused.
    EXPECT_FALSE(chapterA->CanMoveTo(chapterB));
    EXPECT_FALSE(chapterA->CanMoveTo(chapterA));
    EXPECT_FALSE(root->CanMoveTo(chapterA));
    EXPECT_TRUE(chapterB->CanMoveTo(chapterC));
    // b1 lies below chapterA, so the move would make the chapter its own descendant. Placing
    // chapterC in front of the root fails because the root can have no sibling.
    EXPECT_THROW(chapterA->MoveTo(b1, MoveBefore), q7::Exception);
    EXPECT_THROW(chapterA->MoveTo(chapterB, MoveAppend), q7::Exception);
    EXPECT_THROW(chapterC->MoveTo(root, MoveBefore), q7::Exception);
    EXPECT_EQ(chapterB->Parent, chapterA);
    EXPECT_EQ(chapterA->Parent, root);
    EXPECT_EQ(chapterB->GetNumberText(), QStringLiteral("1.2"));
    // If a refused move had already taken off chapterA's figures, only 30 would be left here.
    EXPECT_DOUBLE_EQ(BaseOf(root->Results, QStringLiteral("R")), 170.0);
}

TEST_F(TreeTest, FreeingAPositionUnlinksItsRowsFromTheCache)
{
    BuildSample();
    TRmsNode* cement = b1->Naks->GetItem(1)->RmsNode;
    ASSERT_NE(cement, nullptr);
    EXPECT_EQ(cement->Users->GetCount(), 1);
    TRmsNode* labour = a1->Naks->GetItem(0)->RmsNode;
    // Rows with the same kind and code share one cache node: a1 and b1 both use 999-1, while the
    // material has b1 as its single user.
    EXPECT_EQ(labour->Users->GetCount(), 2);
    chapterB->Detach();
    delete chapterB;
    // The register input no row uses any more is dropped; the shared one loses one user.
    EXPECT_EQ(data->RmsCache->FindByInt(labour->RmsInternal), labour);
    EXPECT_EQ(labour->Users->GetCount(), 1);
    // The material is looked up by its code, because its node is gone and the cement pointer must
    // not be followed any more.
    TRmsCode key;
    ParseNakCodeOfKind(20, QStringLiteral("1234567-1"), key);
    EXPECT_EQ(data->RmsCache->FindByCode(key, 0), nullptr);
}

TEST_F(TreeTest, FreeingAPositionTakesItsHoursOffItsScaffolding)
{
    BuildSample();
    TQ7Scaf* scaf = data->Scafs->Add();
    scaf->Symbol = QStringLiteral("R1");
    // This differs from R1 in case and outer spaces, and the hours must still come off.
    b1->ScafSymbol = QStringLiteral(" r1 ");
    scaf->Users.append(b1);
    // 5.0 is the labour quantity of b1's row, and 7.0 stands for hours from elsewhere that must
    // remain: 12 - 5 = 7.
    scaf->LabourHours = 5.0 + 7.0;
    chapterB->Detach();
    delete chapterB;
    EXPECT_DOUBLE_EQ(scaf->LabourHours, 7.0);
    EXPECT_TRUE(scaf->Users.isEmpty());
}

TEST_F(TreeTest, ReportRmsUsersNamesEveryRowOfTheInputBelowTheNode)
{
    BuildSample();
    FakeTreeItems items;
    data->FillTree(items);
    TRmsNode* labour = a1->Naks->GetItem(0)->RmsNode;
    // Only rows below chapterA are reported, one message each in tree order; c1 uses another input
    // and lies outside the chapter.
    chapterA->ReportRmsUsers(labour);
    EXPECT_EQ(BoxTexts(), (QStringList{QStringLiteral("Pozycja: 1.1. KNR 2-02 0101-01 Wykopy"),
                                       QStringLiteral("Pozycja: 1.2.1. KNR 2-02 0202-03 Beton")}));
}

// ---- Chapter calculation ----

TEST_F(TreeTest, CalculateChapterSumsChildrenWithTheChargesThatApply)
{
    BuildSample();
    auto* own = new TChgsRec();
    InitCharges(*own);
    chapterB->SetOwnCharges(true);
    chapterB->SetCharges(own);
    // The calculation gets a working copy, so the root's own set is not the one handed down.
    TChgsRec working = *root->Charges;
    TChgsResults results;
    ClearResults(results);
    // The results have to be cleared and then seeded with the symbols of the working set before
    // the call, which adds the children to them.
    InitResults(results, working);
    root->CalculateChapter(&working, data->Variant.get(), results);
    EXPECT_DOUBLE_EQ(BaseOf(results, QStringLiteral("R")), 170.0);
    EXPECT_DOUBLE_EQ(BaseOf(results, QStringLiteral("M")), 30.0);
    // Positions under the chapter with its own set get a copy of that set, the others the
    // working set; the nodes' own tables are untouched.
    ASSERT_EQ(calculation.ChargesSeen.size(), 3);
    // The entries follow the tree order a1, b1, c1. b1 stands under chapterB, so its address is
    // neither the working set's nor that of the set chapterB owns.
    EXPECT_EQ(calculation.ChargesSeen.at(0), &working);
    EXPECT_NE(calculation.ChargesSeen.at(1), &working);
    EXPECT_NE(calculation.ChargesSeen.at(1), own);
    EXPECT_EQ(calculation.ChargesSeen.at(2), &working);
}

TEST_F(TreeTest, WithoutAnInstalledEngineTheProgramsOwnCalculationRuns)
{
    BuildSample();
    SetModelCalculation(nullptr);
    // Comparing addresses proves that it is the built-in engine itself and that removing the
    // installed one does not leave the program without any.
    EXPECT_EQ(&RequireCalculation(), &BuiltinCalculation());
}

}
