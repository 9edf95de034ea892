#pragma once
// The records of the global registers' dialogs read and written by id: contribution rates,
// the fixed-asset classification, tax offices and countries. Every value is a bound
// parameter; a write is committed retaining, a failure rolled back retaining and passed on.
#include <q7/currency.h>

#include <QString>

class TFGlbData;

struct TGlbZusRecord {
    QString Year;          // four digits
    int Month = 1;         // 1 to 12
    double Eme = 0, Ren = 0, Cho = 0, Wyp = 0, Zdr = 0, ZdrX = 0;   // percentages as shown
    q7::Currency BaseS, BaseZ;
};

struct TGlbKstRecord {
    QString Symbol;        // at most 5
    QString Name;          // at most 200
    double Rate = 0;
};

// The twelve texts of a tax office, in the order of US_INSERT.
struct TGlbUsRecord {
    QString Name, Adres, Kod, City, Wojewodztwo, Phone, Cit, Pit, Vat, Bank, AddName, AddCity;
};

struct TGlbKrRecord {
    QString Symbol;        // at most 2
    QString Name;
    bool Ue = false;
};

namespace glbrec {

// q7::Exception "Niepowodzenie odczytu danych z tabeli ZUS" (US, KST, KR) when there is no
// such record.
TGlbZusRecord LoadZus(TFGlbData& glb, int id);
TGlbKstRecord LoadKst(TFGlbData& glb, int id);
TGlbUsRecord LoadUs(TFGlbData& glb, int id);
TGlbKrRecord LoadKr(TFGlbData& glb, int id);

// Insert when id is 0, else update; the record's id.
int SaveZus(TFGlbData& glb, int id, const TGlbZusRecord& r);
int SaveKst(TFGlbData& glb, int id, const TGlbKstRecord& r);
int SaveUs(TFGlbData& glb, int id, const TGlbUsRecord& r);
int SaveKr(TFGlbData& glb, int id, const TGlbKrRecord& r);

// Deletes the row of the table whose id column (<table>_ID) holds id.
void DeleteRecord(TFGlbData& glb, const QString& table, int id);

}
