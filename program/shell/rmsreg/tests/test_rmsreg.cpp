// The register windows with real widgets on an embedded database: the register of inputs in
// its layouts, filters, tabs and deletions, the pickers, the input and group dialogs, the
// Sekocenbud list and the link dialog, and the register files' dialogs. Modal dialogs run
// through the scripted runner and boxes through the scripted prompts.
#include "dbtestenv.h"

#include <Q7CAddRms.h>
#include <Q7CHadChild.h>
#include <Q7CRmsChild.h>
#include <Q7CRmsDivide.h>
#include <Q7CRmsImport.h>
#include <Q7CRmsLink.h>
#include <Q7CRmsRngExp.h>
#include <Q7CSek.h>
#include <Q7CSystem.h>

#include <screenshots.h>
#include <testenv.h>

#include <q7/codec.h>
#include <q7/modal.h>
#include <q7/prompts.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

TFbParam S(const QString& s) { return TFbParam::String(s); }
TFbParam I(int64_t v) { return TFbParam::Integer(v); }

// One database serves the whole suite, and SetUp empties and refills the tables, so a test may
// change rows freely without affecting the next one.
class RmsWindows : public ::testing::Test {
protected:
    static inline std::unique_ptr<TFQ7CDataSql> sql;

    static void SetUpTestSuite()
    {
        sql = dbtest::OpenShippedDatabase(QStringLiteral("rmswindows"));
        ASSERT_TRUE(sql);
    }
    static void TearDownTestSuite() { sql.reset(); }

    void SetUp() override
    {
        // Links and inputs are deleted before the groups and Sekocenbud records they refer to, so
        // no row is left pointing at one already gone.
        for (const char* table : {"POW", "CEN", "RMS", "HAD", "SEK"})
            Exec(QStringLiteral("delete from %1").arg(QLatin1String(table)));
        // Two material groups and one labour group. The asterisk matters: inputs of such a group
        // keep their whole name in the details. The ids start at 1001 in HAD, RMS and SEK alike,
        // so the same number means a different record in each table.
        Exec("insert into HAD (HAD_ID, HAD_NAME, HAD_TYPE) values (?, ?, ?)", {I(1001), S("Cement"), I(20)});
        Exec("insert into HAD (HAD_ID, HAD_NAME, HAD_TYPE) values (?, ?, ?)", {I(1002), S("*Kruszywa"), I(20)});
        Exec("insert into HAD (HAD_ID, HAD_NAME, HAD_TYPE) values (?, ?, ?)", {I(1003), S("Robotnicy"), I(10)});
        // Three materials and one labour input. Both cement inputs share a group and a unit but
        // differ in postfix, and the sand has another unit and sits in the asterisk group.
        Input(1001, 20, "0000123", 1, 33, "portlandzki", 1001);
        Input(1002, 20, "0000124", 0, 33, "hutniczy", 1001);
        Input(1003, 20, "0000900", 0, 34, "piasek", 1002);
        Input(1004, 10, "999", 0, 149, "murarz", 1003);
        // S-1 has the unit of the cement inputs and S-2 that of the sand; the link test needs one
        // matching and one differing pair.
        Exec("insert into SEK (SEK_ID, SEK_TYPE, SEK_ETO, SEK_UNIT, SEK_NAME, SEK_PRICE) values (?, ?, ?, ?, ?, ?)",
             {I(1001), I(20), S("S-1"), I(33), S("Cement workowany"), TFbParam::Currency(q7::Currency::fromDouble(10.5))});
        Exec("insert into SEK (SEK_ID, SEK_TYPE, SEK_ETO, SEK_UNIT, SEK_NAME, SEK_PRICE) values (?, ?, ?, ?, ?, ?)",
             {I(1002), I(20), S("S-2"), I(34), S("Piasek płukany"), TFbParam::Currency(q7::Currency::fromDouble(7.25))});
        Exec("insert into SEK (SEK_ID, SEK_TYPE, SEK_ETO, SEK_UNIT, SEK_NAME, SEK_PRICE) values (?, ?, ?, ?, ?, ?)",
             {I(1003), I(10), S("R-1"), I(149), S("Murarz"), TFbParam::Currency(q7::Currency::fromDouble(30))});
    }
    void TearDown() override
    {
        mdi.closeAllSubWindows();
        // Windows deleted on close are freed through a deferred delete, which has no running event
        // loop to carry it out here. Sending it now clears the single-window pointers, so the next
        // test starts with new windows.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static void Exec(const QString& text, const QList<TFbParam>& params = {}) { dbtest::Exec(*sql, text, params); }
    static void Exec(const char* text, const QList<TFbParam>& params) { Exec(QLatin1String(text), params); }
    static int Int(const QString& text) { return dbtest::QueryInt(sql->Q7CDatabase, text); }
    // The flags are fixed at 3, so the tests of adding, picking and filing can tell that they were
    // carried over.
    static void Input(int id, int kind, const char* eto, int pfx, int unit, const char* details, int group)
    {
        Exec("insert into RMS (RMS_ID, RMS_TYPE, RMS_ETO, RMS_PFX, RMS_UNIT, RMS_DETAILS, RMS_HADID, RMS_FLAGS) "
             "values (?, ?, ?, ?, ?, ?, ?, ?)",
             {I(id), I(kind), S(QLatin1String(eto)), I(pfx), I(unit), S(QString::fromUtf8(details)), I(group), I(3)});
    }

    static QStringList Column(TQ7CRegModel& rows, int column)
    {
        // Fetches all rows first, so that the comparison covers the whole list. The texts are
        // those the grid shows, not the raw field values.
        rows.FetchAll();
        QStringList out;
        for (int r = 0; r < rows.RowCount(); ++r)
            out << rows.DisplayText(r, column);
        return out;
    }

    QMdiArea mdi;
};

TEST_F(RmsWindows, RegisterLayoutsShowNamesAndFollowTheGroup)
{
    TFQ7CRmsChild* child = ShowRmsChild(*sql, &mdi, true, 0);
    ASSERT_TRUE(child);
    EXPECT_EQ(child->windowTitle(), QStringLiteral("Rejestr RMS"));
    // The second call asks for layout 3 and gets the existing window, still in layout 0.
    EXPECT_EQ(ShowRmsChild(*sql, &mdi, true, 3), child);   // single, keeps its layout
    TQ7CRmsView* v = child->View;
    EXPECT_EQ(v->Layout(), 0);
    EXPECT_FALSE(v->HadDBGrid->isHidden());
    // Groups by name: "*Kruszywa" first; its input shows the details alone.
    EXPECT_EQ(Column(*v->HadDataSet, 0), (QStringList{QStringLiteral("*Kruszywa"), QStringLiteral("Cement")}));
    EXPECT_EQ(Column(*v->RmsDataSet, 2), QStringList{QStringLiteral("piasek")});
    // Moving to the second group makes the inputs list follow it without any further call.
    SetCurrentRow(v->HadDBGrid, 1);
    EXPECT_EQ(Column(*v->RmsDataSet, 2), (QStringList{QStringLiteral("Cement hutniczy"), QStringLiteral("Cement portlandzki")}));
    // The inputs are sorted by name, so 0000124-0 (hutniczy) stands before 0000123-1
    // (portlandzki). The shown code is the code and the postfix joined by a hyphen.
    EXPECT_EQ(Column(*v->RmsDataSet, 0), (QStringList{QStringLiteral("0000124-0"), QStringLiteral("0000123-1")}));

    v->cbSort->setCurrentIndex(3);
    // A combo box emits activated for a user's choice, not for setCurrentIndex, so the test emits
    // it itself.
    emit v->cbSort->activated(3);
    EXPECT_TRUE(v->HadDBGrid->isHidden());
    EXPECT_EQ(Column(*v->RmsDataSet, 2), (QStringList{QStringLiteral("*Kruszywa piasek"), QStringLiteral("Cement hutniczy"),
                                                      QStringLiteral("Cement portlandzki")}));
    // The current input stays current across the change of layout.
    SetCurrentRow(v->RmsDbGrid, 2);
    emit v->cbSort->activated(2);
    // Row 2 was "Cement portlandzki", input 1001, and it is found again although the rows are now
    // ordered differently.
    EXPECT_EQ(v->CurrentInputId(), 1001);
    // Incremental search by code in layout 2.
    v->RmsDbGrid->DoSearch(QStringLiteral("00009"));
    // Only 0000900 begins with "00009", the other two material codes begin with "00001".
    EXPECT_EQ(v->CurrentInputId(), 1003);

    q7test::SaveScreenshot(*child);
    v->TabSet->setCurrentIndex(0);
    EXPECT_EQ(v->Kind(), 10);
    // The labour kind has a single input, and the materials are gone from the list.
    EXPECT_EQ(Column(*v->RmsDataSet, 0), QStringList{QStringLiteral("999")});
}

TEST_F(RmsWindows, FilterBindsTheTextAndEditsReleaseIt)
{
    TQ7CRmsView* v = ShowRmsChild(*sql, &mdi, true, 2)->View;
    v->edBegSymbol->setText(QStringLiteral("00001"));
    v->sbFiltered->click();
    EXPECT_TRUE(v->sbFiltered->isChecked());
    // The symbol works as a prefix: 0000123 and 0000124 begin with 00001 and 0000900 does not,
    // which leaves two of three.
    EXPECT_EQ(v->RmsDataSet->RowCount(), 2);
    v->edHadFilter->setText(QStringLiteral("o'kruszywa"));
    // A change in a filter text releases the button by itself, with no click.
    EXPECT_FALSE(v->sbFiltered->isChecked());
    v->edBegSymbol->clear();
    // The phrase is found inside "*Kruszywa", after the asterisk and in another letter case, so
    // the group filter is neither a prefix match nor sensitive to case.
    v->edHadFilter->setText(QStringLiteral("kruSZ"));
    v->sbFiltered->click();
    EXPECT_EQ(Column(*v->RmsDataSet, 2), QStringList{QStringLiteral("piasek")});
}

TEST_F(RmsWindows, LinksStripBelongsToMaterialsAndDeletionAsksFirst)
{
    q7::ScriptedPromptsGuard prompts;
    TQ7CRmsView* v = ShowRmsChild(*sql, &mdi, true, 2)->View;
    // The link is written straight to the table before the strip is switched on, so the strip has
    // to read it from there.
    Exec("insert into POW (POW_RMSID, POW_SEKID) values (?, ?)", {I(1001), I(1001)});
    v->cbLinkSek->click();
    EXPECT_TRUE(v->Links->isChecked());
    EXPECT_FALSE(v->pnBottom->isHidden());
    SetCurrentRow(v->RmsDbGrid, v->RmsDataSet->LocateKey(1001));
    // Moving to the linked input fills the strip with its Sekocenbud record, the price shown with
    // two decimals.
    EXPECT_EQ(v->edSekEto->text(), QStringLiteral("S-1"));
    EXPECT_EQ(v->edSekPrice->text(), QStringLiteral("10.50"));
    q7test::SaveScreenshot(*v->window(), QStringLiteral("links"));
    v->TabSet->setCurrentIndex(2);
    // On the equipment tab the strip closes and its button is released, since links are offered
    // for materials.
    EXPECT_FALSE(v->cbLinkSek->isChecked());
    EXPECT_TRUE(v->pnBottom->isHidden());

    v->TabSet->setCurrentIndex(1);
    SetCurrentRow(v->RmsDbGrid, v->RmsDataSet->LocateKey(1002));
    // The scripted answer stands in for the user's click. No must leave the row in the table,
    // which the count checks before the same deletion is answered with Yes.
    prompts->answers = {q7::BtnNo};
    v->DeleteInput();
    EXPECT_EQ(Int(QStringLiteral("select count(*) from RMS where RMS_ID = 1002")), 1);
    prompts->answers = {q7::BtnYes};
    v->DeleteInput();
    EXPECT_EQ(Int(QStringLiteral("select count(*) from RMS where RMS_ID = 1002")), 0);
    // The list is read again after the deletion, so the key can no longer be found in it.
    EXPECT_EQ(v->RmsDataSet->LocateKey(1002), -1);
    EXPECT_EQ(prompts->boxTexts().last(), QStringLiteral("Usunąć wybrany nakład RMS?"));
    EXPECT_EQ(prompts->boxes.last().defaultButton, q7::BtnYes);

    // A group goes with its inputs after two answers.
    v->cbSort->setCurrentIndex(0);
    emit v->cbSort->activated(0);
    SetCurrentRow(v->HadDBGrid, v->HadDataSet->LocateKey(1002));
    // Two questions come up before the group goes, and both need a Yes.
    prompts->answers = {q7::BtnYes, q7::BtnYes};
    v->DeleteGroup();
    EXPECT_EQ(Int(QStringLiteral("select count(*) from RMS where RMS_HADID = 1002")), 0);
    // "Cement" is the one material group left; "Robotnicy" is labour and was not in this list.
    EXPECT_EQ(v->HadDataSet->RowCount(), 1);
}

TEST_F(RmsWindows, AddThroughTheRegisterAndModifyKeepFlags)
{
    q7::ScriptedPromptsGuard prompts;
    q7::ScriptedModalGuard modal;
    TQ7CRmsView* v = ShowRmsChild(*sql, &mdi, true, 2)->View;
    SetCurrentRow(v->RmsDbGrid, v->RmsDataSet->LocateKey(1001));
    // The new input starts as a copy of the current one, its code open for editing.
    modal.steps << [](QDialog& d) {
        auto& dialog = static_cast<TFQ7CAddRms&>(d);
        EXPECT_TRUE(dialog.edSymbol->isEnabled());
        EXPECT_EQ(dialog.edGroup->text(), QStringLiteral("Cement"));
        // The typed "555-2" is split at the hyphen and the code padded with zeros to seven digits,
        // so the table holds code 0000555 with postfix 2.
        dialog.edSymbol->setText(QStringLiteral("555-2"));
        dialog.edDetails->setText(QStringLiteral("biały"));
        dialog.accept();
    };
    // The step above runs when this call opens its dialog, so the steps must be queued before it.
    v->AddInput();
    EXPECT_EQ(modal.titles, QStringList{QStringLiteral("Dane materiału")});
    const int added = Int(QStringLiteral("select RMS_ID from RMS where RMS_ETO = '0000555' and RMS_PFX = 2"));
    // Asserted because the later checks compare with this id, which means nothing if the row was
    // not written.
    ASSERT_GT(added, 0);
    EXPECT_EQ(v->CurrentInputId(), added);
    // The dialog never touched the flags: 3 comes from input 1001, which the new one was copied
    // from.
    EXPECT_EQ(Int(QStringLiteral("select RMS_FLAGS from RMS where RMS_ETO = '0000555'")), 3);

    modal.steps << [](QDialog& d) {
        auto& dialog = static_cast<TFQ7CAddRms&>(d);
        // On modifying, the code is locked; only the other data of the input can change.
        EXPECT_FALSE(dialog.edSymbol->isEnabled());
        dialog.edDetails->setText(QStringLiteral("szary"));
        dialog.accept();
    };
    v->ModifyInput();
    // The condition includes the new details, so this shows both that the change was stored and
    // that the flags survived it.
    EXPECT_EQ(Int(QStringLiteral("select RMS_FLAGS from RMS where RMS_ETO = '0000555' and RMS_DETAILS = 'szary'")), 3);
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

TEST_F(RmsWindows, InputPickerOkFillsTheInputAndCancelLeavesIt)
{
    q7::ScriptedModalGuard modal;
    TQ7CRmsData data;
    // The key matches input 1003, and the picker is expected to open with that input current.
    data.Key = TRmsCode{20, QStringLiteral("0000900"), 0};
    modal.steps << [](QDialog& d) {
        auto& picker = static_cast<TFQ7CRmsSel&>(d);
        EXPECT_FALSE(picker.View->TabSet->isEnabled());
        EXPECT_EQ(picker.View->CurrentInputId(), 1003);
        picker.accept();
    };
    ASSERT_TRUE(SelectRms(*sql, data, true));
    EXPECT_EQ(modal.titles, QStringList{QStringLiteral("Rejestr nakładów RMS")});
    // Id, unit, flags and name were all unset before; they come from the chosen row.
    EXPECT_EQ(data.RmsId, 1003);
    EXPECT_EQ(data.Unit, 34);
    EXPECT_EQ(data.Flags, 3);
    EXPECT_EQ(data.Name, QStringLiteral("piasek"));

    TQ7CRmsData other;
    other.Key = TRmsCode{20, QStringLiteral("0000123"), 1};
    modal.steps << [](QDialog& d) { d.reject(); };
    EXPECT_FALSE(SelectRms(*sql, other, true));
    // After a cancel the id is still 0 although the key names an existing input, so nothing was
    // copied early.
    EXPECT_EQ(other.RmsId, 0);

    // An input the register lacks opens on the kind's first group.
    TQ7CRmsData missing;
    missing.Key = TRmsCode{20, QStringLiteral("7777777"), 0};
    modal.steps << [](QDialog& d) {
        // An unknown code must not leave the picker empty, otherwise there would be nothing to
        // accept.
        EXPECT_EQ(static_cast<TFQ7CRmsSel&>(d).View->RmsDataSet->RowCount() > 0, true);
        d.accept();
    };
    EXPECT_TRUE(SelectRms(*sql, missing, true));
}

TEST_F(RmsWindows, GroupWindowAndPicker)
{
    TFQ7CHadChild* child = ShowHadChild(*sql, &mdi, true);
    EXPECT_EQ(child->windowTitle(), QStringLiteral("Grupy nakładów RMS"));
    // The second call returns the existing window even though its last argument differs.
    EXPECT_EQ(ShowHadChild(*sql, &mdi, false), child);   // single
    EXPECT_EQ(HadChild(), child);
    EXPECT_FALSE(child->TabSet->isEnabled());
    // The window opens on the materials, which have two groups; labour, chosen below, has one.
    EXPECT_EQ(child->Model()->RowCount(), 2);
    q7test::SaveScreenshot(*child);
    child->SetGroupKind(10);
    EXPECT_EQ(child->Model()->RowCount(), 1);
    // Typing a name locates it as a prefix, letter case ignored.
    child->SetGroupKind(20);
    child->SearchFor(QStringLiteral("CEM"));
    EXPECT_EQ(child->CurrentId(), 1001);

    q7::ScriptedModalGuard modal;
    TQ7CHadData data;
    data.Kind = 20;
    // Written in another letter case than the stored group. The picker must still open on it, and
    // the name that comes back is the stored spelling.
    data.Name = QStringLiteral("CEMENT");
    modal.steps << [](QDialog& d) {
        auto& picker = static_cast<TFQ7CHadSel&>(d);
        EXPECT_EQ(picker.CurrentId(), 1001);
        picker.bnSelect->click();
    };
    ASSERT_TRUE(SelectHad(*sql, data));
    EXPECT_EQ(data.Id, 1001);
    EXPECT_EQ(data.Name, QStringLiteral("Cement"));
    EXPECT_EQ(modal.titles, QStringList{QStringLiteral("Wybór grupy nakładów RMS")});
    EXPECT_EQ(HadChild(), child);   // the picker is no second window
}

TEST_F(RmsWindows, SekRegisterFilterAndPickerPrice)
{
    TFQ7CSek* sek = ShowSek(*sql, &mdi);
    EXPECT_EQ(sek->windowTitle(), QStringLiteral("Rejestr Sekcenbud"));
    TQ7CSekView* v = sek->View;
    // The window opens on materials, so the labour record R-1 is not counted.
    EXPECT_EQ(v->SekDataSet->RowCount(), 2);
    // The comma separates two phrases that must both occur in the name, in any letter case and
    // with Polish letters: "Piasek płukany" has both and "Cement workowany" neither.
    v->edFilter->setText(QStringLiteral("piasek, PŁUK"));
    v->sbFiltered->click();
    EXPECT_EQ(Column(*v->SekDataSet, 3), QStringList{QStringLiteral("Piasek płukany")});
    q7test::SaveScreenshot(*sek);
    v->TabSet->setCurrentIndex(0);
    // The filter stays in force across the change of kind: "Murarz" is labour but contains neither
    // phrase, so nothing is left.
    EXPECT_EQ(v->SekDataSet->RowCount(), 0);

    q7::ScriptedModalGuard modal;
    TQ7CRmsData data;
    // The postfix starts at 5 so that the check below can see it being reset to 0.
    data.Key = TRmsCode{20, QString(), 5};
    TRmsPrice price;
    modal.steps << [](QDialog& d) {
        auto& picker = static_cast<TFQ7CSekSel&>(d);
        // The picker has a view of its own, without the register window's filter. Its rows are
        // ordered by code, so row 1 is S-2.
        SetCurrentRow(picker.View->SekDbGrid, 1);
        picker.accept();
    };
    ASSERT_TRUE(SelectSek(*sql, data, price));
    EXPECT_EQ(data.Key.Code, QStringLiteral("S-2"));
    EXPECT_EQ(data.Key.Number, 0);
    EXPECT_EQ(price, q7::Currency::fromDouble(7.25));
}

TEST_F(RmsWindows, LinkDialogAsksForOtherUnitsAndSwapsButtons)
{
    q7::ScriptedPromptsGuard prompts;
    TQ7CRmsView* v = ShowRmsChild(*sql, &mdi, true, 2)->View;
    SetCurrentRow(v->RmsDbGrid, v->RmsDataSet->LocateKey(1001));
    // The register view is the dialog's host as well as its parent: it supplies the current input
    // and its link.
    TFQ7CRmsLink dialog(*sql, v, v);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Powiązania kodu"));
    // Input 1001 has no link yet, so it can be linked but not unlinked.
    EXPECT_TRUE(dialog.LinkBtn->isEnabled());
    EXPECT_FALSE(dialog.UnLinkBtn->isEnabled());
    EXPECT_EQ(dialog.Sek->SekDataSet->RowCount(), 2);   // materials only

    // Piasek (t) against an input in kg: asked, No links nothing.
    SetCurrentRow(dialog.Sek->SekDbGrid, dialog.Sek->SekDataSet->LocateKey(1002));
    prompts->answers = {q7::BtnNo};
    dialog.LinkBtn->click();
    EXPECT_EQ(prompts->boxTexts(), QStringList{QStringLiteral("Różne jednostki nakładów. Czy mimo to połączyć nakłady?")});
    // The table is checked, not just the buttons, to show that No left no link behind.
    EXPECT_EQ(Int(QStringLiteral("select count(*) from POW")), 0);

    SetCurrentRow(dialog.Sek->SekDbGrid, dialog.Sek->SekDataSet->LocateKey(1001));
    dialog.LinkBtn->click();
    // The count still stands at the one question asked for S-2, so linking S-1 brought up no
    // second box.
    EXPECT_EQ(prompts->boxes.size(), 1);   // equal units: no question
    EXPECT_EQ(Int(QStringLiteral("select POW_SEKID from POW where POW_RMSID = 1001")), 1001);
    // After linking the buttons trade places, and the record's fields show the new link without
    // the dialog being opened again.
    EXPECT_FALSE(dialog.LinkBtn->isEnabled());
    EXPECT_TRUE(dialog.UnLinkBtn->isEnabled());
    EXPECT_EQ(dialog.edSekEto->text(), QStringLiteral("S-1"));
    q7test::SaveScreenshot(dialog);

    dialog.UnLinkBtn->click();
    // Unlinking removes the row from the table, and the input can be linked again at once.
    EXPECT_EQ(Int(QStringLiteral("select count(*) from POW")), 0);
    EXPECT_TRUE(dialog.LinkBtn->isEnabled());
}

TEST_F(RmsWindows, ExportDialogWritesWhereChosenAndImportDialogChecksTheFile)
{
    q7::ScriptedPromptsGuard prompts;
    const QString folder = q7test::freshDir(QStringLiteral("rms-export"));
    TFQ7CRmsRngExp exp(*sql);
    EXPECT_TRUE(exp.leTemplate->text().startsWith(QStringLiteral("RMS (")));
    EXPECT_TRUE(exp.leTemplate->text().endsWith(QStringLiteral(").q7r")));
    // The scripted chooser answers with this path, so the click below opens no real file dialog.
    prompts->files = {folder + QStringLiteral("/wynik.q7r")};
    exp.sbSelect->click();
    EXPECT_EQ(prompts->choosers.last().request.caption, QStringLiteral("Docelowy plik eksportu"));
    exp.cbLinks->setChecked(true);
    ASSERT_TRUE(exp.ExportClick());
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/wynik.q7r")));
    // The buttons are switched off during the export; this checks that they come back after a
    // successful one.
    EXPECT_TRUE(exp.bnExport->isEnabled());
    q7test::SaveScreenshot(exp);

    // The file just exported is the input here, so the writer and the reader are checked against
    // each other.
    TFQ7CRmsImport imp(*sql, folder + QStringLiteral("/wynik.q7r"));
    EXPECT_TRUE(imp.bnImport->isEnabled());
    EXPECT_EQ(imp.Choices.size(), 6);
    EXPECT_TRUE(imp.ImportLinks());
    q7test::SaveScreenshot(imp);

    QFile bare(folder + QStringLiteral("/bez.q7r"));
    ASSERT_TRUE(bare.open(QIODevice::WriteOnly));
    // A readable register file with no data in it: the dialog can be made, but there is nothing to
    // import.
    bare.write("<REJESTR symbol=\"RMS\"></REJESTR>");
    bare.close();
    TFQ7CRmsImport none(*sql, bare.fileName());
    EXPECT_FALSE(none.bnImport->isEnabled());

    // A file that does not read: its box, no dialog.
    q7::ScriptedModalGuard modal;
    // Opening for writing empties the file, so the second content replaces the first and does not
    // follow it.
    ASSERT_TRUE(bare.open(QIODevice::WriteOnly));
    bare.write("<REJESTR><DANE><RMS typ=\"20\" kod=\"x-y\"/></DANE></REJESTR>");
    bare.close();
    prompts->boxes.clear();
    ImportRmsRegister(*sql, bare.fileName());
    // No dialog name was recorded, so the failure was reported before any import dialog was run.
    EXPECT_TRUE(modal.names.isEmpty());
    // Asserted, since the next line takes the first box and needs it to exist.
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_TRUE(prompts->boxTexts().first().contains(QStringLiteral("bez.q7r")));
}

TEST(RmsDivide, HeaderCheck)
{
    q7::ScriptedPromptsGuard prompts;
    struct Case {
        const char* name;
        const char* header;
        // An empty header and one the name begins with, letter case ignored, pass without a
        // question; "Piasek" does not begin the name and is asked about.
        bool asked;
    } cases[] = {{"Cement portlandzki", "", false}, {"Cement portlandzki", "CEMENT", false}, {"Cement portlandzki", "Piasek", true}};
    for (const Case& c : cases) {
        TFQ7CRmsDivide dialog;
        dialog.stRmsName->setText(QString::fromUtf8(c.name));
        dialog.edRmsHeader->setText(QString::fromUtf8(c.header));
        prompts->boxes.clear();
        // The answer is No, so a questioned header must keep the dialog from being accepted; a
        // header that passes never uses the answer.
        prompts->answers = {q7::BtnNo};
        q7test::SaveScreenshot(dialog);
        dialog.accept();
        EXPECT_EQ(!prompts->boxes.isEmpty(), c.asked) << c.header;
        EXPECT_EQ(dialog.result() == QDialog::Accepted, !c.asked) << c.header;
    }
}


TEST(RmsDivide, ProposedHeaderIsTheLongestGroupTheNameBeginsWith)
{
    struct Case {
        const char* name;
        QStringList groups;
        const char* header;
        const char* details;
    } cases[] = {
        {"Cement portlandzki 32,5", {"Cement", "Cement portlandzki", "Piasek"}, "Cement portlandzki", "32,5"},
        {"cement hutniczy", {"CEMENT"}, "cement", "hutniczy"},
        // Only a whole word: otherwise the name's first word.
        {"Cementowy klej", {"Cement"}, "Cementowy", "klej"},
        {"  Żwir płukany  ", {"ŻWIR"}, "Żwir", "płukany"},
        {"Piasek", {}, "Piasek", ""},
        {"", {"Cement"}, "", ""},
    };
    for (const Case& c : cases) {
        // In the first case both "Cement" and "Cement portlandzki" begin the name; the longer one
        // wins and leaves "32,5" as the details. The header keeps the letter case of the name, not
        // of the group, as "cement" against "CEMENT" shows.
        const TQ7CNameSplit split = ProposeNameSplit(QString::fromUtf8(c.name), c.groups);
        EXPECT_EQ(split.Header, QString::fromUtf8(c.header)) << c.name;
        EXPECT_EQ(split.Details, QString::fromUtf8(c.details)) << c.name;
    }
}

// The check walks the inputs kept whole (in no group, or in a group whose name begins with
// "*"): OK files each under the header's group of its kind with the new details, keeping its
// flags and state; Anuluj leaves it and asks whether to end the check.
TEST_F(RmsWindows, NameSplitCheckFilesWholeNamesUnderTheirGroups)
{
    // Written out in full because Input always sets a group and flags 3: this row needs no group,
    // flags 5 and a state, so that keeping them can be checked.
    Exec("insert into RMS (RMS_ID, RMS_TYPE, RMS_ETO, RMS_PFX, RMS_UNIT, RMS_DETAILS, RMS_FLAGS, RMS_STATE) values (?, ?, ?, ?, ?, ?, ?, ?)",
         {I(1005), I(20), S("0000950"), I(0), I(33), S("Cement portlandzki 42,5"), I(5), S("U")});
    // Goes into the asterisk group, where input 1003 from SetUp already is. With the two rows that
    // have no group this makes four names to check.
    Input(1006, 20, "0000960", 2, 34, "Żwir płukany 2-8 mm", 1002);
    Exec("insert into RMS (RMS_ID, RMS_TYPE, RMS_ETO, RMS_PFX, RMS_UNIT, RMS_DETAILS, RMS_FLAGS, RMS_STATE) values (?, ?, ?, ?, ?, ?, ?, ?)",
         {I(1007), I(40), S("00100"), I(0), I(33), S("Koparka gąsienicowa"), I(0), S("U")});
    q7::ScriptedPromptsGuard prompts;
    q7::ScriptedModalGuard modal;
    QStringList shown;
    auto look = [&](QDialog& d) -> TFQ7CRmsDivide& {
        // The cast to a reference throws if some other dialog comes up, so a wrong window fails
        // the test here.
        auto& dialog = dynamic_cast<TFQ7CRmsDivide&>(d);
        // Records what the dialog proposes before the step changes anything: name, code, old
        // details, header and new details.
        shown << QStringList{dialog.stRmsName->text(), dialog.edEto->text(), dialog.edOld->text(), dialog.edRmsHeader->text(),
                             dialog.edRmsDetails->text()}
                     .join(u'|');
        q7test::SaveScreenshot(dialog);
        return dialog;
    };
    // One step for each dialog, in the order the inputs come up; the two rejected ones also use up
    // the two scripted answers below.
    modal.steps = {
        [&](QDialog& d) {
            look(d);
            d.reject();   // left as it is; the check goes on (No)
        },
        [&](QDialog& d) {
            look(d);
            d.accept();   // as proposed
        },
        [&](QDialog& d) {
            TFQ7CRmsDivide& dialog = look(d);
            // The proposal was "Żwir" with "płukany 2-8 mm". The user moves the split by one word,
            // to a header that has no group yet.
            dialog.edRmsHeader->setText(QStringLiteral("Żwir płukany"));
            dialog.edRmsDetails->setText(QStringLiteral("2-8 mm"));
            d.accept();
        },
        [&](QDialog& d) {
            look(d);
            d.reject();   // and the check ends (Yes)
        },
    };
    // Answers to the question whether to end the check: No after the first rejection lets it go
    // on, Yes after the last one stops it.
    prompts->answers = {q7::BtnNo, q7::BtnYes};
    // The result counts the inputs filed, not the dialogs shown: two accepted of four.
    EXPECT_EQ(CheckRmsNameSplits(*sql), 2);
    // Materials come in order of code and the equipment last. "piasek" is a single word, so all of
    // it is proposed as the header and the details stay empty.
    EXPECT_EQ(shown, (QStringList{"piasek|0000900-0|piasek|piasek|", "Cement portlandzki 42,5|0000950-0|Cement portlandzki 42,5|Cement|portlandzki 42,5",
                                  "Żwir płukany 2-8 mm|0000960-2|Żwir płukany 2-8 mm|Żwir|płukany 2-8 mm",
                                  "Koparka gąsienicowa|00100-0|Koparka gąsienicowa|Koparka|gąsienicowa"}));
    EXPECT_EQ(prompts->boxTexts(), (QStringList{"Zakończyć sprawdzanie podziału nazw nakładów?", "Zakończyć sprawdzanie podziału nazw nakładów?",
                                                "Zmieniono podział nazwy nakładów: 2 z 4."}));
    // Filed under the group of the header, flags and state kept; a new group for a new header.
    EXPECT_EQ(Int(QStringLiteral("select count(*) from RMS where RMS_ID = 1005 and RMS_HADID = 1001 and RMS_DETAILS = 'portlandzki 42,5' "
                                 "and RMS_FLAGS = 5 and RMS_STATE = 'U' and RMS_UNIT = 33")),
              1);
    // The new group's id is not known in advance, so the input is joined to its group; the kind
    // shows that it was made among the materials.
    EXPECT_EQ(Int(QStringLiteral("select count(*) from RMS join HAD on HAD_ID = RMS_HADID where RMS_ID = 1006 and HAD_TYPE = 20 "
                                 "and RMS_DETAILS = '2-8 mm' and RMS_PFX = 2 and RMS_FLAGS = 3")),
              1);
    EXPECT_EQ(Int(QStringLiteral("select count(*) from HAD where HAD_TYPE = 20 and HAD_NAME = 'Żwir płukany'")), 1);
    // A rejected input keeps its null group and its whole name.
    EXPECT_EQ(Int(QStringLiteral("select count(*) from RMS where RMS_ID = 1007 and RMS_HADID is null and RMS_DETAILS = 'Koparka gąsienicowa'")), 1);
    EXPECT_EQ(Int(QStringLiteral("select count(*) from RMS where RMS_ID = 1003 and RMS_HADID = 1002 and RMS_DETAILS = 'piasek'")), 1);

    // Nothing kept whole is left but what the user left: the next check offers those two.
    modal.steps = {[](QDialog& d) { d.reject(); }};
    // The earlier boxes are cleared and fresh answers given, so the second run does not depend on
    // leftovers of the first.
    prompts->boxes.clear();
    prompts->answers = {q7::BtnYes};
    EXPECT_EQ(CheckRmsNameSplits(*sql), 0);
    // Four dialogs from the first run and one from the second: two inputs are still whole, but Yes
    // after the first rejection ends the check before the other comes up.
    EXPECT_EQ(modal.names.size(), 5);
}

TEST_F(RmsWindows, NameSplitCheckWithNothingKeptWholeSaysSo)
{
    // Removes the one input of the asterisk group. Those left are in "Cement" and "Robotnicy", so
    // none counts as kept whole.
    Exec(QStringLiteral("delete from RMS where RMS_HADID = 1002"));
    q7::ScriptedPromptsGuard prompts;
    q7::ScriptedModalGuard modal;
    EXPECT_EQ(CheckRmsNameSplits(*sql), 0);
    // No dialog is run; the single box tells the user that the names are already divided.
    EXPECT_TRUE(modal.names.isEmpty());
    EXPECT_EQ(prompts->boxTexts(), QStringList{QStringLiteral("Wszystkie nakłady rejestru mają nazwę podzieloną na grupę i szczegóły.")});
}

}
