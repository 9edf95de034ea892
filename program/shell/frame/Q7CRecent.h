#pragma once
// The recently closed files of the main window ("Otwó&rz ponownie"), newest first, at most 15,
// kept in the user branch under "Closed Files" as "F_0" (newest) to "F_14".
#include <QString>
#include <QStringList>

class TQ7CRecentFiles {
public:
    static constexpr int MaxFiles = 15;

    const QStringList& Files() const { return m_files; }
    // Reads the list: the values of "Closed Files" in the order the registry lists them,
    // trimmed, empty ones left out.
    void Load();
    // Puts the file at the top (moves it when listed, letter case ignored), drops the oldest
    // past the limit and rewrites the registry key whole. A key that cannot be written is
    // traced; the list in memory stands.
    void Add(const QString& fileName);
    // The file a reopen opens for a listed name: a name without folder goes to the setting
    // "Folder kosztorysów", else to the default estimates folder.
    static QString ReopenPath(const QString& listed);

private:
    void Store();
    QStringList m_files;
};
