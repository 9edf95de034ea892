#pragma once
// Files a save or a print makes beside its target, until they take its place, are named
// "<prefix>.<pid>.<n>": the maker's process number tells one that a save or a print killed or
// cut short left behind (its process is gone) from one still being written, and the next save
// or print of the same target removes it.
#include <QByteArray>
#include <QList>

namespace q7 {

// "<prefix>.<pid of this process>.<n>".
QByteArray LeftoverName(const QByteArray& prefix, unsigned n);
// Removes from folder the regular files named "<prefix>.<pid>.<n>" after one of prefixes (both
// numbers in digits only) whose process is gone. Files of this process, of a process that
// still runs or that this user may not signal, and anything else stay.
void RemoveLeftovers(const QByteArray& folder, const QList<QByteArray>& prefixes);

}
