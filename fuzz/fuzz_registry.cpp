// Registry hives: any file is read without harm, and what the layer writes reads back the
// same. A write and its undoing leave every key and value as read, also for a later start that
// reads the written file anew, and a second such round gives the same bytes as the first.
#include "fuzzcommon.h"

#include <q7/registry.h>

#include <QLoggingCategory>
#include <QMap>

namespace {

// Every key with its values (type and bytes where the layer gives them).
using Snapshot = QMap<QString, QStringList>;

void snap(const q7::RegistryHive& hive, const QString& key, Snapshot& out, int depth)
{
    Q7_FUZZ_CHECK(depth <= 600);
    QStringList values;
    for (const QString& name : hive.valueNames(key)) {
        const int type = hive.valueType(key, name);
        QString v = name.toCaseFolded() + u'=' + QString::number(type) + u':';
        if (type == q7::RegString || type == q7::RegExpandString)
            v += *hive.readString(key, name);
        else if (type == q7::RegBinary)
            v += QString::fromLatin1(hive.readBinary(key, name)->toHex());
        else if (auto n = hive.readInteger(key, name))
            v += QString::number(*n);
        values << v;
    }
    out.insert(key.toCaseFolded(), values);
    for (const QString& sub : hive.subkeyNames(key))
        snap(hive, key + u'\\' + sub, out, depth + 1);
}

Snapshot snapshot(const q7::RegistryHive& hive)
{
    Snapshot s;
    snap(hive, QString(), s, 0);
    return s;
}

// What a later start reads from these bytes: the hive of another folder, which this process
// has not written.
Snapshot snapshotReadAnew(const q7::RegistryHive& hive, const QByteArray& bytes)
{
    const QByteArray folder = qgetenv("Q7_REGISTRY_DIR");
    const QString again = q7fuzz::path(QStringLiteral("registry-again"));
    QDir().mkpath(again);
    qputenv("Q7_REGISTRY_DIR", QFile::encodeName(again));
    const q7::RegistryHive anew = hive.hive() == q7::RegHive::Machine ? q7::machineHive() : q7::userHive();
    q7fuzz::writeFile(anew.filePath(), reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    const Snapshot s = snapshot(anew);
    qputenv("Q7_REGISTRY_DIR", folder);
    return s;
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    q7fuzz::init(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("q7.registry=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    q7::RegistryHive hive = size % 2 ? q7::machineHive() : q7::userHive();
    q7fuzz::writeFile(hive.filePath(), data, size);
    const Snapshot before = snapshot(hive);

    const QString probe = QStringLiteral("Software\\Q7FuzzProbe");
    if (hive.keyExists(probe))
        return 0;   // the probe would change what the input holds
    const auto round = [&] {
        hive.writeString(probe, QStringLiteral("v"), QStringLiteral("zażółć"));
        Q7_FUZZ_CHECK(hive.readString(probe, QStringLiteral("v")) == QStringLiteral("zażółć"));
        const bool hadSoftware = before.contains(QStringLiteral("\\software"));
        Q7_FUZZ_CHECK(hive.deleteKey(hadSoftware ? probe : QStringLiteral("Software")));
        return fileBytes(hive.filePath());
    };
    const QByteArray first = round();
    Q7_FUZZ_CHECK(snapshot(hive) == before);
    Q7_FUZZ_CHECK(snapshotReadAnew(hive, first) == before);
    const QByteArray second = round();
    Q7_FUZZ_CHECK(first == second);
    Q7_FUZZ_CHECK(snapshot(hive) == before);
    return 0;
}
