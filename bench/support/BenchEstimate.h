/*
 * Builds one repeatable estimate document in memory and hands it out as serialized bytes.
 * EstimateFileBytes installs the shared price store, fills a TQ7Data through Generate and keeps
 * only the bytes, so the document itself is gone when it returns. Generate works from the root
 * down, because a chapter is given the root's charges and a position its chapter's. No random
 * source is used: texts, codes, norms and prices follow from loop counters.
 */
#pragma once
// The large estimate the benchmarks open: 10 000 positions in 200 chapters, 8 inputs and 2
// measurement lines each, Polish texts, three price lists priced by a program-wide store.
#include <Q7CData.h>
#include <Q7CModelHooks.h>
#include <Q7CNaks.h>
#include <Q7CNodes.h>
#include <Q7CPrices.h>
#include <RmsCache.h>
#include <RmsNakList.h>
#include <RmsNode.h>
#include <SkCharge.h>

#include <QBuffer>
#include <QMutexLocker>
#include <QStringList>

namespace bench {

// Several program-wide price lists, each pricing every third input.
class BenchPriceData : public TQ7CPriceData {
public:
    QStringList Lists = {QStringLiteral("Sekocenbud 1/2024"), QStringLiteral("Cennik własny"),
                         QStringLiteral("Hurtownia Łódź")};
    // Matches names regardless of case and gives -1 for an unknown list; the position in Lists is
    // the index GetPrice works with.
    int IndexOfPriceList(const QString& symbol) override
    {
        for (int i = 0; i < Lists.size(); ++i)
            if (Lists.at(i).compare(symbol, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }
    // The index shifts which codes a list prices, so a code number is priced by exactly one of the
    // three lists. Number 100 leaves 1 when divided by 3, so only index 2 answers: 1.25 + 3 + 1.0
    // = 5.25.
    std::optional<q7::Currency> GetPrice(int index, const TRmsCode& key) override
    {
        if ((key.Number + index) % 3 != 0)
            return std::nullopt;
        return q7::Currency::fromDouble(1.25 + (key.Number % 97) + index * 0.5);
    }
    // Writes are dropped, which keeps every price a pure function of code and index.
    void SetPrice(int, const TRmsCode&, std::optional<q7::Currency>) override {}
};

// Static storage matters here: SetModelPriceData receives this object's address, and the object
// must outlive the documents that use it.
inline BenchPriceData g_prices;

inline const char* const kTitles[] = {"Wykopy mechaniczne w gruncie kat. III z transportem urobku",
                               "Zasypanie wykopów ziemią z ukopu z zagęszczeniem warstwami",
                               "Ściany z bloczków betonu komórkowego gr. 24 cm na zaprawie klejowej",
                               "Tynki wewnętrzne cementowo-wapienne kat. III na ścianach",
                               "Pokrycie dachu blachodachówką powlekaną z obróbkami blacharskimi"};
inline const char* const kQuestions[] = {"Długość ściany", "Wysokość kondygnacji", "Powierzchnia otworów",
                                  "Grubość warstwy"};

// 10 000 positions in 200 chapters, 8 inputs each, measurement lines, Polish texts.
inline void Generate(TQ7Data& data)
{
    data.Symbol = QStringLiteral("Budynek mieszkalny wielorodzinny – Łódź, ul. Piotrkowska 104");
    data.SetDescription(QStringLiteral("Kosztorys inwestorski\r\nBranża budowlana\r\nCeny: Sekocenbud"));
    for (const QString& list : g_prices.Lists)
        data.Prices->Add(list);
    auto* root = static_cast<TQ7TopNode*>(CreateNodeOfKind(&data, NodeKindChapter));
    data.Nodes->AddChild(nullptr, root);
    auto* set = new TChgsRec();
    InitCharges(*set);
    root->SetOwnCharges(true);
    root->SetCharges(set);
    root->Title = QStringLiteral("Kosztorys");
    // Held until Generate returns, so it is released before EstimateFileBytes saves the document.
    QMutexLocker locker(&data.Lock);
    // Runs on across chapters, from 0 to 9999, and drives the variation between positions.
    int n = 0;
    for (int c = 0; c < 200; ++c) {
        auto* chapter = static_cast<TQ7TopNode*>(CreateNodeOfKind(&data, NodeKindChapter));
        data.Nodes->AddChild(root, chapter);
        chapter->SetCharges(root->Charges);
        chapter->Title = QStringLiteral("Rozdział %1 – roboty budowlane, etap %2").arg(c + 1).arg(c % 7 + 1);
        for (int p = 0; p < 50; ++p, ++n) {
            auto* pos = static_cast<TQ7DatNode*>(CreateNodeOfKind(&data, NodeKindPosition));
            data.Nodes->AddChild(chapter, pos);
            pos->SetCharges(chapter->Charges);
            pos->Title = QString::fromUtf8(kTitles[n % 5]) + QStringLiteral(" (%1)").arg(n);
            pos->Catalogue = QStringLiteral("KNR 2-02");
            // Chapter index 10 and position index 7 give "0107-02".
            pos->Table = QStringLiteral("%1-%2").arg(100 + p, 4, 10, QLatin1Char('0')).arg(c % 9 + 1, 2, 10, QLatin1Char('0'));
            pos->CalcText = QStringLiteral("12.5*3.2-2*0.9*2.1\r\n+4.75");
            for (int l = 0; l < 2; ++l) {
                auto* line = new TQ7Survay();
                line->Node = pos;
                line->QuestionCode = l + 1;
                // The offset by l gives the two lines of a position different questions.
                line->Question = QString::fromUtf8(kQuestions[(n + l) % 4]);
                line->UnitCode = 33;
                line->Normative = 1;
                line->SetMeasured(12.5 + n % 13 + l * 0.125);
                pos->Survays->Add(line);
            }
            for (int i = 0; i < 8; ++i) {
                const uint8_t kind = i < 2 ? 10 : i < 6 ? 20 : 40;
                TRmsCode key;
                // Numbers wrap at 1500, so codes recur across the 80 000 rows while the eight
                // within one position stay distinct.
                const int number = (n * 8 + i) % 1500;
                const QString code = kind == 10 ? QStringLiteral("999-%1").arg(number)
                                   : kind == 20 ? QStringLiteral("%1-%2").arg(2000000 + number).arg(number % 10)
                                                : QStringLiteral("%1-%2").arg(10000 + number).arg(number % 10);
                ParseNakCodeOfKind(kind, code, key);
                // Depends on the number alone, so a recurring code brings the same price: 300
                // gives 5 + 89 + 0.25 = 94.25.
                const q7::Currency price = q7::Currency::fromDouble(5 + number % 211 + 0.25);
                auto* row = new TQ7NakEx(&data);
                row->Code = key;
                row->OldCode = key;
                row->Node = pos;
                row->Norm = 0.125 * (i + 1) + (n % 5) * 0.01;
                row->OldNorm = row->Norm;
                row->Flags = NakFlagActive;
                row->Group = 1;
                row->Mark = u' ';
                row->Price = price;
                TRmsNode* cached = data.RmsCache->FindOrAdd(key, u' ', 0, true, false, 0, price);
                // The link is made both ways: the row points to its cache entry, and the entry
                // lists the row among its users.
                row->SetRmsNode(cached);
                cached->Users->Add(row);
                // Comes after the fields are set, since a sorted insert can place a row only by
                // values it already has.
                pos->Naks->InsertSorted(row);
            }
        }
    }
    root->AssignIds();
}

// The estimate file of Generate, as the writer writes it (made once per process; the price
// store is installed on the way).
inline const QByteArray& EstimateFileBytes()
{
    static const QByteArray bytes = [] {
        SetModelPriceData(&g_prices);
        TQ7Data data;
        Generate(data);
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        data.SaveToStream(buffer);
        return out;
    }();
    return bytes;
}

}
