#pragma once
// The contractors register of the main database: the register window ("Rejestr
// kontrahentów"), its record dialog ("Dane kontrahenta") and the chooser SelectKon, which hands
// one contractor back to its caller.
#include <QString>

class QMdiArea;
class QMdiSubWindow;
class QWidget;
class TFQ7CDataSql;

// A contractor as the chooser returns it.
struct TQ7CKonData {
    int KON_ID = 0;
    QString Symbol, Nip, Name, Address, Country, Zip, City, Tel, Fax, Mail, Www;
};

// Shows the one register window in the MDI area (made when there is none, else restored and
// brought to the front); its grid gets the focus.
QMdiSubWindow* ShowKonChild(QMdiArea* area, TFQ7CDataSql& sql);

// The modal chooser, sorted by NIP: true and data filled when closed with OK; data stays as
// it was otherwise.
bool SelectKon(TFQ7CDataSql& sql, TQ7CKonData& data, QWidget* parent = nullptr);
