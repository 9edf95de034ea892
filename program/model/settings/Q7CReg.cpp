/*
 * Gives the program one object for reading and writing settings in the machine and user branches
 * of the registry. A call that takes a path has SplitPath turn it into a full key and a value
 * name, then Select opens the branch for that one operation. Select also notes the branch in
 * RootKey, so OpenKey works on whichever branch was used last. Missing values come back as 0, an
 * empty text or the caller's default. Apart from the store, a hook tells the user when a settings
 * file could not be written.
 */
#include "Q7CReg.h"

#include "OxBoxes.h"
#include "Oxutil.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

// constinit makes the build fail if the object ever stops being constant-initialised, so each
// member, TVersion included, needs a constexpr default constructor.
constinit TQ7CReg SettingsStore;

namespace {

const QString& productKey()
{
    // A local static is built at first use, so the key is ready even when another file's static
    // initialiser calls the store.
    static const QString key = QStringLiteral("\\Software\\Tarvio\\R7Iduvada");
    return key;
}

QString subkeyPath(const QString& subkey)
{
    return productKey() + u'\\' + subkey;
}

// Told at the first failure of a file, and again only once a save of it succeeded meanwhile:
// a disk that stays full fails every write of a setting.
void TellWriteFailure(const q7::WriteFailure& failure)
{
    if (failure.repeated)
        return;
    // A file size limit (ulimit -f) is no full disk: freeing room would not help.
    const QString advice = failure.error == EFBIG ? QStringLiteral("Zwiększ największy dozwolony rozmiar pliku (ulimit -f).")
                           : failure.error == ENOSPC || failure.error == EDQUOT
                               ? QStringLiteral("Zwolnij miejsce na dysku.")
                               : QStringLiteral("Sprawdź, czy ten plik i jego folder można zapisywać.");
    // The two-argument arg fills both places in one pass, so a "%2" that happens to occur in
    // failure.text is left alone.
    const QString text = QStringLiteral("Niepowodzenie zapisu ustawień programu.\r%1\r"
                                        "Zmiany ustawień nie zostaną zachowane do następnego uruchomienia programu.\r%2")
                             .arg(failure.text, advice);
    ShowMessageBox(text, ox::Warning, ox::Ok, q7::BtnOk, 0, false);
}

}

void InstallSettingsWriteWarning()
{
    q7::setWriteFailureHook(&TellWriteFailure);
}

QString TQ7CReg::ProductKey()
{
    return productKey();
}

void TQ7CReg::SplitPath(const QString& path, QString& key, QString& name)
{
    // "Colors\3" gives the product key's "Colors" and name "3". "Q7CDATA" has no separator, so
    // last is -1, the subkey is empty and mid(0) returns the whole text. The colon counts as well,
    // so a value name holding either character cannot be reached by path.
    const qsizetype last = std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u':'));
    const QString sub = last > 0 ? path.left(last).trimmed() : QString();
    // A subkey that begins with a backslash makes two in a row; the hives collapse them.
    key = sub.isEmpty() ? productKey() : productKey() + u'\\' + sub;
    name = path.mid(last + 1);
}

const TVersion& TQ7CReg::Version()
{
    if (!m_versionLoaded) {
        // Set before the attempt, so a block that fails to load is not read again at every call.
        m_versionLoaded = true;
        try {
            m_version.LoadFromFile(QString());
        } catch (const q7::Exception&) {
            // A broken block leaves the version empty; the store itself still works.
        }
    }
    return m_version;
}

q7::RegistryHive TQ7CReg::Select(q7::RegHive hive)
{
    // Reads move RootKey too: a ReadMachineInt between a user-branch call and OpenKey sends
    // OpenKey to the machine branch.
    RootKey = hive;
    return q7::RegistryHive(hive);
}

bool TQ7CReg::OpenKey(const QString& key, bool create)
{
    // The key goes to the hive as given, so it has to be a full path, unlike the paths of the read
    // and write calls.
    q7::RegistryHive hive(RootKey);
    if (create && hive.createKey(key))
        return true;
    return hive.keyExists(key);
}

int TQ7CReg::ReadMachineInt(const QString& path)
{
    QString key, name;
    SplitPath(path, key, name);
    // A stored 0 and a missing value look the same to the caller.
    return Select(q7::RegHive::Machine).readInteger(key, name).value_or(0);
}

QString TQ7CReg::ReadMachineString(const QString& path)
{
    QString key, name;
    SplitPath(path, key, name);
    return Select(q7::RegHive::Machine).readString(key, name).value_or(QString());
}

double TQ7CReg::ReadMachineFloat(const QString& path)
{
    QString key, name;
    SplitPath(path, key, name);
    const auto bytes = Select(q7::RegHive::Machine).readBinary(key, name);
    // Only a value of exactly the size of a double is taken; a shorter one would make the copy
    // below read past its end.
    if (!bytes || bytes->size() != qsizetype(sizeof(double)))
        return 0;
    double d;
    std::memcpy(&d, bytes->constData(), sizeof d);
    return d;
}

void TQ7CReg::WriteMachineString(const QString& path, const QString& value)
{
    QString key, name;
    SplitPath(path, key, name);
    Select(q7::RegHive::Machine).writeString(key, name, value);
}

void TQ7CReg::WriteMachineFloat(const QString& path, double value)
{
    QString key, name;
    SplitPath(path, key, name);
    // The raw bytes of the double in memory order, the form ReadMachineFloat copies back.
    QByteArray bytes(sizeof value, '\0');
    std::memcpy(bytes.data(), &value, sizeof value);
    Select(q7::RegHive::Machine).writeBinary(key, name, bytes);
}

int TQ7CReg::ReadParamInt(const QString& name)
{
    // The name does not pass through SplitPath here or in the other Params and Default calls, so a
    // backslash or colon stays part of the value name.
    return Select(q7::RegHive::Machine).readInteger(subkeyPath(QStringLiteral("Params")), name).value_or(0);
}

QString TQ7CReg::ReadParamString(const QString& name)
{
    return Select(q7::RegHive::Machine).readString(subkeyPath(QStringLiteral("Params")), name).value_or(QString());
}

void TQ7CReg::WriteParamInt(const QString& name, int value)
{
    Select(q7::RegHive::Machine).writeInteger(subkeyPath(QStringLiteral("Params")), name, value);
}

void TQ7CReg::WriteParamString(const QString& name, const QString& value)
{
    Select(q7::RegHive::Machine).writeString(subkeyPath(QStringLiteral("Params")), name, value);
}

int TQ7CReg::ReadDefaultInt(const QString& name)
{
    return Select(q7::RegHive::Machine).readInteger(subkeyPath(QStringLiteral("Default")), name).value_or(0);
}

QString TQ7CReg::ReadDefaultString(const QString& name)
{
    return Select(q7::RegHive::Machine).readString(subkeyPath(QStringLiteral("Default")), name).value_or(QString());
}

void TQ7CReg::WriteDefaultInt(const QString& name, int value)
{
    Select(q7::RegHive::Machine).writeInteger(subkeyPath(QStringLiteral("Default")), name, value);
}

void TQ7CReg::WriteDefaultString(const QString& name, const QString& value)
{
    Select(q7::RegHive::Machine).writeString(subkeyPath(QStringLiteral("Default")), name, value);
}

QString TQ7CReg::GetGlobalPath()
{
    return Select(q7::RegHive::Machine).readString(productKey(), QStringLiteral("Global")).value_or(QString());
}

QString TQ7CReg::GetDataPath()
{
    // Reads the registry at each call, while the setting "Folder bazy KATALOGI", which has the
    // same value name, is answered from the texts loaded at start.
    return Select(q7::RegHive::Machine).readString(productKey(), QStringLiteral("Q7CDATA")).value_or(QString());
}

void TQ7CReg::GetMachineKeyNames(const QString& key, QStringList& list)
{
    // Replaces what the list held; nothing is appended.
    list = Select(q7::RegHive::Machine).subkeyNames(key);
}

int TQ7CReg::ReadLastInfoAccess()
{
    return Select(q7::RegHive::User).readInteger(productKey(), QStringLiteral("LastIAccess")).value_or(0);
}

void TQ7CReg::WriteLastInfoAccess(int day)
{
    Select(q7::RegHive::User).writeInteger(productKey(), QStringLiteral("LastIAccess"), day);
}

QString TQ7CReg::ReadUserString(const QString& path)
{
    QString key, name;
    SplitPath(path, key, name);
    return Select(q7::RegHive::User).readString(key, name).value_or(QString());
}

int TQ7CReg::ReadUserInt(const QString& path)
{
    return ReadUserIntDef(path, 0);
}

int TQ7CReg::ReadUserIntDef(const QString& path, int def)
{
    QString key, name;
    SplitPath(path, key, name);
    return Select(q7::RegHive::User).readInteger(key, name).value_or(def);
}

bool TQ7CReg::ReadUserBool(const QString& path, bool def)
{
    QString key, name;
    SplitPath(path, key, name);
    const auto v = Select(q7::RegHive::User).readInteger(key, name);
    // Any stored number except 0 counts as true; def applies only when no value is there.
    return v ? *v != 0 : def;
}

void TQ7CReg::WriteUserInt(const QString& path, int value)
{
    QString key, name;
    SplitPath(path, key, name);
    Select(q7::RegHive::User).writeInteger(key, name, value);
}

void TQ7CReg::WriteUserString(const QString& path, const QString& value)
{
    QString key, name;
    SplitPath(path, key, name);
    Select(q7::RegHive::User).writeString(key, name, value);
}

void TQ7CReg::WriteUserBool(const QString& path, bool value)
{
    // Flags have no type of their own in the store; they are the integers 1 and 0, as ReadUserBool
    // expects.
    WriteUserInt(path, value ? 1 : 0);
}

void TQ7CReg::GetUserKeyValueNames(const QString& key, QStringList& list)
{
    list = Select(q7::RegHive::User).valueNames(key);
}

void TQ7CReg::GetUserValueNames(const QString& subkey, QStringList& list)
{
    // Takes "Colors" where GetUserKeyValueNames needs the product key in front of it.
    list = Select(q7::RegHive::User).valueNames(subkeyPath(subkey));
}

bool TQ7CReg::DeleteUserKey(const QString& subkey)
{
    // The whole text names a key, so "Colors\3" would mean a subkey "3" and not the value of that
    // name.
    return Select(q7::RegHive::User).deleteKey(subkeyPath(subkey));
}
