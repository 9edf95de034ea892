#pragma once
// A button that saves a setting, pressed twice while the settings files cannot be written (their
// folder read-only): with the program's warning about the file installed, that warning alone,
// once; without it, the button's own box at each press.
#include <gtest/gtest.h>

#include <QString>

#include <vector>

namespace q7test {

struct UnwritableSettingsCase {
    const char* what;
    bool programWarning;
    int boxes;   // after two presses
    QString caption;
    QString text;   // %1: the folder of the settings files
};

inline std::vector<UnwritableSettingsCase> UnwritableSettingsCases(const QString& setting)
{
    return {
        {"the program's warning", true, 1, QStringLiteral("Ostrzeżenie"),
         QStringLiteral("Niepowodzenie zapisu ustawień programu.\rNie można utworzyć nowego pliku w folderze <%1>: brak "
                        "uprawnień.\rZmiany ustawień nie zostaną zachowane do następnego uruchomienia programu.\rSprawdź, "
                        "czy ten plik i jego folder można zapisywać.")},
        {"no warning", false, 2, QStringLiteral("Błąd"),
         QStringLiteral("Nie można zapisać ustawienia <") + setting
             + QStringLiteral("> w pliku <%1/machine.reg>: brak uprawnień.")},
    };
}

// The boxes shown (q7::MessageBoxRequest) are the case's, for settings files in dir.
template <class Boxes>
void ExpectToldAs(const Boxes& boxes, const UnwritableSettingsCase& c, const QString& dir)
{
    QString shown;
    for (const auto& box : boxes)
        shown += box.text + u'|';
    ASSERT_EQ(int(boxes.size()), c.boxes) << shown.toStdString();
    for (const auto& box : boxes) {
        EXPECT_EQ(box.caption, c.caption);
        EXPECT_EQ(box.text, c.text.arg(dir)) << box.text.toStdString();
    }
}

}
