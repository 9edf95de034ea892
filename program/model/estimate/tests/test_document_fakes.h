#pragma once
// Fakes of what the estimate model needs from windows, printouts, the registers and the
// calculation, and a fixture that builds small estimates in memory.
#include "Q7CData.h"
#include "Q7CPrices.h"
#include "Q7CModelHooks.h"
#include "Q7CNaks.h"
#include "Q7CNodes.h"
#include "Q7CScaf.h"
#include "Q7CVariant.h"
#include "RmsCache.h"
#include "RmsNode.h"
#include "SkCharge.h"

#include <Q7CConfig.h>
#include <Q7CXml.h>
#include <q7/prompts.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QMap>
#include <QStringList>
#include <memory>
#include <vector>

namespace h7test {

class FakePriceData : public TQ7CPriceData {
public:
    QStringList Lists;
    QMap<QString, q7::Currency> Prices;   // "list|code text" -> price

    int IndexOfPriceList(const QString& symbol) override
    {
        for (int i = 0; i < Lists.size(); ++i) {
            if (Lists.at(i).compare(symbol, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }
    std::optional<q7::Currency> GetPrice(int index, const TRmsCode& key) override
    {
        const QString k = Lists.value(index) + u'|' + QString::number(key.Kind % 100) + u'|' + NakCodeToStr(key);
        if (!Prices.contains(k))
            return std::nullopt;
        return Prices.value(k);
    }
    void SetPrice(int index, const TRmsCode& key, std::optional<q7::Currency> price) override
    {
        const QString k = Lists.value(index) + u'|' + QString::number(key.Kind % 100) + u'|' + NakCodeToStr(key);
        if (price)
            Prices.insert(k, *price);
        else
            Prices.remove(k);
    }
};

class FakeRmsLookup : public TQ7CRmsLookup {
public:
    QMap<QString, TQ7CRmsData> Items;   // "kind|code text"

    void Put(uint8_t kind, const QString& code, const QString& name, uint8_t unit)
    {
        TQ7CRmsData d;
        ParseNakCodeOfKind(kind, code, d.Key);
        d.Name = name;
        d.Unit = unit;
        Items.insert(QString::number(kind) + u'|' + NakCodeToStr(d.Key), d);
    }
    bool GetRmsBySymbol(const TRmsCode& key, TQ7CRmsData& out) override
    {
        const QString k = QString::number(key.Kind % 100) + u'|' + NakCodeToStr(key);
        if (!Items.contains(k))
            return false;
        out = Items.value(k);
        return true;
    }
};

class FakeTitleDoc : public TQ7TitleDoc {
public:
    QMap<QString, QVariant> Fields;
    QVariant GetFieldValue(const QString& name) override { return Fields.value(name); }
    void SetFieldValue(const QString& name, const QVariant& value) override
    {
        if (Fields.contains(name))
            Fields.insert(name, value);
    }
    // The form's own form: one child per field, its value as text.
    void SaveValues(QIODevice& stream) override
    {
        XmlBeginTag(stream, QStringLiteral("WARTOSCI"));
        for (auto it = Fields.cbegin(); it != Fields.cend(); ++it) {
            XmlBeginTag(stream, it.key() + QStringLiteral(" wartosc=") + XmlQuotedAttr(it.value().toString(), true));
            XmlEndTag(stream, it.key());
        }
        XmlEndTag(stream, QStringLiteral("WARTOSCI"));
    }
    void LoadValues(const pugi::xml_node& element) override
    {
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
            SetFieldValue(XmlNodeName(child), GetXmlAttr(child, "wartosc"));
    }
    // The printout's calls of the editor's bracket and recalculation, in order.
    QStringList Calls;
    QList<QPair<QString, QVariant>> FieldsInOrder() override
    {
        QList<QPair<QString, QVariant>> out;
        for (auto it = Fields.cbegin(); it != Fields.cend(); ++it)
            out.append({it.key(), it.value()});
        return out;
    }
    void StoreAndEndEdit() override { Calls << QStringLiteral("store"); }
    void RestartEdit() override { Calls << QStringLiteral("restart"); }
    void Recalculate() override { Calls << QStringLiteral("recalculate"); }
};

class FakeWindow : public TQ7EstimateWindow {
public:
    QMap<int, QString> Status;
    int StatusWrites = 0;
    FakeTitleDoc* Doc = nullptr;
    QList<TQ7Scaf*> ScafUpdates;
    QStringList Messages;

    void SetStatusText(int panel, const QString& text) override
    {
        Status.insert(panel, text);
        ++StatusWrites;
    }
    TQ7TitleDoc* TitleDocument() override { return Doc; }
    void UpdateScafItem(TQ7Scaf* scaf) override { ScafUpdates.append(scaf); }
    void InsertMessageLine(const QString& line) override { Messages.prepend(line); }
};

class FakeTreeItem : public TQ7TreeItem {
public:
    FakeTreeItem* Parent = nullptr;
    QList<FakeTreeItem*> Children;
    QString ItemText;
    int Overlay = -1;
    TQ7Node* Node = nullptr;

    QString Text() const override { return ItemText; }
    void SetText(const QString& text) override { ItemText = text; }
    void SetOverlayIndex(int index) override { Overlay = index; }
};

class FakeTreeItems : public TQ7TreeItems {
public:
    std::vector<std::unique_ptr<FakeTreeItem>> Owned;
    QList<FakeTreeItem*> TopLevel;

    TQ7TreeItem* AddItem(TQ7TreeItem* parent, TQ7TreeItem* before, const QString& text, TQ7Node* node) override
    {
        auto item = std::make_unique<FakeTreeItem>();
        item->ItemText = text;
        item->Node = node;
        auto* p = static_cast<FakeTreeItem*>(parent);
        item->Parent = p;
        QList<FakeTreeItem*>& siblings = p ? p->Children : TopLevel;
        const qsizetype at = before ? siblings.indexOf(static_cast<FakeTreeItem*>(before)) : -1;
        if (at >= 0)
            siblings.insert(at, item.get());
        else
            siblings.append(item.get());
        Owned.push_back(std::move(item));
        return Owned.back().get();
    }
};

// Records what the document asks of its calculation thread.
struct CalcThreadLog {
    int Created = 0;
    int Suspends = 0;
    int Resumes = 0;
    int Terminations = 0;
    int SemaphoreAtTermination = -1;
    TQ7Data* Data = nullptr;
};
CalcThreadLog& ThreadLog();

class FakeCalcThread : public TQ7CalcThread {
public:
    void SetData(TQ7Data* data) override { m_data = data; ThreadLog().Data = data; }
    void Suspend() override { ++ThreadLog().Suspends; }
    void Resume() override { ++ThreadLog().Resumes; }
    void TerminateAndWait() override
    {
        ++ThreadLog().Terminations;
        ThreadLog().SemaphoreAtTermination = m_data ? m_data->Semaphore.available() : -1;
    }
    static std::unique_ptr<TQ7CalcThread> Create()
    {
        ++ThreadLog().Created;
        return std::make_unique<FakeCalcThread>();
    }

private:
    TQ7Data* m_data = nullptr;
};

// A stand-in for the overheads engine: each active row's price × norm goes to the base (and
// total) of its kind letter and mark; labour norms become hours. No overheads.
class FakeCalculation : public TQ7Calculation {
public:
    int Calls = 0;
    QList<const TChgsRec*> ChargesSeen;   // only for identity: may be gone after the run
    QList<TChgsRec> ChargesCopies;

    static void Fill(TQ7DatNode& pos, const TChgsRec* charges, TChgsResults& results);
    void Calculate(TQ7DatNode& position, TChgsRec* charges, TQ7Variant*, TChgsResults& results) override
    {
        ++Calls;
        ChargesSeen.append(charges);
        ChargesCopies.append(charges ? *charges : TChgsRec());
        Fill(position, charges, results);
    }
    void Recalculate(TQ7DatNode& position) override
    {
        ++Calls;
        Fill(position, position.Charges, position.Results);
    }
};

// Base of the row of a symbol in a results table (0 without the row).
double BaseOf(const TChgsResults& table, const QString& symbol);

class EstimateTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The root chapter with its own default charge set.
    TQ7TopNode* MakeRoot(const QString& title = QStringLiteral("Kosztorys"));
    TQ7TopNode* AddChapter(TQ7Node* parent, const QString& title);
    TQ7DatNode* AddPosition(TQ7Node* parent, const QString& title, const QString& catalogue = QStringLiteral("KNR 2-02"),
                            const QString& table = QStringLiteral("0101-01"));
    // A row of kind R, M or S linked to its cached input and put in kind order.
    TQ7NakEx* AddRow(TQ7DatNode* pos, uint8_t kind, const QString& code, double price, double norm = 1.0,
                     QChar mark = u' ');
    void SetSetting(const QString& caption, const QString& value);
    QStringList BoxTexts();
    // What the calculation thread does for every queued position: recalculate it and carry
    // the change of its totals to every ancestor.
    void RunQueue();

    q7::ScriptedPromptsGuard prompts;
    TQ7CConfig config;
    TQ7CConfig* previousConfig = nullptr;
    FakePriceData priceData;
    FakeRmsLookup lookup;
    FakeCalculation calculation;
    FakeWindow window;
    std::unique_ptr<TQ7Data> data;
};

// Writes through the XML writers into a byte buffer.
QByteArray WriteNode(TQ7Node& node);
// The text of a buffer (Windows-1250).
QString BytesText(const QByteArray& bytes);

}
