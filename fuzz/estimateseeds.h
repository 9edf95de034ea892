#pragma once
// The seeds of the estimate harnesses (estimate, estimate_roundtrip), made in code: the Norma
// fixture as the plug-in converts it, the same saved by the program, and the hostile files of
// past findings. fuzz_seeds writes them; the readers' tests open, save and reopen every one.
#include <QByteArray>
#include <QString>

#include <vector>

struct TEstimateSeed {
    QString Name;             // a past finding's is "regression-..."
    QByteArray Bytes;
    bool Reading = false;     // a seed of the estimate harness
    bool RoundTrip = false;   // a seed of estimate_roundtrip
    // Holds a damaged value: it opens only after the question about damaged values (never
    // refused, never without a word).
    bool Asks = false;
};

// Every seed; a step that could not be made is named in failure (the seeds made stay).
std::vector<TEstimateSeed> EstimateSeeds(QString& failure);
