/*
 * Makes header titles fit narrow columns by replacing the header's margin through a proxy style
 * and then shrinking its font. Column widths and titles must be set before FitHeaderTexts, which
 * measures them once and does not follow later changes.
 */
#include "Q7CGridHeader.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QTableWidget>

TQ7CHeaderStyle::TQ7CHeaderStyle(int margin) : m_margin(margin) {}

int TQ7CHeaderStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    if (metric == PM_HeaderMargin)
        return m_margin;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

namespace {
int HeaderMargin(const QHeaderView* header)
{
    return header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
}
}

int HeaderTextWidth(const QTableWidget* grid, const QString& title)
{
    const QHeaderView* header = grid->horizontalHeader();
    return QFontMetrics(header->font()).horizontalAdvance(title) + 2 * HeaderMargin(header);
}

void FitHeaderTexts(QTableWidget* grid, int margin, qreal minPointSize)
{
    QHeaderView* header = grid->horizontalHeader();
    auto* style = header->findChild<TQ7CHeaderStyle*>(QString(), Qt::FindDirectChildrenOnly);
    // A repeated call with the same margin keeps the style it finds.
    if (!style || style->Margin() != margin) {
        // Over the application's style; the header owns it.
        auto* fitted = new TQ7CHeaderStyle(margin);
        // A widget does not own the style it is given, so the parent sees to its deletion.
        fitted->setParent(header);
        header->setStyle(fitted);
        delete style;
    }
    header->setSortIndicatorShown(false);
    // A selected cell would make its column's title bold, and wider than its column.
    header->setHighlightSections(false);
    QFont font = grid->font();
    // In a column of 80 pixels with margin 1, a title may be at most 78 wide.
    const auto fits = [&](const QFont& f) {
        const QFontMetrics fm(f);
        for (int c = 0; c < grid->columnCount(); ++c) {
            const QTableWidgetItem* item = grid->horizontalHeaderItem(c);
            if (item && fm.horizontalAdvance(item->text()) + 2 * margin > grid->columnWidth(c))
                return false;
        }
        return true;
    };
    // With a minimum of 6, a 7-point font can go to 6.5 and 6, then stops even if a title is still
    // too wide. A font sized in pixels reports -1 points and stays unchanged.
    while (!fits(font) && font.pointSizeF() - 0.5 >= minPointSize)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    header->setFont(font);
    for (int c = 0; c < grid->columnCount(); ++c)
        if (QTableWidgetItem* item = grid->horizontalHeaderItem(c))
            item->setToolTip(item->text());
    header->setFixedHeight(QFontMetrics(font).height() + 4);
}
