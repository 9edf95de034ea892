/*
 * Builds small estimates in memory for the tests and prices them with a simple calculation in
 * place of the engine. SetUp installs the fakes through global hooks before the document exists,
 * and TearDown takes them out once it is gone. A root has to be made first, because chapters and
 * positions take their charge set from their parent; rows are then linked both to a position and
 * to the input cache. RunQueue recalculates the positions marked as pending and hands the change
 * in their results to the parent, with no thread involved.
 */
#include "test_document_fakes.h"

#include <q7/codec.h>

#include <QMutexLocker>

namespace h7test {

// One log for the whole process, so it can be read without access to the thread object; SetUp
// resets it before each test.
CalcThreadLog& ThreadLog()
{
    static CalcThreadLog log;
    return log;
}

void FakeCalculation::Fill(TQ7DatNode& pos, const TChgsRec* charges, TChgsResults& results)
{
    // Without charges the table stays cleared, and rows that find no line in it are skipped.
    ClearResults(results);
    // As the engine records it: whether the position counts in its chapters.
    results.InVariant = pos.IsInCalcVariant();
    if (charges)
        InitResults(results, *charges);
    for (const TQ7NakEx* row : std::as_const(pos.Naks->List)) {
        if (!row->GetActive())
            continue;
        // The remainder drops the hundreds, so a kind of 110 counts as 10 (R). Kinds other than
        // 10, 20 and 40 fall to J.
        const int kind = row->Kind() % 100;
        const QChar letter = kind == 10 ? u'R' : kind == 20 ? u'M' : kind == 40 ? u'S' : u'J';
        int index = -1;
        if (!FindResult(results, QString(letter) + row->Mark, index))
            continue;
        // A labour row with price 20 and norm 1.5 adds 30 to the base and the total, and 1.5 to
        // the hours.
        const double amount = row->Price.toDouble() * row->Norm;
        results.Row(index).Base += amount;
        results.Row(index).RowTotal += amount;
        if (letter == u'R')
            results.Row(index).Hours += row->Norm;
    }
}

double BaseOf(const TChgsResults& table, const QString& symbol)
{
    int index = -1;
    return FindResult(table, symbol, index) ? table.Row(index).Base : 0.0;
}

void EstimateTest::SetUp()
{
    ThreadLog() = CalcThreadLog();
    // One empty value per known item, so that SetSetting can assign by index.
    config.Values = QStringList();
    for (qsizetype i = 0; i < TQ7CConfig::Items().size(); ++i)
        config.Values.append(QString());
    previousConfig = FQ7CConfig;
    FQ7CConfig = &config;
    SetModelPriceData(&priceData);
    SetModelRmsLookup(&lookup);
    SetModelCalculation(&calculation);
    SetModelCalcThreadFactory(nullptr);
    lookup.Put(10, QStringLiteral("999-1"), QStringLiteral("Robotnicy"), 149);
    lookup.Put(10, QStringLiteral("111-1"), QStringLiteral("Cieśle"), 149);
    lookup.Put(20, QStringLiteral("1234567-1"), QStringLiteral("Cement"), 33);
    lookup.Put(20, QStringLiteral("2000001-0"), QStringLiteral("Piasek"), 60);
    lookup.Put(40, QStringLiteral("12345-2"), QStringLiteral("Betoniarka"), 148);
    data = std::make_unique<TQ7Data>();
    data->SetChild(&window);
}

void EstimateTest::TearDown()
{
    // The document goes first, while the hooks and the configuration it may use are still in
    // place.
    data.reset();
    SetModelCalcThreadFactory(nullptr);
    SetModelCalculation(nullptr);
    SetModelRmsLookup(nullptr);
    SetModelPriceData(nullptr);
    FQ7CConfig = previousConfig;
}

TQ7TopNode* EstimateTest::MakeRoot(const QString& title)
{
    auto* root = static_cast<TQ7TopNode*>(CreateNodeOfKind(data.get(), NodeKindChapter));
    data->Nodes->AddChild(nullptr, root);
    // This set is shared by pointer with the nodes added below; the root alone is marked as owning
    // it.
    auto* set = new TChgsRec();
    InitCharges(*set);
    root->SetOwnCharges(true);
    root->SetCharges(set);
    root->Title = title;
    return root;
}

TQ7TopNode* EstimateTest::AddChapter(TQ7Node* parent, const QString& title)
{
    auto* node = static_cast<TQ7TopNode*>(CreateNodeOfKind(data.get(), NodeKindChapter));
    data->Nodes->AddChild(parent, node);
    node->SetCharges(parent->Charges);
    node->Title = title;
    return node;
}

TQ7DatNode* EstimateTest::AddPosition(TQ7Node* parent, const QString& title, const QString& catalogue,
                                      const QString& table)
{
    auto* node = static_cast<TQ7DatNode*>(CreateNodeOfKind(data.get(), NodeKindPosition));
    data->Nodes->AddChild(parent, node);
    node->SetCharges(parent->Charges);
    node->Title = title;
    node->Catalogue = catalogue;
    node->Table = table;
    return node;
}

TQ7NakEx* EstimateTest::AddRow(TQ7DatNode* pos, uint8_t kind, const QString& code, double price, double norm,
                               QChar mark)
{
    TRmsCode key;
    ParseNakCodeOfKind(kind, code, key);
    const q7::Currency p = q7::Currency::fromDouble(price);
    auto* row = new TQ7NakEx(data.get());
    row->Code = key;
    row->OldCode = key;
    row->Node = pos;
    row->Norm = norm;
    row->OldNorm = norm;
    row->Flags = NakFlagActive;
    row->Group = 1;
    row->Mark = mark;
    row->Price = p;
    // A reader holding Lock must never meet a row linked to an input that does not list it among
    // its users, so all the linking happens under one lock.
    QMutexLocker locker(&data->Lock);
    // As the file reader does: the local kind of an input already cached, then find or add.
    int32_t local = 0;
    // An input not found leaves local at 0; one cached with local kind 2 passes that 2 to the
    // second lookup.
    if (TRmsNode* found = data->RmsCache->FindOrAdd(key, mark, 2, false, false, 0, p))
        local = found->RmsLocal;
    TRmsNode* cached = data->RmsCache->FindOrAdd(key, mark, 0, true, false, local, p);
    row->SetRmsNode(cached);
    cached->Users->Add(row);
    pos->Naks->InsertSorted(row);
    return row;
}

void EstimateTest::SetSetting(const QString& caption, const QString& value)
{
    const int i = config.IndexOf(caption);
    // A failed assertion leaves this function only, before the index of -1 is used; the calling
    // test goes on.
    ASSERT_GE(i, 0) << caption.toStdString();
    config.Values[i] = value;
}

QStringList EstimateTest::BoxTexts()
{
    QStringList texts;
    for (const q7::MessageBoxRequest& r : prompts->boxes)
        texts.append(r.text);
    return texts;
}

void EstimateTest::RunQueue()
{
    // The loop walks a copy, which later changes to the document's list don't disturb.
    const QList<TQ7Node*> nodes = data->Nodes->List;
    for (TQ7Node* node : nodes) {
        auto* pos = dynamic_cast<TQ7DatNode*>(node);
        if (!pos || pos->RecalcPending <= 0)
            continue;
        // Both are taken before Recalculate, which overwrites the results and may change whether
        // the position counts.
        const TChgsResults old = pos->Results;
        const bool counted = pos->CountsInChapters();
        pos->Recalculate();
        pos->SetRecalcPending(0);
        // A position outside the calculation variant brings nothing to its chapters.
        TChgsResults diff;
        ClearResults(diff);
        if (pos->CountsInChapters())
            diff = pos->Results;
        // A base going from 100 to 130 passes on 30; a position that stops counting passes on
        // -100, and one that starts counting its full new results.
        if (counted)
            SubResults(diff, old);
        // Either side past the largest amount sets the flag, since the old results are taken out
        // and the new ones put in.
        const bool far = (counted && ResultsPastLargestAmount(old))
                         || (pos->CountsInChapters() && ResultsPastLargestAmount(pos->Results));
        if (pos->Parent)
            pos->Parent->TakeChange(diff, 1, far);
    }
}

QByteArray WriteNode(TQ7Node& node)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    SetXmlIndent(true, 2);
    node.SaveToStream(buffer);
    buffer.close();
    return bytes;
}

QString BytesText(const QByteArray& bytes)
{
    return q7::fromCp1250(bytes);
}

}
