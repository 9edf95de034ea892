#pragma once
// The formula evaluator of data fields and macro lines: a one-pass recursive-descent reading
// of the text that computes while it reads (no syntax tree is kept). Values are the engine's
// variants; variables are reached only through the callbacks the data manager sets.
//
// Numbers in formulas and the text of numbers and dates follow the evaluator's own format
// settings (by default the engine's: "," as the decimal separator); nothing global is read
// or changed.
#include "V5Variant.h"
#include "q7/exception.h"
#include "q7/numtext.h"

#include <QMap>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace v5 {

// A failure of a formula. The message is the error text, "\r\n", "Pole: ", the field name,
// "; Indeks: " and the index; Text() is the error text alone.
class EEvalError : public q7::Exception {
public:
    EEvalError(const QString& text, const QString& fieldName, int index);
    // The text alone: empty field name, index 0.
    explicit EEvalError(const QString& text);

    const QString& Text() const noexcept { return m_text; }
    const QString& FieldName() const noexcept { return m_fieldName; }
    int Index() const noexcept { return m_index; }
    // The number of a numbered error ("Błąd (n): ..."), 0 for the others.
    int Number() const noexcept { return m_number; }

    // A numbered error: "Błąd (n): " and the message of n formatted with arg (when the
    // message takes one).
    static EEvalError numbered(int number, const QString& fieldName, int index, const QString& arg = QString());

private:
    QString m_text;
    QString m_fieldName;
    int m_index = 0;
    int m_number = 0;
};

// Recognised by the macro runner; the evaluator itself never raises it.
class EEvalAbortError : public EEvalError {
public:
    using EEvalError::EEvalError;
};

// One entry of the symbol table.
struct TDefSymbol {
    enum Kind : int32_t { Constant = 0, Function = 2, Operator = 3, Variable = 4, TableVariable = 5 };
    QString Name;
    Variant Value;   // constant: its value; function: its code; operator word: its token code
    int32_t Kind = Constant;
};

class TEval {
public:
    using GetValueEvent = std::function<void(const QString& Form, const QString& Name, Variant& Value, int Index)>;
    using GetValEvent = std::function<void(const QString& Name, Variant& Value)>;
    using SetValueEvent = std::function<void(const QString& Name, int Index, const Variant& Value)>;
    using SetTableSizeEvent = std::function<void(const QString& Table, int Count)>;
    using SetParamEvent = std::function<void(const QString& Name, const Variant& Value)>;
    using RunDllEvent = std::function<bool(const QString& Library, const QString& Procedure)>;
    using BrowseEvent = std::function<bool(const QString& A, const QString& B, const QString& C)>;

    TEval();
    ~TEval();
    TEval(const TEval&) = delete;
    TEval& operator=(const TEval&) = delete;

    // Callbacks; one that is not set does nothing (a value stays as it was, a Boolean is false).
    GetValueEvent OnGetValue;        // value of a variable at Index, its formula computed first
    GetValEvent OnGetVal;            // GETVAL
    GetValueEvent OnGetValueRaw;     // as OnGetValue without computing formulas (inside SET)
    SetValueEvent OnSetValue;        // Index 0 with an array: the whole column
    SetTableSizeEvent OnSetTableSize;
    SetParamEvent OnSetParam;
    RunDllEvent OnRunDll;            // procedure name in upper case
    RunDllEvent OnRunDll2;
    BrowseEvent OnBrowse;            // third text in upper case

    // A scalar (kind 4) or table (kind 5) variable; a name already present is kept as it was.
    void AddVariable(const QString& Name, bool IsTable);
    // Removes every variable of both kinds.
    void ClearVariables();
    // The symbol of a name (letter case does not count), or null.
    const TDefSymbol* FindSymbol(const QString& Name) const;

    // Evaluates Expression for the field FieldName at row Index (0: a field without rows or a
    // macro line). FieldName and Index serve the messages and the relative rows of variables.
    // Every failure of the formula raises EEvalError; no partial value is stored in Result.
    void Evaluate(const QString& FieldName, const QString& Expression, Variant& Result, int Index);

    // Number and date text rules of formulas (decimal separator of number literals, FORMAT,
    // FORMATFLOAT, DATETOSTR, rates of invoices).
    const q7::FormatSettings& FormatSettings() const { return m_fs; }
    void SetFormatSettings(const q7::FormatSettings& fs) { m_fs = fs; }

    // GETBRVALUE is a function of the program's form documents only; in the engine library
    // it is an unknown function (error 23).
    bool BrowseValues() const { return m_browseValues; }
    void SetBrowseValues(bool on) { m_browseValues = on; }

    // The message of a numbered error without "Błąd (n): " and unformatted ("nieznany" for a
    // number without one).
    static QString ErrorMessage(int number);

private:
    class Parser;
    friend class Parser;

    void addSymbol(const QString& name, const Variant& value, int32_t kind);

    QMap<QString, TDefSymbol> m_symbols;   // key: the name upper-cased
    q7::FormatSettings m_fs;
    bool m_rawRead = false;
    bool m_browseValues = false;
};

}
