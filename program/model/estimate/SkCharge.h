#pragma once
// Charge sets (the overheads of a chapter, a position or an analysed variant) and the results
// table a position is calculated into and chapters are summed in.
// Item and row indexes are 1-based, as everywhere the charge set is spoken of.
#include <q7/currency.h>
#include <q7/numtext.h>

#include "Q7CLimits.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>

namespace pugi { class xml_node; }
class QIODevice;
class TQ7FormDoc;

constexpr int ChgsMaxItems = 10;
constexpr int ChgsMaxRows = 10;

struct TChgsItem {
    QString ItemSymbol;          // at most 2 characters
    uint8_t ItemFlags = 0;       // bit 1: the base counts in the value
    float Rate = 0;              // stawka
    float Difficulty = 0;        // utrudnienia, %
    float IndirectCost = 0;      // koszty, %
    float PurchaseCost = 0;      // zaopatrzenie, %
    float Profit = 0;            // zysk, %
    double Accumulator = 0;
};

struct TChgsRec {
    uint8_t ChargeFlags = 0;
    float VatRate = 0;
    uint8_t ChargeFlags2 = 0;
    uint8_t ItemCount = 0;
    std::array<TChgsItem, ChgsMaxItems> Items;

    // Item n, 1-based.
    TChgsItem& Item(int n) { return Items[size_t(n - 1)]; }
    const TChgsItem& Item(int n) const { return Items[size_t(n - 1)]; }
};

struct TChgsResult {
    QString RowSymbol;
    double Hours = 0;
    double Base = 0;
    double Ut = 0;
    double Kp = 0;
    double Kz = 0;
    double ProfitAmount = 0;
    double RowTotal = 0;
    bool InValue = true;
};

struct TChgsResults {
    bool InVariant = false;
    std::array<TChgsResult, ChgsMaxRows> Rows;
    q7::Currency FixedTotal;

    // Row n, 1-based.
    TChgsResult& Row(int n) { return Rows[size_t(n - 1)]; }
    const TChgsResult& Row(int n) const { return Rows[size_t(n - 1)]; }
};

// Charge-set flag bits.
constexpr uint8_t ChgFlagLabourRate = 1;
constexpr uint8_t ChgFlagProfitOnBase = 2;
constexpr uint8_t ChgFlagUtOnAll = 4;
constexpr uint8_t ChgFlagOneOffEquipment = 8;
constexpr uint8_t ChgFlagVat = 16;
constexpr uint8_t ChgFlagLabourDays = 32;
constexpr uint8_t ChgFlagInvestorMaterials = 64;
constexpr uint8_t ChgFlagPrint = 128;
// Second flag byte.
constexpr uint8_t ChgFlag2MassMaterials = 1;
constexpr uint8_t ChgFlag2SumHours = 2;
constexpr uint8_t ChgFlag2UnitPrices = 4;

// A switch of the set that brings its own items: while the bit is set the set holds them.
struct TChgsFlagItems {
    bool second;             // the bit is in ChargeFlags2
    uint8_t bit;
    const char* symbols[2];  // one or two symbols; the second may be null
    bool inValue;
};
// RP/RZ (labour days), SJ, MI, MM, J.
const std::array<TChgsFlagItems, 5>& ChargeFlagItems();
// Adds the items of every set switch that lacks them (an existing item is kept as it is);
// "Przepełnienie tablicy narzutów" when they do not fit.
void AlignChargesWithFlags(TChgsRec& charges);

// ---- Charge set ----
void InitCharges(TChgsRec& charges);
void ClearCharges(TChgsRec& charges);
void CopyCharges(TChgsRec& dest, const TChgsRec& src);
// Trimmed, cut to 2 characters, exact compare; index 1-based, -1 when absent.
bool FindCharge(const TChgsRec& charges, const QString& symbol, int& index);
// Index of the symbol's item, adding it when absent; "Przepełnienie tablicy narzutów" when full.
int AddCharge(TChgsRec& charges, const QString& symbol, bool inValue);
void DeleteCharge(TChgsRec& charges, const QString& symbol);
bool ChargeFlag(const TChgsRec& charges, uint8_t bits);
bool ChargeFlag2(const TChgsRec& charges, uint8_t bits);
void ClearChargeFlag(TChgsRec& charges, uint8_t bits);
void ClearChargeTotals(TChgsRec& charges);
QString ChargeSymbolName(const QString& symbol);
// Rate of item n (1..10).
float ChargeRate(const TChgsRec& charges, int n);
// Rate of item R in ten-thousandths; "Brak symbolu R w bieżących narzutach" and 0 without R.
q7::Currency LabourRate(const TChgsRec& charges);
// The largest rate (stawka) a set holds, in złoty: the largest amount. A labour row priced by
// the rate takes it as its price, and the price of a row is an amount; what the row's value
// (the rate times its hours) cannot hold the row's calculation tells itself. A rate is a
// single-precision number, so none lies between this and the largest amount itself.
constexpr double MaxChargeRate = MaxAmount;
// Whether a rate is one a set holds: no farther from 0 than MaxChargeRate.
bool IsChargeRate(double rate);
// The rate as a row's price (ten-thousandths, to the nearest); false for a rate a set does not
// hold (IsChargeRate), and price is then left as it was.
bool ChargeRatePrice(float rate, q7::Currency& price);
// The refusal of a rate a set does not hold (as the user sees it), in the program's words.
QString RateBeyondAmountText(const QString& rate);
// Percentages of the item of exactly that symbol (no trimming); 0 without it.
double ChargeKpRate(const TChgsRec& charges, const QString& symbol);
double ChargeUtRate(const TChgsRec& charges, const QString& symbol);
double ChargeKzRate(const TChgsRec& charges, const QString& symbol);
double ChargeProfitRate(const TChgsRec& charges, const QString& symbol);

// NARZUTY element: written with the XML writers at their current indent.
void WriteChargesXml(const TChgsRec& charges, QIODevice& stream);
// A value of a NARZUTY element that the set cannot take although the element is sound: a vat
// that is no number (or none a single-precision number holds), a rate beyond MaxChargeRate.
// Told with the attribute, the value and the element (the item's symbol for a rate); the
// receiver notes it (the value is then read as 0) or throws it.
using TChargesDamage = std::function<void(const QString& message)>;
// Merges an element into an existing set, then adds the items its switches need
// (AlignChargesWithFlags); the number of NARZUT children met. A value that is told through
// damaged (see TChargesDamage) fails the reading with its message when damaged is empty.
int ReadChargesXml(TChgsRec& charges, const pugi::xml_node& element, const TChargesDamage& damaged = {});

// ---- Defaults file and outputs ----
constexpr const char* DefaultChargesFileName = "Narzuty.xml";
// "Narzuty.xml" merged into the set: the user's own (UserDefaultChargesFile) when it is
// there, else the one of the program's folder.
void LoadDefaultCharges(TChgsRec& charges);
// The same from a named file (nothing when it does not exist). Load failures are shown and
// leave the set unchanged; a file without exactly one NARZUTY element, and the element's own
// reading failures, are exceptions, and they too leave the set unchanged.
void LoadDefaultChargesFile(TChgsRec& charges, const QString& fileName);
// "Narzuty.xml" in the per-user data folder (QStandardPaths::AppDataLocation).
QString UserDefaultChargesFile();
// Writes the set as the user's default overheads file: the declaration and a NARZUTY element,
// indented by 2, numbers with a point. The file is replaced at once or not at all; a failure
// is a q7::Exception naming the file and the reason, and the previous file stays.
void SaveDefaultCharges(const TChgsRec& charges, const QString& fileName = UserDefaultChargesFile());
// The one-line summary of difficulties, indirect costs, purchase costs and profit.
QString ChargesFormulaText(const TChgsRec& charges, const q7::FormatSettings& fs = q7::fileFormat());
// Fills the table TNARZUTY of the named container of a form being printed; clears the
// print flag of the (working) set once the table is filled.
void ChargesToDoc(TChgsRec& charges, const QString& containerName, TQ7FormDoc& doc,
                  const q7::FormatSettings& fs = q7::fileFormat());
// The charge table of the HTML export (names escaped, lines ended by a line feed); the same
// written in Windows-1250.
QString ChargesHtml(const TChgsRec& charges, const q7::FormatSettings& fs = q7::fileFormat());
void ChargesToHtml(const TChgsRec& charges, QIODevice& stream, const q7::FormatSettings& fs = q7::fileFormat());

// ---- Results table ----
void ClearResultRow(TChgsResult& row);
// Clears the rows and FixedTotal; InVariant is kept.
void ClearResults(TChgsResults& table);
// Row n takes item n's symbol and its in-value bit.
void InitResults(TChgsResults& table, const TChgsRec& charges);
bool FindResult(const TChgsResults& table, const QString& symbol, int& index);
// dest += src × factor, row by row by symbol.
void AddResults(TChgsResults& dest, int factor, const TChgsResults& src);
// dest -= src, row by row by symbol.
void SubResults(TChgsResults& dest, const TChgsResults& src);
// Labour hours: Hours over the rows whose symbol begins with R.
double ResultsLabourHours(const TChgsResults& table);
// Adds to Base (Hours) of the symbol's row; "Brak symbolu <..> w tablicy wyników" when absent.
void AddResultCost(TChgsResults& table, const QString& symbol, double amount);
void AddResultHours(TChgsResults& table, const QString& symbol, double hours);
// The same into a row already found.
void AddResultCost(TChgsResult& row, double amount);
void AddResultHours(TChgsResult& row, double hours);
// The overheads of the row of item n's symbol with item n (n = 0: nothing).
void CalcResultCharges(TChgsResults& table, int n, const TChgsRec& charges);
// Kp, Kz, profit, difficulties and the total of one row, each stored before the next is made.
void CalcResultRow(TChgsResult& row, const TChgsItem& item, bool utOnAll, bool profitOnBase);
// The value: totals less the bases that do not count in it, rounded as it is summed. A value no
// amount holds throws EMathError with ValueBeyondText ("Wartość przekracza największą kwotę").
q7::Currency ResultsValue(const TChgsResults& table);
double ResultsKindTotal(const TChgsResults& table, QChar letter);
void ResultsKindSums(const TChgsResults& table, QChar letter, double& base, double& total);
// Whether an amount of the table lies past the largest amount. A sum with such an amount
// keeps nothing of the small ones (an amount holds 40 bits): a chapter is summed from its
// children again rather than given or taken such a table's difference.
bool ResultsPastLargestAmount(const TChgsResults& table);
double ResultsBaseSum(const TChgsResults& table);
double ResultsKpSum(const TChgsResults& table);
double ResultsKzSum(const TChgsResults& table);
double ResultsProfitSum(const TChgsResults& table);
bool ResultsInVariant(const TChgsResults& table);
