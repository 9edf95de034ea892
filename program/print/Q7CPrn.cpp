#include "Q7CPrn.h"

#include "V5Doc.h"

#include <LaBil.h>
#include <OxBoxes.h>
#include <OxutilWords.h>
#include <Q7CConfig.h>
#include <Q7CData.h>
#include <Q7CModelHooks.h>
#include <Q7CNodes.h>
#include <Q7CReg.h>
#include <Q7CScaf.h>
#include <Q7CUtil.h>
#include <SkCalc.h>
#include <q7/exception.h>
#include <q7/numtext.h>

#include <QCoreApplication>

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

double Rounded4(double x) { return q7::Currency::fromDouble(x).toDouble(); }

// Closes what was opened also when the filling raised.
template <typename F>
struct Finally {
    F f;
    ~Finally() { f(); }
};
template <typename F>
Finally(F) -> Finally<F>;

void HideAllBut(TV5Doc& doc, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        doc.HideCont(QString::fromLatin1(n));
}

const char* const kRowContainers[] = {"NAGLOWEK", "SUMY", "WARIANTY", "KOSZTY", "ROZDZIAL_S",
                                      "ROZDZIAL_I", "POZYCJA", "RMS", "TES", "CPV"};

void HideTenForSection(TV5Doc& doc)
{
    HideAllBut(doc, {"SUMY", "WARIANTY", "KOSZTY", "ROZDZIAL_S", "ROZDZIAL_I", "NAGLOWEK", "POZYCJA", "RMS", "TES",
                     "CPV"});
}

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

void TPrintRunState::BoxOnce(const QString& text)
{
    if (m_shown.contains(text)) {
        Host.Log(text);
        return;
    }
    m_shown.insert(text);
    ErrorBox(text);
}

int TPrintRunState::LevelOption(const QString& text, int byDefault)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : byDefault;
}

const QStringList& RowContainerNames()
{
    static const QStringList names = [] {
        QStringList l;
        for (const char* n : kRowContainers)
            l << QString::fromLatin1(n);
        return l;
    }();
    return names;
}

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

void PageBreak(TV5Doc& doc)
{
    doc.CloseTable();
    doc.EndPage();
    doc.BeginPage();
    doc.OpenTable(QStringLiteral("KOSZTORYS"));
}

// ---- The make-report event ----

void V5DocMakeReport(TV5Doc& doc, TQ7Data& data, TQ7PrnHost& host)
{
    const TQ7PrnOptions& o = host.Options();
    if (o.TitlePage) {
        doc.SetPageTemplate(QStringLiteral("TYTUL"));
        doc.BeginPage();
        doc.EndPage();
    }
    if (o.Text) {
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
    doc.ShowCont(o.Body == 1 ? QStringLiteral("KOLUMNYJ") : o.Body == 2 ? QStringLiteral("KOLUMNYP")
                                                                        : QStringLiteral("KOLUMNYS"));
    MakeEstimateReport(data, doc, host);
    doc.SetValueEx(QStringLiteral("KOSZTORYSY"), 1,
                   QStringLiteral("R7-Iduvada ") + TQ7CReg().Version().GetInfoString(3));
    doc.SetValueEx(QStringLiteral("DATA"), 1, o.Date);
    doc.SetValueEx(QStringLiteral("FIRMA"), 1, ConfigValue(S("Nazwa firmy (strony)")));
    doc.SetValueEx(QStringLiteral("SYMBOL"), 1, data.Symbol);
    doc.EndPage();
}

// ---- The walk ----

namespace {

void PrintChapterHeader(TPrintRunState& run, TQ7Node& node, const QString& prefix, TV5Doc& doc, int& counter)
{
    const TQ7PrnOptions& o = run.Options();
    counter = 0;
    doc.SetValue(QStringLiteral("N_NUMER"), prefix);
    doc.SetValue(QStringLiteral("N_TYTUL"), node.Title);
    // Every row is a copy of the first as it stands: each header says itself what it shows.
    if (o.PrintCPV && doc.OpenCont(QStringLiteral("N_KCPV"))) {
        doc.SetValue(QStringLiteral("N_CPV_SYMBOL"), QStringLiteral("CPV: ") + node.CpvSymbol);
        doc.SetValue(QStringLiteral("N_CPV_OPIS"), node.CpvName);
        doc.CloseCont();
    } else {
        doc.HideCont(QStringLiteral("N_KCPV"));
    }
    if (node.OwnCharges && node.Charges && ChargeFlag(*node.Charges, ChgFlagPrint) && run.Prices() && o.Body == 0) {
        TChgsRec charges = *node.Charges;
        ChargesToDoc(charges, QStringLiteral("NARZUTY"), doc.FormDoc());
    } else {
        doc.HideCont(QStringLiteral("NARZUTY"));
    }
    if (o.PrintOblPoz && !node.CalcText.trimmed().isEmpty() && doc.OpenCont(QStringLiteral("P_NOBLICZENIA"))) {
        doc.SetValue(QStringLiteral("N_OBLICZENIA"), node.CalcText);
        doc.CloseCont();
    } else {
        doc.HideCont(QStringLiteral("P_NOBLICZENIA"));
    }
}

void PrintChapterSums(TPrintRunState& run, TQ7Node& node, const QString& prefix, TV5Doc& doc,
                      const TChgsResults& results)
{
    doc.SetValue(QStringLiteral("S_TEXT"), prefix + u' ' + node.Title);
    if (!run.Prices())
        return;
    bool hasR = false, hasJ = false;
    double r = BaseOf(results, "R", &hasR);
    if (!hasR)
        r = BaseOf(results, "RP");
    doc.SetValue(QStringLiteral("S_R"), FormatPrice(r));
    doc.SetValue(QStringLiteral("S_M"), FormatPrice(BaseOf(results, "M") + BaseOf(results, "MI")));
    doc.SetValue(QStringLiteral("S_S"), FormatPrice(BaseOf(results, "S")));
    const double j = BaseOf(results, "J", &hasJ);
    if (hasJ)
        doc.SetValue(QStringLiteral("S_J"), FormatPrice(j));
}

void PrintChapterInvestorSums(TPrintRunState& run, TQ7Node& node, const QString& prefix, TV5Doc& doc,
                              const TChgsResults& results)
{
    doc.SetValue(QStringLiteral("I_TEXT"), prefix + u' ' + node.Title);
    if (!run.Prices())
        return;
    const q7::Currency v = run.Options().PrintCJCalc ? results.FixedTotal : ResultsValue(results);
    doc.SetValue(QStringLiteral("S_I"), FormatPrice(v.toDouble()));
}

void PrintChapterCosts(TPrintRunState& run, TQ7Node& node, const QString& prefix, TV5Doc& doc,
                       const TChgsRec& charges, const TChgsResults& results)
{
    const TQ7PrnOptions& o = run.Options();
    if (o.ChargesInResults && run.Prices() && o.Body == 0) {
        TChgsRec copy = charges;
        ChargesToDoc(copy, QStringLiteral("NARZUTY"), doc.FormDoc());
    }
    if (!doc.OpenCont(QStringLiteral("REZULTATY")))
        return;
    if (!doc.OpenTable(QStringLiteral("TREZULTATY")))
        throw q7::Exception(QStringLiteral("Brak tabeli 'TREZULTATY' w kontenerze 'REZULTATY'"));
    {
        Finally close{[&] { doc.CloseTable(); }};
        CostSettlementToDoc(run, doc, charges, results, node.Title, prefix);
    }
    doc.CloseCont();
}

// Asks about a pressed Stop; true when the run is to end.
bool StopHere(TPrintRunState& run)
{
    TQ7PrnHost& host = run.Host;
    if (!host.StopRequested())
        return false;
    if (ShowMessageBox(S("Przerwać tworzenie wydruku kosztorysu?"), ox::Confirmation, ox::YesNo, q7::BtnNo, 0,
                       true) == q7::BtnYes) {
        host.SetAborted();
        return true;
    }
    host.ClearStopRequest();
    return false;
}

void PositionFailed(TPrintRunState& run, const QString& message)
{
    ErrorBox(message);
    run.Host.Log(S("#### Podczas obliczeń pozycji wystąpił błąd: ") + message);
    run.Host.ShowError();
}

void SectionRow(TV5Doc& doc, const char* container, const char* missing, const std::function<void()>& fill)
{
    doc.OpenRow(0);
    Finally close{[&] { doc.CloseCurrentRow(); }};
    HideTenForSection(doc);
    if (!doc.OpenCont(QString::fromLatin1(container)))
        throw q7::Exception(QString::fromUtf8(missing));
    fill();
}

}

void PrintChapter(TPrintRunState& run, TQ7Node& node, const QString& prefix, TV5Doc& doc, TChgsResults& results)
{
    const TQ7PrnOptions& o = run.Options();
    TQ7PrnHost& host = run.Host;
    host.Log(node.GetCaption());
    ++run.Level;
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

    doc.OpenRow(0);
    {
        Finally close{[&] { doc.CloseCurrentRow(); }};
        if (!ShowOnlyContainer(QStringLiteral("NAGLOWEK"), doc))
            throw q7::Exception(QStringLiteral("Brak kontenera 'NAGLOWEK'"));
        PrintChapterHeader(run, node, prefix, doc, counter);
    }

    for (TQ7Node* child = node.GetFirstChild(); child && !host.Aborted(); child = child->GetNextSibling()) {
        if (StopHere(run))
            return;
        TChgsResults childResults;
        ClearResults(childResults);
        InitResults(childResults, charges);
        if (child->Kind == NodeKindChapter) {
            if (counter > 0 && run.AtLevel(o.NewPageLevel, 0))
                PageBreak(doc);
            ++counter;
            const int r = LabourBalance().OpenSection();
            const int m = MaterialBalance().OpenSection();
            const int s = EquipmentBalance().OpenSection();
            PrintChapter(run, *child, prefix + QString::number(counter) + u'.', doc, childResults);
            LabourBalance().CloseSection(r);
            MaterialBalance().CloseSection(m);
            EquipmentBalance().CloseSection(s);
        } else if (auto* position = dynamic_cast<TQ7DatNode*>(child)) {
            bool failed = false;
            try {
                doc.OpenRow(0);
                Finally close{[&] { doc.CloseCurrentRow(); }};
                if (!ShowOnlyContainer(QStringLiteral("POZYCJA"), doc))
                    throw q7::Exception(QStringLiteral("Brak kontenera 'POZYCJA'"));
                PrintPosition(run, *position, charges, childResults, counter, prefix, doc);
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
            run.RunningTotal += o.Body == 1 ? childResults.FixedTotal : ResultsValue(childResults);
            host.ShowTotal(run.RunningTotal);
        } else {
            ErrorBox(S("Błąd w pozycji ") + prefix + QString::number(counter + 1));
        }
        AddResults(results, 1, childResults);
    }

    if (run.AtLevel(o.TesLevel, 0))
        run.Tes.append(TesRow(prefix, node, results));
    if (run.AtLevel(o.CpvLevel, 1))
        run.Cpv.append(CpvRow(prefix, node, results));

    // The one-time equipment costs belong to the whole estimate before anything of its
    // results is printed: settlement, final sums and title page then agree.
    if (run.Level == 1 && !host.Aborted())
        AddKjsToResults(run, results, charges);

    doc.OpenRow(0);
    {
        Finally close{[&] { doc.CloseCurrentRow(); }};
        if (o.Body == 0) {
            ShowOnlyContainer(QStringLiteral("ROZDZIAL_S"), doc);
            PrintChapterSums(run, node, prefix, doc, results);
        } else if (o.Body == 1) {
            ShowOnlyContainer(QStringLiteral("ROZDZIAL_I"), doc);
            PrintChapterInvestorSums(run, node, prefix, doc, results);
        } else {
            ShowOnlyContainer(QString(), doc);
        }
    }

    if (run.Prices() && run.AtLevel(o.ResultsLevel, 1) && o.Body == 0) {
        if (run.AtLevel(o.NewPageResults, 0))
            PageBreak(doc);
        doc.OpenRow(0);
        Finally close{[&] { doc.CloseCurrentRow(); }};
        ShowOnlyContainer(QStringLiteral("KOSZTY"), doc);
        // Opened, so that its own NARZUTY is found before the header's of the same name.
        const bool opened = doc.OpenCont(QStringLiteral("KOSZTY"));
        PrintChapterCosts(run, node, prefix, doc, charges, results);
        if (opened)
            doc.CloseCont();
    }

    if (run.Level == 1) {
        if (o.ResultsTes && run.Prices() && o.Body == 0) {
            if (run.AtLevel(o.NewPageTES, 0))
                PageBreak(doc);
            SectionRow(doc, "TES", "Brak kontenera 'TES' w szablonie", [&] {
                PrintTesTable(run, doc, charges, results);
                doc.CloseCont();
            });
        }
        if (TPrintRunState::LevelOption(o.CpvLevel, 0) > 0) {
            if (run.AtLevel(o.NewPageCPV, 0))
                PageBreak(doc);
            SectionRow(doc, "CPV", "Brak kontenera 'CPV' w szablonie", [&] {
                PrintCpvTable(run, doc, charges, results);
                doc.CloseCont();
            });
        }
        if (o.Total && o.Body != 2 && o.PriceActive)
            SectionRow(doc, "SUMY", "Brak kontenera 'SUMY' w szablonie", [&] { SummaryToDoc(run, doc, o.Body); });
    }

    if (run.AtLevel(o.RmsLevel, 1) && o.Body == 0) {
        const auto due = [](const TBilans& b) { return b.GetSectionStart() <= b.GetLastIndex(); };
        if (due(LabourBalance())) {
            if (run.AtLevel(o.NewPageRMS, 0))
                PageBreak(doc);
            doc.OpenRow(0);
            Finally close{[&] { doc.CloseCurrentRow(); }};
            ShowOnlyContainer(QStringLiteral("RMS"), doc);
            host.Log(QStringLiteral("Zestawienie robocizny"));
            PrintLabourList(run, LabourBalance().GetSectionStart(), LabourBalance().GetLastIndex(), node, prefix, doc);
        }
        const auto rmsRow = [&](const char* log, const std::function<void()>& print) {
            if (run.AtLevel(o.NewPageRMS, 0))
                PageBreak(doc);
            doc.OpenRow(0);
            Finally close{[&] { doc.CloseCurrentRow(); }};
            doc.ShowCont(QStringLiteral("RMS"));
            HideAllBut(doc, {"TES", "CPV", "RMS_SUMY", "NAGLOWEK", "POZYCJA", "SUMY", "WARIANTY", "KOSZTY",
                             "ROZDZIAL_S", "ROZDZIAL_I"});
            host.Log(S(log));
            print();
        };
        if (due(MaterialBalance()))
            rmsRow("Zestawienie materiałów", [&] {
                PrintMaterialSummary(run, MaterialBalance().GetSectionStart(), MaterialBalance().GetLastIndex(), node,
                                     prefix, doc);
            });
        if (due(EquipmentBalance()))
            rmsRow("Zestawienie sprzętu", [&] {
                PrintEquipmentSummary(run, EquipmentBalance().GetSectionStart(), EquipmentBalance().GetLastIndex(),
                                      node, prefix, doc);
            });
    }
}

void MakeEstimateReport(TQ7Data& data, TV5Doc& doc, TQ7PrnHost& host)
{
    const TQ7PrnOptions& o = host.Options();
    TPrintRunState run(data, host);
    LabourBalance().Clear();
    MaterialBalance().Clear();
    EquipmentBalance().Clear();
    // Scaffolding hours start afresh; the positions add theirs again.
    StartEstimateRun(data);
    TQ7Node* root = data.Nodes ? data.Nodes->Root : nullptr;
    if (!root)
        return;
    if (root->Charges)
        run.Charges = *root->Charges;
    else
        InitCharges(run.Charges);
    ClearChargeTotals(run.Charges);
    ClearResults(run.Results);
    InitResults(run.Results, run.Charges);

    if (!doc.OpenTable(QStringLiteral("KOSZTORYS")))
        throw q7::Exception(S("Szablon (V5) kosztorysu nie zawiera głównej tabeli 'KOSZTORYS'."));
    PrintChapter(run, *root, QString(), doc, run.Results);
    doc.CloseTable();
    doc.SetValueEx(QStringLiteral("TYTUL"), 1, root->Title);

    if (data.PricesActive() && !host.Aborted())
        data.PrintedTotal = run.Results.FixedTotal;

    q7::Currency final;
    if (o.TitlePage && !host.Aborted()) {
        doc.SetValueEx(QStringLiteral("FIRMA_FORMAT"), 1, ConfigValue(S("Nazwa firmy (formatowana)")));
        doc.SetValueEx(QStringLiteral("FIRMA"), 1, ConfigValue(S("Nazwa firmy")));
        doc.SetValueEx(QStringLiteral("MIASTO"), 1, ConfigValue(S("Miejscowość")));
        // The title page's money fields hold numbers.
        const q7::Currency net = SummaryFinalValue(run.Results, o.Body);
        q7::Currency vat;
        TQ7TitleDoc* title = SettingIsOne(QStringLiteral("Beta")) ? host.TitleDoc() : nullptr;
        if (title)
            title->StoreAndEndEdit();
        data.SetTitleValue(QStringLiteral("KOSZTORYS_STAWKARG"),
                           q7::formatFloat(QStringLiteral("#0.00"), LabourRate(run.Charges).toDouble()) +
                               S(" zł/r-g"));
        data.SetTitleValue(QStringLiteral("KOSZTORYS_NETTO"), net.toDouble());
        data.SetTitleValue(QStringLiteral("KOSZTORYS_WARTOSC"), net.toDouble());
        if (ChargeFlag(run.Charges, ChgFlagVat)) {
            vat = RoundCurr(2, net * (double(run.Charges.VatRate) / 100.0));
            data.SetTitleValue(QStringLiteral("KOSZTORYS_STAWKAVAT"),
                               q7::formatFloat(QStringLiteral("#0"), double(run.Charges.VatRate)) + u'%');
            data.SetTitleValue(QStringLiteral("KOSZTORYS_VAT"), vat.toDouble());
            data.SetTitleValue(QStringLiteral("KOSZTORYS_BRUTTO"), (net + vat).toDouble());
            data.SetTitleValue(QStringLiteral("KOSZTORYS_WARTOSC"), (net + vat).toDouble());
        }
        if (title) {
            title->Recalculate();
            title->RestartEdit();
        }
        final = net + vat;
    }
    data.TitleValuesToDoc(doc.TitleValues());
    doc.SetValueEx(QStringLiteral("KOSZTORYS_WARTOSC"), 1, QVariant::fromValue(final));
    doc.SetValueEx(QStringLiteral("KOSZTORYS_SLOWNIE"), 1, TotalInWords(final));
    if (SettingIsOne(QStringLiteral("Beta")))
        if (TQ7TitleDoc* title = host.TitleDoc())
            for (const auto& [name, value] : title->FieldsInOrder())
                doc.SetValueEx(name, 1, value);
}
