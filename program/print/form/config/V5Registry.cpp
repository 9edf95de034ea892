/*
 * Turns reads and writes of text values into calls on a registry hive, chosen anew at each call. A
 * changed RootKey or KeyPath therefore counts from the next call on. The static checks take hive
 * and key as arguments and need no instance.
 */
#include "V5Registry.h"

namespace q7form {

const QString kFormsKey = QStringLiteral("\\Software\\Tarvio\\V5-Formularze");

TV5Registry* FV5Registry = nullptr;

namespace {

q7::RegistryHive hiveOf(q7::RegHive root)
{
    return root == q7::RegHive::Machine ? q7::machineHive() : q7::userHive();
}

}

TV5Registry::TV5Registry(q7::RegHive root, QString keyPath) : RootKey(root), KeyPath(std::move(keyPath)) {}

void TV5Registry::WriteString(const QString& name, const QString& value)
{
    hiveOf(RootKey).writeString(KeyPath, name, value);
}

QString TV5Registry::ReadString(const QString& name, const QString& def) const
{
    // A stored empty text comes back as it is, not as def.
    return hiveOf(RootKey).readString(KeyPath, name).value_or(def);
}

bool TV5Registry::KeyExists(q7::RegHive root, const QString& key)
{
    return hiveOf(root).keyExists(key);
}

bool TV5Registry::ValueExists(q7::RegHive root, const QString& key, const QString& name)
{
    return hiveOf(root).valueExists(key, name);
}

}
