#pragma once
// The estimate printout: fills the page "PELNY" of a template from an estimate, walking the
// tree depth first, one row of the main table "KOSZTORYS" per chapter header, position,
// chapter footer, cost settlement and summary. The HTML export walks by the same rules and
// shares the run state, the numbering and the row collections below.
#include <SkCharge.h>
#include <q7/currency.h>

#include <QDate>
#include <QList>
#include <QSet>
#include <QString>

class TV5Doc;
class TQ7Data;
class TQ7Node;
class TQ7DatNode;
class TQ7TitleDoc;
struct TBilans;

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

// The names of the template the printout relies on, as one list for the template's checks.
const QStringList& RowContainerNames();

// ---- The run ----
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
void PrintPosition(TPrintRunState& run, TQ7DatNode& position, const TChgsRec& chapterCharges,
                   TChgsResults& results, int& childCounter, const QString& prefix, TV5Doc& doc);
// The catalogue symbol as the position row prints it.
QString PrintedCatalogueSymbol(const QString& catalogue, bool withSymbols, bool noChar);
// Str(x, width, decimals): a point, right-aligned with blanks.
QString StrWidth(double x, int width, int decimals);
// The investor unit price and value of a position (prices active).
void InvestorPrice(const TQ7DatNode& position, const TChgsResults& results, bool byUnitPrice,
                   q7::Currency& unitPrice, q7::Currency& value);

// ---- Input summaries ----
// The balances' catch-all items: code text and number.
bool IsCatchAllItem(int kind, const QString& codeText, int number);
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

// ---- Cost settlement and summary ----
// Rows of TREZULTATY (the table is open); messages go through run.BoxOnce.
void CostSettlementToDoc(TPrintRunState& run, TV5Doc& doc, const TChgsRec& charges, const TChgsResults& results,
                         const QString& title, const QString& numberText);
// Opens TSUMY in the current container, writes its rows and closes it.
void SummaryToDoc(TPrintRunState& run, TV5Doc& doc, int kind);
// The summary's final value V: the currency total for the investor kind, else the value.
q7::Currency SummaryFinalValue(const TChgsResults& results, int kind);
