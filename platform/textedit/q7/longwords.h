#pragma once
// Qt's text editors end a line within a word only after looking through the rest of the word
// for a place between words, again on every line the word fills: the time grows with the
// square of the word's length (a title of one word of a megabyte read from a file took
// minutes to show, a text of the same length in words a second). An editor given to
// wrapLongWords ends its lines between words as before, and anywhere while its text holds a
// word longer than LongWord characters; its text is never changed for it.
#include <QStringView>

class QPlainTextEdit;
class QTextEdit;

namespace q7 {

// Far longer than any word of a language; a run of this many characters costs a line a few
// microseconds.
constexpr qsizetype LongWord = 256;

// Whether the text holds a run of more than LongWord characters where Qt may not end a line
// (letters, digits, non-breaking spaces and joiners alike).
bool holdsLongWord(QStringView text);

// Keeps the editor's wrapping so: its lines end as its own mode says, or anywhere while its
// text holds a long word, before Qt lays out any change of it. An editor that does not wrap,
// or wraps anywhere already, is left as it is. A plain editor is given a document of its own
// here: call this before the editor is given a text or a document.
void wrapLongWords(QPlainTextEdit& edit);
void wrapLongWords(QTextEdit& edit);

}
