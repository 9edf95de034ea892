/*
 * Prints an estimate by walking its tree of chapters and positions and filling the rows of a
 * template document. V5DocMakeReport lays out the pages and calls MakeEstimateReport, which runs
 * BeginRun, the recursive WalkChapter and EndRun in that order, because each relies on what the
 * one before left in TPrintRunState. The walk decides what is printed and when, and reaches the
 * document only through TQ7PrnOutput; TV5PrnOutput turns each call into a template row. Results
 * rise from position to chapter to root, while the labour, material and equipment balances gather
 * the inputs alongside in nested sections.
 */
#include "Q7CPrn.h"

#include "V5Doc.h"

#include <LaBil.h>
#include <OxBoxes.h>
#include <OxutilWords.h>
#include <Prefetch.h>
#include <Q7CConfig.h>
#include <Q7CData.h>
#include <Q7CModelHooks.h>
#include <Q7CNaks.h>
#include <Q7CNodes.h>
#include <Q7CReg.h>
#include <Q7CScaf.h>
#include <Q7CUtil.h>
#include <RmsNode.h>
#include <SkCalc.h>
#include <q7/exception.h>
#include <q7/numtext.h>

#include <QCoreApplication>

#include <algorithm>
#include <utility>

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

// Going through q7::Currency and back drops whatever a currency value cannot hold, so the double
// equals the amount that is printed.
double Rounded4(double x) { return q7::Currency::fromDouble(x).toDouble(); }

// Closes what was opened also when the filling raised.
template <typename F>
struct Finally {
    F f;
    // Runs during stack unwinding too. A destructor is noexcept by default, so an exception
    // leaving f would end the program.
    ~Finally() { f(); }
};
// Lets the compiler take F from the lambda, whose type cannot be written out.
template <typename F>
Finally(F) -> Finally<F>;

// Hides exactly the containers listed and leaves all others as they are; nothing is shown here.
void HideAllBut(TV5Doc& doc, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        doc.HideCont(QString::fromLatin1(n));
}

// The containers of which a row shows one at a time. HideTenForSection names the same ten, and
// InputSummary lists them without RMS, so a new container has to be added in all three places or
// it stays visible in copied rows.
const char* const kRowContainers[] = {"NAGLOWEK", "SUMY", "WARIANTY", "KOSZTY", "ROZDZIAL_S",
                                      "ROZDZIAL_I", "POZYCJA", "RMS", "TES", "CPV"};

void HideTenForSection(TV5Doc& doc)
{
    HideAllBut(doc, {"SUMY", "WARIANTY", "KOSZTY", "ROZDZIAL_S", "ROZDZIAL_I", "NAGLOWEK", "POZYCJA", "RMS", "TES",
                     "CPV"});
}

// Gives 0 for a symbol that has no row. Where a missing row must be told from one worth 0, the
// caller passes found.
double BaseOf(const TChgsResults& results, const char* symbol, bool* found = nullptr)
{
    int i = -1;
    const bool ok = FindResult(results, QString::fromLatin1(symbol), i);
    if (found)
        *found = ok;
    return ok ? results.Row(i).Base : 0.0;
}

}

// ---- Run state ----

TPrintRunState::TPrintRunState(TQ7Data& data, TQ7PrnHost& host) : Data(data), Host(host)
{
    ClearResults(Results);
}

bool TPrintRunState::Prices() const { return Data.PricesActive(); }

// The first time a text comes up in a run it gets a box; after that the same text goes to the log
// only, so one cause met at many positions does not stop the printing each time. Texts are
// compared whole, so one with a position's number in it counts as new.
void TPrintRunState::BoxOnce(const QString& text)
{
    if (m_shown.contains(text)) {
        Host.Log(text);
        return;
    }
    m_shown.insert(text);
    ErrorBox(text);
}

// " 2 " gives 2, while an empty text or "x" gives the default. Zero and negative numbers pass
// unchanged, so callers must test the range themselves.
int TPrintRunState::LevelOption(const QString& text, int byDefault)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : byDefault;
}

const QStringList& RowContainerNames()
{
    // Built on the first call and shared from then on, so callers get a reference that stays
    // valid.
    static const QStringList names = [] {
        QStringList l;
        for (const char* n : kRowContainers)
            l << QString::fromLatin1(n);
        return l;
    }();
    return names;
}

// Goes through the whole list, showing the one match and hiding the rest, without regard to case.
// It returns what ShowCont reported, so false means the template lacks the container or the name
// is not in the list. An empty name hides them all, which ChapterSums uses for a row that shows
// nothing.
bool ShowOnlyContainer(const QString& name, TV5Doc& doc)
{
    bool shown = false;
    for (const QString& entry : RowContainerNames()) {
        if (!name.isEmpty() && QString::localeAwareCompare(entry.toUpper(), name.toUpper()) == 0)
            shown = doc.ShowCont(entry);
        else
            doc.HideCont(entry);
    }
    return shown;
}

// The table is closed before its page ends and opened again on the new one, since the rows that
// follow belong to it. No row may be open here; WalkChapter breaks pages only between output
// calls, each of which closes its own row.
void PageBreak(TV5Doc& doc)
{
    doc.CloseTable();
    doc.EndPage();
    doc.BeginPage();
    doc.OpenTable(QStringLiteral("KOSZTORYS"));
}

// ---- The make-report event ----

bool DescriptionToPrint(const QStringList& description)
{
    // One line with more than white space is enough; the blank lines around it are then printed
    // too, as paragraphs.
    return std::any_of(description.cbegin(), description.cend(),
                       [](const QString& line) { return !line.trimmed().isEmpty(); });
}

void V5DocMakeReport(TV5Doc& doc, TQ7Data& data, TQ7PrnHost& host)
{
    const TQ7PrnOptions& o = host.Options();
    // The page is made before the walk although its amounts are known only afterwards;
    // MakeEstimateReport sets those through SetValueEx at its end.
    if (o.TitlePage) {
        doc.SetPageTemplate(QStringLiteral("TYTUL"));
        doc.BeginPage();
        doc.EndPage();
    }
    // No page with the heading alone.
    if (o.Text && DescriptionToPrint(data.Description)) {
        doc.SetPageTemplate(QStringLiteral("OPIS"));
        doc.BeginPage();
        if (doc.OpenTable(QStringLiteral("AKAPITY"))) {
            for (const QString& line : std::as_const(data.Description)) {
                doc.OpenRow(0);
                doc.SetValue(QStringLiteral("AKAPIT"), line);
                doc.CloseRow(QStringLiteral("AKAPITY"));
            }
        } else {
            ErrorBox(QStringLiteral("Brak tabeli AKAPITY na stronie OPIS"));
        }
        doc.CloseTable();
        doc.EndPage();
    }
    doc.SetPageTemplate(QStringLiteral("PELNY"));
    doc.BeginPage();
    // Chosen once for the whole estimate: body 1 takes KOLUMNYJ, body 2 KOLUMNYP and any other
    // value KOLUMNYS.
    const QString columns = o.Body == 1 ? QStringLiteral("KOLUMNYJ")
                            : o.Body == 2 ? QStringLiteral("KOLUMNYP")
                                          : QStringLiteral("KOLUMNYS");
    doc.ShowCont(columns);
    {
        // Every later page of the estimate, made by a page break or by the engine's page
        // division, heads its columns the same way: the template's page shows none by itself.
        struct Restore {
            TV5Doc& doc;
            std::function<void(TCustomV5Doc&, int32_t)> kept;
            // Puts the earlier handler back also when the report raises, so the document does not
            // keep the one of this run. The exchange below installs the new handler and hands over
            // the old one in a single step, and the lambda holds its own copy of the column name.
            ~Restore() { doc.OnAfterNewPage = std::move(kept); }
        } restore{doc, std::exchange(doc.OnAfterNewPage, [columns](TCustomV5Doc& d, int32_t) { d.ShowCont(columns); })};
        MakeEstimateReport(data, doc, host);
    }
    doc.SetValueEx(QStringLiteral("KOSZTORYSY"), 1,
                   QStringLiteral("R7-Iduvada ") + TQ7CReg().Version().GetInfoString(3));
    doc.SetValueEx(QStringLiteral("DATA"), 1, o.Date);
    doc.SetValueEx(QStringLiteral("FIRMA"), 1, ConfigValue(S("Nazwa firmy (strony)")));
    doc.SetValueEx(QStringLiteral("SYMBOL"), 1, data.Symbol);
    doc.EndPage();
}

// ---- The walk ----

namespace {

// Asks about a pressed Stop; true when the run is to end.
bool StopHere(TPrintRunState& run, const TQ7PrnOutput& out)
{
    TQ7PrnHost& host = run.Host;
    if (!host.StopRequested())
        return false;
    if (ShowMessageBox(out.StopQuestion(), ox::Confirmation, ox::YesNo, q7::BtnNo, 0, true) == q7::BtnYes) {
        // The true returned below ends only the chapter being walked. This flag ends the loops of
        // the chapters above it and keeps EndRun from storing totals of a part of the estimate.
        host.SetAborted();
        return true;
    }
    // Without this the same press of Stop would bring the question again at the next child.
    host.ClearStopRequest();
    return false;
}

void PositionFailed(TPrintRunState& run, const QString& message)
{
    // Only reports; the caller decides that the walk goes on with the next child.
    ErrorBox(message);
    run.Host.Log(S("#### Podczas obliczeń pozycji wystąpił błąd: ") + message);
    run.Host.ShowError();
}

// Printing a large estimate waits mostly for memory: a position, its members, its row list,
// its rows, their cached inputs and texts each lie apart, and each is reached through the one
// before. The walk asks for each step of that chain a position earlier than the step after it
// (hints only: nothing is read here that the positions' printing would not read), so that
// they arrive while the positions before are printed instead of one after another.
const TQ7DatNode* PositionAt(const QList<TQ7Node*>& children, qsizetype i)
{
    // Past the end of the list, and for a chapter, there is nothing to hint, so the callers just
    // skip that step. The static cast relies on the kind tested here.
    if (i >= children.size() || children.at(i)->Kind != NodeKindPosition)
        return nullptr;
    return static_cast<const TQ7DatNode*>(children.at(i));
}

// Traced for child 16: its own memory is asked for when i is 10, the fields inside it at 11, its
// two lists at 12, their arrays at 13, the rows at 14, the rows' nodes and texts at 15 and the
// node names at 16, just before it is printed. Changing one distance without the others breaks the
// chain, as a step would then read what has not arrived yet.
void PrefetchAhead(const QList<TQ7Node*>& children, qsizetype i)
{
    if (i + 6 < children.size())
        PrefetchLines(children.at(i + 6), 128);
    if (const TQ7DatNode* pos = PositionAt(children, i + 5)) {
        __builtin_prefetch(&pos->Catalogue);
        __builtin_prefetch(&pos->Survays);
    }
    if (const TQ7DatNode* pos = PositionAt(children, i + 4)) {
        __builtin_prefetch(pos->Naks.get());
        __builtin_prefetch(pos->Survays.get());
    }
    if (const TQ7DatNode* pos = PositionAt(children, i + 3)) {
        // From here on the lists themselves are followed, not merely hinted, so Naks and Survays
        // must not be null in any position.
        __builtin_prefetch(pos->Naks->List.constData());
        __builtin_prefetch(pos->Survays->List.constData());
    }
    if (const TQ7DatNode* pos = PositionAt(children, i + 2)) {
        for (const TQ7NakEx* row : pos->Naks->List)
            PrefetchLines(row, sizeof(TQ7NakEx));
        for (const TQ7Survay* line : pos->Survays->List)
            __builtin_prefetch(line);
    }
    if (const TQ7DatNode* pos = PositionAt(children, i + 1)) {
        for (const TQ7NakEx* row : pos->Naks->List) {
            // A row may have no node, and its address is needed for the hint, hence the test here
            // and in the last step.
            if (row->RmsNode)
                PrefetchLines(row->RmsNode, sizeof(TRmsNode));
            __builtin_prefetch(row->Code.Code.constData());
        }
        __builtin_prefetch(pos->Title.constData());
        __builtin_prefetch(pos->Catalogue.constData());
        __builtin_prefetch(pos->Table.constData());
    }
    if (const TQ7DatNode* pos = PositionAt(children, i)) {
        for (const TQ7NakEx* row : pos->Naks->List) {
            if (row->RmsNode)
                __builtin_prefetch(row->RmsNode->RmsName.constData());
        }
    }
}

}

// Resets everything a run adds to and sets up the root's charges and results. Null means there is
// no tree, and then nothing may be walked.
TQ7Node* BeginRun(TPrintRunState& run)
{
    LabourBalance().Clear();
    MaterialBalance().Clear();
    EquipmentBalance().Clear();
    // Scaffolding hours start afresh; the positions add theirs again.
    StartEstimateRun(run.Data);
    TQ7Node* root = run.Data.Nodes ? run.Data.Nodes->Root : nullptr;
    if (!root)
        return nullptr;
    // The run works on its own charges, so clearing the totals below leaves the root node's
    // untouched. The result rows are set up from these charges, which is why InitResults comes
    // last.
    if (root->Charges)
        run.Charges = *root->Charges;
    else
        InitCharges(run.Charges);
    ClearChargeTotals(run.Charges);
    ClearResults(run.Results);
    InitResults(run.Results, run.Charges);
    return root;
}

// Prints one chapter: its header, its children in order, then its sums, settlement and input
// summaries. The caller must have set up results, to which the children's are added. Chapter
// numbers grow with the depth: under prefix "2." a subchapter that brings the counter to 3 gets
// "2.3.", and the root has an empty prefix.
void WalkChapter(TPrintRunState& run, TQ7PrnOutput& out, TQ7Node& node, const QString& prefix, TChgsResults& results)
{
    const TQ7PrnOptions& o = run.Options();
    TQ7PrnHost& host = run.Host;
    host.Log(node.GetCaption());
    ++run.Level;
    // Takes the level back on every way out, including the early return after Stop and an
    // exception. Level 1 is the root, on which the tables for the whole estimate depend.
    struct LevelDown {
        int& level;
        ~LevelDown() { --level; }
    } levelDown{run.Level};
    TChgsRec charges;
    if (node.Charges)
        charges = *node.Charges;
    else
        InitCharges(charges);
    int counter = 0;

    out.ChapterHeader(run, node, prefix, charges);

    qsizetype at = 0;   // the child's place, for the hints ahead
    for (TQ7Node* child = node.GetFirstChild(); child && !host.Aborted(); child = child->GetNextSibling(), ++at) {
        if (StopHere(run, out))
            return;
        PrefetchAhead(node.Children, at);
        TChgsResults childResults;
        // A position's results are set up from its own charges by its calculation (and count
        // nowhere when it fails); a chapter's start from this chapter's.
        auto* position = child->Kind == NodeKindChapter ? nullptr : dynamic_cast<TQ7DatNode*>(child);
        // Covers a child of neither kind as well, so that AddResults below always has results that
        // were set up.
        if (!position) {
            ClearResults(childResults);
            InitResults(childResults, charges);
        }
        if (child->Kind == NodeKindChapter) {
            // No break before the first numbered child, which would leave the chapter's header
            // alone on its page. The counter also goes by reference to Position, so positions and
            // subchapters share one numbering.
            if (counter > 0 && run.AtLevel(o.NewPageLevel, 0))
                out.PageBreak(run);
            ++counter;
            // The sections mark where the subchapter's inputs begin in each balance. They have to
            // stay open through the recursive call, because its input summaries read their range
            // from the current section, and each mark goes back to the balance that gave it.
            const int r = LabourBalance().OpenSection();
            const int m = MaterialBalance().OpenSection();
            const int s = EquipmentBalance().OpenSection();
            WalkChapter(run, out, *child, prefix + QString::number(counter) + u'.', childResults);
            LabourBalance().CloseSection(r);
            MaterialBalance().CloseSection(m);
            EquipmentBalance().CloseSection(s);
        } else if (position) {
            bool failed = false;
            try {
                out.Position(run, *position, childResults, counter, prefix);
            } catch (const q7::EMathError& e) {
                // A position worth more than the largest amount takes the estimate's total past
                // it: the run stops with it, as with a running total past it, rather than go on
                // to a total without it.
                if (PastLargestAmount(*position, childResults))
                    throw;
                failed = true;
                PositionFailed(run, e.message());
            } catch (const q7::Exception& e) {
                failed = true;
                PositionFailed(run, e.message());
            } catch (const std::exception& e) {
                failed = true;
                PositionFailed(run, QString::fromUtf8(e.what()));
            }
            // A failed position counts nowhere: neither in the running total nor its chapter.
            if (failed)
                continue;
            // Feeds only the total shown while printing; the chapters' sums are built separately
            // by AddResults.
            run.RunningTotal += o.Body == 1 ? childResults.FixedTotal : ResultsValue(childResults);
            host.ShowTotal(run.RunningTotal);
        } else {
            ErrorBox(S("Błąd w pozycji ") + prefix + QString::number(counter + 1));
        }
        // A subchapter's results are complete when its call returns and move up one level here, so
        // a position reaches the root once through each chapter above it.
        AddResults(results, 1, childResults);
    }

    // Reached after the children, so the rows of subchapters come before that of their parent, and
    // the root's comes last. Both lists are complete when the tables are printed at level 1.
    if (run.AtLevel(o.TesLevel, 0))
        run.Tes.append(TesRow(prefix, node, results));
    if (run.AtLevel(o.CpvLevel, 1))
        run.Cpv.append(CpvRow(prefix, node, results));

    // The one-time equipment costs belong to the whole estimate before anything of its
    // results is written: settlement, final sums and title page then agree.
    if (run.Level == 1 && !host.Aborted())
        AddKjsToResults(run, results, charges);

    out.ChapterSums(run, node, prefix, results);

    if (run.Prices() && run.AtLevel(o.ResultsLevel, 1) && o.Body == 0) {
        if (run.AtLevel(o.NewPageResults, 0))
            out.PageBreak(run);
        out.CostSettlement(run, node, prefix, charges, results);
    }

    if (run.Level == 1) {
        if (o.ResultsTes && run.Prices() && o.Body == 0) {
            if (run.AtLevel(o.NewPageTES, 0))
                out.PageBreak(run);
            out.TesTable(run, charges);
        }
        // An empty or unreadable level counts as 0 here, so no table is printed for it.
        if (TPrintRunState::LevelOption(o.CpvLevel, 0) > 0) {
            if (run.AtLevel(o.NewPageCPV, 0))
                out.PageBreak(run);
            out.CpvTable(run);
        }
        if (o.Total && o.Body != 2 && o.PriceActive)
            out.Summary(run);
    }

    if (run.AtLevel(o.RmsLevel, 1) && o.Body == 0) {
        const auto summary = [&](TQ7InputFamily family, TBilans& balance, const char* log) {
            // An empty section starts after the last index: start 5 with last index 4 prints
            // nothing, while start 5 with last index 5 is a single input. The test comes before
            // the page break, so an empty list leaves no blank page.
            if (balance.GetSectionStart() > balance.GetLastIndex())
                return;
            if (run.AtLevel(o.NewPageRMS, 0))
                out.PageBreak(run);
            host.Log(S(log));
            out.InputSummary(run, family, balance.GetSectionStart(), balance.GetLastIndex(), node, prefix);
        };
        summary(TQ7InputFamily::Labour, LabourBalance(), "Zestawienie robocizny");
        summary(TQ7InputFamily::Material, MaterialBalance(), "Zestawienie materiałów");
        // Called whether or not there were materials to list, always between the material and the
        // equipment summary.
        out.AfterMaterials(run);
        summary(TQ7InputFamily::Equipment, EquipmentBalance(), "Zestawienie sprzętu");
    }
}

// Works out the title page's figures from the finished results and writes them into the estimate's
// title fields. With no title page, or after an abort, it returns values that are not marked as
// stored, and the callers then leave the fields alone.
TTitleRunValues EndRun(TPrintRunState& run)
{
    TQ7Data& data = run.Data;
    const TQ7PrnOptions& o = run.Options();
    TTitleRunValues values;
    // Kept even when no title page is printed, but only for a complete run with prices.
    if (data.PricesActive() && !run.Host.Aborted())
        data.PrintedTotal = run.Results.FixedTotal;
    if (!o.TitlePage || run.Host.Aborted())
        return values;
    values.Stored = true;
    // The title page's money fields hold numbers.
    values.Net = SummaryFinalValue(run.Results, o.Body);
    values.LabourRate = q7::formatFloat(QStringLiteral("#0.00"), LabourRate(run.Charges).toDouble()) + S(" zł/r-g");
    TQ7TitleDoc* title = SettingIsOne(QStringLiteral("Beta")) ? run.Host.TitleDoc() : nullptr;
    // An edit in progress is stored and ended before the fields change under it, and starts again
    // only after the recalculation below.
    if (title)
        title->StoreAndEndEdit();
    data.SetTitleValue(QStringLiteral("KOSZTORYS_STAWKARG"), values.LabourRate);
    data.SetTitleValue(QStringLiteral("KOSZTORYS_NETTO"), values.Net.toDouble());
    // Stands for an estimate without VAT; when VAT applies, the value with VAT replaces it below.
    data.SetTitleValue(QStringLiteral("KOSZTORYS_WARTOSC"), values.Net.toDouble());
    if (ChargeFlag(run.Charges, ChgFlagVat)) {
        values.VatApplies = true;
        // The rate is a percentage: 1000.10 at 23 gives 230.023, which is rounded to 230.02 before
        // it enters the final value. The text for the page is then "23%".
        values.Vat = RoundCurr(2, values.Net * (double(run.Charges.VatRate) / 100.0));
        values.VatRate = q7::formatFloat(QStringLiteral("#0"), double(run.Charges.VatRate)) + u'%';
        data.SetTitleValue(QStringLiteral("KOSZTORYS_STAWKAVAT"), values.VatRate);
        data.SetTitleValue(QStringLiteral("KOSZTORYS_VAT"), values.Vat.toDouble());
        data.SetTitleValue(QStringLiteral("KOSZTORYS_BRUTTO"), values.Final().toDouble());
        data.SetTitleValue(QStringLiteral("KOSZTORYS_WARTOSC"), values.Final().toDouble());
    }
    if (title) {
        title->Recalculate();
        title->RestartEdit();
    }
    return values;
}

void TitleRunValuesToDoc(const TTitleRunValues& values, TV5Doc& doc)
{
    if (!values.Stored)
        return;
    // The title page may define none of these fields: what the run worked out is printed all
    // the same, and the VAT of an estimate without it is 0, never a value left from before.
    doc.SetValueEx(QStringLiteral("KOSZTORYS_STAWKARG"), 1, values.LabourRate);
    doc.SetValueEx(QStringLiteral("KOSZTORYS_NETTO"), 1, QVariant::fromValue(values.Net));
    doc.SetValueEx(QStringLiteral("KOSZTORYS_VAT"), 1, QVariant::fromValue(values.Vat));
    doc.SetValueEx(QStringLiteral("KOSZTORYS_BRUTTO"), 1, QVariant::fromValue(values.Final()));
    if (values.VatApplies)
        doc.SetValueEx(QStringLiteral("KOSZTORYS_STAWKAVAT"), 1, values.VatRate);
}

// Gathers the four sums of a chapter's row. M and MI are added together, and J carries a flag
// because its box is filled only when the results have such a row.
TChapterSums ChapterSumValues(const TChgsResults& results)
{
    TChapterSums sums;
    bool hasR = false;
    sums.R = BaseOf(results, "R", &hasR);
    // RP stands in only when there is no R row at all; an R row worth 0 stays 0.
    if (!hasR)
        sums.R = BaseOf(results, "RP");
    sums.M = BaseOf(results, "M") + BaseOf(results, "MI");
    sums.S = BaseOf(results, "S");
    sums.J = BaseOf(results, "J", &sums.HasJ);
    for (double* v : {&sums.R, &sums.M, &sums.S, &sums.J})
        *v = Rounded4(*v);
    return sums;
}

// With PrintCJCalc the chapter shows its fixed total, otherwise the value worked out from its
// results.
q7::Currency InvestorChapterValue(const TPrintRunState& run, const TChgsResults& results)
{
    return run.Options().PrintCJCalc ? results.FixedTotal : ResultsValue(results);
}

// ---- The printout's rows ----

namespace {

// Each printing method opens one row, shows the container it needs and fills it. The row is closed
// by Finally, so a raised error does not leave it open for the next call. The document is held by
// reference and must outlive the object.
class TV5PrnOutput : public TQ7PrnOutput {
public:
    explicit TV5PrnOutput(TV5Doc& doc) : m_doc(doc) {}

    QString StopQuestion() const override { return S("Przerwać tworzenie wydruku kosztorysu?"); }

    void ChapterHeader(TPrintRunState& run, TQ7Node& node, const QString& prefix, const TChgsRec&) override
    {
        const TQ7PrnOptions& o = run.Options();
        TV5Doc& doc = m_doc;
        doc.OpenRow(0);
        Finally close{[&] { doc.CloseCurrentRow(); }};
        // Raised outside the handlers of WalkChapter, so a template without this container ends
        // the report at the first chapter.
        if (!ShowOnlyContainer(QStringLiteral("NAGLOWEK"), doc))
            throw q7::Exception(QStringLiteral("Brak kontenera 'NAGLOWEK'"));
        // Every row is a copy of the first as it stands: each header says itself what it shows,
        // and hides first what another header showed, so that the page is divided by its own.
        HideAllBut(doc, {"N_KCPV", "NARZUTY", "P_NOBLICZENIA"});
        doc.SetValue(QStringLiteral("N_NUMER"), prefix);
        doc.SetValue(QStringLiteral("N_TYTUL"), node.Title);
        if (o.PrintCPV && doc.OpenCont(QStringLiteral("N_KCPV"))) {
            doc.SetValue(QStringLiteral("N_CPV_SYMBOL"), QStringLiteral("CPV: ") + node.CpvSymbol);
            doc.SetValue(QStringLiteral("N_CPV_OPIS"), node.CpvName);
            doc.CloseCont();
        }
        if (node.OwnCharges && node.Charges && ChargeFlag(*node.Charges, ChgFlagPrint) && run.Prices() && o.Body == 0) {
            // A copy, so that nothing done to it while it is written reaches the node's own
            // charges.
            TChgsRec charges = *node.Charges;
            ChargesToDoc(charges, QStringLiteral("NARZUTY"), doc.FormDoc());
        }
        if (o.PrintOblPoz && !node.CalcText.trimmed().isEmpty() && doc.OpenCont(QStringLiteral("P_NOBLICZENIA"))) {
            doc.SetValue(QStringLiteral("N_OBLICZENIA"), node.CalcText);
            doc.CloseCont();
        }
    }

    void PageBreak(TPrintRunState&) override { ::PageBreak(m_doc); }

    void Position(TPrintRunState& run, TQ7DatNode& position, TChgsResults& results, int& counter,
                  const QString& prefix) override
    {
        m_doc.OpenRow(0);
        Finally close{[&] { m_doc.CloseCurrentRow(); }};
        // Unlike a missing header container, this is raised inside the handlers of WalkChapter: it
        // is reported as a failed position and the walk goes on.
        if (!ShowOnlyContainer(QStringLiteral("POZYCJA"), m_doc))
            throw q7::Exception(QStringLiteral("Brak kontenera 'POZYCJA'"));
        PrintPosition(run, position, results, counter, prefix, m_doc);
    }

    void ChapterSums(TPrintRunState& run, TQ7Node& node, const QString& prefix, const TChgsResults& results) override
    {
        TV5Doc& doc = m_doc;
        const int body = run.Options().Body;
        doc.OpenRow(0);
        Finally close{[&] { doc.CloseCurrentRow(); }};
        if (body == 0) {
            ShowOnlyContainer(QStringLiteral("ROZDZIAL_S"), doc);
            doc.SetValue(QStringLiteral("S_TEXT"), prefix + u' ' + node.Title);
            // Without prices the row keeps its title and no sums are set; the return still closes
            // the row.
            if (!run.Prices())
                return;
            const TChapterSums sums = ChapterSumValues(results);
            doc.SetValue(QStringLiteral("S_R"), FormatPrice(sums.R));
            doc.SetValue(QStringLiteral("S_M"), FormatPrice(sums.M));
            doc.SetValue(QStringLiteral("S_S"), FormatPrice(sums.S));
            if (sums.HasJ)
                doc.SetValue(QStringLiteral("S_J"), FormatPrice(sums.J));
        } else if (body == 1) {
            ShowOnlyContainer(QStringLiteral("ROZDZIAL_I"), doc);
            doc.SetValue(QStringLiteral("I_TEXT"), prefix + u' ' + node.Title);
            if (run.Prices())
                doc.SetValue(QStringLiteral("S_I"), FormatPrice(InvestorChapterValue(run, results).toDouble()));
        } else {
            ShowOnlyContainer(QString(), doc);
        }
    }

    void CostSettlement(TPrintRunState& run, TQ7Node& node, const QString& prefix, const TChgsRec& charges,
                        const TChgsResults& results) override
    {
        TV5Doc& doc = m_doc;
        const TQ7PrnOptions& o = run.Options();
        doc.OpenRow(0);
        Finally close{[&] { doc.CloseCurrentRow(); }};
        ShowOnlyContainer(QStringLiteral("KOSZTY"), doc);
        // A row copied from another settlement shows its results until these are filled.
        doc.HideCont(QStringLiteral("REZULTATY"));
        // Opened, so that its own NARZUTY is found before the header's of the same name.
        const bool opened = doc.OpenCont(QStringLiteral("KOSZTY"));
        if (o.ChargesInResults && run.Prices() && o.Body == 0) {
            TChgsRec copy = charges;
            ChargesToDoc(copy, QStringLiteral("NARZUTY"), doc.FormDoc());
        }
        if (doc.OpenCont(QStringLiteral("REZULTATY"))) {
            if (!doc.OpenTable(QStringLiteral("TREZULTATY")))
                throw q7::Exception(QStringLiteral("Brak tabeli 'TREZULTATY' w kontenerze 'REZULTATY'"));
            {
                // The inner block closes the table before its container, also when the filling
                // raises; the nesting is row, KOSZTY, REZULTATY, table.
                Finally closeTable{[&] { doc.CloseTable(); }};
                CostSettlementToDoc(run, doc, charges, results, node.Title, prefix);
            }
            doc.CloseCont();
        }
        if (opened)
            doc.CloseCont();
    }

    void TesTable(TPrintRunState& run, const TChgsRec& charges) override
    {
        Section("TES", "Brak kontenera 'TES' w szablonie", [&] {
            PrintTesTable(run, m_doc, charges, run.Results);
            m_doc.CloseCont();
        });
    }

    void CpvTable(TPrintRunState& run) override
    {
        Section("CPV", "Brak kontenera 'CPV' w szablonie", [&] {
            PrintCpvTable(run, m_doc, run.Charges, run.Results);
            m_doc.CloseCont();
        });
    }

    void Summary(TPrintRunState& run) override
    {
        Section("SUMY", "Brak kontenera 'SUMY' w szablonie", [&] { SummaryToDoc(run, m_doc, run.Options().Body); });
    }

    // Takes the range of one family's balance, both ends included, as found by WalkChapter for the
    // open section. RMS is missing from the hidden containers because it is opened right after.
    void InputSummary(TPrintRunState& run, TQ7InputFamily family, int first, int last, TQ7Node& node,
                      const QString& prefix) override
    {
        TV5Doc& doc = m_doc;
        doc.OpenRow(0);
        Finally close{[&] { doc.CloseCurrentRow(); }};
        // The sums too: a row copied from another summary shows that one's until these come.
        HideAllBut(doc, {"TES", "CPV", "RMS_SUMY", "NAGLOWEK", "POZYCJA", "SUMY", "WARIANTY", "KOSZTY", "ROZDZIAL_S",
                         "ROZDZIAL_I"});
        // Opened, so that its title and column labels go to a new page with its first row.
        const bool opened = doc.OpenCont(QStringLiteral("RMS"));
        if (family == TQ7InputFamily::Labour)
            PrintLabourList(run, first, last, node, prefix, doc);
        else if (family == TQ7InputFamily::Material)
            PrintMaterialSummary(run, first, last, node, prefix, doc);
        else
            PrintEquipmentSummary(run, first, last, node, prefix, doc);
        if (opened)
            doc.CloseCont();
    }

private:
    // The common frame of the tables for the whole estimate. The filling runs with row and
    // container open and sees to closing the container; only the row is closed here. A template
    // without the container raises before anything is filled.
    void Section(const char* container, const char* missing, const std::function<void()>& fill)
    {
        m_doc.OpenRow(0);
        Finally close{[&] { m_doc.CloseCurrentRow(); }};
        HideTenForSection(m_doc);
        if (!m_doc.OpenCont(QString::fromLatin1(container)))
            throw q7::Exception(QString::fromUtf8(missing));
        fill();
    }

    TV5Doc& m_doc;
};

}

// Walks any chapter into the document. BeginRun must have prepared the run, and the KOSZTORYS
// table must be open.
void PrintChapter(TPrintRunState& run, TQ7Node& node, const QString& prefix, TV5Doc& doc, TChgsResults& results)
{
    TV5PrnOutput out(doc);
    WalkChapter(run, out, node, prefix, results);
}

// Prints the estimate into the current page and then sets the values for the title page. Without a
// tree it returns before touching the document.
void MakeEstimateReport(TQ7Data& data, TV5Doc& doc, TQ7PrnHost& host)
{
    TPrintRunState run(data, host);
    TQ7Node* root = BeginRun(run);
    if (!root)
        return;
    if (!doc.OpenTable(QStringLiteral("KOSZTORYS")))
        throw q7::Exception(S("Szablon (V5) kosztorysu nie zawiera głównej tabeli 'KOSZTORYS'."));
    // The run's own results are passed as those of the root chapter, so at level 1 both are one
    // object. The final tables and EndRun read run.Results and depend on this.
    PrintChapter(run, *root, QString(), doc, run.Results);
    doc.CloseTable();
    doc.SetValueEx(QStringLiteral("TYTUL"), 1, root->Title);

    // Has to follow the walk, since the totals are complete only now.
    const TTitleRunValues values = EndRun(run);
    const q7::Currency final = values.Final();
    if (values.Stored) {
        doc.SetValueEx(QStringLiteral("FIRMA_FORMAT"), 1, ConfigValue(S("Nazwa firmy (formatowana)")));
        doc.SetValueEx(QStringLiteral("FIRMA"), 1, ConfigValue(S("Nazwa firmy")));
        doc.SetValueEx(QStringLiteral("MIASTO"), 1, ConfigValue(S("Miejscowość")));
    }
    // The order matters: the stored title fields go first, then the figures of this run, and with
    // Beta set to 1 the title document's own fields come last.
    data.TitleValuesToDoc(doc.TitleValues());
    TitleRunValuesToDoc(values, doc);
    doc.SetValueEx(QStringLiteral("KOSZTORYS_WARTOSC"), 1, QVariant::fromValue(final));
    doc.SetValueEx(QStringLiteral("KOSZTORYS_SLOWNIE"), 1, TotalInWords(final));
    if (SettingIsOne(QStringLiteral("Beta")))
        if (TQ7TitleDoc* title = host.TitleDoc())
            for (const auto& [name, value] : title->FieldsInOrder())
                doc.SetValueEx(name, 1, value);
}
