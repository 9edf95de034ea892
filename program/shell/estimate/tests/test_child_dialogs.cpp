/*
 * Runs the real merge and coefficient dialogs without a user. Each test queues a step in a
 * scripted modal guard, then makes the call that opens a dialog; the step fills the fields and
 * accepts while that call is still waiting, so it must be queued first. Two tests call the
 * services directly, the others build a main frame of their own around them and go through an
 * estimate window's coefficient page.
 */
#include "Q7CChildDialogs.h"
#include "childtest.h"

#include <Q7CCoefPanel.h>
#include <Q7CPosPanel.h>
#include <Q7CMerge.h>
#include <q7/modal.h>

#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>

// The program's services open the real dialogs; a test fills them through the modal runner.
TEST(DialogServices, MergeAnswersTheChosenFileAndDescriptionOrNothing)
{
    const QString file = q7test::freshDir(QStringLiteral("DialogServicesMerge")) + QStringLiteral("/inny.q7x");
    {
        // The inner block closes the file, so its content is on disk before the dialog is given
        // the name.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<KOSZTORYS/>");
    }
    TQ7CDialogServices services;
    q7::ScriptedPromptsGuard prompts;
    {
        q7::ScriptedModalGuard modal;
        modal.steps.append([&](QDialog& d) {
            // The cast is unchecked and relies on the merge dialog being the one that opens; the
            // recorded names confirm that only afterwards.
            auto& merge = static_cast<TFQ7CMerge&>(d);
            merge.edFileName->setText(file);
            merge.rbAppend->setChecked(true);
            d.accept();
        });
        const std::optional<TQ7CMergeChoice> choice = services.AskMerge();
        ASSERT_TRUE(choice.has_value());
        EXPECT_EQ(choice->FileName, file);
        EXPECT_EQ(choice->Text, TQ7CMergeText::Append);
        EXPECT_EQ(modal.names, QStringList{QStringLiteral("FQ7CMerge")});
    }
    {
        q7::ScriptedModalGuard modal;   // no step: the dialog is cancelled
        EXPECT_FALSE(services.AskMerge().has_value());
    }
}

TEST(DialogServices, CoefficientDialogEditsACopyAndAnswersTheRecord)
{
    TQ7CCoefs coefs(nullptr);
    coefs.Add({QStringLiteral("wysokość"), QStringLiteral("01"), 1.5, CoefR});
    TQ7CDialogServices services;
    q7::ScriptedPromptsGuard prompts;
    q7::ScriptedModalGuard modal;
    // One step serves one dialog: the first EditCoef uses it up, so the second call finds none and
    // is cancelled.
    modal.steps.append([](QDialog& d) {
        d.findChild<QLineEdit*>(QStringLiteral("edValue"))->setText(QStringLiteral("2,5"));
        d.accept();
    });
    const std::optional<TQ7CCoefRec> rec = services.CoefEditor()->EditCoef(coefs, 0);
    ASSERT_TRUE(rec.has_value());
    EXPECT_DOUBLE_EQ(rec->Value, 2.5);
    EXPECT_EQ(rec->Flags, CoefR);
    EXPECT_EQ(rec->Description, QStringLiteral("wysokość"));
    // The page stores the answer; the dialog left the list alone.
    EXPECT_DOUBLE_EQ(coefs.Get(0).Value, 1.5);
    EXPECT_EQ(coefs.GetCount(), 1);
    // Cancelled: nothing.
    EXPECT_FALSE(services.CoefEditor()->EditCoef(coefs, -1).has_value());
}

class DialogServicesWindow : public childtest::ChildTest {};

TEST_F(DialogServicesWindow, TheWindowsCoefficientPageUsesTheServicesEditor)
{
    auto real = std::make_shared<TQ7CDialogServices>();
    TFQ7CMain frame(nullptr, EstimateWindowFactory(real));
    frame.NewsCheckOnShow = false;
    auto* w = static_cast<TMDIChild*>(frame.OpenEstimateFile(QString()));
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->PosPanel(), nullptr);
    // Compares pointers: the page must hold the very editor object that the services hand out.
    EXPECT_EQ(w->PosPanel()->Coefs->Editor, real->CoefEditor());
    w->Data().SetModified(false);
}

// "&Dodaj współcznnik" of the coefficient page with a value that is no number: the dialog says so
// in Polish, as the program's other number fields do, and stays open for the value.
TEST_F(DialogServicesWindow, ACoefficientThatIsNoNumberIsToldInPolish)
{
    auto real = std::make_shared<TQ7CDialogServices>();
    TFQ7CMain frame(nullptr, EstimateWindowFactory(real));
    frame.NewsCheckOnShow = false;
    auto* w = static_cast<TMDIChild*>(frame.OpenEstimateFile(QString()));
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->CurNode(), nullptr);
    q7::ScriptedModalGuard modal;
    QStringList refused;
    modal.steps.append([&](QDialog& d) {
        auto* value = d.findChild<QLineEdit*>(QStringLiteral("edValue"));
        value->setText(QStringLiteral("1,2x"));
        d.accept();
        // Read between the two accepts, so the list holds only what the first one, with "1,2x",
        // brought up.
        for (const q7::MessageBoxRequest& r : prompts->boxes)
            refused << r.text;
        // A QDialog's result starts as Rejected, so a refused accept leaves it there; Accepted
        // would mean the dialog had taken the text.
        EXPECT_EQ(d.result(), QDialog::Rejected);
        value->setText(QStringLiteral("1,5"));
        d.accept();
    });
    TQ7CCoefPanel* coefs = w->PosPanel()->Coefs;
    coefs->UpdateMenu();
    // Triggering a disabled QAction does nothing, and the step would then never run.
    ASSERT_TRUE(coefs->AddAction()->isEnabled());
    coefs->AddAction()->trigger();
    EXPECT_EQ(refused, QStringList{QStringLiteral("'1,2x' nie jest poprawną wartością liczbową")});
    // Two accepts give one record: "1,2x" added nothing, "1,5" was stored as 1.5.
    ASSERT_EQ(w->CurNode()->Coefs->GetCount(), 1);
    EXPECT_DOUBLE_EQ(w->CurNode()->Coefs->Get(0).Value, 1.5);
    w->Data().SetModified(false);
}
