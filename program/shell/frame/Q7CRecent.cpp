/*
 * Keeps the recent files in m_files and mirrors them to the user settings. Load has to run before
 * the first Add, because Add rewrites the stored key from memory and entries not loaded would be
 * lost. ReopenPath uses no list state.
 */
#include "Q7CRecent.h"

#include <Oxutil.h>
#include <Q7CConfig.h>
#include <Q7CReg.h>
#include <Q7CSystem.h>
#include <Q7CUtil.h>
#include <q7/exception.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
const QString kSubkey = QStringLiteral("Closed Files");
}

void TQ7CRecentFiles::Load()
{
    m_files.clear();
    QStringList names;
    SettingsStore.GetUserValueNames(kSubkey, names);
    for (const QString& name : names) {
        QString value;
        try {
            value = SettingsStore.ReadUserString(kSubkey + u'\\' + name).trimmed();
        } catch (const q7::Exception& e) {
            // A value of another type is passed over.
            TraceOut(QStringLiteral("Closed Files\\") + name + QStringLiteral(": ") + e.message());
            continue;
        }
        if (!value.isEmpty() && m_files.size() < MaxFiles)
            m_files.append(value);
    }
}

void TQ7CRecentFiles::Add(const QString& fileName)
{
    const QString name = fileName.trimmed();
    if (name.isEmpty())
        return;
    // The old entry goes before the new one is put on top: with A, B, C listed, adding "b" gives
    // b, A, C, in the new spelling.
    for (int i = 0; i < m_files.size(); ++i) {
        if (m_files[i].compare(name, Qt::CaseInsensitive) == 0) {
            m_files.removeAt(i);
            break;
        }
    }
    m_files.prepend(name);
    while (m_files.size() > MaxFiles)
        m_files.removeLast();
    Store();
}

void TQ7CRecentFiles::Store()
{
    try {
        // Deleted first, since a list shorter than the stored one would leave old values behind
        // for Load to read back.
        SettingsStore.DeleteUserKey(kSubkey);
        for (int i = 0; i < m_files.size(); ++i)
            SettingsStore.WriteUserString(kSubkey + QStringLiteral("\\F_%1").arg(i), m_files[i]);
    } catch (const q7::Exception& e) {
        TraceOut(QStringLiteral("Closed Files: ") + e.message());
    }
}

QString TQ7CRecentFiles::ReopenPath(const QString& listed)
{
    const QString given = listed.trimmed();
    const QString name = QFileInfo(given).fileName().trimmed();
    const int slash = given.lastIndexOf(u'/');
    QString folder = slash >= 0 ? given.left(slash).trimmed() : QString();
    // For "/a.q7x" the part before the slash is empty and would pass for a missing folder; the
    // root is put back here.
    if (slash == 0)
        folder = QStringLiteral("/");
    if (folder.isEmpty()) {
        folder = ConfigValue(QStringLiteral("Folder kosztorysów")).trimmed();
        if (folder.isEmpty())
            folder = SystemFolders.EstimatesDir;
    }
    // Neither the setting nor the default gave a folder, so the bare name is returned.
    if (folder.isEmpty())
        return name;
    return JoinPath({folder, name});
}
