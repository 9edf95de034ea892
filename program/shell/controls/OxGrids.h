#pragma once
// A grid whose in-place editing the owner allows cell by cell. Cells are addressed by the
// model's column and row.
#include <QTableView>
#include <functional>

class TOxGridEx : public QTableView {
    Q_OBJECT
public:
    explicit TOxGridEx(QWidget* parent = nullptr);
    using QTableView::edit;

    // May the editor open on the cell (together with the view's own rules; unassigned: yes).
    std::function<bool(int col, int row)> OnCanEditShow;
    // May the editor take this character (unassigned: yes).
    std::function<bool(QChar key, int col, int row)> OnCanEditAcceptKey;
    // May the cell's text change (unassigned: no).
    std::function<bool(int col, int row)> OnCanEditModify;

    bool CanEditShow(int col, int row) const;
    bool CanEditAcceptKey(QChar key, int col, int row) const;
    bool CanEditModify(int col, int row) const;

signals:
    // After column widths changed.
    void ColResized();

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
};
