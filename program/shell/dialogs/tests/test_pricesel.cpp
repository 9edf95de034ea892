// The price-list chooser and the new-price-list dialog over a real database (embedded engine).
#include "Q7CPriceSel.h"
#include "dlgtest.h"

#include <Q7CDataSql.h>
#include <Q7CPriceData.h>
#include <dbtestenv.h>
#include <q7/modal.h>
#include <q7/prompts.h>
#include <testenv.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// The tests share one database, opened once for the suite, and each starts with an empty table of
// price lists.
class PriceLists : public ::testing::Test {
protected:
    static inline std::unique_ptr<TFQ7CDataSql> sql;

    static void SetUpTestSuite()
    {
        sql = dbtest::OpenShippedDatabase(QStringLiteral("pricelists"));
        ASSERT_TRUE(sql);
    }
    // Closes the database when the suite ends instead of leaving it to the destruction of static
    // objects at program exit.
    static void TearDownTestSuite() { sql.reset(); }

    void SetUp() override
    {
        // Checked again for each test because the next line dereferences the pointer.
        ASSERT_TRUE(sql);
        // Rows left by an earlier test would upset the counts and the expected list contents, so
        // the order of the tests must not matter.
        dbtest::Exec(*sql, QStringLiteral("delete from CRG"));
    }

    static int Count(const QString& symbol)
    {
        // The symbol is bound as a parameter, so one with a quote, such as AB'C, needs no
        // escaping.
        return dbtest::QueryInt(sql->Q7CDatabase, QStringLiteral("select count(*) from CRG where CRG_SYMBOL = ?"),
                                {TFbParam::String(symbol)});
    }
    static QStringList Items(const QListWidget& list)
    {
        QStringList out;
        for (int i = 0; i < list.count(); ++i)
            out << list.item(i)->text();
        return out;
    }

    // As a member it is new for each test, so the recorded boxes start out empty.
    q7::ScriptedPromptsGuard prompts;
};

// Either refused or stored is filled: a case with a message stores nothing, and its stored field
// is not read.
struct NewCase {
    const char* name;
    const char* existing;   // a list made first, or empty
    const char* symbol;
    const char* description;
    const char* refused;    // the box, or empty when stored
    const char* stored;     // CRG_SYMBOL stored
};

void PrintTo(const NewCase& c, std::ostream* os) { *os << c.name; }

class NewPriceList : public PriceLists, public ::testing::WithParamInterface<NewCase> {};

TEST_P(NewPriceList, SymbolRules)
{
    const NewCase& c = GetParam();
    if (*c.existing)
        sql->InsertPriceList(QString::fromUtf8(c.existing), QStringLiteral("pierwszy"));
    TFQ7CAddPrc dialog(*sql);
    dlgtest::Activate(dialog);
    auto* symbol = dialog.findChild<QLineEdit*>(QStringLiteral("edPrcSymbol"));
    // QLineEdit applies its maximum length to text set by the program too, so the limits hold for
    // more than typing.
    EXPECT_EQ(symbol->maxLength(), 20);
    EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("edPrcName"))->maxLength(), 128);
    symbol->setText(QString::fromUtf8(c.symbol));
    dialog.findChild<QLineEdit*>(QStringLiteral("edPrcName"))->setText(QString::fromUtf8(c.description));
    dialog.findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
    if (*c.refused) {
        ASSERT_EQ(prompts->boxes.size(), 1);
        EXPECT_EQ(prompts->boxes.first().text, QString::fromUtf8(c.refused));
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(QApplication::focusWidget(), symbol);
        // A refused OK must add no row at all: the table holds the one list made beforehand, or
        // nothing.
        EXPECT_EQ(dbtest::QueryInt(sql->Q7CDatabase, QStringLiteral("select count(*) from CRG")), *c.existing ? 1 : 0);
    } else {
        EXPECT_TRUE(prompts->boxes.isEmpty());
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(Count(QString::fromUtf8(c.stored)), 1);
        // The description is stored without outer blanks and in capitals, like the symbol: "
        // Cennik 'A' " becomes "CENNIK 'A'".
        EXPECT_EQ(dbtest::QueryInt(sql->Q7CDatabase,
                                   QStringLiteral("select count(*) from CRG where CRG_SYMBOL = ? and CRG_NAME = ?"),
                                   {TFbParam::String(QString::fromUtf8(c.stored)),
                                    TFbParam::String(QString::fromUtf8(c.description).trimmed().toUpper())}),
                  1);
    }
}

// Symbols are compared in their stored form, trimmed and in capitals, so " Ab " meets the existing
// "AB" and three blanks count as empty. "żwir" must become "ŻWIR", which needs capitals beyond
// ASCII.
INSTANTIATE_TEST_SUITE_P(
    Cases, NewPriceList,
    ::testing::Values(NewCase{"QuoteAndBlanks", "", " ab'c ", " Cennik 'A' ", "", "AB'C"},
                      NewCase{"Polish", "", "żwir", "Łódź", "", "ŻWIR"},
                      NewCase{"TakenOtherCase", "AB", "ab", "drugi", "Jest już cennik o takim symbolu", ""},
                      NewCase{"TakenWithBlanks", "AB", " Ab ", "", "Jest już cennik o takim symbolu", ""},
                      NewCase{"Empty", "", "   ", "opis", "Symbol cennika nie może być pusty", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PriceLists, CancelChecksNothing)
{
    // The symbol is left empty, which OK would refuse, so the lack of a box shows that closing by
    // reject skips the check.
    TFQ7CAddPrc dialog(*sql);
    dialog.show();
    dialog.reject();
    EXPECT_TRUE(prompts->boxes.isEmpty());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(PriceLists, SelectIsOffUntilAClickAndOkNeedsAnEntry)
{
    sql->InsertPriceList(QStringLiteral("WAR"), QString());
    sql->InsertPriceList(QStringLiteral("KRK"), QString());
    TQ7CSqlPriceData store(*sql);
    store.LoadPriceLists();
    TFQ7CPriceSel chooser(store, *sql);
    dlgtest::Activate(chooser);
    auto* list = chooser.findChild<QListWidget*>(QStringLiteral("lvPrices"));
    auto* select = chooser.findChild<QPushButton*>(QStringLiteral("btnSelect"));
    // The lists were added as WAR, then KRK, so the expected order comes from sorting by symbol.
    EXPECT_EQ(Items(*list), (QStringList{"KRK", "WAR"}));
    EXPECT_FALSE(select->isEnabled());
    EXPECT_TRUE(select->isDefault());
    // OK (Enter) with nothing selected does not close.
    chooser.accept();
    EXPECT_TRUE(chooser.isVisible());
    list->setCurrentRow(1);
    // setCurrentRow does not emit itemClicked, and the button waits for that click, so the signal
    // is sent by hand.
    emit list->itemClicked(list->item(1));
    EXPECT_TRUE(select->isEnabled());
    select->click();
    EXPECT_FALSE(chooser.isVisible());
    EXPECT_EQ(chooser.result(), QDialog::Accepted);
    EXPECT_EQ(chooser.Symbol(), QStringLiteral("WAR"));
}

TEST_F(PriceLists, NewListShowsInSymbolOrderAndCanBeChosen)
{
    sql->InsertPriceList(QStringLiteral("AA"), QString());
    sql->InsertPriceList(QStringLiteral("CC"), QString());
    TQ7CSqlPriceData store(*sql);
    store.LoadPriceLists();
    // Each dialog that opens takes the next step. The second one opens inside the first step,
    // through btnNew, so the steps stand in the order of opening, not of closing.
    q7::ScriptedModalGuard modal;
    // The chooser, then the new-list dialog opened from it.
    modal.steps << [](QDialog& chooser) {
        // The click returns only after the new-list dialog has closed, so BB can be expected in
        // the list right away.
        chooser.findChild<QPushButton*>(QStringLiteral("btnNew"))->click();
        auto* list = chooser.findChild<QListWidget*>(QStringLiteral("lvPrices"));
        EXPECT_EQ(Items(*list), (QStringList{"AA", "BB", "CC"}));
        list->setCurrentRow(1);
        emit list->itemClicked(list->item(1));
        chooser.accept();
    };
    modal.steps << [](QDialog& add) {
        add.findChild<QLineEdit*>(QStringLiteral("edPrcSymbol"))->setText(QStringLiteral("bb"));
        add.accept();
    };
    QString symbol;
    EXPECT_TRUE(SelectPriceList(store, *sql, symbol));
    EXPECT_EQ(symbol, QStringLiteral("BB"));
    EXPECT_EQ(modal.titles, (QStringList{QStringLiteral("Lista cenników"), QStringLiteral("Parametry cennika (bazy cenowej)")}));
    // The look-up ignores case: "bb" finds the list stored as "BB".
    EXPECT_EQ(store.IndexOfPriceList(QStringLiteral("bb")) >= 0, true);
    // The known lists keep their positions.
    EXPECT_EQ(store.IndexOfPriceList(QStringLiteral("AA")), 0);
    // CC stays at 1 although BB is shown before it, so an index held from before the insertion
    // still means the same list.
    EXPECT_EQ(store.IndexOfPriceList(QStringLiteral("CC")), 1);
}

TEST_F(PriceLists, ACancelledChooserAnswersFalse)
{
    TQ7CSqlPriceData store(*sql);
    // No step is scripted, so the chooser ends as cancelled, and the caller's symbol must come
    // back untouched.
    q7::ScriptedModalGuard modal;
    QString symbol = QStringLiteral("bez zmian");
    EXPECT_FALSE(SelectPriceList(store, *sql, symbol));
    EXPECT_EQ(symbol, QStringLiteral("bez zmian"));
}

}
