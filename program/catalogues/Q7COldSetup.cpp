/*
 * Enters the old catalogues' library in the settings and then fills in the empty folder settings
 * that go with it. Both steps are skipped when the library file is missing or slot 1 is taken by
 * another entry. Each step writes only what is lacking, so a later start with everything set
 * changes nothing and gives false.
 */
#include "Q7COldSetup.h"

#include "Q7CConfig.h"
#include "Q7CReg.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kEntry = QStringLiteral("Q7Old");

// Either the entry's name or the library's file name is enough: an entry "Mine" with the library
// "/opt/x/q7old.so" counts too, as letter case is ignored.
bool namesOldLibrary(const TQ7Socket& socket)
{
    if (socket.Library.trimmed().isEmpty())
        return false;
    return socket.Name.compare(kEntry, Qt::CaseInsensitive) == 0
           || QFileInfo(socket.Library.trimmed()).fileName().compare(QLatin1String(OldCatalogueLibraryFile),
                                                                     Qt::CaseInsensitive) == 0;
}

}

bool RegisterOldCatalogues(TQ7CConfig& config, const QString& programFolder, const QString& dataFolder)
{
    const QString library = QDir(programFolder).absoluteFilePath(QLatin1String(OldCatalogueLibraryFile));
    if (!QFileInfo(library).isFile())
        return false;
    bool registered = false;
    // Slot 0 is not looked at, and a slot may be null.
    for (size_t i = 1; i < config.Libraries.size(); ++i)
        if (config.Libraries[i] && namesOldLibrary(*config.Libraries[i]))
            registered = true;
    bool wrote = false;
    if (!registered) {
        // Slot 1 is where the work lists and old catalogues are asked for: another library
        // there was put by hand and stays.
        const TQ7Socket* first = config.Libraries.size() > 1 ? config.Libraries[1].get() : nullptr;
        if (first && first->Name.compare(kEntry, Qt::CaseInsensitive) != 0)
            return false;
        // "No" last: an entry cut short is one without its library and is written again.
        const QString key = QStringLiteral("Links\\") + kEntry + u'\\';
        SettingsStore.WriteMachineString(key + QStringLiteral("Library"), library);
        SettingsStore.WriteMachineString(key + QStringLiteral("Vendor"), QStringLiteral("Tarvio (stare katalogi)"));
        q7::machineHive().writeInteger(TQ7CReg::ProductKey() + QStringLiteral("\\Links\\") + kEntry,
                                       QStringLiteral("No"), 1);
        // The list in memory was read before these writes; without reading it again the new entry
        // would not show in config.Libraries.
        config.LoadLibraries();
        wrote = true;
    }
    for (const char* name : {"KNR", "LRO", "TXT"}) {
        const QString caption = QStringLiteral("Folder bazy ") + QLatin1String(name);
        const int index = config.IndexOf(caption);
        if (index < 0 || !config.GetValue(caption).trimmed().isEmpty())
            continue;
        const QString folder = QDir(dataFolder).absoluteFilePath(QLatin1String(name));
        // mkpath also succeeds for a folder that already exists. When it fails the setting stays
        // empty, so the next start tries again.
        if (!QDir().mkpath(folder))
            continue;
        config.StoreValue(index, folder);
        wrote = true;
    }
    return wrote;
}
