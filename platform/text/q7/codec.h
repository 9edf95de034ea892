#pragma once
// Windows-1250 and the DOS code pages (Mazovia, 852) as 256-entry tables.
// Files, database columns and texts crossing a module boundary are Windows-1250 bytes;
// inside the program text is QString.
#include <QByteArray>
#include <QString>
#include <cstddef>

namespace q7 {

// Windows-1250 bytes to text. Bytes the code page leaves undefined map to U+FFFD.
QString fromCp1250(const char* data, qsizetype size);
QString fromCp1250(const QByteArray& bytes);
// Text to Windows-1250; a character outside the code page becomes "?".
QByteArray toCp1250(const QString& text);
QByteArray toCp1250(QStringView text);
// Appends the Windows-1250 bytes of text to out (no allocation of a temporary).
void appendCp1250(QByteArray& out, QStringView text);
// The Windows-1250 bytes of text into out, which has room for text.size() bytes; the number
// of bytes written (a pair of surrogates is one "?").
qsizetype encodeCp1250(QStringView text, char* out);
// HTML and XML pages: a character outside the code page is written as a decimal character
// reference ("&#8364;" style, one for a pair of surrogates) instead of "?"; a lone surrogate
// becomes the reference of U+FFFD.
void appendCp1250Refs(QByteArray& out, QStringView text);
// XML files: a character outside the code page is written as its decimal character reference,
// which every XML reader takes back; what XML allows in no form (a lone surrogate, U+FFFE,
// U+FFFF) becomes "?". encodeCp1250XmlRefs writes into out, which has room for
// XmlRefBytesPerUnit bytes a unit of text, and gives the number of bytes written.
constexpr qsizetype XmlRefBytesPerUnit = 8;
void appendCp1250XmlRefs(QByteArray& out, QStringView text);
qsizetype encodeCp1250XmlRefs(QStringView text, char* out);
// Whether every character of text is in the code page (what toCp1250 gives back unchanged).
bool isCp1250Text(QStringView text);
// The Unicode character of one Windows-1250 byte, and the byte of a character ('?' when none).
char16_t cp1250ToUnicode(unsigned char byte);
unsigned char unicodeToCp1250(char16_t ch);

// XML value decoding: Windows-1250 bytes in which the five predefined entities and
// decimal/hexadecimal character references are expanded (any other "&" is kept as it is).
QString fromCp1250Xml(const char* data, qsizetype size);
// The same into out, which has room for size units (a reference is never shorter than what it
// yields); the number of units written. Readers of short values decode without a temporary.
qsizetype decodeCp1250Xml(const char* data, qsizetype size, char16_t* out);
// The bytes of a CDATA section or of a name, which hold no references: fromCp1250, noted as the
// two above.
QString fromCp1250XmlLiteral(const char* data, qsizetype size);
// Whether the XML decoders above met, on this thread, a byte the code page leaves undefined
// (which they decode as U+FFFD, as they do a reference to that character) since the last call;
// the call clears the note. A reader that must not take such a text unseen calls it before it
// reads and after: the decoders note it as they go, so the check costs no pass of its own.
bool takeCp1250XmlUndefined();

// Byte-to-byte tables of the old DOS data (every byte not listed maps to itself).
enum class DosTable {
    MazoviaToWin,        // 18 Polish letters, FD -> '2'
    MazoviaFrameToWin,   // the above plus single-line frames to | - +
    Cp852ToWin,          // 18 Polish letters of code page 852
    WinToMazovia,        // inverse of the 18 letters
    MazoviaUpper,        // a-z and the Mazovia lower-case letters to capitals
    Iso88592ToWin,       // ISO-8859-2 letters that Windows-1250 keeps elsewhere
};
QByteArray translateBytes(const QByteArray& bytes, DosTable table);
unsigned char translateByte(unsigned char byte, DosTable table);

// Old DOS bytes straight to text: the table, then Windows-1250.
QString fromMazovia(const QByteArray& bytes);
QString fromCp852(const QByteArray& bytes);
// Text to Mazovia bytes (Windows-1250 first, then the inverse table).
QByteArray toMazovia(const QString& text);

}
