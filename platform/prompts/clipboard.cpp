/*
 * Hands out one number per upper-cased format name from a process-wide table, and turns a number
 * back into the name. Both directions hold the same mutex, so they may be called from different
 * threads.
 */
#include "q7/clipboard.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

namespace q7 {

namespace {

// Private formats live in 0xC000..0xFFFF, as the system's registered formats did.
constexpr unsigned FirstFormat = 0xC000;
constexpr unsigned LastFormat = 0xFFFF;

struct Registry {
    QMutex mutex;
    QHash<QString, unsigned> byName;   // key: the name in upper case
    QStringList names;                 // index: number - FirstFormat
};

Registry& registry()
{
    static Registry r;
    return r;
}

}

unsigned registerClipboardFormat(const QString& name)
{
    if (name.isEmpty())
        return 0;
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    const QString key = name.toUpper();
    auto it = r.byName.constFind(key);
    if (it != r.byName.constEnd())
        return it.value();
    // Numbers follow the order of registration: the first name gets 0xC000, the third 0xC002.
    // Entries are never removed, so the list's size is the next free offset.
    const unsigned number = FirstFormat + unsigned(r.names.size());
    if (number > LastFormat)
        return 0;
    r.byName.insert(key, number);
    r.names.append(name);
    return number;
}

QString clipboardFormatName(unsigned format)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    if (format < FirstFormat || format - FirstFormat >= unsigned(r.names.size()))
        return {};
    return r.names.at(int(format - FirstFormat));
}

}
