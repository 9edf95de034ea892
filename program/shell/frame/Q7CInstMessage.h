#pragma once
// The message a second copy of the program hands the running one: the activation name, then
// the absolute name of each file to open, one a line (UTF-8; a line break in a name as "%0A",
// a percent sign as "%25"), and an empty line at the end.
#include <QByteArray>
#include <QStringList>

namespace instmsg {

// The message for the files (made absolute).
QByteArray ActivationMessage(const QStringList& files);
// The files of a message; false (and no files) for anything that is not one.
bool ParseActivationMessage(const QByteArray& bytes, QStringList& files);

}
