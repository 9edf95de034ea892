#include "OxPageText.h"

#include <q7/codec.h>

#include <QStringDecoder>

QString LocalPageText(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = q7::fromCp1250(bytes);
    return text;
}
