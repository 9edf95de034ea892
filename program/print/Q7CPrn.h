#pragma once
// The estimate printout: fills the page "PELNY" of a template from an estimate, walking the
// tree depth first, one row of the main table "KOSZTORYS" per chapter header, position,
// chapter footer, cost settlement and summary. The HTML export walks by the same walk
// (WalkChapter) and shares the run state, the numbering, the row collections and the rules of
// the sums below; each writes through its own TQ7PrnOutput.
#include <SkCharge.h>
#include <q7/currency.h>

#include <QDate>
#include <QList>
#include <functional>
#include <QSet>
#include <QString>

class TV5Doc;
class TQ7Data;
class TQ7Node;
class TQ7DatNode;
class TQ7TitleDoc;
struct TBilans;
struct TBilansItem;
struct TRmsCode;

// What a run reads of the dialog that started it.
struct TQ7PrnOptions {
    int Body = 0;   // 0 standard, 1 investor, 2 bill of quantities
    bool TitlePage = false;
    bool Text = false;
    bool PrintSymKNR = false;
    bool PrintOblPoz = false;
    bool PrintSumRMS = false;
    bool PrintSumPoz = false;
    bool PrintCJ = false;
    bool PrintCPV = false;
    bool PriceActive = false;
    bool PrintNoChar = false;
    bool PrintNo2 = false;
    bool PrintTypMat = false;
    bool ResultsTes = false;
    bool Total = false;
    bool PrintCJCalc = false;
    bool ChargesInResults = false;
    // Level options as the combos hold them (a text that is no number takes its default).
    QString NewPageLevel, NewPageRMS, NewPageTES, NewPageCPV, NewPageResults;
    QString ResultsLevel, RmsLevel, TesLevel, CpvLevel;
    QDate Date;
};

// The dialog as a run sees it: its options, its log, its running total and stop button.
class TQ7PrnHost {
public:
    virtual ~TQ7PrnHost() = default;
    virtual const TQ7PrnOptions& Options() const = 0;
    virtual void Log(const QString& text) = 0;
    virtual void ShowTotal(q7::Currency total) = 0;
    // A position failed: the red "Błędy" label.
    virtual void ShowError() = 0;
    // Lets waiting window messages run; whether the run button was pressed since.
    virtual bool StopRequested() = 0;
    virtual void ClearStopRequest() = 0;
    virtual bool Aborted() const = 0;
    virtual void SetAborted() = 0;
    // The estimate window's title-page form document ("Beta" = 1); none otherwise.
    virtual TQ7TitleDoc* TitleDoc() { return nullptr; }
};

// Marks a TES or CPV column whose symbol the chapter's results lack.
constexpr int64_t TesMissing = -100000000000000LL;

struct TTesRec {
    QString Position;
    QString Chapter;
    int64_t R = 0, M = 0, S = 0;   // fixed point, 4 decimals, or TesMissing
    double Kp = 0, Kz = 0, Z = 0;
    QString CpvSymbol;
    QString CpvDescription;
};

struct TCpvRec {
    QString Position;
    QString Chapter;
    int64_t R = 0, M = 0, S = 0;
    q7::Currency CurrencyTotal;
    double Kp = 0, Kz = 0, Z = 0;
    QString CpvSymbol;
    QString CpvDescription;
};

using TTesTab = QList<TTesRec>;
using TCpvTab = QList<TCpvRec>;

// One run's values, owned by the run.
class TPrintRunState {
public:
    TPrintRunState(TQ7Data& data, TQ7PrnHost& host);

    TQ7Data& Data;
    TQ7PrnHost& Host;
    int Level = 0;
    q7::Currency RunningTotal;
    TTesTab Tes;
    TCpvTab Cpv;
    int SequentialNo = 0;
    QString KnrSymbol, TableSymbol, NumberInChapter;
    TChgsRec Charges;          // the whole estimate's
    TChgsResults Results;      // everything the root's walk sums
    bool KjsInResults = false;
    // The coefficient lines of the chapter whose positions are being written, made once for
    // all of them (PositionCoefsText).
    const TQ7Node* CoefsChapter = nullptr;
    QString CoefsChapterText;

    const TQ7PrnOptions& Options() const { return Host.Options(); }
    bool Prices() const;
    // An error box the first time a text comes up in the run, later only a log line: a
    // message of the estimate's data would otherwise come once per chapter.
    void BoxOnce(const QString& text);
    // The level option's number, the default when the text is no number.
    static int LevelOption(const QString& text, int byDefault);
    bool AtLevel(const QString& option, int byDefault) const { return LevelOption(option, byDefault) >= Level; }

private:
    QSet<QString> m_shown;
};

enum class TQ7InputFamily { Labour, Material, Equipment };

// What a walk writes at each of its places; the walk decides when, the output how.
class TQ7PrnOutput {
public:
    virtual ~TQ7PrnOutput() = default;
    // What a pressed Stop asks.
    virtual QString StopQuestion() const = 0;
    virtual void ChapterHeader(TPrintRunState& run, TQ7Node& chapter, const QString& prefix,
                               const TChgsRec& charges) = 0;
    virtual void PageBreak(TPrintRunState& run) = 0;
    // Calculates (CalculatePosition) and writes one position; a failure raises.
    virtual void Position(TPrintRunState& run, TQ7DatNode& position, TChgsResults& results, int& counter,
                          const QString& prefix) = 0;
    // The chapter's closing line of the printout kind (none for the bill of quantities).
    virtual void ChapterSums(TPrintRunState& run, TQ7Node& chapter, const QString& prefix,
                             const TChgsResults& results) = 0;
    virtual void CostSettlement(TPrintRunState& run, TQ7Node& chapter, const QString& prefix,
                                const TChgsRec& charges, const TChgsResults& results) = 0;
    virtual void TesTable(TPrintRunState& run, const TChgsRec& charges) = 0;
    virtual void CpvTable(TPrintRunState& run) = 0;
    virtual void Summary(TPrintRunState& run) = 0;
    // Items first..last of the family's balance (the chapter's section).
    virtual void InputSummary(TPrintRunState& run, TQ7InputFamily family, int first, int last, TQ7Node& chapter,
                              const QString& prefix) = 0;
    // Between the material and the equipment summaries of a chapter.
    virtual void AfterMaterials(TPrintRunState&) {}
};

// ---- The walk both outputs share ----
// Balances, scaffolding hours, the estimate's charges and results afresh; the root, none for
// an estimate without one.
TQ7Node* BeginRun(TPrintRunState& run);
// One chapter and everything below it, then its closing sections (Stop ends it early).
void WalkChapter(TPrintRunState& run, TQ7PrnOutput& out, TQ7Node& node, const QString& prefix, TChgsResults& results);
// The title-page values a run works out: net, VAT (0 without the VAT flag) and the rates.
struct TTitleRunValues {
    bool Stored = false;   // the run stored them (title page asked for, not stopped)
    bool VatApplies = false;
    q7::Currency Net, Vat;
    QString LabourRate;    // "#0.00 zł/r-g"
    QString VatRate;       // "#0%", with the VAT flag only
    q7::Currency Final() const { return Net + Vat; }
};
// After the walk: the printed total and, with the title page, its values (not after a stop).
// The values stored; nothing stored (all 0) without the title page or after a stop.
TTitleRunValues EndRun(TPrintRunState& run);
// The run's values into the report as the title page reads them: every one of them whether
// the estimate's title-page definition has a field of that name or not.
void TitleRunValuesToDoc(const TTitleRunValues& values, TV5Doc& doc);

// The names of the template the printout relies on, as one list for the template's checks.
const QStringList& RowContainerNames();

// ---- The run ----
// Whether an estimate's description has anything to print: a line of more than blanks. One
// of blanks alone prints nothing of it, not even its heading.
bool DescriptionToPrint(const QStringList& description);
// The make-report event of a print run: title page, description page, the page "PELNY".
void V5DocMakeReport(TV5Doc& doc, TQ7Data& data, TQ7PrnHost& host);
// Fills the main table from the estimate; exceptions for missing template parts.
void MakeEstimateReport(TQ7Data& data, TV5Doc& doc, TQ7PrnHost& host);
void PrintChapter(TPrintRunState& run, TQ7Node& node, const QString& prefix, TV5Doc& doc, TChgsResults& results);
// Shows the row container of that name (letter case ignored) and hides the other nine; with
// no name hides all ten. The show call's answer, false when no entry matched.
bool ShowOnlyContainer(const QString& name, TV5Doc& doc);
// Closes the main table and the page and goes on on a new page.
void PageBreak(TV5Doc& doc);

// ---- Positions ----
// Before a position is written: its number in the chapter and in the estimate, its printed
// symbols, its charges (the default set for an aggregated position) and results, the
// scaffolding hours and its inputs into the balances. The charges it was calculated with.
// A position worth more than the largest amount (a row's value, or its total) raises
// EMathError with "Wartość przekracza największą kwotę": none of its numbers is written.
TChgsRec CalculatePosition(TPrintRunState& run, TQ7DatNode& position, TChgsResults& results, int& childCounter);
// Whether a position calculated into results is worth more than the largest amount.
bool PastLargestAmount(const TQ7DatNode& position, const TChgsResults& results);
// The number a position is printed with.
QString PositionNumber(const TPrintRunState& run, const QString& prefix);
// The position's GetCoefsText, its chapters' lines taken from the run.
QString PositionCoefsText(TPrintRunState& run, const TQ7DatNode& position);
// The first measurement line's quantity and norm base; 0 without one.
double PositionAmount(const TQ7DatNode& position);
double PositionDivisor(const TQ7DatNode& position);
// A value per unit of the amount; 0 for an amount of (almost) 0.
q7::Currency PerUnit(q7::Currency value, double amount);
// "Czas pracy rusztowania …" or "Prace na rusztowaniu …"; empty without a scaffolding.
QString ScaffoldingText(const TQ7DatNode& position);
void PrintPosition(TPrintRunState& run, TQ7DatNode& position, TChgsResults& results, int& childCounter,
                   const QString& prefix, TV5Doc& doc);
// The catalogue symbol as the position row prints it.
QString PrintedCatalogueSymbol(const QString& catalogue, bool withSymbols, bool noChar);
// Str(x, width, decimals): a point, right-aligned with blanks.
QString StrWidth(double x, int width, int decimals);
// The investor unit price and value of a position (prices active).
void InvestorPrice(const TQ7DatNode& position, const TChgsResults& results, bool byUnitPrice,
                   q7::Currency& unitPrice, q7::Currency& value);

// ---- Chapter sums ----
struct TChapterSums {
    double R = 0, M = 0, S = 0, J = 0;   // złoty, rounded to ten-thousandths
    bool HasJ = false;
};
// R (or RP without R), M with MI, S and J of a chapter's results.
TChapterSums ChapterSumValues(const TChgsResults& results);
// The investor kind's chapter value: the currency total by unit prices, else the value.
q7::Currency InvestorChapterValue(const TPrintRunState& run, const TChgsResults& results);

// ---- Input summaries ----
// The balances' catch-all items: code text and number.
bool IsCatchAllItem(int kind, const QString& codeText, int number);
int FamilyKind(TQ7InputFamily family);
QString FamilyCodeText(TQ7InputFamily family, const TRmsCode& code);
// The summary's heading: the whole estimate's at level 1, else the chapter's.
QString InputSummaryTitle(TQ7InputFamily family, int level, const QString& prefix);
// The item's type letter, a blank for none.
QString ItemMarkText(const TBilansItem& item);
// Calls list with the balance to list and its range: materials and equipment sorted by name
// when the setting "Zestawienia nakładów (sortowanie)" is 0, else the items as they stand.
void WithListedItems(TPrintRunState& run, TQ7InputFamily family, const TBilans& balance, int first, int last,
                     const std::function<void(const TBilans&, int, int)>& list);
// The value total of a summary: materials add their values as they are, labour and equipment
// each value rounded to the grosz fraction of a fixed-point amount.
class TRmsValueTotal {
public:
    explicit TRmsValueTotal(TQ7InputFamily family) : m_real(family == TQ7InputFamily::Material) {}
    void Add(double value)
    {
        m_fixed += q7::Currency::fromDouble(value);
        m_sum += value;
    }
    double Value() const { return m_real ? m_sum : m_fixed.toDouble(); }

private:
    bool m_real;
    q7::Currency m_fixed;
    double m_sum = 0;
};
void PrintLabourList(TPrintRunState& run, int first, int last, TQ7Node& chapter, const QString& prefix, TV5Doc& doc);
void PrintMaterialSummary(TPrintRunState& run, int first, int last, TQ7Node& chapter, const QString& prefix,
                          TV5Doc& doc);
void PrintEquipmentSummary(TPrintRunState& run, int first, int last, TQ7Node& chapter, const QString& prefix,
                           TV5Doc& doc);
// The one-time equipment costs of the whole estimate into its results (SJ and its overheads).
void AddKjsToResults(TPrintRunState& run, TChgsResults& results, const TChgsRec& charges);

// ---- TES and CPV ----
TTesRec TesRow(const QString& prefix, const TQ7Node& chapter, const TChgsResults& results);
TCpvRec CpvRow(const QString& prefix, const TQ7Node& chapter, const TChgsResults& results);
void PrintTesTable(TPrintRunState& run, TV5Doc& doc, const TChgsRec& charges, const TChgsResults& results);
void PrintCpvTable(TPrintRunState& run, TV5Doc& doc, const TChgsRec& charges, const TChgsResults& results);
// "#0.00 %" of a rate held as a percentage (not multiplied).
QString RatePercentText(double rate);
// The rates of the TES head: Kp and profit of R, Kz of M (0 when absent).
void TesHeadRates(const TChgsRec& charges, double& kp, double& kz, double& profit);
// A row's sum: its R, M and S (those present) and its overheads, in złoty.
double TesRowSum(const TTesRec& row);
// A CPV row's value: the currency total for the investor kind, else the direct costs and,
// with prices, the overheads.
double CpvRowValue(const TCpvRec& row, int kind, bool prices);

// ---- Cost settlement and summary ----
// The rows of a cost settlement in their fixed order, with the messages of absent symbols
// (run.BoxOnce). row gets the symbol, its results entry (none when the results lack it) and
// its charge item.
void CostSettlementRows(TPrintRunState& run, const TChgsRec& charges, const TChgsResults& results,
                        const QString& numberText,
                        const std::function<void(const QString& symbol, const TChgsResult* entry, const TChgsItem& item)>& row);
struct TSummaryRow {
    QString Name;
    double Value = 0;   // złoty
    bool Net = false;   // "Wartość końcowa" and "Podatek VAT"
};
// The summary's rows over the estimate's results and charges.
QList<TSummaryRow> SummaryRows(const TPrintRunState& run, int kind);
// Rows of TREZULTATY (the table is open); messages go through run.BoxOnce.
void CostSettlementToDoc(TPrintRunState& run, TV5Doc& doc, const TChgsRec& charges, const TChgsResults& results,
                         const QString& title, const QString& numberText);
// Opens TSUMY in the current container, writes its rows and closes it.
void SummaryToDoc(TPrintRunState& run, TV5Doc& doc, int kind);
// The summary's final value V: the currency total for the investor kind, else the value.
q7::Currency SummaryFinalValue(const TChgsResults& results, int kind);
