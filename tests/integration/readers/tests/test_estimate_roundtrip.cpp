// Every estimate the tests and the fuzzers start from that opens is calculated as the window
// does on opening, saved and opened again: the second opening asks no question about damaged
// values, the model holds the same values, and a save of it gives the same bytes. What the
// program saves, it reads back. A start that holds a damaged value opens only after the
// question: what the file holds comes back, or the user is asked.
#include <Q7CCalcThread.h>
#include <Q7CCoefs.h>
#include <Q7CData.h>
#include <Q7CFile.h>
#include <Q7CHeader.h>
#include <Q7CKjs.h>
#include <Q7CModelHooks.h>
#include <Q7CNaks.h>
#include <Q7CNodes.h>
#include <Q7CPrices.h>
#include <Q7CScaf.h>
#include <Q7CVariant.h>
#include <RmsCache.h>
#include <RmsNode.h>
#include <RmsSubCache.h>
#include <SkCharge.h>
#include <estimateseeds.h>
#include <q7/codec.h>
#include <q7/exception.h>
#include <q7/prompts.h>

#include "testenv.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QMutexLocker>

namespace {

const QString Question = QStringLiteral("Plik kosztorysu uszkodzony - kontynuować?");

// The calculation's messages of a run, kept from the boxes.
class QuietSink : public TQ7CalcMessageSink {
public:
    void CalcMessage(bool, const QString&) override {}
    void DocumentModified(TQ7Data&, bool) override {}
};

// Every position calculated, as the window does once an estimate is open; a position that
// cannot be calculated stays as it is.
void CalculateAll(TQ7Data& doc)
{
    QuietSink sink;
    TQ7CalcMessageSink* previous = SetCalcMessageSink(&sink);
    {
        QMutexLocker locker(&doc.Lock);
        for (TQ7Node* node : std::as_const(doc.Nodes->List))
            if (node->Kind == NodeKindPosition && node->RecalcPending <= 0)
                node->SetRecalcPending(1);
    }
    TQ7RecalcHooks hooks;
    hooks.Failed = [](TQ7DatNode&, const std::exception&) {};
    RecalculateQueued(doc, hooks);
    SetCalcMessageSink(previous);
}

QByteArray Save(TQ7Data& doc)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    doc.SaveToStream(buffer);
    return bytes;
}

// A text as the file keeps it: in Windows-1250, a character outside it and a control character
// XML does not allow as "?" (what the program does by design, not a value lost).
QString Kept(const QString& text)
{
    QString kept = q7::fromCp1250(q7::toCp1250(text));
    for (QChar& c : kept)
        if (c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')
            c = u'?';
    return kept;
}

QString Number(double v)
{
    return QString::number(v, 'g', 17);
}

QString Amount(q7::Currency v)
{
    return QString::number(v.raw());
}

QString ChargesText(const TChgsRec& c)
{
    QString out = QStringLiteral("%1/%2 vat %3:").arg(c.ChargeFlags).arg(c.ChargeFlags2).arg(Number(c.VatRate));
    for (int i = 1; i <= c.ItemCount; ++i) {
        const TChgsItem& t = c.Item(i);
        out += QStringLiteral(" %1 %2 %3 %4 %5 %6 %7")
                   .arg(t.ItemSymbol)
                   .arg(t.ItemFlags)
                   .arg(Number(t.Rate), Number(t.Difficulty), Number(t.IndirectCost), Number(t.PurchaseCost),
                        Number(t.Profit));
    }
    return out;
}

// The values of the model that the file holds, one line each.
QStringList Values(TQ7Data& doc)
{
    QMutexLocker locker(&doc.Lock);
    QStringList out;
    out << QStringLiteral("symbol %1 flags %2 total %3").arg(Kept(doc.Symbol)).arg(doc.Flags).arg(doc.Header->Total.raw());
    out << QStringLiteral("description ") + Kept(doc.Description.join(u'|'));
    out << QStringLiteral("prices %1 %2").arg(doc.Prices->UpdateMode).arg(doc.Prices->ChoiceMode);
    out << QStringLiteral("variant %1 %2").arg(doc.Variant->Selected).arg(doc.Variant->Mode);
    for (const TQ7VarListItem* item : std::as_const(doc.VarList->List))
        out << QStringLiteral("analysis %1 %2 %3 %4 %5")
                   .arg(Kept(item->Description))
                   .arg(item->Checked)
                   .arg(item->Variant->Selected)
                   .arg(item->Variant->Mode)
                   .arg(ChargesText(*item->Charges));
    for (const auto& sub : doc.RmsCache->Subs)
        for (const TRmsNode* n : sub->ByNumber.Items())
            out << QStringLiteral("input %1 %2 %3 %4 %5 %6 %7 %8")
                       .arg(n->RmsInternal)
                       .arg(NakCodeToStr(n->RmsKey), n->RmsMark)
                       .arg(n->RmsLocal)
                       .arg(Kept(n->RmsName))
                       .arg(n->RmsFlags)
                       .arg(n->RmsPrice ? QString::number(n->RmsPrice->raw()) : QStringLiteral("-"))
                       .arg(n->Users->GetCount());
    for (int i = 0; i < doc.Scafs->Count(); ++i) {
        const TQ7Scaf* s = doc.Scafs->GetItem(i);
        out << QStringLiteral("scaffolding %1 %2 %3").arg(Kept(s->Symbol)).arg(s->Workers).arg(Number(s->W));
    }
    for (const TQ7KjsRow& r : std::as_const(doc.Kjs->Rows))
        out << QStringLiteral("one-off %1 %2 %3 %4 %5")
                   .arg(NakCodeToStr(r.Code))
                   .arg(r.Quantity)
                   .arg(Number(r.Distance), Amount(r.Cena5), Amount(r.Cena1));
    for (const TQ7Node* node : std::as_const(doc.Nodes->List)) {
        out << QStringLiteral("node %1 %2 %3 %4 %5").arg(node->Id).arg(node->Kind).arg(node->VariantMask).arg(Kept(node->Title),
                                                                                                             Kept(node->CalcText));
        if (node->OwnCharges)
            out << QStringLiteral("  charges ") + ChargesText(*node->Charges);
        for (const TQ7CCoefRec& c : std::as_const(node->Coefs->Items))
            out << QStringLiteral("  coefficient %1 %2").arg(c.Flags).arg(Number(c.Value));
        const auto* pos = dynamic_cast<const TQ7DatNode*>(node);
        if (!pos)
            continue;
        for (int i = 0; i < pos->Survays->GetCount(); ++i) {
            const TQ7Survay* s = pos->Survays->GetItem(i);
            out << QStringLiteral("  measured %1 %2 %3 %4")
                       .arg(s->QuestionCode)
                       .arg(s->UnitCode)
                       .arg(Number(s->Normative), Number(s->Measured));
        }
        for (const TQ7NakEx* row : std::as_const(pos->Naks->List))
            out << QStringLiteral("  row %1 %2 %3 %4 %5 %6 %7 %8 %9 %10 ->%11")
                       .arg(row->Code.Kind)
                       .arg(NakCodeToStr(row->Code), row->Mark)
                       .arg(row->GetLocalKind())
                       .arg(row->OldUnit)
                       .arg(row->Price.raw())
                       .arg(Number(row->Norm), Number(row->OldNorm))
                       .arg(row->Flags)
                       .arg(row->Group)
                       .arg(row->RmsNode ? row->RmsNode->RmsInternal : -1);
    }
    return out;
}

// An estimate to start from: a name, its bytes, whether it holds a damaged value.
struct Start {
    QString name;
    QByteArray bytes;
    bool asks = false;
};

std::vector<Start> Starts()
{
    std::vector<Start> starts;
    QString failure;
    for (const TEstimateSeed& seed : EstimateSeeds(failure))
        starts.push_back({seed.Name, seed.Bytes, seed.Asks});
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_GT(starts.size(), 5u);
    QFile example(QStringLiteral(Q7_SOURCE_DIR "/resources/examples/Przyklad.q7x"));
    EXPECT_TRUE(example.open(QIODevice::ReadOnly));
    starts.push_back({QStringLiteral("examples/Przyklad.q7x"), example.readAll()});
    return starts;
}

TEST(EstimateRoundTrip, EveryEstimateThatOpensReopensWithoutTheQuestionAndTheSameValues)
{
    q7::ScriptedPromptsGuard prompts;
    int opened = 0;
    for (const Start& start : Starts()) {
        SCOPED_TRACE(start.name.toStdString());
        // The question about damaged values answered as it stands: yes.
        prompts->boxes.clear();
        auto doc = std::make_unique<TQ7Data>();
        try {
            LoadEstimateBytes(*doc, start.bytes);
        } catch (const q7::Exception& e) {
            // A damaged value is asked about, not a reason to refuse the file.
            EXPECT_FALSE(start.asks) << "refused: " << e.message().toStdString();
            continue;
        }
        ++opened;
        EXPECT_EQ(prompts->boxTexts().join(u'|').contains(Question), start.asks) << prompts->boxTexts().join(u'|').toStdString();
        CalculateAll(*doc);
        const QStringList values = Values(*doc);
        const QByteArray first = Save(*doc);
        doc.reset();

        prompts->boxes.clear();
        auto again = std::make_unique<TQ7Data>();
        try {
            LoadEstimateBytes(*again, first);
        } catch (const q7::Exception& e) {
            ADD_FAILURE() << "the saved estimate does not open: " << e.message().toStdString();
            continue;
        }
        for (const QString& box : prompts->boxTexts())
            EXPECT_FALSE(box.contains(Question)) << box.toStdString();
        CalculateAll(*again);
        const QStringList reopened = Values(*again);
        EXPECT_EQ(reopened.size(), values.size());
        for (qsizetype i = 0; i < std::min(values.size(), reopened.size()); ++i)
            EXPECT_EQ(reopened.at(i).toStdString(), values.at(i).toStdString());
        EXPECT_TRUE(Save(*again) == first) << "the second save differs";
    }
    EXPECT_GT(opened, 5);
}

}
