#pragma once
// The check of the catalogue lists of the libraries, run once the main database is open.
#include "Q7CSockets.h"

#include <QString>
#include <functional>

// The update of the catalogue register from a library's list (XML, root KATALOGI): true when
// the user accepted and every change was stored.
using TQ7CListUpdate = std::function<bool(int socket, const QString& listXml)>;

// Only for a local database (server empty): every library socket (1 up, empty slots and slot
// number 0 skipped) is asked for its state, which the socket keeps. A list newer than the
// socket's last update goes to update; when that answers true, the stamp and version text are
// written as "Updated" and "Version" of the socket's key under "Links" and into the socket. A
// library that cannot be loaded or answer is reported in a box, and the check goes on.
void CheckCatalogueLists(TQ7Sockets& sockets, const QString& server, const TQ7CListUpdate& update);
// The same over the settings' library list and "Baza danych (serwer)" (nothing without settings).
void CheckCatalogueLists(const TQ7CListUpdate& update);
