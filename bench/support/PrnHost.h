#pragma once
// The print dialog as the printout and the HTML export see it, for the benchmarks: a full
// printout (title page, the sum of every position, input summaries and cost settlements at
// the top level, prices), no log, no stop.
#include <Q7CPrn.h>

namespace bench {

class BenchHost : public TQ7PrnHost {
public:
    BenchHost()
    {
        Opts.TitlePage = Opts.Total = Opts.PrintSymKNR = Opts.PriceActive = true;
        Opts.PrintOblPoz = Opts.PrintSumPoz = true;
        Opts.ResultsLevel = Opts.RmsLevel = QStringLiteral("1");
        Opts.TesLevel = Opts.CpvLevel = QStringLiteral("0");
        Opts.NewPageLevel = Opts.NewPageRMS = Opts.NewPageTES = Opts.NewPageCPV = Opts.NewPageResults = QStringLiteral("0");
    }
    TQ7PrnOptions Opts;
    const TQ7PrnOptions& Options() const override { return Opts; }
    void Log(const QString&) override {}
    void ShowTotal(q7::Currency) override {}
    void ShowError() override {}
    bool StopRequested() override { return false; }
    void ClearStopRequest() override {}
    bool Aborted() const override { return false; }
    void SetAborted() override {}
};

}
