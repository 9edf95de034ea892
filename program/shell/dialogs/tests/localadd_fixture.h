/*
 * Builds a small estimate in memory and puts fakes behind the model's price and register hooks, so
 * that tests run without a database. SetUp installs the configuration and the fakes before it
 * creates the estimate, and TearDown destroys the estimate before it removes them. Tests fill the
 * fakes' tables, whose entries are found by a text key made from kind and code. AddRow then adds
 * rows linked to cached inputs, and AttachLists makes price lists known to both the fake and the
 * estimate.
 */
#pragma once
// An estimate in memory for the input dialog: one position under a chapter, a register and
// price lists that answer from tables filled by the test.
#include <Q7CConfig.h>
#include <Q7CData.h>
#include <Q7CModelHooks.h>
#include <Q7CNaks.h>
#include <Q7CNodes.h>
#include <Q7CPrices.h>
#include <RmsCache.h>
#include <RmsNakList.h>
#include <SkCharge.h>
#include <q7/prompts.h>

#include <QMap>
#include <QMutexLocker>
#include <gtest/gtest.h>
#include <memory>

namespace dlgtest {

// The kind is taken modulo 100, so kinds 1 and 101 with the same code share one entry. Both fakes
// build their keys here, which keeps storing and finding consistent.
inline QString KeyText(const TRmsCode& key)
{
    return QString::number(key.Kind % 100) + u'|' + NakCodeToStr(key);
}

// Answers prices from a map and logs each write, so a test can check both the resulting price and
// the calls that led to it.
class FakePrices : public TQ7CPriceData {
public:
    QStringList Lists;
    QMap<QString, q7::Currency> Prices;   // "list|kind|code"
    QStringList Stored;                   // "list|kind|code=price" of every SetPrice

    int IndexOfPriceList(const QString& symbol) override
    {
        for (int i = 0; i < Lists.size(); ++i)
            if (Lists.at(i).compare(symbol, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }
    std::optional<q7::Currency> GetPrice(int index, const TRmsCode& key) override
    {
        const QString k = Lists.value(index) + u'|' + KeyText(key);
        // A missing price must differ from a price of zero: the first gives nullopt, the second a
        // stored 0.
        if (!Prices.contains(k))
            return std::nullopt;
        return Prices.value(k);
    }
    void SetPrice(int index, const TRmsCode& key, std::optional<q7::Currency> price) override
    {
        const QString k = Lists.value(index) + u'|' + KeyText(key);
        // Logged before the map changes, and removals too: a price of 12.5 ends the entry with
        // "=12.5", an empty one with "=null".
        Stored << k + u'=' + (price ? QString::number(price->toDouble()) : QStringLiteral("null"));
        if (price)
            Prices.insert(k, *price);
        else
            Prices.remove(k);
    }
};

// The register as the SQL layer answers: a group whose name starts with "*" gives the details
// alone as the name.
class FakeRegister : public TQ7CRmsLookup {
public:
    QMap<QString, TQ7CRmsData> Items;
    // Counts every look-up, misses included.
    int Asked = 0;

    void Put(uint8_t kind, const QString& code, const QString& group, const QString& details, uint8_t unit, int32_t id)
    {
        TQ7CRmsData d;
        ParseEtoCode(kind, code, d.Key);
        d.RmsId = id;
        d.Unit = unit;
        d.GroupName = group.trimmed();
        // Group "Cement" with details "25" gives "Cement 25"; group "*" gives just "25".
        d.Name = d.GroupName.startsWith(u'*') ? details.trimmed() : d.GroupName + u' ' + details.trimmed();
        Items.insert(KeyText(d.Key), d);
    }
    // On a miss out is left untouched.
    bool GetRmsBySymbol(const TRmsCode& key, TQ7CRmsData& out) override
    {
        ++Asked;
        const QString k = KeyText(key);
        if (!Items.contains(k))
            return false;
        out = Items.value(k);
        return true;
    }
};

class EstimateFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One empty value per configuration item, so that an item's index is also valid in Values.
        for (qsizetype i = 0; i < TQ7CConfig::Items().size(); ++i)
            config.Values.append(QString());
        previousConfig = FQ7CConfig;
        FQ7CConfig = &config;
        SetModelPriceData(&prices);
        SetModelRmsLookup(&reg);
        data = std::make_unique<TQ7Data>();
        root = CreateNodeOfKind(data.get(), NodeKindChapter);
        data->Nodes->AddChild(nullptr, root);
        auto* set = new TChgsRec();
        InitCharges(*set);
        root->SetOwnCharges(true);
        root->SetCharges(set);
        pos = static_cast<TQ7DatNode*>(CreateNodeOfKind(data.get(), NodeKindPosition));
        data->Nodes->AddChild(root, pos);
        // The position gets the chapter's charges, but only the chapter is marked as having its
        // own.
        pos->SetCharges(root->Charges);
    }
    void TearDown() override
    {
        // The estimate goes first, while the hooks and the configuration it was built with are
        // still in place. The hooks are then cleared because they point at members of this
        // fixture, which die after TearDown.
        data.reset();
        SetModelRmsLookup(nullptr);
        SetModelPriceData(nullptr);
        FQ7CConfig = previousConfig;
    }

    // A row linked to its cached input (made with the given local kind when new).
    TQ7NakEx* AddRow(uint8_t kind, const QString& code, double price, int32_t local = 1,
                     const QString& name = QStringLiteral("wiersz"), uint8_t unit = 33)
    {
        TRmsCode key;
        ParseEtoCode(kind, code, key);
        auto* row = new TQ7NakEx(data.get());
        row->Code = key;
        row->OldCode = key;
        row->Node = pos;
        row->Norm = 1;
        row->Flags = NakFlagActive;
        row->Price = q7::Currency::fromDouble(price);
        // A global input is one the register knows: the cache takes its name and unit there.
        if (local == 1 && !reg.Items.contains(KeyText(key)))
            reg.Put(kind, code, QStringLiteral("*"), name, unit, ++lastRegisterId);
        // Filling the cache may ask the register. The count is put back afterwards, so Asked shows
        // only the look-ups made by the code under test.
        const int asked = reg.Asked;
        // Held until the return, so the cache, the input's users and the position's rows change
        // under one lock.
        QMutexLocker locker(&data->Lock);
        TRmsNode* cached = data->RmsCache->FindOrAdd(key, u' ', 0, true, false, local, row->Price);
        reg.Asked = asked;
        // An input without users is taken as new and gets the name and unit given. A second row
        // with the same local input leaves them as they are, so its own name and unit arguments
        // have no effect.
        if (local != 1 && cached->Users->GetCount() == 0) {
            cached->RmsName = name;
            cached->RmsUnit = unit;
        }
        row->SetRmsNode(cached);
        // Must come after the test for no users above, which would otherwise never hold.
        cached->Users->Add(row);
        pos->Naks->InsertSorted(row);
        return row;
    }
    // The fake's lists are replaced, whereas the estimate's are added to. The fake is set first,
    // so it can already find a symbol when the estimate adds it.
    void AttachLists(const QStringList& symbols)
    {
        prices.Lists = symbols;
        for (const QString& s : symbols)
            data->Prices->Add(s);
    }

    q7::ScriptedPromptsGuard prompts;
    TQ7CConfig config;
    TQ7CConfig* previousConfig = nullptr;
    FakePrices prices;
    FakeRegister reg;
    // Raised before use, so the first input registered by AddRow gets id 1001.
    int lastRegisterId = 1000;
    std::unique_ptr<TQ7Data> data;
    TQ7Node* root = nullptr;
    TQ7DatNode* pos = nullptr;
};

}
