#pragma once
// An estimate shaped like the ones offices make, of any number of positions, the same for a
// given shape on every run (a fixed seed): chapters with sub-chapters, some with their own
// overheads and coefficients; positions with one to three measurement lines worked out by
// formulas, coefficients here and there, variant letters B and C (the document's variant and
// two analysis items use them), a quarter of them on one of several scaffoldings whose
// standing time one position per scaffolding takes; labour at the rate, materials and
// equipment from a register whose prices three price lists give in part, some local
// materials and some prices fixed by hand.
#include "BenchEstimate.h"

#include <Q7CCoefs.h>
#include <Q7CScaf.h>
#include <Q7CVariant.h>
#include <RmsCodes.h>

#include <QBuffer>
#include <QMutexLocker>

#include <cstdint>
#include <map>
#include <random>
#include <tuple>

namespace bench {

struct Shape {
    int Positions = 10000;
    int Chapters = 8;          // top chapters; 1 with no sub-chapters: one flat chapter
    int SubChapters = 5;       // per top chapter; 0: positions straight in the chapters
    int MinInputs = 6;         // rows per position, drawn between these two
    int MaxInputs = 10;
    int ScafEvery = 4;         // every n-th position stands on a scaffolding; 0: none
    int Scaffolds = 4;         // scaffolding entries "1".."n"
    QString OneScaf;           // when set, every scaffolded position takes this one entry
    bool TimePositions = true; // one position per entry takes its standing time
    bool Rich = true;          // coefficients, variants, own overheads, local inputs, fixed prices
    uint32_t Seed = 20240611;

    auto Key() const
    {
        return std::tie(Positions, Chapters, SubChapters, MinInputs, MaxInputs, ScafEvery, Scaffolds, OneScaf,
                        TimePositions, Rich, Seed);
    }
    bool operator<(const Shape& o) const { return Key() < o.Key(); }
};

// The realistic estimate of n positions.
inline Shape RealShape(int positions)
{
    Shape s;
    s.Positions = positions;
    return s;
}

// The estimate an office once sent: every position on scaffolding "3", three inputs each
// (labour, a material, equipment), all in one chapter.
inline Shape FlatScaffoldShape(int positions)
{
    Shape s;
    s.Positions = positions;
    s.Chapters = 1;
    s.SubChapters = 0;
    s.MinInputs = s.MaxInputs = 3;
    s.ScafEvery = 1;
    s.Scaffolds = 3;
    s.OneScaf = QStringLiteral("3");
    s.TimePositions = false;
    s.Rich = false;
    return s;
}

namespace detail {

constexpr double kLabourRate = 28.5;

// The register the generator prices and names its inputs from (only while it runs: an
// opened file carries its inputs' names).
class GenRegister : public TQ7CRmsLookup {
public:
    bool GetRmsBySymbol(const TRmsCode& key, TQ7CRmsData& out) override
    {
        static const char* const labour[] = {"Robotnicy budowlani grupa I", "Murarze grupa II", "Tynkarze grupa II",
                                             "Cieśle grupa III", "Betoniarze grupa II", "Dekarze grupa III"};
        static const char* const material[] = {"Cement portlandzki CEM I 32,5", "Piasek do zapraw",
                                               "Bloczki z betonu komórkowego 24x24x59", "Zaprawa klejowa",
                                               "Stal zbrojeniowa żebrowana fi 12", "Deski sosnowe gr. 25 mm",
                                               "Blachodachówka powlekana", "Gwoździe budowlane okrągłe",
                                               "Beton zwykły C20/25", "Wapno hydratyzowane"};
        static const char* const equipment[] = {"Koparka jednonaczyniowa 0,25 m3", "Samochód samowyładowczy 5 t",
                                                "Betoniarka wolnospadowa 150 dm3", "Żuraw samochodowy 5 t",
                                                "Wyciąg jednomasztowy 0,5 t"};
        out.Key = key;
        switch (key.Kind % 100) {
        case 10:
            out.Name = QString::fromUtf8(labour[key.Number % 6]);
            out.Unit = 149;   // r-g
            break;
        case 20:
            out.Name = QString::fromUtf8(material[key.Number % 10]) + QStringLiteral(" (%1)").arg(key.Number);
            out.Unit = std::array<uint8_t, 5>{33, 60, 20, 50, 34}[size_t(key.Number % 5)];
            break;
        default:
            out.Name = QString::fromUtf8(equipment[key.Number % 5]);
            out.Unit = 148;   // m-g
            break;
        }
        return true;
    }
};

inline TRmsCode CodeOf(uint8_t kind, int number)
{
    TRmsCode key;
    const QString text = kind == 10   ? QStringLiteral("999-%1").arg(number)
                         : kind == 20 ? QStringLiteral("%1-%2").arg(2000000 + number * 37).arg(number % 10)
                                      : QStringLiteral("%1-%2").arg(10000 + number * 7).arg(number % 10);
    ParseNakCodeOfKind(kind, text, key);
    return key;
}

inline const char* const kPositionTitles[] = {
    "Wykopy mechaniczne w gruncie kat. III z transportem urobku na odległość do 1 km",
    "Zasypanie wykopów ziemią z ukopu z zagęszczeniem warstwami co 20 cm",
    "Ściany z bloczków betonu komórkowego gr. 24 cm na zaprawie klejowej",
    "Tynki wewnętrzne cementowo-wapienne kat. III na ścianach i słupach",
    "Pokrycie dachu blachodachówką powlekaną z obróbkami blacharskimi",
    "Zbrojenie konstrukcji żelbetowych prętami żebrowanymi",
    "Beton w ławach fundamentowych z pompowaniem mieszanki",
    "Izolacja przeciwwilgociowa pozioma z papy na lepiku",
    "Posadzki cementowe zatarte na gładko gr. 40 mm",
    "Malowanie tynków wewnętrznych farbą emulsyjną dwukrotnie",
    "Rusztowania ramowe elewacyjne wys. do 15 m",
    "Montaż stolarki okiennej PCV z uszczelnieniem pianką"};

inline const char* const kLineQuestions[] = {"Długość ściany", "Wysokość kondygnacji", "Powierzchnia otworów",
                                         "Grubość warstwy", "Liczba kondygnacji"};

// One measurement line: its formula line for the calculation text and its value.
struct Line {
    QString Formula;
    double Value;
};

inline Line MakeLine(std::mt19937& rng)
{
    const int a = 200 + int(rng() % 2400);   // hundredths
    const int b = 150 + int(rng() % 450);
    const int c = int(rng() % 4);
    const double value = (a / 100.0) * (b / 100.0) - c * 0.9 * 2.1;
    return {QStringLiteral("=%1*%2-%3*0.90*2.10;").arg(a / 100.0, 0, 'f', 2).arg(b / 100.0, 0, 'f', 2).arg(c),
            value};
}

// The register inputs made so far, by kind and number.
using Registered = std::map<std::pair<int, int>, TRmsNode*>;

inline TQ7NakEx* AddRow(TQ7Data& data, TQ7DatNode* pos, uint8_t kind, int number, int group, double norm,
                        std::mt19937& rng, const Shape& shape, bool local, Registered& registered)
{
    const TRmsCode key = CodeOf(kind, number);
    auto* row = new TQ7NakEx(&data);
    row->Code = key;
    row->OldCode = key;
    row->Node = pos;
    row->Norm = norm;
    row->OldNorm = norm;
    row->Flags = NakFlagActive;
    row->Group = group;
    row->Mark = u' ';
    TRmsNode* cached = nullptr;
    if (kind == 10) {
        // Labour at the rate of the overheads, as a calculation leaves it.
        row->Flags |= NakFlagPriceFromRate;
        row->Price = q7::Currency::fromDouble(kLabourRate);
        cached = data.RmsCache->FindOrAdd(key, u' ', 0, true, true, 1, row->Price);
    } else if (local) {
        const q7::Currency price = q7::Currency::fromDouble(12 + number % 50 + 0.5);
        row->Price = price;
        cached = data.RmsCache->FindOrAdd(key, u' ', 0, true, false, 2, price);
        if (cached->RmsName.startsWith(u'#')) {
            cached->RmsName = QStringLiteral("Materiał lokalny wg oferty dostawcy nr %1").arg(number);
            cached->RmsUnit = 20;
            cached->Owner->ReFileName(cached);
        }
    } else if (shape.Rich && rng() % 50 == 0) {
        // A price fixed by hand on the row.
        row->Flags |= NakFlagPriceFixed | NakFlagPriceFixedToo;
        row->Price = q7::Currency::fromDouble(3 + number % 97 + 0.75);
        cached = data.RmsCache->FindOrAdd(key, u' ', 0, true, true, 1, row->Price);
    } else {
        // A register input: its price is the lists' where one has it.
        TRmsNode*& known = registered[{kind, number}];
        if (!known)
            known = data.RmsCache->FindOrAdd(key, u' ', 0, true, false, 1,
                                             q7::Currency::fromDouble(4 + number % 211 + 0.25));
        cached = known;
        row->Price = *cached->RmsPrice;
    }
    row->SetRmsNode(cached);
    cached->Users->Add(row);
    pos->Naks->InsertSorted(row);
    return row;
}

}   // namespace detail

inline void GenerateShape(TQ7Data& data, const Shape& shape)
{
    using namespace detail;
    std::mt19937 rng(shape.Seed);
    GenRegister reg;
    TQ7CRmsLookup* previous = SetModelRmsLookup(&reg);
    struct Restore {
        TQ7CRmsLookup* p;
        ~Restore() { SetModelRmsLookup(p); }
    } restore{previous};

    data.Symbol = QStringLiteral("Zespół budynków mieszkalnych – Łódź, ul. Piotrkowska 104");
    data.SetDescription(QStringLiteral("Kosztorys inwestorski\r\nBranża budowlana\r\nCeny: Sekocenbud, oferty"));
    for (const QString& list : g_prices.Lists)
        data.Prices->Add(list);
    QMutexLocker locker(&data.Lock);

    auto* root = static_cast<TQ7TopNode*>(CreateNodeOfKind(&data, NodeKindChapter));
    data.Nodes->AddChild(nullptr, root);
    auto* set = new TChgsRec();
    InitCharges(*set);
    int r = -1;
    if (FindCharge(*set, QStringLiteral("R"), r))
        set->Items[size_t(r)].Rate = float(kLabourRate);
    root->SetOwnCharges(true);
    root->SetCharges(set);
    root->Title = QStringLiteral("Kosztorys");

    if (shape.Rich) {
        data.Variant->SetLetterText(u'B', QStringLiteral("Wariant z dociepleniem"));
        data.Variant->SetLetterText(u'C', QStringLiteral("Wariant z tynkiem maszynowym"));
        data.Variant->SetLetter(u'B', true);
        for (QChar letter : {u'B', u'C'}) {
            auto* item = new TQ7VarListItem();
            item->Description = QStringLiteral("Wariant ") + letter;
            item->Variant->Assign(*data.Variant);
            item->Variant->Selected = 1;
            item->Variant->SetLetter(letter, true);
            InitCharges(*item->Charges);
            data.VarList->Add(item);
        }
    }

    const int scaffolds = shape.ScafEvery > 0 ? std::max(1, shape.Scaffolds) : 0;
    for (int s = 0; s < scaffolds; ++s) {
        TQ7Scaf* scaf = data.Scafs->Add();
        scaf->Symbol = QString::number(s + 1);
        scaf->Workers = 4 + s % 3;
        scaf->W = 0.84;
    }
    auto entryOf = [&](int n) -> TQ7Scaf* {
        if (shape.ScafEvery <= 0 || n % shape.ScafEvery != shape.ScafEvery - 1)
            return nullptr;
        if (!shape.OneScaf.isEmpty())
            return data.Scafs->FindBySymbol(shape.OneScaf);
        return data.Scafs->GetItem((n / shape.ScafEvery) % scaffolds);
    };

    Registered registered;
    auto addPosition = [&](TQ7Node* group, int n, TQ7Scaf* entry, bool timePosition) {
        auto* pos = static_cast<TQ7DatNode*>(CreateNodeOfKind(&data, NodeKindPosition));
        data.Nodes->AddChild(group, pos);
        pos->SetCharges(group->Charges);
        pos->Title = QString::fromUtf8(kPositionTitles[rng() % 12]);
        if (timePosition)
            pos->Title = QString::fromUtf8(kPositionTitles[10]) + QStringLiteral(" – czas pracy rusztowania ") + entry->Symbol;
        pos->Catalogue = QStringLiteral("KNR 2-02");
        pos->Table = QStringLiteral("%1-%2").arg(100 + int(rng() % 1900), 4, 10, QLatin1Char('0')).arg(1 + int(rng() % 9), 2, 10, QLatin1Char('0'));
        const int lines = shape.Rich ? 1 + int(rng() % 3) : 1;
        QString text = QStringLiteral("Obmiar wg rysunku nr A-%1\r\n").arg(n % 40 + 1);
        for (int l = 0; l < lines; ++l) {
            const Line line = MakeLine(rng);
            text += line.Formula;
            text += QStringLiteral("\r\n");
            auto* survay = new TQ7Survay();
            survay->Node = pos;
            survay->QuestionCode = l + 1;
            survay->Question = QString::fromUtf8(kLineQuestions[(n + l) % 5]);
            survay->UnitCode = 50;
            survay->Normative = 1;
            survay->SetMeasured(line.Value);
            pos->Survays->Add(survay);
        }
        pos->CalcText = text;
        if (shape.Rich) {
            if (n % 7 == 3)
                pos->VariantMask |= 1 << 1;   // B
            if (n % 11 == 5)
                pos->VariantMask |= 1 << 2;   // C
            if (n % 10 == 9) {
                TQ7CCoefRec coef;
                coef.Description = QStringLiteral("Wysokość powyżej 4 m");
                coef.Value = 1.15;
                coef.Flags = CoefR;
                pos->Coefs->Add(coef);
            }
        }
        if (timePosition) {
            TQ7NakEx* row = AddRow(data, pos, 40, 250 + entry->Symbol.toInt(), 1, 1.0, rng, shape, false, registered);
            row->SetScaffoldTime(true);
        } else {
            const int inputs = shape.MinInputs + int(rng() % uint32_t(shape.MaxInputs - shape.MinInputs + 1));
            for (int i = 0; i < inputs; ++i) {
                // Labour first, then materials, then equipment, in about that share.
                const uint8_t kind = i * 5 < inputs ? 10 : i * 5 < inputs * 4 ? 20 : 40;
                const int number = kind == 10   ? 1 + int(rng() % 40)
                                   : kind == 20 ? 1 + int(rng() % 2500)
                                                : 1 + int(rng() % 240);
                const double norm = 0.05 * (1 + rng() % 80);
                const bool isLocal = shape.Rich && kind == 20 && rng() % 40 == 0;
                AddRow(data, pos, kind, isLocal ? 3000 + int(rng() % 300) : number, 1 + int(rng() % uint32_t(lines)),
                       norm, rng, shape, isLocal, registered);
            }
        }
        if (entry) {
            pos->ScafSymbol = entry->Symbol;
            entry->Users.append(pos);
        }
    };

    // Chapters and sub-chapters, each filled with its share of the positions as it is made
    // (the tree and the document's list in the same order, as a file read gives them). The
    // standing time of each scaffolding comes first, before the positions that use it.
    const int chapters = std::max(1, shape.Chapters);
    const int groupCount = chapters * std::max(1, shape.SubChapters);
    const int timeCount = shape.TimePositions ? scaffolds : 0;
    const int total = std::max(shape.Positions, timeCount);
    int n = 0;
    int group = 0;
    auto fill = [&](TQ7Node* parent) {
        if (group == 0) {
            for (int s = 0; s < timeCount; ++s, ++n)
                addPosition(parent, n, data.Scafs->GetItem(s), true);
        }
        ++group;
        const int end = int(int64_t(total) * group / groupCount);
        for (; n < end; ++n)
            addPosition(parent, n, entryOf(n), false);
    };
    for (int c = 0; c < chapters; ++c) {
        auto* chapter = static_cast<TQ7TopNode*>(CreateNodeOfKind(&data, NodeKindChapter));
        data.Nodes->AddChild(root, chapter);
        chapter->Title = QStringLiteral("Rozdział %1 – roboty budowlane, etap %2").arg(c + 1).arg(c % 3 + 1);
        if (shape.Rich && c % 4 == 3) {
            // Its own overheads.
            chapter->SetOwnCharges(true);
            chapter->SetCharges(new TChgsRec(*root->Charges));
        } else {
            chapter->SetCharges(root->Charges);
        }
        if (shape.SubChapters <= 0) {
            fill(chapter);
            continue;
        }
        for (int s = 0; s < shape.SubChapters; ++s) {
            auto* sub = static_cast<TQ7TopNode*>(CreateNodeOfKind(&data, NodeKindChapter));
            data.Nodes->AddChild(chapter, sub);
            sub->SetCharges(chapter->Charges);
            sub->Title = QStringLiteral("%1.%2 Elementy konstrukcyjne i wykończeniowe").arg(c + 1).arg(s + 1);
            if (shape.Rich && s == 1) {
                TQ7CCoefRec coef;
                coef.Description = QStringLiteral("Roboty w warunkach utrudnionych");
                coef.Value = 1.1;
                coef.Flags = CoefR | CoefS;
                sub->Coefs->Add(coef);
            }
            fill(sub);
        }
    }
    root->AssignIds();
}

// The estimate file of the shape as the program writes it, made once per shape and process.
inline const QByteArray& ShapeFileBytes(const Shape& shape)
{
    static std::map<Shape, QByteArray> files;
    auto it = files.find(shape);
    if (it != files.end())
        return it->second;
    SetModelPriceData(&g_prices);
    TQ7Data data;
    GenerateShape(data, shape);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    data.SaveToStream(buffer);
    return files.emplace(shape, out).first->second;
}

// The sizes every benchmark of the family runs at.
inline constexpr int kSizes[] = {1000, 10000, 50000};

}
