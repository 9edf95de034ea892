/*
 * Converts the price modes to the words kept in files and back, and writes a set of bytes as a
 * list of numbers. Words are matched exactly, letter case included, and an unknown one throws.
 */
#include "Q7CTypes.h"

#include <q7/exception.h>

// A mode outside the enum gives an empty string, not an exception.
QString PriceModeToStr(int mode)
{
    switch (mode) {
    case pmUpdate: return QStringLiteral("AKTUALIZACJA");
    case pmFrozen: return QStringLiteral("ZAMROZONY");
    default: return QString();
    }
}

uint8_t StrToPriceMode(const QString& text)
{
    if (text == u"AKTUALIZACJA")
        return pmUpdate;
    if (text == u"ZAMROZONY")
        return pmFrozen;
    throw q7::Exception(QStringLiteral("Nieznany tryb <") + text + QStringLiteral("> aktualizacji cen"));
}

QString PriceChoiceToStr(int mode)
{
    switch (mode) {
    case pcFirst: return QStringLiteral("PIERWSZA");
    case pcMin: return QStringLiteral("MIN");
    case pcMax: return QStringLiteral("MAX");
    default: return QString();
    }
}

uint8_t StrToPriceChoice(const QString& text)
{
    if (text == u"PIERWSZA")
        return pcFirst;
    if (text == u"MIN")
        return pcMin;
    if (text == u"MAX")
        return pcMax;
    throw q7::Exception(QStringLiteral("Nieznany tryb <") + text + QStringLiteral("> wyboru cen"));
}

// A set of 1, 3 and 200 gives "1,3,200"; an empty set gives an empty string.
QString ByteSetToStr(const TByteSet& set)
{
    QString out;
    for (int i = 0; i < 256; ++i) {
        if (!set.test(size_t(i)))
            continue;
        if (!out.isEmpty())
            out += u',';
        out += QString::number(i);
    }
    return out;
}
