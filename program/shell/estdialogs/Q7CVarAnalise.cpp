/*
 * Keeps a list of estimate variants, calculates them against the document and compares their
 * totals in a bar chart. Each list row carries a pointer to its entry in the document's VarList,
 * and edits go straight to that entry. Calculate runs the chosen entries with the calculation
 * thread suspended and then prices the positions again under their own charges. RefreshChart
 * copies the totals of the checked rows into m_bars, from which DrawChart builds the series and
 * DrawLabels writes the values. Printing renders that same view, labels included.
 */
#include "Q7CVarAnalise.h"
#include "Q7CVariantMod.h"
#include "Q7CVariantPage.h"

#include <OxBoxes.h>
#include <Q7CCalcThread.h>
#include <Q7CData.h>
#include <Q7CNodes.h>
#include <Q7CVariant.h>
#include <SkCharge.h>
#include <q7/exception.h>
#include <q7/modal.h>
#include <q7/numtext.h>

#include <QAbstractBarSeries>
#include <QAction>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLegend>
#include <QLegendMarker>
#include <QLinearGradient>
#include <QMenu>
#include <QMutexLocker>
#include <QPainter>
#include <QPagedPaintDevice>
#include <QPercentBarSeries>
#include <QPrintDialog>
#include <QPrinter>
#include <V5PdfFile.h>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedBarSeries>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <cmath>
#include <memory>

namespace {

// The order must match the header labels set in the constructor, since texts and check marks are
// addressed by these numbers.
enum Column { ColChecked = 0, ColDescription, ColVariant, ColRate, ColCharges, ColResults };
// Under this role column 0 holds the entry's address as a quintptr. The row does not own the
// entry.
constexpr int ItemRole = Qt::UserRole + 1;

// The three arrays run in parallel, indexed by kind. DrawChart relies on the unit prices being at
// index 3.
const char* const SeriesTitles[TFQ7CVarAnalise::KindCount] = {"Robocizna", "Materiały", "Sprzęt", "Jednostkowe"};
const char16_t SeriesLetters[TFQ7CVarAnalise::KindCount] = {u'R', u'M', u'S', u'J'};
const QColor SeriesColors[TFQ7CVarAnalise::KindCount] = {QColor(200, 60, 50), QColor(50, 100, 190),
                                                         QColor(60, 150, 70), QColor(220, 150, 30)};

// Rounds to four decimals, halves away from zero: 12.34567 becomes 123456.7, then 123457, then
// 12.3457.
double Round4(double v)
{
    return std::round(v * 10000.0) / 10000.0;
}

// Every position again under its own charges: a whole-estimate run for an entry prices
// rate-priced rows with the entry's rate and leaves them so. The caller holds Lock with the
// thread suspended. A position that fails stays queued for the thread.
void RecalculateEveryPosition(TQ7Data& data)
{
    // Iterates over its own copy of the list, so a recalculation that changes the document's list
    // cannot upset the loop.
    const QList<TQ7Node*> nodes = data.Nodes->List;
    for (TQ7Node* node : nodes) {
        if (node->Kind != NodeKindPosition)
            continue;
        try {
            RecalculatePosition(*static_cast<TQ7DatNode*>(node));
        } catch (const std::exception&) {
            node->SetRecalcPending(1);
        }
    }
}

}

// Non-breaking spaces separate the thousands and the currency, so 1234.5 reads 1 234,50 zł and
// stays on one line.
QString VarChartValueText(double value)
{
    q7::FormatSettings fs = q7::polishFormat();
    fs.decimalSeparator = u',';
    fs.thousandSeparator = QChar(0xA0);
    return q7::formatFloat(QStringLiteral("#,##0.00"), value, fs) + QChar(0xA0) + QStringLiteral("zł");
}

// The chart with the bars' values written on them.
class TFQ7CVarAnalise::ChartView : public QChartView {
public:
    ChartView(QChart* chart, TFQ7CVarAnalise* owner) : QChartView(chart), m_owner(owner) {}

protected:
    // The labels come after the base call and lie on top of the bars. Rendering a view to a
    // printer passes through here too, which puts the values on paper as well.
    void drawForeground(QPainter* painter, const QRectF& rect) override
    {
        QChartView::drawForeground(painter, rect);
        m_owner->DrawLabels(*painter);
    }

private:
    TFQ7CVarAnalise* m_owner;
};

TFQ7CVarAnalise::TFQ7CVarAnalise(QWidget* parent, TQ7Data& data) : QDialog(parent), m_data(data)
{
    setObjectName(QStringLiteral("FQ7CVarAnalise"));
    setWindowTitle(QStringLiteral("Analiza wariantów kosztorysu"));
    pcPages = new QTabWidget(this);
    pcPages->setObjectName(QStringLiteral("pcPages"));

    // "Warianty"
    lvVariants = new QTreeWidget();
    lvVariants->setObjectName(QStringLiteral("lvVariants"));
    lvVariants->setRootIsDecorated(false);
    lvVariants->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvVariants->setSelectionMode(QAbstractItemView::SingleSelection);
    lvVariants->setHeaderLabels({QStringLiteral("S"), QStringLiteral("Opis wariantu"), QStringLiteral("Wariant"),
                                 QStringLiteral("Stawka"), QStringLiteral("Narzuty"), QStringLiteral("Wyniki")});
    lvVariants->header()->resizeSection(ColChecked, 32);
    lvVariants->header()->resizeSection(ColDescription, 180);
    lvVariants->header()->resizeSection(ColVariant, 90);
    lvVariants->header()->resizeSection(ColRate, 100);
    lvVariants->header()->resizeSection(ColCharges, 220);
    lvVariants->setContextMenuPolicy(Qt::CustomContextMenu);
    pcPages->addTab(lvVariants, QStringLiteral("Warianty"));

    pmVariants = new QMenu(this);
    pmVariants->setObjectName(QStringLiteral("pmVariants"));
    // Makes a named action and adds it both to the context menu and to the list. The list needs it
    // for the shortcuts, which work only while the list or a child of it has focus. Exceptions are
    // caught here and shown, because they must not travel through Qt's event loop.
    auto action = [this](const QString& name, const QString& text, void (TFQ7CVarAnalise::*run)()) {
        auto* a = new QAction(text, this);
        a->setObjectName(name);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(a, &QAction::triggered, this, [this, run] {
            try {
                (this->*run)();
            } catch (const q7::Exception& e) {
                ErrorBox(e.message());
            } catch (const std::exception& e) {
                ErrorBox(QString::fromUtf8(e.what()));
            }
        });
        pmVariants->addAction(a);
        lvVariants->addAction(a);
        return a;
    };
    acNew = action(QStringLiteral("acNew"), QStringLiteral("&Nowy wariant"), &TFQ7CVarAnalise::NewVariant);
    acNew->setShortcut(Qt::Key_Insert);
    acModify = action(QStringLiteral("acModify"), QStringLiteral("&Modyfikuj wariant"), &TFQ7CVarAnalise::ModifyVariant);
    // Return is the main key and Enter the one on the keypad; Qt treats them as different keys.
    acModify->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    acCalculate = action(QStringLiteral("acCalculate"), QStringLiteral("&Przelicz wariant"),
                         &TFQ7CVarAnalise::CalculateSelected);
    acDelete = action(QStringLiteral("acDelete"), QStringLiteral("&Usuń wariant"), &TFQ7CVarAnalise::DeleteVariant);
    acDelete->setShortcut(Qt::Key_Delete);
    connect(lvVariants, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { pmVariants->popup(lvVariants->viewport()->mapToGlobal(p)); });
    // Goes through the action, so errors are caught and shown the same way as from the menu.
    connect(lvVariants, &QTreeWidget::itemDoubleClicked, this, [this] { acModify->trigger(); });
    connect(lvVariants, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
    connect(lvVariants, &QTreeWidget::currentItemChanged, this, [this] { UpdateActions(); });
    connect(lvVariants, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* row, int column) {
        // The signal also comes for changes made by code. AddRow and ShowRow are kept out by
        // m_filling, and the result texts written by Calculate by the column test.
        if (m_filling || column != ColChecked)
            return;
        if (auto* item = reinterpret_cast<TQ7VarListItem*>(row->data(0, ItemRole).value<quintptr>())) {
            const bool checked = row->checkState(ColChecked) == Qt::Checked;
            // Compared first, so the document is marked modified only when the mark really differs
            // from the entry's.
            if (item->Checked != checked) {
                item->Checked = checked;
                m_data.SetModified(true);
            }
        }
    });

    // "Wykresy"
    auto* charts = new QWidget();
    charts->setObjectName(QStringLiteral("tsCharts"));
    sbRefresh = new QToolButton(charts);
    sbRefresh->setObjectName(QStringLiteral("sbRefresh"));
    sbRefresh->setText(QStringLiteral("Odśwież widok wykresu"));
    sbRefresh->setToolTip(sbRefresh->text());
    connect(sbRefresh, &QToolButton::clicked, this, [this] { RefreshChart(); });
    sbPrint = new QToolButton(charts);
    sbPrint->setObjectName(QStringLiteral("sbPrint"));
    sbPrint->setText(QStringLiteral("Wydruk wykresu"));
    sbPrint->setToolTip(sbPrint->text());
    connect(sbPrint, &QToolButton::clicked, this, [this] { PrintChart(); });
    rgLayout = new QGroupBox(QStringLiteral(" Układ "), charts);
    rgLayout->setObjectName(QStringLiteral("rgLayout"));
    auto* layoutRow = new QHBoxLayout(rgLayout);
    const QString layoutTexts[4] = {QStringLiteral("Jeden za drugim"), QStringLiteral("Jeden obok drugiego"),
                                    QStringLiteral("Jeden na drugim"), QStringLiteral("Jeden na drugim 100%")};
    // The button's index is the layout's number, which SetLayout stores in m_layout.
    for (int i = 0; i < 4; ++i) {
        rbLayout[size_t(i)] = new QRadioButton(layoutTexts[i], rgLayout);
        rbLayout[size_t(i)]->setObjectName(QStringLiteral("rbLayout%1").arg(i));
        layoutRow->addWidget(rbLayout[size_t(i)]);
        connect(rbLayout[size_t(i)], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                SetLayout(i);
        });
    }
    // Fires the handler connected above, so this also sets the initial m_layout.
    rbLayout[Stacked]->setChecked(true);
    m_chart = new QChart();
    m_chart->legend()->setAlignment(Qt::AlignRight);
    if (TQ7Node* root = m_data.Nodes ? m_data.Nodes->Root : nullptr)
        m_chart->setTitle(root->Title);
    m_axisX = new QBarCategoryAxis();
    m_chart->addAxis(m_axisX, Qt::AlignBottom);
    m_axisY = new QValueAxis();
    m_axisY->setLabelFormat(QStringLiteral("%.0f"));
    m_chart->addAxis(m_axisY, Qt::AlignLeft);
    // Assigned after the chart and both axes exist, because DrawChart takes a set chartView as the
    // sign that it may use them.
    chartView = new ChartView(m_chart, this);
    chartView->setObjectName(QStringLiteral("chartView"));
    chartView->setRenderHint(QPainter::Antialiasing);
    auto* tools = new QHBoxLayout();
    tools->addWidget(sbRefresh);
    tools->addWidget(sbPrint);
    tools->addWidget(rgLayout, 1);
    auto* chartsLayout = new QVBoxLayout(charts);
    chartsLayout->addLayout(tools);
    chartsLayout->addWidget(chartView, 1);
    pcPages->addTab(charts, QStringLiteral("Wykresy"));

    bnClose = new QPushButton(QStringLiteral("&Zamknij"), this);
    bnClose->setObjectName(QStringLiteral("bnClose"));
    connect(bnClose, &QPushButton::clicked, this, &QDialog::accept);
    bnCalculate = new QPushButton(QStringLiteral("&Przelicz"), this);
    bnCalculate->setObjectName(QStringLiteral("bnCalculate"));
    connect(bnCalculate, &QPushButton::clicked, this, [this] { CalculateChecked(); });
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(bnCalculate);
    buttons->addWidget(bnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pcPages, 1);
    layout->addLayout(buttons);

    // Held over the whole loop, so setting the initial check marks does not count as a change by
    // the user.
    m_filling = true;
    for (TQ7VarListItem* item : std::as_const(m_data.VarList->List))
        AddRow(item);
    m_filling = false;
    UpdateActions();
    // Must follow the filling of the list, as the bars are taken from the checked rows.
    RefreshChart();
    resize(860, 520);
}

TFQ7CVarAnalise::~TFQ7CVarAnalise() = default;

// ---- The list ----

TQ7VarListItem* TFQ7CVarAnalise::ItemOfRow(int row) const
{
    QTreeWidgetItem* r = lvVariants->topLevelItem(row);
    return r ? reinterpret_cast<TQ7VarListItem*>(r->data(0, ItemRole).value<quintptr>()) : nullptr;
}

// Only shows the entry; putting it in VarList is up to the caller. The former m_filling is
// restored rather than cleared, so a call made while the constructor fills the list leaves the
// flag set.
QTreeWidgetItem* TFQ7CVarAnalise::AddRow(TQ7VarListItem* item)
{
    const bool filling = m_filling;
    m_filling = true;
    auto* row = new QTreeWidgetItem();
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setData(0, ItemRole, QVariant::fromValue(quintptr(item)));
    row->setCheckState(ColChecked, item->Checked ? Qt::Checked : Qt::Unchecked);
    lvVariants->addTopLevelItem(row);
    ShowRow(row, item);
    m_filling = filling;
    return row;
}

// Rewrites the texts that come from the entry's description, variant and charges. The check mark
// and the result column are left alone, since AddRow and Calculate set those.
void TFQ7CVarAnalise::ShowRow(QTreeWidgetItem* row, TQ7VarListItem* item)
{
    const bool filling = m_filling;
    m_filling = true;
    row->setText(ColDescription, item->Description);
    row->setText(ColVariant, item->GetExpression());
    row->setText(ColRate, q7::formatFloat(QStringLiteral("#0.00 zł/r-g"), LabourRate(*item->Charges).toDouble()));
    row->setText(ColCharges, ChargesFormulaText(*item->Charges));
    m_filling = filling;
}

void TFQ7CVarAnalise::UpdateActions()
{
    // A row can be current without being selected, so both are asked for. The actions themselves
    // work on the current row.
    const bool selected = lvVariants->currentItem() && !lvVariants->selectedItems().isEmpty();
    acModify->setEnabled(selected);
    acCalculate->setEnabled(selected);
    acDelete->setEnabled(selected);
}

// The dialog gets the entry's own charges and variant together with the document's Lock. The
// description is passed as text and stored only on OK. False tells the caller to leave its list
// and the modified flag alone.
bool TFQ7CVarAnalise::EditEntry(TQ7VarListItem& item)
{
    TFQ7CVariantMod host(this, item.Charges.get(), item.Variant.get(), &m_data.Lock);
    host.ShowDescription(item.Description);
    if (TFQ7CVariant* page = host.VariantPage())
        page->OnSave = [this](TFQ7CVariant& p) { SaveDescriptions(p); };
    if (q7::runModal(host) != QDialog::Accepted)
        return false;
    item.Description = host.Description().trimmed();
    return true;
}

void TFQ7CVarAnalise::SaveDescriptions(TFQ7CVariant& page)
{
    {
        // The calculation thread reads the document's variant.
        QMutexLocker locker(&m_data.Lock);
        page.SaveDescriptions(*m_data.Variant);
    }
    m_data.SetModified(true);
}

// A new entry starts from the root's charges, when it has them, and the document's current
// variant, both copied under the Lock. Until OK the unique_ptr owns it, so a cancelled dialog or
// an exception frees it.
void TFQ7CVarAnalise::NewVariant()
{
    auto item = std::make_unique<TQ7VarListItem>();
    {
        QMutexLocker locker(&m_data.Lock);
        if (TQ7Node* root = m_data.Nodes->Root; root && root->Charges)
            CopyCharges(*item->Charges, *root->Charges);
        item->Variant->Assign(*m_data.Variant);
    }
    // The "&Opis" panel starts empty for a new entry.
    item->Description.clear();
    if (!EditEntry(*item))
        return;
    // From here the entry belongs to the document's list, and DeleteVariant is what frees it.
    TQ7VarListItem* added = item.release();
    QTreeWidgetItem* row = AddRow(added);
    m_data.VarList->Add(added);
    m_data.SetModified(true);
    // Done last, so that the selection signals enable the actions for the new row.
    lvVariants->setCurrentItem(row);
}

void TFQ7CVarAnalise::ModifyVariant()
{
    QTreeWidgetItem* row = lvVariants->currentItem();
    if (!row)
        return;
    TQ7VarListItem* item = ItemOfRow(lvVariants->indexOfTopLevelItem(row));
    if (!item || !EditEntry(*item))
        return;
    m_data.SetModified(true);
    ShowRow(row, item);
}

void TFQ7CVarAnalise::DeleteVariant()
{
    QTreeWidgetItem* row = lvVariants->currentItem();
    if (!row)
        return;
    if (ShowMessageBox(QStringLiteral("Usunąć wybrany wariant analizy?"), ox::Confirmation, ox::YesNo, q7::BtnNo, 0,
                       false)
        != q7::BtnYes)
        return;
    // The entry is read from the row before the row goes. The row is then deleted first, so no
    // signal handler can meet a row that points to a freed entry. Last, the entry leaves VarList
    // and is freed.
    TQ7VarListItem* item = ItemOfRow(lvVariants->indexOfTopLevelItem(row));
    delete row;
    if (item) {
        m_data.VarList->Remove(item);
        delete item;
    }
    m_data.SetModified(true);
    UpdateActions();
}

void TFQ7CVarAnalise::CalculateSelected()
{
    if (QTreeWidgetItem* row = lvVariants->currentItem())
        Calculate({lvVariants->indexOfTopLevelItem(row)});
}

// Collects the checked rows in list order. An empty list and a list with nothing checked each get
// their own message and start no calculation.
void TFQ7CVarAnalise::CalculateChecked()
{
    // Nothing to calculate is said, with the way to something to calculate.
    if (lvVariants->topLevelItemCount() == 0) {
        InfoBox(QStringLiteral("Kosztorys nie ma wariantów analizy.\n\rWariant dodaje się poleceniem \"Nowy wariant\" "
                               "z menu podręcznego listy wariantów (klawisz Insert)."));
        return;
    }
    QList<int> rows;
    for (int i = 0; i < lvVariants->topLevelItemCount(); ++i)
        if (lvVariants->topLevelItem(i)->checkState(ColChecked) == Qt::Checked)
            rows << i;
    if (rows.isEmpty()) {
        InfoBox(QStringLiteral("Żaden wariant nie jest zaznaczony do przeliczenia.\n\rPrzeliczane są warianty zaznaczone "
                               "w kolumnie \"S\" listy."));
        return;
    }
    Calculate(rows);
}

// Runs the entries in the given order and stops at the first that fails; those after it keep their
// earlier results. The failure text is carried out of the block, so the message box opens with the
// Lock released and the thread no longer suspended. The chart is refreshed in either case.
void TFQ7CVarAnalise::Calculate(const QList<int>& rows)
{
    QString failure;
    if (!rows.isEmpty()) {
        // The whole estimate at once: the thread stays out of it meanwhile.
        CalcSuspension suspension(&m_data);
        // Declared after the suspension and therefore destroyed before it: the Lock is free again
        // by the time the thread may go on.
        QMutexLocker locker(&m_data.Lock);
        try {
            for (int row : rows) {
                TQ7VarListItem* item = ItemOfRow(row);
                if (!item)
                    continue;
                // Cleared beforehand, so an entry that fails shows an empty result and not its
                // previous one.
                lvVariants->topLevelItem(row)->setText(ColResults, QString());
                item->Calculate(m_data);
                lvVariants->topLevelItem(row)->setText(
                    ColResults, q7::formatFloat(QStringLiteral("#0.00"), ResultsValue(*item->Results).toDouble()));
            }
        } catch (const q7::Exception& e) {
            failure = e.message();
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        // Stands outside the try so that it also runs after a failure; otherwise the positions
        // would keep the prices of the last entry calculated.
        RecalculateEveryPosition(m_data);
    }
    if (!failure.isEmpty())
        ErrorBox(failure);
    RefreshChart();
}

// ---- The chart ----

void TFQ7CVarAnalise::RefreshChart()
{
    // The labels and totals are copied, so painting does not reach into the entries. A description
    // or check mark changed later shows up at the next refresh.
    m_bars.clear();
    for (int i = 0; i < lvVariants->topLevelItemCount(); ++i) {
        if (lvVariants->topLevelItem(i)->checkState(ColChecked) != Qt::Checked)
            continue;
        const TQ7VarListItem* item = ItemOfRow(i);
        if (!item)
            continue;
        Bar bar;
        bar.Label = item->Description;
        for (int k = 0; k < KindCount; ++k)
            bar.Totals[size_t(k)] = Round4(ResultsKindTotal(*item->Results, QChar(SeriesLetters[k])));
        m_bars << bar;
    }
    DrawChart();
}

void TFQ7CVarAnalise::SetLayout(int layout)
{
    if (layout < OneBehindOther || layout > Stacked100)
        return;
    // Stored before the button is checked. Checking it fires toggled and enters this method once
    // more, where the button is found checked and the recursion ends.
    m_layout = layout;
    if (!rbLayout[size_t(layout)]->isChecked())
        rbLayout[size_t(layout)]->setChecked(true);
    DrawChart();
}

void TFQ7CVarAnalise::DrawChart()
{
    // The layout's first choice is made before the chart is.
    if (!chartView)
        return;
    // Removing the series also deletes them, so m_series is reset at once and DrawLabels cannot
    // use the old one.
    m_chart->removeAllSeries();
    m_series = nullptr;
    // One behind the other has no counterpart in a flat chart: drawn side by side.
    QAbstractBarSeries* series = nullptr;
    switch (m_layout) {
    case Stacked: series = new QStackedBarSeries(); break;
    case Stacked100: series = new QPercentBarSeries(); break;
    default: series = new QBarSeries(); break;
    }
    // Widths relative to a category's slot, whatever the number of rows.
    series->setBarWidth(m_layout == Stacked || m_layout == Stacked100 ? 1.0 / 3.0 : 0.8);
    bool anyUnitPrice = false;
    for (int k = 0; k < KindCount; ++k) {
        auto* set = new QBarSet(QString::fromUtf8(SeriesTitles[k]));
        QLinearGradient gradient(0, 0, 1, 0);
        gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
        gradient.setColorAt(0, SeriesColors[k].lighter(150));
        gradient.setColorAt(1, SeriesColors[k]);
        set->setBrush(gradient);
        set->setPen(QPen(SeriesColors[k].darker(130)));
        for (const Bar& bar : std::as_const(m_bars)) {
            // Totals of 0 or less are entered as zeros and not left out, because a value's place
            // in its set decides which category it belongs to.
            const double v = bar.Totals[size_t(k)];
            // Only a total above 0 makes a bar.
            set->append(v > 0 ? v : 0.0);
            if (k == 3 && v > 0)
                anyUnitPrice = true;
        }
        series->append(set);
    }
    m_chart->addSeries(series);
    m_series = series;

    QStringList labels;
    for (const Bar& bar : std::as_const(m_bars)) {
        // The axis wants distinct, non-empty categories: repeats get invisible marks.
        QString label = bar.Label.isEmpty() ? QString(QChar(0x200B)) : bar.Label;
        // Two entries named A become A and A plus one zero-width space; a third gets two. Without
        // this the axis would drop the repeats and the bars would no longer match their labels.
        while (labels.contains(label))
            label += QChar(0x200B);
        labels << label;
    }
    m_axisX->clear();
    m_axisX->append(labels);
    series->attachAxis(m_axisX);
    // The axis must reach the highest bar. For totals of 100, 50 and 30 that is 180 when stacked
    // and 100 side by side.
    double top = 0;
    for (const Bar& bar : std::as_const(m_bars)) {
        double sum = 0;
        for (double v : bar.Totals) {
            if (v > 0) {
                sum += v;
                if (m_layout != Stacked)
                    top = std::max(top, v);
            }
        }
        if (m_layout == Stacked)
            top = std::max(top, sum);
    }
    if (m_layout == Stacked100)
        top = 100;
    // A tenth is added above the highest bar, so 180 gives 198 before the axis rounds to neat
    // numbers. Percentages end at exactly 100, and a chart without bars gets 0 to 1, as the range
    // may not be empty.
    m_axisY->setRange(0, top > 0 ? top * (m_layout == Stacked100 ? 1.0 : 1.1) : 1.0);
    if (m_layout != Stacked100)
        m_axisY->applyNiceNumbers();
    series->attachAxis(m_axisY);

    // Unit prices stay out of the legend until a row has them.
    const QList<QLegendMarker*> markers = m_chart->legend()->markers(series);
    // The size is tested first, so index 3 is used only when there is one marker for each kind.
    if (markers.size() == KindCount)
        markers.at(3)->setVisible(anyUnitPrice);
    chartView->viewport()->update();
}

// Places the labels by repeating the chart's own geometry, so bar width, stacking order and the
// skipping of totals not above 0 must agree with DrawChart.
void TFQ7CVarAnalise::DrawLabels(QPainter& painter)
{
    if (!m_series || m_bars.isEmpty())
        return;
    painter.save();
    QFont font = painter.font();
    font.setPointSizeF(7);
    painter.setFont(font);
    const QFontMetricsF fm(font);
    const double width = m_series->barWidth();
    for (qsizetype i = 0; i < m_bars.size(); ++i) {
        const auto& totals = m_bars.at(i).Totals;
        double sum = 0;
        for (double v : totals)
            if (v > 0)
                sum += v;
        double below = 0;
        for (int k = 0; k < KindCount; ++k) {
            const double v = totals[size_t(k)];
            if (!(v > 0))
                continue;
            QPointF at;
            if (m_layout == Stacked || m_layout == Stacked100) {
                // Stacked labels sit in the middle of their segment. For 100, 50 and 50 the
                // percent scale is 0.5, which puts them at 25, 62.5 and 87.5. The sum cannot be 0
                // here, as v is above 0 and part of it.
                const double scale = m_layout == Stacked100 ? 100.0 / sum : 1.0;
                at = m_chart->mapToPosition(QPointF(double(i), (below + v / 2) * scale), m_series);
                below += v;
            } else {
                // Each category is centred on its index and its width is shared equally by the
                // kinds. For the first category and a width of 0.8 the centres run from -0.3 to
                // 0.3 in steps of 0.2.
                const double x = double(i) - width / 2 + (k + 0.5) * width / KindCount;
                at = m_chart->mapToPosition(QPointF(x, v), m_series);
                // Lifts the box clear of the bar: its lower edge ends 1 pixel above the bar's top.
                at.ry() -= fm.height() / 2 + 2;
            }
            const QString text = VarChartValueText(v);
            QRectF box(0, 0, fm.horizontalAdvance(text) + 6, fm.height() + 2);
            box.moveCenter(at);
            painter.setPen(QColor(90, 90, 90));
            painter.setBrush(QColor(255, 255, 225));
            painter.drawRect(box);
            painter.setPen(Qt::black);
            painter.drawText(box, Qt::AlignCenter, text);
        }
    }
    painter.restore();
}

bool TFQ7CVarAnalise::RenderChart(QPagedPaintDevice& device)
{
    // The chart lays itself out on its page.
    if (!chartView->isVisible())
        pcPages->setCurrentIndex(1);
    // Delivers the pending layout events after the page switch, so the view has its final size
    // before it is measured below.
    QCoreApplication::sendPostedEvents();
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    const QRect page = painter.viewport();
    const QRect source = chartView->viewport()->rect();
    // Enlarges or shrinks without distortion: a view of 800 by 400 on a page of 3000 by 2000
    // becomes 3000 by 1500, placed at the top left.
    const QSize fitted = source.size().scaled(page.size(), Qt::KeepAspectRatio);
    chartView->render(&painter, QRectF(page.topLeft(), fitted), source, Qt::KeepAspectRatio);
    // The result of end is passed on, so a failure while finishing the output counts as a failed
    // print.
    return painter.end();
}

void TFQ7CVarAnalise::PrintChart()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("PrintDialog"));
    if (q7::runModal(dialog) != QDialog::Accepted)
        return;
    // A PDF is written aside and takes the place of an earlier file only when complete.
    std::unique_ptr<v5::TPdfFile> pdf;
    // Only PDF output with a file name takes this way; for other output pdf stays null and the
    // chart goes straight to the printer.
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        pdf = std::make_unique<v5::TPdfFile>(printer.outputFileName());
        if (!pdf->WritePath().isEmpty())
            printer.setOutputFileName(pdf->WritePath());
    }
    // Stays false unless the chart was drawn and, for a PDF, also put in place. When drawing fails
    // the unfinished PDF is discarded and the message carries no further reason.
    bool done = false;
    QString reason;
    if (!pdf) {
        done = RenderChart(printer);
    } else if (pdf->WritePath().isEmpty()) {
        // No file of its own in the chosen folder: nothing is drawn, the earlier PDF stays.
        pdf->Commit();
        reason = pdf->ErrorString();
    } else if (RenderChart(printer)) {
        // Put in place only when complete, whatever the painter answered.
        done = pdf->Commit();
        reason = pdf->ErrorString();
    } else {
        pdf->Discard();
    }
    if (!done)
        ErrorBox(QStringLiteral("Niepowodzenie wydruku wykresu") + (reason.isEmpty() ? QString() : QStringLiteral(".\n\r") + reason));
}

// Returns when the window is closed. There is no result to collect, as the changes are already in
// the document.
void ShowVarAnalise(QWidget* parent, TQ7Data& data)
{
    TFQ7CVarAnalise window(parent, data);
    q7::runModal(window);
}
