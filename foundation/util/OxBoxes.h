#pragma once
// The program's one message box and its shorthands. The box itself is shown by the installed
// prompts (q7/prompts.h), so model code and the libraries need no widgets.
#include <q7/numtext.h>
#include <q7/prompts.h>

#include <QString>
#include <cstdint>
#include <initializer_list>

namespace ox {
// Kinds of box; any value beyond Confirmation is a plain box.
enum BoxKind : uint8_t { Warning = 0, Error = 1, Information = 2, Confirmation = 3, Plain = 4 };
// Button sets.
enum BoxSet : uint8_t { Ok = 0, OkCancel = 1, YesNo = 2, YesNoCancel = 3, RetryCancel = 4,
                        AbortRetryIgnore = 5 };
}
// Button and result codes: q7::BoxButton (BtnOk 0 ... BtnHelp 8).

using FmtArgs = std::initializer_list<q7::FormatArg>;

// Shows a modal box and returns the code of the button pressed (0 for OK and for any answer
// not listed). kind: any value beyond 3 is a plain box with the application's title. A set
// beyond 5 shows OK alone. A help id other than 0 adds a Help button.
int ShowMessageBox(const QString& message, uint8_t kind, uint8_t buttons, int defaultButton,
                   int helpId, bool beep);
int ShowMessageBoxFmt(const QString& format, FmtArgs args, uint8_t kind, uint8_t buttons,
                      int defaultButton, int helpId, bool beep);

void InfoBox(const QString& message);
void InfoBoxFmt(const QString& format, FmtArgs args, int helpId = 0);
void ErrorBox(const QString& message, int helpId = 0);
void ErrorBoxFmt(const QString& format, FmtArgs args, int helpId = 0);
// An error box with the message, two carriage returns and the text of the last system error
// (errno) with a full stop, the whole trimmed.
void SysErrorBox(const QString& message);
void SysErrorBoxFmt(const QString& format, FmtArgs args);

// For a window's key handler: F12 with exactly Shift and Ctrl shows the window's name and tag
// and swallows the key (key becomes 0); every other key passes unchanged.
// key: a Qt::Key value; modifiers: Qt::KeyboardModifiers as an integer.
void FormInfoKey(int& key, int modifiers, const QString& formName, int formTag);
