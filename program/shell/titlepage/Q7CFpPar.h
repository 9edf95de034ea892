#pragma once
// "Parametry strony tytułowej": the title page's field definitions (Strona.xml of the
// estimates folder) as a list the user adds to, changes, deletes from and reorders by
// dragging; the file changes only when "Zapi&sz" is pressed.
#include <Q7CTitleDefs.h>

#include <QDialog>
#include <QTreeWidget>
#include <functional>

class QAction;
class QMenu;
class QPushButton;

// The list: a row dropped on another row moves to that row's place.
class TQ7CFieldList : public QTreeWidget {
public:
    explicit TQ7CFieldList(QWidget* parent);
    std::function<void(QTreeWidgetItem* dragged, QTreeWidgetItem* target)> OnDropRow;

protected:
    void startDrag(Qt::DropActions actions) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QTreeWidgetItem* m_dragged = nullptr;
};

class TFQ7CFpPar : public QDialog {
public:
    // folder: where Strona.xml is read and written (empty: the default estimates folder);
    // catalogueFolder: where the definitions the estimates use come from while the folder has
    // none (empty: with the default folder, the catalogue data folder; else nowhere).
    explicit TFQ7CFpPar(QWidget* parent = nullptr, const QString& folder = {}, const QString& catalogueFolder = {});

    void LoadFieldDefinitions();
    // False after a reported failure.
    bool SaveFieldDefinitions();
    TQ7CTitleFieldDefs Fields() const;
    QString FileName() const;

    void AddField();
    void ModifyField();
    void DeleteField();
    // The dragged row goes to the place of the row dropped on (itself or none: nothing).
    void DropRow(QTreeWidgetItem* dragged, QTreeWidgetItem* target);
    void UpdateCommands();

    TQ7CFieldList* lvFields;
    QMenu* pmFields;
    QAction* mnuAdd;
    QAction* mnuModify;
    QAction* mnuDelete;
    QPushButton* bnSave;
    QPushButton* bnClose;

protected:
    // Insert, Enter and Delete on the list.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTreeWidgetItem* AddRow(const TQ7CTitleFieldDef& field);
    QString m_folder;
    QString m_catalogueFolder;
};
