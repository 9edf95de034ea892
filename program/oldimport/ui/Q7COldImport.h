#pragma once
// The import of the DOS-era databases without its window: the register of inputs (RMS.DAT)
// into table RMS, the price-service register (RMSSEK.DAT) into SEK, their links (POWSEK.DAT)
// into POW, price files (*.CEN) into price lists, and old catalogues into catalogue files
// (.q7k). Each database import runs in a transaction of its own on the main database, commits
// once at its end and leaves nothing behind when it fails. The old files are only read.
// What the import does is told through a sink (log lines and the gauge); nothing here
// processes events.
#include <QString>
#include <QStringList>

#include <cstdint>

class TFQ7CBase;
class TFQ7CDataSql;
class TQ7CKnrSource;

class TQ7COldImportSink {
public:
    virtual ~TQ7COldImportSink() = default;
    virtual void Log(const QString& line) = 0;
    // The gauge: its range, then its position.
    virtual void Range(int maximum) = 0;
    virtual void Position(int value) = 0;
};

// The register of inputs' code as the imports write it: the number formatted by kind ("000",
// "0000000", "00000"); empty for another kind.
QString OldEtoText(uint8_t kind, int32_t number);

class TQ7COldImport {
public:
    TQ7COldImport(TFQ7CDataSql& sql, TFQ7CBase& base, TQ7COldImportSink& sink);

    // Each answers true when the whole register was written and committed. A failure logs the
    // item, the code of the record being written and the reason, and keeps nothing of it.
    bool ImportRms();
    bool ImportSek();
    bool ImportPow();
    // A price file of "Folder bazy CEN" into the price list of its name.
    bool ImportPriceFile(const QString& fileName);

    // An old catalogue of "Folder bazy KNR" (its .dat file name) converted into folder as
    // <name>.q7k through the catalogue link's library. An existing file is replaced only when
    // the user agrees, and only once the whole catalogue is written; a failure keeps it.
    bool ConvertCatalogue(const QString& fileName, const QString& folder, TQ7CKnrSource& link);

    // The longest price-list symbol (CRG_SYMBOL).
    static constexpr int MaxPriceListSymbol = 20;

private:
    void Failed(const QString& item, const QString& code, const QString& reason);

    TFQ7CDataSql& m_sql;
    TFQ7CBase& m_base;
    TQ7COldImportSink& m_sink;
};

// The files of the old folders the window offers: the price files ("*.CEN") of a folder, and
// the catalogues (".dat" files with their ".idx" and ".qst" companions); letter case ignored.
QStringList OldPriceFiles(const QString& folder);
QStringList OldCatalogueFiles(const QString& folder);
