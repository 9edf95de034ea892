#pragma once
// The documents panel "Dokumenty" of the estimate window and its "Parametry dokumentu".
// The panel keeps the folder of the kind chosen last; nothing else follows from it yet.
#include <QDialog>
#include <QWidget>

class QComboBox;
class QLabel;
class QMenu;
class QTreeWidget;

class TFQ7CAddDoc : public QDialog {
public:
    explicit TFQ7CAddDoc(QWidget* parent = nullptr);

    QComboBox* cbType;
    QComboBox* cbTemplate;
};

class TFQ7CDocs : public QWidget {
public:
    explicit TFQ7CDocs(QWidget* parent = nullptr);

    // "&Nowy dokument".
    void NewDocument();
    // "Faktury" or "Protokoły" after a document kind was chosen; empty before.
    QString FolderName;

    QTreeWidget* tvDocs;
    QLabel* pnCaption;
    QMenu* pmDocs;
};
