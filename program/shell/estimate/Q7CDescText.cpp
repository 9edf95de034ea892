#include "Q7CDescText.h"

#include <q7/codec.h>

#include <QRegularExpression>

QStringList TextLines(const QString& text)
{
    if (text.isEmpty())
        return {};
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n\r|\r|\n"));
    QStringList lines = text.split(breaks);
    // The last line's break ends it; it opens no line of its own.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString DescriptionFileText(const QByteArray& bytes)
{
    // A NUL is no text (a file saved as UTF-16 has one after each letter), and no estimate
    // file could hold it.
    QString text = q7::fromCp1250(bytes);
    text.remove(QChar(u'\0'));
    return TextLines(text).join(u'\n');
}

QByteArray DescriptionFileBytes(QString text)
{
    text.replace(u'\n', QStringLiteral("\r\n"));
    if (!text.isEmpty())
        text += QStringLiteral("\r\n");
    return q7::toCp1250(text);
}
