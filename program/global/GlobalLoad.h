#pragma once
// The text-file loaders of the global registers: every line of a delimited text goes to a
// stored procedure of the global database, all lines in one transaction of the loader's own,
// so that a file is taken whole or not at all.
#include <QChar>
#include <QString>
#include <QStringList>
#include <functional>

class TFGlbData;

enum class TGlbLoadKind {
    Generic,      // <symbol>_UPDATE or <symbol>_DELETE, fields by position
    TaxOffices,   // US_INSERT, fields named by the header line
    Countries,    // KR_INSERT, fields named by the header line
};

struct TGlbLoadOptions {
    TGlbLoadKind Kind = TGlbLoadKind::Generic;
    QString RegisterSymbol;        // the generic loader's register
    QChar Separator = u'\t';
    QChar DecimalPoint = u'.';
    int PassRows = 0;              // lines not read as data
    bool Delete = false;           // "&Usuwanie": the first field of each line removes
    QString FileName;              // the file the lines come from, as messages name it
};

// Reads the lines; true when all of them were written and committed. A failing line rolls
// the whole file back and is told: "Niepowodzenie odczytu wiersza nr " + its position from 0
// + "\r\n" + the message, and that nothing of the file was kept. An empty field is null for
// its parameter; every parameter starts null on each line; numeric parameters take their text
// by the decimal point chosen. Blank lines are passed over. Texts the database keeps otherwise
// (a character outside Windows-1250 becomes "?") are told in one box before the commit.
bool GlbLoadLines(TFGlbData& glb, const QStringList& lines, const TGlbLoadOptions& options,
                  const std::function<void(int line)>& progress = {});
