#pragma once
// The catalogue sources: socket 0 is the SQL catalogue base, sockets 1 and up the catalogue
// libraries listed under "Links" in the machine branch.
#include <q7/datetime.h>

#include <QString>
#include <memory>
#include <vector>

// The binding of a library to its exports; the catalogues make it on the socket's first use.
class TQ7SocketLib;

class TQ7Socket {
public:
    // The slot number: as the registry entry gives it, the negative of the slot when the entry
    // got the next free slot, 0 for the built-in socket.
    int No = 0;
    QString Name;      // the entry's subkey name under "Links"
    QString Vendor;
    QString Library;   // path of the library
    q7::TDateTime Updated = 0;   // the last accepted catalogue-list update
    QString Version;   // version text of the catalogue list
    int State = 0;     // the last state the library reported at start-up
    // The library's binding, kept with the record (null until the first call).
    std::shared_ptr<TQ7SocketLib> Binding;
};

// The socket table; a slot between used ones may be empty (nullptr).
using TQ7Sockets = std::vector<std::unique_ptr<TQ7Socket>>;
