#pragma once
// "Analiza wariantów kosztorysu": the estimate's variant-analysis entries (a variant and a
// charge set each), their calculation over the whole estimate and a bar chart of the results
// by kind of cost.
#include <QDialog>
#include <QList>
#include <QString>
#include <array>

class QAbstractBarSeries;
class QAction;
class QBarCategoryAxis;
class QChart;
class QChartView;
class QGroupBox;
class QMenu;
class QPainter;
class QPagedPaintDevice;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QValueAxis;
class TFQ7CVariant;
class TQ7Data;
class TQ7VarListItem;

// A chart value as its label shows it: "1 234 567,89 zł" (the blank is a non-breaking space).
QString VarChartValueText(double value);

class TFQ7CVarAnalise : public QDialog {
public:
    // Kinds of cost drawn, in series order: R, M, S, J.
    static constexpr int KindCount = 4;
    // " Układ ": the combinations of the bars.
    enum Layout { OneBehindOther = 0, SideBySide = 1, Stacked = 2, Stacked100 = 3 };

    TFQ7CVarAnalise(QWidget* parent, TQ7Data& data);
    ~TFQ7CVarAnalise() override;

    // ---- the list ----
    void NewVariant();
    void ModifyVariant();
    // "&Przelicz wariant": the selected row alone.
    void CalculateSelected();
    void DeleteVariant();
    // "&Przelicz": every checked row.
    void CalculateChecked();
    TQ7VarListItem* ItemOfRow(int row) const;

    // ---- the chart ----
    // Builds the series anew from the checked rows' results.
    void RefreshChart();
    void SetLayout(int layout);
    int CurrentLayout() const { return m_layout; }
    // "Wydruk wykresu": the printer dialog, then the chart on one page.
    void PrintChart();
    // Draws the chart, labels included, fitted onto the device's page; false when the
    // device cannot be painted on.
    bool RenderChart(QPagedPaintDevice& device);
    QChart* Chart() const { return m_chart; }
    QAbstractBarSeries* Series() const { return m_series; }

    // One category of the chart: a checked entry's description and its totals by kind.
    struct Bar {
        QString Label;
        std::array<double, KindCount> Totals{};
    };
    const QList<Bar>& Bars() const { return m_bars; }

    QTabWidget* pcPages;
    QTreeWidget* lvVariants;
    QMenu* pmVariants;
    QAction* acNew;
    QAction* acModify;
    QAction* acCalculate;
    QAction* acDelete;
    QPushButton* bnClose;
    QPushButton* bnCalculate;
    QToolButton* sbRefresh;
    QToolButton* sbPrint;
    QGroupBox* rgLayout;
    std::array<QRadioButton*, 4> rbLayout{};
    QChartView* chartView = nullptr;

private:
    class ChartView;

    QTreeWidgetItem* AddRow(TQ7VarListItem* item);
    void ShowRow(QTreeWidgetItem* row, TQ7VarListItem* item);
    // The variant host for an entry; true on OK (the description then taken from "&Opis").
    bool EditEntry(TQ7VarListItem& item);
    void SaveDescriptions(TFQ7CVariant& page);
    void Calculate(const QList<int>& rows);
    void DrawChart();
    // The values on the bars, over the drawn chart.
    void DrawLabels(QPainter& painter);
    void UpdateActions();

    TQ7Data& m_data;
    QChart* m_chart = nullptr;
    QAbstractBarSeries* m_series = nullptr;
    // The axes stay; each drawing attaches its series to them.
    QBarCategoryAxis* m_axisX = nullptr;
    QValueAxis* m_axisY = nullptr;
    QList<Bar> m_bars;
    int m_layout = Stacked;
    bool m_filling = false;
};

// Opens the window for the document, modally, and frees it.
void ShowVarAnalise(QWidget* parent, TQ7Data& data);
