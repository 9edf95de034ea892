#pragma once
// General helpers: characters and padding, file names and paths, the system's error texts,
// a variant as money and dates typed in a given format.
// Paths are joined with "/"; a leading "/" (an absolute path) is always kept.
#include <q7/currency.h>
#include <q7/datetime.h>

#include <QChar>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <initializer_list>

// Blanks and control characters (everything up to U+0020) removed at both ends, as the old
// system trimmed: other white space (a no-break space) stays.
QString TrimCtrl(const QString& text);
// TrimCtrl's text as a part of the text itself (no string of its own).
QStringView TrimCtrlView(QStringView text);

// The characters of text that occur in set, in order.
QString KeepChars(const QString& text, const QString& set);
// The characters of text that do not occur in set, in order.
QString RemoveChars(const QString& text, const QString& set);
QString ReplaceChar(const QString& text, QChar oldChar, QChar newChar);
// Puts the first character of chars (a blank when empty) at position (1 or more); a shorter
// text is first lengthened with blanks. A position below 1 changes nothing.
void SetCharAt(QString& text, const QString& chars, int position);
// Both trimmed and upper-cased, then equal.
bool SameTrimText(const QString& a, const QString& b);

// Blanks (or ch) appended up to width, then cut to exactly width characters.
QString PadRight(const QString& text, int width);
QString PadRightChar(const QString& text, int width, QChar ch);
// Blanks (or ch) put in front up to width, then the first width characters kept.
QString PadLeft(const QString& text, int width);
QString PadLeftChar(const QString& text, int width, QChar ch);
// count copies of ch; a count below 1 raises ERangeError.
QString ReplicateChar(QChar ch, int count);

// File names. The name part is what follows the last "/"; its extension starts at its last ".".
QString ExtractFileName(const QString& fileName);
QString ExtractFileExt(const QString& fileName);
// The name with its extension replaced by ext (given with its dot, may be empty).
QString ChangeFileExt(const QString& fileName, const QString& ext);
// ext (with its dot) appended when the name has a name part and no extension.
QString AddDefaultExt(const QString& fileName, const QString& ext);
// The extension replaced by "." + ext (ext without its dot).
QString SetFileExt(const QString& fileName, const QString& ext);
// A name without a folder part joined to folder; a name with one unchanged.
QString AddDefaultDir(const QString& fileName, const QString& folder);
// Makes the folder a file is to be written into, with the folders above it, when it is missing:
// the program proposes files in folders a fresh install does not have yet. True when the folder
// is there afterwards (a bare name: the current folder).
bool ForceFileFolder(const QString& fileName);
// a.q7x gives a.~q7x; a name without extension gets ".~".
QString BackupFileName(const QString& fileName);
// The first folder, in list order, that holds the name part of fileName: the joined path, or
// empty when none does. When no file has exactly that name, a name differing only in letter
// case is found too (file names from DOS-era data come in any case).
QString FindFileInDirs(const QString& fileName, const QStringList& folders);
// The path without its one last "/"; "/" itself (the root) stays.
QString StripTrailingBackslash(const QString& path);
// The parts, each trimmed, joined in order with "/" where the text so far does not end in one.
QString ConcatPath(std::initializer_list<QString> parts);
QString ConcatPath(const QStringList& parts);
// The parts, each trimmed and stripped of its leading and trailing "/", joined by one "/";
// empty parts add nothing. The leading "/" of the first part (an absolute path, "//" of a
// network path) is kept.
QString JoinPath(std::initializer_list<QString> parts);
QString JoinPath(const QStringList& parts);
// The same for registry key paths: joined by "\", leading backslashes dropped everywhere.
QString JoinKeyPath(std::initializer_list<QString> parts);
QString JoinKeyPath(const QStringList& parts);
// The name without folder and without everything from its first "." on.
QString BareFileName(const QString& path);

// The file's last-write time in UTC as a date-time; 0 when the file cannot be opened.
q7::TDateTime FileDateOf(const QString& fileName);

// The system's text of an error number (errno); "Error in GetErrorString(%d) : %d" when the
// text cannot be had.
QString GetErrorString(int code);
// The system's reason for a failed file operation (an errno value), in Polish, starting with
// a small letter: "brak miejsca na dysku", "brak uprawnień", ...
QString FileErrorText(int error);

// The first character; a blank for an empty text.
QChar FirstChar(const QString& text);

// The money value of a variant holding money (q7::Currency) or a double; 0 for anything else.
q7::Currency VariantCurr(const QVariant& value);

// The text as a date by the short date format and date separator given; def when it is not one.
// Takes a copy of the file settings, so it may run on any thread.
q7::TDateTime StrToDateWithFormat(const QString& text, const QString& dateFormat, QChar separator,
                                  q7::TDateTime def);
