#pragma once
// The message a second copy of the program hands the running one: the activation name, then
// the absolute name of each file to open, one a line (UTF-8; a line break in a name as "%0A",
// a percent sign as "%25"), and an empty line at the end. The running copy answers "taken" (one
// line) once it has queued the files; a copy that is ending closes the connection unanswered.
#include <QByteArray>
#include <QStringList>

namespace instmsg {

// The message for the files (made absolute).
QByteArray ActivationMessage(const QStringList& files);
// The files of a message; false (and no files) for anything that is not one.
bool ParseActivationMessage(const QByteArray& bytes, QStringList& files);

// The running copy's answer: it took the files and will open them.
QByteArray TakenAnswer();
enum class Answer { Incomplete, Taken, Other };
// What the bytes read so far answer: the beginning of the answer, the answer (whatever follows
// it), or anything else.
Answer ReadAnswer(const QByteArray& bytes);

}
