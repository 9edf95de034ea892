/*
 * Builds the Polish messages about texts that Windows-1250 cannot hold and passes them on in one
 * of two ways. A TFbTextWatch that found something leads either to an information box, after which
 * the caller goes on, or to an EFbTextsChanged that stops the caller; an empty watch does neither.
 */
#include "Q7CDbTexts.h"

#include <OxBoxes.h>
#include <Q7CXml.h>

#include <algorithm>

namespace {

const QString CodePage = QStringLiteral("Baza danych przechowuje teksty w stronie kodowej Windows-1250");

QString Lines(const QList<TFbChangedText>& texts)
{
    // A box lists what it can show; the rest is counted.
    constexpr qsizetype Shown = 10;
    QString lines;
    // Both values go into one arg call, so a "%2" inside the first is not taken for the second's
    // place.
    for (qsizetype i = 0; i < std::min(texts.size(), Shown); ++i)
        lines += QStringLiteral("\n\r<%1> jako <%2>").arg(ShortValue(texts.at(i).Given), ShortValue(texts.at(i).Kept));
    // With 12 texts, ten lines are followed by "(i 2 dalszych)"; with exactly 10 no count is
    // added.
    if (texts.size() > Shown)
        lines += QStringLiteral("\n\r(i %1 dalszych)").arg(texts.size() - Shown);
    return lines;
}

}

QString StoredTextsLead(const QString& subject)
{
    return CodePage + QStringLiteral(": znaki spoza niej w tekstach %1 zostaną zapisane jako \"?\".").arg(subject);
}

QString FoundTextsLead(const QString& subject)
{
    return CodePage + QStringLiteral(": znaki spoza niej w kodach %1 są w niej szukane jako \"?\".").arg(subject);
}

QString ChangedTextsNote(const QString& lead, const QList<TFbChangedText>& texts)
{
    return lead + Lines(texts);
}

QString RefusedTextsNote(const QList<TFbChangedText>& texts)
{
    return CodePage + QStringLiteral(": znaki spoza niej zostałyby zapisane jako \"?\".") + Lines(texts)
           + QStringLiteral("\n\rZmień te znaki, by zapisać dane.");
}

void TellStoredTexts(const TFbTextWatch& watch, const QString& subject)
{
    if (!watch.IsEmpty())
        InfoBox(ChangedTextsNote(StoredTextsLead(subject), watch.Changed()));
}

void RefuseChangedTexts(const TFbTextWatch& watch)
{
    if (!watch.IsEmpty())
        throw EFbTextsChanged(watch.Changed());
}
