// The tabs "RMS" and "Cenniki": the input cache by kind, sorted and searched as the user types,
// list prices typed into the grid for every input of the code, fixed prices, the pop-up menu and
// the link panel; the attached price lists, their modes, attaching through the chooser and
// detaching.
#include "rmstest.h"

#include <q7/registry.h>
#include <unwritablesettings.h>

#include <sys/stat.h>

using namespace childtest;

TEST_F(RmsTab, TheCacheShowsEachKindWithAColumnPerAttachedListAndEmptyCellsForMissingPrices)
{
    TMDIChild* w = OpenRms();
    ASSERT_NE(w, nullptr);
    TQ7CRmsPage* page = w->RmsPage();
    EXPECT_EQ(page->SortBox()->currentText(), QStringLiteral("Kod ETO nakładu"));
    ASSERT_EQ(Model(w)->columnCount(), 9);
    QStringList titles;
    for (int c = 0; c < Model(w)->columnCount(); ++c)
        titles << Model(w)->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(titles, (QStringList{"Kod ETO", "R", "L", "J.m.", "Ilość", "Cena", "Nazwa nakładu", "CEN1", "CEN2"}));

    page->ShowKind(1);
    EXPECT_EQ(page->KindTabs()->currentIndex(), 1);
    EXPECT_EQ(CurrentRow(w), 0);
    QStringList codes;
    for (int r = 0; r < Model(w)->rowCount(); ++r)
        codes << Model(w)->Row(r).Code;
    EXPECT_EQ(codes, (QStringList{"1200000-0", "1200000-0", "1300000-0", "1400000-0", "1500000-0"}));
    EXPECT_TRUE(Model(w)->Row(1).RowPriced);
    const int cement = RowOf(w, QStringLiteral("1200000"));
    EXPECT_EQ(Cell(w, cement, TQ7CRmsCacheModel::ColName), QStringLiteral("Cement portlandzki"));
    EXPECT_EQ(Cell(w, cement, TQ7CRmsCacheModel::ColLocal), QStringLiteral("1"));
    EXPECT_EQ(Cell(w, cement, TQ7CRmsCacheModel::ColQnt), QStringLiteral("2"));
    EXPECT_EQ(Cell(w, RowOf(w, QStringLiteral("1200000"), true), TQ7CRmsCacheModel::ColQnt), QStringLiteral("3"));
    EXPECT_EQ(Cell(w, cement, TQ7CRmsCacheModel::ColPrice), QStringLiteral("12,50"));
    EXPECT_EQ(Cell(w, cement, TQ7CRmsCacheModel::ColFirstList), QStringLiteral("12,50"));
    EXPECT_EQ(Cell(w, cement, TQ7CRmsCacheModel::ColFirstList + 1), QStringLiteral("11,00"));
    // Sand has no price in the first list: an empty cell, no number.
    const int sand = RowOf(w, QStringLiteral("1300000"));
    EXPECT_EQ(Cell(w, sand, TQ7CRmsCacheModel::ColFirstList), QString());
    EXPECT_EQ(Cell(w, sand, TQ7CRmsCacheModel::ColFirstList + 1), QStringLiteral("3,00"));
    EXPECT_EQ(Cell(w, RowOf(w, QStringLiteral("1500000")), TQ7CRmsCacheModel::ColLocal), QStringLiteral("3"));

    page->ShowKind(2);
    ASSERT_EQ(Model(w)->rowCount(), 1);
    EXPECT_EQ(Cell(w, 0, TQ7CRmsCacheModel::ColCode), QStringLiteral("10101-0"));
    // Another tab than the three is refused.
    page->ShowKind(3);
    EXPECT_EQ(Model(w)->Kind(), 40);
    page->ShowKind(1);
    q7test::SaveScreenshot(*main, QStringLiteral("rms"));

    // Without lists: seven columns.
    TMDIChild* bare = Open(WriteEstimate({}, QStringLiteral("bez")));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(Model(bare)->columnCount(), 7);
    EXPECT_EQ(bare->PricesPage()->lvPrices->topLevelItemCount(), 0);
    EXPECT_TRUE(prompts->boxes.isEmpty()) << S(Boxes().join(u'|'));
}

TEST_F(RmsTab, TypingSearchesByTheOrderShown)
{
    TMDIChild* w = OpenRms();
    ASSERT_NE(w, nullptr);
    TQ7CRmsPage* page = w->RmsPage();
    const struct {
        int tab, order;
        const char* typed;
        const char* code;   // the input made current; empty: the grid stays on its row
    } cases[] = {
        {1, 1, "12", "1200000"},   // padded with zeros to the materials' seven
        {1, 1, "13", "1300000"},
        {1, 1, "120", "1200000"},
        {1, 1, "1", ""},           // 1000000: none
        {0, 1, "12", "120"},       // labour: three
        {2, 1, "101", ""},         // equipment: 10100, none
        {1, 2, "pia", "1300000"},  // name prefix, letter case ignored
        {1, 2, "CEMENT P", "1200000"},
        {1, 2, "żwir", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        page->ShowKind(c.tab);
        page->SetOrder(c.order);
        // On the last row of the name column: a cell that takes no typing starts the search.
        page->SetCurrentRow(Model(w)->rowCount() - 1);
        page->Grid()->setCurrentIndex(Model(w)->index(Model(w)->rowCount() - 1, TQ7CRmsCacheModel::ColName));
        const int before = CurrentRow(w);
        Type(w, QString::fromUtf8(c.typed));
        if (*c.code)
            EXPECT_EQ(Model(w)->Row(CurrentRow(w)).Key.Code, QString::fromLatin1(c.code));
        else
            EXPECT_EQ(CurrentRow(w), before);
        EXPECT_FALSE(page->Grid()->Editing());
        page->Grid()->setFocus();
    }
    // By number: the internal number of the sand.
    page->ShowKind(1);
    page->SetOrder(0);
    const int32_t sand = Cached(w, 20, QStringLiteral("1300000"))->RmsInternal;
    page->SetCurrentRow(0);
    Type(w, QString::number(sand));
    EXPECT_EQ(Model(w)->Row(CurrentRow(w)).Key.Code, QStringLiteral("1300000"));
    // The order changes; the current input stays current.
    page->SetOrder(2);
    EXPECT_EQ(Model(w)->Row(CurrentRow(w)).Key.Code, QStringLiteral("1300000"));
    EXPECT_TRUE(prompts->boxes.isEmpty()) << S(Boxes().join(u'|'));
}

TEST_F(RmsTab, OnlyListPricesTakeTypingAndAPostReachesEveryInputOfTheCode)
{
    TMDIChild* w = OpenRms();
    ASSERT_NE(w, nullptr);
    TQ7CRmsPage* page = w->RmsPage();
    page->ShowKind(1);
    const int cement = RowOf(w, QStringLiteral("1200000"));
    // Name and quantity: no editor, whatever is typed or pressed.
    for (int column : {int(TQ7CRmsCacheModel::ColName), int(TQ7CRmsCacheModel::ColQnt), int(TQ7CRmsCacheModel::ColPrice)}) {
        SCOPED_TRACE(column);
        const QString before = Cell(w, cement, column);
        page->Grid()->setCurrentIndex(Model(w)->index(cement, column));
        for (Qt::Key key : {Qt::Key_F2, Qt::Key_Return}) {
            Key(page->Grid(), key);
            EXPECT_FALSE(page->Grid()->Editing());
        }
        Type(w, QStringLiteral("-7"), true);
        EXPECT_FALSE(page->Grid()->Editing());
        EXPECT_EQ(Cell(w, cement, column), before);
        EXPECT_FALSE(Model(w)->flags(Model(w)->index(cement, column)) & Qt::ItemIsEditable);
    }
    EXPECT_FALSE(w->Data().IsModified());

    // A price typed into the second list: both cement inputs, the list and nothing else.
    page->Grid()->setCurrentIndex(Model(w)->index(cement, TQ7CRmsCacheModel::ColFirstList + 1));
    Type(w, QStringLiteral("8,75"), true);
    EXPECT_EQ(priceData.Price(QStringLiteral("CEN2"), 20, QStringLiteral("1200000")), std::optional(Money(8.75)));
    for (bool rowPriced : {false, true})
        EXPECT_EQ(Cached(w, 20, QStringLiteral("1200000"), rowPriced)->GetPrice(1), TRmsPrice(Money(8.75))) << rowPriced;
    EXPECT_EQ(Cell(w, RowOf(w, QStringLiteral("1200000"), true), TQ7CRmsCacheModel::ColFirstList + 1), QStringLiteral("8,75"));
    EXPECT_EQ(Cached(w, 20, QStringLiteral("1300000"))->GetPrice(1), TRmsPrice(Money(3)));
    // The first list still gives the price.
    EXPECT_EQ(Cached(w, 20, QStringLiteral("1200000"))->RmsPrice, TRmsPrice(Money(12.5)));
    EXPECT_TRUE(w->Data().IsModified());

    // Into the first list: the cement's price and its rows follow; the totals with them.
    page->Grid()->setCurrentIndex(Model(w)->index(RowOf(w, QStringLiteral("1200000")), TQ7CRmsCacheModel::ColFirstList));
    Type(w, QStringLiteral("14.2 zł"), true);
    EXPECT_EQ(Cached(w, 20, QStringLiteral("1200000"))->RmsPrice, TRmsPrice(Money(14.2)));
    EXPECT_EQ(Cell(w, RowOf(w, QStringLiteral("1200000")), TQ7CRmsCacheModel::ColPrice), QStringLiteral("14,20"));
    {
        QMutexLocker locker(&w->Data().Lock);
        for (int i = 0; i < Cached(w, 20, QStringLiteral("1200000"))->Users->GetCount(); ++i)
            EXPECT_EQ(Cached(w, 20, QStringLiteral("1200000"))->Users->GetItem(i)->Price, Money(14.2));
    }
    EXPECT_EQ(RunningTotals(w->Data()), WholeTotals(w->Data()));

    // No number: a message, the old price kept. Empty: the list loses the price.
    page->Grid()->setCurrentIndex(Model(w)->index(RowOf(w, QStringLiteral("1300000")), TQ7CRmsCacheModel::ColFirstList + 1));
    Type(w, QStringLiteral("3,x0"), true);
    EXPECT_EQ(Boxes(), QStringList{QStringLiteral("Wartość <3,x0> nie jest liczbą")});
    EXPECT_EQ(priceData.Price(QStringLiteral("CEN2"), 20, QStringLiteral("1300000")), std::optional(Money(3)));
    EXPECT_EQ(Cell(w, RowOf(w, QStringLiteral("1300000")), TQ7CRmsCacheModel::ColFirstList + 1), QStringLiteral("3,00"));
    Key(page->Grid(), Qt::Key_Return);
    ASSERT_TRUE(page->Grid()->Editing());
    QWidget* editor = page->Grid()->indexWidget(page->Grid()->currentIndex());
    ASSERT_NE(editor, nullptr);
    static_cast<QLineEdit*>(editor)->clear();
    Key(editor, Qt::Key_Return);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(priceData.Price(QStringLiteral("CEN2"), 20, QStringLiteral("1300000")), std::nullopt);
    EXPECT_EQ(Cell(w, RowOf(w, QStringLiteral("1300000")), TQ7CRmsCacheModel::ColFirstList + 1), QString());
    q7test::SaveScreenshot(*main, QStringLiteral("rms-edited"));
}

// A price typed into a price list beyond the largest amount was refused as text that is no
// number. It is now told as too large, in the words of the inputs grid; text that is no number
// is still told as such, and the largest amount itself is taken.
TEST_F(RmsTab, AListPriceBeyondTheLargestAmountIsToldAsTooLarge)
{
    TMDIChild* w = OpenRms();
    ASSERT_NE(w, nullptr);
    w->RmsPage()->ShowKind(1);
    const QString largest = QStringLiteral("922\u00A0337\u00A0203\u00A0685\u00A0477 zł");
    const struct {
        const char* typed;
        QString refused;   // empty: taken
        q7::Currency price;   // the list's price afterwards
        const char* shown;
    } cases[] = {
        {"1e15", QStringLiteral("Cena <1e15> przekracza największą kwotę (%1)").arg(largest), Money(11), "11,00"},
        {"922337203685478 zł", QStringLiteral("Cena <922337203685478 zł> przekracza największą kwotę (%1)").arg(largest),
         Money(11), "11,00"},
        {"99999999999999999999,5", QStringLiteral("Cena <99999999999999999999,5> przekracza największą kwotę (%1)").arg(largest),
         Money(11), "11,00"},
        {"12,5x", QStringLiteral("Wartość <12,5x> nie jest liczbą"), Money(11), "11,00"},
        {"922337203685477", QString(), q7::Currency::fromRaw(9223372036854770000), "922337203685477,00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        prompts->boxes.clear();
        const int cement = RowOf(w, QStringLiteral("1200000"));
        w->RmsPage()->Grid()->setCurrentIndex(Model(w)->index(cement, TQ7CRmsCacheModel::ColFirstList + 1));
        Type(w, QString::fromUtf8(c.typed), true);
        EXPECT_EQ(Boxes(), c.refused.isEmpty() ? QStringList() : QStringList{c.refused});
        EXPECT_EQ(priceData.Price(QStringLiteral("CEN2"), 20, QStringLiteral("1200000")), std::optional(c.price));
        EXPECT_EQ(Cell(w, RowOf(w, QStringLiteral("1200000")), TQ7CRmsCacheModel::ColFirstList + 1), QString::fromUtf8(c.shown));
    }
    q7test::SaveScreenshot(*main, QStringLiteral("rms-beyond"));
}

TEST_F(RmsTab, FixedPricesAndTheirUnlockingStayWithinTheKindShown)
{
    TMDIChild* w = OpenRms();
    ASSERT_NE(w, nullptr);
    TQ7CRmsPage* page = w->RmsPage();
    // "&Cena ustalona" on the labour 120 and on the cement.
    page->ShowKind(0);
    page->SetCurrentRow(RowOf(w, QStringLiteral("120")));
    w->Action(QStringLiteral("mnuRmsFixed"))->trigger();
    page->ShowKind(1);
    page->SetCurrentRow(RowOf(w, QStringLiteral("1200000")));
    page->UpdateMenu();
    EXPECT_FALSE(w->Action(QStringLiteral("mnuRmsFixed"))->isChecked());
    w->Action(QStringLiteral("mnuRmsFixed"))->trigger();
    page->UpdateMenu();
    EXPECT_TRUE(w->Action(QStringLiteral("mnuRmsFixed"))->isChecked());
    EXPECT_TRUE(Cached(w, 10, QStringLiteral("120"))->GetPriceFixed());
    EXPECT_TRUE(Cached(w, 20, QStringLiteral("1200000"))->GetPriceFixed());
    EXPECT_TRUE(w->Data().IsModified());
    // A fixed price stays when the list changes.
    page->Grid()->setCurrentIndex(Model(w)->index(RowOf(w, QStringLiteral("1200000")), TQ7CRmsCacheModel::ColFirstList));
    Type(w, QStringLiteral("99"), true);
    EXPECT_EQ(Cached(w, 20, QStringLiteral("1200000"))->RmsPrice, TRmsPrice(Money(12.5)));

    // Unlocking on the labour tab frees the labour only.
    page->ShowKind(0);
    w->Action(QStringLiteral("mnuRmsUnlock"))->trigger();
    EXPECT_FALSE(Cached(w, 10, QStringLiteral("120"))->GetPriceFixed());
    EXPECT_TRUE(Cached(w, 20, QStringLiteral("1200000"))->GetPriceFixed());
    EXPECT_EQ(Cached(w, 20, QStringLiteral("1200000"))->RmsPrice, TRmsPrice(Money(12.5)));
    // On materials it frees the cement, which takes the list's price at once.
    page->ShowKind(1);
    w->Action(QStringLiteral("mnuRmsUnlock"))->trigger();
    EXPECT_FALSE(Cached(w, 20, QStringLiteral("1200000"))->GetPriceFixed());
    EXPECT_EQ(Cached(w, 20, QStringLiteral("1200000"))->RmsPrice, TRmsPrice(Money(99)));
    EXPECT_EQ(Cell(w, RowOf(w, QStringLiteral("1200000")), TQ7CRmsCacheModel::ColPrice), QStringLiteral("99,00"));
    EXPECT_EQ(RunningTotals(w->Data()), WholeTotals(w->Data()));
    EXPECT_TRUE(prompts->boxes.isEmpty()) << S(Boxes().join(u'|'));
}

TEST_F(RmsTab, CellColoursFollowTheLocalKindAndTheFixedPrice)
{
    TMDIChild* w = OpenRms();
    ASSERT_NE(w, nullptr);
    TQ7CRmsPage* page = w->RmsPage();
    page->ShowKind(1);
    page->SetCurrentRow(RowOf(w, QStringLiteral("1300000")));
    w->Action(QStringLiteral("mnuRmsFixed"))->trigger();
    const auto role = [](int i) { return TFQ7CCfgColors::ToQColor(TQ7CColors::Default(i)); };
    const QColor none;
    const int P = TQ7CRmsCacheModel::ColPrice, N = TQ7CRmsCacheModel::ColName;
    const struct {
        const char* code;
        int column;
        bool selected;
        QColor colour;
    } cases[] = {
        {"1200000", P, false, none},                 // register input, price from the list
        {"1200000", P, true, none},
        {"1300000", P, false, role(5)},              // register input, price fixed
        {"1300000", N, false, none},
        {"1300000", P, true, QColor(0, 128, 0)},
        {"1300000", N, true, none},
        {"1400000", N, false, QColor(255, 255, 0)},  // the estimate's own
        {"1500000", P, false, role(6)},              // not in the register
    };
    for (const auto& c : cases) {
        const int row = RowOf(w, QString::fromLatin1(c.code));
        ASSERT_GE(row, 0) << c.code;
        EXPECT_EQ(Model(w)->CellColor(row, c.column, c.selected), c.colour) << c.code << " " << c.column << " " << c.selected;
    }
    // The input serving the row that fixed its own price.
    const int rowPriced = RowOf(w, QStringLiteral("1200000"), true);
    EXPECT_EQ(Model(w)->CellColor(rowPriced, P, false), role(4));
    EXPECT_EQ(Model(w)->CellColor(rowPriced, P, true), QColor(0, 128, 0));
    EXPECT_EQ(Model(w)->CellColor(rowPriced, N, false), none);
    // The labour row of the positions serves rows priced by themselves.
    page->ShowKind(0);
    const int own = RowOf(w, QStringLiteral("999"), true);
    ASSERT_GE(own, 0);
    EXPECT_EQ(Model(w)->CellColor(own, P, false), role(6));
    EXPECT_EQ(Model(w)->data(Model(w)->index(own, P), Qt::BackgroundRole).value<QColor>(), role(6));
}

TEST_F(RmsTab, ThePopUpMenuListsUsersAndTheLinkPanelOpensTheLinkDialog)
{
    TMDIChild* w = OpenRms();
    ASSERT_NE(w, nullptr);
    TQ7CRmsPage* page = w->RmsPage();
    auto* popup = page->findChild<QMenu*>(QStringLiteral("mnuRmsCache"));
    ASSERT_NE(popup, nullptr);
    QStringList items;
    for (QAction* a : popup->actions())
        items << a->text();
    EXPECT_EQ(items, (QStringList{"&Cena ustalona", "&Powiązanie", "&Lista wystąpień nakładu", "&Odblokuj wszystkie ceny",
                                  "&Test serwisowy"}));

    page->ShowKind(1);
    page->SetCurrentRow(RowOf(w, QStringLiteral("1200000")));
    // The positions using the cement, in their window.
    QStringList positions;
    modal.steps << [&](QDialog& dialog) {
        auto* grid = dialog.findChild<QTableWidget*>(QStringLiteral("sgUsers"));
        ASSERT_NE(grid, nullptr);
        for (int r = 0; r < grid->rowCount(); ++r)
            positions << grid->item(r, 2)->text();
        q7test::SaveScreenshot(dialog, QStringLiteral("rms-users"));
        dialog.accept();
    };
    w->Action(QStringLiteral("mnuRmsUsers"))->trigger();
    EXPECT_EQ(modal.names, QStringList{QStringLiteral("FQ7CRmsUsed")});
    EXPECT_EQ(positions, (QStringList{"p1"}));
    w->Action(QStringLiteral("mnuRmsTest"))->trigger();
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_TRUE(prompts->boxes.at(0).text.startsWith(QStringLiteral("Pozycja: "))) << S(prompts->boxes.at(0).text);

    // "&Powiązanie" checked: the next input shows no link data.
    EXPECT_EQ(page->EditSekName->toPlainText(), QString());
    w->Action(QStringLiteral("mnuRmsLink"))->trigger();
    page->SetCurrentRow(RowOf(w, QStringLiteral("1300000")));
    EXPECT_EQ(page->EditSekName->toPlainText(), QStringLiteral("***** BRAK DANYCH *****"));
    EXPECT_EQ(page->EditPowCode->text(), QString());

    // The link dialog: off until the registers give it, then opened over the window.
    EXPECT_FALSE(page->LinkButton->isEnabled());
    QList<QWidget*> opened;
    SetRmsLinkDialog([&](QWidget* parent) { opened << parent; });
    w->PageControl()->setCurrentIndex(0);
    w->PageControl()->setCurrentWidget(page);
    ASSERT_TRUE(page->LinkButton->isEnabled());
    page->LinkButton->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first()->window(), main.get());
}

TEST_F(RmsTab, PriceListsAreAttachedThroughTheChooserAndDetached)
{
    TMDIChild* w = OpenRms();
    ASSERT_NE(w, nullptr);
    TQ7CPricesPage* prices = w->PricesPage();
    w->PageControl()->setCurrentWidget(prices);
    ASSERT_EQ(prices->lvPrices->topLevelItemCount(), 2);
    EXPECT_EQ(prices->lvPrices->topLevelItem(1)->text(0), QStringLiteral("CEN2"));
    EXPECT_EQ(prices->lvPrices->headerItem()->text(0), QStringLiteral("Symbol cennika"));
    EXPECT_EQ(prices->rgChoice->checkedId(), 0);
    QAction* attach = w->Action(QStringLiteral("mnuPriceAttach"));
    QAction* detach = w->Action(QStringLiteral("mnuPriceDetach"));
    EXPECT_FALSE(detach->isEnabled());

    // Cancelled: nothing.
    attach->trigger();
    EXPECT_EQ(priceServices->asked, 1);
    EXPECT_EQ(prices->lvPrices->topLevelItemCount(), 2);
    EXPECT_FALSE(w->Data().IsModified());

    priceServices->chosen = QStringLiteral("CEN3");
    attach->trigger();
    ASSERT_EQ(prices->lvPrices->topLevelItemCount(), 3);
    EXPECT_EQ(prices->lvPrices->topLevelItem(2)->text(0), QStringLiteral("CEN3"));
    EXPECT_TRUE(w->Data().IsModified());
    EXPECT_EQ(Model(w)->columnCount(), 10);
    EXPECT_EQ(Model(w)->headerData(9, Qt::Horizontal).toString(), QStringLiteral("CEN3"));
    EXPECT_EQ(Cached(w, 20, QStringLiteral("1300000"))->GetPrice(2), TRmsPrice(Money(2.5)));
    q7test::SaveScreenshot(*main, QStringLiteral("prices"));

    // The lowest price now: sand from the third list, cement from the second.
    prices->rgChoice->button(1)->click();
    EXPECT_EQ(w->Data().Prices->ChoiceMode, 1);
    EXPECT_EQ(Cached(w, 20, QStringLiteral("1300000"))->RmsPrice, TRmsPrice(Money(2.5)));
    EXPECT_EQ(Cached(w, 20, QStringLiteral("1200000"))->RmsPrice, TRmsPrice(Money(11)));
    EXPECT_EQ(RunningTotals(w->Data()), WholeTotals(w->Data()));
    prices->rgUpdate->button(1)->click();
    EXPECT_EQ(w->Data().Prices->UpdateMode, 1);
    prices->btSaveDefaults->click();
    EXPECT_EQ(SettingsStore.ReadDefaultString(QStringLiteral("PriceList")), QStringLiteral("\"CEN1\";\"CEN2\";\"CEN3\""));
    EXPECT_EQ(SettingsStore.ReadDefaultInt(QStringLiteral("PriceMode")), 1);
    // Saying what new estimates will get: nothing else shows it happened.
    EXPECT_EQ(Boxes(), QStringList{QStringLiteral("Zapisano jako domyślne dla nowych kosztorysów:\n"
                                                  "cenniki: <CEN1>, <CEN2>, <CEN3>\ncennik lokalny: Zamrożony")});
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(prompts->boxes[0].icon, q7::BoxIcon::Information);
    prompts->boxes.clear();

    // Detaching the first list: the columns move up, the prices are picked again.
    prices->lvPrices->setCurrentItem(prices->lvPrices->topLevelItem(0));
    ASSERT_TRUE(detach->isEnabled());
    detach->trigger();
    ASSERT_EQ(prices->lvPrices->topLevelItemCount(), 2);
    EXPECT_EQ(prices->lvPrices->topLevelItem(0)->text(0), QStringLiteral("CEN2"));
    EXPECT_EQ(w->Data().Prices->GetName(0), QStringLiteral("CEN2"));
    EXPECT_EQ(Model(w)->columnCount(), 9);
    EXPECT_EQ(Cached(w, 20, QStringLiteral("1200000"))->GetPrice(0), TRmsPrice(Money(11)));
    EXPECT_EQ(Cached(w, 10, QStringLiteral("120"))->GetPrice(0), TRmsPrice());
    EXPECT_TRUE(prompts->boxes.isEmpty()) << S(Boxes().join(u'|'));
}


// "Zapisz jako domyślne" with a settings file that cannot be written: the program's warning about
// the file and then the settings layer's English text in a second box. Now one box in the
// program's words: the warning (told once), or, without it, the page's own; never the box that
// says the defaults were saved.
TEST_F(RmsTab, DefaultsThatCannotBeSavedAreToldOnceAndNotAsSaved)
{
    TMDIChild* w = OpenRms();
    ASSERT_NE(w, nullptr);
    TQ7CPricesPage* prices = w->PricesPage();
    w->PageControl()->setCurrentWidget(prices);
    int n = 0;
    for (const q7test::UnwritableSettingsCase& c : q7test::UnwritableSettingsCases(QStringLiteral("PriceMode"))) {
        SCOPED_TRACE(c.what);
        // Settings files of the case's own: a file that failed is not told again until it saves.
        const QString dir = q7test::freshDir(QStringLiteral("rms-unsaved-defaults-%1").arg(n++));
        qputenv("Q7_REGISTRY_DIR", QFile::encodeName(dir));
        prompts->boxes.clear();
        if (c.programWarning)
            InstallSettingsWriteWarning();
        ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0555), 0);
        prices->btSaveDefaults->click();
        prices->btSaveDefaults->click();
        q7::setWriteFailureHook(nullptr);
        ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0755), 0);
        q7test::ExpectToldAs(prompts->boxes, c, dir);
        EXPECT_TRUE(SettingsStore.ReadDefaultString(QStringLiteral("PriceList")).isEmpty());
    }
    qputenv("Q7_REGISTRY_DIR", QFile::encodeName(ChildTest::reg.path()));
}
