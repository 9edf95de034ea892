/*
 * Lets the owner of a table view decide cell by cell whether an editor opens, which characters it
 * takes and whether its text may change. edit() asks the first question before the view opens
 * anything; the delegate asks the others while the editor lives, through the grid's CanEdit
 * methods. Those fall back to a default when no callback is set: opening and typing are allowed,
 * changing is not.
 */
#include "OxGrids.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyledItemDelegate>

namespace {

// The grid's editors: read-only unless the cell may change, characters filtered, and a value
// written back only for a cell that may change.
class GridDelegate : public QStyledItemDelegate {
public:
    explicit GridDelegate(TOxGridEx* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (!editor)
            return editor;
        // The event filter receives only the editor object, so the cell's address travels with it
        // as properties.
        editor->setProperty("q7col", index.column());
        editor->setProperty("q7row", index.row());
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->setReadOnly(!m_grid->CanEditModify(index.column(), index.row()));
        return editor;
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override
    {
        // Asked again at commit time: the read-only flag covers line edits only, and the owner's
        // answer may have changed since the editor opened.
        if (!m_grid->CanEditModify(index.column(), index.row()))
            return;
        QStyledItemDelegate::setModelData(editor, model, index);
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            const QString text = key->text();
            // Keys without printable text, such as Backspace, Enter or the arrows, skip the
            // question and keep working.
            if (!text.isEmpty() && text.at(0).isPrint()) {
                const int col = object->property("q7col").toInt();
                const int row = object->property("q7row").toInt();
                for (QChar c : text)
                    if (!m_grid->CanEditAcceptKey(c, col, row))
                        return true;   // swallowed: the editor never sees it
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    TOxGridEx* m_grid;
};

}

TOxGridEx::TOxGridEx(QWidget* parent) : QTableView(parent)
{
    setItemDelegate(new GridDelegate(this));
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] { emit ColResized(); });
}

bool TOxGridEx::CanEditShow(int col, int row) const
{
    return !OnCanEditShow || OnCanEditShow(col, row);
}

bool TOxGridEx::CanEditAcceptKey(QChar key, int col, int row) const
{
    return !OnCanEditAcceptKey || OnCanEditAcceptKey(key, col, row);
}

bool TOxGridEx::CanEditModify(int col, int row) const
{
    return OnCanEditModify && OnCanEditModify(col, row);
}

bool TOxGridEx::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    // The view calls this also for events that open no editor; only an opening is asked.
    const bool opens = trigger == QAbstractItemView::AllEditTriggers || editTriggers().testFlag(trigger);
    // A direct edit(index) call passes AllEditTriggers and counts as an opening. A trigger outside
    // editTriggers() goes on to the base class without asking the owner.
    if (index.isValid() && opens && !CanEditShow(index.column(), index.row()))
        return false;
    return QTableView::edit(index, trigger, event);
}
