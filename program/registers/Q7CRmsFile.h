#pragma once
// Register files (.q7r): the export of every input that has a group, with its prices in chosen
// price lists and its Sekocenbud links, and the import of those links into inputs the
// register already holds.
#include "Q7CDataSql.h"
#include "Q7CRmsFileData.h"

#include <q7/datetime.h>

#include <QIODevice>
#include <QList>
#include <QString>
#include <functional>

struct TQ7CRmsExportList {
    QString Symbol;   // CRG_SYMBOL
    int32_t Id = 0;   // CRG_ID
};

struct TQ7CRmsExportOptions {
    bool Links = false;
    QList<TQ7CRmsExportList> PriceLists;   // chosen, in list order
};

// Called for every input written (its ETO code), and once at the start with the count.
using TQ7CRmsProgress = std::function<void(int position, int maximum, const QString& eto)>;

// The price lists of the database, by symbol.
QList<TQ7CRmsExportList> RmsPriceLists(TFQ7CDataSql& sql, QStringList* names = nullptr);

// Writes the register to the stream, stamped with time. Database errors go on as exceptions;
// "Niepowodzenie lokalizacji cennika <symbol>" for a chosen list the database no longer has.
void WriteRmsRegister(TFQ7CDataSql& sql, QIODevice& stream, const TQ7CRmsExportOptions& options,
                      q7::TDateTime time, const TQ7CRmsProgress& progress = {});
// The same into a file, which takes its place only when complete (an old file stays as it was
// after a failure). A bare name goes into folder.
void WriteRmsRegisterFile(TFQ7CDataSql& sql, const QString& fileName, const QString& folder,
                          const TQ7CRmsExportOptions& options, q7::TDateTime time,
                          const TQ7CRmsProgress& progress = {});
// Where a bare file name goes: into folder; a name with a folder stays as it is.
QString RmsExportPath(const QString& fileName, const QString& folder);

// The price lists of the file the database lacks (the import's dialog refuses such a file).
QStringList MissingPriceLists(TFQ7CDataSql& sql, const TQ7CRmsFileData& file);

// The links of the file for inputs the register holds: an input without a link gets one, a
// linked input's link points at the file's record; inputs the register lacks and Sekocenbud
// codes it lacks change nothing. One commit at the end; any failure rolls the whole import
// back and raises "Niepowodzenie aktualizacji rejestrów.\n\r" + the message. Codes the
// database keeps otherwise (a character outside Windows-1250 is "?" there) are looked for as
// it keeps them, which one box before the commit names. The count of links written.
int ImportRmsLinks(TFQ7CDataSql& sql, const TQ7CRmsFileData& file, const TQ7CRmsProgress& progress = {});
