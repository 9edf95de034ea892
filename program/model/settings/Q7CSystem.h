#pragma once
// The user's documents folder, the default folder of estimates and the program's per-user data
// folder.
#include <QString>

class TQ7CSystem {
public:
    TQ7CSystem();
    // The documents folder with a trailing "/"; empty when the desktop cannot tell it.
    QString DocumentsDir;
    // DocumentsDir + "Moje kosztorysy" (not created here); empty without a documents folder.
    // The settings replace it at start by "Folder kosztorysów" when that names a folder.
    QString EstimatesDir;
};

extern TQ7CSystem SystemFolders;

// The per-user data folder of the program (~/.local/share/Q7Ctrl), created when missing.
QString UserDataFolder();
