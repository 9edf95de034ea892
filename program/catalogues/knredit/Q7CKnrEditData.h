#pragma once
// The data of the catalogue position editor without widgets: header, question, unit, normative,
// the input rows (kept in kind order R, M, S, others) and the variants, groups and selections
// as table-variant steps. Each option also keeps the identities of the rows it names, so its
// row numbers follow the rows when rows are added, deleted or re-sorted.
#include <Q7CAddSteps.h>

#include <QList>
#include <QString>
#include <cstdint>

class TFQ7CDataSql;
class TQ7CRmsLookup;

// One input row as the list shows it.
struct TQ7CKnrInput {
    QString Kind;       // "R", "M", "S" or another letter
    QString Code;
    QString Norm;       // shown with the user's decimal separator
    QString Handling;   // "P+", "P-", "Ps" or "Pr"
    QString Unit;
    QString Name;
    int32_t RmsId = 0;  // 0: the register does not hold the input
    int Ident = 0;      // given by the editor
};

// The three option lists of the editor.
enum class TQ7CKnrList { Variants, Groups, Selections };

// Fields of the editor that a check can point at.
enum class TQ7CKnrField { None, Header, Normative, Unit, Question, Inputs };

struct TQ7CKnrRefusal {
    TQ7CKnrField Field = TQ7CKnrField::None;
    QString Message;
};

// Handling codes and their flags.
int32_t HandlingFlag(const QString& handling);   // -1 for an unknown code
QString HandlingOfFlags(int32_t flags);
// Kind letter of an input kind ("*" for any other) and back (0 for another letter).
QString KnrKindLetter(int kind);
int KnrKindOfLetter(const QString& letter);
// A norm as the rows show it ("#0.00###", user's separator) and read back (either separator).
QString KnrNormText(double norm);
bool KnrParseNumber(const QString& text, double& value);
double KnrRound5(double value);

class TQ7CKnrEditData {
public:
    TQ7CKnrEditData();

    QString Header;
    QString Question;
    QString UnitName;
    double Normative = 0;
    int EditedId = 0;

    // Empties everything but the edited id: one variant step without options.
    void Clear();

    const QList<TQ7CKnrInput>& Inputs() const { return m_inputs; }
    // The row goes to the end of its kind; its index.
    int AddInput(TQ7CKnrInput row);
    // Replaces the row's texts and register id (it keeps its identity); its new index.
    int ReplaceInput(int index, TQ7CKnrInput row);
    void DeleteInput(int index);

    // The steps: step 0 of kind 3 with every variant, then the groups, then the selections.
    const TQ7AddSteps& Steps() const { return m_steps; }
    int Count(TQ7CKnrList list) const;
    const TQ7AddListRec& Option(TQ7CKnrList list, int index) const;
    // Appends an option with no members; its index in the list.
    int Add(TQ7CKnrList list, const QString& name, const QString& addition);
    void Modify(TQ7CKnrList list, int index, const QString& name, const QString& addition);
    void Delete(TQ7CKnrList list, int index);
    // Members as row numbers (1-based); numbers naming no row are left out.
    void SetMembers(TQ7CKnrList list, int index, const TQ7AddSet& numbers);

    // Fills the editor from a position text (the edited id stays). With flag 0 the inputs are
    // looked up in the register (lookup may be null: no look-up). q7::Exception with the
    // reason when the text gives no position; the editor is then unchanged.
    void LoadFromXml(const QString& xml, uint8_t flag, QString* tableSymbol, TQ7CRmsLookup* lookup);

    // The checks of a save, in order; the first failure.
    TQ7CKnrRefusal Check() const;

    // Stores the position under parentId in the catalogue knrId (its KNR_ID, as TAB_KNRID
    // holds it) with symbol in a transaction
    // of its own: the edited position (when any) is replaced, all or nothing. The new id
    // (also the new edited id). q7::Exception with the database's or the editor's message
    // (EFbTextsChanged: a text the database would keep otherwise); nothing is then changed.
    int Save(TFQ7CDataSql& sql, int parentId, int knrId, const QString& symbol);

private:
    int StepOf(TQ7CKnrList list, int index) const;
    int OptionOf(TQ7CKnrList list) const { return list == TQ7CKnrList::Variants ? -1 : 0; }
    TQ7AddSet& IdsOf(TQ7CKnrList list, int index);
    void Resort();
    void Renumber();
    int IndexOfIdent(int ident) const;

    QList<TQ7CKnrInput> m_inputs;
    TQ7AddSteps m_steps;
    // Beside every option of every step: the identities of its rows.
    QList<QList<TQ7AddSet>> m_ids;
    int m_nextIdent = 1;
    int m_groups = 0;
};
