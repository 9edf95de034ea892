#pragma once
// Header rows of grids whose columns keep narrow widths ("Współczynnik" in 80 pixels, "R" in
// 11): the titles get narrow margins and, where the grid's font does not fit, a smaller one,
// so that each stays readable in its column; each section's tooltip holds its whole title.
#include <QProxyStyle>

class QTableWidget;

// The header's margin around its text, in pixels; everything else from the widget's style.
class TQ7CHeaderStyle : public QProxyStyle {
public:
    explicit TQ7CHeaderStyle(int margin);
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr, const QWidget* widget = nullptr) const override;
    int Margin() const { return m_margin; }

private:
    int m_margin;
};

// Fits the horizontal header of grid to its column widths as they stand: margin pixels each
// side of a title, the font made smaller in half points (to minPointSize at most) until every
// title fits, the row as high as the text and 4 pixels. Titles are the header items' texts.
void FitHeaderTexts(QTableWidget* grid, int margin, qreal minPointSize = 6.0);
// The width a header title takes in grid's header: its text and both margins.
int HeaderTextWidth(const QTableWidget* grid, const QString& title);
