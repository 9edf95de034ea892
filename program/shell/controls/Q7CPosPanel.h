#pragma once
// The right side of the "Pozycje" tab: the current node's number, title, catalogue and table,
// CPV code, value and unit price, measured quantity, coefficients and calculation text, with
// the routines that load a node into the controls and write the edits back. What belongs to
// the window (inputs grid, overheads panel, scaffolding list, menus) is reached through hooks.
#include "Q7CCalc.h"

#include <QList>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;
class QToolButton;
class TOxRichEditEx;
class TQ7CCoefPanel;
class TQ7Data;
class TQ7Node;
class TQ7DatNode;
namespace q7 { class Exception; }

class TQ7CPosPanel : public QWidget {
public:
    explicit TQ7CPosPanel(TQ7Data& data, QWidget* parent = nullptr);
    ~TQ7CPosPanel() override;

    // ---- What the window plugs in ----
    // The inputs data set closed and the grid emptied (2 rows).
    std::function<void()> OnInputsClear;
    // The inputs grid filled for the position and shown; its rows fitted.
    std::function<void(TQ7DatNode* position)> OnInputsShow;
    // The inputs data set refreshed after a change of values.
    std::function<void()> OnInputsRefresh;
    // The overheads panel shows the node's charges, editable or not.
    std::function<void(TQ7Node* node, bool editable)> OnShowCharges;
    // The scaffolding list selects this symbol (empty: its first item).
    std::function<void(const QString& symbol)> OnScafSymbol;
    // After a node has been loaded (catalogue symbol, commands, position-kind items).
    std::function<void(TQ7Node* node)> OnNodeReloaded;
    // After the values were shown again (RefreshPositionValues).
    std::function<void()> OnValuesRefreshed;
    // The CPV chooser: symbol and name chosen; nothing when cancelled. Unset: the global
    // register database is not connected.
    std::function<std::optional<std::pair<QString, QString>>()> OnChooseCpv;
    // A position that could not be calculated (it stays queued). Unset: its message is shown
    // in a box.
    std::function<void(TQ7DatNode* position, const q7::Exception& e)> OnCalcFailed;
    // The position-properties dialog for the position; true on OK.
    std::function<bool(TQ7DatNode* position)> OnPositionProperties;

    // ---- The node ----
    TQ7Node* CurNode() const { return m_node; }
    // Makes node current and loads it (the window commits the old node's edits first), then
    // shows the pages last chosen for positions, or "CPV" for a chapter.
    void SetNode(TQ7Node* node);

    void ShowNodeTexts(TQ7Node* node);
    // False while the calculation text does not calculate.
    bool CommitNodeEdits(TQ7Node* node);
    void ReloadNode();
    void ReloadNodePrim();
    void ClearPositionPanel();
    void RefreshPositionValues();
    bool RunCalculation();
    // The values the calculation thread reports (queued to the GUI thread); node only compared.
    void ShowNodeValues(TQ7Node* node, const QString& valueText, const QString& unitValueText);
    // "&Właściwości" of the window menu "&Pozycja".
    void ShowPositionProperties();
    // The chooser button beside the CPV symbol.
    void ChooseCpv();
    // The overheads panel changed the node's charges.
    void ChargesChanged();

    // ---- Calculation text ----
    void ShadeCalcLines();
    void ShadeCalcLine(int line, const QColor& colour);
    void MarkCalcError(int line, int column, bool on);
    bool CalcDirty() const { return m_calcDirty; }
    bool CalcErrorShown() const { return m_errorShown; }
    int CalcErrorLine() const { return m_errorLine; }
    int CalcErrorColumn() const { return m_errorColumn; }

    // ---- Measurement ----
    double ObmiarValue() const;
    // ",0.00### " and the unit's short name; the edit shows its value so while it is not being
    // edited (empty: the bare number).
    QString ObmiarDisplayFormat() const { return m_obmiarFormat; }
    QString ObmiarDisplayText(double value) const;
    // Enter in the measurement edit and leaving it.
    void ObmiarEnter();
    void ObmiarLeave();
    // Set by the window while a node is being deleted: leaving the edit then stores nothing.
    bool DeletingNode = false;

    // ---- Pages ----
    // The window's pages of the position tabs ("Nakłady", the overheads, "Rusztowanie") go
    // in at their places; "Współczynniki" and "Obliczenia" are the panel's own. A page of
    // positions only is left out while a chapter is shown.
    void InsertPosPage(int index, QWidget* page, const QString& title, bool positionsOnly = false);
    int PosPageIndex = 0;
    int MidPageIndex = 0;

    // ---- Controls ----
    QLineEdit* edCatalog;
    QLineEdit* edTable;
    QLineEdit* edPos;
    QPlainTextEdit* edHeader;
    QTabWidget* PageControlMid;
    QWidget* tsObmiar;
    QWidget* tsCpv;
    QLineEdit* edObmiar;
    QLabel* stQuest;
    QLineEdit* edDatValue;
    QLineEdit* edJedValue;
    QLabel* lbScaf;
    QLabel* lbDatCoef;
    QLineEdit* edCpvSymbol;
    QToolButton* btCpv;
    QLineEdit* edCpvName;
    QLineEdit* edTopValue;
    QLabel* lbTopCoef;
    QTabWidget* PageControlPos;
    TQ7CCoefPanel* Coefs;
    QWidget* tsCalc;
    TOxRichEditEx* edCalc;
    TOxRichEditEx* edResults;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetModified();
    bool Background() const;
    void ShowPositionValues(TQ7DatNode* position);
    void ShowMeasurement(TQ7DatNode* position);
    void SetObmiarCalculated(bool calculated);
    void SetObmiarValue(double value);
    void ShowObmiar();
    void ObmiarFocusIn();
    void ObmiarFocusOut();
    // The typed quantity into the position's first line as the file keeps it; false when it
    // lies beyond any quantity, which is refused (the edit shows the held quantity again).
    bool TakeObmiar(TQ7DatNode* position);
    bool StoreObmiar();
    void SetMeasured(TQ7DatNode* position, double value);
    QString CoefText(TQ7Node* node) const;
    QString ScafText(TQ7DatNode* position) const;
    void CalcTextChanged();
    void CalcLeave();
    void StoreCalcText();
    void SyncResultsScroll();
    int CaretLine() const;
    QChar CalcMark() const;
    void ShowPositionPages(bool show);

    TQ7Data& m_data;
    TQ7Node* m_node = nullptr;
    TQ7CCalc m_calc;
    bool m_calcDirty = false;
    bool m_errorShown = false;
    int m_errorLine = 0;
    int m_errorColumn = 0;
    bool m_showing = false;   // controls are being filled: no change events
    QList<QWidget*> m_positionPages;
    bool m_shading = false;
    bool m_calculating = false;   // a box of a failed calculation is up
    QString m_obmiarFormat;
    double m_obmiarValue = 0;
    bool m_obmiarEditing = false;     // the edit has the focus: it shows the bare number
    bool m_obmiarDisplayed = false;   // it shows the display text of m_obmiarValue
};
