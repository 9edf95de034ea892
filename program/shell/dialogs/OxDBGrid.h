#pragma once
// A table view with incremental search: typing a name or code on the grid opens a small edit
// over its lower left corner that collects the text and reports it at every change, so the
// host can move to the first matching row. The edit hands navigation keys back to the grid.
#include <QLineEdit>
#include <QTableView>
#include <functional>

class TOxDBGrid;

// The search edit of a grid: made on the first search, then only shown and hidden.
class TLocalSearch : public QLineEdit {
    Q_OBJECT
public:
    // parent: the grid's parent (the edit sits over the grid, not inside it).
    TLocalSearch(TOxDBGrid& grid, QWidget* parent);

    TOxDBGrid& Grid() const { return m_grid; }
    // Left edge at the grid's, over the grid's bottom edge, 100 wide.
    void PlaceUnderGrid();
    // Places, empties, shows and focuses the edit; the character becomes the first of the text.
    void Start(QChar ch);

protected:
    // Tab reaches the key handler instead of moving the focus on its own.
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    TOxDBGrid& m_grid;
};

class TOxDBGrid : public QTableView {
    Q_OBJECT
public:
    explicit TOxDBGrid(QWidget* parent = nullptr);

    // Switches the incremental search on (off by default).
    bool SearchActive() const { return m_searchActive; }
    void SetSearchActive(bool value) { m_searchActive = value; }
    // Whether the host's data is browsing (not being edited or inserted); a search starts only
    // then. Without a callback the grid counts as browsing.
    void SetBrowsing(std::function<bool()> browsing) { m_browsing = std::move(browsing); }
    bool Browsing() const { return !m_browsing || m_browsing(); }

    // The cell editor is open.
    bool Editing() const { return state() == EditingState; }
    // The search edit; none before the first search.
    TLocalSearch* LocalSearch() const { return m_search; }
    // The characters that start a search.
    static bool StartsSearch(QChar ch);

    // Raises Search with the text.
    void DoSearch(const QString& text);

signals:
    // The search text, at every change of it.
    void Search(const QString& text);
    // After a column width changed.
    void ColResize();
    // Before the grid's own handling of a mouse button.
    void MouseDown(QMouseEvent* event);
    void MouseUp(QMouseEvent* event);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_searchActive = false;
    std::function<bool()> m_browsing;
    TLocalSearch* m_search = nullptr;
};
