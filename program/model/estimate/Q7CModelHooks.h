#pragma once
// What the estimate model needs from the windows, the printouts and the SQL registers, as
// narrow interfaces the model owns. The program plugs the real ones in; tests use fakes.
// Model code never includes a widget header: everything visible goes through these.
#include <Q7CUnits.h>
#include <q7/currency.h>

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <optional>

namespace pugi { class xml_node; }
class QIODevice;
class TQ7Data;
class TQ7Node;
class TQ7DatNode;
class TQ7Scaf;
class TQ7Variant;
struct TChgsRec;
struct TChgsResults;

// ---- Price-list store -----------------------------------------------------------------
// The program-wide store of price lists (symbols and database ids), owned by the main window.
// Lists are addressed by their position in the store.
class TQ7CPriceData {
public:
    virtual ~TQ7CPriceData() = default;
    // Position of the symbol (letter case ignored); -1 when unknown.
    virtual int IndexOfPriceList(const QString& symbol) = 0;
    // The input's price in the list at that position; nothing when the list has none.
    virtual std::optional<q7::Currency> GetPrice(int index, const TRmsCode& key) = 0;
    // Stores the input's price in the list at that position (null clears it).
    virtual void SetPrice(int index, const TRmsCode& key, std::optional<q7::Currency> price) = 0;
};

// The main window's store; none until one is installed (then no symbol is known).
TQ7CPriceData* ModelPriceData();
// Installs the store (not owned) and returns the previous one.
TQ7CPriceData* SetModelPriceData(TQ7CPriceData* store);

// ---- Register of inputs -----------------------------------------------------------------
// One register input as a look-up returns it.
struct TQ7CRmsData {
    int32_t RmsId = 0;
    TRmsCode Key;
    uint8_t Unit = 0;
    QString Name;
    int32_t Flags = 0;
    QString GroupName;
};

class TQ7CRmsLookup {
public:
    virtual ~TQ7CRmsLookup() = default;
    // The register input of that code; false when the register has none.
    virtual bool GetRmsBySymbol(const TRmsCode& key, TQ7CRmsData& out) = 0;
};

// The SQL data module's look-up; none until installed (then nothing is found).
TQ7CRmsLookup* ModelRmsLookup();
TQ7CRmsLookup* SetModelRmsLookup(TQ7CRmsLookup* lookup);

// ---- Estimate window ----------------------------------------------------------------------
// One item of the window's tree view. Items belong to the view.
class TQ7TreeItem {
public:
    virtual ~TQ7TreeItem() = default;
    virtual QString Text() const = 0;
    virtual void SetText(const QString& text) = 0;
    virtual void SetOverlayIndex(int index) = 0;
};

// The item list of a tree view.
class TQ7TreeItems {
public:
    virtual ~TQ7TreeItems() = default;
    // A new item showing node: in front of before when given, else the last child of parent
    // (a top-level item without parent).
    virtual TQ7TreeItem* AddItem(TQ7TreeItem* parent, TQ7TreeItem* before, const QString& text,
                                 TQ7Node* node) = 0;
};

// The title-page form document of the window (used in "Beta" mode).
class TQ7TitleDoc {
public:
    virtual ~TQ7TitleDoc() = default;
    // The value of the data field of that name; an empty value when there is none.
    virtual QVariant GetFieldValue(const QString& name) = 0;
    // Stores the value in the data field of that name; a name without field is ignored.
    virtual void SetFieldValue(const QString& name, const QVariant& value) = 0;
    // The form's values as the WARTOSCI element of the estimate file, and reading them back.
    virtual void SaveValues(QIODevice& stream) = 0;
    virtual void LoadValues(const pugi::xml_node& element) = 0;
    // Every data field as name and value, in the order of the form's data structure.
    virtual QList<QPair<QString, QVariant>> FieldsInOrder() = 0;
    // The in-place editor stores the text being typed into its field and ends the edit; the
    // field it was on is remembered for RestartEdit.
    virtual void StoreAndEndEdit() = 0;
    // Editing starts again on the remembered field (none remembered: nothing).
    virtual void RestartEdit() = 0;
    // Every data field worked out again from its formula, and the window repainted.
    virtual void Recalculate() = 0;
};

// A forms document being filled for a printout: values of the current record by field name.
class TQ7FormValues {
public:
    virtual ~TQ7FormValues() = default;
    virtual void SetValue(const QString& fieldName, const QVariant& value) = 0;
};

// A forms document being filled, with its containers, tables and rows opened by name.
// Failures of the engine are exceptions that name the failing engine function.
class TQ7FormDoc : public TQ7FormValues {
public:
    // False when the form has no container (table) of that name.
    virtual bool OpenCont(const QString& name) = 0;
    virtual bool OpenTable(const QString& name) = 0;
    virtual void OpenRow() = 0;
    virtual void CloseRow() = 0;
    virtual void CloseTable() = 0;
    virtual void CloseCont() = 0;
};

// The estimate window as the document sees it.
class TQ7EstimateWindow {
public:
    virtual ~TQ7EstimateWindow() = default;
    // Text of a status bar panel (0 modified state, 1 calculation state, 2 totals).
    virtual void SetStatusText(int panel, const QString& text) = 0;
    // The title-page form document; none when the window has not made one.
    virtual TQ7TitleDoc* TitleDocument() = 0;
    // The scaffolding's row in the scaffolding list needs refreshing.
    virtual void UpdateScafItem(TQ7Scaf* scaf) = 0;
    // Puts a line at the top of the information tab's message list.
    virtual void InsertMessageLine(const QString& line) = 0;
    // The value boxes of the node panel, when the panel shows node (the pointer is only
    // compared: the node may be gone by the time a queued report arrives).
    virtual void ShowNodeValues(TQ7Node* node, const QString& valueText, const QString& unitValueText)
    {
        (void)node;
        (void)valueText;
        (void)unitValueText;
    }
    // A node was queued while no calculation thread runs: the window calculates the queue.
    virtual void CalculationQueued() {}
};

// ---- Calculation thread ----------------------------------------------------------------
// The background calculation of one estimate. Created suspended; the document counts the
// nesting of its suspend/resume pairs and calls Suspend/Resume only on the outermost ones.
class TQ7CalcThread {
public:
    virtual ~TQ7CalcThread() = default;
    virtual void SetData(TQ7Data* data) = 0;
    // Returns once the thread is outside its pass; never called while the caller holds Lock.
    virtual void Suspend() = 0;
    // Lets the thread run (the first call starts it).
    virtual void Resume() = 0;
    // Asks the loop to end, lets it leave suspension and waits until it has ended. The
    // document releases its semaphore once before calling it, so a waiting loop wakes.
    virtual void TerminateAndWait() = 0;
};

using TQ7CalcThreadFactory = std::unique_ptr<TQ7CalcThread> (*)();
// The factory the calculation issue installs; none: documents have no thread.
TQ7CalcThreadFactory ModelCalcThreadFactory();
TQ7CalcThreadFactory SetModelCalcThreadFactory(TQ7CalcThreadFactory factory);

// ---- Calculation ----------------------------------------------------------------------------
// The position calculation and the overheads engine.
class TQ7Calculation {
public:
    virtual ~TQ7Calculation() = default;
    // A position in a whole-estimate run: its inputs with charges and variant into results.
    virtual void Calculate(TQ7DatNode& position, TChgsRec* charges, TQ7Variant* variant,
                           TChgsResults& results) = 0;
    // A position in place, with its own charges, into its own results.
    virtual void Recalculate(TQ7DatNode& position) = 0;
};

TQ7Calculation* ModelCalculation();
TQ7Calculation* SetModelCalculation(TQ7Calculation* calculation);
// The installed calculation, else the program's own (BuiltinCalculation).
TQ7Calculation& RequireCalculation();
TQ7Calculation& BuiltinCalculation();

// Messages a calculation shows and goes on. On the GUI thread they are boxes; a thread that
// calculates installs a sink for its pass and hands them to the GUI thread, never a box.
// The sink also takes what the calculation changes of state the window owns (the document's
// modified mark, shown in its status bar): the GUI thread applies it later from a copy.
class TQ7CalcMessageSink {
public:
    virtual ~TQ7CalcMessageSink() = default;
    virtual void CalcMessage(bool error, const QString& text) = 0;
    virtual void DocumentModified(TQ7Data& data, bool value) = 0;
};

// The sink of the calling thread (none: boxes); returns the previous one.
TQ7CalcMessageSink* SetCalcMessageSink(TQ7CalcMessageSink* sink);
TQ7CalcMessageSink* CalcMessageSink();
void CalcErrorBox(const QString& text);
void CalcInfoBox(const QString& text);

// ---- Settings ----------------------------------------------------------------------------------
// Whether a named setting's text converts to the integer 1 ("Beta", "Obliczenia (w tle)").
bool SettingIsOne(const QString& caption);
