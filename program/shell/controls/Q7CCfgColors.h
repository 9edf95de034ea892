#pragma once
// The colour panel "Konfiguracja kolorów": the nine highlight colours as swatch buttons with
// their captions; a click changes one through the colour chooser. The settings window docks it.
#include "Q7CColors.h"

#include <QColor>
#include <QWidget>

class QToolButton;
class TFQ7CConfig;

class TFQ7CCfgColors : public QWidget {
public:
    explicit TFQ7CCfgColors(TQ7CColors& colors, QWidget* parent = nullptr);
    ~TFQ7CCfgColors() override;

    QToolButton* Button(int index) const { return m_buttons[index]; }
    // The colour a swatch shows (read from its glyph).
    QColor SwatchColor(int index) const;
    // What a click on button index does: the chooser at the role's colour, and on acceptance
    // the new colour stored and the swatch redrawn.
    void ChooseColor(int index);

    // The desktop colour of a stored colour (system colours through the palette).
    static QColor ToQColor(TColor color);

private:
    void DrawSwatch(int index);

    TQ7CColors& m_colors;
    QToolButton* m_buttons[TQ7CColors::Count] = {};
};

// The open panel; none when no panel exists.
extern TFQ7CCfgColors* FQ7CCfgColors;

// Lets the settings window dock the panel for the colour setting.
void InstallColorPanel(TFQ7CConfig& window, TQ7CColors& colors);
