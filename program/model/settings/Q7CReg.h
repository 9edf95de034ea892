#pragma once
// The registry settings store: every value the program keeps between runs, under the product
// key "\Software\Tarvio\R7Iduvada" of the machine branch (program settings, folders, library
// links, printout parameters, defaults of new estimates) or of the user branch (news check,
// colours, recently closed files, column widths, template page settings).
//
// Paths are "subkey\value name" relative to the product key: the text before the last
// backslash (or colon), trimmed, is the subkey; the rest is the value name; a path without a
// backslash names a value of the product key itself. Readers never raise for a missing key or
// value; writers raise q7::ERegistryException when the hive cannot be written.
#include <q7/registry.h>

#include "OxVersion.h"

#include <QString>
#include <QStringList>

class TQ7CReg {
public:
    constexpr TQ7CReg() = default;

    static QString ProductKey();   // "\Software\Tarvio\R7Iduvada"

    // The program's own version block, read on first use (the SQL data module and the splash
    // window show the program version from it).
    const TVersion& Version();

    // The branch the last operation worked on; OpenKey works on it.
    q7::RegHive RootKey = q7::RegHive::User;

    // Opens the key in the current branch, creating it when create is set; when it cannot be
    // created, whether it exists (opened read-only).
    bool OpenKey(const QString& key, bool create);

    int ReadMachineInt(const QString& path);
    // Empty when missing; a value of another type raises the invalid-data-type error.
    QString ReadMachineString(const QString& path);
    double ReadMachineFloat(const QString& path);
    void WriteMachineString(const QString& path, const QString& value);
    void WriteMachineFloat(const QString& path, double value);

    int ReadParamInt(const QString& name);
    QString ReadParamString(const QString& name);
    void WriteParamInt(const QString& name, int value);
    void WriteParamString(const QString& name, const QString& value);

    int ReadDefaultInt(const QString& name);
    QString ReadDefaultString(const QString& name);
    void WriteDefaultInt(const QString& name, int value);
    void WriteDefaultString(const QString& name, const QString& value);

    QString GetGlobalPath();   // "Global" of the product key
    QString GetDataPath();     // "Q7CDATA" of the product key

    // The subkey names of a key given by its full path in the machine branch.
    void GetMachineKeyNames(const QString& key, QStringList& list);

    int ReadLastInfoAccess();
    void WriteLastInfoAccess(int day);

    QString ReadUserString(const QString& path);
    int ReadUserInt(const QString& path);
    int ReadUserIntDef(const QString& path, int def);
    bool ReadUserBool(const QString& path, bool def);
    void WriteUserInt(const QString& path, int value);
    void WriteUserString(const QString& path, const QString& value);
    void WriteUserBool(const QString& path, bool value);

    // The value names of a key given by its full path in the user branch.
    void GetUserKeyValueNames(const QString& key, QStringList& list);
    // The value names of a subkey of the product key in the user branch.
    void GetUserValueNames(const QString& subkey, QStringList& list);
    // Deletes the subkey of the product key with all it holds; false when it does not exist
    // or cannot be deleted.
    bool DeleteUserKey(const QString& subkey);

    // The split of a path into the full key and the value name.
    static void SplitPath(const QString& path, QString& key, QString& name);

private:
    q7::RegistryHive Select(q7::RegHive hive);

    bool m_versionLoaded = false;
    TVersion m_version;
};

// The one store, usable from static initialisation on.
extern TQ7CReg SettingsStore;

// From now on a settings file that cannot be written is told to the user with its name and the
// reason, once until a save of it succeeds again: most writers (window positions, column widths,
// recent files) cannot report a failure themselves. Called once by the program at start.
void InstallSettingsWriteWarning();
