/*
 * Shows the socket table as a read-only grid that keeps no data of its own. Refresh throws all
 * rows away and builds them again from the referenced table, then hands over to FitRows, which
 * sets the text column's width and from it the row heights. Showing the widget repeats the whole
 * rebuild, while a resized viewport repeats just the fitting. The table must outlive the widget.
 */
#include "Q7CSocketsWin.h"

#include "Q7CConfigWindow.h"

#include <QEvent>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {
constexpr int kNumberWidth = 70;
constexpr int kHeadingHeight = 20;
constexpr int kMinTextWidth = 100;
constexpr int kMinRowHeight = 42;
}

TFQ7CSockets::TFQ7CSockets(TQ7Sockets& sockets, QWidget* parent)
    : QWidget(parent), m_sockets(sockets), m_grid(new QTableWidget(this))
{
    setObjectName(QStringLiteral("FQ7CSockets"));
    setWindowTitle(QStringLiteral("Bazy katalogów"));
    m_grid->setObjectName(QStringLiteral("Grid"));
    m_grid->setColumnCount(2);
    m_grid->setHorizontalHeaderLabels({QStringLiteral("Numer"), QStringLiteral("Opis bazy")});
    m_grid->horizontalHeader()->setFixedHeight(kHeadingHeight);
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->verticalHeader()->hide();
    m_grid->setColumnWidth(0, kNumberWidth);
    m_grid->setWordWrap(true);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_grid);
    // The filter sits on the viewport because its width is what the text column fills, and that
    // also changes when a vertical scroll bar comes or goes.
    m_grid->viewport()->installEventFilter(this);
    Refresh();
}

QString TFQ7CSockets::Description(const TQ7Socket& s)
{
    return s.Name + QStringLiteral("  ") + s.Vendor + u'\n' + QStringLiteral("wersja: ") + s.Version + u'\n' + u'"' +
           s.Library + u'"';
}

void TFQ7CSockets::Refresh()
{
    m_grid->setRowCount(0);
    for (const auto& s : m_sockets) {
        // Empty slots get no row, so a row index is not a slot index: with slot 2 empty, slot 3 is
        // shown in row 2.
        if (!s)
            continue;
        const int row = m_grid->rowCount();
        m_grid->insertRow(row);
        auto* no = new QTableWidgetItem(QString::number(s->No));
        no->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_grid->setItem(row, 0, no);
        auto* text = new QTableWidgetItem(Description(*s));
        text->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_grid->setItem(row, 1, text);
    }
    FitRows();
}

void TFQ7CSockets::FitRows()
{
    // The width must be settled first, as the wrapping depends on it. A viewport of 400 gives 400
    // - 70 = 330, one of 120 would give 50 and gets 100.
    const int width = std::max(kMinTextWidth, m_grid->viewport()->width() - m_grid->columnWidth(0));
    m_grid->setColumnWidth(1, width);
    const QFontMetrics fm(m_grid->font());
    for (int row = 0; row < m_grid->rowCount(); ++row) {
        const QTableWidgetItem* item = m_grid->item(row, 1);
        // The height of 100000 is just room for the text to wrap in; the returned box has the
        // height really used.
        const QRect box = fm.boundingRect(QRect(0, 0, width - 6, 100000), Qt::TextWordWrap, item ? item->text() : QString());
        m_grid->setRowHeight(row, std::max(kMinRowHeight, box.height() + 4));
    }
}

void TFQ7CSockets::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    Refresh();
}

bool TFQ7CSockets::eventFilter(QObject* watched, QEvent* event)
{
    // The event is passed on, not swallowed, so the viewport still handles its own resize.
    if (watched == m_grid->viewport() && event->type() == QEvent::Resize)
        FitRows();
    return QWidget::eventFilter(watched, event);
}

void InstallSocketsPanel(TFQ7CConfig& window)
{
    // The factory keeps a reference into the window's configuration, which therefore must live as
    // long as the window can dock a panel.
    TQ7Sockets& sockets = window.Config().Libraries;
    window.setDockFactory(dsLibraries, [&sockets](QWidget* parent) -> QWidget* {
        return new TFQ7CSockets(sockets, parent);
    });
}
