#pragma once
// The old-catalogue library made usable on the first start, as an installer would set it up.
#include <QString>

class TQ7CConfig;

// The library file of the old catalogues, beside the program.
inline constexpr const char* OldCatalogueLibraryFile = "Q7Old.so";

// When the library file lies in programFolder and no catalogue library entry names it yet,
// it is registered as socket 1 (the key "Links\Q7Old": "Library" its path, "Vendor", then
// "No" 1) and the settings' library list is read again; nothing is registered when slot 1
// belongs to another library. Then each of the settings "Folder bazy KNR", "Folder bazy
// LRO" and "Folder bazy TXT" that is empty gets a folder of that name under dataFolder,
// made when missing. True when anything was written; the registry's exception when the
// machine branch cannot be written.
bool RegisterOldCatalogues(TQ7CConfig& config, const QString& programFolder, const QString& dataFolder);
