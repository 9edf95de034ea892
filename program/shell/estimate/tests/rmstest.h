#pragma once
// The input cache and price-list tabs' tests: a fake price-list store and register, a chooser of
// price lists, and a small estimate whose inputs the register and the lists price.
#include "childtest.h"

#include <Q7CCalcThread.h>
#include <Q7CCfgColors.h>
#include <Q7CChildPrices.h>
#include <Q7CChildRms.h>
#include <Q7CModelHooks.h>
#include <Q7CPrices.h>
#include <Q7CRmsModel.h>
#include <q7/modal.h>

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QKeyEvent>
#include <QToolButton>

using namespace childtest;

namespace {

class FakePriceData : public TQ7CPriceData {
public:
    QStringList lists;
    bool failWrites = false;
    QMap<QString, q7::Currency> prices;   // "list|kind|code text"

    static QString Key(const QString& list, const TRmsCode& key)
    {
        return list + u'|' + QString::number(key.Kind % 100) + u'|' + NakCodeToStr(key);
    }
    int IndexOfPriceList(const QString& symbol) override
    {
        for (int i = 0; i < lists.size(); ++i)
            if (lists.at(i).compare(symbol, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }
    std::optional<q7::Currency> GetPrice(int index, const TRmsCode& key) override
    {
        const QString k = Key(lists.value(index), key);
        return prices.contains(k) ? std::optional(prices.value(k)) : std::nullopt;
    }
    void SetPrice(int index, const TRmsCode& key, std::optional<q7::Currency> price) override
    {
        if (failWrites)
            throw q7::Exception(QStringLiteral("Brak w rejestrze nakładu o podanym kodzie"));
        if (price)
            prices.insert(Key(lists.value(index), key), *price);
        else
            prices.remove(Key(lists.value(index), key));
    }
    void Put(const QString& list, int kind, const QString& code, double price)
    {
        TRmsCode key;
        ParseNakCodeOfKind(kind, code, key);
        prices.insert(Key(list, key), q7::Currency::fromDouble(price));
    }
    std::optional<q7::Currency> Price(const QString& list, int kind, const QString& code) const
    {
        TRmsCode key;
        ParseNakCodeOfKind(kind, code, key);
        const QString k = Key(list, key);
        return prices.contains(k) ? std::optional(prices.value(k)) : std::nullopt;
    }
};

class FakeRegister : public TQ7CRmsLookup {
public:
    QMap<QString, TQ7CRmsData> items;
    void Put(int kind, const QString& code, const QString& name)
    {
        TQ7CRmsData d;
        ParseNakCodeOfKind(kind, code, d.Key);
        d.Name = name;
        d.Unit = 33;
        items.insert(QString::number(kind) + u'|' + NakCodeToStr(d.Key), d);
    }
    bool GetRmsBySymbol(const TRmsCode& key, TQ7CRmsData& out) override
    {
        const QString k = QString::number(key.Kind % 100) + u'|' + NakCodeToStr(key);
        if (!items.contains(k))
            return false;
        out = items.value(k);
        return true;
    }
};

class PriceListServices : public FakeServices {
public:
    std::optional<QString> chosen;
    int asked = 0;
    std::optional<QString> SelectPriceList(QWidget*) override
    {
        ++asked;
        return chosen;
    }
};

q7::Currency Money(double v) { return q7::Currency::fromDouble(v); }

// An input row priced by its cached input (local kind 0: the register decides), or at the
// price it has fixed, which files it under an input of its own.
TQ7NakEx* AddInput(Estimate& e, TQ7DatNode* pos, int kind, const QString& code, int local = 0, bool fixed = false)
{
    const QChar mark = u' ';
    TRmsCode key;
    ParseNakCodeOfKind(kind, code, key);
    auto* row = new TQ7NakEx(&e.data);
    row->Code = key;
    row->OldCode = key;
    row->Node = pos;
    row->Norm = 1;
    row->OldNorm = 1;
    row->Flags = NakFlagActive;
    row->Group = 1;
    row->Mark = mark;
    QMutexLocker locker(&e.data.Lock);
    // The second row of a code joins the input the first one made.
    TRmsNode* cached = e.data.RmsCache->FindByCodeMark(key, local, mark);
    if (!cached)
        cached = e.data.RmsCache->FindOrAdd(key, mark, 0, true, false, local, Money(1));
    row->Price = cached->RmsPrice.value_or(q7::Currency());
    row->SetRmsNode(cached);
    cached->Users->Add(row);
    pos->Naks->InsertSorted(row);
    if (fixed)
        row->SetPriceFixed(true);
    return row;
}

class RmsTab : public ChildTest {
protected:
    void SetUp() override
    {
        ChildTest::SetUp();
        previousPrices = SetModelPriceData(&priceData);
        previousRegister = SetModelRmsLookup(&reg);
        priceData.lists = {QStringLiteral("CEN1"), QStringLiteral("CEN2"), QStringLiteral("CEN3")};
        priceData.Put(QStringLiteral("CEN1"), 10, QStringLiteral("120"), 20);
        priceData.Put(QStringLiteral("CEN1"), 20, QStringLiteral("1200000"), 12.5);
        priceData.Put(QStringLiteral("CEN1"), 40, QStringLiteral("10101"), 50);
        priceData.Put(QStringLiteral("CEN2"), 20, QStringLiteral("1200000"), 11);
        priceData.Put(QStringLiteral("CEN2"), 20, QStringLiteral("1300000"), 3);
        priceData.Put(QStringLiteral("CEN3"), 20, QStringLiteral("1300000"), 2.5);
        reg.Put(10, QStringLiteral("120"), QStringLiteral("Robotnicy gr. II"));
        reg.Put(20, QStringLiteral("1200000"), QStringLiteral("Cement portlandzki"));
        reg.Put(20, QStringLiteral("1300000"), QStringLiteral("Piasek"));
        reg.Put(40, QStringLiteral("10101"), QStringLiteral("Betoniarka"));
        // The window's services with a chooser of price lists.
        services = priceServices;
        main = std::make_unique<TFQ7CMain>(nullptr, EstimateWindowFactory(priceServices));
        main->NewsCheckOnShow = false;
        main->show();
    }
    void TearDown() override
    {
        ChildTest::TearDown();
        SetModelPriceData(previousPrices);
        SetModelRmsLookup(previousRegister);
        SetRmsLinkDialog(nullptr);
    }

    // p1 (2 units): labour 120, cement, sand, an own material, one the register lacks, the
    // mixer; p2 (3 units): cement at a price of its own. The lists attached as given.
    QString WriteEstimate(const QStringList& lists, const QString& name = QStringLiteral("rms"))
    {
        Estimate e(name);
        for (const QString& list : lists)
            e.data.Prices->Add(list);
        TQ7DatNode* p1 = e.Position(e.root, QStringLiteral("p1"), 2, 10);
        AddInput(e, p1, 10, QStringLiteral("120"));
        AddInput(e, p1, 20, QStringLiteral("1200000"));
        AddInput(e, p1, 20, QStringLiteral("1300000"));
        AddInput(e, p1, 20, QStringLiteral("1400000"), 2);
        AddInput(e, p1, 20, QStringLiteral("1500000"));
        AddInput(e, p1, 40, QStringLiteral("10101"));
        TQ7DatNode* p2 = e.Position(e.root, QStringLiteral("p2"), 3, 10);
        AddInput(e, p2, 20, QStringLiteral("1200000"), 0, true);
        const QString file = dir + u'/' + name + QStringLiteral(".q7x");
        EXPECT_TRUE(e.Save(file));
        return file;
    }
    TMDIChild* OpenRms(const QStringList& lists = {QStringLiteral("CEN1"), QStringLiteral("CEN2")})
    {
        TMDIChild* w = Open(WriteEstimate(lists));
        if (!w)
            return nullptr;
        w->PageControl()->setCurrentWidget(w->RmsPage());
        return w;
    }
    static TQ7CRmsCacheModel* Model(TMDIChild* w) { return w->RmsPage()->Model(); }
    static QString Cell(TMDIChild* w, int row, int column)
    {
        return Model(w)->data(Model(w)->index(row, column)).toString();
    }
    // The row of the input with the code in the kind shown (the one serving rows of their own
    // price, or the other); -1 when none.
    static int RowOf(TMDIChild* w, const QString& code, bool rowPriced = false)
    {
        for (int r = 0; r < Model(w)->rowCount(); ++r)
            if (Model(w)->Row(r).Key.Code == code && Model(w)->Row(r).RowPriced == rowPriced)
                return r;
        return -1;
    }
    static int CurrentRow(TMDIChild* w) { return w->RmsPage()->Grid()->currentIndex().row(); }
    // One typed character, Polish letters included.
    static void SendChar(QWidget* target, QChar ch)
    {
        const bool plain = ch.unicode() < 128 && ch.isLetterOrNumber();
        const Qt::Key key = plain ? Qt::Key(ch.toUpper().unicode()) : Qt::Key_unknown;
        Key(target, key, QString(ch));
    }
    // A key pressed and released, straight to the widget.
    static void Key(QWidget* target, int key, const QString& text = {})
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(target, &release);
    }
    // Types on the grid as the user does: the first character on the grid, the rest into
    // whatever it opened (the search edit or the cell's editor).
    static void Type(TMDIChild* w, const QString& text, bool enter = false)
    {
        TQ7CRmsGrid* grid = w->RmsPage()->Grid();
        const QModelIndex at = grid->currentIndex();
        SendChar(grid, text.at(0));
        QCoreApplication::processEvents();
        QWidget* target = grid->indexWidget(at);
        if (!target && grid->LocalSearch() && grid->LocalSearch()->isVisible())
            target = grid->LocalSearch();
        if (!target)
            target = grid;
        for (QChar ch : text.mid(1)) {
            SendChar(target, ch);
            QCoreApplication::processEvents();
        }
        if (enter)
            Key(target, Qt::Key_Return);
        // The editor posts its value and closes on a queued call; the grid reads again on another.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    static TRmsNode* Cached(TMDIChild* w, int kind, const QString& code, bool rowPriced = false)
    {
        TRmsCode key;
        ParseNakCodeOfKind(kind, code, key);
        QMutexLocker locker(&w->Data().Lock);
        TRmsSubCache* sub = w->Data().RmsCache->SubOf(kind);
        for (TRmsNode* n : sub->ByNumber.Items())
            if (n->RmsKey.Code == key.Code && n->GetRowPriced() == rowPriced)
                return n;
        return nullptr;
    }

    FakePriceData priceData;
    FakeRegister reg;
    TQ7CPriceData* previousPrices = nullptr;
    TQ7CRmsLookup* previousRegister = nullptr;
    std::shared_ptr<PriceListServices> priceServices = std::make_shared<PriceListServices>();
    q7::ScriptedModalGuard modal;
};

}

