/*
 * Finds the bar-code plug-ins of a folder by loading each candidate library, asking its kind and
 * unloading it again. The scan drops the names on the skip list before anything is loaded, because
 * loading a library already runs its start-up code. Register gets a path, not a loaded library:
 * the probe has given up its own load by then.
 */
#include "V5PluginScan.h"

#include <q7/exception.h>

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <cstdint>

namespace v5 {

const QStringList& PluginSkipList()
{
    // The system's own libraries, under the names they have on this platform too.
    static const QStringList list = {QStringLiteral("V5.DLL"),    QStringLiteral("V5M.DLL"),
                                     QStringLiteral("V5P.DLL"),   QStringLiteral("V5I.DLL"),
                                     QStringLiteral("Q7OLD.DLL"), QStringLiteral("Q7STX.DLL"),
                                     QStringLiteral("V5.SO"),     QStringLiteral("Q7OLD.SO"),
                                     QStringLiteral("Q7STX.SO")};
    return list;
}

int PluginKindOf(const QString& FileName)
{
    QLibrary library(FileName);
    if (!library.load())
        return -1;
    // Preset, so a library that loads but exports no query reports 1, distinct from the -1 of a
    // failed load.
    int32_t kind = pkUnknown;
    using TypeQuery = void (*)(int32_t*);
    using TypeQueryEx = void (*)(int32_t*, char*, char*);
    auto query = reinterpret_cast<TypeQuery>(library.resolve("V5GetLibType"));
    if (!query)
        query = reinterpret_cast<TypeQuery>(library.resolve("GetLibType"));
    try {
        if (query) {
            query(&kind);
        } else if (auto queryEx = reinterpret_cast<TypeQueryEx>(library.resolve("GetTypeLibraryEx"))) {
            // Room for 50 characters and the closing zero; both texts are dropped, only the kind
            // counts.
            char name[51] = {};
            char info[51] = {};
            queryEx(&kind, name, info);
        }
    } catch (...) {
        library.unload();
        throw;
    }
    library.unload();
    return kind;
}

void ScanPlugins(const QString& Folder, const std::function<void(const QString&)>& Register,
                 const std::function<void(const QString&)>& Warn)
{
    const QDir dir(Folder);
    const QStringList files =
        dir.entryList({QStringLiteral("*.so"), QStringLiteral("*.dll")},
                      QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString& file : files) {
        if (PluginSkipList().contains(file, Qt::CaseInsensitive))
            continue;
        // Inside the loop, so a q7::Exception costs one file; it covers the query as well as
        // Register.
        try {
            if (PluginKindOf(dir.absoluteFilePath(file)) == pkBarCode)
                Register(dir.absoluteFilePath(file));
        } catch (const q7::Exception& e) {
            Warn(QStringLiteral("Błąd rejestracji biblioteki: ") + file + QStringLiteral("\r\n") + e.message());
        }
    }
}

}
