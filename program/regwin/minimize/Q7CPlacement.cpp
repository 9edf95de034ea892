/*
 * Keeps a window's client-area rectangle in the user's settings and puts it back; both directions
 * build their keys with the same helper, so what one writes the other finds.
 */
#include "Q7CPlacement.h"

#include <Q7CReg.h>

#include <QRect>
#include <QString>
#include <QWidget>

#include <climits>

namespace {

QString Path(const QString& section, const char* name)
{
    return section + QLatin1Char('\\') + QLatin1String(name);
}

int Read(const QString& section, const char* name)
{
    // INT_MIN stands for a missing value, because zero and negative coordinates can be real places
    // on a desktop of several screens.
    return SettingsStore.ReadUserIntDef(Path(section, name), INT_MIN);
}

}

void RestorePlacement(QWidget& window, const QString& section, bool withSize)
{
    if (withSize) {
        const int width = Read(section, "Width"), height = Read(section, "Height");
        // A missing size reads as INT_MIN and fails here too, leaving the window's own size, which
        // setGeometry below then uses.
        if (width > 0 && height > 0)
            window.resize(width, height);
    }
    const int left = Read(section, "Left"), top = Read(section, "Top");
    // The client area's rectangle, whether or not the window exists on the screen yet (move()
    // before that would place its frame).
    if (left != INT_MIN && top != INT_MIN)
        window.setGeometry(QRect(QPoint(left, top), window.size()));
}

void SavePlacement(const QWidget& window, const QString& section, bool withSize)
{
    const QRect place = window.geometry();
    SettingsStore.WriteUserInt(Path(section, "Left"), place.left());
    SettingsStore.WriteUserInt(Path(section, "Top"), place.top());
    if (withSize) {
        SettingsStore.WriteUserInt(Path(section, "Width"), place.width());
        SettingsStore.WriteUserInt(Path(section, "Height"), place.height());
    }
}
