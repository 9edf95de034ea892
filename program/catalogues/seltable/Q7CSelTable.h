#pragma once
// "Wybór tabeli z katalogu": the browser of one catalogue (a tree built level by level, a list
// page for a chapter, a preview of a position) and, for catalogues of the SQL base, its editor
// (chapters and tables here, positions on the page "Edycja").
#include <Q7CKnrEditing.h>
#include <Q7CKnrLink.h>
#include <Q7CNaks.h>

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TFQ7CDataSql;
class TOxWebBrowser;

// The record of a tree node: TAB_ID of the SQL base or the library's node number (0: the root).
struct TTabNode {
    int32_t Id = 0;
    uint8_t IsPosition = 0;
    QString Symbol;
};

// One row of the list page or the previewed position.
class TTabRec {
public:
    QString Symbol;
    QString Title;
    std::unique_ptr<TQ7Survays> Survays = std::make_unique<TQ7Survays>();
    bool HasChildren = false;
};

using TTabList = std::vector<std::unique_ptr<TTabRec>>;

// The last two characters of the trimmed symbol as a number from 0 to 103 go into used.
void AddUsedTableNumber(const QString& symbol, std::set<int>& used);
// The first four characters of the parent's symbol followed by the lowest number from 01 to
// 99 that is not used, else "00".
QString SuggestSymbol(const QString& parentSymbol, const std::set<int>& used);
// The table field's mask for a prefix: its characters fixed, then two digits.
QString SymbolMask(const QString& prefix);

class TFQ7CSelTable : public QDialog {
    Q_OBJECT
public:
    enum { ModeBrowse = 0, ModeEdit = 1, ModeText = 2 };
    // Shows the catalogue chooser; the chosen designation, nothing when cancelled.
    using Chooser = std::function<std::optional<QString>()>;

    // sql: the SQL base (edits and the register look-up); none: browsing only, inputs shown
    // without names. page: the page "Edycja", hosted here but not owned, and it must outlive
    // the window; none: positions cannot be edited.
    TFQ7CSelTable(TQ7CKnrSource& source, TFQ7CDataSql* sql, TQ7CKnrEditPage* page = nullptr,
                  QWidget* parent = nullptr);
    ~TFQ7CSelTable() override;

    // Makes the designation the window's catalogue; nothing when it is the current one in any
    // letter case. q7::Exception "Katalogu o symbolu <%s> nie znaleziono." when unknown.
    void LoadKnr(const QString& designation);
    void Reset();
    QString GetKnrSymbol() const;
    QString GetTableSymbol() const;
    void SetChooser(Chooser chooser) { m_chooser = std::move(chooser); }

    void SetMode(int mode);
    int Mode() const { return m_mode; }
    const QString& Designation() const { return m_designation; }
    int KnrIndex() const { return m_knrIndex; }
    const std::set<int>& UsedTableNumbers() const { return m_used; }
    const TTabList& ListRows() const { return m_list; }
    const TTabRec& Previewed() const { return m_previewed; }

    // The tree node of an id below the root (loaded ones only); the root for 0.
    QTreeWidgetItem* FindNode(int id) const;
    void SelectNode(QTreeWidgetItem* item);
    static const TTabNode& NodeOf(const QTreeWidgetItem* item);

    // The commands of edit mode.
    void AddChapter();
    void ModifyChapter();
    void AddPosition();
    void ModifyPosition();
    void DeleteNode();
    // "&Zapisz": the place and the symbol checked here, the rest by the page.
    bool SavePosition();
    void SuggestSymbol();
    // Fills the page from the selected position.
    void LoadEditor();

    void ShowLro();
    void ShowText();

public slots:
    void done(int result) override;
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildUi();
    void LoadLevel(QTreeWidgetItem* item);
    void ReloadChildren(QTreeWidgetItem* item);
    void NodeSelected(QTreeWidgetItem* item);
    void ShowList(QTreeWidgetItem* item);
    void ShowPosition(QTreeWidgetItem* item);
    void SetPreview(int page);   // -1 none, 0 list, 1 position
    void LayoutList();
    void LayoutPosition();
    void UpdateCommands();
    bool IsSqlCatalogue() const;
    // The KNR_ID of a catalogue of the SQL base (the catalogue id div 100).
    int KnrKey() const;
    QTreeWidgetItem* Selected() const;
    void CatalogueTyped();
    void ChooseCatalogue();
    void ListDoubleClicked(int row);
    void SetTableMask(const QString& mask);

    TQ7CKnrSource& m_source;
    TFQ7CDataSql* m_sql;
    TQ7CKnrEditPage* m_page;
    Chooser m_chooser;

    QString m_designation;
    int m_knrIndex = -1;
    std::set<int> m_used;
    int m_mode = ModeBrowse;
    bool m_enterPressed = false;
    QString m_failedTyped;
    QString m_mask;
    TTabRec m_previewed;
    TTabList m_list;

    QLineEdit* m_edCatalog = nullptr;
    QToolButton* m_btCatalog = nullptr;
    QLineEdit* m_edTable = nullptr;
    QPushButton* m_btLr = nullptr;
    QPushButton* m_btTx = nullptr;
    QTreeWidget* m_tree = nullptr;
    QTabWidget* m_pages = nullptr;
    QTabWidget* m_view = nullptr;
    QWidget* m_tsView = nullptr;
    QWidget* m_tsEdit = nullptr;
    QWidget* m_tsText = nullptr;
    QTableWidget* m_sgList = nullptr;
    QPlainTextEdit* m_meHeader = nullptr;
    QTableWidget* m_sgObm = nullptr;
    QTableWidget* m_sgNak = nullptr;
    TOxWebBrowser* m_browser = nullptr;
    QPushButton* m_btOk = nullptr;
    QPushButton* m_btCancel = nullptr;
    QPushButton* m_btSave = nullptr;
    QAction* m_acAddTab = nullptr;
    QAction* m_acModTab = nullptr;
    QAction* m_acAddPos = nullptr;
    QAction* m_acModPos = nullptr;
    QAction* m_acDelete = nullptr;
};

// "Lista robót" of a table of a catalogue (always the library of socket 1).
class TFQ7CLroLst : public QDialog {
    Q_OBJECT
public:
    explicit TFQ7CLroLst(QWidget* parent = nullptr);
    QPlainTextEdit* Memo() const { return m_memo; }

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPlainTextEdit* m_memo;
};

// The work list's text for a designation and table symbol; "<Brak listy robót dla tego
// obiektu>" when the library gives none.
QString LroListText(TQ7CKnrSource& source, const QString& designation, const QString& tableSymbol);
// Shows "Lista robót" modally.
void ShowLroList(TQ7CKnrSource& source, const QString& designation, const QString& tableSymbol);
