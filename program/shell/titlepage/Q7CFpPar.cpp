/*
 * Keeps the field definitions as text cells of a tree's rows, which are the only working copy
 * while the window is open. LoadFieldDefinitions fills the rows, the menu, the keys and dragging
 * change them, and SaveFieldDefinitions collects them through Fields and writes them out. A drag
 * runs from the list's startDrag to its dropEvent, which hands both rows to the window's DropRow
 * through OnDropRow. The constructor creates the menu actions before loading, because
 * UpdateCommands uses them whenever the selection changes.
 */
#include "Q7CFpPar.h"
#include "Q7CFieldAdd.h"
#include "Q7CTitlePage.h"

#include <OxBoxes.h>
#include <Q7CSystem.h>
#include <q7/exception.h>
#include <q7/modal.h>

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

// ---- The list ----------------------------------------------------------------------------

TQ7CFieldList::TQ7CFieldList(QWidget* parent) : QTreeWidget(parent)
{
    setDragEnabled(true);
    setAcceptDrops(true);
    // A drop counts by the row under the pointer, not by a gap between rows, so no line is drawn.
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
}

// The base call returns only when the drag has ended, so m_dragged is valid during dropEvent. It
// is cleared afterwards because the row may be deleted later.
void TQ7CFieldList::startDrag(Qt::DropActions actions)
{
    m_dragged = currentItem();
    QTreeWidget::startDrag(actions);
    m_dragged = nullptr;
}

// The base class is not asked: only a drag that began in this list and is over one of its rows is
// accepted, so rows or text from elsewhere are refused.
void TQ7CFieldList::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->source() == this && itemAt(event->position().toPoint()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TQ7CFieldList::dropEvent(QDropEvent* event)
{
    // The list moves the row itself: the view's own move would drop it as a child.
    QTreeWidgetItem* target = itemAt(event->position().toPoint());
    // The target is null when the drop lands below the last row; DropRow then does nothing.
    if (event->source() == this && OnDropRow)
        OnDropRow(m_dragged ? m_dragged : currentItem(), target);
    // After a drag that ends as a move, the view's startDrag removes the selected rows from the
    // source. Reporting IgnoreAction keeps it from removing the row DropRow has just placed.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
}

// ---- The window --------------------------------------------------------------------------

TFQ7CFpPar::TFQ7CFpPar(QWidget* parent, const QString& folder, const QString& catalogueFolder)
    : QDialog(parent), m_folder(folder.isEmpty() ? SystemFolders.EstimatesDir : folder),
      m_catalogueFolder(catalogueFolder.isEmpty() && folder.isEmpty() ? TitleCatalogueFolder() : catalogueFolder)
{
    setObjectName(QStringLiteral("FQ7CFpPar"));
    setWindowTitle(QStringLiteral("Parametry strony tytułowej"));
    lvFields = new TQ7CFieldList(this);
    lvFields->setObjectName(QStringLiteral("lvFields"));
    lvFields->setRootIsDecorated(false);
    lvFields->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvFields->setSelectionMode(QAbstractItemView::SingleSelection);
    lvFields->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvFields->setHeaderLabels({QStringLiteral("Nazwa pola"), QStringLiteral("Typ"), QStringLiteral("Opis pola"),
                               QStringLiteral("Słownik"), QStringLiteral("Szerokość"), QStringLiteral("Wysokość")});
    lvFields->headerItem()->setTextAlignment(fcWidth, Qt::AlignRight | Qt::AlignVCenter);
    lvFields->headerItem()->setTextAlignment(fcHeight, Qt::AlignRight | Qt::AlignVCenter);
    lvFields->setColumnWidth(fcSymbol, 190);
    lvFields->setColumnWidth(fcType, 40);
    lvFields->setColumnWidth(fcDesc, 190);
    lvFields->setColumnWidth(fcDict, 60);
    lvFields->setContextMenuPolicy(Qt::CustomContextMenu);
    // The filter sees key presses before the list does, so eventFilter can take Insert, Enter and
    // Delete away from the tree's own handling.
    lvFields->installEventFilter(this);
    lvFields->OnDropRow = [this](QTreeWidgetItem* dragged, QTreeWidgetItem* target) { DropRow(dragged, target); };

    pmFields = new QMenu(this);
    mnuAdd = pmFields->addAction(QStringLiteral("&Dodaj pole"), this, [this] { AddField(); });
    mnuAdd->setObjectName(QStringLiteral("mnuAdd"));
    mnuModify = pmFields->addAction(QStringLiteral("&Modyfikuj pole"), this, [this] { ModifyField(); });
    mnuModify->setObjectName(QStringLiteral("mnuModify"));
    mnuDelete = pmFields->addAction(QStringLiteral("&Usuń pole"), this, [this] { DeleteField(); });
    mnuDelete->setObjectName(QStringLiteral("mnuDelete"));
    // For a scrolling view the point comes in viewport coordinates. Mapping it from the list
    // itself would shift the menu by the header's height.
    connect(lvFields, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { pmFields->popup(lvFields->viewport()->mapToGlobal(p)); });
    connect(lvFields, &QTreeWidget::itemDoubleClicked, this, [this] { ModifyField(); });
    connect(lvFields, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateCommands(); });

    bnSave = new QPushButton(QStringLiteral("Zapi&sz"), this);
    bnSave->setObjectName(QStringLiteral("bnSave"));
    bnClose = new QPushButton(QStringLiteral("&Zamknij"), this);
    bnClose->setObjectName(QStringLiteral("bnClose"));
    // Enter belongs to the list (modify), not to a default button.
    bnSave->setAutoDefault(false);
    bnClose->setAutoDefault(false);
    connect(bnSave, &QPushButton::clicked, this, [this] { SaveFieldDefinitions(); });
    connect(bnClose, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bnSave);
    buttons->addWidget(bnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lvFields, 1);
    layout->addLayout(buttons);
    resize(720, 420);

    LoadFieldDefinitions();
    UpdateCommands();
}

// The path lies in m_folder even while the rows shown were read from the catalogue folder.
QString TFQ7CFpPar::FileName() const { return WithDelimiter(m_folder) + kTitleDefsFile; }

QTreeWidgetItem* TFQ7CFpPar::AddRow(const TQ7CTitleFieldDef& f)
{
    auto* row = new QTreeWidgetItem(lvFields);
    // These flags, the alignment and the checkable first column match what TFQ7CFieldAdd::done
    // gives a new row. Change both together, or loaded and added rows will behave differently.
    row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled
                  | Qt::ItemIsDropEnabled);
    row->setCheckState(fcSymbol, f.Active ? Qt::Checked : Qt::Unchecked);
    row->setText(fcSymbol, f.Symbol);
    // A missing type is held as one space, and Fields hands that space back as the Type.
    row->setText(fcType, f.Type.isEmpty() ? QStringLiteral(" ") : f.Type);
    row->setText(fcDesc, f.Description);
    row->setText(fcDict, f.Dictionary);
    row->setText(fcWidth, f.Width);
    row->setText(fcHeight, f.Height);
    row->setTextAlignment(fcWidth, Qt::AlignRight | Qt::AlignVCenter);
    row->setTextAlignment(fcHeight, Qt::AlignRight | Qt::AlignVCenter);
    return row;
}

// The list is emptied first, so calling this again drops changes that were not saved, and a failed
// read leaves no rows.
void TFQ7CFpPar::LoadFieldDefinitions()
{
    lvFields->clear();
    TQ7CTitleFieldDefs fields;
    // Until the estimates folder has its own file, the one the estimates are built from is
    // shown; saving then writes the estimates folder's file.
    const QString folder = !m_catalogueFolder.isEmpty() && !QFileInfo::exists(FileName())
                                   && QFileInfo::exists(WithDelimiter(m_catalogueFolder) + kTitleDefsFile)
                               ? m_catalogueFolder
                               : m_folder;
    // Filled with the definitions the reader left out, while the others still arrive in fields. A
    // file that cannot be read at all comes as an exception instead.
    QStringList refused;
    try {
        fields = LoadTitleFieldDefs(folder, &refused);
    } catch (const q7::Exception& e) {
        // The editor starts empty; saving writes a new file.
        ErrorBox(e.message());
        return;
    }
    for (const TQ7CTitleFieldDef& f : fields)
        AddRow(f);
    // Left out of the list, they are gone from the file at its next save.
    if (!refused.isEmpty())
        ErrorBox(TitleDefsRefusedText(folder, refused));
}

// Row order becomes definition order, and TQ7CTitlePage::Build places its controls in that order,
// so dragging a row moves the field on the page. Only top-level rows are read; a row turned into a
// child would be missing from the result.
TQ7CTitleFieldDefs TFQ7CFpPar::Fields() const
{
    TQ7CTitleFieldDefs fields;
    for (int i = 0; i < lvFields->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = lvFields->topLevelItem(i);
        TQ7CTitleFieldDef f;
        f.Symbol = row->text(fcSymbol);
        // An unchecked field stays in the definitions, but Build gives it no control.
        f.Active = row->checkState(fcSymbol) == Qt::Checked;
        f.Type = row->text(fcType);
        f.Description = row->text(fcDesc);
        f.Dictionary = row->text(fcDict);
        f.Width = row->text(fcWidth);
        f.Height = row->text(fcHeight);
        fields << f;
    }
    return fields;
}

bool TFQ7CFpPar::SaveFieldDefinitions()
{
    try {
        // The folder may not exist at the first save; mkpath makes missing parents too and accepts
        // one that is already there.
        QDir().mkpath(m_folder);
        SaveTitleFieldDefs(FileName(), Fields());
    } catch (const q7::Exception& e) {
        // The rows stay as they are after a failure, so the user can try to save again.
        ErrorBox(e.message());
        return false;
    }
    return true;
}

// The dialog adds the row to lvFields itself when accepted. Here it only becomes the current one,
// which also selects it for the commands that follow.
void TFQ7CFpPar::AddField()
{
    TFQ7CFieldAdd dialog(lvFields, this);
    if (q7::runModal(dialog) == QDialog::Accepted && dialog.Row()) {
        lvFields->setCurrentItem(dialog.Row());
    }
    UpdateCommands();
}

void TFQ7CFpPar::ModifyField()
{
    // A row can be current without being selected. Asking for both makes the keys and the double
    // click follow the same rule as the menu items, which UpdateCommands enables by selection.
    QTreeWidgetItem* row = lvFields->currentItem();
    if (!row || !row->isSelected())
        return;
    TFQ7CFieldAdd dialog(lvFields, this);
    // Has to come before the dialog runs; without it OK would add a second row instead of changing
    // this one.
    dialog.SetRow(row);
    q7::runModal(dialog);
    UpdateCommands();
}

void TFQ7CFpPar::DeleteField()
{
    QTreeWidgetItem* row = lvFields->currentItem();
    if (!row || !row->isSelected())
        return;
    // Any answer but Yes keeps the row.
    if (ShowMessageBox(QStringLiteral("Czy usunąć wskazane pole?"), ox::Confirmation, ox::YesNo, q7::BtnYes, 0, false)
        != q7::BtnYes)
        return;
    // A tree item takes itself out of its tree when it is destroyed, so no separate removal is
    // needed.
    delete row;
    UpdateCommands();
}

// The target's index is taken before the dragged row is removed, so the row ends exactly at that
// index. With A B C D, dragging A onto C (0 to 2) gives B C A D, and dragging D onto B (3 to 1)
// gives A D B C.
void TFQ7CFpPar::DropRow(QTreeWidgetItem* dragged, QTreeWidgetItem* target)
{
    if (!dragged || !target || dragged == target)
        return;
    const int to = lvFields->indexOfTopLevelItem(target);
    const int from = lvFields->indexOfTopLevelItem(dragged);
    // The index is -1 for an item that is not a top-level row of this list.
    if (from < 0 || to < 0)
        return;
    // Painting is held back so that the list is not drawn while the row is missing.
    lvFields->setUpdatesEnabled(false);
    // The tree gives up ownership here and the row loses its selection. The insert below gives it
    // an owner again, and the calls after that restore the selection.
    lvFields->takeTopLevelItem(from);
    lvFields->insertTopLevelItem(to, dragged);
    lvFields->setUpdatesEnabled(true);
    lvFields->setCurrentItem(dragged);
    dragged->setSelected(true);
    lvFields->setFocus();
}

void TFQ7CFpPar::UpdateCommands()
{
    const bool selected = !lvFields->selectedItems().isEmpty();
    mnuModify->setEnabled(selected);
    mnuDelete->setEnabled(selected);
}

// Returning true ends the handling of the key, so neither the tree nor the dialog acts on it
// again. Return and Enter are two codes, the main key and the one on the number pad.
bool TFQ7CFpPar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lvFields && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Insert) {
            AddField();
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            ModifyField();
            return true;
        }
        if (key == Qt::Key_Delete) {
            DeleteField();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
