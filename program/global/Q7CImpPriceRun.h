#pragma once
// The price import's writing: every line of a price file through the price procedures of the
// main database, in a transaction of its own, so that a stopped import keeps nothing.
#include "GlbTextParse.h"

#include <QStringList>
#include <functional>
#include <optional>

class TFQ7CDataSql;

struct TImpPriceOptions {
    impprice::Kind Kind = impprice::Kind::Materials;
    QChar DecimalPoint = u'.';
    bool UpdateSek = true;              // "&Uzupełnij bazę Sekocenbudu"
    std::optional<int> PriceListId;     // 0: the price-service records only; none: not chosen
    QString FileName;                   // the file the lines come from, as messages name it
};

// True when the file was written and committed. A materials line with a bad unit code is
// told and skipped; any other failure of a line asks whether to go on, and "No" rolls the
// whole file back and says so. q7::Exception "Nie wybrano cennika docelowego" before the
// first line when no destination is chosen. Texts the database keeps otherwise (a character
// outside Windows-1250 becomes "?") are told in one box before the commit.
bool RunPriceImport(TFQ7CDataSql& sql, const QStringList& lines, const TImpPriceOptions& options,
                    const std::function<void(int line)>& progress = {});
