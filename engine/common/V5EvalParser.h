#pragma once
// Inside of the evaluator: the reader of a formula text, its tokens, the recursive descent and
// the variant operations. Only V5Eval*.cpp include it.
#include "V5Eval.h"
#include "V5Errors.h"

#include <QList>
#include <QString>

namespace v5 {

// Division by zero inside an operation; Evaluate turns it into error 45.
class EEvalDivByZero : public q7::EMathError {
public:
    EEvalDivByZero() : q7::EMathError(QStringLiteral("Dzielenie przez zero")) {}
};

// Floating or integer overflow inside an operation; Evaluate turns it into error 24.
class EEvalOverflow : public q7::EMathError {
public:
    EEvalOverflow() : q7::EMathError(QStringLiteral("Przepełnienie zmiennoprzecinkowe")) {}
};

// Function codes of the symbol table.
enum FuncCode : int {
    fnSin = 1, fnCos, fnTg, fnLn, fnExp, fnSqrt, fnInt, fnRow, fnGet, fnGetVal, fnDateToStr,
    fnFormatDateTime, fnEncodeTime, fnEncodeDate, fnDate, fnTime, fnNow, fnYear, fnMonth, fnFormat,
    fnRound, fnFrac, fnAbs, fnSgn, fnIf, fnTax, fnSet, fnMax, fnMin, fnNtoT, fnCtoT, fnTrim, fnCopy,
    fnDelChars, fnFormatFloat, fnGetEx, fnModIntStr, fnRunDll, fnSum, fnBrowse, fnGetBrValue,
    fnStrToInt, fnLeftPad, fnPad, fnTaxEx, fnInvoice, fnPadCh, fnLeftPadCh, fnChgChars,
    fnEndMonthDay, fnRunDll2, fnSetParam, fnMsg, fnSplit2, fnSetTableSize, fnPrevName, fnInvoiceC,
    fnInvoiceEx, fnInvoiceCEx
};

// Token codes of the operator words.
enum OpWordCode : int { owNot = 19, owAnd = 20, owOr = 21, owXor = 22 };

// Variant arithmetic of formulas (the standard variant rules, see V5Eval.cpp).
namespace evalops {
Variant add(const Variant& a, const Variant& b, const q7::FormatSettings& fs);
Variant sub(const Variant& a, const Variant& b, const q7::FormatSettings& fs);
Variant mul(const Variant& a, const Variant& b, const q7::FormatSettings& fs);
Variant divide(const Variant& a, const Variant& b, const q7::FormatSettings& fs);
Variant negate(const Variant& a, const q7::FormatSettings& fs);
Variant logicalNot(const Variant& a, const q7::FormatSettings& fs);
Variant logical(int op, const Variant& a, const Variant& b, const q7::FormatSettings& fs);
// -1, 0 or 1 with the text of a string side read as a number of the other side's type.
int compare(const Variant& a, const Variant& b, const q7::FormatSettings& fs);
// A finite double, else the overflow error.
Variant real(double v);
}

class TEval::Parser {
public:
    enum Kind {
        tEnd, tLiteral, tConst, tFunc, tOpWord, tVar, tTableVar, tUnknown, tLParen, tRParen,
        tLBracket, tRBracket, tPlus, tMinus, tMul, tDiv, tPow, tSemi, tEq, tNe, tLt, tLe, tGt, tGe,
        tPunct, tBad
    };
    struct Token {
        Kind kind = tEnd;
        Variant value;   // literal or constant
        QString name;    // identifier (upper-cased)
        int code = 0;    // function code or operator word
    };
    // Stop sets of an expression.
    enum Stop : unsigned { sEnd = 1, sSemi = 2, sRParen = 4, sRBracket = 8 };

    Parser(TEval& eval, const QString& fieldName, const QString& text, int index);

    Variant run();

    [[noreturn]] void fail(int number, const QString& arg = QString()) const;
    [[noreturn]] void failText(const QString& text) const;

    const q7::FormatSettings& fs() const { return m_eval.m_fs; }
    TEval& eval() { return m_eval; }
    int index() const { return m_index; }

    // Value of a variable through the raw or the computing callback.
    Variant readVariable(const QString& form, const QString& name, int index);
    void storeVariable(const QString& name, int index, const Variant& value);

private:
    // reader
    QChar at(qsizetype p, bool inString) const;
    void next();
    void readNumber();
    void readString();
    void readIdentifier();

    // grammar
    Variant expression(unsigned stops);
    Variant term();
    Variant power();
    Variant factor();
    bool isStop(unsigned stops) const;

    // functions (V5EvalFuncs.cpp, V5EvalTax.cpp)
    Variant call();
    QList<Variant> arguments(int count);
    Variant callIf();
    Variant callSet();
    void skipBranch(Kind target);
    Variant apply(int code, const QString& name, const QList<Variant>& a);
    Variant format(const Variant& pattern, const Variant& values);
    Variant modIntStr(const QList<Variant>& a);
    Variant sum(const Variant& name);
    Variant getBrValue(const Variant& name);
    Variant split2(const QList<Variant>& a);
    Variant tax(const QString& form, const QString& suffix, const Variant& amount);
    Variant invoice(int code, const QList<Variant>& a);
    QString ntot(double x) const;
    QString ctot(const Variant& amount, int mode) const;

    TEval& m_eval;
    QString m_field;
    QString m_text;
    qsizetype m_len = 0;      // up to the first end-of-text character
    qsizetype m_pos = 0;
    int m_index = 0;
    int m_depth = 0;
    Token m_tok;
};

}
