/*
 * Builds a button and a caption for each colour role and keeps the button icons in step with the
 * colour table passed in by reference. DrawSwatch paints from that table; ChooseColor writes an
 * accepted colour to it and then repaints the one swatch. Stored colours go through ToQColor
 * before they are shown. InstallColorPanel gives the settings window a factory, so a panel comes
 * into being when the factory is called.
 */
#include "Q7CCfgColors.h"

#include "Q7CConfigWindow.h"

#include <q7/prompts.h>

#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

TFQ7CCfgColors* FQ7CCfgColors = nullptr;

namespace {
constexpr int SwatchWidth = 30;
constexpr int SwatchHeight = 15;
}

TFQ7CCfgColors::TFQ7CCfgColors(TQ7CColors& colors, QWidget* parent) : QWidget(parent), m_colors(colors)
{
    setObjectName(QStringLiteral("CfgColors"));
    setWindowTitle(QStringLiteral("Konfiguracja kolorów"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("ScrollBox"));
    layout->addWidget(scroll);
    auto* box = new QWidget;
    int height = 0;
    for (int i = 0; i < TQ7CColors::Count; ++i) {
        auto* b = new QToolButton(box);
        b->setObjectName(QStringLiteral("sbColor%1").arg(i));
        b->setProperty("tag", i);
        b->setIconSize(QSize(SwatchWidth, SwatchHeight));
        b->setAutoRaise(false);
        b->resize(80, SwatchHeight + 10);
        // A button is 25 pixels high, so rows stand 30 apart: button 2 lies at y 66 and its
        // caption at y 69.
        const int step = b->height() + 5;
        b->move(6, 6 + i * step);
        auto* label = new QLabel(TQ7CColors::Role(i), box);
        label->setObjectName(QStringLiteral("lbColor%1").arg(i));
        label->move(93, 9 + i * step);
        label->adjustSize();
        connect(b, &QToolButton::clicked, this, [this, i] { ChooseColor(i); });
        // DrawSwatch reaches the button through this array, so the entry must be set first.
        m_buttons[i] = b;
        DrawSwatch(i);
        height = 6 + (i + 1) * step;
    }
    // No layout manages box, so it needs an explicit size for the scroll area to know its extent.
    box->resize(93 + 260, height);
    scroll->setWidget(box);
    FQ7CCfgColors = this;
}

TFQ7CCfgColors::~TFQ7CCfgColors()
{
    // A panel created later has taken over the pointer, and then it must survive this one's end.
    if (FQ7CCfgColors == this)
        FQ7CCfgColors = nullptr;
}

QColor TFQ7CCfgColors::ToQColor(TColor color)
{
    if (IsSystemColor(color)) {
        // Only the button face is stored as a system colour by the program itself.
        return QPalette().color(QPalette::Button);
    }
    // Red is the lowest byte: 0x0080FF gives red 255, green 128, blue 0.
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

void TFQ7CCfgColors::DrawSwatch(int index)
{
    QPixmap pm(SwatchWidth, SwatchHeight);
    pm.fill(ToQColor(m_colors.GetColor(index)));
    QPainter p(&pm);
    p.setPen(Qt::black);
    // The outline extends one pixel past the given size, hence the minus 1 to keep it on the
    // pixmap.
    p.drawRect(0, 0, SwatchWidth - 1, SwatchHeight - 1);
    p.end();
    m_buttons[index]->setIcon(QIcon(pm));
}

QColor TFQ7CCfgColors::SwatchColor(int index) const
{
    const QImage img = m_buttons[index]->icon().pixmap(SwatchWidth, SwatchHeight).toImage();
    return img.pixelColor(SwatchWidth / 2, SwatchHeight / 2);
}

void TFQ7CCfgColors::ChooseColor(int index)
{
    const QColor shown = ToQColor(m_colors.GetColor(index));
    const TColor initial = TColor(shown.red()) | (TColor(shown.green()) << 8) | (TColor(shown.blue()) << 16);
    const std::optional<uint32_t> chosen = q7::prompts().color(initial);
    if (!chosen)
        return;
    m_colors.SetColor(index, *chosen & 0x00FFFFFFu);
    DrawSwatch(index);
}

void InstallColorPanel(TFQ7CConfig& window, TQ7CColors& colors)
{
    // The factory holds colors by reference, as does the panel it makes, so colors must outlive
    // both.
    window.setDockFactory(dsColors, [&colors](QWidget* parent) -> QWidget* {
        return new TFQ7CCfgColors(colors, parent);
    });
}
