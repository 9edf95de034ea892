#pragma once
// The user's documents folder and the default folder of estimates.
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
