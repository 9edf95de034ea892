/*
 * Converts bytes of old DOS data to program text and back, with Windows-1250 as the form in
 * between. Reading maps the bytes through a q7 table and then decodes them; writing encodes first
 * and maps afterwards. DosToWin picks the reading path from the global OldDataCodePage, so that
 * value has to be set before old data is read.
 */
#include "OxutilDos.h"

#include <q7/codec.h>

int OldDataCodePage = 0;

namespace {

QString throughTable(const QByteArray& bytes, q7::DosTable table)
{
    return q7::fromCp1250(q7::translateBytes(bytes, table));
}

}

QString MazoviaToWin(const QByteArray& text)
{
    return throughTable(text, q7::DosTable::MazoviaToWin);
}

QString MazoviaToWinAll(const QByteArray& text)
{
    return throughTable(text, q7::DosTable::MazoviaToWin);
}

QString MazoviaToWinShort(const QByteArray& shortText)
{
    return throughTable(shortText.left(255), q7::DosTable::MazoviaToWin);
}

QString MazoviaFrameToWin(const QByteArray& text)
{
    return throughTable(text, q7::DosTable::MazoviaFrameToWin);
}

QString Cp852ToWin(const QByteArray& text)
{
    return throughTable(text, q7::DosTable::Cp852ToWin);
}

QByteArray WinToMazovia(const QString& text)
{
    return q7::translateBytes(q7::toCp1250(text), q7::DosTable::WinToMazovia);
}

QByteArray MazoviaUpper(const QByteArray& shortText)
{
    return q7::translateBytes(shortText.left(255), q7::DosTable::MazoviaUpper);
}

QString DosToWin(const QByteArray& text)
{
    switch (OldDataCodePage) {
    case 0: return MazoviaToWin(text);
    case 1: return Cp852ToWin(text);
    default: return q7::fromCp1250(text);
    }
}

QString ExpandOldChars(const QString& text)
{
    QString out;
    // Each "fi" makes the text one character longer; the spare 8 lets a few of them fit without a
    // second allocation.
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        if (c == QChar(0x00ED))
            out += QLatin1String("fi");
        else if (c == QChar(0x0159))
            out += QChar(0x00B0);
        else
            out += c;
    }
    return out;
}
