#pragma once
// Two file-backed registry hives, machine and user, kept in the text format of a registry
// export ("Windows Registry Editor Version 5.00"), written as UTF-8; a file read as UTF-16 or
// with a UTF-8 byte-order mark is written back the way it was read.
//
// Key paths are relative to the hive's root and use backslashes; empty components collapse,
// so "\Software\Tarvio" and "Software\\Tarvio\" name the same key. Key and value names are
// compared without regard to letter case and keep the case they were first written with.
//
// Every module of the process links its own copy of this layer, so nothing is trusted from
// memory: each operation looks at the file again (a parsed copy is kept only while the file's
// bytes stay the same). A write puts a new file in the hive's place only once all of it is on
// the disk; otherwise the file stays as it was, byte for byte.
#include "q7/exception.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace q7 {

// Failures of the registry, in the user's words: a value that cannot be written (the file
// and the reason named), a value of the wrong type.
class ERegistryException : public Exception {
public:
    using Exception::Exception;
    ERegistryException(QString message, bool told) : Exception(std::move(message)), m_told(told) {}
    // The file's failure went to the write-failure hook, which tells the user (the program tells
    // the first failure of a file in a box of its own and the later ones by that box): whoever
    // catches it tells nothing more.
    bool told() const { return m_told; }

private:
    bool m_told = false;
};

// Value types, numbered as a registry export numbers them in "hex(n):".
enum RegValueType : int {
    RegNone = 0,
    RegString = 1,
    RegExpandString = 2,
    RegBinary = 3,
    RegInteger = 4,
};

enum class RegHive { Machine, User };

class RegistryHive {
public:
    explicit RegistryHive(RegHive hive) : m_hive(hive) {}

    // The folder of the hive files: $Q7_REGISTRY_DIR, else <config folder>/Q7Ctrl.
    static QString folder();
    QString filePath() const;                // folder() + "/machine.reg" or "/user.reg"
    QString rootName() const;                // HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER
    RegHive hive() const { return m_hive; }

    bool keyExists(const QString& key) const;
    // Creates the key and its parents; false when the hive cannot be written.
    bool createKey(const QString& key);
    // Deletes the key with all it holds; false when it does not exist or cannot be written.
    bool deleteKey(const QString& key);
    // Names in the order they were first written; empty when the key is missing.
    QStringList subkeyNames(const QString& key) const;
    QStringList valueNames(const QString& key) const;

    bool valueExists(const QString& key, const QString& name) const;
    // RegNone when the key or value is missing; other type numbers as stored.
    int valueType(const QString& key, const QString& name) const;

    // Nothing when the key or value is missing; a value of another type throws
    // ERegistryException "Ustawienie <name> w pliku <file> ma wartość innego typu niż tekst.".
    std::optional<QString> readString(const QString& key, const QString& name) const;
    // Nothing when missing or of another type (or not four bytes long).
    std::optional<int32_t> readInteger(const QString& key, const QString& name) const;
    // Nothing when missing or of another type.
    std::optional<QByteArray> readBinary(const QString& key, const QString& name) const;

    // Writers create the key. A hive that cannot be written throws ERegistryException
    // "Nie można zapisać ustawienia <name> w pliku <file>: <reason>.", told when the hook heard
    // of it; a name the file cannot hold, "Nie można zapisać ustawienia <name>: niedozwolona
    // nazwa klucza lub wartości.". The name "" is the key's default value ("@").
    void writeString(const QString& key, const QString& name, const QString& value);
    void writeInteger(const QString& key, const QString& name, int32_t value);
    void writeBinary(const QString& key, const QString& name, const QByteArray& value);
    // False when the value does not exist or the hive cannot be written.
    bool deleteValue(const QString& key, const QString& name);

    // False when the file or its folder is read-only, or the file exists but could not be read.
    bool writable() const;

private:
    RegHive m_hive;
};

// A hive that could not be written: its file, the system's error number (errno) of the step
// that failed, whether this file's saves failed already with none succeeding since (a disk
// that stays full fails every save: it is told at the first), and the failure in the words every
// file's write is told with (the step, the file and the reason: q7::TReplaceFile).
struct WriteFailure {
    QString file;
    int error = 0;
    bool repeated = false;
    QString text;
};

// Called each time a hive could not be written (the file or its folder is read-only or not a
// file, the disk is full), before the writer raises or answers false as it always does; never
// with a lock of this layer held. The program sets it to tell the user. Without a hook the
// first failure of a run of failures is told on the error output, in one line.
// Every module links its own copy of this layer, and so has its own hook (none until set).
using WriteFailureHook = void (*)(const WriteFailure& failure);
// Returns the hook set before.
WriteFailureHook setWriteFailureHook(WriteFailureHook hook);

// The two hives.
RegistryHive machineHive();
RegistryHive userHive();

}
