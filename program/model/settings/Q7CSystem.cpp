#include "Q7CSystem.h"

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
