#pragma once
// The estimate tree: chapters (kind 1) and positions (kind 2) under exactly one root chapter,
// and the registry that holds the root and the flat list of every node.
#include "SkCharge.h"

#include <q7/exception.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace pugi { class xml_node; }
class QIODevice;
class TQ7Data;
class TQ7Nodes;
class TQ7CCoefs;
class TQ7Naks;
class TQ7Survays;
class TQ7Variant;
class TQ7TreeItem;
class TRmsCache;
class TRmsNode;
struct TRmsCode;
namespace q7 { class Currency; }

// A failure while reading a node: its text already ends with the node's caption.
class ENodeReadError : public q7::Exception {
public:
    using q7::Exception::Exception;
};

constexpr uint8_t NodeKindChapter = 1;
constexpr uint8_t NodeKindPosition = 2;

// MoveTo modes.
constexpr int MoveAppend = 0;
constexpr int MoveAppendToo = 2;
constexpr int MoveBefore = 4;

class TQ7Node {
public:
    explicit TQ7Node(TQ7Data* data);
    virtual ~TQ7Node();
    TQ7Node(const TQ7Node&) = delete;
    TQ7Node& operator=(const TQ7Node&) = delete;

    uint8_t Kind = 0;
    TQ7Data* Data;
    TQ7TreeItem* TreeNode = nullptr;
    QList<TQ7Node*> Children;   // owned
    TQ7Node* Parent = nullptr;
    QString Title;
    QString CalcText;
    int32_t Index = 0;
    int32_t Id = 0;
    std::atomic<int32_t> RecalcPending{0};
    // Queued by the opening of its estimate and not calculated since: what that calculation
    // changes of the rows as read is part of reading them, no edit. Under Lock.
    bool OpeningRecalc = false;
    TQ7Nodes* Nodes;
    int32_t VariantMask = 1;
    std::unique_ptr<TQ7CCoefs> Coefs;
    TChgsRec* Charges = nullptr;   // owned only when OwnCharges is set
    bool OwnCharges = false;
    TChgsResults Results;
    QString CpvSymbol;
    QString CpvName;

    virtual QString GetCaption() const = 0;
    virtual void SaveToStream(QIODevice& stream) = 0;
    virtual void LoadFromNode(const pugi::xml_node& element) = 0;
    virtual void Calculate(TChgsRec* charges, TQ7Variant* variant, TChgsResults& results) = 0;

    // Navigation and numbering.
    qsizetype GetChildCount() const { return Children.size(); }
    TQ7Node* GetFirstChild() const { return Children.isEmpty() ? nullptr : Children.first(); }
    TQ7Node* GetNextSibling() const;
    QString GetNumberText() const;
    QString GetNumberToRoot() const;

    // Charges.
    void SetCharges(TChgsRec* set);
    void SetOwnCharges(bool value) { OwnCharges = value; }

    // Coefficients of the node and its ancestors.
    int GetCoefCountWithParents() const;
    int GetInheritedCoefCount() const;
    void GetCoefFactors(double& r, double& m, double& s) const;
    QString GetCoefsText() const;
    // The lines of the node's own coefficients alone (GetCoefsText joins those of the chain).
    QString GetOwnCoefsText() const;

    // Variants and state.
    bool GetActive() const { return VariantMask & 1; }
    void SetActive(bool value);
    bool IsInCalcVariant() const;
    // Whether the node's totals count in its chapters' totals: a chapter's always, a
    // position's when it took part in the calculation variant at its last calculation.
    bool CountsInChapters() const { return Kind != NodeKindPosition || Results.InVariant; }
    int OverlayIndex() const;
    void SetTitle(const QString& text);
    void AssignIds();
    [[noreturn]] void RaiseError(const QString& message) const;
    void ReportRmsUsers(TRmsNode* cachedInput);

    // Queues the node for the calculation thread (count > 0) or marks it done (0).
    void SetRecalcPending(int32_t count);
    // The chapter and every one above it take the change (× factor) of what one of their
    // children brings them; far: the change holds amounts past the largest amount. A sum with
    // such an amount keeps nothing of the small ones (an amount holds 40 bits): with far, or
    // once a chapter's sum comes back within the largest amount, that chapter and every one
    // above it are summed from their children again instead.
    void TakeChange(const TChgsResults& change, int factor, bool far);

    // Structural editing.
    void Invalidate();
    void Detach();
    void MoveTo(TQ7Node* target, int mode);
    bool CanMoveTo(const TQ7Node* target) const;

protected:
    // Reading shared by chapters and positions: the child elements both know. True when the
    // element was one of them. name: the child's element name ("" for a node that is no
    // element), asked once by the caller. A damaged value of it is added to damaged, which the
    // caller tells once the node is read (TellDamaged).
    bool LoadCommonChild(const pugi::xml_node& child, const char* name, QStringList& damaged);
    // Damaged values of the node, told with the other damaged values of the reading (or raised,
    // when the reading does not leave them out) once the node's caption holds its title; a node
    // read for its errors only, outside the tree, tells nothing.
    void TellDamaged(const QStringList& damaged) const;
    void LoadOwnCharges(const pugi::xml_node& element);
    // Writing shared by chapters and positions: TYTUL, OBLICZENIA, NARZUTY, CPV, WSPOLCZYNNIKI.
    void SaveCommon(QIODevice& stream) const;
    // Clears the results and seeds them from the node's charges.
    void SeedResults();
    // Takes the node out of the document's flat list (under Lock).
    void RemoveFromList();

private:
    // The totals summed from what the children bring now, and so each chapter above.
    void SumFromChildrenUp();
    void ReseedSubtree();
    void ReportRmsUsersPrim(TRmsNode* cachedInput);
};

// A chapter.
class TQ7TopNode : public TQ7Node {
public:
    explicit TQ7TopNode(TQ7Data* data);
    ~TQ7TopNode() override;

    QString GetCaption() const override;
    void SaveToStream(QIODevice& stream) override;
    void LoadFromNode(const pugi::xml_node& element) override;
    // A chapter has no calculation of its own: "Błąd w pozycji" + caption.
    void Calculate(TChgsRec* charges, TQ7Variant* variant, TChgsResults& results) override;
    virtual void CalculateChapter(TChgsRec* charges, TQ7Variant* variant, TChgsResults& results);
};

// A position.
class TQ7DatNode : public TQ7Node {
public:
    explicit TQ7DatNode(TQ7Data* data);
    ~TQ7DatNode() override;

    QString Catalogue;
    QString Table;
    QString ScafSymbol;
    std::unique_ptr<TQ7Naks> Naks;
    std::unique_ptr<TQ7Survays> Survays;

    QString GetCaption() const override;
    void SaveToStream(QIODevice& stream) override;
    void LoadFromNode(const pugi::xml_node& element) override;
    void Calculate(TChgsRec* charges, TQ7Variant* variant, TChgsResults& results) override;
    // Recalculates the position in place with its own charges into its own Results.
    void Recalculate();
    // Quantities, prices and values of every row for the measurement, coefficients and
    // charges; wholeMode for a run over the whole estimate (scaffolding time settled).
    void CalcInputs(bool feedBalances, const TChgsRec* charges, bool wholeMode);
    // Rows of kinds R, M, S; rows of kind J.
    int RmsInputCount() const;
    int UnitPriceInputCount() const;

    // Unit text of measurement line n (1-based), padded to 8 when pad is set.
    QString SurveyUnitText(int n, bool pad) const;

private:
    void LoadSurvays(const pugi::xml_node& element);
    void LoadNaks(const pugi::xml_node& element);
    void LoadScaffold(const pugi::xml_node& element, QStringList& damaged);
};

// The cached input a row read from an estimate file belongs to: the one of its code, mark,
// local kind, pricing and price; else one of its code, mark, local kind and pricing that no row
// uses yet, which takes the row's price (files of earlier versions hold rows priced apart from
// their inputs). None when neither is cached. Under the document's lock.
TRmsNode* FindSavedRowInput(TRmsCache& cache, const TRmsCode& code, QChar mark, bool rowPriced, int32_t local,
                            q7::Currency price);

class TQ7NakEx;

// One reading of estimate XML into a document: a whole file, or the nodes of a paste or a
// merge. A row that finds no input of its own price waits until every row of the reading has
// taken the input of its price, so that reading never re-prices an input a row matches and the
// order of the rows decides nothing; the waiting rows are then settled in an order of their own.
// Damaged values met on the way are either noted (a file: the reader asks the user at the end)
// or fail the reading. The reading of its document on its thread while it lives.
class TQ7NodeReading {
public:
    // dropDamaged: a damaged value is noted and left out; otherwise it fails the reading.
    TQ7NodeReading(TQ7Data& data, bool dropDamaged);
    ~TQ7NodeReading();
    TQ7NodeReading(const TQ7NodeReading&) = delete;
    TQ7NodeReading& operator=(const TQ7NodeReading&) = delete;

    // The reading of the document on this thread; none outside one.
    static TQ7NodeReading* Of(const TQ7Data* data);

    // A damaged value: noted when the reading leaves such values out, raised otherwise (through
    // the node when one is given, so that its caption ends the text).
    void Damaged(const TQ7Node* node, const QString& message);
    bool DropsDamaged() const { return m_dropDamaged; }
    // The damaged values noted, each with the caption of its node.
    const QStringList& DamageNotes() const { return m_notes; }

    // A row of a position, in the position's rows already, that takes its input at the end;
    // priceKnown false: its price was left out, and it takes that of its input.
    void Wait(TQ7NakEx* row, int32_t local, bool rowPriced, q7::Currency price, bool priceKnown);
    // Links every waiting row to its input.
    void Settle();

private:
    struct Waiting;
    TQ7Data& m_data;
    bool m_dropDamaged;
    QStringList m_notes;
    std::vector<Waiting> m_waiting;
    TQ7NodeReading* m_previous;
};

// Creates a node of a kind (1 chapter, 2 position); none for another kind.
TQ7Node* CreateNodeOfKind(TQ7Data* data, uint8_t kind);
// The node kind of an element's "typ" text (ROZDZIAL, POZYCJA); 0 for any other.
uint8_t NodeKindOfType(const QString& typ);

class TQ7Nodes {
public:
    explicit TQ7Nodes(TQ7Data* data);
    ~TQ7Nodes();
    TQ7Nodes(const TQ7Nodes&) = delete;
    TQ7Nodes& operator=(const TQ7Nodes&) = delete;

    TQ7Data* Data;
    TQ7Node* Root = nullptr;   // owned: freeing it frees the tree
    QList<TQ7Node*> List;      // every node, in order of insertion; not owned

    // Appends node to parent's children, or makes it the root (one root only).
    void AddChild(TQ7Node* parent, TQ7Node* node);
    // Inserts node in front of sibling, under sibling's parent.
    void InsertBefore(TQ7Node* sibling, TQ7Node* node);
    void SaveToStream(QIODevice& stream);
    // Re-stores Index of node's children (the root's without node) from their places.
    void Renumber(TQ7Node* node = nullptr);
};
