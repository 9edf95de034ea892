// "Dane współczynnika": what OK refuses, and where a new or edited record goes.
#include "Q7CCoefAdd.h"
#include "dlgtest.h"

#include <Q7CData.h>
#include <Q7CLimits.h>
#include <q7/exception.h>
#include <q7/prompts.h>

#include <QCheckBox>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

// The tests drive a live coefficient dialog over a list that SetUp seeds with one record. SetIndex
// loads a record into the widgets, or prepares a new one when given -1; a test then changes
// widgets found by object name and calls accept(). That call either raises a message box, which
// the scripted prompts collect for inspection, or writes to the list and closes the dialog. The
// dialog works on the fixture's list through a plain pointer, so the results are read straight
// from coefs.
class CoefDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        TQ7CCoefRec first;
        first.Description = QStringLiteral("zima");
        first.Table = QStringLiteral("T1");
        first.Value = 1.25;
        first.Flags = CoefR | CoefS;
        coefs.Add(first);
        dialog.Coefs = &coefs;
        dialog.show();
    }
    // The name must match an object name inside the dialog: findChild gives null for an unknown
    // one, and the callers dereference the result directly.
    QCheckBox* box(const char* name) { return dialog.findChild<QCheckBox*>(QLatin1String(name)); }
    QLineEdit* edit(const char* name) { return dialog.findChild<QLineEdit*>(QLatin1String(name)); }

    q7::ScriptedPromptsGuard prompts;
    TQ7Data data;
    // Declared after data, whose address it takes, and before dialog, which points at it;
    // destruction runs in reverse, so the dialog goes first.
    TQ7CCoefs coefs{&data};
    TFQ7CCoefAdd dialog;
};

struct RefusalCase {
    const char* name;
    bool r, m, s;
    const char* value;
    const char* message;
    const char* focus;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class CoefRefusals : public CoefDialog, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CoefRefusals, OkRefusesAndStaysOpen)
{
    const RefusalCase& c = GetParam();
    // The focus check below needs an active window, because QApplication::focusWidget() is null
    // without one.
    dlgtest::Activate(dialog);
    dialog.SetIndex(-1);
    box("cbR")->setChecked(c.r);
    box("cbM")->setChecked(c.m);
    box("cbS")->setChecked(c.s);
    edit("edValue")->setText(QString::fromUtf8(c.value));
    dialog.accept();
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(prompts->boxes.first().text, QString::fromUtf8(c.message));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QLatin1String(c.focus));
    // The refused entry left the list alone: only the seeded record is there.
    EXPECT_EQ(coefs.GetCount(), 1);
    // Cancel checks nothing.
    dialog.reject();
    EXPECT_EQ(prompts->boxes.size(), 1);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

// Each row breaks one rule only. NoKind carries the valid number 1,2, so the missing kind is the
// sole cause; NotANumber has a kind ticked, and its trailing x shows that a valid beginning is not
// enough.
INSTANTIATE_TEST_SUITE_P(
    Cases, CoefRefusals,
    ::testing::Values(RefusalCase{"NoKind", false, false, false, "1,2", "Nie wybrano żadnego rodzaju nakładów", "cbR"},
                      RefusalCase{"NotANumber", true, false, false, "1,2x",
                                  "'1,2x' nie jest poprawną wartością liczbową", "edValue"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CoefDialog, ANewRecordIsAppended)
{
    dialog.SetIndex(-1);
    // All three boxes are set explicitly, so the expected flags do not depend on how a new record
    // starts out.
    box("cbR")->setChecked(false);
    box("cbM")->setChecked(true);
    box("cbS")->setChecked(false);
    edit("edValue")->setText(QStringLiteral("1,15"));
    edit("edTable")->setText(QStringLiteral("T7"));
    edit("edDesc")->setText(QStringLiteral("wysokość"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(coefs.GetCount(), 2);
    // The index moves from -1 to the position of the appended record.
    EXPECT_EQ(dialog.Index(), 1);
    const TQ7CCoefRec& rec = coefs.Get(1);
    EXPECT_EQ(rec.Flags, CoefM);
    EXPECT_NEAR(rec.Value, 1.15, 1e-10);
    EXPECT_EQ(rec.Table, QStringLiteral("T7"));
    EXPECT_EQ(rec.Description, QStringLiteral("wysokość"));
    EXPECT_EQ(coefs.Get(0).Description, QStringLiteral("zima"));
}

TEST_F(CoefDialog, AnEditedRecordIsReplacedInPlace)
{
    dialog.SetIndex(0);
    EXPECT_TRUE(box("cbR")->isChecked());
    EXPECT_FALSE(box("cbM")->isChecked());
    EXPECT_TRUE(box("cbS")->isChecked());
    EXPECT_EQ(edit("edValue")->text(), QStringLiteral("1,25"));
    EXPECT_EQ(edit("edTable")->text(), QStringLiteral("T1"));
    EXPECT_EQ(edit("edDesc")->text(), QStringLiteral("zima"));
    EXPECT_EQ(edit("edDesc")->maxLength(), 255);
    box("cbS")->setChecked(false);
    // A dot is accepted as the decimal separator too, although the field showed 1,25 with a comma.
    edit("edValue")->setText(QStringLiteral("2.5"));
    dialog.accept();
    ASSERT_EQ(coefs.GetCount(), 1);
    EXPECT_EQ(dialog.Index(), 0);
    EXPECT_EQ(coefs.Get(0).Flags, CoefR);
    EXPECT_DOUBLE_EQ(coefs.Get(0).Value, 2.5);
}

// A coefficient as the estimate file gives it back (4 decimals, at the precision of its field),
// opened and confirmed with OK as it stands, is the coefficient it was. From 1 000 on the field
// shows it with the hard spaces of a Polish desktop between its thousands, which OK refused as
// no number.
TEST_F(CoefDialog, ACoefficientTheFileKeepsIsTheSameOnceConfirmed)
{
    for (const double file : {1.2345, 0.0001, -0.5, 1000.0, 1234.5678, -98765.4321, 1234567.1235, 1.7e38,
                              -1.79769313486231e308}) {
        SCOPED_TRACE(file);
        // The expected value is the coefficient after KeptCoefficient, not the literal, since that
        // is what a loaded record would hold.
        const double kept = KeptCoefficient(file);
        coefs.Put(0, TQ7CCoefRec{QStringLiteral("zima"), QStringLiteral("T1"), kept, CoefR});
        // Boxes accumulate across rounds, so without this one refusal would fail every later value
        // as well.
        prompts->boxes.clear();
        dialog.SetIndex(0);
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_TRUE(prompts->boxes.isEmpty()) << prompts->boxTexts().join(u'|').toStdString();
        ASSERT_EQ(coefs.GetCount(), 1);
        // Exact equality on purpose: the trip from double to field text and back must not change
        // the value at all.
        EXPECT_EQ(coefs.Get(0).Value, kept) << edit("edValue")->text().toStdString();
        // Accepting hid the dialog; the next round starts with it open again.
        dialog.show();
    }
}

TEST_F(CoefDialog, ShowingARecordNeedsTheList)
{
    // A separate dialog whose Coefs is never assigned, unlike the fixture's.
    TFQ7CCoefAdd other;
    try {
        other.SetIndex(0);
        FAIL() << "shown";
    } catch (const q7::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Nie przypisano listy współczynników"));
    }
}

}
