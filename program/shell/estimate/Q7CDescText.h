#pragma once
// The estimate description's text files: "Dołącz dane z pliku" reads one into the editor and
// "Zapisz opis do pliku" writes the editor's text. Windows-1250 lines are written (UTF-8 for a
// text the code page cannot hold); a file read may also be UTF-8 or, with a byte-order mark,
// UTF-16 or UTF-32.
#include <QByteArray>
#include <QString>
#include <QStringList>

// The lines of a text, whatever its line breaks (CR LF, LF CR, CR or LF); the break that ends
// the last line opens no line of its own.
QStringList TextLines(const QString& text);
// The text a description file puts into the editor: its lines joined by LF, without NULs,
// decoded as its byte-order mark tells, else as UTF-8 when it is UTF-8 beyond ASCII, else as
// Windows-1250.
QString DescriptionFileText(const QByteArray& bytes);
// The bytes of a description file for the editor's text: its lines each ended by CR LF, in
// Windows-1250; a text with a character outside it ("m²", an emoji) in UTF-8 after its
// byte-order mark instead, which keeps every character and reads back (DescriptionFileText).
QByteArray DescriptionFileBytes(QString text);
