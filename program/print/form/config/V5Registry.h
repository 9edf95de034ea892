#pragma once
// TV5Registry: one key of the forms' registry settings ("\Software\Tarvio\V5-Formularze") in
// one of the two hives, with the reads and writes the forms configuration makes.
#include <q7/registry.h>

#include <QString>

namespace q7form {

// The forms' key, in the machine branch (engine switches, TemplateDir, DataDir) and in the
// user branch (Company and the companies under "Firmy").
extern const QString kFormsKey;

class TV5Registry {
public:
    explicit TV5Registry(q7::RegHive root = q7::RegHive::User, QString keyPath = kFormsKey);

    q7::RegHive RootKey;
    QString KeyPath;

    // Writes the text value, creating the key; a hive that cannot be written raises
    // q7::ERegistryException (after the program's write warning).
    void WriteString(const QString& name, const QString& value);
    // The text value; def when the key or the value is missing. A value of another type
    // raises q7::ERegistryException.
    QString ReadString(const QString& name, const QString& def = QString()) const;
    void ReadString(const QString& name, const QString& def, QString& value) const { value = ReadString(name, def); }

    static bool KeyExists(q7::RegHive root, const QString& key);
    static bool ValueExists(q7::RegHive root, const QString& key, const QString& name);
};

// The program's instance, made at start with the forms configuration; null before and after.
extern TV5Registry* FV5Registry;

}
