#pragma once
// The estimate window: one open estimate in an MDI sub-window. It owns its document, shows
// the estimate's tree and tabs, answers the main window's commands and moves chapters and
// positions by dragging, through the clipboard and by merging another estimate file.
#include <Q7CModelHooks.h>
#include <Q7CShell.h>

#include <QHash>
#include <QPoint>
#include <QStringList>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QAction;
class QLabel;
class QMainWindow;
class QMenu;
class QStatusBar;
class QTabWidget;
class QTextEdit;
class QTimer;
class TQ7Node;
class TMDIChild;
class TOxTreeView;
class TQ7CPosPanel;
class TQ7CDragObject;
class TFQ7CVariant;
class TFQ7CDocs;
class TQ7CTitleForm;
class TQ7CTitlePage;
class TQ7CRmsPage;
class TQ7CPricesPage;
class TOxGridEx;
class TQ7CKnrSource;
class TQ7NakEx;
class TQ7DatNode;
struct TQ7CNewPosState;
struct TQ7CNaksGrid;

// The clipboard format of estimate fragments: the Windows-1250 XML of one node with its
// subtree. Plain text goes beside it for other programs; pasting reads only this one.
inline constexpr char kEstimateMime[] = "application/x-q7-xq7p";

// What "&Dołącz kosztorys" does with the merged estimate's description.
enum class TQ7CMergeText { Skip = 0, Append = 1, Replace = 2 };
struct TQ7CMergeChoice {
    QString FileName;
    TQ7CMergeText Text = TQ7CMergeText::Skip;
};

// Dialogs and pieces of other parts of the program that the window calls. The program
// installs the real ones as they land; tests put fakes in.
class TQ7CCoefEditor;

class TQ7CChildServices {
public:
    virtual ~TQ7CChildServices() = default;
    // Reads a DOS-era estimate file into the empty document; raises on failure.
    virtual void LoadOldEstimate(TQ7Data& data, const QString& fileName);
    // The printout dialog on the window's document, modal; mode 0 print, 1 export.
    virtual void ShowPrintDialog(TMDIChild& window, int mode);
    // The variant analysis window on the document, modal.
    virtual void ShowVariantAnalysis(TQ7Data& data);
    // The merge dialog "Dołączanie kosztorysu"; nothing unless accepted.
    virtual std::optional<TQ7CMergeChoice> AskMerge();
    // The catalogue chooser; nothing unless accepted.
    virtual std::optional<QString> ChooseCatalogue();
    // The coefficient dialog of the coefficient page; none: adding and modifying do nothing.
    virtual TQ7CCoefEditor* CoefEditor() { return nullptr; }
    // The chapter's CPV code chooser (code and description); none: the global registers are
    // unavailable.
    virtual std::function<std::optional<std::pair<QString, QString>>()> CpvChooser() { return {}; }
    // The price-list chooser "Lista cenników"; the chosen symbol, nothing unless accepted.
    virtual std::optional<QString> SelectPriceList(QWidget* parent);
    // The catalogues by designation (the program's link unless replaced).
    virtual TQ7CKnrSource& KnrSource();
    // The table selection window on a catalogue, modal: the chosen catalogue and table
    // symbols; nothing unless accepted.
    virtual std::optional<std::pair<QString, QString>> SelectTable(const QString& catalogue);
    // "Lista robót" of a catalogue table, modal.
    virtual void ShowWorkList(const QString& catalogue, const QString& table);
};

// The position panel beside the tree: shows a node and writes its pending edits back.
class TQ7CNodePanel {
public:
    virtual ~TQ7CNodePanel() = default;
    // Writes the edit controls into node; false (after showing why) when they do not
    // calculate: the caller then keeps the node current.
    virtual bool CommitNodeEdits(TQ7Node* node) = 0;
    // Shows node (none: nothing).
    virtual void ReloadNode(TQ7Node* node) = 0;
    // The value boxes, when they show node.
    virtual void ShowNodeValues(TQ7Node* node, const QString& valueText, const QString& unitValueText) = 0;
};

// One tree item: it holds its node; the node links back to it.
class TQ7CTreeItem : public QTreeWidgetItem, public TQ7TreeItem {
public:
    static constexpr int ImageRole = Qt::UserRole + 1;
    static constexpr int OverlayRole = Qt::UserRole + 2;

    explicit TQ7CTreeItem(TQ7Node* node) : Node(node) {}
    TQ7Node* Node;
    QString Text() const override { return text(0); }
    void SetText(const QString& text) override { setText(0, text); }
    void SetOverlayIndex(int index) override;
    // The overlay and the icon of that image (the image's role already holds it).
    void SetImages(int image, int overlay);
    int ImageIndex() const { return m_image.toInt(); }
    int OverlayIndex() const { return m_overlay.toInt(); }
    // Image and overlay again from the node.
    void Refresh();

    QVariant data(int column, int role) const override;
    void setData(int column, int role, const QVariant& value) override;

private:
    // The image, overlay and icon of the first column are held here, not in the item's list of
    // roles: every item of the tree gets all three, and the toolkit copies that list for each
    // role it adds.
    QVariant m_image;
    QVariant m_overlay;
    QVariant m_icon;
    // The image and overlay of the icon set last (-1: none): setting the same again would only
    // tell the view of a change.
    int m_iconKey = -1;
};

// The image of a node: the highest variant letter (bits 1 to 25 of its mask), 0 for none.
int NodeImageIndex(int32_t variantMask);

class TQ7InputJoin;

class TMDIChild : public TQ7CEstimateWindow, public TQ7EstimateWindow, public TQ7TreeItems {
public:
    // services: the later dialogs (none: the program's own).
    explicit TMDIChild(std::shared_ptr<TQ7CChildServices> services = nullptr, QWidget* parent = nullptr);
    ~TMDIChild() override;

    // ---- the main window's interface ----
    TQ7Data& Data() override { return *m_data; }
    QString FileName() const override { return m_fileName; }
    void SetFileName(const QString& name) override;
    int NewEstimateNumber() const override { return m_newNumber; }
    void SetNewEstimateNumber(int number) override { m_newNumber = number; }
    bool Alive() const override { return m_alive; }
    void NewEstimate() override;
    void OpenEstimateXml() override;
    void OpenOldEstimate() override;
    void ReadEstimateXml() override;
    bool Save(const QString& name) override;
    bool CanCut() override;
    bool CanCopy() override;
    bool CanPaste() override;
    void Cut() override;
    void Copy() override;
    void Paste() override;
    void PrintDialog() override;
    void RefreshDetails() override { RefreshInfo(); }
    void NewPosition() override;
    void DeletePosition() override;
    void VariantAnalysis() override;
    void ExportDialog() override;
    QList<QMenu*> MergedMenus() override;
    void Activated() override;

    // ---- the document's interface (any thread: off the GUI thread a copy is queued) ----
    void SetStatusText(int panel, const QString& text) override;
    TQ7TitleDoc* TitleDocument() override;
    void UpdateScafItem(TQ7Scaf* scaf) override;
    void InsertMessageLine(const QString& line) override;
    void ShowNodeValues(TQ7Node* node, const QString& valueText, const QString& unitValueText) override;
    // Without the calculation thread, what was queued is calculated once the command that
    // queued it has returned to the event loop (commands that know they queued calculate at
    // once through CalculatePositions).
    void CalculationQueued() override;
    // The estimate's totals in the status bar, as the calculation thread shows them, while the
    // window calculates in the foreground.
    void ShowTotals();

    // ---- the tree's item list ----
    TQ7TreeItem* AddItem(TQ7TreeItem* parent, TQ7TreeItem* before, const QString& text, TQ7Node* node) override;

    // ---- the window ----
    QMainWindow* Form() const { return m_form; }
    QTabWidget* PageControl() const { return m_pages; }
    QTabWidget* PosTabs() const { return m_posTabs; }
    QTreeWidget* TreeView() const { return m_tree; }
    QTextEdit* InfoEdit() const { return m_info; }
    QTextEdit* MsgsEdit() const { return m_msgs; }
    QTextEdit* DescEdit() const { return m_desc; }
    QStatusBar* StatusBar() const { return m_status; }
    QString StatusText(int panel) const;
    QAction* Action(const QString& name) const;
    // Another panel in place of the position panel (none: the position panel again).
    void SetNodePanel(TQ7CNodePanel* panel);
    TQ7CPosPanel* PosPanel() const { return m_posPanel; }
    QString CatalogSymbol() const { return m_catalogSymbol; }

    TQ7Node* CurNode() const { return m_curNode; }
    TQ7CTreeItem* CurItem() const { return m_curItem; }
    TQ7CTreeItem* ItemOf(TQ7Node* node) const;
    // Makes item the current one, as a click would (refused while edits do not commit).
    bool SelectItem(QTreeWidgetItem* item);

    void RefreshInfo();
    void UpdateCommands();
    bool CommitNodeEdits();

    // ---- tree commands ----
    // Mode 0 before item, 1 after item, 2 last child of item.
    TQ7Node* NewChapter(int mode, TQ7CTreeItem* item);
    bool ConfirmDeleteNode();
    void DeleteCurrentNode();
    void RecalcCurrent();
    void ToggleStrike();
    void ToggleOwnCharges();
    void RenumberItems(QTreeWidgetItem* item);
    void RefreshOverlays(QTreeWidgetItem* item, bool deep);
    // Pop-up menu states for the selected item.
    void UpdatePopup();
    // The position-kind items of "&Pozycja" checked by the kind of a position (none checked
    // for a chapter).
    void ShowPositionKind(TQ7Node* node);
    QMenu* TreePopup() const { return m_popup; }

    // ---- calculation variant (Q7CChildVariant.cpp) ----
    // "&Wariant obliczeń": the variant and the root's main charges in their dialog.
    void VariantDialog();
    void ApplyVariantDialog(TFQ7CVariant& page);
    void UpdateVariantHints();
    void SetNodeActive(bool active);
    // The letter buttons A to Z (hidden).
    QWidget* VariantPanel() const { return m_pnVariants; }

    // ---- dragging inside the tree (viewport coordinates), as the mouse does it ----
    void StartDrag(QTreeWidgetItem* item);
    // Mode and cursor for the point; false when nothing may be dropped there.
    bool DragOver(const QPoint& pos);
    // Releases the button at pos: drops when allowed there, and ends the drag.
    void Drop(const QPoint& pos);
    // Cancels a drag.
    void EndDrag();
    bool Dragging() const;
    int DragMode() const;
    // The cursor index the tree shows (1 no drop, 2 insert before, 3 add as last child).
    int DragCursor() const;

    // ---- clipboard and merging ----
    void CopyNode();
    void CutNode();
    void PasteNode();
    // Inserts the ELEMENT at the current node (chapter: last child; position: before it).
    TQ7Node* InsertXmlNode(const pugi::xml_node& element);
    TQ7Node* AddNodeFromXml(TQ7Node* parent, TQ7Node* sibling, const pugi::xml_node& element);
    void MergeEstimate();
    // Inputs a paste or a merge added join those the estimate holds (one code, one input).
    void JoinMergedInputs(TQ7InputJoin& join);
    // Brings the totals of an estimate just read or merged up: its positions (every one when
    // queueAll, the opening's calculation, which marks nothing modified; else those queued) are
    // calculated, here when no thread does it. Calculation messages go to the message list,
    // each once.
    void CalculatePositions(bool queueAll);
    // The queued positions calculated where no thread does it, with their totals shown: the
    // end of every command that changes what a calculation gives.
    void CalculateQueued() { CalculatePositions(false); }
    // How often the program's windows are drawn again while positions are calculated in the
    // foreground (tests make it every position).
    static int& CalcRedrawMs();

    // ---- one-off equipment costs (tab "KJS") ----
    void FillKjsList();
    void AddKjs();
    void ModifyKjs();
    void DeleteKjs();
    QTreeWidget* KjsList() const { return m_kjsList; }

    // ---- title page (Q7CChildTitle.cpp) ----
    TQ7CTitlePage* TitlePage() const { return m_titlePage; }
    TQ7CTitleForm* TitleForm() const { return m_titleForm.get(); }
    // The documents panel ("Beta" = 1; none otherwise).
    TFQ7CDocs* DocsPanel() const { return m_docs; }
    void LoadTitleDefaults();
    void RefreshTitlePage();

    // ---- description ----
    void InsertDescriptionFile();
    void SaveDescriptionFile();
    // The folder of the estimate's file; the estimates folder for one never saved.
    QString OwnFolder() const;

    // ---- scaffolding (the tab "Rusztowania" and the position page "Rusztowanie") ----
    void FillScafList();
    void ShowScafPositions();
    void LayoutScafGrid();
    void AssignScaffold();
    void AddScaf();
    void ModifyScaf();
    void DeleteScaf();

    // ---- input cache and price lists (tabs "RMS" and "Cenniki") ----
    // The price lists as attached: the list of "Cenniki" and the cache grid's columns.
    void FillPriceLists();
    // "&Dołącz cennik" through the chooser, "&Odłącz cennik" of the selected list.
    void AttachPriceList();
    void DetachPriceList();
    TQ7CRmsPage* RmsPage() const { return m_rmsPage; }
    TQ7CPricesPage* PricesPage() const { return m_pricesPage; }

    // ---- new positions (Q7CChildNewPos.cpp) ----
    // Enters new-position mode: own, the user's own position at once; else the table edit
    // takes tableText and waits for the table.
    void NewPosition(bool own, const QString& tableText = QString());
    void SetNewPositionMode(bool on);
    bool NewPositionMode() const { return m_newPositionMode; }
    // Leaves new-position mode without inserting: the current node shows again.
    void CancelNewPosition();
    // Builds the position of a catalogue table and inserts it after the current position or
    // at the end of the current chapter; false (after telling why) when nothing was inserted.
    bool InsertCatalogTable(const QString& catalogue, const QString& table);
    void InsertOwnPosition();
    // The table and catalogue edits' keys and leaving (as the user works them).
    void CatalogEnter();
    void TableEnter();
    void SelectKnr(bool byKey);
    void SelectQ7Tab();
    // "&Lista robót" for the current position.
    void ShowWorkList();

    // ---- the inputs grid (page "Nakłady", Q7CChildNaks.cpp) ----
    TOxGridEx* InputsGrid() const;
    QMenu* InputsMenu() const;
    // The row of the grid's current record; none when there is none.
    TQ7NakEx* CurrentInput() const;
    void SelectInput(int row, int column = 1);
    void FitInputRows();
    void AddInput(int kind);
    void EditInput();
    void SubstituteInput();
    void DeleteInput();
    // The position kind of the current position (0, 16, 32).
    void SetPositionKind(int kind);
    // The pop-up menu's states for the current row.
    void UpdateInputsMenu();

    // Column widths of the inputs grid, in the user's settings.
    void SavePlacement();
    void RestorePlacement();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildForm();
    void BuildMenus();
    QWidget* BuildKjsPage();
    QWidget* BuildScafTab();
    QWidget* BuildRmsPage();
    QWidget* BuildPricesPage();
    // The commands still to be built stay disabled (Q7CMenuStates.h).
    void DisableNotYetBuilt();
    QAction* AddAction(QMenu* menu, const QString& name, const QString& text, std::function<void()> run);
    void FillWindow();
    void FillTree();
    void StoreDescription();
    void TreeCurrentChanged(QTreeWidgetItem* current);
    bool CloseQuery();
    void ShowXmlOpenError(const std::exception& e);
    TQ7CTreeItem* InsertItemTree(QTreeWidgetItem* parent, QTreeWidgetItem* before, TQ7Node* node);
    bool OnGuiThread() const;
    bool DragStarting(QTreeWidgetItem* item);
    bool DragMoving(QTreeWidgetItem* target, const QPoint& pos);
    void DragDropped(QTreeWidgetItem* target);
    void DragEnded();
    // The window's Esc key: enabled while there is something for it to end.
    void UpdateEscKey();
    void BuildVariantPanel();
    void BuildTitle();
    void BuildNewPosition();
    QWidget* BuildNaksPage();
    bool BuildPositionFromTable(const QString& catalogue, const QString& table);
    // Puts a new position into the tree after the current position or at the end of the
    // current chapter; the caller holds Lock.
    QTreeWidgetItem* PlaceNewNode(TQ7DatNode* node, QTreeWidgetItem*& beforeItem);
    void ShowNewNode(TQ7DatNode* node, QTreeWidgetItem* parentItem, QTreeWidgetItem* beforeItem);

    std::shared_ptr<TQ7CChildServices> m_services;
    std::unique_ptr<TQ7Data> m_data;
    QString m_fileName;
    int m_newNumber = 0;
    bool m_alive = false;
    bool m_suppressCommit = false;
    // While the tree is filled: top items wait here and join the view at the end.
    bool m_detachedTop = false;
    QList<QTreeWidgetItem*> m_detached;
    bool m_reverting = false;
    bool m_deletingNode = false;
    bool m_newPositionMode = false;
    bool m_descFilling = false;
    bool m_descModified = false;
    QString m_catalogSymbol;
    TQ7Node* m_curNode = nullptr;
    TQ7CTreeItem* m_curItem = nullptr;
    TQ7CNodePanel* m_panel = nullptr;
    TQ7CPosPanel* m_posPanel = nullptr;
    std::unique_ptr<TQ7CNodePanel> m_posAdapter;

    // dragging
    std::unique_ptr<TQ7CDragObject> m_drag;
    bool m_scrollUp = false;
    QTimer* m_scrollTimer = nullptr;

    QMainWindow* m_form = nullptr;
    QTabWidget* m_pages = nullptr;
    QTabWidget* m_posTabs = nullptr;
    QTreeWidget* m_tree = nullptr;
    TOxTreeView* m_ox = nullptr;
    QTextEdit* m_info = nullptr;
    QTextEdit* m_msgs = nullptr;
    QTextEdit* m_desc = nullptr;
    QStatusBar* m_status = nullptr;
    QLabel* m_panels[4] = {};
    QList<QMenu*> m_menus;
    QMenu* m_popup = nullptr;
    QMenu* m_descPopup = nullptr;
    QTreeWidget* m_kjsList = nullptr;
    QList<QAction*> m_actions;
    QWidget* m_pnVariants = nullptr;
    TQ7CTitlePage* m_titlePage = nullptr;
    std::unique_ptr<TQ7CTitleForm> m_titleForm;
    std::unique_ptr<TQ7TitleDoc> m_titleValues;
    TFQ7CDocs* m_docs = nullptr;
    TQ7CRmsPage* m_rmsPage = nullptr;
    TQ7CPricesPage* m_pricesPage = nullptr;
    std::unique_ptr<TQ7CNewPosState> m_newPos;
    // Calculation in the foreground: a run is under way or waits for the event loop; the
    // positions whose calculation failed in the last run, by id, with the message told.
    bool m_calculating = false;
    bool m_calcScheduled = false;
    bool m_chapterRefresh = false;   // the chapter shown takes its totals once the reports are in
    QHash<int32_t, QString> m_calcFailures;
    std::unique_ptr<TQ7CNaksGrid> m_naks;
};

// Installs the estimate window as the one the main window makes (services shared by all).
TQ7CEstimateWindowFactory EstimateWindowFactory(std::shared_ptr<TQ7CChildServices> services = nullptr);
