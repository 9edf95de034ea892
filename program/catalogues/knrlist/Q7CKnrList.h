#pragma once
// "Lista katalogów KNR", the catalogue chooser: the catalogues of table KNR in a tree of recently
// used, active and inactive ones. The program makes one chooser and installs it
// (InstallKnrCatalogues), so that any window can ask whether a designation exists (KnrExists)
// and every writer of KNR can make the chooser read the table again (InvalidateKnrList).
#include <Q7CKnrCatalogues.h>

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TFQ7CDataSql;

// One catalogue row of the chooser and of the update dialog.
struct TFKnrRec {
    int Id = 0;          // KNR_ID
    QString Symbol;
    QString Sign;        // the designation
    QString Issue;
    QString Vendor;
    QString Name;
    QString Version;
    int Link = 0;        // KNR_LINK: the library socket
    QString Group;
    bool Active = false;
    int Status = 0;      // update dialog: -1 deleted, 0 unchanged, 1 new, 2 changed
};

class TFQ7CKnrList : public QDialog, public TQ7CKnrCatalogues {
public:
    static constexpr int MaxRecent = 10;

    explicit TFQ7CKnrList(TFQ7CDataSql& sql, QWidget* parent = nullptr);
    ~TFQ7CKnrList() override;

    // True when a catalogue's designation equals the trimmed text, letter case ignored. Reads
    // the table first when it was not read or was invalidated since.
    bool KnrExists(const QString& designation) override;
    // The designation in the symbol field, trimmed and in capitals (after OK).
    QString GetKnrSymbol() const;
    // The next KnrExists reads the table again (after any write to KNR).
    void Invalidate() override;

    // Table KNR into the list (database errors go on to the caller).
    void ReadCatalogues();
    // The three top nodes with the catalogues below them; "Ostatnio używane" selected.
    void BuildTree();
    // Selects the first node beginning with the typed text (one followed by a blank first).
    void SelectByText();
    // The catalogue at the top of the recently used ones, without a duplicate, at most ten.
    void MakeRecent(const TFKnrRec& rec);

    const QList<TFKnrRec>& Catalogues() const { return m_recs; }
    // Upper-cased designations of the recently used catalogues, newest first.
    const QStringList& Recent() const { return m_recent; }
    QTreeWidget* Tree() const { return m_tree; }
    QLineEdit* SymbolEdit() const { return m_edSymbol; }
    QTreeWidgetItem* RecentNode() const { return m_nodeRecent; }
    QTreeWidgetItem* ActiveNode() const { return m_nodeActive; }
    QTreeWidgetItem* InactiveNode() const { return m_nodeInactive; }
    QPushButton* OkButton() const { return m_ok; }
    // Shown while the table holds no catalogue: where catalogues come from.
    QLabel* EmptyHint() const { return m_lbEmpty; }

    // The text of EmptyHint: a ".q7k" file through the catalogue register, or old catalogue
    // files in the folder of "Folder bazy KNR" (knrFolder, when set).
    static QString EmptyListText(const QString& knrFolder, const QString& exampleFile);

    // Reads the table anew at every show, so catalogues added meanwhile are offered.
    void setVisible(bool visible) override;

    // OK: the symbol must name a catalogue ("Nieznany symbol <%s> katalogu") and a catalogue
    // node must be selected; that one becomes the most recently used.
    void done(int result) override;

private:
    void Refresh();
    // The last catalogue of that designation (letter case ignored), -1 when none.
    int FindRec(const QString& designation) const;
    QTreeWidgetItem* AddCatalogueNode(QTreeWidgetItem* parent, int index, int position = -1);
    void NodeClicked(QTreeWidgetItem* node);
    void NodeDoubleClicked(QTreeWidgetItem* node);
    // A catalogue node became current: OK is enabled, and its designation goes into the symbol
    // field unless the field's own typing chose it.
    void CurrentChanged(QTreeWidgetItem* node);

    TFQ7CDataSql& m_sql;
    QList<TFKnrRec> m_recs;
    QStringList m_recent;
    bool m_read = false;
    bool m_typing = false;
    QLineEdit* m_edSymbol;
    QLabel* m_lbEmpty;
    QPushButton* m_ok = nullptr;
    QTreeWidget* m_tree;
    QTreeWidgetItem* m_nodeRecent = nullptr;
    QTreeWidgetItem* m_nodeActive = nullptr;
    QTreeWidgetItem* m_nodeInactive = nullptr;
};
