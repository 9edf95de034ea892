#pragma once
// The program's list of catalogues (table KNR) as code below the windows sees it: whether a
// designation exists, and the word that the table changed. The catalogue chooser installs
// itself here; code without widgets (the catalogue file reader, say) needs only this header.
#include <QString>

class TQ7CKnrCatalogues {
public:
    virtual ~TQ7CKnrCatalogues() = default;
    // True when a catalogue's designation equals the trimmed text, letter case ignored.
    virtual bool KnrExists(const QString& designation) = 0;
    // Table KNR changed: the next question reads it again.
    virtual void Invalidate() = 0;
};

// The installed list (none: nullptr). GUI thread only.
void InstallKnrCatalogues(TQ7CKnrCatalogues* list);
TQ7CKnrCatalogues* InstalledKnrCatalogues();
// KnrExists of the installed list (a database failure goes on to the caller); false when none
// is installed.
bool KnrExists(const QString& designation);
// Every writer of table KNR calls this after its commit; nothing when no list is installed.
void InvalidateKnrList();
