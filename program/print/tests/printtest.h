#pragma once
// Printouts over the stand-in engine: a small estimate, a host in place of the dialog and the
// journal of the calls the run made.
#include "Q7CPrn.h"
#include "V5Doc.h"
#include "stub.h"
#include "test_document_fakes.h"

#include <q7/codec.h>

#include <QStringList>

namespace printtest {

// Answers the run from public fields and records what it is told. Opts is handed out by reference,
// so a change made between two runs holds for the next one.
class FakeHost : public TQ7PrnHost {
public:
    TQ7PrnOptions Opts;
    QStringList Lines;
    QList<q7::Currency> Totals;
    bool ErrorShown = false;
    // Asked before each child; true asks the user to stop.
    std::function<bool()> Stop;
    // Set by the run through SetAborted; SetUp puts it back by assigning a fresh host.
    bool IsAborted = false;
    TQ7TitleDoc* Title = nullptr;

    const TQ7PrnOptions& Options() const override { return Opts; }
    void Log(const QString& text) override { Lines << text; }
    void ShowTotal(q7::Currency total) override { Totals << total; }
    void ShowError() override { ErrorShown = true; }
    bool StopRequested() override { return Stop && Stop(); }
    // Nothing to clear: Stop is asked afresh each time, so a condition that stays true keeps
    // asking to stop.
    void ClearStopRequest() override {}
    bool Aborted() const override { return IsAborted; }
    void SetAborted() override { IsAborted = true; }
    TQ7TitleDoc* TitleDoc() override { return Title; }
};

class PrintoutTest : public h7test::EstimateTest {
protected:
    void SetUp() override
    {
        EstimateTest::SetUp();
        SetModelCalculation(nullptr);
        // Also for a case that starts afresh within a test.
        host = FakeHost();
        prompts->boxes.clear();
        prompts->answers.clear();
        // Checked before the first use of the library, because Stub calls what its symbol lookup
        // returns without testing it.
        ASSERT_TRUE(Stub::instance().loaded());
        Stub::instance().reset();
        doc.LibraryFileName = Stub::file();
        ASSERT_TRUE(doc.LoadFromFile(QStringLiteral("/szablony/Q7-Kosztorys.v5t")));
        // Drops whatever loading the template has logged, so that the journal starts with the
        // test's own calls.
        Stub::instance().clearJournal();
        host.Opts.PriceActive = true;
        host.Opts.ResultsLevel = QStringLiteral("1");
        host.Opts.RmsLevel = QStringLiteral("1");
        host.Opts.TesLevel = QStringLiteral("1");
        host.Opts.CpvLevel = QStringLiteral("0");
        host.Opts.NewPageLevel = host.Opts.NewPageRMS = host.Opts.NewPageTES = host.Opts.NewPageCPV =
            host.Opts.NewPageResults = QStringLiteral("0");
        data->SetPricesActive(true);
        SetSetting(QString::fromUtf8("Wzorzec druku cen"), QStringLiteral("#0.00"));
        SetSetting(QString::fromUtf8("Wzorzec druku stawek"), QStringLiteral("#0.00"));
        for (const char* name : {"KOSZTORYS_NETTO", "KOSZTORYS_VAT", "KOSZTORYS_BRUTTO", "KOSZTORYS_WARTOSC"})
            data->TitleValues.AddField(QString::fromLatin1(name), TQ7TitleKind::Number);
        for (const char* name : {"KOSZTORYS_STAWKAVAT", "KOSZTORYS_STAWKARG"})
            data->TitleValues.AddField(QString::fromLatin1(name), TQ7TitleKind::Text);
    }
    double Title(const char* name) { return data->GetTitleValue(QString::fromLatin1(name)).toDouble(); }
    void TearDown() override
    {
        doc.SetActive(false);
        EstimateTest::TearDown();
    }
    // A root whose charges price labour by its rows.
    TQ7TopNode* Root(const QString& title = QStringLiteral("Kosztorys"))
    {
        TQ7TopNode* root = MakeRoot(title);
        ClearChargeFlag(*root->Charges, ChgFlagLabourRate);
        return root;
    }
    TQ7DatNode* Position(TQ7Node* parent, const QString& title, double amount, const QString& catalogue = QStringLiteral("KNR 2-02"))
    {
        TQ7DatNode* pos = AddPosition(parent, title, catalogue);
        // One survey line with a factor of 1 makes the amount the position's quantity: an amount
        // of 3 and a row priced 10 give 30.
        auto* line = new TQ7Survay();
        line->Measured = amount;
        line->Normative = 1;
        line->UnitCode = 20;
        line->Node = pos;
        pos->Survays->Add(line);
        return pos;
    }
    void Run() { MakeEstimateReport(*data, doc, host); }
    // The journal's lines as the program's texts (the engine takes Windows-1250).
    QStringList Journal() const
    {
        QStringList out;
        for (const QString& line : Stub::instance().journal()) {
            // The stub's lines were read as Latin-1, one character per byte, so toLatin1 gives the
            // bytes back unchanged: byte B3 arrives as U+00B3, returns to B3 and is then read as
            // "ł".
            const QByteArray bytes = line.toLatin1();
            out << q7::fromCp1250(bytes.constData(), bytes.size());
        }
        return out;
    }
    // The text values set for a field, in order.
    QStringList Values(const QString& field) const
    {
        QStringList out;
        // The comma after the field keeps a longer field name with the same beginning from
        // matching.
        const QString head = QStringLiteral("V5SetValue(") + QString::number(doc.Handle()) + u',' + field + u',';
        const QString headEx = QStringLiteral("V5SetValueEx(") + QString::number(doc.Handle()) + u',' + field + QStringLiteral(",1,");
        for (const QString& line : Journal()) {
            QString rest;
            if (line.startsWith(head))
                rest = line.mid(head.size());
            else if (line.startsWith(headEx))
                rest = line.mid(headEx.size());
            else
                continue;
            rest.chop(1);
            // What stands before the first colon is cut off, and colons within the text stay:
            // "V5SetValue(1,F,x:a:b)" gives "a:b".
            const qsizetype colon = rest.indexOf(u':');
            out << rest.mid(colon + 1);
        }
        return out;
    }
    // The same without the empty texts (rows clear their fields before filling them).
    QStringList Filled(const QString& field) const
    {
        QStringList out = Values(field);
        out.removeAll(QString());
        return out;
    }
    // Compares whole lines, so the argument has to be the complete call, as Call builds it.
    int Count(const QString& line) const { return int(Journal().count(line)); }
    QString Call(const char* entry, const QString& arg = QString()) const
    {
        return QString::fromLatin1(entry) + u'(' + QString::number(doc.Handle()) +
               (arg.isEmpty() ? QString() : u',' + arg) + u')';
    }

    TV5Doc doc;
    FakeHost host;
};

}
