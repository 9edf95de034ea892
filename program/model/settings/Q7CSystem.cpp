/*
 * Works out the user's folders from Qt's standard locations: the documents paths once, when the
 * global object is constructed, the data folder anew on each call.
 */
#include "Q7CSystem.h"

#include <QDir>
#include <QStandardPaths>

TQ7CSystem SystemFolders;

TQ7CSystem::TQ7CSystem()
{
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!docs.isEmpty()) {
        DocumentsDir = docs.endsWith(u'/') ? docs : docs + u'/';
        EstimatesDir = DocumentsDir + QStringLiteral("Moje kosztorysy");
    }
}

QString UserDataFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty())
        folder = QDir::homePath() + QStringLiteral("/.local/share/Q7Ctrl");
    // mkpath also makes missing parent folders.
    QDir().mkpath(folder);
    return folder;
}
