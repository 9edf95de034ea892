// The calculation-variant page, its host with a docked charges page, and the letter editor.
#include "Q7CChargesPage.h"
#include "Q7CChargesPanelPage.h"
#include "Q7CVariantEdit.h"
#include "Q7CVariantMod.h"
#include "Q7CVariantPage.h"

#include <Q7CData.h>
#include <Q7CVariant.h>
#include <SkCharge.h>
#include <q7/modal.h>
#include <q7/prompts.h>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

namespace {

// Drives the dialogs through their own widgets and then reads back what reached the variant, the
// charge set and the callback. The fixture seeds descriptions for B and C and a first rate of 20,
// and installs a factory whose fake page the host docks when it is given a charge set. Letters,
// switch and mode reach the variant on OK, descriptions travel through OnSave, and charge edits
// stay in a copy until OK. Message boxes and modal dialogs are scripted, so no test waits for a
// user.
const QString NoPositions = QStringLiteral("Ustawione warunki powodują, że żadna z pozycji nie będzie ich spełniać.");

// A charges page that changes the first rate of the set it was given, as a user would.
class FakeChargesPage : public TQ7ChargesPage {
public:
    // Qt's parent owns the widget; the fake keeps a plain pointer and must not delete it.
    explicit FakeChargesPage(QWidget* parent) : widget(new QWidget(parent)) { widget->setWindowTitle(QStringLiteral("Narzuty")); }
    QWidget* Widget() override { return widget; }
    void SetCharges(TChgsRec* set) override { charges = set; }
    void SetEditable(bool value) override { editable = value; }
    void SetOnChange(std::function<void()> callback) override { onChange = std::move(callback); }
    bool CloseQuery() override { return allowClose; }
    void Close() override { closed = true; }
    // Needs SetCharges and SetOnChange to have run: the set is dereferenced unchecked, and an
    // empty callback throws. The rate is written first so that the callback already sees the new
    // value.
    void EditRate(float rate)
    {
        charges->Item(1).Rate = rate;
        onChange();
    }

    QWidget* widget;
    // Borrowed from whoever called SetCharges, which in these tests is the host's working copy and
    // not the live set.
    TChgsRec* charges = nullptr;
    bool editable = false;
    bool allowClose = true;
    bool closed = false;
    std::function<void()> onChange;
};

class VariantDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        variant.SetLetterText(u'B', QStringLiteral("Ściany"));
        variant.SetLetterText(u'C', QStringLiteral("Stropy"));
        InitCharges(charges);
        // Set after InitCharges, so that initialising cannot replace the 20 that the tests compare
        // with.
        charges.Item(1).Rate = 20;
        // Ownership of the page goes to the caller and the fixture keeps only a raw pointer, so
        // fake is valid while its host lives and is replaced by each new host. The lambda captures
        // this, hence the factory must not outlive the test.
        previous = SetChargesPageFactory([this](QWidget* parent) {
            auto page = std::make_unique<FakeChargesPage>(parent);
            fake = page.get();
            return page;
        });
    }
    // Also undoes a factory that a test installed over the fixture's own.
    void TearDown() override { SetChargesPageFactory(previous); }
    QStringList Boxes()
    {
        QStringList out;
        // Keeps the order in which the boxes appeared, so comparing the whole list catches a
        // surplus box as well as a wrong text.
        for (const auto& b : prompts->boxes)
            out << b.text;
        return out;
    }

    q7::ScriptedPromptsGuard prompts;
    TQ7Variant variant;
    TChgsRec charges;
    TQ7DataLock lock;
    FakeChargesPage* fake = nullptr;
    TQ7ChargesPageFactory previous;
};

}

TEST_F(VariantDialogs, ThePageShowsTheLettersTheirDescriptionsAndTheVariantsSwitches)
{
    // Rows count from A, so C is row 2. A is not set here, yet row 0 is expected checked: a fresh
    // variant has it selected.
    variant.SetLetter(u'C', true);
    variant.SetStruckOut(true);
    variant.Mode = 1;
    TFQ7CVariant page(nullptr, &variant);
    page.show();
    ASSERT_EQ(page.clbVariants->count(), 26);
    EXPECT_EQ(page.ItemText(1), QStringLiteral("B Ściany"));
    // A letter without a description keeps the separating space.
    EXPECT_EQ(page.ItemText(25), QStringLiteral("Z "));
    EXPECT_EQ(page.clbVariants->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(page.clbVariants->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(page.clbVariants->item(2)->checkState(), Qt::Checked);
    EXPECT_EQ(page.clbVariants->currentRow(), 1);
    EXPECT_TRUE(page.cbPosActive->isChecked());
    EXPECT_TRUE(page.cbPosInactive->isChecked());
    EXPECT_TRUE(page.rgVarRange->isEnabled());
    EXPECT_TRUE(page.rbAllOf->isChecked());
}

TEST_F(VariantDialogs, LetterAAndActivePositionsFollowEachOther)
{
    TFQ7CVariant page(nullptr, &variant);
    // The link is tested in both directions: box to row 0 here, row 0 to box below.
    page.cbPosActive->setChecked(false);
    EXPECT_EQ(page.clbVariants->item(0)->checkState(), Qt::Unchecked);
    page.clbVariants->item(0)->setCheckState(Qt::Checked);
    EXPECT_TRUE(page.cbPosActive->isChecked());
    page.clbVariants->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(page.cbPosActive->isChecked());
    EXPECT_FALSE(page.rgVarRange->isEnabled());
    // Row 3 is D. With A off, the range choice is enabled by this letter alone and goes dead again
    // once it is cleared.
    page.clbVariants->item(3)->setCheckState(Qt::Checked);
    EXPECT_TRUE(page.rgVarRange->isEnabled());
    page.clbVariants->item(3)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(page.rgVarRange->isEnabled());
}

TEST_F(VariantDialogs, ClosingRefusesARangeNoPositionCanMeetAndNeedsASaveCallback)
{
    // The letter field is a row number, with -1 for none, so 4 ticks E. Only the row without
    // active positions, inactive positions and letters draws the range message.
    const struct { const char* name; bool active, inactive; int letter; bool withSave; bool closes; QStringList boxes; } cases[] = {
        {"only letter A", true, false, -1, true, true, {}},
        {"nothing at all", false, false, -1, true, false, {NoPositions}},
        {"inactive positions", false, true, -1, true, true, {}},
        {"a letter B to Z", false, false, 4, true, true, {}},
        {"no save callback", true, false, -1, false, false, {QStringLiteral("Brak procedury SAVE w Q7CVariant")}},
    };
    for (const auto& c : cases) {
        TQ7Variant v;
        // The guard lives for the whole test, so boxes of the previous row would otherwise be
        // counted again.
        prompts->boxes.clear();
        TFQ7CVariantMod host(nullptr, nullptr, &v);
        host.show();
        TFQ7CVariant& page = *host.VariantPage();
        int saves = 0;
        if (c.withSave)
            page.OnSave = [&](TFQ7CVariant&) { ++saves; };
        // Set explicitly in each row, because a fresh variant starts with A on.
        page.cbPosActive->setChecked(c.active);
        page.cbPosInactive->setChecked(c.inactive);
        if (c.letter >= 0)
            page.clbVariants->item(c.letter)->setCheckState(Qt::Checked);
        host.accept();
        EXPECT_EQ(host.result() == QDialog::Accepted, c.closes) << c.name;
        EXPECT_EQ(Boxes(), c.boxes) << c.name;
        // The callback must run exactly once on a successful OK and not at all on a refused one.
        EXPECT_EQ(saves, c.closes ? 1 : 0) << c.name;
        // A refused OK leaves the variant as it was.
        if (!c.closes)
            EXPECT_EQ(v.Selected, TQ7Variant().Selected) << c.name;
        else
            EXPECT_EQ(v.HasLetter(u'A'), c.active) << c.name;
    }
}

TEST_F(VariantDialogs, OkWritesLettersSwitchAndModeAndHandsTheDescriptionsToTheCallback)
{
    TFQ7CVariantMod host(nullptr, nullptr, &variant);
    TFQ7CVariant& page = *host.VariantPage();
    TQ7Variant estimates;   // the estimate's own variant takes the descriptions
    page.OnSave = [&](TFQ7CVariant& p) { p.SaveDescriptions(estimates); };
    page.clbVariants->item(2)->setCheckState(Qt::Checked);
    // The text after the letter is stored trimmed: the three spaces before it and the two behind
    // it are gone in the check below.
    page.clbVariants->item(2)->setText(QStringLiteral("C   Stropy gęstożebrowe  "));
    page.cbPosInactive->setChecked(true);
    page.rbAllOf->setChecked(true);
    host.accept();
    ASSERT_EQ(host.result(), QDialog::Accepted);
    EXPECT_TRUE(variant.HasLetter(u'A'));
    EXPECT_TRUE(variant.HasLetter(u'C'));
    EXPECT_FALSE(variant.HasLetter(u'B'));
    EXPECT_TRUE(variant.StruckOut());
    EXPECT_EQ(variant.Mode, 1);
    EXPECT_EQ(estimates.GetLetterText(u'C'), QStringLiteral("Stropy gęstożebrowe"));
    // B was not edited on the page, yet its text is handed over too.
    EXPECT_EQ(estimates.GetLetterText(u'B'), QStringLiteral("Ściany"));
}

TEST_F(VariantDialogs, TheLetterEditorChangesTheItemOnOkOnlyAndNeverEditsLetterA)
{
    TFQ7CVariant page(nullptr, &variant);
    q7::ScriptedModalGuard modal;
    QString shownLetter, shownText;
    // One step answers each dialog in turn: the first OK, the second cancel.
    modal.steps = {
        [&](QDialog& d) {
            auto& e = static_cast<TFQ7CVariantEdit&>(d);
            // Copied out, since the dialog's widgets are not to be relied on after it closes.
            shownLetter = e.stSymbol->text();
            shownText = e.edOpis->text();
            e.edOpis->setText(QStringLiteral("  Stropy gęste "));
            e.accept();
        },
        [&](QDialog& d) {
            static_cast<TFQ7CVariantEdit&>(d).edOpis->setText(QStringLiteral("nic"));
            d.reject();
        },
    };
    page.clbVariants->setCurrentRow(2);
    EXPECT_TRUE(page.bnEdit->isEnabled());
    page.bnEdit->click();
    EXPECT_EQ(shownLetter, QStringLiteral("C"));
    EXPECT_EQ(shownText, QStringLiteral("Stropy"));
    EXPECT_EQ(page.ItemText(2), QStringLiteral("C Stropy gęste"));
    page.EditCurrent();   // cancelled
    EXPECT_EQ(page.ItemText(2), QStringLiteral("C Stropy gęste"));
    page.clbVariants->setCurrentRow(0);
    EXPECT_FALSE(page.bnEdit->isEnabled());
    // Called directly, past the disabled button, so EditCurrent itself has to refuse letter A. The
    // two names below, for three calls, show that no third dialog opened.
    page.EditCurrent();
    EXPECT_EQ(modal.names, (QStringList{QStringLiteral("FQ7CVariantEdit"), QStringLiteral("FQ7CVariantEdit")}));
    EXPECT_EQ(modal.titles.value(0), QStringLiteral("Opis wariantu"));
}

TEST_F(VariantDialogs, HostCancelChangesNeitherDescriptionsNorCharges)
{
    TFQ7CVariantMod host(nullptr, &charges, &variant, &lock);
    host.show();
    // An assertion that stops the test, since fake is dereferenced next.
    ASSERT_NE(fake, nullptr);
    EXPECT_TRUE(fake->editable);
    EXPECT_EQ(host.pcPages->count(), 2);
    TQ7Variant estimates;
    // Seeded with the old text, so a wrongly run callback would show up as "Inne".
    estimates.SetLetterText(u'B', QStringLiteral("Ściany"));
    host.VariantPage()->OnSave = [&](TFQ7CVariant& p) { p.SaveDescriptions(estimates); };
    host.VariantPage()->clbVariants->item(1)->setText(QStringLiteral("B Inne"));
    fake->EditRate(35);
    EXPECT_FLOAT_EQ(charges.Item(1).Rate, 20);   // the panel works on a copy
    host.reject();
    EXPECT_FLOAT_EQ(charges.Item(1).Rate, 20);
    EXPECT_EQ(estimates.GetLetterText(u'B'), QStringLiteral("Ściany"));
    EXPECT_FALSE(host.ChargesChanged());
    // The host is still in scope here, which keeps the fake alive after the cancel.
    EXPECT_TRUE(fake->closed);
}

TEST_F(VariantDialogs, HostOkPutsTheEditedChargesIntoTheLiveSet)
{
    // In the last row 35 goes into the copy, but the page's CloseQuery returns false, so the live
    // rate stays 20 and the host stays open.
    const struct { const char* name; bool edit; bool panelAllows; float rate; bool changed; bool closes; } cases[] = {
        {"edited", true, true, 35, true, true},
        {"not edited", false, true, 20, false, true},
        {"panel refuses", true, false, 20, false, false},
    };
    for (const auto& c : cases) {
        // The first row leaves 35 in the shared set, which would spoil the next.
        charges.Item(1).Rate = 20;
        TFQ7CVariantMod host(nullptr, &charges, &variant, &lock);
        // Even an empty callback is needed: without one, OK is refused.
        host.VariantPage()->OnSave = [](TFQ7CVariant&) {};
        fake->allowClose = c.panelAllows;
        if (c.edit)
            fake->EditRate(35);
        host.accept();
        EXPECT_EQ(host.result() == QDialog::Accepted, c.closes) << c.name;
        EXPECT_FLOAT_EQ(charges.Item(1).Rate, c.rate) << c.name;
        EXPECT_EQ(host.ChargesChanged(), c.changed) << c.name;
    }
}

TEST_F(VariantDialogs, AHostWithoutAVariantShowsTheChargesAloneAndTheDescriptionPanelOnRequest)
{
    // With no variant there is no page to ask for a save callback, so OK succeeds without one.
    TFQ7CVariantMod host(nullptr, &charges, nullptr, &lock);
    EXPECT_EQ(host.VariantPage(), nullptr);
    EXPECT_EQ(host.pcPages->count(), 1);
    // isHidden reads the panel's own flag and so works although the host is not shown; isVisible
    // would be false either way.
    EXPECT_TRUE(host.pnTop->isHidden());
    host.ShowDescription(QStringLiteral("Wariant tańszy"));
    EXPECT_FALSE(host.pnTop->isHidden());
    fake->EditRate(40);
    host.accept();
    EXPECT_EQ(host.result(), QDialog::Accepted);
    EXPECT_FLOAT_EQ(charges.Item(1).Rate, 40);
    EXPECT_TRUE(host.ChargesChanged());
}

TEST_F(VariantDialogs, TheHostDocksTheOverheadsPanelOnACopyOfTheSet)
{
    // Replaces the fake with the real panel, so fake stays null in this test.
    SetChargesPageFactory(MakeChargesPanelPage);
    const uint8_t before = charges.ChargeFlags;
    // Cancel runs first and leaves the set unchanged, so the same starting flags hold for the OK
    // pass.
    for (bool ok : {false, true}) {
        TFQ7CVariantMod host(nullptr, &charges, &variant, &lock);
        host.VariantPage()->OnSave = [](TFQ7CVariant&) {};
        host.show();
        auto* investor = host.findChild<QCheckBox*>(QStringLiteral("cbMatI"));
        ASSERT_NE(investor, nullptr);
        // A click on a disabled box does nothing, which would make the cancel pass succeed without
        // testing anything.
        ASSERT_TRUE(investor->isEnabled());
        investor->click();
        // The live set is untouched until OK.
        EXPECT_EQ(charges.ChargeFlags, before) << ok;
        if (ok)
            host.accept();
        else
            host.reject();
        EXPECT_EQ(host.ChargesChanged(), ok);
        // The click toggles, so OK must flip just this one bit whatever its state was. The cast
        // undoes the promotion to int by the exclusive or.
        EXPECT_EQ(charges.ChargeFlags, ok ? uint8_t(before ^ ChgFlagInvestorMaterials) : before) << ok;
    }
}
