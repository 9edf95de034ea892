#include "Q7CDescText.h"

#include <q7/codec.h>

#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <optional>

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
    // A byte-order mark tells UTF-8, UTF-16 or UTF-32; without one, bytes that are UTF-8 with
    // a letter beyond ASCII are UTF-8 (Windows-1250 text with Polish letters never is), the
    // rest Windows-1250, as "Zapisz opis do pliku" writes. Bytes that are not text in their
    // encoding show as the replacement character.
    QString text;
    if (const std::optional<QStringConverter::Encoding> marked = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*marked, QStringConverter::Flag::Default);
        text = decoder.decode(bytes);
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
    } else {
        QStringDecoder utf8(QStringConverter::Utf8);
        text = utf8.decode(bytes);
        const bool beyondAscii = std::any_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) >= 0x80; });
        if (utf8.hasError() || !beyondAscii)
            text = q7::fromCp1250(bytes);
    }
    // A NUL is no text (a file of no text at all, or UTF-16 without a mark has one after each
    // letter), and no estimate file could hold it.
    text.remove(QChar(u'\0'));
    return TextLines(text).join(u'\n');
}

QByteArray DescriptionFileBytes(QString text)
{
    text.replace(u'\n', QStringLiteral("\r\n"));
    if (!text.isEmpty())
        text += QStringLiteral("\r\n");
    // A plain text in Windows-1250 would hold such a character as "?".
    if (!q7::isCp1250Text(text))
        return "\xEF\xBB\xBF" + text.toUtf8();
    return q7::toCp1250(text);
}
