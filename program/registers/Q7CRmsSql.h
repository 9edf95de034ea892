#pragma once
// The register of inputs as its windows read it: look-ups that leave the main transaction
// as it is, the display texts of an input, the SQL of the register's lists and their filters
// (always with bound parameters), and the input dialog's check and write.
#include "Q7CDataSql.h"

#include <QList>
#include <QString>
#include <cstdint>

// One group of inputs as the group picker fills it.
struct TQ7CHadData {
    int32_t Id = 0;
    uint8_t Kind = 0;
    QString Name;   // at most 127 characters
};

// The input of a code on the main transaction without committing it (inside a write that is
// not finished yet, a commit would store half of it). groupId gets the input's group. False
// when the register has none; database failures go on as EIBError.
bool FindRmsBySymbol(TFQ7CDataSql& sql, const TRmsCode& code, TQ7CRmsData& data, int32_t* groupId = nullptr);
// The group of an id (HAD_GETBYID); false when there is none.
bool GetHadById(TFQ7CDataSql& sql, int32_t id, TQ7CHadData& data, QString* mode = nullptr);

// The code column of the register: labour the first 3 characters of the ETO code, materials
// the code padded to 7 and "-" postfix, equipment the trimmed code and "-" postfix, any other
// kind "*******".
QString RmsCodeText(int kind, const QString& eto, int postfix);
// The name column: the group name and a blank, then the details; a group whose name starts
// with "*" gives the details alone (not in the layout by name, 3).
QString RmsNameText(const QString& groupName, const QString& details, int layout);

// A piece of a WHERE clause and the values of its "?" markers, in order.
struct TQ7CSqlPart {
    QString Sql;
    QList<TFbParam> Params;
    bool IsEmpty() const { return Sql.isEmpty(); }
    void Append(const TQ7CSqlPart& other)
    {
        Sql += other.Sql;
        Params += other.Params;
    }
};
// " and (upper(column) like ?)" for each word of the text (upper-cased, split at blanks and
// commas), the word bound as "%word%".
TQ7CSqlPart WordsFilter(const QString& column, const QString& text);
// "and (upper(column) starting with ?) " for a non-empty trimmed symbol, bound upper-cased.
TQ7CSqlPart SymbolFilter(const QString& column, const QString& symbol);

// The filters of the register of inputs.
struct TQ7CRmsFilter {
    TQ7CSqlPart Groups;
    TQ7CSqlPart Inputs;
};
TQ7CRmsFilter BuildRmsFilter(const QString& groupWords, const QString& symbol, const QString& detailWords);

// Layouts of the register of inputs.
enum : int { rlDetails = 0, rlCodes = 1, rlEto = 2, rlName = 3 };
// Out of range: the register's own 0, the picker's 1.
int CheckedRmsLayout(int layout, bool picker);
// The groups of a kind (layouts 0 and 1), by name.
TQ7CSqlPart RmsGroupsSql(int kind, const TQ7CSqlPart& groupFilter);
// The inputs of a layout: layouts 0 and 1 take the group as their first parameter. Every row
// carries its group's HAD_NAME, so that no row needs a look-up of its own.
TQ7CSqlPart RmsInputsSql(int layout, int kind, int32_t groupId, const TQ7CRmsFilter& filter);

// The input dialog's data and its check and write (the dialog shows and asks; this reads and
// writes the main database).
class TQ7CRmsInputEdit {
public:
    explicit TQ7CRmsInputEdit(TFQ7CDataSql& sql) : m_sql(sql) {}

    int32_t InputId = -1;   // -1: a new input
    int32_t GroupId = -1;   // -1: look the group up by its name
    uint8_t Kind = nkMaterial;
    QString Eto;
    int32_t Postfix = 0;
    uint8_t Unit = 0;
    QString Details;
    int32_t Flags = 0;
    QChar State = u'U';     // a dialog never filled stores "U"
    QString GroupName;

    // From RMS_GETBYID; q7::Exception "Typ nakładu bez obsługi" for another kind, "Brak w
    // rejestrze nakładu o podanym identyfikatorze" for an id the register lacks.
    void LoadInput(int32_t id);
    void SetNewInput(uint8_t kind);
    // The code text of the dialog ("0000123-1").
    QString CodeText() const;
    // The longest code the dialog takes for the kind.
    static int CodeLength(int kind);

    // The dialog's OK: parses, checks and writes; the boxes go through the prompts. True when
    // written and committed; false after a box (nothing written). Database failures roll the
    // transaction back to its start and go on as exceptions.
    bool Save(const QString& codeText, const QString& unitText, const QString& groupText,
              const QString& details);

private:
    TFQ7CDataSql& m_sql;
};

// Deletes an input (no catalogue may use it: q7::Exception with the reason) and commits.
void DeleteRmsInput(TFQ7CDataSql& sql, int32_t rmsId);
// Deletes a group with its inputs and commits; a failure rolls back and raises
// "Niepowodzenie usuwania grupy nakładów.\n\r" + the message.
void DeleteRmsGroup(TFQ7CDataSql& sql, int32_t hadId);
