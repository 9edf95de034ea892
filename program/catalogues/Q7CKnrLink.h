#pragma once
// Catalogues by designation: a designation is opened once, in the SQL base (socket 0) or in a
// catalogue library (sockets 1 and up), and kept as an index for the life of the program.
// Catalogue id: handle × 100 + socket. The windows see the catalogues through this interface;
// the program's one link serves them (KnrLink()), tests put their own in.
#include <QString>
#include <cstdint>

class TQ7CKnrSource {
public:
    virtual ~TQ7CKnrSource() = default;

    // The catalogue index of a designation, opened when needed; negative: -1 when the
    // designation is unknown, else the source's own error.
    virtual int OpenKnr(const QString& designation, const QString& x = QString()) = 0;
    // The catalogue id at index.
    virtual int KnrId(int index) const = 0;
    // The name the catalogue's own files go by (its work list, its description text): for a
    // catalogue of a library its symbol, which names its files there; for one of the SQL base
    // its designation.
    virtual QString KnrFileName(int index) const = 0;
    // The level text of node (0: the top). A negative answer of the source shows
    // "Błąd odczytu danych z katalogu KNR, węzeł (%d)" and leaves xml empty.
    virtual void GetKnrLevel(int index, int node, QString& xml) = 0;
    // The position text; true when the source answered 0 or more. Shows nothing.
    virtual bool GetKnrPos(int index, int posNo, QString& xml, uint8_t& flag) = 0;
    // The position id of a table symbol in the catalogue at index (0 when not found in the
    // SQL base).
    virtual int GetPosId(int index, const QString& tableSymbol) = 0;
    // Work lists, always through the library of socket 1.
    virtual int GetPosLro(const QString& lroName, const QString& code, QString& text) = 0;
    virtual int GetPosLroEx(const QString& lroName, const QString& code, QString& text) = 0;
    virtual int GetRoByCode(int roNo, QString& text) = 0;
    // Old catalogues straight through the library of socket 1 (their conversion to catalogue
    // files): the index of a new pair, or the library's negative answer; the position text of
    // such a catalogue, true when the library answered 0 or more.
    virtual int OpenOldKnr(const QString& designation, const QString& x = QString()) = 0;
    virtual bool GetOldKnrPos(int index, int posNo, QString& xml, uint8_t& flag) = 0;
};

// The program's link (made on first use).
TQ7CKnrSource& KnrLink();
