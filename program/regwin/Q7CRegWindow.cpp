/*
 * Builds a dialog around a register model: a navigator bar, a grid, a search by typing and detail
 * models that follow the current row. Selection changes, resets and removals meet in
 * CurrentRowChanged, which updates the buttons and hands the row to the details. Button presses
 * and these moves run inside RunWindowAction, so their errors end in a message box and not in Qt.
 * When the connection is lost, the offline bar has the models closed and the sibling widgets
 * disabled; on its return it enables them and reads the records again. The MDI helpers reuse an
 * open sub-window by object name.
 */
#include "Q7CRegWindow.h"

#include <OxBoxes.h>
#include <Q7CDbKeeper.h>
#include <Q7CMinimize.h>

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

// Qt keeps override cursors on a stack, so these objects may be nested; the destructor restores
// the cursor even when an exception leaves the block.
TQ7CHourglass::TQ7CHourglass()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

TQ7CHourglass::~TQ7CHourglass()
{
    QApplication::restoreOverrideCursor();
}

// False means that the work threw and the user has already seen the message, so a caller need not
// report it again.
bool RunWindowAction(const std::function<void()>& work)
{
    try {
        work();
        return true;
    } catch (const q7::Exception& e) {
        ErrorBox(e.message());
    } catch (const std::exception& e) {
        ErrorBox(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

// ---- Offline bar ----

TQ7COfflineBar::TQ7COfflineBar(TQ7CDbKeeper& keeper, std::function<void()> drop, std::function<void()> readAgain, QWidget* window)
    : QFrame(window), m_keeper(keeper), m_drop(std::move(drop)), m_readAgain(std::move(readAgain))
{
    setObjectName(QStringLiteral("OfflineBar"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(255, 236, 179));
    setPalette(pal);
    Text = new QLabel(QStringLiteral("Brak połączenia z serwerem baz danych - dane tego okna są niedostępne. Zostaną odczytane "
                                     "ponownie, gdy program połączy się z bazą danych."),
                      this);
    Text->setObjectName(QStringLiteral("OfflineText"));
    Text->setWordWrap(true);
    Retry = new QPushButton(QStringLiteral("&Połącz ponownie"), this);
    Retry->setObjectName(QStringLiteral("OfflineRetry"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 3, 6, 3);
    row->addWidget(Text, 1);
    row->addWidget(Retry);
    // An explicit hide keeps the bar from appearing along with the window, and Lost and Attached
    // read this hidden state as connected.
    hide();
    // A server still away is told; a new attachment tells every window, this one too.
    connect(Retry, &QPushButton::clicked, this, [this] { RunWindowAction([this] { m_keeper.Reattach(); }); });
    m_keeper.Watch(this, [this](bool attached) {
        if (attached)
            Attached();
        else
            Lost();
    });
    // Covers a window made while the server is already away. Lost calls m_drop from within this
    // constructor, so whatever the callback uses must exist by then.
    if (m_keeper.Lost())
        Lost();
}

void TQ7COfflineBar::Lost()
{
    // The shown bar is itself the mark of the lost state. A second pass would clear m_disabled,
    // and the widgets in it would not be enabled again. isVisibleTo still holds while the window
    // itself is hidden.
    if (isVisibleTo(parentWidget()))
        return;
    try {
        if (m_drop)
            m_drop();
    } catch (const q7::Exception&) {
        // Dropping reads nothing: what is left is hidden anyway.
    }
    m_disabled.clear();
    // Widgets that were already disabled are left out of the list, so Attached does not enable
    // what the window had turned off itself.
    for (QWidget* w : parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w != this && !w->isWindow() && w->isEnabled()) {
            w->setEnabled(false);
            m_disabled << w;
        }
    show();
}

void TQ7COfflineBar::Attached()
{
    if (!isVisibleTo(parentWidget()))
        return;
    // Hidden before reading again, so that a new loss during the reading is handled by Lost
    // instead of returning at once.
    hide();
    for (const QPointer<QWidget>& w : std::as_const(m_disabled))
        if (w)
            w->setEnabled(true);
    m_disabled.clear();
    if (m_readAgain)
        RunWindowAction(m_readAgain);
}

// ---- Navigator ----

TQ7CNavigator::TQ7CNavigator(QWidget* parent) : QToolBar(parent)
{
    setObjectName(QStringLiteral("Navigator"));
    setIconSize(QSize(16, 16));
    struct Def {
        const char* name;
        const char* hint;
        QStyle::StandardPixmap icon;
    };
    // The place in this table is the Button number, as the loop casts i to Button, so both orders
    // must agree.
    static const Def defs[ButtonCount] = {
        {"nbFirst", "Pierwszy", QStyle::SP_MediaSkipBackward},
        {"nbPrior", "Poprzedni", QStyle::SP_MediaSeekBackward},
        {"nbNext", "Następny", QStyle::SP_MediaSeekForward},
        {"nbLast", "Ostatni", QStyle::SP_MediaSkipForward},
        {"nbInsert", "Wstaw", QStyle::SP_FileDialogNewFolder},
        {"nbDelete", "Usuń", QStyle::SP_DialogDiscardButton},
        {"nbEdit", "Edytuj", QStyle::SP_FileDialogDetailedView},
        {"nbRefresh", "Odśwież", QStyle::SP_BrowserReload},
    };
    for (int i = 0; i < ButtonCount; ++i) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(defs[i].name));
        b->setToolTip(QString::fromUtf8(defs[i].hint));
        b->setIcon(style()->standardIcon(defs[i].icon));
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        // In a toolbar a widget is shown or hidden through its action. Buttons from Insert on stay
        // hidden until SetCommand gives them work.
        QAction* a = addWidget(b);
        if (i >= Insert)
            a->setVisible(false);
        const auto button = Button(i);
        connect(b, &QToolButton::clicked, this, [this, button] { Press(button); });
        m_buttons[i] = b;
    }
}

void TQ7CNavigator::Attach(QTableView* grid)
{
    m_grid = grid;
    UpdateButtons();
}

void TQ7CNavigator::SetCommand(Button button, std::function<void()> command)
{
    m_commands[button] = std::move(command);
    for (QAction* a : actions())
        if (widgetForAction(a) == m_buttons[button])
            a->setVisible(bool(m_commands[button]));
}

void TQ7CNavigator::Press(Button button)
{
    if (!m_buttons[button]->isEnabled())
        return;
    // Moving may read further rows: a failure is told here, never passed on into Qt.
    RunWindowAction([&] {
        if (button <= Last)
            Move(button);
        else if (m_commands[button])
            m_commands[button]();
    });
    UpdateButtons();
}

void TQ7CNavigator::Move(Button button)
{
    if (!m_grid || !m_grid->model())
        return;
    auto* model = dynamic_cast<TQ7CRegModel*>(m_grid->model());
    if (button == Last && model)
        model->FetchAll();
    // Counted after FetchAll, so Last means the end of the select, not of the rows read so far.
    const int rows = m_grid->model()->rowCount();
    if (rows == 0)
        return;
    const int current = m_grid->currentIndex().isValid() ? m_grid->currentIndex().row() : 0;
    int row = current;
    switch (button) {
    case First: row = 0; break;
    case Prior: row = std::max(0, current - 1); break;
    case Next:
        // On row 199 of 200 read, this brings in the next batch and the move goes to 200; with
        // nothing more to read, the minimum keeps 199.
        if (current + 1 >= rows && model && model->CanFetchMore())
            model->FetchMore();
        row = std::min(m_grid->model()->rowCount() - 1, current + 1);
        break;
    case Last: row = rows - 1; break;
    default: break;
    }
    const int column = std::max(0, m_grid->currentIndex().column());
    m_grid->setCurrentIndex(m_grid->model()->index(row, column));
    m_grid->scrollTo(m_grid->currentIndex());
}

void TQ7CNavigator::UpdateButtons()
{
    const QAbstractItemModel* model = m_grid ? m_grid->model() : nullptr;
    const int rows = model ? model->rowCount() : 0;
    const auto* reg = dynamic_cast<const TQ7CRegModel*>(model);
    const bool more = reg && reg->CanFetchMore();
    // With rows present but none current, -1 leaves First enabled and Prior disabled. Insert and
    // Refresh are not touched here, so an empty grid does not turn them off.
    const int current = m_grid && m_grid->currentIndex().isValid() ? m_grid->currentIndex().row() : -1;
    m_buttons[First]->setEnabled(rows > 0 && current != 0);
    m_buttons[Prior]->setEnabled(rows > 0 && current > 0);
    m_buttons[Next]->setEnabled(rows > 0 && (current < rows - 1 || more));
    m_buttons[Last]->setEnabled(rows > 0 && (current < rows - 1 || more));
    m_buttons[Delete]->setEnabled(rows > 0);
    m_buttons[Edit]->setEnabled(rows > 0);
}

// ---- Register window ----

TQ7CRegWindow::TQ7CRegWindow(TFbDatabase& db, TFbTransaction& tr, QWidget* parent) : QDialog(parent)
{
    setWindowFlag(Qt::WindowMinimizeButtonHint);
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    m_model = new TQ7CRegModel(db, tr, this);
    m_navigator = new TQ7CNavigator(this);
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("Grid"));
    m_grid->setModel(m_model);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setTabKeyNavigation(false);
    m_grid->verticalHeader()->setDefaultSectionSize(17);
    m_grid->verticalHeader()->hide();
    QFont bold = m_grid->horizontalHeader()->font();
    bold.setBold(true);
    m_grid->horizontalHeader()->setFont(bold);
    m_grid->installEventFilter(this);
    m_navigator->Attach(m_grid);
    m_navigator->SetCommand(TQ7CNavigator::Insert, [this] { InsertRecord(); });
    m_navigator->SetCommand(TQ7CNavigator::Delete, [this] { DeleteRecord(); });
    m_navigator->SetCommand(TQ7CNavigator::Edit, [this] { Activate(); });
    m_navigator->SetCommand(TQ7CNavigator::Refresh, [this] { RefreshRecords(CurrentKey()); });

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(2, 2, 2, 2);
    m_layout->setSpacing(2);
    m_layout->addWidget(m_navigator);
    m_layout->addWidget(m_grid, 1);

    connect(m_grid, &QTableView::doubleClicked, this, [this] { Activate(); });
    auto rowMoved = [this] {
        CurrentRowChanged(CurrentRow());
    };
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, rowMoved);
    // The view clears its current index on a reset. Choosing row 0 leads to CurrentRowChanged
    // through the selection model; an empty model causes no such change, so the call is made
    // directly and the details are emptied.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        if (m_model->RowCount() > 0 && !m_grid->currentIndex().isValid())
            m_grid->setCurrentIndex(m_model->index(0, 0));
        else
            CurrentRowChanged(CurrentRow());
    });
    // Row numbers settle once the removal is done: when row 3 goes, the old row 4 becomes 3, so
    // buttons and details follow the new number.
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] { CurrentRowChanged(CurrentRow()); });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] { m_navigator->UpdateButtons(); });
}

TQ7CRegWindow::~TQ7CRegWindow() = default;

void TQ7CRegWindow::Activate()
{
    if (m_picker) {
        if (CurrentRow() >= 0)
            accept();
    } else {
        EditRecord();
    }
}

void TQ7CRegWindow::SearchFor(const QString& text)
{
    m_searchText = text;
    // The text is kept even when nothing matches, so the next key adds to it. An empty text stops
    // here because LocatePrefix would take it as matching the first row.
    if (m_searchField.isEmpty() || text.isEmpty())
        return;
    const int row = m_model->LocatePrefix(m_searchField, text.toUpper());
    if (row >= 0)
        SetCurrentRow(row);
}

int TQ7CRegWindow::CurrentRow() const
{
    const QModelIndex i = m_grid->currentIndex();
    return i.isValid() && i.row() < m_model->RowCount() ? i.row() : -1;
}

void TQ7CRegWindow::SetCurrentRow(int row)
{
    if (row < 0 || row >= m_model->RowCount())
        return;
    const int column = std::max(0, m_grid->currentIndex().column());
    m_grid->setCurrentIndex(m_model->index(row, column));
    m_grid->scrollTo(m_grid->currentIndex());
}

// 0 stands for no row; RefreshRecords looks up a key when it is above 0, so keys are expected to
// be positive.
int64_t TQ7CRegWindow::CurrentKey() const
{
    const int row = CurrentRow();
    return row >= 0 ? m_model->Key(row) : 0;
}

void TQ7CRegWindow::RefreshRecords(int64_t key)
{
    TQ7CHourglass wait;
    m_grid->setCurrentIndex({});
    // The reset inside Refresh has already put the grid on row 0; a key that is found moves it
    // from there, and SetCurrentRow ignores the 0 of an empty model.
    const int row = m_model->Refresh(key > 0 ? std::optional<int64_t>(key) : std::nullopt);
    SetCurrentRow(row >= 0 ? row : 0);
    m_navigator->UpdateButtons();
}

void TQ7CRegWindow::ApplyColumns()
{
    const auto& cols = m_model->Columns();
    for (int i = 0; i < cols.size(); ++i)
        if (cols[i].Width > 0)
            m_grid->setColumnWidth(i, cols[i].Width);
}

// Reads nothing yet: the detail fills at the next CurrentRowChanged. The window keeps a bare
// pointer, so the detail must live as long as it is in use here.
void TQ7CRegWindow::LinkDetail(TQ7CRegModel* detail, const QString& masterField)
{
    detail->SetMaster(m_model, masterField);
    m_details.append(detail);
}

void TQ7CRegWindow::CurrentRowChanged(int row)
{
    m_navigator->UpdateButtons();
    // Follows a move in the grid: a failure is told here, never passed on into the view.
    RunWindowAction([&] {
        for (TQ7CRegModel* d : m_details)
            d->ShowMasterRow(row);
    });
}

// Details are linked before this call: with the server already away, the bar's constructor runs
// DropRecords at once, which closes the details known by then.
void TQ7CRegWindow::KeepWith(TQ7CDbKeeper& keeper)
{
    if (m_offline)
        return;
    m_offline = new TQ7COfflineBar(
        keeper, [this] { DropRecords(); }, [this] { ReadRecordsAgain(); }, this);
    m_layout->insertWidget(0, m_offline);
}

void TQ7CRegWindow::DropRecords()
{
    // The key is taken while the rows are still there, as Close empties the model. Closing m_model
    // also tells the details of row -1 through modelReset.
    m_keyBeforeLoss = CurrentKey();
    for (TQ7CRegModel* d : m_details)
        d->Close();
    m_model->Close();
    m_navigator->UpdateButtons();
}

void TQ7CRegWindow::ReadRecordsAgain()
{
    RefreshRecords(m_keyBeforeLoss);
}

// Sees the keys before the grid does; returning true keeps the grid from acting on them. With a
// search field set, printable keys build up the search text: K and then O look for KO, and
// Backspace goes back to K. Enter, Insert, Delete and the arrow keys clear it, so the next letter
// starts afresh.
bool TQ7CRegWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool ctrl = key->modifiers() & Qt::ControlModifier;
        switch (key->key()) {
        case Qt::Key_Insert:
            m_searchText.clear();
            InsertRecord();
            return true;
        case Qt::Key_Delete:
            m_searchText.clear();
            DeleteRecord();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            m_searchText.clear();
            if (ctrl)
                OpenRecord();
            else
                Activate();
            return true;
        case Qt::Key_Backspace:
            if (!m_searchField.isEmpty()) {
                RunWindowAction([this] { SearchFor(m_searchText.left(m_searchText.size() - 1)); });
                return true;
            }
            break;
        default: {
            const QString text = key->text();
            if (!m_searchField.isEmpty() && !ctrl && !text.isEmpty() && text.at(0).isPrint()) {
                RunWindowAction([&] { SearchFor(m_searchText + text); });
                return true;
            }
            // Any move starts a new search.
            m_searchText.clear();
        }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TQ7CRegWindow::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    MinimizeProgramWith(this, event);
}

// ---- MDI ----

QMdiSubWindow* FindMdi(QMdiArea* area, const QString& objectName)
{
    if (!area)
        return nullptr;
    for (QMdiSubWindow* sub : area->subWindowList())
        if (sub->widget() && sub->widget()->objectName() == objectName)
            return sub;
    return nullptr;
}

// make runs only when no sub-window holds a widget of that name; otherwise the open one is made
// active.
QMdiSubWindow* ShowSingleMdi(QMdiArea* area, const QString& objectName, const std::function<QWidget*()>& make)
{
    QMdiSubWindow* sub = FindMdi(area, objectName);
    if (!sub) {
        QWidget* w = make();
        w->setObjectName(objectName);
        sub = area->addSubWindow(w);
        // Closing has to delete the sub-window, or FindMdi could still find the closed one and no
        // new one would be made.
        sub->setAttribute(Qt::WA_DeleteOnClose);
        // A dialog that is accepted or rejected merely hides itself, so its finished signal closes
        // the frame around it.
        if (auto* dialog = qobject_cast<QDialog*>(w))
            QObject::connect(dialog, &QDialog::finished, sub, &QMdiSubWindow::close);
        sub->show();
    }
    if (sub->isMinimized())
        sub->showNormal();
    area->setActiveSubWindow(sub);
    return sub;
}
