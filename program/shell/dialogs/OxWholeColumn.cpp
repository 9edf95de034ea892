#include "OxWholeColumn.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QPointer>
#include <QScrollBar>
#include <QTableView>
#include <QTreeView>

namespace {

void SetWidth(QAbstractItemView* view, int column, int width)
{
    if (auto* table = qobject_cast<QTableView*>(view))
        table->setColumnWidth(column, width);
    else if (auto* tree = qobject_cast<QTreeView*>(view))
        tree->setColumnWidth(column, width);
}

int Width(const QAbstractItemView* view, int column)
{
    if (auto* table = qobject_cast<const QTableView*>(view))
        return table->columnWidth(column);
    if (auto* tree = qobject_cast<const QTreeView*>(view))
        return tree->columnWidth(column);
    return 0;
}

// Follows the view's model, whichever it is at the time.
class WholeColumn : public QObject {
public:
    WholeColumn(QAbstractItemView* view, int column) : QObject(view), m_view(view), m_column(column)
    {
        Attach();
        // Rows scrolled into view are measured as they come.
        connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { Fit(); });
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A model set after this started, or a font of another size.
        if (watched == m_view
            && (event->type() == QEvent::Show || event->type() == QEvent::Resize || event->type() == QEvent::FontChange)) {
            Attach();
            Fit();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void Attach()
    {
        QAbstractItemModel* model = m_view->model();
        if (model == m_model)
            return;
        if (m_model)
            disconnect(m_model, nullptr, this, nullptr);
        m_model = model;
        if (!model)
            return;
        // The view connected to the model before: it has taken each change in when these run.
        connect(model, &QAbstractItemModel::modelReset, this, [this] { Fit(); });
        connect(model, &QAbstractItemModel::rowsInserted, this, [this] { Fit(); });
        connect(model, &QAbstractItemModel::layoutChanged, this, [this] { Fit(); });
        connect(model, &QAbstractItemModel::dataChanged, this, [this] { Fit(); });
        Fit();
    }
    // A view out of sight is measured when it shows (its rows in view only, then).
    void Fit()
    {
        if (m_view->isVisible())
            FitColumnWhole(m_view, m_column);
    }

    QAbstractItemView* m_view;
    int m_column;
    QPointer<QAbstractItemModel> m_model;
};

}

void FitColumnWhole(QAbstractItemView* view, int column)
{
    if (!view || !view->model() || column < 0 || column >= view->model()->columnCount())
        return;
    // What the view's delegates ask for the column's texts (the rows in view; the first
    // thousand of a view not shown).
    const int needed = view->sizeHintForColumn(column);
    if (needed > Width(view, column))
        SetWidth(view, column, needed);
}

void KeepColumnWhole(QAbstractItemView* view, int column)
{
    if (!view)
        return;
    new WholeColumn(view, column);
    // The widths a model reset sets afresh come after it: fitted once more then.
    FitColumnWhole(view, column);
}
