/*
 * Holds nine row colours in memory and moves them between the program and the user branch of the
 * settings store. Construction fills the table with the built-in defaults, Load lays stored values
 * over whatever the table holds at that moment, and Save writes the whole table back. The
 * accessors that take an index share one range check, which raises before any array is touched.
 * SetColor and SetDefaults change memory alone, so a new colour outlives the run only after Save.
 */
#include "Q7CColors.h"

#include "Q7CReg.h"

#include <q7/exception.h>

namespace {

void checkIndex(int index)
{
    if (index < 0 || index >= TQ7CColors::Count)
        throw q7::ERangeError(QStringLiteral("Numer koloru poza zakresem (%1)").arg(index));
}

}

TQ7CColors::TQ7CColors()
{
    SetDefaults();
}

TColor TQ7CColors::Default(int index)
{
    // The position ties a colour to its label in Role and to its stored value name, so entry 7,
    // clRed, goes with "RMS bez lokalizacji" and "Colors\7".
    static constexpr TColor defaults[Count] = {clBtnFace, clYellow, clAqua, clLime, clLime,
                                               clMoneyGreen, clLime, clRed, clSkyBlue};
    checkIndex(index);
    return defaults[index];
}

QString TQ7CColors::Role(int index)
{
    checkIndex(index);
    static const char* const roles[Count] = {
        "Nakład nieaktywny",
        "Nakład (element) zmodyfikowany",
        "Nakład z czasem pracy rusztowania",
        "Nakład liczony w/g zużycia",
        "Nakład z ceną ustaloną",
        "RMS z ceną ustaloną",
        "RMS lokalny",
        "RMS bez lokalizacji",
        "Nakład z ceną ustaloną narzutami",
    };
    return QString::fromUtf8(roles[index]);
}

void TQ7CColors::SetDefaults()
{
    for (int i = 0; i < Count; ++i)
        m_colors[i] = Default(i);
}

TColor TQ7CColors::GetColor(int index) const
{
    checkIndex(index);
    return m_colors[index];
}

void TQ7CColors::SetColor(int index, TColor color)
{
    checkIndex(index);
    m_colors[index] = color;
}

void TQ7CColors::Save() const
{
    for (int i = 0; i < Count; ++i)
        SettingsStore.WriteUserInt(QStringLiteral("Colors\\%1").arg(i), int(m_colors[i]));
}

void TQ7CColors::Load()
{
    QStringList names;
    SettingsStore.GetUserKeyValueNames(TQ7CReg::ProductKey() + QStringLiteral("\\Colors"), names);
    for (const QString& name : names) {
        // Only the program's own names; anything else in the key came from outside.
        if (name.isEmpty() || name.size() > 2)
            continue;
        bool digits = true;
        for (QChar c : name)
            digits = digits && c >= u'0' && c <= u'9';
        // At most two plain digits reach toInt: "8" gives 8, "12" fails the range test below and
        // "1a" becomes -1.
        const int index = digits ? name.toInt() : -1;
        if (index < 0 || index >= Count)
            continue;
        // A value of another type keeps the colour rather than turning the row black.
        m_colors[index] = TColor(SettingsStore.ReadUserIntDef(QStringLiteral("Colors\\") + name,
                                                              int(m_colors[index])));
    }
}
